// A Codex worker's quarryden_plan calls as its thread's own (dynamic) tool:
// the real Codex CLI of the build's npm folder at a desk of the window, whose
// scripted model on loopback writes a plan and then makes the same call (its
// call ID) again. The write is saved with its receipt, the plan file holds it
// once, and the call made again is answered from the receipt.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "support/agent_frame.h"
#include "core/window_state.h"
#include "desks/agent_sessions.h"
#include "desks/desk_board.h"
#include "desks/manager_service.h"
#include "desks/tool_dispatch.h"
#include "json/writer.h"
#include "manager/manager_persistence.h"
#include "manager/runtime/manager_runtime.h"
#include "storage/settings.h"
#include "support/files.h"
#include "support/harbour_manager.h"
#include "support/model_endpoint.h"
#include "support/peers.h"
#include "support/run_program.h"
#include "support/wait.h"
#include "ui/repaint.h"

namespace vantoril::window {
namespace codex_plan_receipts {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// In this raw string \n is two characters, a JSON escape. Once parsed, the content ends in one
// real newline, which is what the plan file is compared with below.
constexpr const char* kPlanArguments = R"({"operation":"write","title":"Rigging","content":"Coil the lines\n"})";

// The model's next item: the plan write, the same call once more, then the end of the turn.
std::string next_item(const std::string& body) {
    // The script keeps no state of its own: it counts the outputs in the request, which carries
    // the conversation so far. No output gives item fc_1, one gives fc_2, and two end the turn.
    // The item ID changes while the call ID stays call_plan, which makes the second call a repeat
    // of the first.
    const std::size_t outputs = vantoril::test::count_of(body, "\"function_call_output\"");
    if (outputs >= 2) return vantoril::test::responses_message_item("Done.");
    std::string arguments;
    // The protocol carries arguments as a string that itself holds JSON, so their quotes and
    // backslashes are escaped once more.
    json::append_json_string(arguments, kPlanArguments);
    return R"({"type":"function_call","id":"fc_)" + std::to_string(outputs + 1) +
           R"(","call_id":"call_plan","name":"quarryden_plan","arguments":)" + arguments + "}";
}

// The outputs the model was given, each up to the next.
std::vector<std::string> outputs_of(const std::string& body) {
    std::vector<std::string> out;
    // The search for the next output starts one character further on, or it would find the same
    // one again. The last piece runs to the end of the body, and a body without outputs gives an
    // empty list.
    for (auto at = body.find("\"function_call_output\""); at != std::string::npos;) {
        const auto next = body.find("\"function_call_output\"", at + 1);
        out.push_back(body.substr(at, next == std::string::npos ? std::string::npos : next - at));
        at = next;
    }
    return out;
}

class CodexPlanReceipts : public ::testing::Test {
protected:
    void SetUp() override {
        // Leaving here ends just the setup, so the test body asks for itself whether it was
        // skipped.
        if (!vantoril::test::require_peer(vantoril::test::codex_cli.string())) return;
        const fs::path home = dir_.path();
        fs::create_directories(home / "codex");
        // Retries are off because the test counts requests; a repeated one would blur the script.
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before the CLI reads it.
        std::ofstream(home / "codex" / "config.toml")
            << "model = \"mock-model\"\nmodel_provider = \"mock_provider\"\napproval_policy = \"never\"\n"
               "sandbox_mode = \"read-only\"\n\n[model_providers.mock_provider]\nname = \"Mock\"\n"
               "base_url = \"http://127.0.0.1:"
            << model_.port() << "/v1\"\nwire_api = \"responses\"\nrequest_max_retries = 0\nstream_max_retries = 0\n";
        env_.set("HOME", home.string());
        env_.set("CODEX_HOME", (home / "codex").string());
        env_.set("XDG_CONFIG_HOME", (home / "config").string());
        env_.set("XDG_DATA_HOME", (home / "data").string());
        project_ = home / "harbour";
        fs::create_directories(project_);
        // The path is asked for after the variables are set, so whatever it takes from the
        // environment belongs to the temporary home. The snapshot must be in place before the test
        // opens the manager, which starts from it.
        state_file_ = *manager::manager_state_path();
        vantoril::test::write_file_with_folders(
            state_file_, manager::write_manager_snapshot(vantoril::test::harbour_manager_state()));
    }

    // Requests other than a POST to /responses get a default answer and don't advance the script.
    vantoril::test::ModelEndpoint model_{[](const vantoril::test::ModelRequest& request) {
        if (!vantoril::test::is_post_to(request, "/responses")) return vantoril::test::ModelAnswer{};
        return vantoril::test::ModelAnswer{"200 OK", "text/event-stream",
                                           vantoril::test::responses_stream(next_item(request.body))};
    }};
    vantoril::test::TempDir dir_;
    vantoril::test::ScopedEnv env_;
    fs::path project_, state_file_;
};

TEST_F(CodexPlanReceipts, AWorkersPlanWriteIsSavedWithItsReceiptAndTheSameCallIsAnsweredFromIt) {
    if (HasFatalFailure() || IsSkipped()) return;
    storage::Settings settings = vantoril::test::harbour_settings(project_, 4);
    DeskBoard board;
    AgentDeskRecords records;
    std::array<std::optional<providers::Command>, 5> clis;
    clis[0] = providers::Command{vantoril::test::codex_cli.string(), {}};
    AgentStartContext start{clis, false};
    // Nothing needs waking here, since the waits below run frames all the time.
    start.tool_call_wake = [] {};
    auto manager = app::make_manager_service(&board);
    manager->open(true);
    ASSERT_TRUE(manager->live_runtime() && manager->live_runtime()->storage_error.empty());
    WindowState window;
    std::string status;
    ui::RepaintScheduler repaint;
    ToolDispatchState dispatch;
    // These lists live outside the lambda because the editor it returns has its desks set from
    // them. Each call refills them, so an editor should be used before the next one is made.
    std::vector<TerminalDeskFacts> terminals;
    std::vector<AgentDeskFacts> agents;
    std::vector<PendingStartFacts> pending;
    auto editor = [&] {
        terminals = board.terminal_facts();
        agents = board.agent_facts();
        pending = board.pending_facts();
        // The save callback reports success without writing, so changes to the settings stay in
        // memory. The manager's state is saved separately, and that is the file checked at the
        // end.
        WorkspaceEditor e{settings, window, status, manager->snapshot(), {}, true, false,
                          [](const storage::Settings&) -> Result<void> { return {}; }, nullptr};
        e.desks = {terminals, agents, pending};
        return e;
    };
    // One frame of the window: the agents' messages are taken in first, then the manager takes its
    // step, and then the tool calls that have arrived are dispatched. The context points to this
    // frame's editor and ends with it.
    auto frame = [&] {
        WorkspaceEditor e = editor();
        vantoril::test::agent_frame(board, records, e, start);
        manager->frame_step(settings, repaint);
        ToolDispatchContext context{board, manager->live_runtime(), settings, status, repaint, {}, {}};
        context.editor = &e;
        context.manager_accepts_writes = true;
        dispatch_agent_app_tool_calls(dispatch, context);
    };

    WorkspaceEditor e = editor();
    auto started = start_structured_agent(board, records, e, start, providers::ProviderCli::Codex, 0, 0, std::nullopt);
    ASSERT_TRUE(started) << started.error();
    AgentSession& desk = board.agents[0];
    // A worker that takes part in coordination and may edit, as a manager's launch makes it; no manager role.
    desk.state->coordination = true;
    // Both flags are set before the first turn, so they already hold when the plan call arrives.
    desk.state->allow_edits = true;
    // The thread ID is waited for as well as the status, because the turn sent next needs a thread
    // to run in.
    ASSERT_TRUE(vantoril::test::wait_until([&] {
        frame();
        return desk.facts.console_status == DeskStatus::Ready && desk.facts.provider_session_id;
    }, 90s, 20ms)) << desk.facts.activity;

    ASSERT_TRUE(desk.state->client->send_turn("Write the rigging plan", 1, std::nullopt));
    // Three requests make up the turn: the first is answered with the call, the second with its
    // repeat, the third with "Done.". The turn must also have ended, so that the last answer has
    // been taken in.
    ASSERT_TRUE(vantoril::test::wait_until([&] {
        frame();
        return model_.post_bodies("/responses").size() >= 3 && !desk.state->client->turn_running();
    }, 120s, 20ms)) << desk.facts.activity;
    const manager::runtime::ManagerRuntime& runtime = *manager->live_runtime();
    // Both flags must be clear before the file is read: a save in flight hasn't landed yet, and a
    // dirty runtime holds changes that no save has picked up.
    ASSERT_TRUE(vantoril::test::wait_until([&] {
        frame();
        return !runtime.dirty && !runtime.save_in_flight;
    }, 30s, 20ms));

    const std::vector<std::string> bodies = model_.post_bodies("/responses");
    // The last request holds the whole exchange, so both outputs are found in it.
    const std::vector<std::string> answered = outputs_of(bodies.back());
    ASSERT_EQ(answered.size(), 2u) << bodies.back();
    // The outputs from their call ID up to their closing brace (the item IDs are the CLI's): the same both times.
    auto output = [](const std::string& item) {
        // The cut ends at the first closing brace after the call ID and includes it. What stands
        // before the call ID, such as a differing item ID, is left out of the comparison.
        const auto at = item.find("\"call_id\"");
        return item.substr(at, item.find('}', at) + 1 - at);
    };
    // The first output proves that a plan was created. The second must match it exactly, so a
    // repeat that wrote again and reported something else would fail here.
    EXPECT_NE(answered[0].find("created"), std::string::npos) << answered[0];
    EXPECT_EQ(output(answered[1]), output(answered[0])) << "answered from the receipt";
    EXPECT_EQ(vantoril::test::read_file(project_ / "plans" / "rigging.md"), "Coil the lines\n");

    // The snapshot is read back from disk, not from the runtime, so this covers what would survive
    // a restart.
    auto saved = manager::read_manager_snapshot(vantoril::test::read_file(state_file_));
    ASSERT_TRUE(saved.ok()) << saved.error();
    int receipts = 0;
    // Matching on both actor and call ID keeps other receipts in the snapshot out of the count.
    // Two calls were made, and the count must still be 1.
    for (const manager::ToolReceipt& r : saved->receipts)
        if (r.actor_id == desk.facts.agent_id && r.call_id == "call_plan") {
            ++receipts;
            EXPECT_EQ(r.class_, manager::ReceiptClass::Applied);
            EXPECT_NE(r.body.value_or("").find("created"), std::string::npos) << r.body.value_or("");
        }
    EXPECT_EQ(receipts, 1);
    ASSERT_TRUE(stop_agent_session(board, 0));
}

}  // namespace codex_plan_receipts
}  // namespace vantoril::window
