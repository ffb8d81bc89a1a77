// The plans page's model: unsaved text survives workspace switches, listings
// and conflicts; the local page's actions write, refuse and report as the
// user reads them.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include "plans/plan_files.h"
#include "plans/plan_lifecycle.h"
#include "features/plans/plans_page.h"
#include "features/plans/plans_state.h"
#include "support/files.h"
#include "support/run_program.h"

namespace vantoril::plans {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Builds a plan as a read would deliver it. The name doubles as the title, and the revision is
// computed from the content, so a draft begun from it has a base that matches its text.
PlanDocument doc(std::string name, std::string content) {
    return {name, name, compute_plan_revision(content), content};
}

// The limit counts stashed texts from other folders too: the two drafts stashed by the switch plus
// the six pushed below make 8, so a ninth edit is refused until one is dropped.
TEST(PlansState, DraftsMoveToStashedTextsAndCountAgainstTheLimit) {
    PlansState s;
    EXPECT_TRUE(s.bind_plans_workspace(1, "/a"));
    // Opened as b then a, while the stash below is expected as a then b: the order comes from the
    // names, not from when editing began.
    for (const char* name : {"b", "a"}) {
        s.select_plan(name);
        s.accept_loaded_plan(doc(name, std::string("text ") + name));
        ASSERT_TRUE(s.begin_editing_loaded_plan().ok());
    }
    s.error_text = "kept?";
    // Binding the workspace that is already bound returns false and must leave the state alone,
    // error line included. Only a real switch stashes the drafts and empties the messages.
    EXPECT_FALSE(s.bind_plans_workspace(1, "/a"));
    EXPECT_EQ(s.error_text, "kept?");
    EXPECT_TRUE(s.bind_plans_workspace(2, "/b"));
    EXPECT_EQ(s.stashed, (std::vector<StashedPlanText>{{"/a", "a", "text a"}, {"/a", "b", "text b"}}));
    EXPECT_TRUE(s.drafts.empty());
    EXPECT_TRUE(s.error_text.empty());
    // Coming back to /a does not turn its stashed texts into drafts again; they stay in the stash
    // and go on using up the limit.
    EXPECT_TRUE(s.bind_plans_workspace(1, "/a"));
    EXPECT_TRUE(s.drafts.empty());

    for (int i = 0; i < 6; ++i) s.stashed.push_back({"/x", "n", "t"});
    s.select_plan("c");
    s.accept_loaded_plan(doc("c", "c"));
    EXPECT_EQ(s.begin_editing_loaded_plan().error(),
              "You already have 8 pieces of unsaved plan text, which is the limit. Save, copy or discard one before "
              "starting another edit, so nothing is dropped silently.");
    // Dropping one entry takes the count from 8 to 7, which makes room for one edit. Index 99 is
    // past the end and must be ignored.
    s.drop_stashed_text(0);
    s.drop_stashed_text(99);
    EXPECT_TRUE(s.begin_editing_loaded_plan().ok());
}

// The second argument of set_plan_listing says that the listing was truncated. A name absent from
// a truncated listing proves nothing about its file, so only a complete listing may flag a draft
// as missing.
TEST(PlansState, ListingsFlagMissingFilesOnlyWhenComplete) {
    PlansState s;
    s.bind_plans_workspace(1, "/a");
    s.set_plan_listing({{"p", 1, 1}, {"q", 1, 1}}, false);
    s.select_plan("p");
    s.accept_loaded_plan(doc("p", "x"));
    ASSERT_TRUE(s.begin_editing_loaded_plan().ok());
    // p is absent here, but the listing is truncated, so the draft is not flagged and the loaded
    // text stays.
    s.set_plan_listing({{"q", 1, 1}}, true);
    EXPECT_FALSE(s.selected_draft_file_missing());
    EXPECT_TRUE(s.loaded);
    // The same entries as a complete listing do mean that p is gone. The draft keeps p selected so
    // that its text can still be reached, while the loaded copy is dropped.
    s.set_plan_listing({{"q", 1, 1}}, false);
    EXPECT_TRUE(s.selected_draft_file_missing());
    EXPECT_EQ(s.selected, "p");
    EXPECT_FALSE(s.loaded);
    EXPECT_EQ(s.unlisted_draft_names(), std::vector<std::string>{"p"});
    // A listing that shows p again clears the flag, with no read of the file needed.
    s.set_plan_listing({{"p", 1, 1}, {"q", 1, 1}}, false);
    EXPECT_FALSE(s.selected_draft_file_missing());

    // q has no draft, so when it leaves a complete listing there is nothing to protect and the
    // selection goes with it.
    s.select_plan("q");
    s.set_plan_listing({{"p", 1, 1}}, false);
    EXPECT_FALSE(s.selected);
    // A draft also blocks creating a plan of that name, since a new draft would replace its text.
    // p is listed again here, so the message does not speak of a missing file.
    EXPECT_EQ(s.start_draft_for_new_plan("p", "t", "r").error(),
              "You have unsaved text for p. Recover or discard it before writing that name again.");
}

// A plan just created, or just opened for editing, has nothing unsaved yet:
// the list marks it only once its text differs from its file or the file is gone.
TEST(PlansState, ADraftIsUnsavedOnlyOnceItsTextDiffers) {
    PlansState s;
    s.bind_plans_workspace(1, "/a");
    const std::string created = "# Launch\n\n";
    s.set_plan_listing({{"launch", 1, 1}}, false);
    // The draft's base revision is computed from the very text it starts with, so text and file
    // agree from the outset.
    ASSERT_TRUE(s.start_draft_for_new_plan("launch", created, compute_plan_revision(created)).ok());
    EXPECT_TRUE(s.has_plan_draft("launch"));
    EXPECT_FALSE(s.plan_text_unsaved("launch"));
    s.find_plan_draft("launch")->text += "A first step.\n";
    EXPECT_TRUE(s.plan_text_unsaved("launch"));
    // Putting the first text back makes the plan count as saved again. The answer depends on the
    // text itself, not on whether it was ever touched.
    s.find_plan_draft("launch")->text = created;
    EXPECT_FALSE(s.plan_text_unsaved("launch"));
    s.set_plan_listing({}, false);
    EXPECT_TRUE(s.plan_text_unsaved("launch")) << "a draft whose file is gone is unsaved whatever it holds";
    // A name without a draft has no text to lose, so it is not unsaved, even though the listing
    // does not hold it either.
    EXPECT_FALSE(s.plan_text_unsaved("other"));
}


// Titles follow the listing; reads, saves and deletes keep the selection and
// the unsaved text as the user expects.
TEST(PlansState, TitlesReadsSavesAndDeletes) {
    PlansState s;
    s.bind_plans_workspace(1, "/a");
    s.set_plan_listing({{"p", 10, 100}, {"q", 20, 200}}, false);
    EXPECT_EQ(s.plans_needing_title(), (std::vector<std::string>{"p", "q"}));
    s.record_plan_title("p", "Plan P");
    // A title that arrives for a name outside the listing is ignored, so a late result cannot
    // bring back a plan that is gone.
    s.record_plan_title("gone", "Not listed");
    EXPECT_FALSE(s.titles.contains("gone"));
    EXPECT_EQ(s.plans_needing_title(), std::vector<std::string>{"q"});
    EXPECT_EQ(s.plan_display_title("p"), "Plan P");
    EXPECT_EQ(s.plan_display_title("q"), "q");
    // The list rows: a plan without a recorded title is titled by its file name.
    const PlanListRow titled = make_plan_list_row({"p", 10, 100}, s);
    EXPECT_EQ(titled.name, "p");
    EXPECT_EQ(titled.title, "Plan P");
    EXPECT_EQ(titled.bytes, 10u);
    EXPECT_EQ(titled.updated, 100u);
    EXPECT_EQ(make_plan_list_row({"q", 20, 200}, s).title, "q");
    // Only p's size changes, from 10 to 11, while its time stays 100; that alone makes its
    // recorded title stale. q has never had a title, so it is still on the list.
    s.set_plan_listing({{"p", 11, 100}, {"q", 20, 200}}, true);
    EXPECT_EQ(s.plans_needing_title(), (std::vector<std::string>{"p", "q"})) << "a changed size reads the title again";
    s.record_plan_title("p", "Plan P2");
    // Titles can be read from the files again, so they are forgotten even on a truncated listing,
    // unlike drafts, which such a listing leaves unflagged.
    s.set_plan_listing({{"q", 20, 200}}, true);
    EXPECT_FALSE(s.titles.contains("p")) << "even a truncated listing forgets the titles of unlisted plans";
    s.clear_plan_titles();
    EXPECT_TRUE(s.titles.empty());

    // Selecting again keeps what was loaded; selecting another clears it and the notice, not the error.
    s.set_plan_listing({{"p", 1, 1}, {"q", 1, 1}}, false);
    // select_plan returns the name that now has to be read, or nothing when that plan was already
    // selected, as the second call below shows. Callers can use the result to decide on a read.
    ASSERT_EQ(s.select_plan("p"), std::optional<std::string>("p"));
    s.accept_loaded_plan(doc("p", "one"));
    // The document of a plan that is not selected must not replace the loaded one; otherwise a
    // late read would show q's text under p.
    s.accept_loaded_plan(doc("q", "not selected"));
    ASSERT_TRUE(s.loaded);
    EXPECT_EQ(s.loaded->content, "one");
    EXPECT_EQ(s.select_plan("p"), std::nullopt);
    EXPECT_TRUE(s.loaded);

    // A draft keeps its text when editing starts again; a conflict is cleared by the next edit.
    ASSERT_TRUE(s.begin_editing_loaded_plan().ok());
    s.find_plan_draft("p")->text = "edited";
    s.set_disk_changed_revision("rev2");
    ASSERT_TRUE(s.begin_editing_loaded_plan().ok());
    EXPECT_EQ(s.find_plan_draft("p")->text, "edited");
    // The noted disk revision is still there after begin_editing_loaded_plan ran a second time,
    // just as the edited text is.
    EXPECT_EQ(s.disk_changed_revision, std::optional<std::string>("rev2"));

    // A failed read keeps the selection and the text, flagged missing, until the file reads again.
    s.record_plan_read_failure("p", "Could not read plans/p.md");
    EXPECT_EQ(s.error_text, "Could not read plans/p.md");
    EXPECT_EQ(s.selected, std::optional<std::string>("p"));
    EXPECT_FALSE(s.loaded);
    EXPECT_TRUE(s.selected_draft_file_missing());
    EXPECT_EQ(s.start_draft_for_new_plan("p", "t", "r").error(),
              "You have unsaved text for p whose file is missing. Recover or discard it before writing that name "
              "again.");
    // A successful read clears the missing flag but does not touch the draft's text.
    s.accept_loaded_plan(doc("p", "one"));
    EXPECT_FALSE(s.selected_draft_file_missing());
    const auto draft = s.selected_plan_draft();
    ASSERT_TRUE(draft);
    EXPECT_EQ(draft->text, "edited");
    // The base stays the revision of "one", the content that editing started from, and not that of
    // "edited". A save needs it to notice that the file has changed since.
    EXPECT_EQ(draft->base_revision, compute_plan_revision("one"));

    // A save replaces the draft by the saved plan and clears the conflict and the error.
    s.accept_saved_plan(doc("p", "edited"), "Saved plans/p.md");
    EXPECT_FALSE(s.has_plan_draft("p"));
    EXPECT_FALSE(s.disk_changed_revision);
    EXPECT_TRUE(s.error_text.empty());
    EXPECT_EQ(s.notice_text, "Saved plans/p.md");
    // The saved document becomes the loaded one directly, without another read of the file.
    EXPECT_EQ(s.loaded->content, "edited");

    // A read failure without a draft drops the selection.
    s.select_plan("q");
    s.record_plan_read_failure("q", "unreadable");
    EXPECT_FALSE(s.selected);

    // A deleted plan leaves no selection, draft, title or listing entry behind.
    s.select_plan("p");
    s.accept_loaded_plan(doc("p", "edited"));
    ASSERT_TRUE(s.begin_editing_loaded_plan().ok());
    s.record_plan_title("p", "Plan P");
    // Sets pending_delete, so that the check below proves that forget_deleted_plan clears the open
    // question as well.
    s.request_plan_delete("p");
    s.forget_deleted_plan("p");
    EXPECT_FALSE(s.pending_delete);
    EXPECT_FALSE(s.selected);
    EXPECT_FALSE(s.loaded);
    EXPECT_FALSE(s.has_plan_draft("p"));
    EXPECT_FALSE(s.titles.contains("p"));
    // The listing held p and q; only q is left, without the folder being listed again.
    EXPECT_EQ(s.listing.size(), 1u);
    EXPECT_EQ(s.notice_text, "Deleted plans/p.md");
    // Called on the class, with no state: the answer depends only on whether the workspace
    // settings loaded.
    EXPECT_EQ(PlansState::ensure_plans_writable(false).error(),
              "Plans are read-only in this session because workspace settings did not load.");
    EXPECT_TRUE(PlansState::ensure_plans_writable(true).ok());
}
// Sizes turn from bytes to KiB at exactly 1024 and are shown with one decimal: 1536 / 1024 gives
// 1.5.
TEST(PlansPageText, SizesAgesAndFeedback) {
    EXPECT_EQ(format_plan_size(1023), "1023 B");
    EXPECT_EQ(format_plan_size(1024), "1.0 KiB");
    EXPECT_EQ(format_plan_size(1536), "1.5 KiB");
    EXPECT_EQ(format_plan_size(262144), "256.0 KiB");
    const std::int64_t now = 1000000;
    struct Row {
        std::int64_t age;
        const char* text;
    };
    // Each limit still belongs to the smaller unit: up to 5 s is "just now", up to 90 s counts
    // seconds, up to 5400 s minutes, up to 172800 s hours. Past a limit the division rounds down,
    // so 91 s gives 1m, 5401 s gives 1h and 172801 s gives 2d. An age of -30 is a time in the
    // future.
    for (const Row& r : {Row{5, "just now"}, Row{6, "6s ago"}, Row{90, "90s ago"}, Row{91, "1m ago"},
                         Row{5400, "90m ago"}, Row{5401, "1h ago"},
                         Row{172800, "48h ago"}, Row{172801, "2d ago"}, Row{-30, "just now"}})
        EXPECT_EQ(format_plan_age(static_cast<std::uint64_t>(now - r.age), now), r.text) << r.age;
    // A modification time beyond the signed range is a future time.
    EXPECT_EQ(format_plan_age(UINT64_MAX, now), "just now");
    // The first value that a signed 64-bit integer cannot hold. Converted carelessly it would
    // become a large negative time and show a huge age.
    EXPECT_EQ(format_plan_age(std::uint64_t{1} << 63, now), "just now");
    // 1000000 s is 11.57 days, rounded down to 11.
    EXPECT_EQ(format_plan_age(0, now), "11d ago");
    EXPECT_EQ(create_row_feedback("   ").text, "The file name is derived from the title.");
    // COM3 is a reserved device name on Windows, so it is refused as a file name while the user is
    // still typing.
    EXPECT_EQ(create_row_feedback("COM3").kind, CreateRowFeedback::Kind::Error);
    EXPECT_EQ(create_row_feedback("Ship it").text, "saves as plans/ship-it.md");
}

// Drives the local page against a real temporary folder and an in-memory manager snapshot, always
// as workspace 7. apply_plan_status is left empty here, so a test that completes or reopens a plan
// has to supply its own.
class LocalPageTest : public ::testing::Test {
protected:
    void SetUp() override {
        ws_ = fs::path(dir_.path());
        // The host points at state_ itself, not at a copy, so whatever a test changes in state_ is
        // what the next action sees.
        host_.manager = &state_;
        // Observations go into the same index that the page reads back through the manager
        // pointer. Without this a completion would find no entry for its plan.
        host_.record_observation = [this](std::uint64_t id, const PlanDocument& d) -> Result<void> {
            VANTORIL_TRY(observe_plan_metadata(state_.plans, id, d.name, d.title, d.revision));
            return {};
        };
        // The first refresh also sets last_refresh, which the test of the one-second rule
        // dereferences.
        refresh();
    }
    void refresh() {
        // Forgetting the last refresh lifts the one-second limit; without it a second refresh
        // right after the first would not list the folder.
        page_.last_refresh.reset();
        refresh_local_plans_page(page_, 7, ws_, host_, Clock::now());
    }
    // Runs the actions in order, in one batch, and does not refresh afterwards. A test that
    // changes files by hand and needs a new listing calls refresh() itself.
    void act(std::vector<PlansPageAction> actions) { execute_local_plans_actions(page_, actions, 7, ws_, host_); }
    fs::path file(const std::string& name) const { return ws_ / "plans" / (name + ".md"); }

    test::TempDir dir_;
    fs::path ws_;
    manager::ManagerSnapshot state_;
    LocalPlansHost host_;
    PlansPageState page_;
};

// Follows one plan through its life. The steps build on each other: each starts from the file, the
// draft and the index entry that the step before left behind.
TEST_F(LocalPageTest, CreateEditSaveAndConflicts) {
    using namespace page_action;
    // The surrounding blanks are trimmed before both uses: the heading becomes "# Launch Plan" and
    // the file name launch-plan.
    page_.plans.new_plan_title = "  Launch Plan ";
    act({CreatePlan{}});
    EXPECT_EQ(page_.plans.notice_text, "Created plans/launch-plan.md");
    EXPECT_EQ(test::read_file(file("launch-plan")), "# Launch Plan\n\n");
    EXPECT_TRUE(page_.plans.new_plan_title.empty());
    // Creating a plan also records it in the manager's index, which the later steps edit through
    // plans[0].
    ASSERT_EQ(state_.plans.plans.size(), 1u);

    // Edit, and someone else changes the file underneath: the draft stays.
    page_.plans.find_plan_draft("launch-plan")->text = "# Launch Plan\n\nmine\n";
    test::write_file(file("launch-plan"), "theirs\n");
    // The flag says whether to overwrite a file that has changed. With false, the draft's base no
    // longer matches the disk, so the save stops and only notes the revision it found there.
    act({SaveDraft{false}});
    EXPECT_EQ(page_.plans.disk_changed_revision, compute_plan_revision("theirs\n"));
    EXPECT_EQ(test::read_file(file("launch-plan")), "theirs\n");
    // With true the user's text replaces the other one, although the base revision is still the
    // old one.
    act({SaveDraft{true}});
    EXPECT_EQ(test::read_file(file("launch-plan")), "# Launch Plan\n\nmine\n");
    EXPECT_EQ(page_.plans.notice_text,
              "Saved launch-plan.md at revision " + compute_plan_revision("# Launch Plan\n\nmine\n").substr(0, 8));
    EXPECT_FALSE(page_.plans.has_plan_draft("launch-plan"));

    // Identical text already on disk: nothing is written.
    act({StartEditing{}});
    // The file has moved away from the draft's base, yet it now equals the draft's text. That is
    // reported as nothing to do rather than as a conflict.
    test::write_file(file("launch-plan"), "same\n");
    page_.plans.find_plan_draft("launch-plan")->text = "same\n";
    act({SaveDraft{false}});
    EXPECT_EQ(page_.plans.notice_text, "This plan already contains exactly your text; nothing was written.");

    // A complete plan is not saved over.
    act({StartEditing{}});
    // A reference into the index, used again further down; it stays valid only as long as no entry
    // is added to or removed from the vector.
    manager::PlanMetadata& entry = state_.plans.plans[0];
    entry.status = manager::PlanStatus::Complete;
    entry.completion = manager::PlanCompletion{"user", 1, compute_plan_revision("same\n"), "", {}, std::nullopt};
    page_.plans.find_plan_draft("launch-plan")->text = "changed";
    act({SaveDraft{false}});
    EXPECT_EQ(page_.plans.error_text, "This plan is complete; reopen it before editing content");
    EXPECT_EQ(test::read_file(file("launch-plan")), "same\n");
    EXPECT_TRUE(page_.plans.has_plan_draft("launch-plan"));

    // A file that disappears keeps the draft, flagged; saving recreates it.
    entry.status = manager::PlanStatus::Active;
    fs::remove(file("launch-plan"));
    refresh();
    EXPECT_TRUE(page_.plans.selected_draft_file_missing());
    // No overwrite flag is needed, because with the file gone there is no other text to conflict
    // with.
    act({SaveDraft{false}});
    EXPECT_EQ(test::read_file(file("launch-plan")), "changed");
}

TEST_F(LocalPageTest, ReadOnlySessionsAndDeletes) {
    using namespace page_action;
    // Passing no expected revision means that the name must be new; write_plan refuses it if the
    // file already exists.
    ASSERT_TRUE(write_plan(ws_, "old", "# Old\n", std::nullopt).ok());
    refresh();
    ASSERT_EQ(page_.plans.listing.size(), 1u);
    EXPECT_EQ(page_.plans.plan_display_title("old"), "Old");

    host_.settings_loaded = false;
    page_.plans.new_plan_title = "New";
    // Both actions are refused in the same batch, so the read-only rule guards deleting as well as
    // creating.
    act({CreatePlan{}, DeletePlan{"old"}});
    EXPECT_EQ(page_.plans.error_text, "Plans are read-only in this session because workspace settings did not load.");
    EXPECT_FALSE(fs::exists(file("new")));
    EXPECT_TRUE(fs::exists(file("old")));

    host_.settings_loaded = true;
    std::vector<std::string> orphaned;
    // Deleting the file does not remove its index entry; the host is told the name so that it can
    // flag the entry as orphaned.
    host_.flag_plan_orphaned = [&](std::uint64_t, std::string_view name) { orphaned.emplace_back(name); };
    // Deleting takes two steps: AskDelete only records the question in pending_delete, and the
    // file stays until DeletePlan.
    act({OpenPlan{"old"}, AskDelete{"old"}});
    EXPECT_EQ(page_.plans.pending_delete, "old");
    act({DeletePlan{"old"}});
    EXPECT_FALSE(fs::exists(file("old")));
    EXPECT_EQ(orphaned, std::vector<std::string>{"old"});
    EXPECT_EQ(page_.plans.notice_text, "Deleted plans/old.md");
    EXPECT_FALSE(page_.plans.selected);
    EXPECT_TRUE(page_.plans.listing.empty());

    // Lifecycle changes wait for the manager's storage gate.
    ASSERT_TRUE(write_plan(ws_, "p", "# P\n", std::nullopt).ok());
    // The plan is read straight from the folder, so it need not be in the listing. The observation
    // succeeds, but there is no apply_plan_status to send the command to.
    act({CompletePlan{"p"}});
    EXPECT_EQ(page_.plans.error_text, "Wait for saving, or resolve the manager storage error");
}

// Makes a task whose links carry only name, role and requirement. The pinned revisions and the
// link time stay empty or 0, and a test that needs them sets them afterwards.
manager::ManagedTask task_linking(std::uint64_t id, std::uint64_t workspace, manager::ManagedTaskState state,
                                  std::vector<std::tuple<std::string, manager::PlanLinkRole, manager::PlanLinkRequirement>> links) {
    manager::ManagedTask t;
    t.id = id;
    t.workspace_id = workspace;
    t.state = state;
    for (auto& [name, role, requirement] : links) t.plan_links.push_back({name, role, requirement, "", 0, 0});
    return t;
}

// Every link to the plan of each of the workspace's tasks, with its pins, in task and link order.
TEST(PlanLinkItems, EveryLinkToThePlanOfTheWorkspacesTasks) {
    using R = manager::PlanLinkRole;
    using Q = manager::PlanLinkRequirement;
    using S = manager::ManagedTaskState;
    // Only tasks 1 and 3 qualify: task 2 belongs to workspace 8, and the q link of task 1 is to
    // another plan. Neither a finished task nor a supporting link is left out here, unlike for
    // waivers.
    std::vector<manager::ManagedTask> tasks = {
        task_linking(1, 7, S::Done, {{"p", R::Evidence, Q::Supporting}, {"q", R::Evidence, Q::Required}}),
        task_linking(2, 8, S::Todo, {{"p", R::Deliverable, Q::Required}}),
        task_linking(3, 7, S::Running, {{"p", R::Deliverable, Q::Required}}),
    };
    tasks[0].title = "One";
    tasks[0].plan_links[0].pinned_content_revision = "0123456789abcdef";
    tasks[0].plan_links[0].pinned_metadata_revision = 4;
    tasks[0].plan_links[0].linked_at = 99;
    tasks[2].title = "Three";
    EXPECT_EQ(collect_items_of_workspace_tasks(tasks, 7, "p"),
              (std::vector<PlanLinkItem>{{"One", 1, S::Done, "p", "0123456789abcdef", 4, 99, Q::Supporting, R::Evidence},
                                         {"Three", 3, S::Running, "p", "", 0, 0, Q::Required, R::Deliverable}}));
    EXPECT_TRUE(collect_items_of_workspace_tasks(tasks, 9, "p").empty());
    EXPECT_TRUE(collect_items_of_workspace_tasks(tasks, 7, "r").empty());
}

// A completion waives, with the trimmed waiver text, every required link to
// the plan of an unfinished task of the workspace, in task and link order.
TEST(PlanWaivers, OnlyUnfinishedRequiredLinksToThePlanInThisWorkspace) {
    using R = manager::PlanLinkRole;
    using Q = manager::PlanLinkRequirement;
    using S = manager::ManagedTaskState;
    // Task 1 gives two waivers, one for each role. Task 2's link is only supporting, task 3 is
    // done and task 4 is in workspace 8. Task 5 gives one for p; its q link counts only when q is
    // completed.
    const std::vector<manager::ManagedTask> tasks = {
        task_linking(1, 7, S::Running, {{"p", R::ImplementationSpec, Q::Required}, {"p", R::Evidence, Q::Required}}),
        task_linking(2, 7, S::Todo, {{"p", R::Deliverable, Q::Supporting}}),
        task_linking(3, 7, S::Done, {{"p", R::Deliverable, Q::Required}}),
        task_linking(4, 8, S::Running, {{"p", R::Deliverable, Q::Required}}),
        task_linking(5, 7, S::Blocked, {{"q", R::Evidence, Q::Required}, {"p", R::Deliverable, Q::Required}}),
    };
    EXPECT_EQ(build_plan_completion_waivers(tasks, 7, "p", "gap"),
              (std::vector<manager::PlanWaiver>{{1, R::ImplementationSpec, "gap", "", 0}, {1, R::Evidence, "gap", "", 0},
                                                {5, R::Deliverable, "gap", "", 0}}));
    EXPECT_TRUE(build_plan_completion_waivers(tasks, 7, "r", "gap").empty());
    EXPECT_EQ(build_plan_completion_waivers(tasks, 7, "q", " \t gap \n"),
              (std::vector<manager::PlanWaiver>{{5, R::Evidence, "gap", "", 0}}));
    EXPECT_TRUE(build_plan_completion_waivers(tasks, 9, "p", "gap").empty());
}

// Completing and reopening on the local page: the observation first, the
// trimmed texts and the revisions as read, waivers only with a waiver text;
// a refusal keeps both texts for a retry, success empties them.
TEST_F(LocalPageTest, LifecycleChangesCarryTheReadRevisionsAndKeepTheTextsUntilTheyApply) {
    using namespace page_action;
    using R = manager::PlanLinkRole;
    using Q = manager::PlanLinkRequirement;
    ASSERT_TRUE(write_plan(ws_, "p", "# P\n", std::nullopt).ok());
    state_.tasks = {task_linking(1, 7, manager::ManagedTaskState::Running, {{"p", R::Evidence, Q::Required}}),
                    task_linking(2, 7, manager::ManagedTaskState::Queued, {{"p", R::Deliverable, Q::Required}})};
    std::vector<manager::PlanStatusCommand> sent;
    // The callback below reads this variable by reference, so assigning to it later switches the
    // host from refusing to accepting.
    Result<std::string> answer = fail(std::string("Required linked tasks are unfinished: 1, 2"));
    host_.apply_plan_status = [&](const manager::PlanStatusCommand& c) -> Result<std::string> {
        sent.push_back(c);
        return answer;
    };
    page_.lifecycle_text = "  shipped \n";
    page_.waiver_text = "   ";
    act({CompletePlan{"p"}});
    ASSERT_EQ(sent.size(), 1u);
    ASSERT_EQ(state_.plans.plans.size(), 1u) << "the plan is observed before the command is built";
    const manager::PlanMetadata& entry = state_.plans.plans[0];
    EXPECT_EQ(sent[0].action, manager::PlanStatusAction::Complete);
    EXPECT_EQ(sent[0].name, "p");
    EXPECT_EQ(sent[0].workspace_id, 7u);
    EXPECT_EQ(sent[0].owner_group_id, entry.owner_group_id);
    // The command carries both the content and the metadata revision it was built from, so that
    // whoever applies it can tell if either has changed in the meantime.
    EXPECT_EQ(sent[0].expected_content_revision, compute_plan_revision("# P\n"));
    EXPECT_EQ(sent[0].expected_metadata_revision, entry.metadata_revision);
    // The one lifecycle text fills the note of a completion but the reason of a reopening; the
    // other field stays empty.
    EXPECT_EQ(sent[0].note, "shipped");
    EXPECT_EQ(sent[0].reason, "");
    EXPECT_TRUE(sent[0].waivers.empty()) << "a blank waiver text waives nothing";
    EXPECT_GT(sent[0].recorded_at, 0u);
    EXPECT_EQ(page_.plans.error_text, "Required linked tasks are unfinished: 1, 2");
    EXPECT_EQ(page_.lifecycle_text, "  shipped \n") << "kept for a retry";

    page_.waiver_text = " known gap ";
    answer = std::string("Plan p completed");
    act({CompletePlan{"p"}});
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1].waivers, (std::vector<manager::PlanWaiver>{{1, R::Evidence, "known gap", "", 0},
                                                                 {2, R::Deliverable, "known gap", "", 0}}));
    EXPECT_EQ(page_.plans.notice_text, "Plan p completed");
    EXPECT_EQ(page_.plans.error_text, "");
    EXPECT_EQ(page_.lifecycle_text, "");
    EXPECT_EQ(page_.waiver_text, "");

    page_.lifecycle_text = " wrong scope ";
    // Reopening has nothing to waive, so a waiver text left in the field must not reach the
    // command, although both tasks still have required links.
    page_.waiver_text = "ignored";
    act({ReopenPlan{"p"}});
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[2].action, manager::PlanStatusAction::Reopen);
    EXPECT_EQ(sent[2].reason, "wrong scope");
    EXPECT_EQ(sent[2].note, "");
    EXPECT_TRUE(sent[2].waivers.empty());

    // A plan that cannot be read, an observation refused, or no index entry:
    // the error line, and nothing is applied.
    page_.plans.error_text.clear();
    act({CompletePlan{"absent"}});
    EXPECT_FALSE(page_.plans.error_text.empty());
    host_.record_observation = [](std::uint64_t, const PlanDocument&) -> Result<void> { return fail(std::string("index busy")); };
    // The file has to change first: a reading that matches the index would not be recorded, and
    // the refusing callback would never be called.
    test::write_file(file("p"), "# P\n\nchanged since\n");
    act({CompletePlan{"p"}});
    EXPECT_EQ(page_.plans.error_text, "index busy");
    ASSERT_TRUE(write_plan(ws_, "q", "# Q\n", std::nullopt).ok());
    // This callback reports success without adding an entry, so the page must look the plan up
    // again instead of relying on the result. q is a new plan and has no older entry to fall back
    // on.
    host_.record_observation = [](std::uint64_t, const PlanDocument&) -> Result<void> { return {}; };
    act({CompletePlan{"q"}});
    EXPECT_EQ(page_.plans.error_text, "Plan metadata was not recorded");
    EXPECT_EQ(sent.size(), 3u);
}

// A reading that the index already holds is not recorded again, and then needs
// no open gate; an orphaned entry is recorded again. A completion waives the
// required links of failed and cancelled tasks too.
TEST_F(LocalPageTest, AReadingTheIndexHoldsIsRecordedOnceAndAnOrphanedOneAgain) {
    using namespace page_action;
    using R = manager::PlanLinkRole;
    using Q = manager::PlanLinkRequirement;
    using S = manager::ManagedTaskState;
    ASSERT_TRUE(write_plan(ws_, "p", "# P\n", std::nullopt).ok());
    int recorded = 0;
    const auto recorder = [&](std::uint64_t id, const PlanDocument& d) -> Result<void> {
        ++recorded;
        VANTORIL_TRY(observe_plan_metadata(state_.plans, id, d.name, d.title, d.revision));
        return {};
    };
    host_.record_observation = recorder;
    // Failed and cancelled tasks count as unfinished, so their required links are waived. Task 1's
    // supporting link and the link of the finished task 3 are not.
    state_.tasks = {task_linking(1, 7, S::Failed, {{"p", R::Evidence, Q::Required}, {"p", R::Deliverable, Q::Supporting}}),
                    task_linking(2, 7, S::Cancelled, {{"p", R::ImplementationSpec, Q::Required}}),
                    task_linking(3, 7, S::Done, {{"p", R::Deliverable, Q::Required}})};
    std::vector<manager::PlanStatusCommand> sent;
    // Accepts every command without changing the plan's status in the index, which is why the same
    // plan can be completed several times here.
    host_.apply_plan_status = [&](const manager::PlanStatusCommand& c) -> Result<std::string> {
        sent.push_back(c);
        return std::string("Plan p completed");
    };
    page_.waiver_text = " known gap ";
    act({CompletePlan{"p"}});
    act({CompletePlan{"p"}});
    EXPECT_EQ(recorded, 1) << "the second reading matches the index";
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].waivers, (std::vector<manager::PlanWaiver>{{1, R::Evidence, "known gap", "", 0},
                                                                 {2, R::ImplementationSpec, "known gap", "", 0}}));
    EXPECT_TRUE(sent[1].waivers.empty()) << "the first success emptied the waiver text";

    host_.record_observation = nullptr;  // the gate is closed
    act({ReopenPlan{"p"}});
    EXPECT_EQ(sent.size(), 3u) << "nothing to record, so the closed gate is not asked";

    host_.record_observation = recorder;
    // The content is unchanged, so the orphaned mark alone is what makes the page record the plan
    // again, and recording clears the mark.
    mark_plan_orphaned(state_.plans, 7, "p");
    act({CompletePlan{"p"}});
    EXPECT_EQ(recorded, 2);
    EXPECT_FALSE(state_.plans.plans[0].orphaned);
    EXPECT_EQ(sent.size(), 4u);

    host_.record_observation = nullptr;
    // New content makes the index out of date, so now the page does need the gate, and with no
    // callback it stops before sending a command.
    test::write_file(file("p"), "# P\n\nmore\n");
    page_.lifecycle_text = "again";
    act({CompletePlan{"p"}});
    EXPECT_EQ(page_.plans.error_text, "Wait for saving, or resolve the manager storage error");
    EXPECT_EQ(sent.size(), 4u);
    EXPECT_EQ(page_.lifecycle_text, "again");
}

// The folder is listed again once a whole second has passed, or at once after
// an action that resets; a successful listing empties the error line.
TEST_F(LocalPageTest, TheFolderIsListedAtMostOnceAWholeSecond) {
    // Copied, because each listing overwrites last_refresh. The calls below pass their own times,
    // so the test never has to wait.
    const Clock::time_point t0 = *page_.last_refresh;
    ASSERT_TRUE(write_plan(ws_, "late", "# Late\n", std::nullopt).ok());
    page_.plans.error_text = "left by a failed save";
    // One millisecond short of a second: the folder is not listed, so the error line must stay as
    // well.
    refresh_local_plans_page(page_, 7, ws_, host_, t0 + std::chrono::milliseconds(999));
    EXPECT_TRUE(page_.plans.listing.empty());
    EXPECT_EQ(page_.plans.error_text, "left by a failed save");
    refresh_local_plans_page(page_, 7, ws_, host_, t0 + std::chrono::seconds(1));
    ASSERT_EQ(page_.plans.listing.size(), 1u);
    EXPECT_EQ(page_.plans.error_text, "");
    EXPECT_EQ(*page_.last_refresh, t0 + std::chrono::seconds(1));

    ASSERT_TRUE(write_plan(ws_, "later", "# Later\n", std::nullopt).ok());
    act({page_action::Refresh{}});
    // The action only clears the time; the listing itself happens at the next refresh call.
    EXPECT_FALSE(page_.last_refresh);
    // Only 500 ms after the listing at t0 + 1 s, so without the reset above this call would find
    // nothing new.
    refresh_local_plans_page(page_, 7, ws_, host_, t0 + std::chrono::milliseconds(1500));
    EXPECT_EQ(page_.plans.listing.size(), 2u);
}

// Clicking the plan that is already open reads nothing again.
TEST_F(LocalPageTest, OpeningTheOpenPlanAgainReadsNothing) {
    ASSERT_TRUE(write_plan(ws_, "p", "# P\n", std::nullopt).ok());
    act({page_action::OpenPlan{"p"}});
    ASSERT_TRUE(page_.plans.loaded);
    // Changed behind the page's back, so a second read would show up as different content.
    test::write_file(file("p"), "# P\n\nchanged\n");
    act({page_action::OpenPlan{"p"}});
    EXPECT_EQ(page_.plans.loaded->content, "# P\n");
}

// A refused creation keeps the typed title, so the user can change it or try again; the second
// half relies on this when it repeats CreatePlan without setting the title again.
TEST_F(LocalPageTest, CreateRefusesAnExistingNameAndTheUnsavedLimit) {
    using namespace page_action;
    ASSERT_TRUE(write_plan(ws_, "taken", "# Someone else's\n", std::nullopt).ok());
    page_.plans.new_plan_title = "Taken";
    act({CreatePlan{}});
    // The write refuses a name that is taken; its text is the error line.
    EXPECT_EQ(page_.plans.error_text, "A plan named taken already exists; supply its expected_revision to replace it");
    EXPECT_EQ(test::read_file(file("taken")), "# Someone else's\n");
    EXPECT_EQ(page_.plans.new_plan_title, "Taken");

    // Eight stashed texts fill the limit. A new plan opens a draft of its own, so it is refused
    // before any file is written.
    for (int i = 0; i < 8; ++i) page_.plans.stashed.push_back({"/old", "s" + std::to_string(i), "text"});
    page_.plans.new_plan_title = "Fresh";
    act({CreatePlan{}});
    EXPECT_EQ(page_.plans.error_text, "Resolve some unsaved plan text before creating another plan.");
    EXPECT_FALSE(fs::exists(file("fresh")));
    // With seven left, the new plan's draft is the eighth piece, which is still allowed.
    page_.plans.stashed.pop_back();
    act({CreatePlan{}});
    EXPECT_TRUE(fs::exists(file("fresh")));
    EXPECT_EQ(page_.plans.notice_text, "Created plans/fresh.md");
}

TEST_F(LocalPageTest, FifoNamedLikeAPlanIsNotOpened) {
    fs::create_directories(ws_ / "plans");
    // Opening a FIFO for reading normally blocks until something opens it for writing, so reading
    // this entry like a plan would hang the page. The name ends in .md, so only the file type can
    // rule it out.
    ASSERT_EQ(::mkfifo(file("pipe").c_str(), 0600), 0);
    EXPECT_EQ(read_plan(ws_, "pipe").error(), "pipe.md is not a regular file");
    refresh();
    EXPECT_TRUE(page_.plans.listing.empty());
}

}  // namespace
}  // namespace vantoril::plans

namespace vantoril::plans {
namespace {

TEST(LinkedTaskRows, LabelAndPins) {
    manager::ManagedTask t;
    t.id = 5;
    t.workspace_id = 1;
    t.title = "Ship";
    t.state = manager::ManagedTaskState::AwaitingReview;
    // The first link pins no content revision, which reads as "unknown"; the second pins one,
    // which is cut to its first 8 characters, 01234567.
    t.plan_links = {{"p", manager::PlanLinkRole::Deliverable, manager::PlanLinkRequirement::Supporting, "", 3, 0},
                    {"q", manager::PlanLinkRole::Evidence, manager::PlanLinkRequirement::Required, "0123456789abcdef", 1, 0}};
    // The same task in workspace 2, links included, so only the workspace check keeps it from
    // adding a second row.
    manager::ManagedTask other = t;
    other.workspace_id = 2;
    const auto rows = linked_task_rows({t, other}, 1, "p");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].task_id, 5u);
    EXPECT_EQ(rows[0].label, "Ship · Deliverable · Supporting · task AwaitingReview");
    EXPECT_EQ(rows[0].pins, "pins content unknown metadata 3");
    EXPECT_EQ(linked_task_rows({t}, 1, "q")[0].pins, "pins content 01234567 metadata 1");
}

}  // namespace
}  // namespace vantoril::plans
