// The task board of a workspace at the manager's task maximum: its view model
// built and one frame drawn headless. The whole should take under 4 ms, and
// a frame's cost should not grow with the number of tasks off screen.
#include <benchmark/benchmark.h>
#include <imgui.h>

#include <cstdio>
#include <string>
#include <vector>

#include "manager/manager_tasks.h"
#include "ui/fonts.h"
#include "ui/frame.h"
#include "ui/repaint.h"
#include "ui/widget_memory.h"
#include "features/tasks/manager_view_snapshot.h"
#include "features/tasks/task_board_model.h"
#include "features/tasks/view/task_board.h"

namespace {

using namespace vantoril;
using manager::ManagedTaskState;

constexpr ManagedTaskState kStates[] = {
    ManagedTaskState::Todo,    ManagedTaskState::Queued,  ManagedTaskState::Running,
    ManagedTaskState::AwaitingReview, ManagedTaskState::ChangesRequested, ManagedTaskState::Done,
    ManagedTaskState::Blocked, ManagedTaskState::Failed,  ManagedTaskState::Cancelled,
    ManagedTaskState::Cancelling, ManagedTaskState::Uncertain};

manager::ManagerSnapshot bench_state(std::size_t count) {
    manager::ManagerSnapshot s;
    s.groups = {manager::GroupRecord{11, 10, "Docks"}};
    for (std::size_t i = 0; i < count; ++i) {
        manager::ManagedTask t;
        t.id = i + 1;
        t.workspace_id = 10;
        t.group_id = 11;
        t.state = kStates[i % std::size(kStates)];
        t.title = "Task " + std::to_string(i + 1) + ": load the containers onto the second ferry";
        t.description = std::string(300, 'd');
        t.acceptance_criteria = "Every container is aboard";
        t.attempt = static_cast<std::uint32_t>(i % 3);
        t.revision = i + 1;
        if (i > 0 && i % 4 == 0) t.dependencies = {i};
        s.tasks.push_back(std::move(t));
    }
    return s;
}

class NoHost : public window::ManagerViewHost {
public:
    Result<void> archive_completed(std::uint64_t) override { return {}; }
    Result<std::string> submit_manager_command(manager::ManagerCommand) override { return std::string(); }
};

class Toolkit {
public:
    Toolkit() {
        context_ = ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.DisplaySize = ImVec2(1380, 850);
        io.DeltaTime = 1.0f / 60.0f;
        ok_ = fonts_.build(*io.Fonts).ok();
        unsigned char* pixels = nullptr;
        int w = 0, h = 0;
        io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    }
    ~Toolkit() { ImGui::DestroyContext(context_); }
    bool ok() const { return ok_; }

    // One frame of the tasks view over the window's central area.
    void frame(const window::view::TasksTabModel& model, window::ManagerViewState& view) {
        ImGui::GetIO().MousePos = ImVec2(700, 500);
        ImGui::NewFrame();
        ui::Frame frame(repaint_, fonts_, memory_);
        std::optional<std::string> status;
        window::view::draw_tasks_tab(frame, {232, 40, 1380, 768}, model, view, host_, status);
        ImGui::Render();
        vertices_ = static_cast<std::size_t>(ImGui::GetDrawData()->TotalVtxCount);
    }
    std::size_t vertices() const { return vertices_; }

private:
    ImGuiContext* context_ = nullptr;
    ui::Fonts fonts_;
    ui::RepaintScheduler repaint_;
    ui::WidgetMemory memory_;
    NoHost host_;
    bool ok_ = false;
    std::size_t vertices_ = 0;
};

// The board reads the manager view snapshot, as the window does.
window::view::TasksTabModel model_of(const storage::Workspace& w, const window::ManagerViewSnapshot& s) {
    window::view::TasksTabModel m;
    m.workspace = &w;
    m.manager = &s.state;
    m.task_index = &s.task_index;
    m.revision = s.source_revision;
    m.enabled = true;
    m.gauge_bytes = 100000;
    m.gauge_limit = 8 << 20;
    m.screen = {0, 0, 1380, 850};
    return m;
}

storage::Workspace harbour() {
    storage::Workspace w;
    w.id = storage::WorkspaceId{10};
    w.name = "Harbour";
    w.groups = {"Docks"};
    w.group_ids = {storage::GroupId{11}};
    return w;
}

// A frame of the board with `range(0)` tasks, the view settled after its
// first frames (row heights measured).
void BM_TaskBoardFrame(benchmark::State& state) {
    Toolkit toolkit;
    if (!toolkit.ok()) return state.SkipWithError("fonts");
    const storage::Workspace w = harbour();
    window::ManagerViewSnapshotStore store;
    const auto s = window::get_manager_view_snapshot(store, bench_state(static_cast<std::size_t>(state.range(0))));
    const window::view::TasksTabModel model = model_of(w, *s);
    window::ManagerViewState view;
    for (int i = 0; i < 3; ++i) toolkit.frame(model, view);
    for (auto _ : state) toolkit.frame(model, view);
    state.counters["vertices"] = static_cast<double>(toolkit.vertices());
    state.counters["rows"] = static_cast<double>(view.layout.entries.size());
}
BENCHMARK(BM_TaskBoardFrame)->Arg(100)->Arg(manager::kTaskCapacity)->Arg(10000)->Unit(benchmark::kMillisecond);

// The first frame after a change at the task maximum: the snapshot copied
// and indexed, the view model and its row cache built from nothing.
void BM_TaskBoardFirstFrame(benchmark::State& state) {
    Toolkit toolkit;
    if (!toolkit.ok()) return state.SkipWithError("fonts");
    const storage::Workspace w = harbour();
    const manager::ManagerSnapshot live = bench_state(manager::kTaskCapacity);
    window::ManagerViewSnapshotStore store;
    for (auto _ : state) {
        window::note_manager_state_changed(store);
        const auto s = window::get_manager_view_snapshot(store, live);
        window::ManagerViewState view;
        toolkit.frame(model_of(w, *s), view);
    }
}
BENCHMARK(BM_TaskBoardFirstFrame)->Unit(benchmark::kMillisecond);

// The view model alone at the task maximum: counts, filter, order, rows and cache.
void BM_TaskBoardModel(benchmark::State& state) {
    const manager::ManagerSnapshot s = bench_state(manager::kTaskCapacity);
    window::ManagerViewState view;
    for (auto _ : state) {
        const window::ChipCounts counts = window::count_workspace_tasks(s.tasks, 10);
        std::vector<std::size_t> positions = window::filter_board_tasks(s.tasks, 10, view);
        window::sort_board_tasks(positions, s.tasks);
        const std::vector<window::BoardRow> rows = window::build_board_rows(positions, s.tasks, 3);
        window::update_row_cache(view.layout, rows, s.tasks, 0, 0, 358);
        benchmark::DoNotOptimize(counts);
    }
}
BENCHMARK(BM_TaskBoardModel)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
