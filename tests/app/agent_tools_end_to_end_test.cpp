// Agents' tool calls in the real program's window on a virtual X server: a
// real Codex CLI at a manager's desk, whose scripted model on loopback calls
// quarryden_inspect and then quarryden_task through `vantoril --mcp-server`,
// gets both answers from the running window, and the created task is saved.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "json/text_reader.h"
#include "json/writer.h"
#include "manager/manager_persistence.h"
#include "manager/manager_records.h"
#include "manager/manager_roles.h"
#include "storage/settings_json.h"
#include "support/files.h"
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

// A Responses-API server on 127.0.0.1 that plays a manager: the first request
// calls the inspection tool, the second (with its output) creates a task, the
// third ends the turn. Every request body is kept. Bounded in connections.
class ToolCallingModel {
public:
    ToolCallingModel() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(fd_, 8);
        socklen_t length = sizeof address;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    ~ToolCallingModel() {
        stop_ = true;
        thread_.join();
        ::close(fd_);
    }
    int port() const { return port_; }
    std::vector<std::string> bodies() const {
        std::lock_guard lock(mutex_);
        return bodies_;
    }

private:
    void serve() {
        for (int connections = 0; connections < 64 && !stop_;) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0) continue;
            const int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) continue;
            ++connections;
            answer(client);
            ::close(client);
        }
    }
    // The model's next step for a request body.
    std::string next_item(const std::string& body) {
        const std::size_t outputs = count(body, "\"function_call_output\"");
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
        return R"({"type":"message","role":"assistant","id":"msg_1","content":[{"type":"output_text","text":"Task created.","annotations":[]}]})";
    }
    static std::size_t count(const std::string& text, const std::string& needle) {
        std::size_t n = 0;
        for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
        return n;
    }
    void answer(int client) {
        std::string request;
        std::size_t wanted = std::string::npos;
        char buffer[65536];
        for (int rounds = 0; rounds < 100 && !stop_; ++rounds) {
            const auto header_end = request.find("\r\n\r\n");
            if (header_end != std::string::npos && wanted == std::string::npos) {
                auto at = request.find("content-length:");
                if (at == std::string::npos) at = request.find("Content-Length:");
                wanted = header_end + 4 + (at == std::string::npos ? 0 : std::stoul(request.substr(at + 15)));
            }
            if (wanted != std::string::npos && request.size() >= wanted) break;
            pollfd p{client, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0) continue;
            const ssize_t n = ::read(client, buffer, sizeof buffer);
            if (n <= 0) return;
            request.append(buffer, static_cast<std::size_t>(n));
        }
        std::string out = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
        if (request.rfind("POST", 0) == 0 && request.find("/responses") != std::string::npos) {
            const auto header_end = request.find("\r\n\r\n");
            const std::string body = header_end == std::string::npos ? request : request.substr(header_end + 4);
            {
                std::lock_guard lock(mutex_);
                bodies_.push_back(body);
            }
            const std::string events =
                event("response.created", R"({"type":"response.created","response":{"id":"resp_1"}})") +
                event("response.output_item.done",
                      R"({"type":"response.output_item.done","output_index":0,"item":)" + next_item(body) + "}") +
                event("response.completed", R"({"type":"response.completed","response":{"id":"resp_1","usage":{)"
                                            R"("input_tokens":11,"input_tokens_details":null,"output_tokens":7,)"
                                            R"("output_tokens_details":null,"total_tokens":18}}})");
            out = "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nConnection: close\r\nContent-Length: " +
                  std::to_string(events.size()) + "\r\n\r\n" + events;
        }
        for (std::size_t sent = 0; sent < out.size();) {
            const ssize_t n = ::send(client, out.data() + sent, out.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) return;
            sent += static_cast<std::size_t>(n);
        }
    }
    static std::string event(const char* name, const std::string& data) {
        return std::string("event: ") + name + "\ndata: " + data + "\n\n";
    }

    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    mutable std::mutex mutex_;
    std::vector<std::string> bodies_;
    std::thread thread_;
};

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

    ToolCallingModel model_;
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

    const std::vector<std::string> bodies = model_.bodies();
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
