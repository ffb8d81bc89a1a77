// The remote agent card's model: what it reads of the host's documents, how
// its name draft follows the host, and the commands its requests become.
#include "desks/remote_agent_card.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "json/record.h"
#include "json/text_reader.h"
#include "workspace_net/remote_documents.h"

namespace vantoril::window {
namespace {

using workspace_net::Action;

// A text that does not parse fails the test but does not end it: the caller goes on with a default
// value. The check is an EXPECT because the fatal ASSERT form needs a function that returns void.
json::Value card_json(std::string_view text) {
    auto v = json::parse(text);
    EXPECT_TRUE(v) << text;
    return v ? *v : json::Value();
}

// The Provider document's record as the viewer reads it; none when it does not read.
std::optional<workspace_net::ProviderDocument> card_provider(std::string_view text) {
    auto read = workspace_net::read_document<workspace_net::ProviderDocument>(card_json(text));
    if (!read.ok()) return std::nullopt;
    return std::move(read).value();
}

// The base for most tests below. Its group 11 and account 2 match room Docks and account Work of
// card_workspace, and the expected commands repeat its generation 3 and revision "r1", so a
// changed number here has to change there too. Some rows pass it as kProvider.data(); that works
// because the view covers a whole literal, which ends in a null character.
constexpr std::string_view kProvider = R"({"generation": 3, "name": "Scout", "provider": "Codex", "group": 11,
    "account_id": 2, "revision": "r1", "stopped": false, "state": {"busy": true, "models": [["m", "M"]]},
    "switch": {"automatic": false, "allow_paid": true, "eligible": [2], "attempted": [], "handoff": "",
               "new_session_pending": false}})";

workspace_net::CampusOccupant card_seat(std::uint64_t id, std::uint64_t agent, std::string role) {
    workspace_net::CampusOccupant o;
    o.id = id;
    o.agent = agent;
    o.role = std::move(role);
    return o;
}

// Rooms Docks, Mill and a full Loft; agent 7 works in Docks; Codex and Claude accounts.
workspace_net::WorkspaceDocument card_workspace() {
    workspace_net::WorkspaceDocument w;
    w.workspace.emplace();
    w.workspace->id = storage::WorkspaceId{10};
    // These lists are read side by side: one index means one room in group_ids, groups,
    // room_has_space and campus. Index 0 is room 11, Docks, with space and agent 7 in it; index 2
    // is room 13, Loft, without space. A room added to one list needs its entry at the same place
    // in the others.
    w.workspace->group_ids = {storage::GroupId{11}, storage::GroupId{12}, storage::GroupId{13}};
    w.workspace->groups = {"Docks", "Mill", "Loft"};
    w.room_has_space = {json::Value(true), json::Value(true), json::Value(false)};
    w.campus = {{card_seat(64, 7, "Worker")}, {}, {}};
    // Two Codex accounts and one of another provider, so that a test can see the card leave out
    // account 4.
    w.accounts = {{false, 2, "Work", providers::ProviderCli::Codex},
                  {false, 3, "Home", providers::ProviderCli::Codex},
                  {false, 4, "Claude one", providers::ProviderCli::ClaudeCode}};
    // As the host writes it and the viewer reads it back.
    auto read = workspace_net::read_document<workspace_net::WorkspaceDocument>(json::write_to_value(w));
    // A failed read is reported here, and the caller then gets an empty document, so the tests
    // that use it also fail on their own comparisons.
    EXPECT_TRUE(read.ok()) << read.error();
    return read.ok() ? std::move(read).value() : workspace_net::WorkspaceDocument{};
}

// The agent is 7 throughout, the one seated in Docks. An empty result has two possible causes, a
// document that does not read and a record that makes no card, and the caller cannot tell them
// apart. Without a workspace argument the card is built against an empty one, with no rooms and no
// accounts.
std::optional<RemoteAgentCard> card_of(std::string_view provider,
                                       const workspace_net::WorkspaceDocument& workspace = {}) {
    const auto read = card_provider(provider);
    return read ? read_remote_agent_card(7, *read, workspace) : std::nullopt;
}

RemoteAgentCard scout() {
    auto card = card_of(kProvider, card_workspace());
    EXPECT_TRUE(card);
    // The fallback card keeps a failed build from dereferencing an empty optional; the comparisons
    // in the calling test then fail one by one.
    return card ? *card : RemoteAgentCard{};
}

TEST(RemoteAgentCardRead, ACodexAgentsPlanGaugesComeFromItsStatesRateLimits) {
    // The card's Provider document with another provider and state.
    auto document = [](std::string_view provider, std::string_view state) {
        // Starts from kProvider, so only the provider and the state differ between cases. An empty
        // state text removes the member altogether, which is another case than a state without
        // limits.
        json::Value v = card_json(kProvider);
        v.as_object().set("provider", json::Value(provider));
        if (state.empty()) v.as_object().erase("state");
        else v.as_object().set("state", card_json(state));
        return json::write_compact(v);
    };
    // The window length decides which gauge a limit fills, not the name it is stored under: 300
    // minutes are 5 hours and fill "5H", 10080 minutes are 7 days and fill "WEEK". A Codex agent
    // has four gauges even when nothing is reported, while the Claude case has a 300 minute window
    // too and still gets none.
    const struct {
        const char* name;
        std::string document;
        std::vector<bool> known;  // by "5H", "DAY", "WEEK", "MONTH"; empty: no gauges
    } cases[] = {
        {"codex with two windows",
         document("Codex", R"({"busy": false, "rate_limits": {"primary": {"windowDurationMins": 300,)"
                           R"( "usedPercent": 40.5}, "secondary": {"windowDurationMins": 10080, "usedPercent": 120}}})"),
         {true, false, true, false}},
        {"codex without limits", document("Codex", R"({"busy": false})"), {false, false, false, false}},
        {"codex without a state", document("Codex", ""), {false, false, false, false}},
        {"claude", document("Claude", R"({"busy": false, "rate_limits": {"a": {"windowDurationMins": 300,)"
                                      R"( "usedPercent": 4}}})"),
         {}},
    };
    for (const auto& c : cases) {
        const auto provider = card_provider(c.document);
        ASSERT_TRUE(provider) << c.name;
        const std::vector<PlanGauge> gauges = remote_plan_gauges(*provider);
        std::vector<bool> known;
        for (const PlanGauge& g : gauges) known.push_back(g.known);
        EXPECT_EQ(known, c.known) << c.name;
        // The comparison above does not stop the test on a mismatch, so the size is checked again
        // before indexing. Of these cases only the one with two windows gets in here.
        if (gauges.size() == 4 && gauges[0].known) {
            EXPECT_EQ(gauges[0].label, "5H");
            // The reported 40.5 is shown without its fraction.
            EXPECT_EQ(gauges[0].hover, "5H account limit \u00b7 40% used") << c.name;
            // The host reported 120 for the week; the gauge stops at 100.
            EXPECT_FLOAT_EQ(gauges[2].percent, 100.0f) << c.name;
            // A window the host did not send keeps its gauge and says so in the hover text.
            EXPECT_EQ(gauges[1].hover, "DAY account limit \u00b7 not reported") << c.name;
        }
    }
}

TEST(RemoteAgentCardRead, TakesTheAgentFromItsProviderAndWorkspaceDocuments) {
    const RemoteAgentCard card = scout();
    EXPECT_EQ(card.generation, 3u);
    EXPECT_EQ(card.name, "Scout");
    EXPECT_EQ(card.provider_label(), "Codex");
    EXPECT_EQ(card.group, 11u);
    // The document has "busy" true, "stopped" false and no error, which leaves Running.
    EXPECT_EQ(card.phase(), IdentityState::Running);
    EXPECT_TRUE(card.codex);
    EXPECT_EQ(card.revision, "r1");
    EXPECT_EQ(card.environment, "Host");
    // The last value comes from room_has_space. A full room stays in the list, marked false,
    // instead of being dropped.
    const std::vector<RemoteRoom> rooms = {{11, "Docks", true}, {12, "Mill", true}, {13, "Loft", false}};
    EXPECT_EQ(card.rooms, rooms);
    // The provider's accounts only.
    const std::vector<RemoteAccount> accounts = {{2, "Work"}, {3, "Home"}};
    EXPECT_EQ(card.accounts, accounts);
    // Found by looking up the document's account_id 2 among the accounts listed above.
    EXPECT_EQ(card.account_label, "Work");
}

// The generation is the one member a card cannot do without, since the commands carry it back to
// the host. A document without it still reads as a record, as the account policy test shows with
// an empty object; it is the step from record to card that refuses it. Zero is a valid generation,
// and "3" as a text is not converted.
TEST(RemoteAgentCardRead, NeedsANumericGenerationAndFallsBackForTheRest) {
    struct Row {
        const char* why;
        const char* provider;
        bool card;
    } rows[] = {
        {"no generation", R"({"name": "Scout"})", false},
        {"a text generation", R"({"generation": "3"})", false},
        {"a negative generation", R"({"generation": -1})", false},
        {"only a generation", R"({"generation": 0})", true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.why);
        EXPECT_EQ(card_of(r.provider).has_value(), r.card);
    }
    // Account 9 is in no list, because card_of was given no workspace, so the label falls back to
    // "Default". The missing name, provider and state get their own fallbacks in the same way.
    const auto bare = card_of(R"({"generation": 0, "account_id": 9})");
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->name, "Agent");
    EXPECT_EQ(bare->provider_label(), "Provider");
    EXPECT_EQ(bare->account_label, "Default");
    EXPECT_EQ(bare->phase(), IdentityState::Idle);
    EXPECT_FALSE(bare->codex);
    EXPECT_FALSE(bare->group);
}

// Each row takes away the condition that won the row before: first stopped, then the error, then
// busy. The third row keeps an "error" member with an empty text, which counts as no error.
TEST(RemoteAgentCardRead, ShowsStoppedBeforeAnErrorBeforeBusy) {
    struct Row {
        const char* provider;
        IdentityState phase;
    } rows[] = {
        {R"({"generation": 1, "stopped": true, "state": {"error": "x", "busy": true}})", IdentityState::Stopped},
        {R"({"generation": 1, "state": {"error": "x", "busy": true}})", IdentityState::Error},
        {R"({"generation": 1, "state": {"error": "", "busy": true}})", IdentityState::Running},
        {R"({"generation": 1, "state": {"busy": false}})", IdentityState::Idle},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.provider);
        EXPECT_EQ(card_of(r.provider)->phase(), r.phase);
    }
}

// A draft holds the host's name it started from, the baseline, and the text in the field. Equal
// texts mean untouched, and both then move to the host's name. Different texts stay as they are,
// baseline included, until the host's name equals the edited one; then both take it and the draft
// follows again. In the fourth row the host says "Ranger" and the baseline remains "Scout".
TEST(RemoteTextDraft, FollowsTheHostUntilEditedAndAgainOnceTheHostCaughtUp) {
    struct Row {
        const char* why;
        RemoteTextDraft before;
        const char* host;
        RemoteTextDraft after;
    } rows[] = {
        {"a new draft takes the host's name", {"", ""}, "Scout", {"Scout", "Scout"}},
        {"untouched: follows a rename elsewhere", {"Scout", "Scout"}, "Ranger", {"Ranger", "Ranger"}},
        {"edited: kept while the host keeps its name", {"Scout", "Scout two"}, "Scout", {"Scout", "Scout two"}},
        {"edited: kept against a rename elsewhere", {"Scout", "Scout two"}, "Ranger", {"Scout", "Scout two"}},
        {"the host took the draft", {"Scout", "Scout two"}, "Scout two", {"Scout two", "Scout two"}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.why);
        RemoteTextDraft draft = r.before;
        draft.follow(r.host);
        EXPECT_EQ(draft, r.after);
    }
}

TEST(RemoteCardCommands, ASavedNameGoesWithTheNameAndRoomTheHostShowed) {
    const RemoteAgentCard card = scout();
    // The texts are the baseline and the edited name; the flag after them is not part of the
    // draft. The spaces around the edited name are there to be trimmed.
    RemoteCardState state{{"Scout", "  Scout two "}, false};
    RemoteCardRequests requests;
    requests.card.name_committed = 1;
    const std::vector<Action> sent = remote_card_commands(card, state, requests, true);
    ASSERT_EQ(sent.size(), 1u);
    // In order: agent, generation, the name the host showed, the new name without its outer
    // spaces, the room the host showed and the room wanted. A rename alone repeats room 11 in both
    // places.
    EXPECT_EQ(sent[0], (Action{Action::AgentPresentation{7, 3, "Scout", "Scout two", 11, 11}}));
    // The draft stays until the host shows the new name.
    EXPECT_EQ(state.name.edited, "  Scout two ");
}

TEST(RemoteCardCommands, ARoomChoiceMovesTheAgentWithItsDraftName) {
    const RemoteAgentCard card = scout();
    RemoteCardState state{{"Scout", "Scout"}, false};
    RemoteCardRequests requests;
    // No name is committed here; the room choice alone is enough to send. Name and room travel in
    // one command, so the draft's name goes along even though it did not change, and only the last
    // number differs: 11 becomes 12.
    requests.room = 12;
    EXPECT_EQ(remote_card_commands(card, state, requests, true),
              (std::vector<Action>{Action{Action::AgentPresentation{7, 3, "Scout", "Scout", 11, 12}}}));
}

// Each row fails one condition and would otherwise send something. Without a known room there is
// nothing to put in the command as the room the host showed, so even a real rename stays unsent.
// Room 12 exists in the workspace and is refused only because the agent is a workspace manager.
TEST(RemoteCardCommands, NothingIsSentThatTheHostCouldNotTakeOrThatChangesNothing) {
    struct Row {
        const char* why;
        const char* provider;
        RemoteTextDraft name;
        std::optional<std::uint64_t> room;
        bool allowed;
    } rows[] = {
        {"not allowed", kProvider.data(), {"Scout", "Scout two"}, std::nullopt, false},
        {"the same name, spaces aside", kProvider.data(), {"Scout", " Scout "}, std::nullopt, true},
        {"the agent's own room", kProvider.data(), {"Scout", "Scout"}, 11, true},
        {"a room the workspace does not have", kProvider.data(), {"Scout", "Scout"}, 99, true},
        {"the agent's room unknown", R"({"generation": 3, "name": "Scout"})", {"Scout", "Scout two"}, std::nullopt,
         true},
        {"a workspace manager keeps its room", R"({"generation": 3, "name": "Scout", "group": 11,
            "workspace_manager": true})", {"Scout", "Scout"}, 12, true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.why);
        auto card = card_of(r.provider, card_workspace());
        ASSERT_TRUE(card);
        RemoteCardState state{r.name, false};
        RemoteCardRequests requests;
        // Set for every row, so the room rows also show that committing an unchanged name sends
        // nothing.
        requests.card.name_committed = 1;
        requests.room = r.room;
        EXPECT_TRUE(remote_card_commands(*card, state, requests, r.allowed).empty());
        EXPECT_EQ(state.name, r.name);  // the draft is kept
    }
}

// A commit that may not be sent yet is remembered in save_pending. The second call has no request
// and changes nothing; the third is allowed and sends the name without a new commit.
TEST(RemoteCardCommands, ANameCommittedWithoutAdministrationIsSavedOnceItIsBack) {
    const RemoteAgentCard card = scout();
    RemoteCardState state{{"Scout", "Scout two"}, false};
    RemoteCardRequests commit;
    commit.card.name_committed = 1;
    EXPECT_TRUE(remote_card_commands(card, state, commit, false).empty());
    EXPECT_TRUE(state.save_pending);
    EXPECT_TRUE(remote_card_commands(card, state, {}, false).empty());
    EXPECT_EQ(remote_card_commands(card, state, {}, true),
              (std::vector<Action>{Action{Action::AgentPresentation{7, 3, "Scout", "Scout two", 11, 11}}}));
    EXPECT_FALSE(state.save_pending);
    // The draft still differs from the card's "Scout" at this point. Only a commit or a waiting
    // save sends it, so the difference alone does not send the name again on later calls.
    EXPECT_TRUE(remote_card_commands(card, state, {}, true).empty()) << "sent once";
    // Escape, or a new edit, drops what waited.
    for (auto request : {&IdentityCardRequests::name_cancelled, &IdentityCardRequests::name_focus_gained}) {
        // Set up anew for each turn, with the last member, save_pending, true. Administration is
        // allowed in the call below, so a save that was not dropped would show up as a command.
        state = {{"Scout", "Scout two"}, false, true};
        RemoteCardRequests r;
        r.card.*request = 1;
        EXPECT_TRUE(remote_card_commands(card, state, r, true).empty());
        EXPECT_FALSE(state.save_pending);
    }
}

TEST(RemoteCardCommands, FocusKeepsTheHostsNameAsBaselineAndEscapeDiscardsTheDraft) {
    const RemoteAgentCard card = scout();
    // The draft is untouched but behind the host, which already says "Scout". After the focus its
    // baseline must be the host's present name, or the later edit would be measured against "Old".
    RemoteCardState state{{"Old", "Old"}, false};
    RemoteCardRequests focus;
    focus.card.name_focus_gained = 1;
    EXPECT_TRUE(remote_card_commands(card, state, focus, true).empty());
    EXPECT_EQ(state.name.baseline, "Scout");

    state.name.edited = "Scout two";
    RemoteCardRequests escape;
    escape.card.name_cancelled = 1;
    // Both requests arrive in one call, and the cancel has to win. Otherwise leaving the field
    // with Escape would save the very text the user gave up.
    escape.card.name_committed = 1;  // the field lost its focus with Escape
    EXPECT_TRUE(remote_card_commands(card, state, escape, true).empty());
    EXPECT_EQ(state.name, (RemoteTextDraft{"Scout", "Scout"}));
}

TEST(RemoteCardCommands, StopWaitsForItsConfirmation) {
    const RemoteAgentCard card = scout();
    RemoteCardState state;
    // The stop takes two calls: the request only raises stop_confirm, and a later stop_answer
    // decides. An answer has three states, none, false and true; false lowers the flag without
    // sending.
    RemoteCardRequests stop;
    stop.card.retire_requested = 1;
    EXPECT_TRUE(remote_card_commands(card, state, stop, true).empty());
    EXPECT_TRUE(state.stop_confirm);

    RemoteCardRequests refuse;
    refuse.stop_answer = false;
    EXPECT_TRUE(remote_card_commands(card, state, refuse, true).empty());
    EXPECT_FALSE(state.stop_confirm);

    // Raised by hand, because the refusal above has just lowered it.
    state.stop_confirm = true;
    RemoteCardRequests confirm;
    confirm.stop_answer = true;
    // The last value of AgentControl is false for a stop; an interrupt sends true, as the next
    // test shows.
    EXPECT_EQ(remote_card_commands(card, state, confirm, true),
              (std::vector<Action>{Action{Action::AgentControl{7, 3, false}}}));
    EXPECT_FALSE(state.stop_confirm);

    // A confirmation while the host does not allow administration sends nothing and closes.
    state.stop_confirm = true;
    EXPECT_TRUE(remote_card_commands(card, state, confirm, false).empty());
    EXPECT_FALSE(state.stop_confirm);
}

// All requests of one call are served together, and the commands come out in a fixed order:
// interrupt, account switch, then the two maintenance commands, which differ only in their last
// flag. The comparison is of whole vectors, so another order fails. The same requests without
// permission send nothing.
TEST(RemoteCardCommands, InterruptAccountAndMaintenanceInTheirOrder) {
    const RemoteAgentCard card = scout();
    RemoteCardState state{{"Scout", "Scout"}, false};
    RemoteCardRequests r;
    r.card.interrupt_requested = 1;
    r.account = 3;
    r.maintenance.update_clicked = 1;
    r.maintenance.restart_clicked = 1;
    EXPECT_EQ(remote_card_commands(card, state, r, true),
              (std::vector<Action>{Action{Action::AgentControl{7, 3, true}}, Action{Action::SwitchAccount{7, 3, 3}},
                                   Action{Action::ProviderMaintenance{7, 3, false}},
                                   Action{Action::ProviderMaintenance{7, 3, true}}}));
    EXPECT_TRUE(remote_card_commands(card, state, r, false).empty());
    // The account in use is no switch.
    RemoteCardRequests same;
    same.account = 2;
    EXPECT_TRUE(remote_card_commands(card, state, same, true).empty());
}

// The draft remembers the revision of the card it was made from, "r1", and the command sends that
// one, so the host can tell which policy the edit started from. The eligible accounts keep the
// order of the draft: {3, 2} is not sorted.
TEST(RemoteAccountPolicy, TheDraftKeepsItsRevisionAndSavesWhatWasEdited) {
    const RemoteAgentCard card = scout();
    const auto provider = card_provider(kProvider);
    ASSERT_TRUE(provider);
    AccountSwitchPolicyDraft draft = remote_policy_draft(card, provider->desk.account_switch);
    EXPECT_TRUE(draft.policy.allow_paid);
    EXPECT_EQ(draft.policy.eligible, (std::vector<std::uint64_t>{2}));
    EXPECT_FALSE(remote_policy_changed(draft, card));
    draft.policy.eligible = {3, 2};
    draft.reset = true;
    EXPECT_EQ(remote_policy_command(card, draft),
              (Action{Action::AccountPolicy{7, 3, "r1", false, true, {3, 2}, true}}));
    // Only the revision differs in this card; the comparison needs no look at the policy itself.
    RemoteAgentCard later = card;
    later.revision = "r2";
    EXPECT_TRUE(remote_policy_changed(draft, later));
    // A policy that is no object does not read; a document without one has the default policy.
    EXPECT_FALSE(card_provider(R"({"switch": 4})"));
    EXPECT_EQ(card_provider(R"({})")->desk.account_switch, storage::AccountSwitch{});
}

// The stored list runs from oldest to newest and the entries come out reversed. An entry holds the
// label, the history key and the session id. An empty session id becomes nullopt, while an empty
// key is kept as it is.
TEST(RemoteConversationHistory, NewestFirstWithTheirLabelsAndTheResumedAgentOnceActive) {
    auto session = [](std::string label, std::string id) {
        storage::ProviderSessionRecord r;
        r.label = std::move(label);
        r.session_id = std::move(id);
        return r;
    };
    workspace_net::WorkspaceDocument workspace;
    workspace.history = {{"k1", session("First", "s1")}, {"k2", session("", "")}, {"", session("", "s3")}};
    const std::vector<RemoteHistoryEntry> entries = remote_history_entries(&workspace, kProviderSessionLabel);
    const std::vector<RemoteHistoryEntry> expected = {
        {"Provider session", "", "s3"}, {"Provider session", "k2", std::nullopt}, {"First", "k1", "s1"}};
    EXPECT_EQ(entries, expected);
    // The command names the conversation by its history key "k1", not by its session id "s1".
    EXPECT_EQ(resume_history_command(entries[2]), (Action{Action::ResumeHistory{"k1"}}));
    EXPECT_TRUE(remote_history_entries(nullptr, kProviderSessionLabel).empty());
    // The sidebar's buttons name a session without a label "Conversation".
    const std::vector<RemoteHistoryEntry> sidebar = remote_history_entries(&workspace, kSidebarHistoryLabel);
    const std::vector<RemoteHistoryEntry> sidebar_expected = {
        {"Conversation", "", "s3"}, {"Conversation", "k2", std::nullopt}, {"First", "k1", "s1"}};
    EXPECT_EQ(sidebar, sidebar_expected);

    // Both agents below share session "s1", so that only the active flag can tell them apart.
    auto agent = [](std::uint64_t id, bool active) {
        manager::AgentRecord a;
        a.id = id;
        a.session_id = "s1";
        a.active = active;
        return a;
    };
    workspace_net::ManagerDocument manager;
    manager.agents = {agent(4, false), agent(5, true)};
    // Agent 4 comes first with the same session but is not active, so the search goes on to 5. An
    // unknown session and a missing manager document both give no agent.
    EXPECT_EQ(resumed_session_agent(&manager, "s1"), 5u);
    EXPECT_FALSE(resumed_session_agent(&manager, "s2"));
    EXPECT_FALSE(resumed_session_agent(nullptr, "s1"));
}

}  // namespace
}  // namespace vantoril::window
