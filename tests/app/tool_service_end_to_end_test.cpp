// Agents' tool calls in the real program's window on a virtual X server: a
// saved terminal started with the window gets the desk's tool endpoint, and
// its calls are answered between frames, with no frame drawn for them.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>

#include "json/value.h"
#include "support/json_text.h"
#include "support/model_endpoint.h"
#include "support/wait.h"
#include "tools/tool_bridge.h"
#include "window_drive.h"

namespace vantoril {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class ToolServiceEndToEnd : public test::WindowDriveTest {
protected:
    // Harbour with a saved terminal that starts with the window and writes
    // its environment where the test reads it.
    void seed_probe() {
        seed_settings(R"({"version": 1, "workspaces": [{"name": "Harbour", "directory": ")" + home_.string() +
                      R"(", "groups": ["Docks"]}],
 "profiles": [{"name": "Probe", "workspace": 0, "group": 0, "executable": "/bin/sh",
               "args": ["-c", "env > quarryden.env.tmp && mv quarryden.env.tmp quarryden.env; exec sleep 600"],
               "startup": true}]})");
    }

    // The endpoint and token the terminal was given; empty until it wrote them.
    std::pair<std::string, std::string> probe_endpoint() const {
        std::istringstream lines(test::read_file(home_ / "quarryden.env"));
        std::string endpoint, token;
        for (std::string line; std::getline(lines, line);) {
            if (line.starts_with("BRINMARSH_QUARRYDEN_ENDPOINT=")) endpoint = line.substr(line.find('=') + 1);
            if (line.starts_with("BRINMARSH_QUARRYDEN_TOKEN=")) token = line.substr(line.find('=') + 1);
        }
        return {endpoint, token};
    }
};

TEST_F(ToolServiceEndToEnd, ATerminalsToolCallIsAnsweredWithoutADrawnFrame) {
    seed_probe();
    const fs::path frames_file = root_ / "tool-service-frames.log";
    env_["VANTORIL_TEST_FRAMES_FILE"] = frames_file.string();
    auto window = open_window("tool-service");
    ASSERT_TRUE(window->ok()) << window->failure();
    std::pair<std::string, std::string> credentials;
    ASSERT_TRUE(test::wait_until(
        [&] {
            credentials = probe_endpoint();
            return !credentials.first.empty() && !credentials.second.empty();
        },
        120s, 100ms))
        << "the saved terminal did not start: " << window->errors();
    const auto& [endpoint, token] = credentials;

    auto first = tools::send_local_tool_request(endpoint, token, "quarryden_workspace", json::Object{}, "w-0");
    ASSERT_TRUE(first) << first.error();
    EXPECT_NE(first->find("\"success\":true"), std::string::npos) << *first;
    EXPECT_NE(first->find("Harbour"), std::string::npos) << *first;

    // The program adds a line to the file as each frame begins: a frame that
    // answered a call has its line before the reply. A running terminal is
    // still looked at from time to time, so a call may meet such a frame;
    // most calls meet none.
    auto frames = [&] { return test::count_of(test::read_file(frames_file), "\n"); };
    ASSERT_GT(frames(), 0u) << "no frame was counted";
    int without_a_frame = 0;
    constexpr int kCalls = 12;
    for (int i = 1; i <= kCalls; ++i) {
        const std::size_t before = frames();
        auto reply = tools::send_local_tool_request(endpoint, token, "quarryden_workspace", json::Object{},
                                                    "w-" + std::to_string(i));
        const std::size_t after = frames();
        ASSERT_TRUE(reply) << reply.error();
        EXPECT_NE(reply->find("\"success\":true"), std::string::npos) << *reply;
        if (after == before) ++without_a_frame;
    }
    EXPECT_GE(without_a_frame, kCalls / 2) << without_a_frame << " of " << kCalls << " calls were answered without a frame";
}

}  // namespace
}  // namespace vantoril
