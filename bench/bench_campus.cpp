// One campus frame, built and drawn headless: eight rooms with sixty-four
// desks and collaboration links between them, through the toolkit's painter
// (no window, no renderer). The target is under 4 ms a frame.
#include <benchmark/benchmark.h>
#include <imgui.h>

#include <string>
#include <vector>

#include "features/campus/collaboration_editors.h"
#include "features/campus/view/campus_view.h"
#include "ui/fonts.h"
#include "ui/frame.h"
#include "ui/repaint.h"
#include "ui/widget_memory.h"

namespace {

using namespace vantoril;

// The desk count, 8 * 8 = 64, is repeated as a literal in the link arithmetic of campus_input, so
// a change here has to be made there too.
constexpr std::size_t kRooms = 8, kDesksPerRoom = 8, kLinks = 48;

// Appends to names and seats without clearing them, so both must come in empty: rosters gets
// exactly kRooms entries and has to match them by index.
campus::view::CampusViewInput campus_input(std::vector<std::string>& names, std::vector<std::uint64_t>& seats) {
    campus::view::CampusViewInput in;
    for (std::size_t r = 0; r < kRooms; ++r) {
        names.push_back("Room " + std::to_string(r));
        seats.push_back(kDesksPerRoom);
    }
    in.room_names = names;
    in.seats = seats;
    in.rosters.resize(kRooms);
    std::vector<campus::CollaborationCandidate> candidates;
    storage::Graph graph;
    for (std::size_t r = 0; r < kRooms; ++r) {
        for (std::size_t d = 0; d < kDesksPerRoom; ++d) {
            // Ids run without gaps from 64 to 127: room 2, desk 3 gives 64 + 16 + 3 = 83. The same
            // number serves as desk id and agent id.
            const std::uint64_t agent = 64 + r * kDesksPerRoom + d;
            campus::CampusAgentRow row;
            row.key = campus::CampusRowKey::agent_desk(window::DeskId{agent});
            row.name = "Agent " + std::to_string(agent);
            row.role = d == 0 ? campus::kRoleRoomManager : campus::kRoleWorker;
            // The remainder spreads the state values 0 to 9 over the desks; agent 64 gets 4, agent
            // 70 gets 0.
            row.state = static_cast<campus::CampusAgentState>(agent % 10);
            row.detail_text = "Reading the build log";
            row.color = ui::Color32::rgb(0x55EBC1);
            in.rosters[r].push_back(row);
            candidates.push_back({row.name, "Room", storage::AgentId{agent}, row.key, storage::GroupId{r + 1}});
            graph.specialties[storage::AgentId{agent}] = {storage::Specialty::Builder, storage::Specialty::Reviewer};
        }
    }
    for (std::size_t i = 0; i < kLinks; ++i) {
        // Both ends stay within 64 to 127. For i = 1 they are 71 and 82, which joins room 0 to
        // room 2. The ends differ by 6i + 5, an odd number, so these factors never pair an agent
        // with itself.
        const std::uint64_t from = 64 + (i * 7) % 64, to = 64 + (i * 13 + 5) % 64;
        if (from == to) continue;
        graph.links.push_back({storage::AgentId{from}, storage::AgentId{to}, "link " + std::to_string(i),
                               i % 2 ? storage::LinkKind::Handoff : storage::LinkKind::Collaborate,
                               storage::Specialty::Builder, std::nullopt});
    }
    campus::CampusCollaborationOverlay overlay;
    campus::build_campus_collaboration_overlay(overlay, graph, candidates);
    in.overlay = campus::campus_overlay_from(overlay);
    for (std::uint8_t p = 0; p < 5; ++p) in.providers.emplace_back(p, p % 2 == 0);
    return in;
}

void BM_CampusFrame(benchmark::State& state) {
    ImGuiContext* context = ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    // A null name keeps ImGui from loading or saving its settings file, so no earlier run's layout
    // affects the timing.
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(1600, 1000);
    io.DeltaTime = 1.0f / 60.0f;
    ui::Fonts fonts;
    if (!fonts.build(*io.Fonts).ok()) {
        state.SkipWithError("fonts");
        return;
    }
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    // Asking for the pixels builds the font atlas, which a renderer backend would otherwise do;
    // the pixels themselves go unused.
    io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    // The scheduler and widget memory live outside the loop, so what one frame leaves in them is
    // there for the next.
    ui::RepaintScheduler repaint;
    ui::WidgetMemory memory;
    std::vector<std::string> names;
    std::vector<std::uint64_t> seats;
    campus::view::CampusViewInput in = campus_input(names, seats);
    in.reduced_motion = false;
    std::size_t vertices = 0;
    for (auto _ : state) {
        io.MousePos = ImVec2(700, 500);
        ImGui::NewFrame();
        ui::Frame frame(repaint, fonts, memory);
        // The rows are rebuilt every frame, as the window does.
        campus::view::CampusViewInput frame_input = in;
        auto out = campus::view::draw_campus_view(frame, {0, 0, 1600, 1000}, frame_input);
        benchmark::DoNotOptimize(out);
        ImGui::Render();
        // The totals are valid only after Render. Each pass overwrites the value, so the counter
        // reports the last frame.
        vertices = static_cast<std::size_t>(ImGui::GetDrawData()->TotalVtxCount);
    }
    state.counters["vertices"] = static_cast<double>(vertices);
    ImGui::DestroyContext(context);
}
BENCHMARK(BM_CampusFrame)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
