// The task inspector and the managers view of the real program on a virtual
// X server: a task picked on the board opens in the inspector, an amendment
// typed into its form is saved in the manager state; and on the managers view
// a role's policy is edited and saved and its dispatch paused.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "manager/manager_persistence.h"
#include "manager/manager_records.h"
#include "manager/manager_roles.h"
#include "storage/settings_json.h"
#include "support/files.h"
#include "ui/chrome.h"
#include "features/tasks/view/managers_section.h"
#include "features/tasks/view/task_board.h"
#include "features/tasks/view/task_inspector.h"
#include "shell/window_chrome.h"
#include "window_drive.h"

namespace vantoril {
namespace {

namespace fs = std::filesystem;
using manager::ManagedTaskState;
using test::click;
using test::kScreen;
using test::press_key;
using test::TextMeasure;
using test::type_text;

// Fixture for the three tests. Each seeds the manager state file, works out its click points from
// the program's own layout functions and measured text, runs one drive, then reads the same file
// back through saved(). A layout change therefore moves the clicks with it, except for the
// paddings written here as plain numbers.
class TaskInspectorEndToEnd : public test::WindowDriveTest {
protected:
    // The fatal-failure check is needed because an ASSERT in the base SetUp returns only from that
    // function; without it this one would carry on with a half-made fixture.
    void SetUp() override {
        test::WindowDriveTest::SetUp();
        if (HasFatalFailure()) return;
        project_ = root_ / "project";
        fs::create_directories(project_);
        // The project folder is created first, since these settings point at it.
        seed_settings(storage::write_settings_text(test::harbour_with_kept_agents(project_, {})));
        ASSERT_TRUE(text_.ok()) << "DejaVu fonts (fonts-dejavu-core) are needed";
        // The font is read only after text_.ok() has passed. The board's place depends on it,
        // because font size plus 8 is the row height handed to the tab layout.
        font_ = text_.font_size();
        board_ = window::view::tasks_tab_layout(frame_.central, font_ + 8.0f).board;
    }

    fs::path manager_file() const { return root_ / "profile" / "config" / "manager-state.json"; }

    // Uses EXPECT because a function that returns a value cannot hold an ASSERT. A failed read is
    // recorded and gives an empty snapshot, so callers check the size before they index into it.
    manager::ManagerSnapshot saved() const {
        auto read = manager::read_manager_snapshot(test::read_file(manager_file()));
        EXPECT_TRUE(read.ok()) << read.error();
        return read.ok() ? *read : manager::ManagerSnapshot{};
    }

    // Centre of a view tab, with index 0 to 3 in the order of the labels. The tabs start after the
    // title plate, whose width depends on the workspace name "Harbour", and the widths of the tabs
    // before the wanted one are added up. tab(1) skips "campus" and lands on "tasks". The labels
    // must match the drawn ones in text and order, or the later tabs drift.
    ui::Vec2 tab(std::size_t index) {
        const char* labels[] = {"campus", "tasks", "managers", "plans"};
        float left = frame_.band->rect.left + text_.width("Harbour", ui::kTitlePlateNameSize) + ui::kTitlePlatePadding;
        for (std::size_t i = 0; i < index; ++i) left += ui::view_tab_width(text_.width(labels[i], ui::kViewTabLabelSize));
        const float width = ui::view_tab_width(text_.width(labels[index], ui::kViewTabLabelSize));
        // Half the lean is added so that the point sits in the middle of the slanted tab rather
        // than of its upright box.
        return {left + ui::kViewTabLean / 2 + width / 2, frame_.band->rect.top + ui::kViewTabHeight / 2};
    }
    // A button is as wide as its label plus 18 points, 9 on each side.
    float button_width(std::string_view label) const { return text_.toolkit_width(label) + 18.0f; }
    // Takes the button's top left corner and returns its centre, with the height being one row of
    // font size plus 8.
    ui::Vec2 button(float left, float top, std::string_view label) const {
        return {left + button_width(label) / 2, top + (font_ + 8.0f) / 2};
    }

    TextMeasure text_;
    window::FrameLayout frame_ = window::frame_layout(kScreen, false);
    // Both stay empty until SetUp has measured the font; a click point worked out earlier would be
    // wrong.
    ui::Rect board_;
    float font_ = 0;
    fs::path project_;
};

// Only the card's place is measured from the top. The form is reached by scrolling to the end and
// measuring upwards from the bottom, so the height of the long description above it never has to
// be known.
TEST_F(TaskInspectorEndToEnd, ATaskPickedOnTheBoardIsAmendedThroughTheInspectorsForm) {
    if (HasFatalFailure()) return;
    manager::ManagedTask t;
    t.id = 7;
    t.workspace_id = 10;
    t.group_id = 11;
    t.state = ManagedTaskState::Todo;
    t.title = "Paint the hull";
    // Long enough that the inspector scrolls, so its last rows sit at the bottom.
    for (int i = 1; i <= 40; ++i) t.description += "Coat " + std::to_string(i) + " goes on after the last one dried.\n";
    t.acceptance_criteria = "Two coats";
    // The starting point for the checks below: the amendment must name 3 as its prior revision and
    // leave the task above it.
    t.revision = 3;
    manager::ManagerSnapshot s = manager::default_manager_state();
    // Lies above the ids used here (7, 10 and 11), so a new id counted from it cannot clash with
    // them.
    s.next_id = 100;
    s.groups = {manager::GroupRecord{11, 10, "Docks"}};
    s.tasks = {t};
    test::write_file(manager_file(), manager::write_manager_snapshot(s));

    const window::view::BoardTopRows closed = window::view::board_top_rows(font_, false);
    const float card_top = closed.after_rationale + 2 * (window::kHeadingHeight + window::kEmptyTextHeight) +
                           window::kHeadingHeight;
    const ui::Vec2 card{board_.left + 120.0f, board_.top + card_top + window::kCardHeight / 2};
    // Scrolled to the end, the plan row's bottom lies the card's margin above the board's bottom.
    const float end = board_.bottom - 12.0f;
    const float left = board_.left + 16.0f;
    const float row = font_ + 8.0f;
    // The rows with the amendment form closed and, next, open. The last argument adds the stale
    // notice, which is absent until the save.
    const window::view::TaskActionRows shut = window::view::task_action_rows(font_, false, false);
    const window::view::TaskActionRows open = window::view::task_action_rows(font_, true, false);
    // Turns an offset within the action rows into a screen height, valid only while the inspector
    // is scrolled to its end. With end at 700, rows.bottom at 300 and an offset of 100, the point
    // is 700 - 300 + 100 = 500.
    auto at = [&](const window::view::TaskActionRows& rows, float offset) { return end - rows.bottom + offset; };
    const ui::Vec2 middle = board_.center();

    // The board takes clicks once "Saving manager state…" is gone from its top line.
    const ui::Rect saving{frame_.central.left, frame_.central.top, frame_.central.left + 260.0f,
                          frame_.central.top + 30.0f};
    // The step is over once no pixel in the strip is near the grey, so a faint remnant of the line
    // still counts as saving.
    auto saved_line_gone = [&](const ui::RgbaImage& shot) {
        // The line's grey, the text colour at 60% over the page.
        return test::count_near(shot, saving, ui::Color32::rgb(0x9A9A9B), 45) == 0;
    };
    // The order matters. The rationale is typed while the form is shut, at places taken from
    // `shut`. Opening the form lengthens the page, so it is scrolled to the end again before
    // places from `open` are used. ctrl+End puts the caret behind "Two coats" wherever the click
    // landed, so the typed text is appended.
    test::Drive run = drive(
        {
            click(tab(1), "board"),
            test::watch_screen(saved_line_gone, "board-enabled"),
            click(card, "inspector"),
            test::scroll_down(middle, 60, "bottom"),
            click({left + 200.0f, at(shut, shut.rationale) + row / 2}, "rationale"),
            type_text("Spell out the coat count", "rationale-typed"),
            click({left + 200.0f, at(shut, shut.amend) + row / 2}, "amend-open"),
            test::scroll_down(middle, 60, "form"),
            click({left + 300.0f, at(open, open.acceptance) + open.field_height / 2}, "acceptance"),
            press_key("ctrl+End", "acceptance-end"),
            type_text(", sanded between", "acceptance-typed"),
            click(button(left, at(open, open.save), "Save amendment"), "saved"),
            test::scroll_down(middle, 60, "after"),
        },
        "task-inspector");
    EXPECT_EQ(run.program_code, 0) << run.err;

    const manager::ManagerSnapshot state = saved();
    // Fatal, because the next line takes the first task; a state file that could not be read also
    // stops here.
    ASSERT_EQ(state.tasks.size(), 1u);
    const manager::ManagedTask& amended = state.tasks[0];
    EXPECT_EQ(amended.acceptance_criteria, "Two coats, sanded between");
    EXPECT_EQ(amended.description, t.description) << "the instructions went back unchanged";
    ASSERT_EQ(amended.amendment_history.size(), 1u) << run.err;
    EXPECT_EQ(amended.amendment_history[0].reason, "Spell out the coat count");
    EXPECT_EQ(amended.amendment_history[0].prior_revision, 3u);
    EXPECT_TRUE(amended.amendment_history[0].acceptance_criteria_changed);
    EXPECT_FALSE(amended.amendment_history[0].description_changed);
    // Asks only for a higher revision, not for exactly 4, so the test does not fix how far a save
    // moves it.
    EXPECT_GT(amended.revision, 3u);

    // After the save the draft is stale: its amber notice shows above the fields.
    ASSERT_TRUE(run.shots.count("after"));
    // The notice makes the rows taller, so the places come from a third layout. They fit the
    // "after" shot because its step scrolled to the end once more.
    const window::view::TaskActionRows stale = window::view::task_action_rows(font_, true, true);
    const ui::Rect notice{left, at(stale, stale.stale_notice), left + 300.0f, at(stale, stale.stale_notice) + font_};
    EXPECT_GT(test::count_near(run.shots.at("after"), notice, ui::Color32::rgb(0xFFB20A), 60), 20);
}

// A task with every section: its result, review, cancellations, amendments,
// prerequisites, steps and linked plans are drawn, one under the other.
TEST_F(TaskInspectorEndToEnd, ATaskWithEveryRecordShowsEachSection) {
    if (HasFatalFailure()) return;
    fs::create_directories(project_ / "plans");
    // Of the two linked plans, this test writes a file only for hull-spec; hull-photos is given by
    // its link and the result's evidence alone.
    test::write_file(project_ / "plans" / "hull-spec.md", "# Hull spec\n\nTwo coats of marine paint.\n");
    manager::ManagedTask parent;
    parent.id = 1;
    parent.workspace_id = 10;
    parent.group_id = 11;
    parent.state = ManagedTaskState::Done;
    parent.title = "Dock the ferry";
    parent.description = "Bring it in";
    parent.acceptance_criteria = "Moored";
    parent.revision = 2;
    // Copied from the parent to share its workspace and group; the fields that must differ are set
    // below.
    manager::ManagedTask t = parent;
    t.id = 5;
    t.state = ManagedTaskState::AwaitingReview;
    t.title = "Paint the hull";
    t.description = "Sand, then paint.";
    t.acceptance_criteria = "Two coats";
    t.parent_task_id = 1;
    // Task 1 is both the parent and the prerequisite, and it is Done.
    t.dependencies = {1};
    // The second attempt, in step with the journal further down, which also has attempt 2 and
    // reporter 4, the same two numbers as in the result's submission.
    t.attempt = 2;
    t.revision = 9;
    manager::PlanLink spec;
    spec.name = "hull-spec";
    spec.pinned_content_revision = "0123456789abcdef";
    spec.pinned_metadata_revision = 1;
    manager::PlanLink photos;
    photos.name = "hull-photos";
    photos.role = manager::PlanLinkRole::Evidence;
    photos.requirement = manager::PlanLinkRequirement::Supporting;
    photos.pinned_content_revision = "fedcba9876543210";
    photos.pinned_metadata_revision = 1;
    t.plan_links = {spec, photos};
    t.result = manager::TaskResult{"Both coats are on.",
                                   {{"Photo", "plans/hull-photos.md", false}, {"Log", "paint.log", true}},
                                   false,
                                   {manager::AssigneeSubmitted{4, 2}}};
    t.last_review = manager::ReviewRecord{std::nullopt, false, "The keel was missed.", 7};
    t.prior_cancellations = {{"User", "Wrong paint", 100, ManagedTaskState::Running, std::nullopt, std::nullopt}};
    manager::TaskAmendmentRecord amendment;
    amendment.actor = "User";
    amendment.reason = "Name the coats";
    amendment.prior_revision = 5;
    amendment.new_revision = 6;
    amendment.acceptance_criteria_changed = true;
    // Equal digests fit a description that did not change; the acceptance digests below differ, as
    // the flag above says.
    amendment.prior_description_digest = amendment.new_description_digest = "00112233aabbccdd";
    amendment.prior_acceptance_criteria_digest = "0123456789abcdef";
    amendment.new_acceptance_criteria_digest = "fedcba9876543210";
    t.amendment_history = {amendment};
    manager::ManagerSnapshot s = manager::default_manager_state();
    s.next_id = 100;
    s.groups = {manager::GroupRecord{11, 10, "Docks"}};
    // The parent comes first, so the inspected task is at index 1, where the last check looks for
    // it.
    s.tasks = {parent, t};
    manager::TaskStepJournal journal;
    journal.task_id = 5;
    journal.attempt = 2;
    journal.reported_by = 4;
    journal.declared_task_revision = 8;
    journal.steps = {{"Sand", manager::TaskStepState::Done, std::nullopt},
                     {"First coat", manager::TaskStepState::InProgress, std::nullopt},
                     {"Second coat", manager::TaskStepState::NotStarted, std::nullopt}};
    // The same steps filed under attempt 1, so the task has a journal from an earlier attempt
    // beside the current one.
    manager::TaskStepJournal earlier = journal;
    earlier.attempt = 1;
    s.task_step_journals = {earlier, journal};
    test::write_file(manager_file(), manager::write_manager_snapshot(s));

    // The awaiting-review card is the first of "Started, not done", under an empty "Active work".
    const window::view::BoardTopRows closed = window::view::board_top_rows(font_, false);
    const float card_top =
        closed.after_rationale + window::kHeadingHeight + window::kEmptyTextHeight + window::kHeadingHeight;
    const ui::Vec2 card{board_.left + 120.0f, board_.top + card_top + window::kCardHeight / 2};
    // The board takes clicks once "Saving manager state…" is gone from its top line.
    const ui::Rect saving{frame_.central.left, frame_.central.top, frame_.central.left + 260.0f,
                          frame_.central.top + 30.0f};
    auto saved_line_gone = [&](const ui::RgbaImage& shot) {
        // The line's grey, the text colour at 60% over the page.
        return test::count_near(shot, saving, ui::Color32::rgb(0x9A9A9B), 45) == 0;
    };
    test::Drive run = drive(
        {
            click(tab(1), "board"),
            test::watch_screen(saved_line_gone, "board-enabled"),
            click(card, "inspector"),
            test::scroll_down(board_.center(), 4, "middle"),
            test::scroll_down(board_.center(), 60, "bottom"),
        },
        "task-inspector-full");
    EXPECT_EQ(run.program_code, 0) << run.err;
    // The assignee-submitted result is headed in magenta; the review asked for changes in amber.
    int magenta = 0, amber = 0;
    // The counts are summed over three scroll positions because one view need not show both
    // headings. A heading visible in two shots counts twice, so only lower limits are checked.
    for (const char* shot : {"inspector", "middle", "bottom"}) {
        ASSERT_TRUE(run.shots.count(shot)) << shot;
        magenta += test::count_near(run.shots.at(shot), board_, ui::Color32::rgb(0xE23EE0), 40);
        amber += test::count_near(run.shots.at(shot), board_, ui::Color32::rgb(0xFFB20A), 40);
    }
    EXPECT_GT(magenta, 10);
    EXPECT_GT(amber, 30);
    // Looking changes nothing.
    EXPECT_EQ(saved().tasks.at(1), t);
}

// The role's buttons and the configuration block are placed by adding up widths and heights in
// drawing order, so one wrong term shifts the points after it.
TEST_F(TaskInspectorEndToEnd, AManagersPolicyIsEditedAndSavedAndItsDispatchPausedFromTheManagersView) {
    if (HasFatalFailure()) return;
    manager::ManagerSnapshot s = manager::default_manager_state();
    s.next_id = 100;
    s.groups = {manager::GroupRecord{11, 10, "Docks"}};
    manager::AgentRecord lead;
    lead.id = 7;
    lead.workspace_id = 10;
    lead.group_id = 11;
    lead.display_name = "Lead";
    lead.active = true;
    s.agents = {lead};
    manager::ManagerRecord role;
    // Ties the role to the agent "Lead" above, whose name is part of the header measured below.
    role.agent_id = 7;
    role.scope.value = manager::WorkspaceScope{10};
    role.role_revision = 1;
    role.state = manager::ManagerRunState::Running;
    role.policy = manager::default_manager_policy();
    s.managers = {role};
    test::write_file(manager_file(), manager::write_manager_snapshot(s));

    const ui::Rect content = window::view::managers_page_content(frame_.central);
    const window::view::ManagersPageRows rows = window::view::managers_page_rows(font_);
    const float role_top = content.top + rows.first_role + rows.role_row;
    // Must equal the drawn header letter for letter, because its width decides where Console,
    // Configure and Pause dispatch begin.
    const std::string header = "Whole workspace manager \u00B7 Lead \u00B7 Running";
    const float console_left = content.left + text_.toolkit_width(header) + 8.0f;
    const float configure_left = console_left + button_width("Console") + 8.0f;
    const float pause_left = configure_left + button_width("Configure") + 8.0f;
    // The configuration block below the role, inside its 6-point margin.
    const float step = font_ + 8.0f + 6.0f;
    const float block = content.top + rows.first_role + rows.role_block + 6.0f + 6.0f;
    const float instructions = block + font_ + 6.0f;
    // The instructions field is six text lines high, with 8 points of padding and 6 of spacing
    // below. At a font size of 13 that would be 78 + 8 + 6 = 92 points.
    const float operation = instructions + 6 * font_ + 8.0f + 6.0f;
    const float schedule = operation + 3 * step;
    const float save = schedule + step + font_ + 6.0f;

    // The pause comes last, after the typed policy has been seen on disk; clicked straight after
    // Save policy, it could be refused and the role would stay Running.
    test::Drive run = drive(
        {
            click(tab(2), "managers"),
            click(button(configure_left, role_top, "Configure"), "configure"),
            click({content.left + 200.0f, instructions + 20.0f}, "instructions"),
            type_text("Keep the ferry on time", "instructions-typed"),
            click({content.left + 6.0f + 10.0f, schedule + (font_ + 8.0f) / 2}, "scheduled"),
            click(button(content.left + 6.0f, save, "Save policy"), "saved"),
            // Dispatch is refused while the manager state is being saved.
            test::wait_for_text("profile/config/manager-state.json", "Keep the ferry on time", "saved-on-disk"),
            click(button(pause_left, role_top, "Pause dispatch"), "paused"),
        },
        "managers-view");
    EXPECT_EQ(run.program_code, 0) << run.err;

    const manager::ManagerSnapshot state = saved();
    ASSERT_EQ(state.managers.size(), 1u);
    const manager::ManagerRecord& kept = state.managers[0];
    EXPECT_EQ(kept.policy.instructions, "Keep the ferry on time");
    // No minutes are typed: ticking the schedule box alone is expected to give 10.
    EXPECT_EQ(kept.policy.schedule_minutes, std::optional<std::uint32_t>(10));
    EXPECT_GT(kept.role_revision, 1u) << "the saved policy moved the role's revision";
    // Seeded as Running, so Paused can only come from the last click, and the policy checks above
    // show that the pause kept the saved edits.
    EXPECT_EQ(kept.state, manager::ManagerRunState::Paused);
}

}  // namespace
}  // namespace vantoril
