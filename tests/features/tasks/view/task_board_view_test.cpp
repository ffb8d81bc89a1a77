// The tasks view drawn headless: only the rows in view are drawn however
// many tasks the board holds, and a click on a card opens its task.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "ui/fonts.h"
#include "ui/frame.h"
#include "ui/repaint.h"
#include "ui/shared_fonts.h"
#include "ui/widget_memory.h"
#include "ui/widgets.h"
#include "features/tasks/manager_view_snapshot.h"
#include "features/tasks/orphan_plan_rows.h"
#include "features/tasks/view/managers_section.h"
#include "ui/panel.h"
#include "features/tasks/view/create_task_form.h"
#include "features/tasks/view/task_board.h"
#include "features/tasks/view/task_inspector.h"
#include "plans/plans_refresher.h"
#include "ui/painters_headless.h"

namespace vantoril::window::view {
namespace {

// A handoff card: its state, the link and rule it went along, its summary and
// the next-stage task, each line only when there is something to show.
TEST(HandoffCard, LinesFollowWhatTheHandoffHolds) {
    storage::LinkRule rule;
    rule.link.kind = storage::LinkKind::Handoff;
    rule.link.from_role = storage::Specialty::Builder;
    rule.link.to_role = storage::Specialty::Reviewer;
    rule.trigger = storage::RuleTrigger::WorkReady;
    struct Case {
        manager::HandoffState state;
        std::optional<storage::LinkRule> rule;
        std::optional<std::uint64_t> successor;
        HandoffCardText text;
    } cases[] = {
        {manager::HandoffState::Waiting, std::nullopt, std::nullopt, {"Handoff \u00b7 Waiting", std::nullopt, "ready", std::nullopt}},
        {manager::HandoffState::Delivered, rule, 42,
         {"Handoff \u00b7 Delivered", "Builder \u2192 Reviewer \u00b7 Work ready", "ready", "Next-stage task 42"}},
        {manager::HandoffState::Escalated, std::nullopt, 7, {"Handoff \u00b7 Escalated", std::nullopt, "ready", "Next-stage task 7"}},
        {manager::HandoffState::Cancelled, rule, std::nullopt,
         {"Handoff \u00b7 Cancelled", "Builder \u2192 Reviewer \u00b7 Work ready", "ready", std::nullopt}},
    };
    for (const Case& c : cases) {
        manager::HandoffReceipt handoff;
        handoff.state = c.state;
        handoff.rule = c.rule;
        handoff.successor = c.successor;
        handoff.detail = "ready";
        EXPECT_EQ(handoff_card_text(handoff), c.text) << c.text.heading;
    }
}

class HandoffCardView : public ui::testing::HeadlessPainters {};

// The card's heading is drawn in the bold face; the lines under it are not.
TEST_F(HandoffCardView, HeadingIsBold) {
    manager::HandoffReceipt handoff;
    handoff.state = manager::HandoffState::Waiting;
    handoff.detail = "ready";
    bool bold = false, regular = false;
    run_frame([&](ImDrawList& painter) {
        draw_handoff_card(*frame_, handoff);
        const float size = ImGui::GetFontSize();
        bold = ui::testing::drew_glyph_of(painter, fonts_.font(ui::FontFamily::ProportionalBold, size), U'H');
        regular = ui::testing::drew_glyph_of(painter, fonts_.font(ui::FontFamily::Proportional, size), U'H');
    });
    EXPECT_TRUE(bold);
    EXPECT_FALSE(regular);
}

// The "Cancel task" window's list of dependents is as tall as their lines,
// at most 160 points, and the buttons follow it.
TEST(CancelTaskWindow, TheDependentsListFitsItsLinesUpTo160Points) {
    constexpr ui::Rect kScreenArea{0, 0, 1380, 850};
    const float font = 14.0f;
    const CancelWindowSpots closed = cancel_window_spots(kScreenArea, font, 3, false);
    EXPECT_EQ(closed.dependents_height, 0.0f);
    const struct {
        std::size_t dependents;
        float height;
    } cases[] = {{1, 20.0f}, {3, 60.0f}, {8, 160.0f}, {40, 160.0f}};
    for (const auto& c : cases) {
        const CancelWindowSpots listed = cancel_window_spots(kScreenArea, font, c.dependents, true);
        EXPECT_FLOAT_EQ(listed.dependents_height, c.height) << c.dependents;
        const CancelWindowSpots unlisted = cancel_window_spots(kScreenArea, font, c.dependents, false);
        EXPECT_FLOAT_EQ(listed.window.height() - unlisted.window.height(), c.height + kBoardGap) << c.dependents;
    }
}

using manager::ManagedTaskState;

constexpr ui::Rect kArea{0, 0, 1100, 760};

class Toolkit {
public:
    Toolkit() {
        context_ = ImGui::CreateContext(&ui::testing::shared_fonts().atlas);
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.DisplaySize = ImVec2(1200, 800);
        io.DeltaTime = 1.0f / 60.0f;
        // The window's spacing, which the layout functions assume.
        ImGui::GetStyle().FramePadding = ImVec2(9.0f, 4.0f);
        ImGui::GetStyle().ItemSpacing = ImVec2(8.0f, 6.0f);
        ok_ = ui::testing::shared_fonts().built;
        fonts_ = ui::testing::shared_fonts().fonts;
    }
    ~Toolkit() { ImGui::DestroyContext(context_); }
    bool ok() const { return ok_; }

    void frame(const TasksTabModel& model, ManagerViewState& view, ManagerViewHost& host, ImVec2 mouse = {-1, -1},
               bool down = false) {
        ImGuiIO& io = ImGui::GetIO();
        io.MousePos = mouse;
        io.MouseDown[0] = down;
        ImGui::NewFrame();
        ui::Frame frame(repaint_, fonts_, memory_);
        draw_tasks_tab(frame, area, model, view, host, status);
        ImGui::Render();
    }
    // One frame of the inspector alone; the texts it drew, as the toolkit's log keeps them.
    std::string logged_inspector(const TaskInspectorModel& model, ManagerViewState& view, ManagerViewHost& host) {
        ImGui::NewFrame();
        ui::Frame frame(repaint_, fonts_, memory_);
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
        ImGui::Begin("##logged", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
        ImGui::LogToBuffer();
        draw_task_inspector(frame, model, view, host, status);
        std::string out = GImGui->LogBuffer.c_str();
        ImGui::LogFinish();
        ImGui::End();
        ImGui::Render();
        return out;
    }
    // One frame of the create form alone, its first row at `top`; the texts it drew.
    std::string form(ManagerViewState& view, std::span<const manager::ManagedTask> tasks, const RecordIndex& index,
                     const storage::Workspace& workspace, ManagerViewHost& host, float top, bool enabled,
                     ImVec2 mouse = {-1, -1}, bool down = false) {
        ImGuiIO& io = ImGui::GetIO();
        io.MousePos = mouse;
        io.MouseDown[0] = down;
        ImGui::NewFrame();
        ui::Frame frame(repaint_, fonts_, memory_);
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
        ImGui::Begin("##form", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
        ImGui::LogToBuffer();
        draw_create_task_form(frame, view, tasks, index, workspace, {}, host, status, ImGui::GetFontSize(), top,
                              enabled);
        std::string out = GImGui->LogBuffer.c_str();
        ImGui::LogFinish();
        ImGui::End();
        ImGui::Render();
        return out;
    }
    // The page's status message as the frames left it.
    std::optional<std::string> status;
    ui::Rect area = kArea;

private:
    ImGuiContext* context_ = nullptr;
    ui::Fonts fonts_;
    ui::RepaintScheduler repaint_;
    ui::WidgetMemory memory_;
    bool ok_ = false;
};

class NoHost : public ManagerViewHost {
public:
    Result<void> archive_completed(std::uint64_t) override { return {}; }
    Result<std::string> submit_manager_command(manager::ManagerCommand) override { return std::string(); }
};

manager::ManagerSnapshot tasks_of(std::size_t count, ManagedTaskState state) {
    manager::ManagerSnapshot s;
    for (std::size_t i = 0; i < count; ++i) {
        manager::ManagedTask t;
        t.id = i + 1;
        t.workspace_id = 10;
        t.group_id = 11;
        t.state = state;
        t.title = "Task " + std::to_string(i + 1);
        t.revision = 1;
        s.tasks.push_back(t);
    }
    return s;
}

struct Board {
    storage::Workspace workspace;
    ManagerViewSnapshotStore store;
    std::shared_ptr<const ManagerViewSnapshot> snapshot;
    TasksTabModel model;
    explicit Board(manager::ManagerSnapshot state) {
        workspace.id = storage::WorkspaceId{10};
        workspace.groups = {"Docks"};
        workspace.group_ids = {storage::GroupId{11}};
        snapshot = get_manager_view_snapshot(store, state);
        model.workspace = &workspace;
        model.manager = &snapshot->state;
        model.task_index = &snapshot->task_index;
        model.revision = snapshot->source_revision;
        model.enabled = true;
        model.screen = kArea;
    }
};

class NoSectionHost : public ManagerSectionActions {
public:
    Result<void> run_panel_host_action(const workspace_net::Action&) override { return {}; }
    Result<void> create_template_from_session(std::uint64_t, const std::string&) override { return {}; }
    Result<void> send_panel_message(std::uint64_t, const std::string&) override { return {}; }
};

// The last frame's vertices of one colour between two heights: how many, and
// their extent.
struct ColourExtent {
    std::size_t count = 0;
    float left = 1e9f, right = -1.0f, top = 1e9f, bottom = -1.0f;
};
ColourExtent extent_of(ImU32 colour, float top = -1e9f, float bottom = 1e9f) {
    ColourExtent e;
    const ImDrawData* data = ImGui::GetDrawData();
    for (int l = 0; data && l < data->CmdListsCount; ++l)
        for (const ImDrawVert& v : data->CmdLists[l]->VtxBuffer) {
            if (v.col != colour || v.pos.y < top || v.pos.y > bottom) continue;
            ++e.count;
            e.left = std::min(e.left, v.pos.x);
            e.right = std::max(e.right, v.pos.x);
            e.top = std::min(e.top, v.pos.y);
            e.bottom = std::max(e.bottom, v.pos.y);
        }
    return e;
}

// Vertices of the last frame drawn in this colour.
std::size_t vertices_in(ImU32 colour) {
    std::size_t n = 0;
    const ImDrawData* data = ImGui::GetDrawData();
    for (int l = 0; data && l < data->CmdListsCount; ++l)
        for (const ImDrawVert& v : data->CmdLists[l]->VtxBuffer) n += v.col == colour;
    return n;
}

// The local managers page shows the manager storage's error in #FF8080 and
// "Saving manager state…" while a save runs, beside its first button.
TEST(ManagersPageView, TheHeaderShowsTheStoragesErrorAndItsSave) {
    Toolkit toolkit;
    ASSERT_TRUE(toolkit.ok()) << "DejaVu fonts are needed";
    ui::Fonts fonts = ui::testing::shared_fonts().fonts;
    ui::RepaintScheduler repaint;
    ui::WidgetMemory memory;
    storage::Workspace workspace;
    workspace.id = storage::WorkspaceId{10};
    const manager::ManagerSnapshot state;
    NoSectionHost host;
    ManagerSectionState section;
    struct Case {
        const char* name;
        ManagerViewHeader header;
        bool error, saving;
    } cases[] = {
        {"quiet", manager_view_header("", true, false, false), false, false},
        {"saving", manager_view_header("", true, true, false), false, true},
        {"storage error", manager_view_header("Manager state could not be saved: disk full", true, false, false),
         true, false},
        {"both", manager_view_header("Manager state could not be saved: disk full", true, true, false), true, true},
        {"both, a long error",
         manager_view_header("Manager state could not be saved: " + std::string(400, 'x'), true, true, false), true,
         true},
    };
    // The page's own muted lines use the disabled colour too: the quiet page (first) is the measure.
    std::size_t quiet_disabled = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::size_t error_vertices = 0, disabled_vertices = 0;
        for (int i = 0; i < 2; ++i) {
            ImGui::NewFrame();
            ui::Frame frame(repaint, fonts, memory);
            std::optional<std::string> status;
            std::optional<std::uint64_t> console;
            draw_managers_page(frame, kArea, host, state, workspace, section, status, console, c.header);
            ImGui::Render();
            error_vertices = vertices_in(col(kStorageErrorColor));
            disabled_vertices = vertices_in(ImGui::GetColorU32(ImGuiCol_TextDisabled));
        }
        EXPECT_EQ(error_vertices > 0, c.error);
        if (!c.error && !c.saving) quiet_disabled = disabled_vertices;
        EXPECT_EQ(disabled_vertices > quiet_disabled, c.saving) << disabled_vertices << " vs " << quiet_disabled;
        if (!(c.error && c.saving)) continue;
        // The error first, then the saving label on its row, both inside the page.
        const ColourExtent error = extent_of(col(kStorageErrorColor));
        const ColourExtent saving =
            extent_of(ImGui::GetColorU32(ImGuiCol_TextDisabled), error.top - 2, error.bottom + 2);
        EXPECT_LT(error.right, saving.left);
        EXPECT_LE(saving.right, kArea.right);
    }
}

// A section host that counts the requests the page's buttons send.
class CountingSectionHost : public ManagerSectionActions {
public:
    int sent = 0;
    Result<void> run_panel_host_action(const workspace_net::Action&) override {
        ++sent;
        return {};
    }
    Result<void> create_template_from_session(std::uint64_t, const std::string&) override { return {}; }
    Result<void> send_panel_message(std::uint64_t, const std::string&) override { return {}; }
};

// A viewer's page while its host cannot take commands is disabled whole: a
// click on its first button sends nothing; the same click on an enabled page sends.
TEST(ManagersPageView, ADisabledPageSendsNothing) {
    for (const bool enabled : {false, true}) {
        SCOPED_TRACE(enabled ? "enabled" : "disabled");
        Toolkit toolkit;
        ASSERT_TRUE(toolkit.ok()) << "DejaVu fonts are needed";
        ui::Fonts fonts = ui::testing::shared_fonts().fonts;
        ui::RepaintScheduler repaint;
        ui::WidgetMemory memory;
        storage::Workspace workspace;
        workspace.id = storage::WorkspaceId{10};
        const manager::ManagerSnapshot state;
        CountingSectionHost host;
        ManagerSectionState section;
        float font = 0.0f;
        auto frame_at = [&](ImVec2 mouse, bool down) {
            ImGuiIO& io = ImGui::GetIO();
            io.MousePos = mouse;
            io.MouseDown[0] = down;
            ImGui::NewFrame();
            font = ImGui::GetFontSize();
            ui::Frame frame(repaint, fonts, memory);
            std::optional<std::string> status;
            std::optional<std::uint64_t> console;
            {
                PanelWindow panel("##remote-managers", kArea);
                draw_managers_page_here(frame, kArea, host, state, workspace, "remote:w", section, status, console,
                                        nullptr, enabled);
            }
            ImGui::Render();
        };
        frame_at({-1, -1}, false);
        const ui::Rect content = managers_page_content(kArea);
        const ImVec2 pause(content.left + 20.0f, content.top + managers_page_rows(font).pause + 8.0f);
        frame_at(pause, false);
        frame_at(pause, true);
        frame_at(pause, false);
        EXPECT_EQ(host.sent, enabled ? 1 : 0);
    }
}

// The tasks tab's top line: the storage's error in #FF8080, then "Saving
// manager state…" after it while a save runs; both at once when both hold,
// however long the error.
TEST(TaskBoardView, TheHeaderShowsTheStoragesErrorThenItsSave) {
    Toolkit toolkit;
    ASSERT_TRUE(toolkit.ok()) << "DejaVu fonts are needed";
    NoHost host;
    const std::string long_error = "Manager state could not be saved: " + std::string(400, 'x');
    struct Case {
        const char* name;
        ManagerViewHeader header;
        bool error, saving;
    } cases[] = {
        {"quiet", manager_view_header("", true, false, false), false, false},
        {"saving", manager_view_header("", true, true, false), false, true},
        {"storage error", manager_view_header("Manager state could not be saved: disk full", true, false, false),
         true, false},
        {"both", manager_view_header("Manager state could not be saved: disk full", true, true, false), true, true},
        {"both, a long error", manager_view_header(long_error, true, true, false), true, true},
    };
    const ImU32 error_colour = col(kStorageErrorColor);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Board board(tasks_of(0, ManagedTaskState::Todo));
        board.model.header = c.header;
        ManagerViewState view;
        for (int i = 0; i < 2; ++i) toolkit.frame(board.model, view, host);
        const ImU32 disabled = ImGui::GetColorU32(ImGuiCol_TextDisabled);
        const ui::Rect header = tasks_tab_layout(kArea, ImGui::GetFontSize() + 8.0f).header;
        const ColourExtent error = extent_of(error_colour, header.top, header.bottom);
        const ColourExtent saving = extent_of(disabled, header.top, header.bottom);
        EXPECT_EQ(error.count > 0, c.error);
        EXPECT_EQ(saving.count > 0, c.saving);
        if (c.error && c.saving) {
            EXPECT_LT(error.right, saving.left);
            EXPECT_LE(saving.right, header.right);
        }
    }
}

TEST(TaskBoardView, OnlyTheRowsInViewAreDrawn) {
    Toolkit toolkit;
    ASSERT_TRUE(toolkit.ok()) << "DejaVu fonts are needed";
    NoHost host;
    for (std::size_t count : {12u, 1000u}) {
        Board board(tasks_of(count, ManagedTaskState::Todo));
        ManagerViewState view;
        for (int i = 0; i < 3; ++i) toolkit.frame(board.model, view, host);
        const std::size_t per_row = view.board_rows.rows.front().tasks.size();
        EXPECT_EQ(view.layout.entries.size(), (count + per_row - 1) / per_row) << count;
        // A card that was drawn has its highlight value: a few rows' worth.
        EXPECT_GT(view.card_highlight.size(), 0u) << count;
        EXPECT_LE(view.card_highlight.size(), 6 * per_row) << count;
    }
}

TEST(TaskBoardView, ClickingACardOpensItsTask) {
    Toolkit toolkit;
    ASSERT_TRUE(toolkit.ok()) << "DejaVu fonts are needed";
    NoHost host;
    Board board(tasks_of(1, ManagedTaskState::Running));
    ManagerViewState view;
    toolkit.frame(board.model, view, host);
    const float font = ImGui::GetFontSize();  // the frame's font, once a frame ran
    const ui::Rect area = tasks_tab_layout(kArea, font + 8.0f, false).board;
    const ImVec2 card(area.left + 100.0f,
                      area.top + board_top_rows(font, false).after_rationale + window::kHeadingHeight + 80.0f);
    toolkit.frame(board.model, view, host, card, false);
    toolkit.frame(board.model, view, host, card, true);
    toolkit.frame(board.model, view, host, card, false);
    EXPECT_GT(view.card_highlight[1], 0.0f) << "the pointer rested on the card";
    EXPECT_EQ(view.selected_task, 1u);
}

// A card's highlight is kept while the card is drawn, whatever its value; once
// the card is gone it is kept only while above 0.001 (not a number: gone).
TEST(TaskBoardView, AHighlightIsForgottenOnceItsCardIsGoneAndFaded) {
    Toolkit toolkit;
    ASSERT_TRUE(toolkit.ok()) << "DejaVu fonts are needed";
    NoHost host;
    Board three(tasks_of(3, ManagedTaskState::Todo));
    ManagerViewState view;
    toolkit.frame(three.model, view, host);
    ASSERT_EQ(view.card_highlight.size(), 3u);
    struct Case {
        std::uint64_t task;
        float value;
        bool kept;
    };
    const std::vector<Case> cases = {
        {2, 0.0f, true},     // drawn in the next frame too
        {3, 0.0f, false},    // gone, faded
        {900, 0.5f, true},   // gone, still fading
        {901, 0.0015f, true},
        {902, 0.001f, false},
        {903, 0.0005f, false},
        {904, std::nanf(""), false},
    };
    for (const Case& c : cases) view.card_highlight[c.task] = c.value;
    Board two(tasks_of(2, ManagedTaskState::Todo));
    two.model.revision = three.model.revision.value_or(0) + 1;  // the tasks changed
    toolkit.frame(two.model, view, host);
    for (const Case& c : cases) EXPECT_EQ(view.card_highlight.contains(c.task), c.kept) << c.task;
    EXPECT_TRUE(view.card_highlight.contains(1));
    // With no card drawn, only the fading entries stay.
    Board none(tasks_of(0, ManagedTaskState::Todo));
    none.model.revision = *two.model.revision + 1;
    toolkit.frame(none.model, view, host);
    EXPECT_EQ(view.card_highlight.size(), 2u);
    EXPECT_TRUE(view.card_highlight.contains(900) && view.card_highlight.contains(901));
}

// Vertices of this colour in the last frame's drawing.
std::size_t drawn_in(ImU32 colour) {
    std::size_t n = 0;
    const ImDrawData* data = ImGui::GetDrawData();
    for (int l = 0; data && l < data->CmdListsCount; ++l)
        for (const ImDrawVert& v : data->CmdLists[l]->VtxBuffer) n += v.col == colour ? 1 : 0;
    return n;
}

// A board, local or shared, shows the snapshot gauge only when its headroom
// is low, and without it the board moves up into the gauge's row: a click
// where the collapsed layout puts the card opens its task.
TEST(TaskBoardView, ABoardShowsTheSnapshotGaugeOnlyWhenHeadroomIsLow) {
    Toolkit toolkit;
    ASSERT_TRUE(toolkit.ok()) << "DejaVu fonts are needed";
    NoHost host;
    const ImU32 track = ui::to_toolkit_color(ui::kGaugeTrack);
    struct Case {
        std::uint64_t bytes;
        bool shown;
    };
    for (const Case c : {Case{3884, false}, Case{35'746, false}, Case{7'000'000, true}}) {
        SCOPED_TRACE(c.bytes);
        Board board(tasks_of(1, ManagedTaskState::Running));
        board.model.gauge_bytes = c.bytes;
        board.model.gauge_limit = 8'388'608;
        EXPECT_EQ(tasks_tab_shows_gauge(board.model), c.shown);
        ManagerViewState view;
        toolkit.frame(board.model, view, host);
        toolkit.frame(board.model, view, host);
        EXPECT_EQ(drawn_in(track) > 0, c.shown);
        const float font = ImGui::GetFontSize();
        const TasksTabLayout layout = tasks_tab_layout(kArea, font + 8.0f, c.shown);
        EXPECT_EQ(layout.gauge.height() > 0, c.shown);
        // A card's first row sits close under the card's top: a click there
        // misses it when the board is placed a gauge row off.
        const ImVec2 card(layout.board.left + 100.0f,
                          layout.board.top + board_top_rows(font, false).after_rationale + window::kHeadingHeight + 12.0f);
        toolkit.frame(board.model, view, host, card, false);
        toolkit.frame(board.model, view, host, card, true);
        toolkit.frame(board.model, view, host, card, false);
        EXPECT_EQ(view.selected_task, 1u);
    }
}

class CreatingHost : public NoHost {
public:
    std::vector<manager::ManagerCommand> sent;
    std::optional<std::string> refusal;
    Result<std::string> submit_manager_command(manager::ManagerCommand command) override {
        sent.push_back(std::move(command));
        if (refusal) return fail(*refusal);
        return std::string("Created task 3");
    }
};

// "Create task" sends one CreateTask built from the fields; success empties
// the title alone, a refusal becomes the status and keeps every field, and a
// disabled page sends nothing. A room gone from the workspace gives way to the
// first room before anything is drawn.
TEST(CreateTaskFormView, CreateSendsOneCommandAndKeepsWhatTheNextTaskNeeds) {
    Toolkit toolkit;
    ASSERT_TRUE(toolkit.ok()) << "DejaVu fonts are needed";
    struct Case {
        const char* name;
        bool enabled;
        std::optional<std::string> refusal;
        std::size_t sent;
        std::optional<std::string> status;
        const char* title_after;
    } cases[] = {
        {"accepted", true, std::nullopt, 1, std::nullopt, ""},
        {"refused", true, "Managed task capacity reached", 1, "Managed task capacity reached", "Ship"},
        {"page disabled", false, std::nullopt, 0, std::nullopt, "Ship"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Board board(tasks_of(2, ManagedTaskState::Todo));
        board.workspace.groups = {"Docks", "Mill"};
        board.workspace.group_ids = {storage::GroupId{11}, storage::GroupId{12}};
        const auto& tasks = board.snapshot->state.tasks;
        const auto& index = board.snapshot->task_index;
        CreatingHost host;
        host.refusal = c.refusal;
        toolkit.status.reset();
        ManagerViewState view;
        view.new_task_room = 404;  // a room since removed
        view.new_task_title = "Ship";
        view.new_task_instructions = "Build it";
        view.new_task_acceptance = "It runs";
        view.new_task_prerequisites = {2, 1};
        view.new_task_parent = 2;
        const float top = 40.0f;
        const std::string drawn = toolkit.form(view, tasks, index, board.workspace, host, top, c.enabled);
        EXPECT_EQ(view.new_task_room, 11u);
        EXPECT_NE(drawn.find("{ Docks } Task group"), std::string::npos) << drawn;
        EXPECT_NE(drawn.find("Title: 4/200 bytes \u00B7 instructions: 8/65536 bytes \u00B7 acceptance: 7/65536 bytes"),
                  std::string::npos)
            << drawn;
        const float font = ImGui::GetFontSize();
        const BoardTopRows rows = board_top_rows(font, true);
        const ImVec2 button(ImGui::GetStyle().WindowPadding.x + 20.0f,
                            top - rows.form_room + rows.form_create + (font + 8.0f) / 2);
        for (bool down : {false, true, false})
            toolkit.form(view, tasks, index, board.workspace, host, top, c.enabled, button, down);
        ASSERT_EQ(host.sent.size(), c.sent);
        EXPECT_EQ(toolkit.status, c.status);
        EXPECT_EQ(view.new_task_title, c.title_after);
        EXPECT_EQ(view.new_task_instructions, "Build it");
        EXPECT_EQ(view.new_task_prerequisites.size(), 2u);
        if (host.sent.empty()) continue;
        const auto& create = std::get<manager::CreateTaskCommand>(host.sent[0].value);
        EXPECT_EQ(create.title, "Ship");
        EXPECT_EQ(create.group_id, 11u);
        EXPECT_EQ(create.dependencies, (std::vector<std::uint64_t>{1, 2}));
        EXPECT_EQ(create.parent_task_id, 2u);
        EXPECT_EQ(create.expected_parent_revision, 1u);
        EXPECT_FALSE(create.reviewer_id.has_value());
    }
}

class RecoveringHost : public NoHost {
public:
    Result<void> recover_field_plan(const std::string& directory, std::uint64_t workspace_id,
                                    const manager::FieldMoveOrphan& orphan, bool relink) override {
        calls.push_back({orphan.name, relink, directory, workspace_id});
        if (refusal) return fail(*refusal);
        return {};
    }
    struct Call {
        std::string name;
        bool relink;
        std::string directory;
        std::uint64_t workspace_id;
    };
    std::vector<Call> calls;
    std::optional<std::string> refusal;
};

manager::FieldMoveOrphan orphan_of(std::uint64_t workspace, std::string name, std::uint64_t revision) {
    manager::FieldMoveOrphan o;
    o.workspace_id = workspace;
    o.name = std::move(name);
    o.task_id = 1;
    o.task_revision = revision;
    return o;
}

// One orphan row a click at a time: pointer moved there, pressed, released.
void click(Toolkit& toolkit, const TasksTabModel& model, ManagerViewState& view, ManagerViewHost& host, ImVec2 at) {
    toolkit.frame(model, view, host, at, false);
    toolkit.frame(model, view, host, at, true);
    toolkit.frame(model, view, host, at, false);
    toolkit.frame(model, view, host, {-1, -1}, false);
}

// Where the "Re-link" and "Remove orphan plan" buttons of the orphan row
// `row` (from the top) showing `orphan` stand on the board, in the current
// frame's font.
struct OrphanRowButtons {
    ImVec2 relink;
    ImVec2 remove;
};
OrphanRowButtons orphan_row_buttons(const manager::FieldMoveOrphan& orphan, std::size_t row = 0) {
    const float font = ImGui::GetFontSize();
    const ui::Rect area = tasks_tab_layout(kArea, font + 8.0f, false).board;
    auto width = [](std::string_view text) { return ImGui::CalcTextSize(text.data(), text.data() + text.size()).x; };
    const float y = area.top + static_cast<float>(row) * (font + 8.0f + 6.0f) + (font + 8.0f) / 2;
    const float relink = area.left + width(window::orphan_plan_label(orphan)) + 8.0f;
    const float remove = relink + width(window::kOrphanRelink) + 18.0f + 8.0f;
    return {ImVec2(relink + (width(window::kOrphanRelink) + 18.0f) / 2, y),
            ImVec2(remove + (width(window::kOrphanRemove) + 18.0f) / 2, y)};
}

TEST(TaskBoardView, OrphanPlanRowsStandAboveTheBoardAndTheInspectorAndAskTheHost) {
    Toolkit toolkit;
    ASSERT_TRUE(toolkit.ok()) << "DejaVu fonts are needed";
    for (const bool detail : {false, true}) {
        SCOPED_TRACE(detail ? "with a task open" : "on the board");
        Board board(tasks_of(1, ManagedTaskState::Todo));  // task 1 at revision 1
        board.workspace.directory = "/projects/harbour";
        // The first row's task moved on since the move began; the second
        // belongs to another workspace; the third can be linked again.
        const std::vector<manager::FieldMoveOrphan> orphans{
            orphan_of(10, "stale", 0), orphan_of(20, "elsewhere", 1), orphan_of(10, "fresh", 1)};
        board.model.orphans = orphans;
        RecoveringHost host;
        ManagerViewState view;
        if (detail) view.selected_task = 1;
        toolkit.frame(board.model, view, host);
        const OrphanRowButtons stale = orphan_row_buttons(orphans[0], 0);
        const OrphanRowButtons fresh = orphan_row_buttons(orphans[2], 1);

        click(toolkit, board.model, view, host, stale.relink);
        EXPECT_TRUE(host.calls.empty()) << "Re-link is disabled while the task's revision differs";
        click(toolkit, board.model, view, host, stale.remove);
        click(toolkit, board.model, view, host, fresh.relink);
        ASSERT_EQ(host.calls.size(), 2u);
        EXPECT_EQ(host.calls[0].name, "stale");
        EXPECT_FALSE(host.calls[0].relink);
        EXPECT_EQ(host.calls[0].directory, "/projects/harbour");
        EXPECT_EQ(host.calls[0].workspace_id, 10u);
        EXPECT_EQ(host.calls[1].name, "fresh");
        EXPECT_TRUE(host.calls[1].relink);
        EXPECT_EQ(view.selected_task.has_value(), detail) << "a row's click opens or closes no task";

        host.refusal = "Plan is now linked to a task; stale orphan removal refused";
        click(toolkit, board.model, view, host, fresh.remove);
        ASSERT_EQ(host.calls.size(), 3u);
        EXPECT_EQ(toolkit.status, "Plan is now linked to a task; stale orphan removal refused");
    }
}

// The Plans page's task filter shows its line under the rationale; "Show all
// tasks" on that line lifts it and the board lists every task again.
TEST(TaskBoardView, ShowAllTasksLiftsThePlansTaskFilter) {
    Toolkit toolkit;
    ASSERT_TRUE(toolkit.ok()) << "DejaVu fonts are needed";
    NoHost host;
    Board board(tasks_of(3, ManagedTaskState::Todo));
    ManagerViewState view;
    view.plan_task_filter = 2;
    toolkit.frame(board.model, view, host);
    EXPECT_EQ(view.board_rows.filtered, (std::vector<std::size_t>{1}));
    const float font = ImGui::GetFontSize();
    const ui::Rect area = tasks_tab_layout(kArea, font + 8.0f, false).board;
    auto width = [](std::string_view text) { return ImGui::CalcTextSize(text.data(), text.data() + text.size()).x; };
    const float line = area.top + board_top_rows(font, false).after_rationale;
    const ImVec2 button(area.left + width("Filtered to task 2 from Plans") + 8.0f + (width("Show all tasks") + 18.0f) / 2,
                        line + (font + 8.0f) / 2);
    click(toolkit, board.model, view, host, button);
    EXPECT_FALSE(view.plan_task_filter);
    EXPECT_EQ(view.board_rows.filtered, (std::vector<std::size_t>{0, 1, 2}));
}

// "Re-link" of an orphan whose task is gone is disabled and says why under the
// pointer; "Remove orphan plan" still asks the host. A relinkable row says nothing.
TEST(TaskBoardView, AnOrphanOfADeletedTaskSaysWhyReLinkIsDisabled) {
    Toolkit toolkit;
    ASSERT_TRUE(toolkit.ok()) << "DejaVu fonts are needed";
    struct Case {
        const char* name;
        std::uint64_t task;
        bool reason;
        std::size_t calls;  // after pressing Re-link, then Remove
    };
    const Case cases[] = {{"task deleted", 99, true, 1}, {"task at the move's revision", 1, false, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Board board(tasks_of(1, ManagedTaskState::Todo));
        std::vector<manager::FieldMoveOrphan> orphans{orphan_of(10, "gone", 1)};
        orphans[0].task_id = c.task;
        board.model.orphans = orphans;
        RecoveringHost host;
        ManagerViewState view;
        toolkit.frame(board.model, view, host);
        const auto [relink_at, remove_at] = orphan_row_buttons(orphans[0]);
        toolkit.frame(board.model, view, host, relink_at, false);
        toolkit.frame(board.model, view, host, relink_at, false);
        ImGuiWindow* tip = ImGui::FindWindowByName("##Tooltip_00");
        EXPECT_EQ(tip && tip->Active, c.reason) << "the reason a disabled Re-link gives";
        click(toolkit, board.model, view, host, relink_at);
        click(toolkit, board.model, view, host, remove_at);
        ASSERT_EQ(host.calls.size(), c.calls);
        EXPECT_FALSE(host.calls.back().relink);
    }
}

// A page drawn disabled shows its orphan rows but sends nothing from them,
// on the board and with a task open.
TEST(TaskBoardView, ADisabledPageLeavesItsOrphanPlanRowsInert) {
    Toolkit toolkit;
    ASSERT_TRUE(toolkit.ok()) << "DejaVu fonts are needed";
    for (const bool detail : {false, true}) {
        SCOPED_TRACE(detail ? "with a task open" : "on the board");
        Board board(tasks_of(1, ManagedTaskState::Todo));
        const std::vector<manager::FieldMoveOrphan> orphans{orphan_of(10, "fresh", 1)};
        board.model.orphans = orphans;
        RecoveringHost host;
        ManagerViewState view;
        if (detail) view.selected_task = 1;
        toolkit.frame(board.model, view, host);
        const auto [relink_at, remove_at] = orphan_row_buttons(orphans[0]);
        for (const bool enabled : {false, true}) {
            board.model.enabled = enabled;
            click(toolkit, board.model, view, host, relink_at);
            click(toolkit, board.model, view, host, remove_at);
            EXPECT_EQ(host.calls.size(), enabled ? 2u : 0u) << (enabled ? "enabled" : "disabled");
        }
    }
}

// The board's offset is taken from the top of the scroll content, whatever
// stands above the board: the rows in view and the anchor follow from it.
TEST(TaskBoardView, TheBoardOffsetCountsTheOrphanPlanRowsAboveIt) {
    Toolkit toolkit;
    ASSERT_TRUE(toolkit.ok()) << "DejaVu fonts are needed";
    NoHost host;
    const ImU32 line = col(ui::Color32::rgb(0x202024));
    struct Drawn {
        float offset = 0.0f, heading = 0.0f;
    };
    auto draw = [&](std::size_t orphans) {
        Board board(tasks_of(40, ManagedTaskState::Todo));
        std::vector<manager::FieldMoveOrphan> rows;
        for (std::size_t i = 0; i < orphans; ++i) rows.push_back(orphan_of(10, "plan-" + std::to_string(i), 1));
        board.model.orphans = rows;
        ManagerViewState view;
        toolkit.frame(board.model, view, host);
        toolkit.frame(board.model, view, host);
        EXPECT_TRUE(view.layout.board_offset_known);
        EXPECT_EQ(view.layout.anchor, std::nullopt) << "the view's top is above the grid";
        const ui::Rect area = tasks_tab_layout(kArea, ImGui::GetFontSize() + 8.0f, false).board;
        // The first heading's bottom line: where the grid starts on screen.
        return Drawn{view.layout.board_offset, extent_of(line, area.top, area.bottom).top};
    };
    const Drawn bare = draw(0);
    const Drawn below = draw(3);
    EXPECT_GT(below.heading, bare.heading + 2 * ImGui::GetFontSize()) << "the rows stand above the grid";
    EXPECT_FLOAT_EQ(below.offset - bare.offset, below.heading - bare.heading);
}

// A request from the Plans page scrolls the filtered task's row to the middle
// of a short board; one for a task the board does not hold is dropped.
TEST(TaskBoardView, AScrollRequestCentresTheFilteredTasksRowOrIsDropped) {
    Toolkit toolkit;
    ASSERT_TRUE(toolkit.ok()) << "DejaVu fonts are needed";
    toolkit.area = ui::Rect{0, 0, 1100, 380};
    NoHost host;
    const ImU32 line = col(ui::Color32::rgb(0x202024));
    struct Case {
        std::uint64_t task;
        bool requested;
        bool scrolled;
    };
    std::optional<float> resting;
    for (const Case c : {Case{2, false, false}, Case{2, true, true}, Case{99, true, false}}) {
        SCOPED_TRACE(std::to_string(c.task) + (c.requested ? " requested" : ""));
        Board board(tasks_of(3, ManagedTaskState::Todo));
        ManagerViewState view;
        view.plan_task_filter = c.task;
        view.scroll_to_plan_task = c.requested;
        for (int i = 0; i < 3; ++i) toolkit.frame(board.model, view, host);
        EXPECT_FALSE(view.scroll_to_plan_task) << "the request is taken once";
        const ui::Rect area = tasks_tab_layout(toolkit.area, ImGui::GetFontSize() + 8.0f, false).board;
        const ColourExtent heading = extent_of(line, area.top - 400.0f, area.bottom + 400.0f);
        if (c.task == 99) {
            EXPECT_EQ(heading.count, 0u) << "no row holds the task";
            continue;
        }
        ASSERT_GT(heading.count, 0u);
        if (!resting) resting = heading.top;
        EXPECT_EQ(heading.top < *resting - 1.0f, c.scrolled) << heading.top << " against " << *resting;
    }
}

// The rows are laid out with the plans snapshot's generation and loading flag:
// a new listing lets the drawn rows measure themselves again.
TEST(TaskBoardView, RowsCarryThePlansGenerationAndLoadingFlag) {
    Toolkit toolkit;
    ASSERT_TRUE(toolkit.ok()) << "DejaVu fonts are needed";
    NoHost host;
    Board board(tasks_of(2, ManagedTaskState::Todo));
    ManagerViewState view;
    toolkit.frame(board.model, view, host);
    ASSERT_FALSE(view.layout.entries.empty());
    EXPECT_EQ(view.layout.entries[0].layout_stamp, 0u) << "no plans listed yet";
    EXPECT_EQ(view.layout.entries[0].layout_flag, 0u);
    EXPECT_TRUE(view.layout.entries[0].measured_height.has_value());
    plans::PlansSnapshot listed;
    listed.generation = 3;
    board.model.plans = &listed;
    board.model.plans_loading = true;
    view.layout.row_tops_changed = false;
    toolkit.frame(board.model, view, host);
    EXPECT_EQ(view.layout.entries[0].layout_stamp, 3u);
    EXPECT_EQ(view.layout.entries[0].layout_flag, 1u);
    EXPECT_TRUE(view.layout.row_tops_changed) << "measured again under the new stamp";
}

// A row that wraps: each item follows on its line while it fits the room,
// else starts the next line; one wider than the room stands alone.
TEST(TaskInspectorView, FlowSpotsWrapWhereTheRoomEnds) {
    const struct {
        std::vector<float> widths;
        float room;
        std::vector<FlowSpot> spots;
    } cases[] = {
        {{100, 50, 50}, 216, {{0, 0}, {0, 108}, {0, 166}}},
        {{100, 50, 50}, 215, {{0, 0}, {0, 108}, {1, 0}}},
        {{100, 300, 50}, 200, {{0, 0}, {1, 0}, {2, 0}}},
        {{40, 40, 40, 40}, 90, {{0, 0}, {0, 48}, {1, 0}, {1, 48}}},
        {{}, 100, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(flow_spots(c.widths, 8.0f, c.room), c.spots) << c.room;
}

// The board's scroll area as the last frame left it.
ImGuiWindow* board_window() {
    for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
        if (std::strstr(w->Name, "##task-board")) return w;
    return nullptr;
}

// The central area at the default window size and at the least (960x600):
// the inspector's action row keeps every button inside the card, one line
// at the default size and wrapped at the least.
TEST(TaskInspectorView, TheActionRowStaysInsideTheCardAtBothSizes) {
    Toolkit toolkit;
    ASSERT_TRUE(toolkit.ok()) << "DejaVu fonts are needed";
    NoHost host;
    const struct {
        ui::Rect area;
        ManagedTaskState state;
        bool one_line;
    } cases[] = {
        {{0, 0, 1148, 731}, ManagedTaskState::Todo, true},
        {{0, 0, 1148, 731}, ManagedTaskState::Done, true},
        {{0, 0, 728, 481}, ManagedTaskState::Todo, false},
        {{0, 0, 728, 481}, ManagedTaskState::Done, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.area.width()) + (c.state == ManagedTaskState::Done ? " done" : " todo"));
        Board board(tasks_of(1, c.state));
        board.model.screen = c.area;
        toolkit.area = c.area;
        ManagerViewState view;
        view.selected_task = 1;
        for (int i = 0; i < 3; ++i) toolkit.frame(board.model, view, host);
        ImGuiWindow* area = board_window();
        ASSERT_NE(area, nullptr);
        EXPECT_LE(area->DC.CursorMaxPos.x, area->WorkRect.Max.x + 0.5f) << "something runs past the board's right edge";

        const ImGuiStyle& style = ImGui::GetStyle();
        auto width = [&](const char* label) { return ImGui::CalcTextSize(label).x + 2 * style.FramePadding.x; };
        std::vector<float> widths{170.0f + style.ItemInnerSpacing.x + ImGui::CalcTextSize("Worker").x,
                                  width("Assign / new attempt"), width("Accept result"), width("Request changes")};
        if (c.state == ManagedTaskState::Done) widths.push_back(width("Reopen task"));
        widths.push_back(width("Cancel task"));
        const float room = tasks_tab_layout(c.area, ImGui::GetFrameHeight()).board.width() - 32.0f;
        EXPECT_EQ(flow_spots(widths, style.ItemSpacing.x, room).back().line == 0, c.one_line);
    }
}

// The inspector's cancellation: a recorded one in the red glow frame, a
// cancelled task without a record in the amber one, and a task still
// cancelling in neither.
TEST(TaskInspectorView, TheCancellationFrameFollowsTheRecord) {
    Toolkit toolkit;
    ASSERT_TRUE(toolkit.ok()) << "DejaVu fonts are needed";
    NoHost host;
    const ImU32 red = ui::to_toolkit_color(ui::at_percent(ui::Color32::rgb(0xFF6A8A), 85));
    const ImU32 amber = ui::to_toolkit_color(ui::at_percent(ui::Color32::rgb(0xFFB20A), 85));
    const struct {
        const char* name;
        ManagedTaskState state;
        bool record;
        bool red, amber;
    } cases[] = {
        {"recorded", ManagedTaskState::Cancelled, true, true, false},
        {"legacy", ManagedTaskState::Cancelled, false, false, true},
        {"cancelling", ManagedTaskState::Cancelling, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        manager::ManagerSnapshot state = tasks_of(1, c.state);
        if (c.record) state.tasks[0].cancellation = manager::CancellationRecord{"User", "Obsolete", 100, ManagedTaskState::Running};
        Board board(state);
        ManagerViewState view;
        view.selected_task = 1;
        for (int i = 0; i < 2; ++i) toolkit.frame(board.model, view, host);
        EXPECT_EQ(vertices_in(red) > 0, c.red);
        EXPECT_EQ(vertices_in(amber) > 0, c.amber);
    }
}

// A placeholder task of the older launch path says so in the inspector; a
// task whose criteria live in a plan file does not.
TEST(TaskInspectorView, ALegacyLaunchTaskShowsItsNotice) {
    Toolkit toolkit;
    ASSERT_TRUE(toolkit.ok()) << "DejaVu fonts are needed";
    NoHost host;
    const std::string notice = "Legacy launch prompt. Cancel if obsolete, or edit its acceptance criteria to make it a "
                               "concrete task. Automatic handoff is disabled.";
    const struct {
        const char* title;
        bool criteria_ref;
        bool shown;
    } cases[] = {
        {"Task for builder", false, true},
        {"Task for", false, false},
        {"Task for builder", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.title) + (c.criteria_ref ? " with reference" : ""));
        manager::ManagerSnapshot state = tasks_of(1, ManagedTaskState::Todo);
        state.tasks[0].title = c.title;
        state.tasks[0].acceptance_criteria = "Respond to the supplied prompt; manager reviews the result";
        if (c.criteria_ref)
            state.tasks[0].acceptance_criteria_ref =
                manager::PlanFieldReference{"crit", "0123456789abcdef", 1, 10, "Respond"};
        TaskInspectorModel model;
        model.inspected.task = &state.tasks[0];
        ManagerViewState view;
        view.selected_task = 1;
        const std::string text = toolkit.logged_inspector(model, view, host);
        EXPECT_NE(text.find("attempt 0 · revision 1"), std::string::npos) << text;
        EXPECT_EQ(text.find(notice) != std::string::npos, c.shown) << text;
    }
}

}  // namespace
}  // namespace vantoril::window::view
