// The remote agent card's model: what it reads of the host's documents, how
// its name draft follows the host, and the commands its requests become.
#include "desks/remote_agent_card.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "json/text_reader.h"

namespace vantoril::window {
namespace {

using workspace_net::Action;

json::Value card_json(std::string_view text) {
    auto v = json::parse(text);
    EXPECT_TRUE(v) << text;
    return v ? *v : json::Value();
}

constexpr std::string_view kProvider = R"({"generation": 3, "name": "Scout", "provider": "Codex", "group": 11,
    "account_id": 2, "revision": "r1", "stopped": false, "state": {"busy": true, "models": [["m", "M"]]},
    "switch": {"automatic": false, "allow_paid": true, "eligible": [2], "attempted": [], "handoff": "",
               "new_session_pending": false}})";
constexpr std::string_view kWorkspace = R"({"workspace": {"group_ids": [11, 12, 13], "groups": ["Docks", "Mill", "Loft"]},
    "room_has_space": [true, true, false],
    "campus": [[{"id": 64, "agent": 7, "role": "Worker"}], [], []],
    "accounts": [{"id": 2, "name": "Work", "provider": "Codex"}, {"id": 3, "name": "Home", "provider": "codex"},
                 {"id": 4, "name": "Claude one", "provider": "Claude"}, {"name": "No id", "provider": "Codex"}]})";

RemoteAgentCard scout() {
    auto card = read_remote_agent_card(7, card_json(kProvider), card_json(kWorkspace));
    EXPECT_TRUE(card);
    return card ? *card : RemoteAgentCard{};
}

TEST(RemoteAgentCardRead, TakesTheAgentFromItsProviderAndWorkspaceDocuments) {
    const RemoteAgentCard card = scout();
    EXPECT_EQ(card.generation, 3u);
    EXPECT_EQ(card.name, "Scout");
    EXPECT_EQ(card.provider_label(), "Codex");
    EXPECT_EQ(card.group, 11u);
    EXPECT_EQ(card.phase(), IdentityState::Running);
    EXPECT_TRUE(card.codex);
    EXPECT_EQ(card.revision, "r1");
    EXPECT_EQ(card.environment, "Host");
    const std::vector<RemoteRoom> rooms = {{11, "Docks", true}, {12, "Mill", true}, {13, "Loft", false}};
    EXPECT_EQ(card.rooms, rooms);
    // The provider's accounts only, its kind compared without case.
    const std::vector<RemoteAccount> accounts = {{2, "Work"}, {3, "Home"}};
    EXPECT_EQ(card.accounts, accounts);
    EXPECT_EQ(card.account_label, "Work");
}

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
        EXPECT_EQ(read_remote_agent_card(7, card_json(r.provider), card_json("{}")).has_value(), r.card);
    }
    const auto bare = read_remote_agent_card(7, card_json(R"({"generation": 0, "account_id": 9})"), card_json("{}"));
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->name, "Agent");
    EXPECT_EQ(bare->provider_label(), "Provider");
    EXPECT_EQ(bare->account_label, "Default");
    EXPECT_EQ(bare->phase(), IdentityState::Idle);
    EXPECT_FALSE(bare->codex);
    EXPECT_FALSE(bare->group);
}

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
        EXPECT_EQ(read_remote_agent_card(7, card_json(r.provider), card_json("{}"))->phase(), r.phase);
    }
}

TEST(RemoteNameDraft, FollowsTheHostUntilEditedAndAgainOnceTheHostCaughtUp) {
    struct Row {
        const char* why;
        RemoteNameDraft before;
        const char* host;
        RemoteNameDraft after;
    } rows[] = {
        {"a new draft takes the host's name", {"", ""}, "Scout", {"Scout", "Scout"}},
        {"untouched: follows a rename elsewhere", {"Scout", "Scout"}, "Ranger", {"Ranger", "Ranger"}},
        {"edited: kept while the host keeps its name", {"Scout", "Scout two"}, "Scout", {"Scout", "Scout two"}},
        {"edited: kept against a rename elsewhere", {"Scout", "Scout two"}, "Ranger", {"Scout", "Scout two"}},
        {"the host took the draft", {"Scout", "Scout two"}, "Scout two", {"Scout two", "Scout two"}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.why);
        RemoteNameDraft draft = r.before;
        follow_remote_name_draft(draft, r.host);
        EXPECT_EQ(draft, r.after);
    }
}

TEST(RemoteCardCommands, ASavedNameGoesWithTheNameAndRoomTheHostShowed) {
    const RemoteAgentCard card = scout();
    RemoteCardState state{{"Scout", "  Scout two "}, false};
    RemoteCardRequests requests;
    requests.card.name_committed = 1;
    const std::vector<Action> sent = remote_card_commands(card, state, requests, true);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0], (Action{Action::AgentPresentation{7, 3, "Scout", "Scout two", 11, 11}}));
    // The draft stays until the host shows the new name.
    EXPECT_EQ(state.name.draft, "  Scout two ");
}

TEST(RemoteCardCommands, ARoomChoiceMovesTheAgentWithItsDraftName) {
    const RemoteAgentCard card = scout();
    RemoteCardState state{{"Scout", "Scout"}, false};
    RemoteCardRequests requests;
    requests.room = 12;
    EXPECT_EQ(remote_card_commands(card, state, requests, true),
              (std::vector<Action>{Action{Action::AgentPresentation{7, 3, "Scout", "Scout", 11, 12}}}));
}

TEST(RemoteCardCommands, NothingIsSentThatTheHostCouldNotTakeOrThatChangesNothing) {
    struct Row {
        const char* why;
        const char* provider;
        RemoteNameDraft name;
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
        auto card = read_remote_agent_card(7, card_json(r.provider), card_json(kWorkspace));
        ASSERT_TRUE(card);
        RemoteCardState state{r.name, false};
        RemoteCardRequests requests;
        requests.card.name_committed = 1;
        requests.room = r.room;
        EXPECT_TRUE(remote_card_commands(*card, state, requests, r.allowed).empty());
        EXPECT_EQ(state.name, r.name);  // the draft is kept
    }
}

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
    EXPECT_TRUE(remote_card_commands(card, state, {}, true).empty()) << "sent once";
    // Escape, or a new edit, drops what waited.
    for (auto request : {&IdentityCardRequests::name_cancelled, &IdentityCardRequests::name_focus_gained}) {
        state = {{"Scout", "Scout two"}, false, true};
        RemoteCardRequests r;
        r.card.*request = 1;
        EXPECT_TRUE(remote_card_commands(card, state, r, true).empty());
        EXPECT_FALSE(state.save_pending);
    }
}

TEST(RemoteCardCommands, FocusKeepsTheHostsNameAsBaselineAndEscapeDiscardsTheDraft) {
    const RemoteAgentCard card = scout();
    RemoteCardState state{{"Old", "Old"}, false};
    RemoteCardRequests focus;
    focus.card.name_focus_gained = 1;
    EXPECT_TRUE(remote_card_commands(card, state, focus, true).empty());
    EXPECT_EQ(state.name.baseline, "Scout");

    state.name.draft = "Scout two";
    RemoteCardRequests escape;
    escape.card.name_cancelled = 1;
    escape.card.name_committed = 1;  // the field lost its focus with Escape
    EXPECT_TRUE(remote_card_commands(card, state, escape, true).empty());
    EXPECT_EQ(state.name, (RemoteNameDraft{"Scout", "Scout"}));
}

TEST(RemoteCardCommands, StopWaitsForItsConfirmation) {
    const RemoteAgentCard card = scout();
    RemoteCardState state;
    RemoteCardRequests stop;
    stop.card.retire_requested = 1;
    EXPECT_TRUE(remote_card_commands(card, state, stop, true).empty());
    EXPECT_TRUE(state.stop_confirm);

    RemoteCardRequests refuse;
    refuse.stop_answer = false;
    EXPECT_TRUE(remote_card_commands(card, state, refuse, true).empty());
    EXPECT_FALSE(state.stop_confirm);

    state.stop_confirm = true;
    RemoteCardRequests confirm;
    confirm.stop_answer = true;
    EXPECT_EQ(remote_card_commands(card, state, confirm, true),
              (std::vector<Action>{Action{Action::AgentControl{7, 3, false}}}));
    EXPECT_FALSE(state.stop_confirm);

    // A confirmation while the host does not allow administration sends nothing and closes.
    state.stop_confirm = true;
    EXPECT_TRUE(remote_card_commands(card, state, confirm, false).empty());
    EXPECT_FALSE(state.stop_confirm);
}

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

TEST(RemoteAccountPolicy, TheDraftKeepsItsRevisionAndSavesWhatWasEdited) {
    const RemoteAgentCard card = scout();
    const auto policy = read_remote_account_switch(card_json(kProvider));
    ASSERT_TRUE(policy);
    RemotePolicyDraft draft = remote_policy_draft(card, *policy);
    EXPECT_FALSE(remote_policy_changed(draft, card));
    draft.policy.eligible = {3, 2};
    draft.reset = true;
    EXPECT_EQ(remote_policy_command(card, draft),
              (Action{Action::AccountPolicy{7, 3, "r1", false, true, {3, 2}, true}}));
    RemoteAgentCard later = card;
    later.revision = "r2";
    EXPECT_TRUE(remote_policy_changed(draft, later));
    EXPECT_FALSE(read_remote_account_switch(card_json(R"({"switch": 4})")));
    EXPECT_FALSE(read_remote_account_switch(card_json(R"({})")));
}

TEST(RemoteConversationHistory, NewestFirstWithTheirLabelsAndTheResumedAgentOnceActive) {
    const json::Value workspace = card_json(R"({"history": [
        {"key": "k1", "session": {"label": "First", "session_id": "s1"}},
        {"key": "k2", "session": {"label": 5}},
        {"session": {"session_id": "s3"}}]})");
    const std::vector<RemoteHistoryEntry> entries = remote_history_entries(&workspace);
    const std::vector<RemoteHistoryEntry> expected = {
        {"Provider session", "", "s3"}, {"Provider session", "k2", std::nullopt}, {"First", "k1", "s1"}};
    EXPECT_EQ(entries, expected);
    EXPECT_EQ(resume_history_command(entries[2]), (Action{Action::ResumeHistory{"k1"}}));
    EXPECT_TRUE(remote_history_entries(nullptr).empty());

    const json::Value manager = card_json(R"({"agents": [{"id": 4, "session_id": "s1", "active": false},
                                                        {"id": 5, "session_id": "s1", "active": true}]})");
    EXPECT_EQ(resumed_session_agent(&manager, "s1"), 5u);
    EXPECT_FALSE(resumed_session_agent(&manager, "s2"));
    EXPECT_FALSE(resumed_session_agent(nullptr, "s1"));
}

}  // namespace
}  // namespace vantoril::window
