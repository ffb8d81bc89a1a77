// The calls the window answers in a later frame than it took them in:
// quarryden_inspect (who may inspect, the bound of two inspections at once,
// what a finished inspection answers when its worker went away or its
// caller's authority changed while it ran) and the answers of finished calls
// that carry the peer messages bound to them. Calls go over the desks' real
// loopback endpoints; the manager state is the real state file of a
// temporary configuration folder.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/digests.h"
#include "core/window_state.h"
#include "desks/agent_sessions.h"
#include "desks/desk_board.h"
#include "desks/manager_service.h"
#include "desks/tool_dispatch.h"
#include "endpoint_desks.h"
#include "json/text_reader.h"
#include "json/writer.h"
#include "manager/manager_deliveries.h"
#include "manager/manager_inbox.h"
#include "manager/manager_persistence.h"
#include "manager/manager_receipts.h"
#include "manager/runtime/manager_runtime.h"
#include "storage/settings.h"
#include "support/files.h"
#include "support/harbour_manager.h"
#include "support/wait.h"
#include "tools/execution/tool_receipts.h"
#include "tools/local_tool_endpoint.h"
#include "tools/tool_bridge.h"
#include "ui/repaint.h"

namespace vantoril::window {
namespace inspection_gates {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr std::uint64_t kManager = 7, kRoomManager = 8, kElsewhere = 9, kWorker = 30;
constexpr std::uint64_t kDocks = 11, kTurn = 20;

using Endpoint = DeskEndpoint;

// In its turn throughout: no manager turn starts (that would need a provider).
Endpoint add_desk(DeskBoard& board, const std::string& name, std::uint64_t agent, std::uint64_t handle) {
    return add_endpoint_desk(board, {.name = name, .agent = agent, .handle = handle, .room = kDocks, .busy = true});
}

// A call's answer: its result's JSON text, or its error text.
struct Answer {
    bool success = false;
    std::string text;
};

Answer answer_of(const Result<std::string>& line) {
    if (!line) return {false, "transport: " + line.error()};
    auto reply = json::parse(*line);
    const json::Value* success = reply ? reply->find("success") : nullptr;
    if (!success || !success->is_bool()) return {false, "unreadable: " + *line};
    const json::Value* body = reply->find(success->as_bool() ? "result" : "error");
    if (!body) return {success->as_bool(), std::string()};
    return {success->as_bool(), body->is_string() ? body->as_string() : json::write_compact(*body)};
}

class InspectionGates : public ::testing::Test {
protected:
    void SetUp() override {
        env_.set("XDG_CONFIG_HOME", dir_.path() + "/config");
        env_.set("XDG_DATA_HOME", dir_.path() + "/data");
        project_ = fs::path(dir_.path()) / "harbour";
        fs::create_directories(project_);
        auto path = manager::manager_state_path();
        ASSERT_TRUE(path) << path.error();
        manager::ManagerSnapshot state = vantoril::test::harbour_manager_state(kManager);
        // A paused room manager of Docks, and the manager of another workspace only.
        manager::ManagerRecord room = state.managers[0];
        room.agent_id = kRoomManager;
        room.scope.value = manager::GroupScope{10, kDocks};
        room.state = manager::ManagerRunState::Paused;
        manager::ManagerRecord other = state.managers[0];
        other.agent_id = kElsewhere;
        other.scope.value = manager::WorkspaceScope{20};
        state.managers.push_back(room);
        state.managers.push_back(other);
        // The manager's current turn, to which peer messages can be bound.
        manager::Delivery turn;
        turn.id = kTurn;
        turn.workspace_id = 10;
        turn.target_agent_id = kManager;
        turn.kind = manager::DeliveryKind::UserInstruction;
        turn.state = manager::DeliveryState::Accepted;
        turn.payload = "Keep the harbour";
        turn.session_id = "thread-7";
        turn.provider_turn_id = "turn-1";
        state.deliveries.push_back(turn);
        vantoril::test::write_file_with_folders(*path, manager::write_manager_snapshot(state));

        endpoints_.push_back(add_desk(board_, "Manager", kManager, 1));
        endpoints_.push_back(add_desk(board_, "Room manager", kRoomManager, 2));
        endpoints_.push_back(add_desk(board_, "Visitor", kElsewhere, 3));
        endpoints_.push_back(add_desk(board_, "Worker", kWorker, 4));
        manager_ = app::make_manager_service(&board_);
        manager_->open(true);
        ASSERT_TRUE(manager_->live_runtime() && manager_->live_runtime()->storage_error.empty());
    }

    void frame() {
        manager_->frame_step(settings_, repaint_);
        ToolDispatchContext context{board_, manager_->live_runtime(), settings_, status_, repaint_, {}, {}};
        context.manager_accepts_writes = true;
        dispatch_agent_app_tool_calls(dispatch_, context);
    }

    // Sends one call from its own thread; the window runs frames until it is
    // answered, and `between` runs after each frame.
    Answer call(std::size_t desk, const std::string& tool, const std::string& id,
                const std::function<void()>& between = {}) {
        std::atomic<bool> done = false;
        Answer answer;
        std::thread caller([&] {
            answer = answer_of(tools::send_local_tool_request(endpoints_[desk].address, endpoints_[desk].token, tool,
                                                              json::Value(json::Object{}), id));
            done = true;
        });
        while (!done) {
            frame();
            if (between) between();
        }
        caller.join();
        return answer;
    }

    manager::runtime::ManagerRuntime& runtime() { return *manager_->live_runtime(); }

    vantoril::test::TempDir dir_;
    vantoril::test::ScopedEnv env_;
    fs::path project_;
    storage::Settings settings_ = vantoril::test::harbour_settings(fs::path(dir_.path()) / "harbour", 8);
    DeskBoard board_;
    std::vector<Endpoint> endpoints_;
    std::unique_ptr<app::ManagerRuntime> manager_;
    std::string status_;
    ui::RepaintScheduler repaint_;
    ToolDispatchState dispatch_;
};

// Only a running manager of the caller's own workspace inspects; the others
// are told why, with the inspection's own short texts.
TEST_F(InspectionGates, OnlyARunningManagerOfThisWorkspaceInspects) {
    struct Case {
        std::size_t desk;
        bool success;
        std::string text;  // the error, or a part of the result
    } cases[] = {
        {0, true, "\"workspace\""},
        {1, false, "Manager is paused; resume it before performing actions"},
        {2, false, "This agent has no manager role"},
        {3, false, "This agent has no manager role"},
    };
    for (const Case& c : cases) {
        const Answer a = call(c.desk, "quarryden_inspect", "inspect-" + std::to_string(c.desk));
        EXPECT_EQ(a.success, c.success) << c.desk << ": " << a.text;
        if (c.success) EXPECT_NE(a.text.find(c.text), std::string::npos) << a.text;
        else EXPECT_EQ(a.text, c.text) << c.desk;
    }
    EXPECT_TRUE(dispatch_.pending_inspections.empty());
}

// Two inspections pending: a third is refused at once, even from a running
// manager, and never queued.
TEST_F(InspectionGates, AThirdInspectionIsRefusedWhileTwoArePending) {
    std::vector<std::promise<Result<json::Value>>> workers(2);
    for (auto& worker : workers) {
        PendingInspection pending;
        pending.scope.value = manager::WorkspaceScope{10};
        pending.result = worker.get_future();
        pending.route = CodexRoute{tools::ToolCall{"held", "quarryden_inspect", json::Value(), json::Value()},
                                   kManager, 1};
        pending.session_identity = "thread-7";
        pending.agent_id = kManager;
        pending.run_generation = 1;
        pending.workspace_id = 10;
        dispatch_.pending_inspections.push_back(std::move(pending));
    }
    const Answer a = call(0, "quarryden_inspect", "third");
    EXPECT_FALSE(a.success);
    EXPECT_EQ(a.text, "Two workspace inspections are already running; retry shortly");
    EXPECT_EQ(dispatch_.pending_inspections.size(), 2u);

    // Once one finishes, the next inspection runs.
    workers[0].set_value(json::Value(json::Object{}));
    const Answer next = call(0, "quarryden_inspect", "fourth");
    EXPECT_TRUE(next.success) << next.text;
}

// The gates of a start, in their order: the pending limit before the desk,
// the desk and its session before the role; an assigned reviewer has no
// role. A refusal records nothing; a start records the caller as it was.
TEST_F(InspectionGates, AStartChecksThePendingLimitTheDeskAndTheRoleInOrder) {
    frame();  // the desks' receipt namespaces are opened
    struct Case {
        const char* name;
        std::size_t desk;
        std::size_t pending;  // inspections already running
        std::function<void(AgentSession&, manager::ManagerSnapshot&)> setup;
        std::optional<std::string> refusal;  // none: started
    };
    const auto none = [](AgentSession&, manager::ManagerSnapshot&) {};
    const Case cases[] = {
        {"started", 0, 0, none, std::nullopt},
        {"stopped desk while two run", 0, 2, [](AgentSession& d, manager::ManagerSnapshot&) { d.facts.exited = true; },
         "Two workspace inspections are already running; retry shortly"},
        {"stopped desk", 0, 0, [](AgentSession& d, manager::ManagerSnapshot&) { d.facts.exited = true; },
         "Agent session is stopped"},
        {"no session", 0, 0, [](AgentSession& d, manager::ManagerSnapshot&) { d.facts.provider_session_id.reset(); },
         "Agent session is not ready"},
        {"no namespace", 0, 0,
         [](AgentSession& d, manager::ManagerSnapshot&) { d.facts.provider_session_id = "thread-new"; },
         "Durable receipt namespace is initializing; retry after manager state is saved"},
        {"role needs attention", 0, 0,
         [](AgentSession&, manager::ManagerSnapshot& s) {
             s.managers[0].state = manager::ManagerRunState::NeedsAttention;
         },
         "Manager needs attention; a human must resume it from the quarryden before it can act"},
        {"assigned reviewer", 3, 0,
         [](AgentSession&, manager::ManagerSnapshot& s) {
             manager::ManagedTask task;
             task.id = 90;
             task.workspace_id = 10;
             task.group_id = kDocks;
             task.title = "Stack the crates";
             task.reviewer_id = kWorker;
             s.tasks.push_back(task);
         },
         "This agent has no manager role"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AgentSession& desk = board_.agents[c.desk];
        const auto kept_facts = desk.facts;
        const manager::ManagerSnapshot kept_state = runtime().state;
        c.setup(desk, runtime().state);
        std::vector<std::promise<Result<json::Value>>> running(c.pending);
        for (auto& worker : running) {
            PendingInspection pending;
            pending.result = worker.get_future();
            dispatch_.pending_inspections.push_back(std::move(pending));
        }
        const tools::ToolCall call{c.name, "quarryden_inspect", json::Value(c.name), json::Value(json::Object{})};
        ToolRequester route = CodexRoute{call, desk.facts.agent_id, desk.facts.generation};
        ToolDispatchContext context{board_, manager_->live_runtime(), settings_, status_, repaint_, {}, {}};
        const Result<void> started = start_workspace_inspection(dispatch_, context, desk, route, call);
        if (c.refusal) {
            ASSERT_FALSE(started);
            EXPECT_EQ(started.error(), *c.refusal);
            EXPECT_EQ(dispatch_.pending_inspections.size(), c.pending);
        } else {
            ASSERT_TRUE(started) << started.error();
            ASSERT_EQ(dispatch_.pending_inspections.size(), 1u);
            PendingInspection& p = dispatch_.pending_inspections.back();
            EXPECT_EQ(p.scope, runtime().state.managers[0].scope);
            EXPECT_EQ(p.call.call_id, c.name);
            EXPECT_EQ(p.session_identity, "thread-7");
            EXPECT_EQ(p.agent_id, kManager);
            EXPECT_EQ(p.run_generation, 1u);
            EXPECT_EQ(p.workspace_id, 10u);
            // The worker's answer is the inspection of the workspace.
            const Result<json::Value> result = p.result.get();
            ASSERT_TRUE(result) << result.error();
            EXPECT_NE(json::write_compact(*result).find("\"workspace\""), std::string::npos);
        }
        dispatch_.pending_inspections.clear();
        desk.facts = kept_facts;
        runtime().state = kept_state;
    }
}

// The manager paused between the start and the end of its inspection: the
// finished result is replaced by the authority failure.
TEST_F(InspectionGates, AManagerPausedWhileItsInspectionRunsGetsTheAuthorityFailure) {
    bool paused = false;
    const Answer a = call(0, "quarryden_inspect", "while-paused", [&] {
        // The inspection started in this frame; its result is looked at in the next one.
        if (paused || dispatch_.pending_inspections.empty()) return;
        runtime().state.managers[0].state = manager::ManagerRunState::Paused;
        paused = true;
    });
    ASSERT_TRUE(paused) << "the inspection was answered without running on a worker";
    EXPECT_FALSE(a.success);
    EXPECT_EQ(a.text, "Inspection caller session or manager authority changed");
}

// What a finished inspection of a Codex caller turns into, case by case.
TEST_F(InspectionGates, FinishedCodexInspectionsAreAnsweredOrDropped) {
    struct Case {
        const char* name;
        bool worker_gone;                  // the worker dropped its channel unsent
        std::uint64_t run_generation;      // the caller's run when it started
        bool pause_role;                   // the role stopped running meanwhile
        std::optional<std::string> error;  // the completion's failure; none: its value
        bool answered;
    } cases[] = {
        {"result delivered", false, 1, false, std::nullopt, true},
        {"worker stopped", true, 1, false, "Workspace inspection worker stopped", true},
        {"role paused", false, 1, true, "Inspection caller session or manager authority changed", true},
        {"caller restarted", false, 2, false, std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        runtime().state.managers[0].state = c.pause_role ? manager::ManagerRunState::Paused
                                                         : manager::ManagerRunState::Running;
        dispatch_.codex_completions.clear();
        std::optional<std::promise<Result<json::Value>>> worker(std::in_place);
        PendingInspection pending;
        pending.scope.value = manager::WorkspaceScope{10};
        pending.result = worker->get_future();
        pending.route = CodexRoute{tools::ToolCall{c.name, "quarryden_inspect", json::Value(), json::Value()},
                                   kManager, c.run_generation};
        pending.call = tools::ToolCall{c.name, "quarryden_inspect", json::Value(c.name), json::Value()};
        pending.session_identity = "thread-7";
        pending.agent_id = kManager;
        pending.run_generation = c.run_generation;
        pending.workspace_id = 10;
        dispatch_.pending_inspections.push_back(std::move(pending));

        ToolDispatchContext context{board_, manager_->live_runtime(), settings_, status_, repaint_, {}, {}};
        // Nothing sent yet: the inspection stays pending.
        poll_inspection_results(dispatch_, context);
        ASSERT_EQ(dispatch_.pending_inspections.size(), 1u);
        if (c.worker_gone) worker.reset();
        else worker->set_value(json::parse(R"({"sections":[]})").value());
        poll_inspection_results(dispatch_, context);
        EXPECT_TRUE(dispatch_.pending_inspections.empty());
        ASSERT_EQ(dispatch_.codex_completions.size(), c.answered ? 1u : 0u);
        if (!c.answered) continue;
        const CodexToolCompletion& done = dispatch_.codex_completions.front();
        EXPECT_EQ(done.call.call_id, c.name);
        if (c.error) {
            ASSERT_FALSE(done.result);
            EXPECT_EQ(done.result.error(), *c.error);
        } else {
            ASSERT_TRUE(done.result) << done.result.error();
            EXPECT_EQ(json::write_compact(*done.result), R"({"sections":[]})");
        }
    }
}

// A finished call whose caller has peer messages bound to it carries them in
// its answer: beside a small result, instead of a large one (which stays in
// its receipt), or after a failure's text.
TEST_F(InspectionGates, BoundPeerMessagesRideOnTheAnswer) {
    const std::string large(70000, 'x');
    struct Case {
        const char* call_id;
        bool bound;
        Result<json::Value> result;
        bool success;
        std::function<std::string(const std::string& attachment)> expected;
    } cases[] = {
        {"number", true, json::Value(std::uint64_t{5}), true,
         [](const std::string& a) { return R"({"incoming_peer_messages":)" + a + R"(,"tool_result":5})"; }},
        {"object", true, json::parse(R"({"status":"queued"})").value(), true,
         [](const std::string& a) { return R"({"incoming_peer_messages":)" + a + R"(,"status":"queued"})"; }},
        {"large", true, json::Value(json::Object::from_entries({{"text", json::Value(large)}})), true,
         [](const std::string& a) {
             return R"({"body_unavailable_inline":true,"detail":"Read the original tool result with )"
                    R"(quarryden_result.","incoming_peer_messages":)" +
                    a + R"(,"receipt_id":""})";
         }},
        {"failed", true, fail("Task not found in this workspace"), false,
         [](const std::string& a) { return "Task not found in this workspace\nIncoming peer messages: " + a; }},
        {"unbound", false, json::Value(std::uint64_t{5}), true, [](const std::string&) { return std::string("5"); }},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.call_id);
        runtime().state.peer_inboxes.clear();
        if (c.bound) runtime().state.peer_inboxes.push_back(manager::PeerInboxBatch{kManager, "thread-7", c.call_id, kTurn});
        const std::optional<json::Value> attachment =
            manager::build_inbox_response(runtime().state, kManager, "thread-7", c.call_id);
        ASSERT_EQ(attachment.has_value(), c.bound);

        // The call as the bridge hands it to the window; its outcome is the case's.
        Answer answer;
        std::thread caller([&] {
            answer = answer_of(tools::send_local_tool_request(endpoints_[0].address, endpoints_[0].token,
                                                              "quarryden_result", json::Value(json::Object{}),
                                                              c.call_id));
        });
        std::optional<tools::AppToolCall> taken;
        ASSERT_TRUE(vantoril::test::wait_until([&] {
            taken = board_.agents[0].state->tool_endpoint->calls.try_receive();
            return taken.has_value();
        }));
        dispatch_.bridge_completions.push_back(BridgeToolCompletion{std::move(taken->reply), "thread-7", c.call_id,
                                                                    std::string(), kManager, false, c.result});
        ASSERT_TRUE(vantoril::test::wait_until([&] {
            frame();
            return dispatch_.bridge_completions.empty();
        })) << runtime().storage_error;
        caller.join();
        EXPECT_EQ(answer.success, c.success) << answer.text.substr(0, 200);
        EXPECT_EQ(answer.text, c.expected(attachment ? json::write_compact(*attachment) : std::string()));
        // The hand-off is recorded: the connection took the answer.
        if (c.bound) {
            ASSERT_EQ(runtime().state.peer_inboxes.size(), 1u);
            EXPECT_TRUE(runtime().state.peer_inboxes[0].handed_off);
        }
    }
}

// Finished calls are answered only once the manager's state is saved: none
// while changes wait to be saved, and none in the frame that binds waiting
// peer messages to one of them. A Codex call whose desk is gone is taken from
// its queue without an answer.
TEST_F(InspectionGates, FinishedCallsWaitForTheSaveThatHoldsTheirReceipts) {
    // The manager's live agent record and a peer message waiting for its turn.
    manager::AgentRecord agent;
    agent.id = kManager;
    agent.workspace_id = 10;
    agent.group_id = kDocks;
    agent.display_name = "Manager";
    agent.active = true;
    agent.session_id = "thread-7";
    runtime().state.agents.push_back(agent);
    manager::Delivery message;
    message.id = kTurn + 1;
    message.workspace_id = 10;
    message.target_agent_id = kManager;
    message.kind = manager::DeliveryKind::Message;
    message.state = manager::DeliveryState::Queued;
    message.payload = "The tide turns at noon";
    message.session_id = "thread-7";
    runtime().state.deliveries.push_back(message);
    // Opening the state left the unfinished turn uncertain; it runs again here.
    if (manager::Delivery* d = manager::find_delivery(runtime().state, kTurn))
        d->state = manager::DeliveryState::Accepted;

    struct Case {
        const char* call_id;
        bool dirty;  // changes wait to be saved before the first pass
        bool binds;  // the first pass binds the waiting message to this call
    } cases[] = {
        {"bound", false, true},
        {"unsaved", true, false},  // the turn took its one batch already
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call_id);
        ASSERT_EQ(manager::has_active_inbox_turn(runtime().state, kManager, "thread-7", c.call_id), c.binds);
        Answer answer;
        std::thread caller([&] {
            answer = answer_of(tools::send_local_tool_request(endpoints_[0].address, endpoints_[0].token,
                                                              "quarryden_result", json::Value(json::Object{}),
                                                              c.call_id));
        });
        std::optional<tools::AppToolCall> taken;
        ASSERT_TRUE(vantoril::test::wait_until([&] {
            taken = board_.agents[0].state->tool_endpoint->calls.try_receive();
            return taken.has_value();
        }));
        dispatch_.bridge_completions.push_back(BridgeToolCompletion{std::move(taken->reply), "thread-7", c.call_id,
                                                                    std::string(), kManager, false,
                                                                    json::Value(std::uint64_t{5})});
        dispatch_.codex_completions.push_back(CodexToolCompletion{
            tools::ToolCall{c.call_id, "quarryden_result", json::Value(c.call_id), json::Value()}, 999, 1,
            json::Value(std::uint64_t{5})});
        if (c.dirty) runtime().dirty = true;

        ToolDispatchContext context{board_, manager_->live_runtime(), settings_, status_, repaint_, {}, {}};
        commit_tool_completions(dispatch_, context);
        EXPECT_EQ(dispatch_.bridge_completions.size(), 1u);
        EXPECT_EQ(dispatch_.codex_completions.size(), 1u);
        EXPECT_TRUE(runtime().dirty);
        EXPECT_EQ(runtime().state.peer_inboxes.size(), 1u);

        // Only the dispatch's own passes, which carry the save through.
        ASSERT_TRUE(vantoril::test::wait_until([&] {
            dispatch_agent_app_tool_calls(dispatch_, context);
            return dispatch_.bridge_completions.empty() && dispatch_.codex_completions.empty();
        })) << runtime().storage_error;
        caller.join();
        EXPECT_TRUE(answer.success) << answer.text;
        EXPECT_EQ(answer.text.find("incoming_peer_messages") != std::string::npos, c.binds) << answer.text;
        EXPECT_TRUE(status_.empty()) << status_;
        // The bound batch reached the caller.
        ASSERT_EQ(runtime().state.peer_inboxes.size(), 1u);
        EXPECT_TRUE(runtime().state.peer_inboxes[0].handed_off);
    }
}

// The calls of one pass are answered once the state holding their receipts
// is saved. The manager's plan append, sent again, is answered from its
// tombstone; the worker's refused call in the same pass files a receipt that
// pushes the manager's oldest tombstones out, that one among them. The answer
// is still the tombstone's.
TEST_F(InspectionGates, AResentCallKeepsItsRecordsAnswerWhenACallOfTheSamePassPushesTheRecordOut) {
    const tools::ToolCall append{"append-1", "quarryden_plan", json::Value("append-1"),
                                 *json::parse(R"({"content":"line 1\n","name":"chain","operation":"append"})")};
    manager::ManagerSnapshot s = runtime().state;
    for (const std::uint64_t agent : {kManager, kWorker})
        s.receipt_namespaces.push_back({"ns" + std::to_string(agent), agent, false,
                                        base::fnv1a_hex_digest("thread-" + std::to_string(agent))});
    s.receipt_tombstones.push_back({"ns7", append.call_id, kManager, tools::tool_call_digest(append),
                                    manager::ReceiptClass::Applied, "d"});
    while (s.receipt_tombstones.size() < manager::kTombstoneLimit)
        s.receipt_tombstones.push_back({"ns7", "old-" + std::to_string(s.receipt_tombstones.size()), kManager, "q",
                                        manager::ReceiptClass::Applied, "d"});
    for (std::size_t i = 0; i < manager::kReceiptLimit; ++i)
        s.receipts.push_back({"ns7", "live-" + std::to_string(i), kManager, "q", manager::ReceiptClass::Applied, "{}",
                              2, "d"});
    runtime().state = s;
    runtime().durable_state = s;

    // Both calls taken before the pass runs them, the re-send first.
    const struct {
        std::size_t desk;
        std::string tool, id, arguments;
    } sends[] = {{0, append.tool, append.call_id, json::write_compact(append.arguments)},
                 {3, "quarryden_task", "task-1", "{}"}};
    std::vector<Answer> answers(2);
    std::vector<std::thread> callers;
    ToolDispatchContext context{board_, manager_->live_runtime(), settings_, status_, repaint_, {}, {}};
    context.manager_accepts_writes = true;
    for (std::size_t i = 0; i < 2; ++i) {
        const auto& send = sends[i];
        callers.emplace_back([&, i] {
            answers[i] = answer_of(tools::send_local_tool_request(endpoints_[send.desk].address,
                                                                  endpoints_[send.desk].token, send.tool,
                                                                  *json::parse(send.arguments), send.id));
        });
        std::optional<tools::AppToolCall> taken;
        ASSERT_TRUE(vantoril::test::wait_until([&] {
            taken = board_.agents[send.desk].state->tool_endpoint->calls.try_receive();
            return taken.has_value();
        }));
        const AgentSession& desk = board_.agents[send.desk];
        route_tool_call(dispatch_, context, {tools::ToolCaller::Agent, &desk, desk.facts.workspace_id, std::nullopt},
                        tools::ToolCall{taken->request_id, std::move(taken->tool), json::Value(taken->request_id),
                                        std::move(taken->arguments)},
                        ToolRequester(std::move(taken->reply)));
    }
    ASSERT_TRUE(vantoril::test::wait_until([&] {
        dispatch_agent_app_tool_calls(dispatch_, context);
        return dispatch_.bridge_completions.empty();
    })) << runtime().storage_error;
    for (std::thread& t : callers) t.join();

    EXPECT_FALSE(answers[1].success);
    EXPECT_TRUE(answers[1].text.starts_with("This agent has no manager role")) << answers[1].text;
    // The record went before the answer was committed.
    EXPECT_TRUE(std::holds_alternative<std::monostate>(
        manager::find_tool_receipt(runtime().state, kManager, "ns7", append.call_id).found));
    EXPECT_TRUE(answers[0].success) << answers[0].text;
    EXPECT_EQ(answers[0].text, R"({"body_unavailable":true,"class":"applied","detail":"Known call was not )"
                               R"(re-executed","receipt_id":"native:ns7:append-1"})");
    EXPECT_FALSE(fs::exists(project_ / "plans" / "chain.md"));
}

}  // namespace inspection_gates
}  // namespace vantoril::window
