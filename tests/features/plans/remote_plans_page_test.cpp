// The viewer's plans page without the toolkit: the host's documents are taken
// over once, one command waits for its receipt, and the receipt's outcome
// settles the page.
#include "features/plans/remote_plans_page.h"

#include <gtest/gtest.h>

#include "json/text_reader.h"
#include "json/record.h"
#include "manager/plan_records.h"
#include "workspace_net/remote_documents.h"

namespace vantoril::plans {
namespace {

using document_sync::Document;
using document_sync::ReceiptState;
using document_sync::RemoteCommandEntry;
using workspace_net::Action;
using workspace_net::PlanAction;

// Text that does not parse is recorded as a failure without stopping the test, and a
// default-constructed value goes on in its place, so later checks still run. Tests use this helper
// for documents that are meant to be incomplete or wrongly typed.
std::shared_ptr<const json::Value> doc(std::string_view text) {
    auto parsed = json::parse(text);
    EXPECT_TRUE(parsed.ok()) << text;
    return std::make_shared<const json::Value>(parsed.ok() ? std::move(parsed).value() : json::Value());
}

// A Plan document as the host writes it.
std::shared_ptr<const json::Value> plan_doc(std::string_view content, std::string_view revision,
                                            std::string_view title = "Alpha", std::string_view name = "alpha") {
    // Going through the record's own writer gives every field the reader asks for, so a test built
    // on this document does not fail on a missing field by accident.
    return std::make_shared<const json::Value>(json::write_to_value(workspace_net::PlanDocument{
        std::string(name), std::string(title), std::string(revision), std::string(content), std::nullopt}));
}

// A Plans document as the host writes it.
std::shared_ptr<const json::Value> plans_doc(std::vector<workspace_net::PlanListEntry> plans) {
    return std::make_shared<const json::Value>(json::write_to_value(workspace_net::PlansDocument{std::move(plans), false}));
}

// Plays the host with plain members: `documents` is what it has published, `commands` is what it
// has answered and `sent` is what the page submitted. A test changes these, then calls take() to
// let the page notice; changing them alone does not touch `state`.
class RemotePlansPage : public ::testing::Test {
protected:
    void SetUp() override {
        // Workspace and Plans are in place before each test starts, so the first take() succeeds.
        // No Plan or Manager document exists until a test puts one.
        put(Document{Document::Workspace{}},
            doc(R"({"workspace": {"id": 10, "name": "Harbour", "directory": "/srv/harbour", "group_ids": [11],
                    "groups": ["Docks"]}})"));
        put(Document{Document::Plans{}}, plans_doc({{"alpha", "Alpha", 9, 5, std::nullopt}}));
        // The lookup runs against the map at call time, so a later put() is seen without
        // rebuilding the frame. A null pointer stands for a document that has not arrived.
        frame.document = [this](const Document& d) -> std::shared_ptr<const json::Value> {
            auto it = documents.find(encode_document_selector_json(d));
            return it == documents.end() ? nullptr : it->second;
        };
        frame.commands = &commands;
        // A refusal returns before the action is recorded, so `sent` stays empty for it. IDs come
        // from the size of `sent`: the first command is "cmd-1", the default ID of receipt(), and
        // clearing `sent` starts the numbering over.
        frame.submit = [this](const Action& a) -> Result<std::string> {
            if (!submit_refusal.empty()) return fail(submit_refusal);
            sent.push_back(a);
            return "cmd-" + std::to_string(sent.size());
        };
        frame.may_administer = true;
    }
    void put(const Document& d, std::shared_ptr<const json::Value> v) {
        documents[encode_document_selector_json(d)] = std::move(v);
    }
    bool take() { return take_remote_plans_documents(state, frame); }
    // The result is the task that an OpenTask action asks to show; most tests ignore it.
    std::optional<std::uint64_t> run(std::vector<PlansPageAction> actions) {
        return execute_remote_plans_actions(state, actions, frame);
    }
    // Replaces whatever entry the ID had, so one command can be walked through several states. The
    // page reacts at its next take().
    void receipt(ReceiptState outcome, std::string detail, std::string id = "cmd-1") {
        commands[id] = {RemoteCommandEntry::Kind::Receipt, outcome, std::move(detail)};
    }
    // "alpha" selected with the host's text loaded.
    void open_alpha(std::string content = "# Alpha\n") {
        // The first take() binds the workspace, OpenPlan selects the plan, and the second take()
        // loads its text. An ASSERT that fails in here leaves this helper only; the calling test
        // runs on.
        ASSERT_TRUE(take());
        run({page_action::OpenPlan{"alpha"}});
        put(Document{Document::Plan{"alpha"}}, plan_doc(content, "rev-1"));
        ASSERT_TRUE(take());
        ASSERT_TRUE(state.page.plans.loaded);
    }
    // Both at() and std::get throw when the command is absent or of another kind, so a wrong send
    // fails the test instead of reading garbage.
    const Action::Plan& sent_plan(std::size_t i = 0) { return std::get<Action::Plan>(sent.at(i).value); }

    std::map<std::string, std::shared_ptr<const json::Value>> documents;
    std::map<std::string, RemoteCommandEntry> commands;
    std::vector<Action> sent;
    std::string submit_refusal;
    RemotePlansFrame frame;
    RemotePlansPageState state;
};

TEST_F(RemotePlansPage, WaitsForTheHostsWorkspaceWithItsIdAndFolder) {
    documents.clear();
    EXPECT_FALSE(take());
    // Both `id` and `directory` are absent, but the error names just `directory`.
    put(Document{Document::Workspace{}}, doc(R"({"workspace": {"name": "Harbour", "groups": []}})"));
    EXPECT_FALSE(take());
    EXPECT_EQ(state.page.plans.error_text, "The host's Workspace document does not read: missing field `directory`");
    put(Document{Document::Workspace{}}, doc(R"({"revision": "r"})"));
    EXPECT_FALSE(take()) << "no workspace record yet";
    put(Document{Document::Workspace{}},
        doc(R"({"workspace": {"id": 10, "name": "Harbour", "directory": "/srv/harbour", "groups": []}})"));
    EXPECT_TRUE(take());
    EXPECT_EQ(state.workspace.id, storage::WorkspaceId{10});
    // The plans state is bound to the ID and the folder together, both taken from the host's
    // document.
    EXPECT_EQ(state.page.plans.bound_workspace, (std::pair<std::uint64_t, std::string>{10, "/srv/harbour"}));
}

TEST_F(RemotePlansPage, TakesEachDocumentOverOnce) {
    ASSERT_TRUE(take());
    PlansState& s = state.page.plans;
    ASSERT_EQ(s.listing.size(), 1u);
    EXPECT_EQ(s.listing[0], (PlanFileEntry{"alpha", 9, 5}));
    EXPECT_EQ(s.plan_display_title("alpha"), "Alpha");
    // The same document again is not read again.
    s.clear_plan_titles();
    // The wiped titles act as a probe: reading the unchanged document again would bring "Alpha"
    // back. Without a title the display falls back to the plan's name, "alpha".
    ASSERT_TRUE(take());
    EXPECT_EQ(s.plan_display_title("alpha"), "alpha");
    // A listing with an element that does not read is the page's error, and the one shown stays.
    put(Document{Document::Plans{}},
        doc(R"({"plans": [{"name": "alpha", "title": "Alpha", "bytes": 9, "updated": 5, "revision": null},
                          {"name": "broken", "title": "", "bytes": "nine", "updated": 5, "revision": null}],
                "truncated": false})"));
    // A listing that does not read still returns true, because the workspace is known; the trouble
    // shows in `error_text`. The sound "alpha" element is not taken on its own: one bad element
    // rejects the whole listing.
    ASSERT_TRUE(take());
    EXPECT_TRUE(s.error_text.starts_with("The host's Plans document does not read: invalid type")) << s.error_text;
    EXPECT_EQ(s.listing, (std::vector<PlanFileEntry>{{"alpha", 9, 5}}));
    s.error_text.clear();
    put(Document{Document::Plans{}}, plans_doc({{"alpha", "Alpha two", 9, 6, std::nullopt}}));
    ASSERT_TRUE(take());
    EXPECT_EQ(s.plan_display_title("alpha"), "Alpha two");
    // "Refresh" forgets the titles and reads them again from the listing shown.
    run({page_action::Refresh{}});
    EXPECT_EQ(s.plan_display_title("alpha"), "alpha");
    // The Plans document has not been replaced since "Alpha two", so the title's return after this
    // shows that a refresh lifts the read-once rule.
    EXPECT_TRUE(take_remote_plans_refresh(state, std::chrono::steady_clock::now()));
    ASSERT_TRUE(take());
    EXPECT_EQ(s.plan_display_title("alpha"), "Alpha two");

    // The plan's text arrives with its document, only for the selected plan.
    put(Document{Document::Plan{"alpha"}}, plan_doc("# Alpha\n", "rev-1"));
    // The Plan document is available here, but nothing is selected, so it is left alone.
    ASSERT_TRUE(take());
    EXPECT_FALSE(s.loaded);
    run({page_action::OpenPlan{"alpha"}});
    // The page asks for the listing first and then for the selected plan; the comparison depends
    // on that order.
    EXPECT_EQ(remote_plans_documents(state),
              (std::vector<Document>{Document{Document::Plans{}}, Document{Document::Plan{"alpha"}}}));
    ASSERT_TRUE(take());
    ASSERT_TRUE(s.loaded);
    EXPECT_EQ(s.loaded->content, "# Alpha\n");
    EXPECT_EQ(s.loaded->revision, "rev-1");
    // A draft begun from revision 1 sees the host's newer revision.
    run({page_action::StartEditing{}});
    put(Document{Document::Plan{"alpha"}}, plan_doc("# Alpha\nmore\n", "rev-2"));
    ASSERT_TRUE(take());
    // The loaded text moves on to rev-2 while the draft still rests on rev-1.
    // `disk_changed_revision` keeps that difference visible.
    EXPECT_EQ(s.disk_changed_revision, "rev-2");
    EXPECT_EQ(s.loaded->revision, "rev-2");
    // A plan that does not read is the page's error, once, and the text shown stays.
    put(Document{Document::Plan{"alpha"}}, doc(R"({"name": "alpha", "revision": "rev-3", "content": "x"})"));
    ASSERT_TRUE(take());
    EXPECT_EQ(s.error_text, "The host's Plan document does not read: missing field `title`");
    s.error_text.clear();
    // The unreadable document is still in place, so the error would come back here if a failed
    // read were tried again.
    ASSERT_TRUE(take());
    EXPECT_TRUE(s.error_text.empty());
    EXPECT_EQ(s.loaded->revision, "rev-2");
}

TEST_F(RemotePlansPage, ACreatedPlanWaitsForItsReceiptAndTheHostsText) {
    ASSERT_TRUE(take());
    // The blanks around the title are dropped before use: the name becomes "harbour-survey" and
    // the first text "# Harbour survey" with an empty line after it.
    state.page.plans.new_plan_title = "  Harbour survey ";
    run({page_action::CreatePlan{}, page_action::CreatePlan{}});
    ASSERT_EQ(sent.size(), 1u);  // nothing more is sent while one waits
    EXPECT_EQ(sent_plan().name, "harbour-survey");
    // A create has no earlier revision to name, unlike a save, which sends the one its draft began
    // from.
    EXPECT_EQ(sent_plan().expected_revision, std::nullopt);
    EXPECT_EQ(sent_plan().action, (PlanAction{PlanAction::Write{"# Harbour survey\n\n"}}));
    // The new plan is selected at sending, which makes the page ask for its document before any
    // receipt exists.
    EXPECT_EQ(state.page.plans.selected, "harbour-survey");
    // The pending command alone blocks writing, even with the second argument true.
    EXPECT_FALSE(remote_plans_writable(state, true));
    EXPECT_TRUE(take_remote_plans_refresh(state, std::chrono::steady_clock::now()));

    // No entry for the ID yet counts as waiting, and so do InFlight and an Executing receipt
    // below.
    EXPECT_TRUE(remote_plans_awaiting_receipt(state, frame));
    commands["cmd-1"] = {RemoteCommandEntry::Kind::InFlight, ReceiptState::Accepted, ""};
    ASSERT_TRUE(take());
    EXPECT_TRUE(remote_plans_awaiting_receipt(state, frame));
    receipt(ReceiptState::Executing, "");
    ASSERT_TRUE(take());
    EXPECT_TRUE(remote_plans_awaiting_receipt(state, frame));
    receipt(ReceiptState::Completed, "Saved harbour-survey.md");
    ASSERT_TRUE(take());  // applied, but the host's text has not arrived
    // Two conditions end at different times: the wait for a receipt ends with Completed, while
    // `pending` lasts until the host's text is there too.
    EXPECT_TRUE(state.pending);
    EXPECT_FALSE(remote_plans_awaiting_receipt(state, frame)) << "the outcome is there: no waiting note beside it";
    put(Document{Document::Plan{"harbour-survey"}},
        plan_doc("# Harbour survey\n\n", "rev-9", "Harbour survey", "harbour-survey"));
    ASSERT_TRUE(take());
    EXPECT_FALSE(state.pending);
    EXPECT_TRUE(remote_plans_writable(state, true));
    EXPECT_EQ(state.page.plans.notice_text, "Saved harbour-survey.md");
    ASSERT_TRUE(state.page.plans.loaded);
    EXPECT_EQ(state.page.plans.loaded->revision, "rev-9");
}

TEST_F(RemotePlansPage, ASaveSettlesOnlyOnANewerDocumentAndKeepsADraftThatMovedOn) {
    open_alpha();
    PlansState& s = state.page.plans;
    run({page_action::StartEditing{}});
    s.find_plan_draft("alpha")->text = "# Alpha\nmine\n";
    run({page_action::SaveDraft{false}});
    ASSERT_EQ(sent.size(), 1u);
    // The save names the revision the draft was started from, which lets the host notice a plan
    // that changed meanwhile.
    EXPECT_EQ(sent_plan().expected_revision, "rev-1");
    // Edited again while the save waits.
    s.find_plan_draft("alpha")->text = "# Alpha\nmine, later\n";
    receipt(ReceiptState::Completed, "Saved alpha.md");
    ASSERT_TRUE(take());  // the document shown at sending still has the old text
    // A document already present at sending says nothing about the save, so Completed beside rev-1
    // must not settle it.
    EXPECT_TRUE(state.pending);
    put(Document{Document::Plan{"alpha"}}, plan_doc("# Alpha\nmine\n", "rev-2"));
    ASSERT_TRUE(take());
    EXPECT_FALSE(state.pending);
    // The host's text equals what was sent, but the draft has moved on; dropping it here would
    // lose "later".
    ASSERT_TRUE(s.find_plan_draft("alpha"));
    EXPECT_EQ(s.find_plan_draft("alpha")->text, "# Alpha\nmine, later\n");
}

TEST_F(RemotePlansPage, AHostShowingOtherTextKeepsTheDraft) {
    open_alpha();
    PlansState& s = state.page.plans;
    run({page_action::StartEditing{}});
    s.find_plan_draft("alpha")->text = "# Alpha\nmine\n";
    run({page_action::SaveDraft{false}});
    receipt(ReceiptState::Completed, "Saved alpha.md");
    // The receipt and the newer document reach the page in one take(). The text differs from the
    // one sent, so the command settles with an added remark in the notice and the draft survives.
    put(Document{Document::Plan{"alpha"}}, plan_doc("# Alpha\nsomeone else\n", "rev-3"));
    ASSERT_TRUE(take());
    EXPECT_FALSE(state.pending);
    EXPECT_EQ(s.notice_text, "Saved alpha.md" + std::string(kRemotePlanDiffers));
    ASSERT_TRUE(s.find_plan_draft("alpha"));
    EXPECT_EQ(s.find_plan_draft("alpha")->text, "# Alpha\nmine\n");
}

TEST_F(RemotePlansPage, AFailedCommandShowsItsDetailAndKeepsTheDraft) {
    struct Case {
        RemoteCommandEntry entry;
    };
    // The last case carries the state Accepted under the kind Refusal, so the kind has to be
    // looked at before the state; by its state alone it would not look like a failure.
    const Case cases[] = {
        {{RemoteCommandEntry::Kind::Receipt, ReceiptState::Refused, "Plan changed on the host"}},
        {{RemoteCommandEntry::Kind::Receipt, ReceiptState::Failed, "Disk full"}},
        {{RemoteCommandEntry::Kind::Receipt, ReceiptState::Uncertain, "uncertain, effect may exist"}},
        {{RemoteCommandEntry::Kind::Refusal, ReceiptState::Accepted, "Command ID already binds a different payload"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry.detail);
        // All three resets belong together: an empty `sent` makes the next ID "cmd-1" again, and
        // an old entry left in `commands` would answer that new command at once.
        state = {};
        sent.clear();
        commands.clear();
        open_alpha();
        run({page_action::StartEditing{}});
        state.page.plans.find_plan_draft("alpha")->text = "# Alpha\nmine\n";
        run({page_action::SaveDraft{false}});
        commands["cmd-1"] = c.entry;
        // A failure settles in a single take() with no newer document, since there is no saved
        // text to wait for.
        ASSERT_TRUE(take());
        EXPECT_FALSE(state.pending);
        EXPECT_EQ(state.page.plans.error_text, c.entry.detail);
        EXPECT_TRUE(state.page.plans.find_plan_draft("alpha"));
    }
}

TEST_F(RemotePlansPage, RefusesWhatItCannotSendAndSaysWhy) {
    open_alpha();
    PlansState& s = state.page.plans;
    // A viewer that may not administer sends nothing.
    frame.may_administer = false;
    run({page_action::AskDelete{"alpha"}, page_action::DeletePlan{"alpha"}, page_action::CompletePlan{"alpha"}});
    EXPECT_TRUE(sent.empty());
    frame.may_administer = true;
    // The link refuses: its text is the error line.
    submit_refusal = "Host is offline or administration is disabled";
    run({page_action::DeletePlan{"alpha"}});
    EXPECT_TRUE(sent.empty());
    EXPECT_EQ(s.error_text, submit_refusal);
    submit_refusal.clear();
    // A delete of a plan whose text has not arrived sends nothing.
    run({page_action::DeletePlan{"other"}});
    EXPECT_TRUE(sent.empty());
    // A lifecycle change needs the plan's index entry.
    run({page_action::CompletePlan{"alpha"}});
    // SetUp publishes no Manager document, so "alpha" has no index entry although its text is
    // loaded.
    EXPECT_TRUE(sent.empty());
    EXPECT_EQ(s.error_text, kRemotePlanMetadataMissing);
    // A create over a name with a draft.
    run({page_action::StartEditing{}});
    // "Alpha" turns into the name "alpha", where the draft just started lives. Creating over it is
    // refused so that the draft is not replaced.
    s.new_plan_title = "Alpha";
    run({page_action::CreatePlan{}});
    EXPECT_TRUE(sent.empty());
    EXPECT_EQ(s.error_text, kRemotePlanDraftInTheWay);
}

TEST_F(RemotePlansPage, LifecycleChangesCarryTheShownRevisionsAndOpenTaskAsksForTheTask) {
    manager::PlanMetadata entry;
    entry.workspace_id = 10;
    entry.name = "alpha";
    entry.metadata_revision = 4;
    entry.owner_group_id = 11;
    json::Object manager;
    manager.set("plans", json::Value(json::Array{json::write_to_value(entry)}));
    // Supplies the index entry whose absence stops CompletePlan in the previous test. Its
    // workspace ID and name match the open plan.
    put(Document{Document::Manager{}}, std::make_shared<const json::Value>(json::Value(std::move(manager))));
    open_alpha();
    state.page.lifecycle_text = "  all done ";
    // One batch does both: CompletePlan is submitted, while OpenTask sends nothing and comes back
    // as the return value 42.
    EXPECT_EQ(run({page_action::CompletePlan{"alpha"}, page_action::OpenTask{42}}), 42u);
    ASSERT_EQ(sent.size(), 1u);
    const auto& command = std::get<Action::Manager>(sent[0].value).command;
    const auto& status = std::get<manager::PlanStatusCommand>(command.value);
    EXPECT_EQ(status.action, manager::PlanStatusAction::Complete);
    EXPECT_EQ(status.name, "alpha");
    EXPECT_EQ(status.workspace_id, 10u);
    EXPECT_EQ(status.owner_group_id, 11u);
    // The two expected revisions come from different documents: "rev-1" from the Plan's text and 4
    // from the Manager's index entry.
    EXPECT_EQ(status.expected_content_revision, "rev-1");
    EXPECT_EQ(status.expected_metadata_revision, 4u);
    EXPECT_EQ(status.note, "all done");
    // The viewer sends no time of its own; the field stays zero.
    EXPECT_EQ(status.recorded_at, 0u);
    receipt(ReceiptState::Completed, "Plan alpha completed");
    // A lifecycle change settles on its receipt alone, without the newer Plan document that a
    // create or save waits for.
    ASSERT_TRUE(take());
    EXPECT_EQ(state.page.plans.notice_text, "Plan alpha completed");
    EXPECT_FALSE(state.pending);
}

}  // namespace
}  // namespace vantoril::plans
