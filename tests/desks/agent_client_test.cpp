// The one answer path over the agent-client interface: whichever protocol
// the agent speaks, an answer that no longer names the pending request of the
// same running process is refused with the same text and reaches no provider.
#include "desks/agent_client.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "agents/acp/acp_conversation.h"
#include "agents/claude/claude_conversation.h"
#include "agents/claude/claude_history.h"
#include "agents/claude/claude_records.h"
#include "agents/codex/codex_approvals.h"
#include "agents/codex/codex_models.h"
#include "agents/codex/codex_session.h"
#include "agents/codex/codex_start_worker.h"
#include "desks/agent_adapters.h"
#include "json/text_reader.h"
#include "json/writer.h"
#include "desks/agent_approvals.h"
#include "desks/agent_sessions.h"
#include "desks/remote_agent_requests.h"
#include "conversation/console_state.h"
#include "support/files.h"

namespace vantoril::window {
namespace {

// An ACP or Claude conversation whose session waits on permission request 7.
template <class Conversation>
Conversation waiting_conversation() {
    // One body serves both conversation types because they share these member names. The option
    // ids "allow" and "reject" matter to later tests: they are what a button or a viewer answers
    // with, not the labels "Allow" and "Reject".
    Conversation c;
    c.initialized = true;
    c.session_id = "session-1";
    c.display.pending_permissions.push_back(
        {"Run a command", {{"allow", "Allow", "allow_once"}, {"reject", "Reject", "reject_once"}},
         json::Value(std::int64_t{7}), std::nullopt});
    return c;
}

// One provider: its client with request 7 pending, and the changes that make
// the card of that request stale.
struct Provider {
    // The name goes into the failure trace, so a failing row tells which protocol it ran against.
    std::string_view name;
    std::string_view allow;  // the answer of the card's allowing button
    // Builds a new client on every call. The tests change the client they get, so sharing one
    // between cases would let one case spoil the next.
    std::function<std::unique_ptr<AgentClient>()> make;
    // Changes the session or thread id and leaves request 7 pending, so a refusal afterwards can
    // come from the changed session alone.
    std::function<void(AgentClient&)> new_session;
    // The opposite change: the request is dropped while the session id stays as it was when the
    // card was made.
    std::function<void(AgentClient&)> withdraw;
};

// The order is relied on by index further down: 0 is Codex, 1 is ACP and 2 is Claude. The Codex
// answer "0" is the number of CodexApprovalChoice::Accept as text, while the other two answer with
// the option id "allow".
const Provider kProviders[] = {
    {"Codex", "0",
     [] {
         auto session = std::make_unique<agents::CodexSession>();
         session->state = true;
         session->thread_id = "thread-1";
         session->pending_server_requests.push_back(
             {"item/commandExecution/requestApproval", json::Value(std::int64_t{7}), json::Value(json::Object{})});
         return make_codex_client(std::move(session));
     },
     [](AgentClient& c) { codex_of(c)->thread_id = "thread-2"; },
     [](AgentClient& c) { codex_of(c)->pending_server_requests.clear(); }},
    {"ACP", "allow",
     [] { return make_acp_client(waiting_conversation<agents::AcpConversation>()); },
     [](AgentClient& c) { acp_of(c)->session_id = "session-2"; },
     [](AgentClient& c) { acp_of(c)->display.pending_permissions.clear(); }},
    {"Claude", "allow",
     [] { return make_claude_client(waiting_conversation<agents::ClaudeConversation>()); },
     [](AgentClient& c) { claude_of(c)->session_id = "session-2"; },
     [](AgentClient& c) { claude_of(c)->display.pending_permissions.clear(); }},
};

// Puts one client on a desk as agent 3, generation 2, the pair the cards are checked for. The
// workspace is not set here; tests that go through the strip set it to 5 themselves.
std::vector<AgentSession> desk_with(std::unique_ptr<AgentClient> client) {
    std::vector<AgentSession> agents(1);
    agents[0].facts.agent_id = 3;
    agents[0].facts.generation = 2;
    agents[0].state = std::make_unique<AgentSessionState>();
    agents[0].state->client = std::move(client);
    return agents;
}

TEST(AgentClientAnswers, AStaleAnswerIsRefusedAlikeForEveryProvider) {
    struct Stale {
        std::string_view what;
        // Gets the client and the answer together because a row may spoil either side: the first
        // four rows edit the answer, and the last two change the provider after the card was made.
        std::function<void(const Provider&, AgentClient&, ApprovalAnswer&)> make_stale;
    };
    // The fingerprint row flips the lowest bit of the first character, so the length stays the
    // same and the content alone differs; this needs a fingerprint that is not empty. The process
    // row takes generation 2 down to 1, while the desk stays at 2.
    const Stale stale[] = {
        {"an earlier process", [](const Provider&, AgentClient&, ApprovalAnswer& a) { a.agent.generation -= 1; }},
        {"another agent", [](const Provider&, AgentClient&, ApprovalAnswer& a) { a.agent.agent_id += 1; }},
        {"an unknown request", [](const Provider&, AgentClient&, ApprovalAnswer& a) { a.request_id = "8"; }},
        {"a changed fingerprint", [](const Provider&, AgentClient&, ApprovalAnswer& a) { a.fingerprint[0] ^= 1; }},
        {"a new provider session", [](const Provider& p, AgentClient& c, ApprovalAnswer&) { p.new_session(c); }},
        {"a withdrawn request", [](const Provider& p, AgentClient& c, ApprovalAnswer&) { p.withdraw(c); }},
    };
    for (const Provider& provider : kProviders) {
        for (const Stale& with : stale) {
            SCOPED_TRACE(std::string(provider.name) + ": " + std::string(with.what));
            // A new desk for each pair of provider and row, since make_stale may leave the client
            // without its session id or its request.
            std::vector<AgentSession> agents = desk_with(provider.make());
            const std::vector<ApprovalCard> cards = pending_approval_cards(agents[0]);
            ASSERT_EQ(cards.size(), 1u);
            // The provider's id is the JSON number 7; the card carries it as text, which is why
            // the unknown request above is the string "8".
            EXPECT_EQ(cards[0].request_id, "7");
            EXPECT_EQ(cards[0].agent.agent_id, 3u);
            EXPECT_EQ(cards[0].agent.generation, 2u);
            // The button is looked up by its answer and not by its position, so the test does not
            // depend on the order of the buttons.
            const auto button = std::find_if(cards[0].buttons.begin(), cards[0].buttons.end(),
                                             [&](const ApprovalButton& b) { return b.answer == provider.allow; });
            ASSERT_NE(button, cards[0].buttons.end());

            // A button's answer and a question form's answers take the same lookup.
            ApprovalAnswer answer = answer_from_card(cards[0], *button);
            // Both answers are built before anything is made stale, as a user answers a card drawn
            // earlier. Building them afterwards would read a changed fingerprint or session only
            // if the card were read again, and would blur what is tested.
            ApprovalAnswer answers = answers_from_card(cards[0], json::Value(json::Object{}));
            (void)agents[0].state->question_form.state_for(approval_card_key(cards[0]));
            // The change is applied once for each answer. Rows that edit the answer need both
            // calls, since each answer is its own object; rows that change the client just repeat
            // the same assignment or clear.
            with.make_stale(provider, *agents[0].state->client, answer);
            with.make_stale(provider, *agents[0].state->client, answers);
            EXPECT_EQ(answer_agent_request(agents, answer).error(), kStaleApproval);
            EXPECT_EQ(answer_agent_request(agents, answers).error(), kStaleApproval);
            // The form was given an entry for this card before the change, so it would be empty
            // here only if a refused answer had dropped that entry.
            EXPECT_FALSE(agents[0].state->question_form.empty()) << "a refusal keeps what the user typed";
        }
    }
}

TEST(AgentClientAnswers, TheStripsAnswerSaysWhichCheckRefusedIt) {
    struct Check {
        std::string_view what;
        // The workspace the strip's entry belongs to and the one active now. They differ in the
        // first row alone, 6 against 5; in the others both are 5, so the workspace check passes
        // and a later one has to refuse.
        std::uint64_t entry_workspace, active_workspace;
        // Takes the whole session and not just the client, because two rows change its facts: the
        // exited flag and the workspace id.
        std::function<void(ApprovalAnswer&, AgentSession&)> change;
        std::string_view sentence;  // after "Approval" or "Permission"
    };
    // Each row spoils one thing. Where the lookup of the previous test has a single text for
    // everything stale, the strip tells a missing request from a changed one: id "8" is no longer
    // pending, while id "7" with another fingerprint is stale.
    const Check checks[] = {
        {"another workspace's entry", 6, 5, [](ApprovalAnswer&, AgentSession&) {},
         " is for a workspace that is no longer active"},
        {"an earlier process", 5, 5, [](ApprovalAnswer& a, AgentSession&) { a.agent.generation -= 1; },
         " source is no longer active"},
        {"an exited agent", 5, 5, [](ApprovalAnswer&, AgentSession& s) { s.facts.exited = true; },
         " source is no longer active"},
        {"an agent of another workspace", 5, 5, [](ApprovalAnswer&, AgentSession& s) { s.facts.workspace_id = storage::WorkspaceId{6}; },
         " source is no longer active"},
        {"an unknown request", 5, 5, [](ApprovalAnswer& a, AgentSession&) { a.request_id = "8"; },
         " is no longer pending"},
        {"a changed request", 5, 5, [](ApprovalAnswer& a, AgentSession&) { a.fingerprint[0] ^= 1; },
         " is stale: the provider request changed"},
    };
    for (const Provider& provider : kProviders) {
        for (const Check& check : checks) {
            SCOPED_TRACE(std::string(provider.name) + ": " + std::string(check.what));
            std::vector<AgentSession> agents = desk_with(provider.make());
            // Matches the workspace passed to approval_notices and the active workspace of the
            // checks; the row for an agent of another workspace later moves it to 6.
            agents[0].facts.workspace_id = storage::WorkspaceId{5};
            const std::vector<ApprovalCard> cards = pending_approval_cards(agents[0]);
            ASSERT_EQ(cards.size(), 1u);
            // A hand-made button with nothing but its answer filled in is enough to build an
            // answer from the card.
            ApprovalButton allow;
            allow.answer = std::string(provider.allow);
            // The card's kind decides the noun, which then picks the expected key prefix and
            // begins the expected sentence, so one table of checks serves approvals and
            // permissions alike.
            const std::string noun = cards[0].kind == NoticeKind::Permission ? "Permission" : "Approval";
            // The entry's key names the exact request by its fingerprint.
            const std::vector<Notice> entries = approval_notices(agents, storage::WorkspaceId{5});
            ASSERT_EQ(entries.size(), 1u);
            // For agent 3 in generation 2 a permission gives "permission:3:2:" followed by the
            // fingerprint. A restarted agent or a changed request therefore gets a different key.
            EXPECT_EQ(entries[0].key, (noun == "Permission" ? "permission:3:2:" : "approval:3:2:") + cards[0].fingerprint);
            ApprovalAnswer answer = answer_from_card(cards[0], allow);
            // Runs after the entry and the answer were made, so the strip is answering with
            // something that was right a moment before.
            check.change(answer, agents[0]);
            const Result<void> answered =
                answer_strip_request(agents, answer, cards[0].kind, storage::WorkspaceId{check.entry_workspace}, storage::WorkspaceId{check.active_workspace});
            ASSERT_FALSE(answered);
            EXPECT_EQ(answered.error(), noun + std::string(check.sentence));
            // The row for an exited agent leaves this flag set. It is cleared so that the count
            // below depends on the request and not on the exit.
            agents[0].facts.exited = false;
            EXPECT_EQ(pending_approval_cards(agents[0]).size(), 1u) << "a refusal leaves the request pending";
        }
    }
}

// The strip offers a Codex request's accept and decline, when the request
// allows them; the card keeps every allowed choice.
TEST(AgentClientAnswers, TheStripOffersOnlyAcceptAndDeclineOfACodexRequest) {
    struct Case {
        std::string_view what;
        std::string_view params;
        // The answers are CodexApprovalChoice numbers as text. The rows show the mapping: 0 is
        // accept, 1 accept for the session, 2 accept with the proposed rule, 3 decline and 4
        // cancel.
        std::vector<std::string> card;   // the card's answers
        std::vector<std::string> strip;  // the strip's
        // Defaults to empty, so a row that leaves it out also states that the card must show no
        // rule.
        std::vector<std::string> rule = {};  // the rule the card shows
    };
    // Without availableDecisions and with a proposed rule, all five choices are on the card. A
    // network request loses choice 2 and shows no rule although one was proposed, and so does the
    // last row, where the listed decisions allow accept alone.
    const Case cases[] = {
        {"every decision", R"({"proposedExecpolicyAmendment": ["npm", "test"]})", {"0", "1", "2", "3", "4"}, {"0", "3"},
         {"npm", "test"}},
        {"no decline", R"({"availableDecisions": ["accept", "acceptForSession", "cancel"]})", {"0", "1", "4"}, {"0"}},
        {"neither", R"({"availableDecisions": ["acceptForSession", "cancel"]})", {"1", "4"}, {}},
        {"a network request", R"({"networkApprovalContext": {"host": "example.org"}, "proposedExecpolicyAmendment": ["curl"]})",
         {"0", "1", "3", "4"}, {"0", "3"}},
        {"a rule that is not offered", R"({"proposedExecpolicyAmendment": ["npm"], "availableDecisions": ["accept"]})",
         {"0"}, {"0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.what));
        // The session is built by hand here because kProviders gives its Codex request empty
        // parameters, and the parameters are what these rows vary.
        auto session = std::make_unique<agents::CodexSession>();
        session->state = true;
        session->thread_id = "thread-1";
        session->pending_server_requests.push_back(
            {"item/commandExecution/requestApproval", json::Value(std::int64_t{7}), *json::parse(c.params)});
        std::vector<AgentSession> agents = desk_with(make_codex_client(std::move(session)));
        agents[0].facts.workspace_id = storage::WorkspaceId{5};
        const std::vector<ApprovalCard> cards = pending_approval_cards(agents[0]);
        ASSERT_EQ(cards.size(), 1u);
        std::vector<std::string> on_card;
        for (const ApprovalButton& b : cards[0].buttons) on_card.push_back(b.answer);
        // Compares the lists element by element, so the order of the buttons is checked together
        // with their presence.
        EXPECT_EQ(on_card, c.card);
        EXPECT_EQ(cards[0].saved_rule, c.rule);
        const std::vector<Notice> entries = approval_notices(agents, storage::WorkspaceId{5});
        // The entry is there even when the strip has nothing to offer: in the "neither" row its
        // option list is empty, but the request is still announced.
        ASSERT_EQ(entries.size(), 1u);
        const auto* source = std::get_if<RequestNoticeSource>(&entries[0].source);
        // Fatal, because the loop below reads the options through this pointer.
        ASSERT_NE(source, nullptr);
        std::vector<std::string> on_strip;
        for (const auto& option : source->options) on_strip.push_back(option.id);
        EXPECT_EQ(on_strip, c.strip);
    }
    using agents::CodexApprovalChoice;
    // The input is 4, 3, 1, 0 by number and the result 3, 0: the filter drops the others and does
    // not sort, so decline stays ahead of accept.
    EXPECT_EQ(agents::filter_kinds_zero_or_three({CodexApprovalChoice::Cancel, CodexApprovalChoice::Decline,
                                                  CodexApprovalChoice::AcceptForSession, CodexApprovalChoice::Accept}),
              (std::vector<CodexApprovalChoice>{CodexApprovalChoice::Decline, CodexApprovalChoice::Accept}))
        << "the order given is kept";
}

// The strip's accept and decline reach Codex as its plain yes and no.
TEST(AgentClientAnswers, TheStripsAnswerToACodexRequestIsSentAsItsDecision) {
    // The first value is what the strip's option answers with, the second the word Codex must
    // receive for it.
    const std::pair<std::string_view, std::string_view> cases[] = {{"0", "accept"}, {"3", "decline"}};
    for (const auto& [answer, decision] : cases) {
        SCOPED_TRACE(std::string(decision));
        // The channels stand in for a child process: what the session sends arrives at out_rx,
        // where the test can read it. The other pair is the inbound side, on which nothing is
        // sent.
        auto [out_tx, out_rx] = providers::Channel<json::Value>::make(64);
        auto [in_tx, in_rx] = providers::Channel<providers::ProviderFrame>::make(64);
        auto session = std::make_unique<agents::CodexSession>();
        session->process = providers::ProviderProcess::over_channels(std::move(out_tx), std::move(in_rx));
        session->state = true;
        session->thread_id = "thread-1";
        session->current_turn = agents::CodexTurnContext{std::nullopt, 4, 0};
        session->pending_server_requests.push_back(
            {"item/commandExecution/requestApproval", json::Value(std::int64_t{7}), *json::parse(R"({"command":"ls"})")});
        // Taken before the unique_ptr is moved into the client. The move hands over the pointer
        // and leaves the session where it is, so the reference holds as long as the client on the
        // desk lives.
        agents::CodexSession& codex = *session;
        std::vector<AgentSession> agents = desk_with(make_codex_client(std::move(session)));
        agents[0].facts.workspace_id = storage::WorkspaceId{5};
        const std::vector<Notice> entries = approval_notices(agents, storage::WorkspaceId{5});
        ASSERT_EQ(entries.size(), 1u);
        // The answer comes from the strip's entry and not from a card, so the option ids offered
        // by the entry are shown to be the ones the sending side understands.
        const std::optional<ApprovalAnswer> chosen = answer_from_notice(entries[0], answer);
        ASSERT_TRUE(chosen);
        const Result<void> sent = answer_strip_request(agents, *chosen, entries[0].kind, storage::WorkspaceId{5},
                                                       storage::WorkspaceId{5});
        ASSERT_TRUE(sent) << sent.error();
        // Asked right after the answer returned, so the frame must already be in the channel by
        // then.
        auto frame = out_rx.try_receive();
        ASSERT_TRUE(frame);
        // Compared as exact text. The id goes back as the number 7, the type Codex sent, although
        // the answer carried it as the string "7".
        EXPECT_EQ(json::write_compact(*frame), R"({"id":7,"result":{"decision":")" + std::string(decision) + R"("}})");
        // An answered request leaves the pending list, so the same entry cannot be found and
        // answered a second time.
        EXPECT_TRUE(codex.pending_server_requests.empty());
    }
}

// The counterpart of the test for stale answers: a lookup that refused everything would pass that
// test and fail this one.
TEST(AgentClientAnswers, TheCardsOwnAnswerPassesTheLookupForEveryProvider) {
    for (const Provider& provider : kProviders) {
        SCOPED_TRACE(provider.name);
        std::vector<AgentSession> agents = desk_with(provider.make());
        const std::vector<ApprovalCard> cards = pending_approval_cards(agents[0]);
        ASSERT_EQ(cards.size(), 1u);
        ApprovalButton allow;
        allow.answer = std::string(provider.allow);
        // No provider process runs here: whatever the provider answers, it is not the lookup's refusal.
        EXPECT_NE(answer_agent_request(agents, answer_from_card(cards[0], allow)).error(), kStaleApproval);
    }
}

// Every capability a client offers, asked both through a mutable and a const client.
template <class... Capabilities>
std::vector<CapabilityId> offered_of(AgentClient& client) {
    // The comma fold runs from left to right, so the ids are collected in the order of the
    // template arguments. Expected lists have to be written in that order too.
    std::vector<CapabilityId> out;
    auto ask = [&](auto* mutable_one, const auto* const_one, CapabilityId id) {
        // The pointers differ in constness and are compared as plain addresses. Two nulls are
        // equal as well, so a capability must be offered through both forms or through neither.
        EXPECT_EQ(static_cast<const void*>(mutable_one), static_cast<const void*>(const_one));
        if (mutable_one) out.push_back(id);
    };
    (ask(client.as<Capabilities>(), std::as_const(client).as<Capabilities>(), Capabilities::kId), ...);
    return out;
}

// The list the capability test asks for. A capability that is not named here is not asked for, so
// a new one has to be added before an unexpected offer of it can be noticed.
std::vector<CapabilityId> offered(AgentClient& client) {
    return offered_of<TurnSettings, SetupForm, ReportedSettings, SessionSetup, EffortCommand, TurnActivity,
                      BackgroundTasks, PromptQueue, PeerMessages, AccountMove, WindowToolCalls, ViewerDecisions,
                      NativeTools>(client);
}

std::unique_ptr<AgentClient> starting_codex_client() {
    // The start function returns at once and sends nothing through its sender, so no ready session
    // ever comes from it and the client stays in its starting state.
    return make_starting_codex_client(
        std::make_unique<agents::CodexSessionStart>([](agents::CodexStartChannel::Sender) {}));
}

std::unique_ptr<AgentClient> kiro_client() {
    agents::AcpConversation kiro = waiting_conversation<agents::AcpConversation>();
    // Set before the conversation is moved into the client. It is the one difference from the
    // plain ACP client, and the expected lists show its effect: EffortCommand is added between
    // SessionSetup and TurnActivity.
    kiro.provider = agents::AcpProvider::Kiro;
    return make_acp_client(std::move(kiro));
}

// What only some clients have is asked for; the adapter alone knows which it
// offers, and a Codex client still starting keeps only its turn settings and
// its native tools.
TEST(AgentClientCapabilities, EachProtocolOffersWhatItHasAndNothingElse) {
    using C = CapabilityId;
    struct Expect {
        std::string_view name;
        std::function<std::unique_ptr<AgentClient>()> make;
        std::vector<CapabilityId> offered;
    };
    // The ids in each row follow the order in which offered() asks for them; the same set in
    // another order would fail.
    const Expect expected[] = {
        {"Codex",
         kProviders[0].make,
         {C::TurnSettings, C::SetupForm, C::PeerMessages, C::AccountMove, C::WindowToolCalls,
          C::ViewerDecisions, C::NativeTools}},
        {"Codex starting", starting_codex_client, {C::TurnSettings, C::NativeTools}},
        {"ACP", kProviders[1].make, {C::ReportedSettings, C::SessionSetup, C::TurnActivity}},
        {"Kiro", kiro_client, {C::ReportedSettings, C::SessionSetup, C::EffortCommand, C::TurnActivity}},
        {"Claude", kProviders[2].make, {C::ReportedSettings, C::TurnActivity, C::BackgroundTasks, C::PromptQueue, C::NativeTools}},
    };
    for (const Expect& e : expected) {
        SCOPED_TRACE(std::string(e.name));
        std::unique_ptr<AgentClient> client = e.make();
        EXPECT_EQ(offered(*client), e.offered);
        // The free functions must agree with the capabilities: a catalogue comes from a client
        // with a setup form, so the ready Codex client gives one and the starting one does not.
        EXPECT_EQ(model_catalogue_of(client.get()).has_value(), client->as<SetupForm>() != nullptr);
        EXPECT_EQ(queued_prompts_of(client.get()) != nullptr, client->as<PromptQueue>() != nullptr);
        // Entered for ACP, Kiro and Claude. A name such as "effort" is refused as unknown, which
        // is a different error from a failed send, so no provider process is needed to see it.
        if (ReportedSettings* settings = client->as<ReportedSettings>()) {
            EXPECT_FALSE(settings->setting_pending("mode"));
            EXPECT_EQ(settings->send_session_setting("effort", "high").error(), "Unknown provider setting");
        }
        client->stop();
    }
    // Both helpers accept a null client and answer with nothing, so a caller may ask before a desk
    // has one.
    EXPECT_FALSE(model_catalogue_of(nullptr));
    EXPECT_FALSE(queued_prompts_of(nullptr));

    // Codex queues dynamic tool calls for the window; each is refused and
    // leaves the queue, and the requests stay.
    std::unique_ptr<AgentClient> codex = kProviders[0].make();
    // The fields are the call id, the tool, the id to reply to and the arguments. The entry is put
    // into the queue directly, as no Codex process is there to send it.
    codex_of(*codex)->tool_call_queue.push_back(
        {"call-1", "list_agents", json::Value(std::int64_t{4}), json::Value(json::Object{})});
    codex->as<WindowToolCalls>()->refuse_queued_tool_calls();
    EXPECT_TRUE(codex_of(*codex)->tool_call_queue.empty());
    EXPECT_TRUE(codex->has_pending_requests()) << "refusing queued tool calls leaves the requests";

    // Claude Code's tasks are the client's list.
    std::unique_ptr<AgentClient> claude = kProviders[2].make();
    agents::ProviderTask task;
    task.id = "t1";
    claude_of(*claude)->tasks.push_back(task);
    // Fatal, because front() on an empty list would be undefined behaviour.
    ASSERT_EQ(claude->as<BackgroundTasks>()->provider_tasks().size(), 1u);
    EXPECT_EQ(claude->as<BackgroundTasks>()->provider_tasks().front().id, "t1");
}

// An ACP session counts as untouched (an account switch starts afresh) only
// while nothing was kept or trimmed, nothing waits for an answer and no
// fatal error stands.
TEST(AgentClientCapabilities, AnAcpSessionIsFreshOnlyWhileUntouched) {
    struct Case {
        std::string_view name;
        // Makes one change to a conversation that would otherwise count as fresh, so a false
        // result is due to that change.
        std::function<void(agents::AcpConversation&)> touch;
        bool fresh;
    };
    // The first row changes nothing and must stay fresh. Without it, a check that always said no
    // would satisfy all the others.
    const Case cases[] = {
        {"untouched", [](agents::AcpConversation&) {}, true},
        {"busy", [](agents::AcpConversation& c) { c.busy = true; }, false},
        {"no session", [](agents::AcpConversation& c) { c.session_id.reset(); }, false},
        {"message kept",
         [](agents::AcpConversation& c) {
             c.display.messages.push_back({"You", "hi", std::nullopt});
         },
         false},
        {"history trimmed", [](agents::AcpConversation& c) { c.display.history_trimmed = true; }, false},
        {"permission pending",
         [](agents::AcpConversation& c) {
             c.display.pending_permissions.push_back({"Run", {}, json::Value(std::int64_t{7}), std::nullopt});
         },
         false},
        {"fatal error", [](agents::AcpConversation& c) { c.display.fatal_error = "Turn lost"; }, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(k.name));
        agents::AcpConversation c;
        c.initialized = true;
        c.session_id = "session-1";
        // Set for all cases, so this flag alone does not decide: the six touched rows must come
        // out as not fresh although it is true.
        c.fresh_session = true;
        // The change has to come before the conversation is moved into the client, as c is not
        // used after that.
        k.touch(c);
        std::unique_ptr<AgentClient> client = make_acp_client(std::move(c));
        ASSERT_NE(client->as<SessionSetup>(), nullptr);
        EXPECT_EQ(client->as<SessionSetup>()->fresh_session(), k.fresh);
    }
}

// The setup form's steps and Kiro's effort command are sent where offered
// (and fail without a provider process); an idle interrupt is refused alike.
TEST(AgentClientCapabilities, OfferedStepsAreSentAndAnIdleInterruptIsRefused) {
    std::unique_ptr<AgentClient> codex = kProviders[0].make();
    const Result<void> created = codex->as<SetupForm>()->create_conversation_now("", false);
    ASSERT_FALSE(created) << "no provider process runs here";
    // A failure is expected either way, so the text matters: any error but this one means the
    // readiness check was passed and the step itself was tried.
    EXPECT_NE(created.error(), "Provider is not ready");

    std::unique_ptr<AgentClient> kiro = kiro_client();
    const Result<void> session = kiro->as<SessionSetup>()->create_session_now();
    ASSERT_FALSE(session) << "no provider process runs here";
    EXPECT_NE(session.error(), "Provider is not ready");
    const Result<void> effort = kiro->as<EffortCommand>()->ask_effort_command(std::string("high"));
    ASSERT_FALSE(effort) << "no provider process runs here";
    // The same reasoning as for the session: the call fails, but not with the text for a client
    // that has no effort command.
    EXPECT_NE(effort.error(), kNoEffortCommand) << "Kiro's own command was asked";

    for (const Provider& provider : kProviders) {
        SCOPED_TRACE(provider.name);
        // The temporary client lives until the end of the whole expression, which covers the
        // comparison. These clients have request 7 pending but no turn, so a pending request does
        // not count as a running turn.
        EXPECT_EQ(provider.make()->interrupt().error(), "No turn is running");
    }
}

// The Codex catalogue as the desks read and set it: its models, the model and
// effort in use, the current model's efforts and the description "/effort" shows.
TEST(AgentClientSettings, TheCodexCatalogueIsReadAndSetThroughTheClient) {
    auto session = std::make_unique<agents::CodexSession>();
    session->state = true;
    // Two models can be chosen, but the next line describes the effort levels of gpt-a alone. The
    // efforts in the catalogue therefore have to come from the entry of the current model.
    session->settings.model_choices = {{"gpt-a", "GPT A"}, {"gpt-b", ""}};
    session->settings.models = {agents::CodexModel{"gpt-a", {{"low", "Quick"}, {"high", "Deep"}}, std::string("low"), true}};
    session->settings.model = "gpt-a";
    session->settings.effort = "low";
    std::unique_ptr<AgentClient> client = make_codex_client(std::move(session));
    // A reference to the settings inside the client, not a copy, so the description is compared
    // with what the client holds at that moment.
    const agents::CodexModelSettings& settings = codex_of(*client)->settings;

    SetupForm& own = *client->as<SetupForm>();
    std::optional<ModelCatalogue> catalogue = model_catalogue_of(client.get());
    ASSERT_TRUE(catalogue);
    // The model without a display name keeps its empty label; the catalogue does not fill in the
    // id for it.
    EXPECT_EQ(catalogue->models, (std::vector<agents::SessionChoice>{{"gpt-a", "GPT A"}, {"gpt-b", ""}}));
    EXPECT_EQ(catalogue->model, "gpt-a");
    EXPECT_EQ(catalogue->effort, "low");
    EXPECT_EQ(catalogue->efforts, (std::vector<EffortLevel>{{"low", "Quick"}, {"high", "Deep"}}));
    EXPECT_EQ(catalogue->description, agents::describe_codex_model(settings));

    // The level is matched without regard to case, and the result is the catalogue's own spelling:
    // "HIGH" gives "high".
    const Result<std::string> set = own.set_own_effort("HIGH");
    ASSERT_TRUE(set) << set.error();
    EXPECT_EQ(*set, "high");
    EXPECT_EQ(own.model_catalogue().effort, "high");
    // The same value is read back through a second capability, which shows that both look at one
    // setting and not at copies of their own.
    EXPECT_EQ(client->as<TurnSettings>()->own_effort(), "high");
    EXPECT_FALSE(own.set_own_model("gpt-z")) << "a model the catalogue does not list is refused";
    // The refused model must not have replaced the old one.
    EXPECT_EQ(own.model_catalogue().model, "gpt-a");
}

// The window's tools reach Codex as dynamic tool calls it queues for the
// window; the other providers queue none and take no answer.
TEST(AgentClientTools, OnlyCodexQueuesToolCallsForTheWindow) {
    std::unique_ptr<AgentClient> client = kProviders[0].make();
    WindowToolCalls* codex = client->as<WindowToolCalls>();
    ASSERT_NE(codex, nullptr);
    // An empty queue gives no value and is not an error, so the window can ask again and again.
    EXPECT_FALSE(codex->take_tool_call());
    codex_of(*client)->tool_call_queue.push_back(
        {"call-1", "list_agents", json::Value(std::int64_t{4}), json::Value(json::Object{})});
    codex_of(*client)->tool_call_queue.push_back(
        {"call-2", "quarryden_workspace", json::Value(std::int64_t{5}), json::Value(json::Object{})});
    // Takes the call out of the queue and hands it over, which is why the queue holds one entry
    // afterwards and none after the second call.
    const std::optional<tools::ToolCall> first = codex->take_tool_call();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->call_id, "call-1");
    EXPECT_EQ(first->tool, "list_agents");
    EXPECT_EQ(first->reply_id, json::Value(std::int64_t{4})) << "the answer goes to the request that asked";
    ASSERT_EQ(codex_of(*client)->tool_call_queue.size(), 1u) << "one call taken at a time, oldest first";
    EXPECT_EQ(codex->take_tool_call()->call_id, "call-2");
    EXPECT_FALSE(codex->take_tool_call());

    // The indexes are ACP and Claude; both lack the capability altogether, which callers see as a
    // null pointer and not as an empty queue.
    for (const Provider& provider : {kProviders[1], kProviders[2]}) {
        SCOPED_TRACE(provider.name);
        EXPECT_EQ(provider.make()->as<WindowToolCalls>(), nullptr);
    }
    EXPECT_EQ(starting_codex_client()->as<WindowToolCalls>(), nullptr) << "a session still starting queues none";
}

// A viewer answers a Codex approval with "accept" or "decline" and an ACP or
// Claude Code permission with an option id its card advertises; a stale
// binding is refused in the provider's own words.
TEST(AgentClientRequests, AViewersAnswerTakesTheFormOfTheProvidersRequests) {
    struct Case {
        // An index into kProviders, so 0 is Codex, 1 ACP and 2 Claude.
        std::size_t provider;
        std::string_view choice;
        std::optional<std::string_view> refusal;  // none: the answer is sent
    };
    // The vocabularies do not mix. Codex takes "accept" and "decline" but not "allow", while the
    // other two know the ids "allow" and "reject" from their pending permission and refuse the
    // Codex words.
    const Case cases[] = {
        {0, "accept", std::nullopt},
        {0, "decline", std::nullopt},
        {0, "allow", "Unsupported approval choice"},
        {1, "allow", std::nullopt},
        {1, "accept", "Permission option is not advertised"},
        {2, "reject", std::nullopt},
        {2, "decline", "Permission option is not advertised"},
    };
    for (const Case& c : cases) {
        const Provider& provider = kProviders[c.provider];
        SCOPED_TRACE(std::string(provider.name) + " " + std::string(c.choice));
        std::vector<AgentSession> agents = desk_with(provider.make());
        // Codex alone needs this translation of words into button numbers; the other two compare
        // the choice with the options they advertise.
        EXPECT_EQ(agents[0].state->client->as<ViewerDecisions>() != nullptr, c.provider == 0);
        const std::vector<ApprovalCard> cards = pending_approval_cards(agents[0]);
        ASSERT_EQ(cards.size(), 1u);
        // The binding is spoiled by a suffix on the fingerprint, with the request id still right.
        // It is tried first on purpose: the refusal must leave the request pending, or the real
        // answer below would have nothing to answer.
        const WorkspaceCommandOutcome stale =
            answer_agent_provider_request(agents[0], cards[0].request_id, cards[0].fingerprint + "-stale", c.choice);
        EXPECT_EQ(stale, WorkspaceCommandOutcome::refused(c.provider == 0
                                                              ? "Approval is no longer pending for this turn"
                                                              : "Permission is no longer pending for this turn"));
        // Uses the card made before the stale attempt, which also shows that the refusal did not
        // change the request's fingerprint.
        const WorkspaceCommandOutcome outcome =
            answer_agent_provider_request(agents[0], cards[0].request_id, cards[0].fingerprint, c.choice);
        if (c.refusal) {
            EXPECT_EQ(outcome, WorkspaceCommandOutcome::refused(std::string(*c.refusal)));
        } else {
            // No provider process runs here: the answer was tried, so its send failed.
            EXPECT_NE(outcome.kind, OutcomeClass::Refused) << outcome.text;
        }
    }
    const std::unique_ptr<AgentClient> codex = kProviders[0].make();
    const ViewerDecisions& decisions = *codex->as<ViewerDecisions>();
    // The words become the numbers the card's buttons use: "accept" gives "0" and "decline" gives
    // "3".
    EXPECT_EQ(decisions.decision_answer("accept"),
              std::to_string(static_cast<int>(agents::CodexApprovalChoice::Accept)));
    EXPECT_EQ(decisions.decision_answer("decline"),
              std::to_string(static_cast<int>(agents::CodexApprovalChoice::Decline)));
    // No value for an unknown word; this matches the "Unsupported approval choice" row in the
    // table above.
    EXPECT_FALSE(decisions.decision_answer("allow"));
}

// A viewer's task control: only a provider that lists its tasks takes one; a
// task to move to the background must still be listed with its tool use,
// while an empty task id moves every foreground task.
TEST(AgentClientRequests, AViewersTaskControlNeedsTheProvidersTaskList) {
    {
        // The block ends this desk's life before another one of the same name is made below. Codex
        // offers no task list, so the refusal does not depend on the id "t1".
        std::vector<AgentSession> agents = desk_with(kProviders[0].make());
        EXPECT_EQ(control_agent_provider_task(*agents[0].state, "t1", false),
                  WorkspaceCommandOutcome::refused("This provider does not expose its tasks"));
    }
    auto conversation = waiting_conversation<agents::ClaudeConversation>();
    // The two tasks differ in the tool use id: t1 has one and t2 does not, and that decides
    // whether a task can go to the background.
    agents::ProviderTask with_tool;
    with_tool.id = "t1";
    with_tool.tool_use_id = "toolu_1";
    agents::ProviderTask without_tool;
    without_tool.id = "t2";
    conversation.tasks = {with_tool, without_tool};
    std::vector<AgentSession> agents = desk_with(make_claude_client(std::move(conversation)));
    // With background set, t9 is refused because it is not listed and t2 because it has no tool
    // use, both with the same text. The empty id is let through without a lookup by id, and t1 is
    // let through for the background and for stopping.
    const struct {
        std::string_view task;
        bool background;
        bool refused;
    } cases[] = {
        {"t9", true, true}, {"t2", true, true}, {"t1", true, false}, {"", true, false}, {"t1", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.task) + (c.background ? " background" : " stop"));
        const WorkspaceCommandOutcome outcome = control_agent_provider_task(*agents[0].state, c.task, c.background);
        if (c.refused) EXPECT_EQ(outcome, WorkspaceCommandOutcome::refused("Task is no longer listed"));
        // No provider process runs here: the request was tried, so it may or may not have gone out.
        else EXPECT_NE(outcome.kind, OutcomeClass::Refused) << outcome.text;
    }
}

// A viewer's answers to a question request are checked against its questions
// before anything is sent: text that is not JSON and answers that miss a
// question are refused; complete answers are tried.
TEST(AgentClientRequests, AViewersAnswersAreCheckedAgainstTheQuestionsBeforeSending) {
    // One question with two options, used by both makers. They capture it by reference, so it has
    // to outlive the calls to them.
    const json::Value params = *json::parse(
        R"({"questions":[{"id":"colour","question":"Which colour?","options":[{"label":"Red"},{"label":"Blue"}]}]})");
    // Two providers carry questions in different places: Codex in the parameters of a user input
    // request, Claude in the tool input of a permission.
    const std::function<std::unique_ptr<AgentClient>()> makers[] = {
        [&] {
            auto session = std::make_unique<agents::CodexSession>();
            session->state = true;
            session->thread_id = "thread-1";
            session->pending_server_requests.push_back(
                {"item/tool/requestUserInput", json::Value(std::int64_t{7}), params});
            return make_codex_client(std::move(session));
        },
        [&] {
            auto c = waiting_conversation<agents::ClaudeConversation>();
            // The tool input turns the waiting permission 7 into a question request; the rest of
            // it stays as the helper made it.
            c.display.pending_permissions.front().tool_input = params;
            return make_claude_client(std::move(c));
        },
    };
    struct Case {
        std::string_view choice;
        std::optional<std::string_view> refusal;  // none: the answers are sent
    };
    // The question takes exactly one answer here: an empty list counts as unanswered, and so does
    // "Red" together with "Blue". Both get the same text as a missing question.
    const Case cases[] = {
        {"{not json", "Invalid answers"},
        {"{}", "Answer every question before sending"},
        {R"({"colour":{"answers":[]}})", "Answer every question before sending"},
        {R"({"colour":{"answers":["Red","Blue"]}})", "Answer every question before sending"},
        {R"({"colour":{"answers":["Red"]}})", std::nullopt},
    };
    // Runs by index so that the trace can tell the makers apart: 0 is Codex and 1 is Claude.
    for (std::size_t m = 0; m < std::size(makers); ++m)
        for (const Case& c : cases) {
            SCOPED_TRACE(std::to_string(m) + " " + std::string(c.choice));
            std::vector<AgentSession> agents = desk_with(makers[m]());
            const std::vector<ApprovalCard> cards = pending_approval_cards(agents[0]);
            ASSERT_EQ(cards.size(), 1u);
            // Makes sure the card was recognised as a question. Otherwise the refusals below could
            // come from the path for ordinary choices.
            ASSERT_TRUE(cards[0].questions);
            const WorkspaceCommandOutcome outcome =
                answer_agent_provider_request(agents[0], cards[0].request_id, cards[0].fingerprint, c.choice);
            if (c.refusal) {
                EXPECT_EQ(outcome, WorkspaceCommandOutcome::refused(std::string(*c.refusal)));
            } else {
                // No provider process runs here: the answers were tried, so their send failed.
                EXPECT_NE(outcome.kind, OutcomeClass::Refused) << outcome.text;
            }
        }
}

// The answers text is read before the questions are looked at; the validated
// answers are the parsed object.
TEST(QuestionAnswers, ReadThenCheckedAgainstTheQuestions) {
    const json::Value params = *json::parse(R"({"questions":[{"id":"q","question":"?"}]})");
    // Valid JSON whose questions are a string and not a list, so it fails on its shape and not
    // while it is parsed.
    const json::Value broken = *json::parse(R"({"questions":"none"})");
    // In the first row both inputs are bad and the answers are blamed, which shows that they are
    // read first. "[1]" parses but is not an object, so it is refused as early as text that is not
    // JSON; "{}" gets past that step and then fails on the questions.
    const struct {
        std::string_view answers;
        const json::Value* params;
        std::string_view refusal;  // empty: accepted
    } cases[] = {
        {"{not json", &broken, "Invalid answers"},
        {"", &params, "Invalid answers"},
        {"[1]", &params, "Invalid answers"},
        {"{}", &broken, "Invalid questions"},
        {"{}", &params, "Answer every question before sending"},
        {R"({"q":{"answers":["yes"]}})", &params, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.answers));
        const Result<json::Value> read = parse_question_answers(c.answers, *c.params);
        if (c.refusal.empty()) {
            ASSERT_TRUE(read) << read.error();
            // Compared as values, so the spacing of the text does not matter, but nothing may be
            // added or dropped on the way.
            EXPECT_EQ(*read, *json::parse(c.answers));
        } else {
            ASSERT_FALSE(read);
            EXPECT_EQ(read.error(), c.refusal);
        }
    }
}

// Claude Code names its conversation at launch: once the CLI is initialised
// the desk has its session, as the team list and the console both say; what
// the provider reported during a turn is not shown after it.
TEST(ClaudeClient, TheLaunchIdentityBecomesTheSessionOnceInitialisedAndActivityEndsWithTheTurn) {
    agents::ClaudeConversation conversation;
    // The identity sits in the wire data while session_id is still unset; the client must not
    // report a session until it has been taken over.
    conversation.wire.session_identity = "0f1e2d3c-4b5a-4697-8877-665544332211";
    // A value left from before the session is taken. It is expected to be gone once
    // create_conversation has succeeded.
    conversation.display.context_percent = 40.0;
    std::unique_ptr<AgentClient> client = make_claude_client(std::move(conversation));
    // Refers to the conversation inside the client, so the changes below act on what the client
    // reads. It is valid as long as client lives.
    agents::ClaudeConversation& c = *claude_of(*client);

    // The return type has two layers: no value means there was nothing to take, and a value holds
    // the result of taking it. EXPECT_FALSE on the optional looks at the outer layer alone.
    EXPECT_FALSE(client->create_conversation("", false)) << "not initialised yet: nothing to take";
    EXPECT_FALSE(client->conversation_open());
    c.initialized = true;
    c.busy = true;
    // Being initialised is not enough: while the conversation is busy the call still gives no
    // value.
    EXPECT_FALSE(client->create_conversation("", false));
    c.busy = false;
    const std::optional<Result<void>> created = client->create_conversation("", false);
    // Checks both layers, that there was something to take and that taking it succeeded.
    ASSERT_TRUE(created && *created);
    EXPECT_EQ(client->session_id(), "0f1e2d3c-4b5a-4697-8877-665544332211");
    EXPECT_TRUE(client->conversation_open());
    EXPECT_FALSE(c.display.context_percent);
    // Differs from the launch identity, so the next call shows that the identity fills in a
    // missing session and does not replace one.
    c.session_id = "kept-by-init";
    ASSERT_TRUE(client->create_conversation("", false));
    EXPECT_EQ(client->session_id(), "kept-by-init") << "a session it has is kept";

    c.display.append_recent_activity_text("Status \u00b7 requesting");
    c.active_turn = agents::ActiveTurn{agents::DeliveryRef::undelivered(), 1, 0};
    EXPECT_EQ(client->detail_line(), "Status \u00b7 requesting");
    // The activity text is not cleared by the test. Ending the turn alone has to make the line
    // empty, so the client must look at the turn before it shows the text.
    c.active_turn.reset();
    EXPECT_EQ(client->detail_line(), "");
    c.display.last_error = "Provider failed";
    EXPECT_EQ(client->detail_line(), "Provider failed") << "an error stays after the turn";
}

}  // namespace
}  // namespace vantoril::window

namespace vantoril::window {
namespace {

// A restored conversation names the agent's rows after its desk, as live rows
// are, and keeps the person's rows as theirs.
TEST(AgentClientHistory, RestoredRowsCarryTheDesksName) {
    struct Case {
        std::string_view provider;
        std::function<std::unique_ptr<AgentClient>()> make;
    };
    // The providers store history differently: Codex in display_lines with its own imported flag,
    // the other two in display.messages with a reloaded flag. Each set has a row named "you" and
    // one named after the provider, and loading must treat them alike.
    const Case cases[] = {
        {"Codex",
         [] {
             auto session = std::make_unique<agents::CodexSession>();
             session->history_imported = true;
             session->display_lines = {{"you", "Fix the tests", std::nullopt}, {"Codex", "Done.", std::nullopt}};
             return make_codex_client(std::move(session));
         }},
        {"OpenCode",
         [] {
             agents::AcpConversation c;
             c.display.transcript_reloaded = true;
             c.display.messages = {{"you", "Fix the tests", std::nullopt}, {"OpenCode", "Done.", std::nullopt}};
             return make_acp_client(std::move(c));
         }},
        {"Claude",
         [] {
             agents::ClaudeConversation c;
             c.display.transcript_reloaded = true;
             c.display.messages = {{"you", "Fix the tests", std::nullopt}, {"Claude", "Done.", std::nullopt}};
             return make_claude_client(std::move(c));
         }},
    };
    for (const Case& c : cases) {
        AgentSessionState state;
        state.client = c.make();
        // The name is set before the history is loaded, so the rows can take it as they are added.
        conversation::set_console_display_name(state.console, "Builder 12");
        load_restored_history(state);
        std::vector<std::pair<std::string, conversation::Author>> rows;
        for (const auto& row : state.console.rows) rows.emplace_back(row.name, row.author);
        // "you" keeps its name and becomes the user's row, while "Codex", "OpenCode" or "Claude"
        // is replaced by "Builder 12" with the agent as author.
        const std::vector<std::pair<std::string, conversation::Author>> expected{
            {"you", conversation::Author::User}, {"Builder 12", conversation::Author::Agent}};
        EXPECT_EQ(rows, expected) << c.provider;
    }
}

}  // namespace
}  // namespace vantoril::window

namespace vantoril::window {
namespace {

// The transcript a Claude desk hands over: the history file its resume was
// given, else the one Claude Code keeps in the project's folder of its
// configuration folder, named one "-" per character that is not an ASCII
// letter or digit, whatever its length in bytes.
TEST(ClaudeClient, TheSavedTranscriptIsTheResumedHistoryElseTheOneInTheProjectsFolder) {
    vantoril::test::TempDir dir;
    const std::filesystem::path config = std::filesystem::path(dir.path()) / "config";
    const std::string identity = "0f1e2d3c-4b5a-4697-8877-665544332211";
    // Creates the folders first, since an ofstream does not make them. The stream is a temporary
    // that closes at the end of its statement, so the file is complete before its path is
    // returned.
    auto write = [](const std::filesystem::path& file) {
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file) << "{}\n";
        return file.string();
    };
    const std::string project = dir.path() + "/Проект";
    // The path is built with the naming function itself, so a wrong rule would be wrong here too;
    // the assertion below pins the rule with a literal name.
    const std::string kept = write(config / "projects" / agents::claude_project_folder_name(project) /
                                   (identity + ".jsonl"));
    // The slash before the name and its six letters give the seven dashes after "a". Counted in
    // UTF-8 bytes, where each of these letters takes two, there would be thirteen.
    ASSERT_EQ(agents::claude_project_folder_name("/a/Проект"), "-a-------");
    // Has the same file name as the kept transcript but lies in another folder, so the two paths
    // show which source was chosen.
    const std::string handed = write(std::filesystem::path(dir.path()) / "elsewhere" / (identity + ".jsonl"));

    struct Case {
        const char* scenario;
        std::optional<std::string> history_file;
        std::string session_id;
        std::optional<std::string> expected;
    };
    // A resumed file that does not exist falls back to the kept one. Asking for another session
    // gives nothing although the handed file exists, because its name carries a different id.
    // "../x" is not in the form of a session id and finds nothing either.
    const Case cases[] = {
        {"no resumed history", std::nullopt, identity, kept},
        {"the resumed history", handed, identity, handed},
        {"a resumed history that is gone", dir.path() + "/gone.jsonl", identity, kept},
        {"another session than the resumed one", handed, "1a2b3c4d-0000-4000-8000-000000000000", std::nullopt},
        {"not a session id", std::nullopt, "../x", std::nullopt},
    };
    for (const Case& c : cases) {
        agents::ClaudeConversation conversation;
        // Has to be the same path the folder name was made from above, as the client works out the
        // folder from it again.
        conversation.project_dir = project;
        conversation.wire.config_dir = config.string();
        conversation.wire.session_identity = identity;
        conversation.wire.history_file = c.history_file;
        std::unique_ptr<AgentClient> client = make_claude_client(std::move(conversation));
        EXPECT_EQ(client->locate_saved_session_file(c.session_id), c.expected) << c.scenario;
    }
}

}  // namespace
}  // namespace vantoril::window
