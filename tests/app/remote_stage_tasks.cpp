// The laptop's board of the desk's tasks: the seeded task's card on the
// "tasks" tab, a task created through the board's "New task" form and saved
// by the desk, the seeded task's instructions moved into a plan file from
// its inspector, then the "managers" tab, and back to the campus.
#include <gtest/gtest.h>

#include "features/tasks/task_board_model.h"
#include "features/tasks/view/managers_section.h"
#include "features/tasks/view/remote_task_board_view.h"
#include "features/tasks/view/task_board.h"
#include "features/tasks/view/task_inspector.h"
#include "manager/manager_persistence.h"
#include "remote_stages.h"
#include "sharing_fixture.h"
#include "support/files.h"
#include "features/remote_workspace/view/remote_workspace_page.h"

namespace vantoril::test {
namespace {

constexpr float kTasksStatusBand = 104.0f - window::kRemoteWindowTitleHeight;  // the remote page's status lines under its sections

struct TasksStageSpots {
    ui::Rect board;
    ui::Rect managers_intro;  // the managers page's first line
    ui::Rect campus_bar;      // "Terminals" and "Host connections" in the campus tab's bar
    float font = 0;
    ui::Rect todo_glyph;  // the seeded todo task's state glyph on its card
    ui::Rect next_glyph;  // the same on the card beside it
    // Clicks of the "New task" form, and its "Create task" button.
    ui::Vec2 new_task, title, instructions, acceptance, create;
    // The seeded task's card, and its inspector's "Move instructions to plan"
    // once the inspector is scrolled to its end.
    ui::Vec2 card, move_instructions;
};

TasksStageSpots tasks_stage_spots() {
    TextMeasure text;
    EXPECT_TRUE(text.ok());
    const window::FrameLayout remote = window::frame_layout(kScreen, true);
    ui::Rect section = remote.central;
    section.bottom -= kTasksStatusBand + app::kRemoteStripHeight;  // and the notification strip
    TasksStageSpots s;
    s.font = text.font_size();
    // The host's snapshot has headroom: the board takes the gauge's row.
    s.board = window::view::tasks_tab_layout(section, s.font + 8.0f, false).board;
    const ui::Rect managers = window::view::managers_page_content(window::view::remote_managers_page_area(section));
    const float intro = managers.top + window::view::managers_page_rows(s.font).intro;
    s.managers_intro = {managers.left, intro, managers.left + 600.0f, intro + s.font + 4.0f};
    s.campus_bar = {remote.central.left + 180.0f, remote.central.top + 6.0f, remote.central.left + 370.0f,
                    remote.central.top + 22.0f};
    const float row_half = (s.font + 8.0f) / 2;
    auto row = [&](float offset, float x) { return ui::Vec2{s.board.left + x, s.board.top + offset + row_half}; };
    // One todo task: "Active work" and "Started, not done" stand empty above it.
    const window::view::BoardTopRows closed = window::view::board_top_rows(s.font, false);
    const float card_top = s.board.top + closed.after_rationale +
                           2 * (window::kHeadingHeight + window::kEmptyTextHeight) + window::kHeadingHeight;
    const window::CardGrid grid = window::card_grid(s.board.width());
    const float card_right = s.board.left + grid.card_width;
    s.todo_glyph = {card_right - 48.0f, card_top + 10.0f, card_right - 14.0f, card_top + 44.0f};
    const float step = grid.card_width + window::kCardGap;
    s.next_glyph = {s.todo_glyph.left + step, s.todo_glyph.top, s.todo_glyph.right + step, s.todo_glyph.bottom};
    s.card = {s.board.left + 120.0f, card_top + window::kCardHeight / 2};
    const window::view::TaskActionRows actions = window::view::task_action_rows(s.font, false, false);
    s.move_instructions = {s.board.left + 16.0f + (text.toolkit_width("Move instructions to plan") + 18.0f) / 2,
                           s.board.bottom - 12.0f - actions.bottom + actions.plan + row_half};
    const window::view::BoardTopRows open = window::view::board_top_rows(s.font, true);
    const float multiline_half = (2 * s.font + 8) / 2 - row_half;
    s.new_task = row(open.new_task, 120);
    s.title = row(open.form_title, 200);
    s.instructions = row(open.form_instructions + multiline_half, 200);
    s.acceptance = row(open.form_acceptance + multiline_half, 200);
    s.create = {s.board.left + (text.toolkit_width("Create task") + 18.0f) / 2,
                s.board.top + open.form_create + row_half};
    return s;
}

ui::Color32 tasks_todo_colour() { return window::task_state_presentation(manager::ManagedTaskState::Todo).color; }

}  // namespace

RemoteStage remote_tasks_stage() {
    RemoteStage stage;
    stage.name = "tasks";
    stage.seed = [](RemoteDeskSeed& seed) {
        manager::ManagedTask task;
        task.id = 41;
        task.workspace_id = 10;
        task.group_id = 11;
        task.title = "Paint the hull";
        task.description = "Described for the board";
        // Long enough that the inspector scrolls, so its plan row sits at the bottom.
        for (int i = 0; i < 40; ++i) task.description += "\nOne more coat.";
        task.acceptance_criteria = "Accepted when it holds";
        task.revision = 1;
        seed.manager.tasks.push_back(task);
    };
    stage.steps = [] {
        const RemoteStripSpots strip = remote_strip_spots("Harbour");
        const TasksStageSpots s = tasks_stage_spots();
        const ui::Rect glyph = s.todo_glyph, next = s.next_glyph, intro = s.managers_intro, bar = s.campus_bar;
        auto text_in = [](ui::Rect r) {
            return [r](const ui::RgbaImage& shot) { return count_near(shot, r, ui::Color32::rgb(0xF4F4F5), 80) > 40; };
        };
        return std::vector<Step>{
            click(strip.tab(1), "tasks-tab"),
            watch_screen([glyph](const ui::RgbaImage& shot) { return count_near(shot, glyph, tasks_todo_colour(), 40) > 10; },
                         "tasks-board"),
            click(s.new_task, "tasks-form"),
            click(s.title, "tasks-title"),
            type_text("Stack the pallets", "tasks-title-typed"),
            click(s.instructions, "tasks-instructions"),
            type_text("Two high along the quay", "tasks-instructions-typed"),
            click(s.acceptance, "tasks-acceptance"),
            type_text("No pallet leans", "tasks-acceptance-typed"),
            click(s.create, "tasks-created"),
            wait_for_text("../profile/config/manager-state.json", "Stack the pallets", "tasks-saved"),
            click(s.new_task, "tasks-form-closed"),
            // The host's document now holds the new task: its card stands beside the first.
            watch_screen([next](const ui::RgbaImage& shot) { return count_near(shot, next, tasks_todo_colour(), 40) > 10; },
                         "tasks-new-card"),
            // The seeded task's instructions move into a plan file on the desk.
            click(s.card, "tasks-inspector"),
            scroll_down(s.board.center(), 60, "tasks-inspector-end"),
            click(s.move_instructions, "tasks-move"),
            wait_for_text("../profile/config/manager-state.json", "source_task_revision", "tasks-moved"),
            click(strip.tab(2), "tasks-managers"),
            watch_screen(text_in(intro), "tasks-managers-shown"),
            click(strip.tab(0), "tasks-campus"),
            watch_screen(text_in(bar), "tasks-campus-shown"),
        };
    };
    stage.check = [](const RemoteStageRun& run) {
        const manager::ManagerSnapshot saved = [&] {
            auto read = manager::read_manager_snapshot(read_file(run.desk_root / "profile" / "config" / "manager-state.json"));
            EXPECT_TRUE(read.ok()) << read.error();
            return read.ok() ? *read : manager::ManagerSnapshot{};
        }();
        const manager::ManagedTask* created = nullptr;
        for (const manager::ManagedTask& t : saved.tasks)
            if (t.title == "Stack the pallets") created = &t;
        ASSERT_TRUE(created) << saved.tasks.size() << " tasks saved\n" << run.host_err;
        EXPECT_EQ(created->description, "Two high along the quay");
        EXPECT_EQ(created->acceptance_criteria, "No pallet leans");
        EXPECT_EQ(created->workspace_id, 10u);
        EXPECT_EQ(created->group_id, 11u);
        // The seeded task's instructions now live in a plan file of the project.
        const manager::ManagedTask* moved = nullptr;
        for (const manager::ManagedTask& t : saved.tasks)
            if (t.id == 41) moved = &t;
        ASSERT_TRUE(moved);
        ASSERT_TRUE(moved->description_ref) << run.host_err;
        EXPECT_TRUE(moved->description.empty());
        // The laptop's status lines named the host's receipt, not an error.
        const window::FrameLayout remote = window::frame_layout(kScreen, true);
        const ui::Rect status{remote.central.left + 10, remote.central.bottom - kTasksStatusBand, remote.central.left + 700,
                              remote.central.bottom};
        for (const char* shot : {"tasks-new-card", "tasks-moved"}) {
            ASSERT_TRUE(run.laptop.shots.count(shot)) << shot;
            EXPECT_EQ(count_near(run.laptop.shots.at(shot), status, ui::Color32::rgb(0xFF6A8A), 20), 0) << shot;
        }
    };
    return stage;
}

}  // namespace vantoril::test
