// Agents' tool calls in the real program's window on a virtual X server: a
// real Codex CLI at a manager's desk, whose scripted model on loopback calls
// quarryden_inspect and then quarryden_task through `vantoril --mcp-server`,
// gets both answers from the running window, and the created task is saved.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "json/text_reader.h"
#include "json/writer.h"
#include "manager/manager_persistence.h"
#include "manager/manager_records.h"
#include "manager/manager_roles.h"
#include "storage/settings_json.h"
#include "support/files.h"
#include "support/model_endpoint.h"
#include "support/peers.h"
#include "window/view/agent_desk.h"
#include "window/window_chrome.h"
#include "window_drive.h"

namespace vantoril {
namespace {

namespace fs = std::filesystem;
using test::click;
using test::kScreen;
using test::press_key;

const fs::path codex_cli = fs::path(VANTORIL_SOURCE_DIR "/build/npm") / "node_modules/.bin/codex";

constexpr const char* kTaskArguments =
    R"({"command":{"op":"create_task","title":"Paint the hull","description":"Two coats","acceptance_criteria":"Dry",)"
    R"("group_id":11,"reviewer_id":null,"parent_task_id":null,"expected_parent_revision":null,"dependencies":[]}})";

// The model plays a manager: the first request calls the inspection tool, the
// second (with its output) creates a task, the third ends the turn.
std::string next_model_item(const std::string& body) {
    const std::size_t outputs = test::count_of(body, "\"function_call_output\"");
    // The CLI offers an MCP server's tools in a namespace named after the server.
    std::smatch found;
    const std::string space = std::regex_search(body, found, std::regex("\"name\":\"(mcp__quarryden[A-Za-z0-9_]*)\""))
                                  ? found[1].str()
                                  : std::string("mcp__quarryden");
    auto tool = [&](const char* name) { return std::string(name) + R"(","namespace":")" + space; };
    std::string escaped_task;
    json::append_json_string(escaped_task, kTaskArguments);
    if (outputs == 0)
        return R"({"type":"function_call","id":"fc_1","call_id":"call_inspect","name":")" + tool("quarryden_inspect") +
               R"(","arguments":"{}"})";
    if (outputs == 1)
        return R"({"type":"function_call","id":"fc_2","call_id":"call_task","name":")" + tool("quarryden_task") +
               R"(","arguments":)" + escaped_task + "}";
    return test::responses_message_item("Task created.");
}

class AgentToolsEndToEnd : public test::WindowDriveTest {
protected:
    void SetUp() override {
        test::WindowDriveTest::SetUp();
        if (HasFatalFailure() || !test::require_peer(codex_cli.string())) return;
        // The Codex CLI reaches the window's tools through the program's own MCP
        // server, which finds the agent's endpoint in the variables it is given.
        const std::string mcp = std::string("approval_policy = \"never\"\nsandbox_mode = \"read-only\"\n") +
                                "[mcp_servers.quarryden]\ncommand = \"" VANTORIL_PROGRAM "\"\n" +
                                "args = [\"--mcp-server\"]\n" +
                                "env_vars = [\"BRINMARSH_QUARRYDEN_ENDPOINT\", \"BRINMARSH_QUARRYDEN_TOKEN\"]\n" +
                                "default_tools_approval_mode = \"approve\"\n";
        project_ = use_scripted_codex("127.0.0.1:" + std::to_string(model_.port()), mcp);
    }

    storage::Settings seeded() const { return test::harbour_with_kept_agents(project_, {{7, "Manager"}}); }

    // Agent 7 is the running workspace manager of Harbour.
    manager::ManagerSnapshot seeded_manager() const {
        manager::ManagerSnapshot s = manager::default_manager_state();
        s.next_id = 100;
        s.groups = {manager::GroupRecord{11, 10, "Docks"}};
        manager::ManagerRecord role;
        role.agent_id = 7;
        role.scope.value = manager::WorkspaceScope{10};
        role.role_revision = 1;
        role.state = manager::ManagerRunState::Running;
        role.policy = manager::default_manager_policy();
        s.managers = {role};
        return s;
    }

    fs::path manager_file() const { return root_ / "profile" / "config" / "manager-state.json"; }

    // A Responses-API server on 127.0.0.1 that keeps every request body.
    test::ModelEndpoint model_{[](const test::ModelRequest& request) {
        if (!test::is_post_to(request, "/responses")) return test::ModelAnswer{};
        return test::ModelAnswer{"200 OK", "text/event-stream", test::responses_stream(next_model_item(request.body))};
    }};
    fs::path project_;
};

TEST_F(AgentToolsEndToEnd, ACodexManagerInspectsItsWorkspaceAndCreatesATaskThroughTheMcpServer) {
    if (HasFatalFailure()) return;
    seed_settings(storage::write_settings_text(seeded()));
    test::write_file(manager_file(), manager::write_manager_snapshot(seeded_manager()));
    const test::AgentDeskSpots spots = test::agent_desk_spots();
    const ui::Vec2 stop =
        window::view::agent_desk_layout(window::frame_layout(kScreen, false).central).first_button.center();

    std::vector<test::Step> steps = {click(test::single_agent_row(seeded(), "Manager"), "desk"),
                                     press_key("shift", "desk-settled"), click(spots.composer, "field"),
                                     test::type_text("Plan the hull work", "typed"), press_key("Return", "sent")};
    for (int i = 0; i < 6; ++i) steps.push_back(press_key("shift", "turn-" + std::to_string(i)));
    steps.push_back(click(stop, "stopped"));
    test::Drive run = drive(steps, "agent-tools");
    EXPECT_EQ(run.program_code, 0) << run.err;

    const std::vector<std::string> bodies = model_.post_bodies("/responses");
    // What the model was given back for each call, for the failure messages.
    auto outputs = [](const std::string& body) {
        std::string out;
        for (auto at = body.find("\"function_call_output\""); at != std::string::npos;
             at = body.find("\"function_call_output\"", at + 1))
            out += body.substr(at, body.find("\"}]", at) - at) + "\n";
        return out;
    };
    for (std::size_t i = 0; i < bodies.size(); ++i)
        test::write_file(fs::path(VANTORIL_BINARY_DIR) / "screenshots" / ("agent-tools-model-" + std::to_string(i) + ".json"),
                         bodies[i]);
    ASSERT_GE(bodies.size(), 3u) << "the model saw the inspection's and the task's outputs";
    // The inspection's answer came back to the model: the workspace object.
    EXPECT_NE(outputs(bodies[1]).find("Harbour"), std::string::npos) << outputs(bodies[1]);
    EXPECT_NE(bodies[1].find("call_inspect"), std::string::npos);
    // The task call's answer: applied.
    EXPECT_NE(outputs(bodies[2]).find("applied"), std::string::npos) << outputs(bodies[2]);

    auto saved = manager::read_manager_snapshot(test::read_file(manager_file()));
    ASSERT_TRUE(saved.ok()) << saved.error();
    ASSERT_EQ(saved->tasks.size(), 1u);
    EXPECT_EQ(saved->tasks[0].title, "Paint the hull");
    EXPECT_EQ(saved->tasks[0].group_id, 11u);
    ASSERT_EQ(saved->receipts.size(), 1u) << "the task call's durable receipt";
    EXPECT_EQ(saved->receipts[0].actor_id, 7u);
}

}  // namespace
}  // namespace vantoril
