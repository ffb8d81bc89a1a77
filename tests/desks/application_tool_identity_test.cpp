// An agent desk's application tool call admitted under the desk's identity
// and handed to the application connections, and the Codex completions whose
// answers may take waiting peer content.
#include <gtest/gtest.h>

#include <deque>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "agents/codex/codex_session.h"
#include "core/application_tools.h"
#include "desks/agent_adapters.h"
#include "desks/agent_client.h"
#include "desks/agent_sessions.h"
#include "desks/desk_board.h"
#include "desks/tool_dispatch.h"
#include "json/text_reader.h"
#include "json/writer.h"
#include "manager/manager_receipts.h"
#include "manager/runtime/runtime_support.h"
#include "storage/settings.h"
#include "support/json_text.h"
#include "ui/repaint.h"

namespace vantoril::window {
namespace {

// The connections' side: what it was handed, and its answer to the next call.
class IdentityApplications final : public core::ApplicationTools {
public:
    // The request is recorded before the refusal is considered, so a refused call still counts in
    // `requests`. That lets a test tell a call turned away here from one that was stopped before
    // it got this far. A refusal uses up no ticket.
    Result<std::uint64_t> submit_tool_call(core::ApplicationToolRequest request) override {
        requests.push_back(std::move(request));
        if (refusal) return fail(*refusal);
        return next_ticket++;
    }
    // Hands over each finished answer once: the exchange leaves the list empty, so the next poll
    // gets nothing until a test pushes another answer.
    std::vector<core::ApplicationToolAnswer> take_finished_tool_calls() override { return std::exchange(finished, {}); }

    std::vector<core::ApplicationToolRequest> requests;
    std::vector<core::ApplicationToolAnswer> finished;
    std::optional<std::string> refusal;
    // The first accepted call of a fresh fixture gets ticket 70, the next 71. The tests look up
    // waiting calls and push finished answers under the literal 70, so they have to change along
    // with this value.
    std::uint64_t next_ticket = 70;
};

// Every desk made here runs generation 3, and routes or completions meant to match it carry 3 as
// well. No provider session id is set, which the record tests rely on for their desk without a
// session. The state is allocated because some tests put a client into it.
AgentSession identity_desk(std::uint64_t agent, DeskId desk, std::uint64_t workspace) {
    AgentSession s;
    s.facts.name = "Ada";
    s.facts.agent_id = agent;
    s.facts.generation = 3;
    s.facts.desk = desk;
    s.facts.workspace_id = storage::WorkspaceId{workspace};
    s.state = std::make_unique<AgentSessionState>();
    return s;
}

struct IdentityDispatch {
    storage::Settings settings;
    DeskBoard board;
    std::string status;
    ui::RepaintScheduler repaint;
    IdentityApplications applications;
    ToolDispatchState state;
    // Declared after the members it is built from, since members are initialised in declaration
    // order. Tests change the board and the settings after construction and expect the dispatch
    // code to see the change through this context.
    ToolDispatchContext context{board, nullptr, settings, status, repaint};

    IdentityDispatch() {
        settings.workspaces.resize(1);
        settings.workspaces[0].id = storage::WorkspaceId{10};
        settings.workspaces[0].name = "Harbour";
        board.agents.push_back(identity_desk(7, DeskId{41}, 10));
        // Set apart from the initialiser so that a test can put null here and play a window
        // without application connections. It points into this same object, so a copied fixture
        // would still point at the old one's connections.
        context.applications = &applications;
    }
};

// The call id is given twice, as plain text and as a JSON value, and both must read the same.
// Tests later find the waiting call and its receipt under "call-1".
tools::ToolCall identity_call() {
    return tools::ToolCall{"call-1", "polvane_board_read", json::Value("call-1"),
                           vantoril::test::parse_json(R"({"column":"todo"})")};
}

// Agent 7 and generation 3 are those of the desk that the fixture puts on the board, so the answer
// finds its way back to that desk's session.
ToolRequester identity_route() { return ToolRequester(CodexRoute{identity_call(), 7, 3}); }

TEST(ApplicationToolIdentity, RefusalsComeInTheirOrderAndReachNoRuntime) {
    struct Case {
        const char* what;
        // Breaks one thing, or two, in an otherwise admissible fixture. The lambdas below capture
        // nothing, which is what lets them convert to this plain function pointer.
        void (*arrange)(IdentityDispatch&);
        DeskId desk;
        const char* refusal;
    };
    // The checks run from desk to agent identity to workspace. Cases with a single fault show each
    // refusal text; the case with two faults shows which check comes first.
    const Case cases[] = {
        {"a desk that is gone", [](IdentityDispatch&) {}, DeskId{99}, "Application tool caller no longer exists"},
        {"an agent without a persisted identity", [](IdentityDispatch& d) { d.board.agents[0].facts.agent_id = 0; },
         DeskId{41}, "Application tools require a live host-owned agent identity"},
        {"an exited process", [](IdentityDispatch& d) { d.board.agents[0].facts.exited = true; }, DeskId{41},
         "Application tools require a live host-owned agent identity"},
        {"a closed desk", [](IdentityDispatch& d) { d.board.agents[0].facts.closed = true; }, DeskId{41},
         "Application tools require a live host-owned agent identity"},
        {"no identity in a deleted workspace: the identity first",
         [](IdentityDispatch& d) {
             // With the workspace gone as well, either refusal would fit. Only the order of the
             // checks makes the identity text the expected one.
             d.board.agents[0].facts.agent_id = 0;
             d.settings.workspaces.clear();
         },
         DeskId{41}, "Application tools require a live host-owned agent identity"},
        {"a deleted workspace", [](IdentityDispatch& d) { d.settings.workspaces.clear(); }, DeskId{41},
         "Application tool caller workspace no longer exists"},
        {"the caller moved to a workspace that is gone", [](IdentityDispatch& d) { d.board.agents[0].facts.workspace_id = storage::WorkspaceId{30}; },
         DeskId{41}, "Application tool caller workspace no longer exists"},
    };
    for (const Case& c : cases) {
        // A new fixture for each case, because `arrange` damages the board or the settings.
        IdentityDispatch d;
        c.arrange(d);
        // Kept in a named variable so that it can be inspected after the call: admission takes the
        // route out only when it succeeds.
        ToolRequester route = identity_route();
        const Result<void> admitted = start_application_tool_call(d.state, d.context, c.desk, route, identity_call());
        ASSERT_FALSE(admitted) << c.what;
        EXPECT_EQ(admitted.error(), c.refusal) << c.what;
        EXPECT_TRUE(d.applications.requests.empty()) << c.what;
        EXPECT_TRUE(d.state.application_calls.empty()) << c.what;
        EXPECT_FALSE(d.context.shown_changed) << c.what;
        // The route stays with the caller, which answers with the refusal.
        EXPECT_TRUE(std::holds_alternative<CodexRoute>(route)) << c.what;
    }
}

// Workspace 10, agent 7 and the name Ada come from the desk's facts on the board. The tool call
// itself supplies only the tool name, the call id and the arguments.
TEST(ApplicationToolIdentity, AnAdmittedCallReachesTheRuntimeWithTheCallersIdentityAndWaitsUnderItsTicket) {
    IdentityDispatch d;
    ToolRequester route = identity_route();
    ASSERT_TRUE(start_application_tool_call(d.state, d.context, DeskId{41}, route, identity_call()));
    ASSERT_EQ(d.applications.requests.size(), 1u);
    const core::ApplicationToolRequest& r = d.applications.requests[0];
    EXPECT_EQ(r.workspace_id, 10u);
    EXPECT_EQ(r.agent_id, 7u);
    EXPECT_EQ(r.display_name, "Ada");
    EXPECT_EQ(r.tool, "polvane_board_read");
    EXPECT_EQ(r.call_id, "call-1");
    EXPECT_EQ(json::write_compact(r.arguments), R"({"column":"todo"})");
    // The key is the ticket that `submit_tool_call` returned, and a finished answer is matched to
    // its waiting call by that number.
    ASSERT_EQ(d.state.application_calls.count(70), 1u);
    const PendingApplicationCall& pending = d.state.application_calls.at(70);
    ASSERT_TRUE(std::holds_alternative<CodexRoute>(pending.route));
    EXPECT_EQ(std::get<CodexRoute>(pending.route).agent_id, 7u);
    EXPECT_EQ(pending.call.call_id, "call-1");
    EXPECT_TRUE(d.context.shown_changed);
}

// Here the desk passes every admission check and the connections themselves say no. Hence one
// recorded request, unlike the earlier refusals with none, and the error text arrives unchanged.
TEST(ApplicationToolIdentity, TheRuntimesRefusalIsTheAnswerAndNothingWaits) {
    IdentityDispatch d;
    d.applications.refusal = "Application runtime is shutting down";
    ToolRequester route = identity_route();
    const Result<void> admitted = start_application_tool_call(d.state, d.context, DeskId{41}, route, identity_call());
    ASSERT_FALSE(admitted);
    EXPECT_EQ(admitted.error(), "Application runtime is shutting down");
    EXPECT_EQ(d.applications.requests.size(), 1u);
    EXPECT_TRUE(d.state.application_calls.empty());
}

TEST(ApplicationToolIdentity, WithoutConnectionsTheCallIsRefusedAfterTheIdentityChecks) {
    IdentityDispatch d;
    d.context.applications = nullptr;
    ToolRequester route = identity_route();
    Result<void> admitted = start_application_tool_call(d.state, d.context, DeskId{41}, route, identity_call());
    ASSERT_FALSE(admitted);
    // Only the tool's name is looked for, so the rest of the wording is free to change.
    EXPECT_NE(admitted.error().find("polvane_board_read"), std::string::npos) << admitted.error();
    // Connections are still absent, so two refusals now apply. Getting the identity text proves
    // that the identity is checked before the connections.
    d.board.agents[0].facts.agent_id = 0;
    admitted = start_application_tool_call(d.state, d.context, DeskId{41}, route, identity_call());
    ASSERT_FALSE(admitted);
    EXPECT_EQ(admitted.error(), "Application tools require a live host-owned agent identity");
}

// A Codex call's answer is the payload, or its failure under the effect's
// class; it waits for the repaint until its answer came.
TEST(ApplicationToolIdentity, ACodexCallIsAnsweredWithThePayloadOrTheClassAndTheFailure) {
    struct Case {
        const char* what;
        Result<json::Value> answer;
        // Empty for a payload. For a failure it becomes the prefix of the text: "failed_no_effect"
        // and "Sidecar exited" give "failed_no_effect: Sidecar exited".
        std::string failure_class;
        bool success;
        std::string text;
    };
    const Case cases[] = {
        {"payload", vantoril::test::parse_json(R"({"cards":2})"), "", true, R"({"cards":2})"},
        {"failed", fail("Sidecar exited"), "failed_no_effect", false, "failed_no_effect: Sidecar exited"},
        {"uncertain", fail(FailureCode::uncertain, "Sidecar stopped answering"), "uncertain", false,
         "uncertain: Sidecar stopped answering"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        IdentityDispatch d;
        auto session = std::make_unique<agents::CodexSession>();
        session->state = true;
        session->thread_id = "thread-7";
        // The client takes ownership of the session, so the test reads it back later through
        // `codex_of` instead of keeping the pointer.
        d.board.agents[0].state->client = make_codex_client(std::move(session));
        ToolRequester route = identity_route();
        ASSERT_TRUE(start_application_tool_call(d.state, d.context, DeskId{41}, route, identity_call()));

        // Nothing finished yet: the call waits and the window looks again.
        answer_application_calls(d.state, d.context);
        EXPECT_EQ(d.state.application_calls.size(), 1u);
        // A deadline must be set while a call waits; without it nothing here would bring the
        // window back to poll for the answer.
        EXPECT_TRUE(d.repaint.deadline().has_value());

        d.applications.finished.push_back({70, c.answer, c.failure_class});
        answer_application_calls(d.state, d.context);
        EXPECT_TRUE(d.state.application_calls.empty());
        const agents::CodexSession& codex = *codex_of(*d.board.agents[0].state->client);
        ASSERT_EQ(codex.tool_receipts.count("call-1"), 1u);
        const json::Value& result = codex.tool_receipts.at("call-1").result;
        EXPECT_EQ(result.find("success")->as_bool(), c.success);
        // The payload travels as JSON text inside the first content item, not as a nested object,
        // so {"cards":2} is compared as a string.
        EXPECT_EQ(std::string(result.find("contentItems")->as_array()[0].find("text")->as_string()), c.text);
    }
}

// A Codex agent's application call sent again by a new process of the same
// thread (the old one was cut off) is answered from the manager's receipt;
// the application is asked once.
TEST(ApplicationToolIdentity, ACallSentAgainAfterARestartIsAnsweredFromItsReceipt) {
    manager::runtime::testing::RuntimeFixture manager;
    manager::ManagerSnapshot state = manager::testing::base_state();
    // The namespace is opened on the snapshot before the manager starts from it. Its agent 7 and
    // "thread-7" must agree with the desk's agent id and provider session id and with the
    // session's thread id.
    ASSERT_TRUE(manager::open_receipt_namespace(state, 7, "thread-7"));
    manager.start(state);
    IdentityDispatch d;
    d.board.agents[0].facts.provider_session_id = "thread-7";
    d.context.runtime = manager.rt.get();
    // Both sends use this same call, id and arguments included, as a restarted process repeating
    // itself would.
    const agents::CodexToolCall call{"call-1", "application_invoke", json::Value("call-1"),
                                     vantoril::test::parse_json(R"({"connection_id":"board","action_name":"paint",)"
                                                                R"("definition_revision":1,"arguments":{}})")};
    // Plays one process of the agent from start to answer. `finish_at` is the frame on which the
    // application finishes; -1 matches no frame, so such a run can be answered only from what the
    // manager already holds.
    const auto answered = [&](int finish_at) -> std::optional<json::Value> {
        auto session = std::make_unique<agents::CodexSession>();
        session->state = true;
        session->thread_id = "thread-7";
        session->tool_call_queue.push_back(call);
        // Replacing the client stands for the restart. The new session begins without receipts of
        // its own, so one found below was written during this run.
        d.board.agents[0].state->client = make_codex_client(std::move(session));
        for (int frame = 0; frame < 400; ++frame) {
            // With `finish_at` 1, frame 0 has dispatched and settled before the answer for ticket
            // 70 appears.
            if (frame == finish_at)
                d.applications.finished.push_back({70, vantoril::test::parse_json(R"({"echoed":{"colour":"teal"}})"), ""});
            dispatch_agent_app_tool_calls(d.state, d.context);
            const agents::CodexSession& codex = *codex_of(*d.board.agents[0].state->client);
            if (codex.tool_receipts.count("call-1")) return codex.tool_receipts.at("call-1").result;
            manager.settle();
        }
        // Giving up after 400 frames turns a missing answer into a failed assertion instead of an
        // endless loop.
        return std::nullopt;
    };
    const auto first = answered(1);
    ASSERT_TRUE(first) << "the first call was not answered";
    ASSERT_EQ(d.applications.requests.size(), 1u);
    const auto again = answered(-1);
    ASSERT_TRUE(again) << "the call sent again was not answered";
    EXPECT_EQ(json::write_compact(*again), json::write_compact(*first));
    // A second submission would have been recorded too and made this 2.
    EXPECT_EQ(d.applications.requests.size(), 1u) << "the application was asked twice";
}

// ---- agent-bound records

CodexToolCompletion bound_completion(std::uint64_t agent, std::uint64_t generation, std::string call_id,
                               Result<json::Value> result) {
    CodexToolCompletion c;
    c.call.call_id = std::move(call_id);
    c.agent_id = agent;
    c.run_generation = generation;
    c.result = std::move(result);
    return c;
}

// Of eight records two survive, "exact" and "failed". Each of the others breaks one condition:
// size, a running caller, a known session, the current generation or an agent on the board.
TEST(AgentBoundRecords, KeepsRunningCallersWithASessionAndOutcomesUnder64KiB) {
    DeskBoard board;
    board.agents.push_back(identity_desk(7, DeskId{41}, 10));
    board.agents[0].facts.provider_session_id = "thread-7";
    board.agents.push_back(identity_desk(8, DeskId{42}, 10));
    board.agents[1].facts.provider_session_id = "thread-8";
    board.agents[1].facts.exited = true;
    board.agents.push_back(identity_desk(9, DeskId{43}, 10));  // no provider session yet

    // The compact text of a JSON string counts its two quotes.
    const std::string fits(65535 - 2, 'a');
    // 65,534 letters and two quotes make 65,536 bytes, the first size that is dropped; `fits`
    // comes to 65,535 and is kept.
    const std::string over(65536 - 2, 'a');
    std::deque<CodexToolCompletion> records;
    records.push_back(bound_completion(7, 3, "exact", json::Value(fits)));
    records.push_back(bound_completion(7, 3, "over", json::Value(over)));
    records.push_back(bound_completion(8, 3, "exited", json::Value("ok")));
    records.push_back(bound_completion(9, 3, "no-session", json::Value("ok")));
    // Agent 7 is running, but at generation 3, so a completion from generation 2 belongs to an
    // earlier run.
    records.push_back(bound_completion(7, 2, "old-run", json::Value("ok")));
    records.push_back(bound_completion(5, 3, "gone", json::Value("ok")));
    records.push_back(bound_completion(7, 3, "failed", Result<json::Value>(fail("Task not found"))));
    // A failure text is measured as a JSON string, with its quotes and escapes.
    records.push_back(bound_completion(7, 3, "failed-over", Result<json::Value>(fail(std::string(65533, '"')))));

    // "failed-over" is dropped only if escapes count: 65,533 quote characters plus two enclosing
    // quotes would be 65,535 and fit, but each is escaped to two bytes, giving 131,068.
    const std::vector<AgentBoundItem> kept = collect_agent_bound_records(records, board);
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[0].session, "thread-7");
    EXPECT_EQ(kept[0].agent_id, 7u);
    // The item's text is the call id, not the result that was measured.
    EXPECT_EQ(kept[0].text, "exact");
    EXPECT_EQ(kept[1].text, "failed");
}

TEST(AgentBoundRecords, TheCallersProviderSessionComesFromAnOpenDeskOnly) {
    DeskBoard board;
    board.agents.push_back(identity_desk(7, DeskId{41}, 10));
    board.agents[0].facts.provider_session_id = "thread-closed";
    board.agents[0].facts.closed = true;  // a closed desk still holding its id
    board.agents.push_back(identity_desk(8, DeskId{42}, 10));
    board.agents[1].facts.provider_session_id = "thread-8";
    board.agents.push_back(identity_desk(9, DeskId{43}, 10));  // no provider session yet
    struct Case {
        std::uint64_t agent, generation;
        std::optional<std::string> session;
    };
    // In order: a closed desk, a match, an earlier generation, a desk without a session, and an
    // agent not on the board. Only the second yields a session.
    const Case cases[] = {{7, 3, std::nullopt}, {8, 3, "thread-8"}, {8, 2, std::nullopt},
                          {9, 3, std::nullopt}, {5, 3, std::nullopt}};
    for (const Case& c : cases) {
        const auto found = provider_session_of_tool_call(board.agents, bound_completion(c.agent, c.generation, "call-1", json::Value()));
        ASSERT_EQ(found.has_value(), c.session.has_value()) << c.agent << "/" << c.generation;
        // The assertion above has already shown that none was expected, so there is nothing more
        // to compare.
        if (!found) continue;
        EXPECT_EQ(found->session, *c.session);
        EXPECT_EQ(found->agent_id, c.agent);
        EXPECT_EQ(found->text, "call-1");
    }
}

// The bridge's completions: a value's compact JSON, or a failure's text as a
// JSON string, under 65,536 bytes; each kept with its session, call and agent.
TEST(AgentBoundRecords, BridgeCompletionsUnder64KiBAreKeptInOrder) {
    const auto completion = [](std::uint64_t actor, std::string session, std::string call, Result<json::Value> result) {
        return BridgeToolCompletion{tools::ReplySender(nullptr), std::move(session), std::move(call), "", actor,
                                    false, std::move(result)};
    };
    std::deque<BridgeToolCompletion> records;
    records.push_back(completion(7, "s-7", "exact", json::Value(std::string(65535 - 2, 'a'))));
    records.push_back(completion(7, "s-7", "over", json::Value(std::string(65536 - 2, 'a'))));
    records.push_back(completion(8, "s-8", "failed", Result<json::Value>(fail("Task not found"))));
    records.push_back(completion(8, "s-8", "failed-over", Result<json::Value>(fail(std::string(65533, '"')))));
    records.push_back(completion(9, "s-9", "object", *json::parse(R"({"ok": true})")));
    // No board is passed: session and agent come from the completion itself, so size alone decides
    // what is kept.
    const std::vector<AgentBoundItem> kept = collect_entries_with_payload_under_64kib(records);
    ASSERT_EQ(kept.size(), 3u);
    EXPECT_EQ(kept[0].session, "s-7");
    EXPECT_EQ(kept[0].agent_id, 7u);
    EXPECT_EQ(kept[0].text, "exact");
    EXPECT_EQ(kept[1].text, "failed");
    EXPECT_EQ(kept[1].agent_id, 8u);
    EXPECT_EQ(kept[2].text, "object");
    // Collecting only reads the queue, so the dropped and the kept completions are all still there
    // to be delivered.
    EXPECT_EQ(records.size(), 5u) << "the records stay";
}

}  // namespace
}  // namespace vantoril::window
