// The manager "tasks" view of the real program on a virtual X server: the
// board of a seeded workspace shows its tasks in their sections, a task
// typed into the "New task" form is saved into the manager state and shown
// on the board, and a task cancelled through its confirmation window is
// cancelled in the saved state.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "manager/manager_persistence.h"
#include "manager/runtime/task_field_moves.h"
#include "manager/manager_records.h"
#include "manager/runtime/task_field_moves.h"
#include "features/tasks/orphan_plan_rows.h"
#include "storage/settings_json.h"
#include "support/files.h"
#include "support/model_endpoint.h"
#include "support/peers.h"
#include "ui/chrome.h"
#include "features/tasks/view/local_task_board_view.h"
#include "features/tasks/view/task_board.h"
#include "features/tasks/view/task_inspector.h"
#include "desks/view/agent_desk.h"
#include "ui/palette.h"
#include "shell/window_chrome.h"
#include "window_drive.h"

namespace vantoril {
namespace {

namespace fs = std::filesystem;
using manager::ManagedTaskState;
using test::click;
using test::kScreen;
using test::TextMeasure;
using test::type_text;

class TaskBoardEndToEnd : public test::WindowDriveTest {
protected:
    void SetUp() override {
        test::WindowDriveTest::SetUp();
        if (HasFatalFailure()) return;
        project_ = root_ / "project";
        fs::create_directories(project_);
        seed_settings(storage::write_settings_text(test::harbour_with_kept_agents(project_, {})));
        ASSERT_TRUE(text_.ok()) << "DejaVu fonts (fonts-dejavu-core) are needed";
        font_ = text_.font_size();
        board_ = window::view::tasks_tab_layout(frame_.central, font_ + 8.0f).board;
    }

    static manager::ManagedTask task(std::uint64_t id, ManagedTaskState state, std::string title) {
        manager::ManagedTask t;
        t.id = id;
        t.workspace_id = 10;
        t.group_id = 11;
        t.state = state;
        t.title = std::move(title);
        t.description = "Described for the board";
        t.acceptance_criteria = "Accepted when it holds";
        t.revision = 1;
        return t;
    }

    void seed_manager(std::vector<manager::ManagedTask> tasks) {
        manager::ManagerSnapshot s = manager::default_manager_state();
        s.next_id = 100;
        s.groups = {manager::GroupRecord{11, 10, "Docks"}};
        s.tasks = std::move(tasks);
        test::write_file(manager_file(), manager::write_manager_snapshot(s));
    }

    fs::path manager_file() const { return root_ / "profile" / "config" / "manager-state.json"; }

    manager::ManagerSnapshot saved() const {
        auto read = manager::read_manager_snapshot(test::read_file(manager_file()));
        EXPECT_TRUE(read.ok()) << read.error();
        return read.ok() ? *read : manager::ManagerSnapshot{};
    }

    ui::Vec2 tasks_tab() {
        const float left =
            frame_.band->rect.left + text_.width("Harbour", ui::kTitlePlateNameSize) + ui::kTitlePlatePadding;
        const float width = ui::view_tab_width(text_.width("tasks", ui::kViewTabLabelSize));
        return {left + ui::view_tab_width(text_.width("campus", ui::kViewTabLabelSize)) + ui::kViewTabLean / 2 +
                    width / 2,
                frame_.band->rect.top + ui::kViewTabHeight / 2};
    }
    // A row of the board's top part, `offset` below its content top.
    ui::Vec2 row(float offset, float x = 120.0f) const { return {board_.left + x, board_.top + offset + (font_ + 8) / 2}; }
    ui::Vec2 button(float left, float top, std::string_view label) const {
        return {left + (text_.toolkit_width(label) + 18.0f) / 2, top + (font_ + 8.0f) / 2};
    }
    // "Cancel task" in the inspector of a todo task scrolled to its end: the
    // action row wraps where the card's margins and the scroll bar end it.
    ui::Vec2 cancel_task_button() const {
        auto width = [&](std::string_view label) { return text_.toolkit_width(label) + 18.0f; };
        const std::vector<float> widths{170.0f + 4.0f + text_.toolkit_width("Worker"), width("Assign / new attempt"),
                                        width("Accept result"), width("Request changes"), width("Cancel task")};
        const std::vector<window::view::FlowSpot> spots =
            window::view::flow_spots(widths, 8.0f, board_.width() - 32.0f - 6.0f);
        const window::view::FlowSpot cancel = spots.back();
        const window::view::TaskActionRows rows = window::view::task_action_rows(font_, false, false, cancel.line + 1);
        const float top = board_.bottom - 12.0f - rows.bottom + rows.actions +
                          static_cast<float>(cancel.line) * (font_ + 8.0f + 6.0f);
        return button(board_.left + 16.0f + cancel.left, top, "Cancel task");
    }
    // From the board: the "New task" form filled in and its task created.
    std::vector<test::Step> new_task_steps(const std::string& title, const std::string& instructions,
                                           const std::string& acceptance) const {
        const window::view::BoardTopRows open = window::view::board_top_rows(font_, true);
        const float multiline_half = (2 * font_ + 8) / 2 - (font_ + 8) / 2;
        return {
            click(row(open.new_task), "form"),
            click(row(open.form_title, 200), "title"),
            type_text(title, "title-typed"),
            click(row(open.form_instructions + multiline_half, 200), "instructions"),
            type_text(instructions, "instructions-typed"),
            click(row(open.form_acceptance + multiline_half, 200), "acceptance"),
            type_text(acceptance, "acceptance-typed"),
            click(button(board_.left, board_.top + open.form_create, "Create task"), "created"),
        };
    }

    // The long todo task "Paint the hull" seeded alone (its inspector scrolls,
    // so its action row sits at the bottom), and the steps from the board to
    // its cancel window with a reason typed.
    struct ReasonTyped {
        std::vector<test::Step> steps;
        window::view::CancelWindowSpots spots;
        ui::Vec2 confirm;  // "Confirm cancellation"
    };
    ReasonTyped hull_cancel_reason_typed() {
        manager::ManagedTask hull = task(7, ManagedTaskState::Todo, "Paint the hull");
        for (int i = 0; i < 40; ++i) hull.description += "\nOne more coat.";
        seed_manager({hull});
        const window::view::BoardTopRows closed = window::view::board_top_rows(font_, false);
        // One todo task: "Active work" and "Started, not done" empty above it.
        const float card_top = closed.after_rationale + 2 * (window::kHeadingHeight + window::kEmptyTextHeight) +
                               window::kHeadingHeight;
        const ui::Vec2 card{board_.left + 120.0f, board_.top + card_top + window::kCardHeight / 2};
        ReasonTyped out;
        out.spots = window::view::cancel_window_spots(kScreen, font_, 0, false);
        const float confirm_left = out.spots.content_left + text_.toolkit_width("Keep task") + 18.0f + 8.0f;
        out.confirm = button(confirm_left, out.spots.buttons_top, "Confirm cancellation");
        out.steps = {
            click(tasks_tab(), "board"),
            click(card, "detail"),
            test::scroll_down(board_.center(), 60, "detail-end"),
            click(cancel_task_button(), "window"),
            click(out.spots.reason.center(), "reason"),
            type_text("The hull was painted last week", "reason-typed"),
        };
        return out;
    }

    TextMeasure text_;
    window::FrameLayout frame_ = window::frame_layout(kScreen, false);
    ui::Rect board_;
    float font_ = 0;
    fs::path project_;
};

TEST_F(TaskBoardEndToEnd, BoardShowsSeededTasksInSectionsAndTheFormCreatesATask) {
    if (HasFatalFailure()) return;
    seed_manager({task(1, ManagedTaskState::Done, "Moor the ferry"), task(2, ManagedTaskState::Todo, "Paint the hull"),
                  task(3, ManagedTaskState::Running, "Load the containers"),
                  task(4, ManagedTaskState::AwaitingReview, "Check the manifest"),
                  task(5, ManagedTaskState::Failed, "Repair the crane")});
    const window::view::BoardTopRows open = window::view::board_top_rows(font_, true);
    std::vector<test::Step> steps{click(tasks_tab(), "board")};
    for (auto& step : new_task_steps("Stack the pallets", "Two high along the quay", "No pallet leans"))
        steps.push_back(std::move(step));
    steps.push_back(click(row(open.new_task), "form-closed"));
    test::Drive run = drive(steps, "task-board");
    EXPECT_EQ(run.program_code, 0) << run.err;

    const manager::ManagerSnapshot state = saved();
    const manager::ManagedTask* created = nullptr;
    for (const manager::ManagedTask& t : state.tasks)
        if (t.title == "Stack the pallets") created = &t;
    ASSERT_TRUE(created) << state.tasks.size() << " tasks saved; " << run.err;
    EXPECT_EQ(created->description, "Two high along the quay");
    EXPECT_EQ(created->acceptance_criteria, "No pallet leans");
    EXPECT_EQ(created->workspace_id, 10u);
    EXPECT_EQ(created->group_id, 11u);
    EXPECT_EQ(created->state, ManagedTaskState::Todo);
    EXPECT_EQ(state.tasks.size(), 6u);

    // The board's third card of "Everything else" was the done task's, with
    // its green glyph; the new todo task now takes that place.
    ASSERT_TRUE(run.shots.count("board") && run.shots.count("form-closed"));
    const window::CardGrid grid = window::card_grid(board_.width());
    ASSERT_EQ(grid.per_row, 3u) << "the layout below assumes three cards per row";
    const float rows_top = board_.top + window::view::board_top_rows(font_, false).after_rationale;
    const float card_top = rows_top + 2 * (window::kHeadingHeight + window::kCardHeight) + window::kHeadingHeight;
    const float card_right = board_.left + 3 * grid.card_width + 2 * window::kCardGap;
    const ui::Rect glyph{card_right - 48.0f, card_top + 10.0f, card_right - 14.0f, card_top + 44.0f};
    const ui::Color32 done_green = ui::Color32::rgb(0x00F5A0);
    EXPECT_GT(test::count_near(run.shots.at("board"), glyph, done_green, 40), 10);
    EXPECT_EQ(test::count_near(run.shots.at("form-closed"), glyph, done_green, 40), 0);
}

TEST_F(TaskBoardEndToEnd, CancellingATaskThroughItsWindowCancelsItInTheSavedState) {
    if (HasFatalFailure()) return;
    ReasonTyped typed = hull_cancel_reason_typed();
    typed.steps.push_back(click(typed.confirm, "confirmed"));
    test::Drive run = drive(typed.steps, "task-cancel");
    EXPECT_EQ(run.program_code, 0) << run.err;

    const manager::ManagerSnapshot state = saved();
    ASSERT_EQ(state.tasks.size(), 1u);
    const manager::ManagedTask& t = state.tasks[0];
    EXPECT_EQ(t.state, ManagedTaskState::Cancelled) << static_cast<int>(t.state);
    ASSERT_TRUE(t.cancellation.has_value());
    EXPECT_EQ(t.cancellation->reason, "The hull was painted last week");
    EXPECT_EQ(t.cancellation->prior_state, ManagedTaskState::Todo);
}

// "Keep task" closes the window with nothing sent: a click where "Confirm
// cancellation" stood, with the reason typed, then reaches no window.
TEST_F(TaskBoardEndToEnd, KeepTaskClosesTheWindowAndTheTaskStays) {
    if (HasFatalFailure()) return;
    ReasonTyped typed = hull_cancel_reason_typed();
    typed.steps.push_back(click(button(typed.spots.content_left, typed.spots.buttons_top, "Keep task"), "kept"));
    typed.steps.push_back(test::handled(click(typed.confirm, "after")));
    test::Drive run = drive(typed.steps, "task-keep");
    EXPECT_EQ(run.program_code, 0) << run.err;

    const manager::ManagerSnapshot state = saved();
    ASSERT_EQ(state.tasks.size(), 1u);
    EXPECT_EQ(state.tasks[0].state, ManagedTaskState::Todo) << static_cast<int>(state.tasks[0].state);
    EXPECT_FALSE(state.tasks[0].cancellation.has_value());
}

// A task with an unfinished dependent: the window offers "Also cancel 1
// unfinished dependent tasks"; ticked, it lists the dependent in an area of
// its one line, and confirming cancels both.
class CancelDependentEndToEnd : public TaskBoardEndToEnd, public ::testing::WithParamInterface<ui::Vec2> {};

TEST_P(CancelDependentEndToEnd, CancellingWithItsDependentListsAndCancelsBoth) {
    if (HasFatalFailure()) return;
    open_size_ = shot_size_ = GetParam();
    const ui::Rect screen{0, 0, GetParam().x, GetParam().y};
    frame_ = window::frame_layout(screen, false);
    board_ = window::view::tasks_tab_layout(frame_.central, font_ + 8.0f).board;
    manager::ManagedTask hull = task(7, ManagedTaskState::Todo, "Paint the hull");
    for (int i = 0; i < 40; ++i) hull.description += "\nOne more coat.";
    manager::ManagedTask deck = task(8, ManagedTaskState::Todo, "Varnish the deck");
    deck.dependencies = {7};
    seed_manager({hull, deck});
    const window::view::BoardTopRows closed = window::view::board_top_rows(font_, false);
    const float card_top = closed.after_rationale + 2 * (window::kHeadingHeight + window::kEmptyTextHeight) +
                           window::kHeadingHeight;
    const ui::Vec2 card{board_.left + 120.0f, board_.top + card_top + window::kCardHeight / 2};
    const float row = font_ + 8.0f;
    const window::view::CancelWindowSpots offered = window::view::cancel_window_spots(screen, font_, 1, false);
    const window::view::CancelWindowSpots listed = window::view::cancel_window_spots(screen, font_, 1, true);
    EXPECT_LT(listed.dependents_height, 40.0f);
    const ui::Vec2 checkbox{offered.content_left + row / 2, offered.reason.bottom + window::view::kBoardGap + row / 2};
    const float confirm_left = listed.content_left + text_.toolkit_width("Keep task") + 18.0f + 8.0f;
    test::Drive run = drive(
        {
            click(tasks_tab(), "board"),
            click(card, "detail"),
            test::scroll_down(board_.center(), 60, "detail-end"),
            click(cancel_task_button(), "window"),
            click(checkbox, "dependents-listed"),
            click(listed.reason.center(), "reason"),
            type_text("The hull was painted last week", "reason-typed"),
            click(button(confirm_left, listed.buttons_top, "Confirm cancellation"), "confirmed"),
        },
        "task-cancel-dependent-" + std::to_string(static_cast<int>(screen.width())));
    EXPECT_EQ(run.program_code, 0) << run.err;

    const manager::ManagerSnapshot state = saved();
    ASSERT_EQ(state.tasks.size(), 2u);
    for (const manager::ManagedTask& t : state.tasks) {
        EXPECT_EQ(t.state, ManagedTaskState::Cancelled) << t.title;
        ASSERT_TRUE(t.cancellation.has_value()) << t.title;
        EXPECT_EQ(t.cancellation->reason, "The hull was painted last week");
    }
}

INSTANTIATE_TEST_SUITE_P(AtBothSizes, CancelDependentEndToEnd, ::testing::Values(ui::Vec2{1380, 850}, ui::Vec2{960, 600}),
                         [](const auto& info) { return info.param.x < 1000 ? std::string("Least") : std::string("Default"); });

// With the real Codex CLI of a worker (against a scripted model on loopback)
// running, so that the manager holds it as an active agent.
class TaskBoardWorkerEndToEnd : public TaskBoardEndToEnd {
protected:
    void SetUp() override {
        TaskBoardEndToEnd::SetUp();
        if (HasFatalFailure() || !test::require_peer(test::codex_cli.string())) return;
        project_ = use_scripted_codex("127.0.0.1:" + std::to_string(model_.port()),
                                      "approval_policy = \"never\"\nsandbox_mode = \"read-only\"\n");
        settings_ = test::harbour_with_kept_agents(project_, {{7, "Worker"}});
        seed_settings(storage::write_settings_text(settings_));
    }
    storage::Settings settings_;
    test::ModelEndpoint model_{
        [](const test::ModelRequest&) { return test::responses_message_answer("The hull is painted."); }};
};

// The board's "Owner" filter is the agent picker: closed it reads "Choose
// agent"; the worker picked from its list keeps only the worker's tasks.
TEST_F(TaskBoardWorkerEndToEnd, TheOwnerPickerKeepsOnlyThePickedAgentsTasks) {
    if (HasFatalFailure() || settings_.workspaces.empty()) return;
    manager::ManagedTask paint = task(1, ManagedTaskState::Todo, "Paint the hull");
    paint.assignee_id = 7;
    manager::ManagedTask crane = task(2, ManagedTaskState::Failed, "Repair the crane");
    crane.assignee_id = 8;
    seed_manager({paint, crane});

    const window::view::BoardTopRows closed = window::view::board_top_rows(font_, false);
    const float row_height = font_ + 8.0f;
    const float owner_left = board_.left + 180.0f + 8.0f + 140.0f + 4.0f + text_.toolkit_width("Room") + 8.0f;
    const ui::Vec2 owner{owner_left + 60.0f, board_.top + closed.filters + row_height / 2};
    // The list opens under the combo box, its one entry the live worker.
    const ui::Vec2 worker{owner.x, board_.top + closed.filters + row_height + 14.0f + font_ / 2};
    const ui::Rect list{owner_left, board_.top + closed.filters + row_height, owner_left + 170.0f,
                        board_.top + closed.filters + row_height + 28.0f + font_};
    const ui::Vec2 worker_row = test::single_agent_row(settings_, "Worker");
    const ui::Vec2 stop = window::view::agent_desk_layout(test::agent_desk_area()).first_button.center();
    test::Drive run = drive(
        {
            click(worker_row, "desk"),
            test::desk_idle("desk-settled"),
            click(tasks_tab(), "board"),
            click(owner, "owner-clicked"),
            test::watch_screen(
                [&](const ui::RgbaImage& shot) { return test::count_near(shot, list, ui::TEXT, 40) > 10; },
                "owner-list"),
            click(worker, "owner-chosen"),
            // A running worker is stopped before the window closes.
            click(worker_row, "worker-again"),
            click(stop, "stopped"),
        },
        "owner-picker");
    EXPECT_EQ(run.program_code, 0) << run.err;

    // Both tasks are in "Everything else", the failed one first; with the
    // worker as the owner only its todo task is left, in the first card's place.
    ASSERT_TRUE(run.shots.count("board") && run.shots.count("owner-chosen"));
    const window::CardGrid grid = window::card_grid(board_.width());
    const float card_top = board_.top + closed.after_rationale +
                           2 * (window::kHeadingHeight + window::kEmptyTextHeight) + window::kHeadingHeight;
    const float card_right = board_.left + grid.card_width;
    const ui::Rect glyph{card_right - 48.0f, card_top + 10.0f, card_right - 14.0f, card_top + 44.0f};
    const ui::Color32 failed_red = ui::Color32::rgb(0xFF6A8A);
    EXPECT_GT(test::count_near(run.shots.at("board"), glyph, failed_red, 40), 10);
    EXPECT_EQ(test::count_near(run.shots.at("owner-chosen"), glyph, failed_red, 40), 0);
    const ui::Color32 todo_grey = ui::Color32::rgb(0xA0A0AA);
    EXPECT_GT(test::count_near(run.shots.at("owner-chosen"), glyph, todo_grey, 30), 10);
}

// Two journal plans that no task references, found at start: one whose task
// is still at the move's revision is linked to it again with "Re-link"; the
// other, whose task moved on, offers only "Remove orphan plan", which
// deletes its file.
TEST_F(TaskBoardEndToEnd, OrphanFieldPlansAreReLinkedOrRemovedFromTheBoard) {
    if (HasFatalFailure()) return;
    namespace rt = manager::runtime;
    manager::ManagedTask release = task(42, ManagedTaskState::Todo, "Ship the release");
    release.revision = 7;
    manager::ManagedTask notes = task(43, ManagedTaskState::Todo, "Write the notes");
    notes.revision = 9;
    seed_manager({release, notes});
    fs::create_directories(project_ / "plans");
    const std::string body = "Ship the release\nwith notes";
    test::write_file(project_ / "plans" / "ship-journal.md",
                     rt::field_move_header(42, 7, manager::TaskField::Description, body) + "\n" + body);
    const std::string criteria = "Every change is listed";
    test::write_file(project_ / "plans" / "criteria-journal.md",
                     rt::field_move_header(43, 8, manager::TaskField::AcceptanceCriteria, criteria) + "\n" +
                         criteria);

    // The rows in plan-name order, one frame-height line each.
    auto spots = [&](std::size_t row, std::string_view label) {
        const float top = board_.top + static_cast<float>(row) * (font_ + 8.0f + window::view::kBoardGap);
        const float relink = board_.left + text_.toolkit_width(label) + 8.0f;
        const float remove = relink + text_.toolkit_width(window::kOrphanRelink) + 18.0f + 8.0f;
        return std::pair(button(relink, top, window::kOrphanRelink), button(remove, top, window::kOrphanRemove));
    };
    const auto [stale_relink, stale_remove] =
        spots(0, "Orphan field-move plan criteria-journal for task 43 (AcceptanceCriteria)");
    const auto [ship_relink, ship_remove] = spots(1, "Orphan field-move plan ship-journal for task 42 (Description)");
    (void)ship_remove;
    const ui::Rect first_row{board_.left, board_.top, board_.left + 400.0f, board_.top + font_ + 8.0f};
    test::Drive run = drive(
        {
            click(tasks_tab(), "board"),
            test::move_to(stale_relink, "relink-disabled"),
            test::handled(click(stale_relink, "relink-refused")),
            click(ship_relink, "relinked"),
            test::wait_for_text(manager_file().string(), "ship-journal", "relink-saved"),
            // The row's buttons are dimmed while the save runs; a person clicks once they are not.
            test::watch_screen(
                [&](const ui::RgbaImage& shot) {
                    return test::count_near(shot, first_row, window::kOrphanLabelColor, 40) > 20;
                },
                "saved"),
            click(stale_remove, "removed"),
        },
        "orphan-plans");
    EXPECT_EQ(run.program_code, 0) << run.err;

    const manager::ManagerSnapshot state = saved();
    ASSERT_EQ(state.tasks.size(), 2u);
    const manager::ManagedTask& linked = state.tasks[0];
    ASSERT_TRUE(linked.description_ref.has_value()) << "Re-link stored the plan in the task";
    EXPECT_EQ(linked.description_ref->name, "ship-journal");
    EXPECT_EQ(linked.description_ref->source_task_revision, 7u);
    EXPECT_TRUE(linked.description.empty());
    EXPECT_EQ(linked.revision, 8u);
    EXPECT_TRUE(fs::exists(project_ / "plans" / "ship-journal.md"));
    // The stale plan's task stays as it was, and its file is gone.
    EXPECT_FALSE(state.tasks[1].acceptance_criteria_ref.has_value());
    EXPECT_EQ(state.tasks[1].revision, 9u);
    EXPECT_FALSE(fs::exists(project_ / "plans" / "criteria-journal.md"));

    // The disabled "Re-link" told why on hover; both rows are gone at the end.
    ASSERT_TRUE(run.shots.count("board") && run.shots.count("relink-disabled") && run.shots.count("removed"));
    EXPECT_GT(test::count_near(run.shots.at("board"), first_row, window::kOrphanLabelColor, 40), 20)
        << "the first orphan's label in yellow";
    EXPECT_EQ(test::count_near(run.shots.at("removed"), first_row, window::kOrphanLabelColor, 40), 0)
        << "no orphan row is left";
    const ui::Rect below{stale_relink.x - 40.0f, stale_relink.y + 12.0f, stale_relink.x + 400.0f,
                         stale_relink.y + 60.0f};
    int changed = 0;
    for (float y = below.top; y < below.bottom; ++y)
        for (float x = below.left; x < below.right; ++x) {
            const test::Pixel a = test::pixel(run.shots.at("board"), x, y),
                              b = test::pixel(run.shots.at("relink-disabled"), x, y);
            changed += std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b) > 30;
        }
    EXPECT_GT(changed, 200) << "the hover text showed below the disabled Re-link";
}

// Everything the program makes in a fresh profile while it saves its settings
// at start, a task is created on the board and the accounts page checks a
// Codex login is its owner's only: files 0600 and folders 0700, made so.
TEST_F(TaskBoardEndToEnd, EverythingTheProgramWritesIntoTheProfileIsItsOwnersOnly) {
    if (HasFatalFailure()) return;
    auto codex = test::require_peer(test::npm_modules() + "/.bin/codex");
    if (!codex) return;
    // The real Codex CLI, located on the PATH: the accounts page checks its login from codex-control.
    const fs::path bin = root_ / "bin";
    fs::create_directories(bin);
    fs::create_symlink(*codex, bin / "codex");
    env_["PATH"] = bin.string() + ":/usr/bin:/bin";
    // Settings without an identity counter: the program raises it and saves them at start.
    seed_settings(R"({"version": 1,
        "workspaces": [{"id": 10, "name": "Harbour", "directory": ")" + project_.string() + R"(",
                        "groups": ["Docks"], "group_ids": [11], "seats": [4]}],
        "accounts": [{"api_key": false, "id": 7, "name": "Work login", "provider": "Codex"}]})");
    std::vector<test::Step> steps{click(tasks_tab(), "board")};
    for (auto& step : new_task_steps("Stack the pallets", "Two high along the quay", "No pallet leans"))
        steps.push_back(std::move(step));
    steps.push_back(click(test::application_settings_row(), "accounts"));
    test::Drive run = drive(steps, "profile-modes");
    EXPECT_EQ(run.program_code, 0) << run.err;

    const fs::path profile = root_ / "profile";
    for (const char* made : {"config/workspaces.json", "config/manager-state.json", "config/plans-index.json",
                             "data/provider-defaults/codex-0", "data/codex-control"})
        EXPECT_TRUE(fs::exists(profile / made)) << made << " was not written; " << run.err;
    // Below these folders what the program did not make is others', with the modes its writers chose.
    const std::pair<const char*, const char*> others[] = {
        {"scratch/", "the user's workspace folder"},
        {"data/provider-defaults/", "the provider CLIs' homes, written by the CLIs"},
        {"data/codex-control/", "the Codex CLI's working folder during an account check"},
        {"data/accounts/codex-7/", "the Codex CLI's home for the account, written by the CLI during the check"},
    };
    for (auto it = fs::recursive_directory_iterator(profile); it != fs::recursive_directory_iterator(); ++it) {
        const std::string relative = it->path().lexically_relative(profile).string();
        bool below_other = false;
        for (const auto& [folder, reason] : others) below_other = below_other || relative.rfind(folder, 0) == 0;
        if (below_other) continue;
        const fs::file_status status = it->symlink_status();
        const auto mode = static_cast<unsigned>(status.permissions() & fs::perms::mask);
        EXPECT_TRUE(fs::is_directory(status) || fs::is_regular_file(status)) << relative;
        EXPECT_EQ(mode, fs::is_directory(status) ? 0700u : 0600u) << relative;
    }
    // The folders the program makes in the provider homes for their CLIs.
    for (const char* made : {"", "home", "home/AppData", "home/AppData/Roaming", "home/AppData/Local", "home/.config",
                             "home/.local", "home/.local/share", "home/.local/state", "home/.cache", "runtime", "tmp",
                             "codex-0", "kiro-0", "cursor-0", "claude-0", "npm", "npm/prefix", "npm/cache"}) {
        const fs::path folder = profile / "data/provider-defaults" / made;
        EXPECT_EQ(static_cast<unsigned>(fs::symlink_status(folder).permissions() & fs::perms::mask), 0700u) << folder;
    }
}

// The local task board opens from the tasks view; a task added there is
// saved in workspaces.json and is on the board again after a restart.
TEST_F(TaskBoardEndToEnd, LocalTaskBoardKeepsTheTasksAcrossRestarts) {
    if (HasFatalFailure()) return;
    seed_manager({});
    const ui::Rect header = window::view::tasks_tab_layout(frame_.central, font_ + 8.0f).header;
    const float link_width = text_.width(window::view::kLocalBoardLink, 11.5f) + 4.0f;
    const ui::Vec2 link{header.right - link_width / 2, header.top + 9.0f};
    const ui::Rect inner = window::view::local_board_inner(frame_.central);
    const window::view::LocalBoardRows rows = window::view::local_board_rows(font_);
    const ui::Vec2 title{inner.left + 200.0f, inner.top + rows.title + (font_ + 8) / 2};
    const ui::Vec2 instructions{inner.left + 200.0f, inner.top + rows.instructions + font_ + 4};
    // The first column, below its heading: where the card of a to-do task lies.
    const ui::Rect first_column{inner.left, inner.top + rows.columns + 24.0f, inner.left + inner.width() / 3 - 10,
                                inner.top + rows.columns + 120.0f};

    test::Drive first = drive(
        {
            click(tasks_tab(), "tasks"),
            click(link, "board"),
            click(title, "title"),
            type_text("Check the mooring lines", "title-typed"),
            click(instructions, "instructions"),
            type_text("Both bollards", "instructions-typed"),
            click({inner.left + (text_.toolkit_width("Add task") + 18) / 2, inner.top + rows.add + (font_ + 8) / 2},
                  "added"),
        },
        "local-board");
    EXPECT_EQ(first.program_code, 0) << first.err;
    auto settings = storage::read_settings(test::read_file(settings_file()));
    ASSERT_TRUE(settings.ok()) << settings.error();
    ASSERT_EQ(settings->tasks.size(), 1u) << first.err;
    EXPECT_EQ(settings->tasks[0].title, "Check the mooring lines");
    EXPECT_EQ(settings->tasks[0].description, "Both bollards");
    EXPECT_EQ(settings->tasks[0].workspace, 0u);
    EXPECT_EQ(settings->tasks[0].state, storage::LegacyTaskState::Todo);

    test::Drive second = drive({click(tasks_tab(), "tasks"), click(link, "board")}, "local-board-again");
    EXPECT_EQ(second.program_code, 0) << second.err;
    ASSERT_TRUE(first.shots.count("board") && second.shots.count("board"));
    const ui::Color32 text = ui::Color32::rgb(0xF4F4F5);
    EXPECT_EQ(test::count_near(first.shots.at("board"), first_column, text, 30), 0) << "empty before the task";
    EXPECT_GT(test::count_near(second.shots.at("board"), first_column, text, 30), 20) << "the card after the restart";
    settings = storage::read_settings(test::read_file(settings_file()));
    ASSERT_TRUE(settings.ok());
    EXPECT_EQ(settings->tasks.size(), 1u);
}

}  // namespace
}  // namespace vantoril
