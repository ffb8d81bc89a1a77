// Agents' tool calls in the real program's window on a virtual X server: a
// real Codex CLI at a manager's desk, whose scripted model on loopback calls
// quarryden_inspect and then quarryden_task through `vantoril --mcp-server`,
// gets both answers from the running window, and the created task is saved.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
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
#include "support/harbour_manager.h"
#include "support/model_endpoint.h"
#include "support/peers.h"
#include "desks/view/agent_desk.h"
#include "shell/window_chrome.h"
#include "window_drive.h"

namespace vantoril {
namespace {

namespace fs = std::filesystem;
using test::click;
using test::kScreen;
using test::press_key;

using vantoril::test::codex_cli;

constexpr const char* kTaskArguments =
    R"({"command":{"op":"create_task","title":"Paint the hull","description":"Two coats","acceptance_criteria":"Dry",)"
    R"("group_id":11,"reviewer_id":null,"parent_task_id":null,"expected_parent_revision":null,"dependencies":[]}})";

// A Responses-API server on 127.0.0.1 that plays a manager from a script: each
// request of a turn makes the script's next tool call, and the request after
// the last one ends the turn. Every request body is kept. Bounded in connections.
// A prompt that makes the model run its second script.
constexpr const char* kAgainPrompt = "Once more please";

struct Call {
    std::string call_id, tool, arguments;
    bool dynamic = false;  // the thread's own tool, not the MCP server's
};

// The model's next item for a request body: each request of a turn makes the
// script's next tool call (`again` for a turn whose prompt is kAgainPrompt),
// and the request after the last one ends the turn.
std::string next_model_item(const std::string& body, const std::vector<Call>& first, const std::vector<Call>& again) {
    // The CLI offers an MCP server's tools in a namespace named after the server.
    std::smatch found;
    const std::string space = std::regex_search(body, found, std::regex("\"name\":\"(mcp__quarryden[A-Za-z0-9_]*)\""))
                                  ? found[1].str()
                                  : std::string("mcp__quarryden");
    // Tool outputs since the latest prompt: the step within this turn.
    const bool repeated = body.find(kAgainPrompt) != std::string::npos;
    const auto prompt = repeated ? body.rfind(kAgainPrompt) : std::string::npos;
    const std::size_t outputs =
        test::count_of(prompt == std::string::npos ? std::string_view(body) : std::string_view(body).substr(prompt),
                       "\"function_call_output\"");
    const std::vector<Call>& calls = repeated ? again : first;
    if (outputs < calls.size()) {
        const Call& call = calls[outputs];
        std::string escaped;
        json::append_json_string(escaped, call.arguments);
        const std::string in_space = call.dynamic ? std::string() : R"(","namespace":")" + space;
        return R"({"type":"function_call","id":"fc_)" + std::to_string(outputs + 1) + R"(","call_id":")" +
               call.call_id + R"(","name":")" + call.tool + in_space + R"(","arguments":)" + escaped + "}";
    }
    return test::responses_message_item("Done.");
}

class AgentToolsEndToEnd : public test::WindowDriveTest {
protected:
    void SetUp() override {
        test::WindowDriveTest::SetUp();
        if (HasFatalFailure()) return;
        (void)test::require_peer(codex_cli.string());
    }

    // Starts the scripted model and points the Codex CLI at it.
    void start_model(std::vector<Call> first, std::vector<Call> again = {}) {
        // A Responses-API server on 127.0.0.1 that keeps every request body.
        model_ = std::make_unique<test::ModelEndpoint>(
            [first = std::move(first), again = std::move(again)](const test::ModelRequest& request) {
                if (!test::is_post_to(request, "/responses")) return test::ModelAnswer{};
                return test::ModelAnswer{"200 OK", "text/event-stream",
                                         test::responses_stream(next_model_item(request.body, first, again))};
            });
        // The Codex CLI reaches the window's tools through the program's own MCP
        // server, which finds the agent's endpoint in the variables it is given.
        const std::string mcp = std::string("approval_policy = \"never\"\nsandbox_mode = \"read-only\"\n") +
                                "[mcp_servers.quarryden]\ncommand = \"" VANTORIL_PROGRAM "\"\n" +
                                "args = [\"--mcp-server\"]\n" +
                                "env_vars = [\"BRINMARSH_QUARRYDEN_ENDPOINT\", \"BRINMARSH_QUARRYDEN_TOKEN\"]\n" +
                                "default_tools_approval_mode = \"approve\"\n";
        project_ = use_scripted_codex("127.0.0.1:" + std::to_string(model_->port()), mcp);
    }

    storage::Settings seeded() const { return test::harbour_with_kept_agents(project_, {{7, "Manager"}}); }

    // Agent 7 is the running workspace manager of Harbour.
    manager::ManagerSnapshot seeded_manager() const { return test::harbour_manager_state(); }

    fs::path manager_file() const { return root_ / "profile" / "config" / "manager-state.json"; }

    std::unique_ptr<test::ModelEndpoint> model_;
    fs::path project_;
};

TEST_F(AgentToolsEndToEnd, ACodexManagerInspectsItsWorkspaceAndCreatesATaskThroughTheMcpServer) {
    if (HasFatalFailure()) return;
    start_model({{"call_inspect", "quarryden_inspect", "{}"}, {"call_task", "quarryden_task", kTaskArguments}});
    seed_settings(storage::write_settings_text(seeded()));
    test::write_file(manager_file(), manager::write_manager_snapshot(seeded_manager()));
    const test::AgentDeskSpots spots = test::agent_desk_spots();
    const ui::Vec2 stop =
        window::view::agent_desk_layout(test::agent_desk_area()).first_button.center();

    std::vector<test::Step> steps = {click(test::single_agent_row(seeded(), "Manager"), "desk"),
                                     test::desk_idle("desk-settled"), click(spots.composer, "field"),
                                     test::type_text("Plan the hull work", "typed"), press_key("Return", "sent")};
    // Until the model has the inspection's and the task's outputs and the turn is over.
    steps.push_back(test::desk_idle("turn-done", [&] { return model_->post_bodies("/responses").size() >= 3; }));
    steps.push_back(click(stop, "stopped"));
    test::Drive run = drive(steps, "agent-tools");
    EXPECT_EQ(run.program_code, 0) << run.err;

    const std::vector<std::string> bodies = model_->post_bodies("/responses");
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

// The manager calls quarryden_read_image as its own (dynamic) tool, not
// through the MCP server: the window reads the picture and the model gets it
// back as an image.
TEST_F(AgentToolsEndToEnd, ACodexManagersOwnImageReadIsAnsweredWithThePicture) {
    if (HasFatalFailure()) return;
    start_model({{"call_image", "quarryden_read_image", R"({"path":"dot.png"})", true}});
    // A 1 x 1 PNG in the workspace folder.
    static constexpr char kDot[] =
        "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x01\x00\x00\x00\x01\x08"
        "\x06\x00\x00\x00\x1f\x15\xc4\x89\x00\x00\x00\x0d\x49\x44\x41\x54\x78\xda\x63\x64\xf8\xcf\x50\x0f\x00"
        "\x03\x86\x01\x80\x5a\x34\x7d\x6b\x00\x00\x00\x00\x49\x45\x4e\x44\xae\x42\x60\x82";
    test::write_file(project_ / "dot.png", std::string(kDot, sizeof kDot - 1));
    seed_settings(storage::write_settings_text(seeded()));
    test::write_file(manager_file(), manager::write_manager_snapshot(seeded_manager()));
    const test::AgentDeskSpots spots = test::agent_desk_spots();
    const ui::Vec2 stop = window::view::agent_desk_layout(test::agent_desk_area()).first_button.center();
    std::vector<test::Step> steps = {click(test::single_agent_row(seeded(), "Manager"), "desk"),
                                     test::desk_idle("desk-settled"), click(spots.composer, "field"),
                                     test::type_text("Look at the dot", "typed"), press_key("Return", "sent")};
    steps.push_back(test::desk_idle("turn-done", [&] { return model_->post_bodies("/responses").size() >= 2; }));
    steps.push_back(click(stop, "stopped"));
    test::Drive run = drive(steps, "agent-image");
    EXPECT_EQ(run.program_code, 0) << run.err;

    const std::vector<std::string> bodies = model_->post_bodies("/responses");
    ASSERT_GE(bodies.size(), 2u) << "the model saw the image read's output";
    // The thread was offered the tool, and its call came back with the picture.
    EXPECT_NE(bodies[0].find("\"quarryden_read_image\""), std::string::npos);
    const std::string& answered = bodies[1];
    const auto output = answered.find("\"function_call_output\"");
    ASSERT_NE(output, std::string::npos) << answered;
    const std::string tail = answered.substr(output);
    EXPECT_EQ(tail.find("unsupported call"), std::string::npos) << tail.substr(0, 400);
    EXPECT_NE(tail.find("data:image/jpeg;base64,"), std::string::npos) << tail.substr(0, 400);
    EXPECT_NE(tail.find("image/jpeg"), std::string::npos) << tail.substr(0, 400);
}

// A repeated request is answered from its durable receipt: within one run, and
// after the program was killed and started again with the agent resumed.
TEST_F(AgentToolsEndToEnd, ARepeatedTaskCallIsAnsweredFromItsReceiptAlsoAfterTheProgramWasKilled) {
    if (HasFatalFailure()) return;
    // The MCP server derives the request ID from the tool and its arguments, so
    // the same call made again carries the same ID.
    const Call task{"call_task", "quarryden_task", kTaskArguments};
    start_model({task, {"call_task_again", task.tool, task.arguments}}, {{"call_task_later", task.tool, task.arguments}});
    seed_settings(storage::write_settings_text(seeded()));
    test::write_file(manager_file(), manager::write_manager_snapshot(seeded_manager()));
    const test::AgentDeskSpots spots = test::agent_desk_spots();
    // A turn of the manager, until the model has had `requests` of it and the turn is over.
    auto turn = [&](const std::string& prompt, const std::string& name, std::size_t requests) {
        // Enter sends once the session is ready; before, it only adds a line.
        std::vector<test::Step> steps = {click(test::single_agent_row(seeded(), "Manager"), name + "-desk"),
                                         test::desk_idle(name + "-settled"), click(spots.composer, name + "-field"),
                                         test::type_text(prompt, name + "-typed"), press_key("Return", name + "-sent")};
        steps.push_back(test::desk_idle(name + "-turn-done",
                                        [this, requests] { return model_->post_bodies("/responses").size() >= requests; }));
        return steps;
    };
    auto outputs = [](const std::string& body) {
        std::vector<std::string> out;
        // Each output runs up to the next one (the texts hold escaped JSON).
        for (auto at = body.find("\"function_call_output\""); at != std::string::npos;) {
            const auto next = body.find("\"function_call_output\"", at + 1);
            out.push_back(body.substr(at, next == std::string::npos ? std::string::npos : next - at));
            at = next;
        }
        return out;
    };
    // What the window answered: the reply record in an output.
    auto reply_of = [](const std::string& output) {
        const auto at = output.find("{\\\"result\\\"");
        return at == std::string::npos ? std::string() : output.substr(at, output.find("}]", at) - at);
    };

    // First run: the task call and its repetition, then the program is killed.
    // A run waits for a real CLI's turns on a busy machine: it gets more time.
    drive_seconds_ = 480;
    kill_at_end_ = true;
    // The task call, its repetition and the last answer.
    test::Drive first = drive(turn("Plan the hull work", "first", 3), "agent-tools-replay-first");
    (void)first;
    std::vector<std::string> bodies = model_->post_bodies("/responses");
    ASSERT_GE(bodies.size(), 3u);
    std::vector<std::string> answered = outputs(bodies[2]);
    ASSERT_EQ(answered.size(), 2u) << bodies[2];
    const std::string reply = reply_of(answered[0]);
    EXPECT_NE(reply.find("Created task 101"), std::string::npos) << answered[0];
    EXPECT_NE(reply.find("applied"), std::string::npos) << answered[0];
    EXPECT_EQ(reply_of(answered[1]), reply) << "the repetition is answered from the first call's receipt";

    auto saved = manager::read_manager_snapshot(test::read_file(manager_file()));
    ASSERT_TRUE(saved.ok()) << saved.error();
    ASSERT_EQ(saved->tasks.size(), 1u);
    ASSERT_EQ(saved->receipts.size(), 1u);

    // Second run: the kept manager resumes its conversation and makes the call
    // once more, with a model of its own (the first one may have gone idle).
    kill_at_end_ = false;
    start_model({}, {{"call_task_later", task.tool, task.arguments}});
    // The agent is stopped at the end, so that the window closes without asking.
    // The call made once more and the last answer.
    std::vector<test::Step> again = turn(kAgainPrompt, "again", 2);
    again.push_back(click(window::view::agent_desk_layout(test::agent_desk_area()).first_button.center(),
                          "again-stopped"));
    test::Drive second = drive(again, "agent-tools-replay-again");
    EXPECT_EQ(second.program_code, 0) << second.err;
    bodies = model_->post_bodies("/responses");
    ASSERT_GE(bodies.size(), 2u) << "the resumed manager's turn reached the model";
    answered = outputs(bodies.back());
    ASSERT_FALSE(answered.empty());
    EXPECT_EQ(reply_of(answered.back()), reply) << answered.back();

    saved = manager::read_manager_snapshot(test::read_file(manager_file()));
    ASSERT_TRUE(saved.ok()) << saved.error();
    EXPECT_EQ(saved->tasks.size(), 1u) << "no second effect";
    EXPECT_EQ(saved->receipts.size(), 1u);
}

}  // namespace
}  // namespace vantoril
