// The task panel of a Claude Code agent in the real program's window on a
// virtual X server: the real CLI (against a scripted model on loopback)
// starts a shell command in the background, the drawer's cyan panel lists
// it, and its "Stop" button, clicked, ends the command and takes the task
// off the panel.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "desks/view/agent_desk.h"
#include "desks/view/agent_inspector.h"
#include "desks/view/conversation_drawer.h"
#include "desks/view/console_composer.h"
#include "shell/window_chrome.h"
#include "storage/settings_json.h"
#include "support/approval_model_server.h"
#include "support/peers.h"
#include "support/run_program.h"
#include "support/wait.h"
#include "ui/palette.h"
#include "window_drive.h"

namespace vantoril {
namespace {

namespace fs = std::filesystem;
using test::kScreen;

constexpr std::string_view kCommand = "sleep 47.25";

// Whether a process runs the background command.
bool command_runs() {
    for (const auto& [pid, entry] : test::list_processes()) {
        std::string cmdline = test::read_proc_file("/proc/" + std::to_string(pid) + "/cmdline");
        std::replace(cmdline.begin(), cmdline.end(), '\0', ' ');
        if (cmdline.find(kCommand) != std::string::npos && cmdline.find("bash") == std::string::npos) return true;
    }
    return false;
}

class AgentTaskPanelEndToEnd : public test::WindowDriveTest {
protected:
    void SetUp() override {
        test::WindowDriveTest::SetUp();
        if (HasFatalFailure() || !test::require_peer(test::claude_cli.string())) return;
        model_.use_claude_tool("Bash", R"({"command":")" + std::string(kCommand) +
                                           R"(","description":"Wait in the background","run_in_background":true})");
        fs::create_directories(home_ / "bin");
        fs::create_symlink(test::claude_cli, home_ / "bin" / "claude");
        env_["PATH"] = (home_ / "bin").string() + ":/usr/bin:/bin";
        env_["ANTHROPIC_BASE_URL"] = "http://" + model_.address();
        env_["CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC"] = "1";
        env_["DISABLE_AUTOUPDATER"] = "1";
        const fs::path config = root_ / "profile" / "data" / "provider-defaults" / "claude-0";
        fs::create_directories(config);
        std::ofstream(config / "settings.json") << R"({"apiKeyHelper": "echo test-key-for-the-scripted-endpoint"})";
        project_ = home_ / "projects" / "harbour";
        fs::create_directories(project_);
    }

    storage::Settings seeded() const {
        storage::Settings s = test::harbour_with_kept_agents(project_, {{7, "Claude 7"}});
        s.conversations[0].provider = providers::ProviderCli::ClaudeCode;
        return s;
    }

    test::ToolCallModelServer model_{test::ToolCallModelServer::Wire::Messages, "Done"};
    fs::path project_;
};

TEST_F(AgentTaskPanelEndToEnd, ABackgroundTaskIsListedAndItsStopButtonEndsIt) {
    if (HasFatalFailure()) return;
    seed_settings(storage::write_settings_text(seeded()));
    const ui::Rect central = test::agent_desk_area();
    const ui::Rect region = window::view::inspector_region(central);
    const float task_height = std::clamp(region.height() * 0.35f, 72.0f, 320.0f) + 44.0f;
    const ui::Rect panel =
        window::view::conversation_drawer_layout(region, false, task_height, window::view::kDrawerCardHeight, false)
            .tasks;
    auto listed = [&](const ui::RgbaImage& shot) { return test::count_near(shot, panel, ui::ACCENT_CYAN, 40) > 200; };

    auto window = open_window("agent-task-panel");
    ASSERT_TRUE(window->ok()) << window->failure();
    // The desk is shown once its "Stop agent" button is.
    const ui::Rect stop_agent = window::view::agent_desk_layout(central).first_button;
    ASSERT_TRUE(test::click_until(*window, test::single_agent_row(seeded(), "Claude 7", providers::ProviderCli::ClaudeCode),
                                  [&](const ui::RgbaImage& shot) {
                                      return test::count_near(shot, stop_agent, ui::TEXT, 40) > 20;
                                  }))
        << "the agent's desk did not open";
    // The desk's composer, once the agent is ready; the prompt is sent with Return.
    const ui::Vec2 composer = test::agent_desk_spots(providers::ProviderCli::ClaudeCode).composer;
    std::optional<ui::RgbaImage> shown;
    for (int attempt = 0; attempt < 12 && !shown; ++attempt) {
        window->click(composer);
        window->type("Run the approval probe");
        window->key("Return");
        shown = test::wait_for_screen(*window, listed, std::chrono::seconds(10));
    }
    if (!shown) window->keep(window->screen(), "no-panel");
    ASSERT_TRUE(shown) << "no task panel\n" << window->errors();
    window->keep(*shown, "listed");
    ASSERT_TRUE(command_runs()) << "the background command runs";

    // The task row's last label is its "Stop" button: the rightmost text below the header.
    const ui::RgbaImage& shot = *shown;
    float stop_x = -1, stop_y = -1;
    for (float y = panel.top + 34; y < panel.bottom - 10; ++y)
        for (float x = panel.right - 12; x > panel.left + 12; --x)
            if (test::near(test::pixel(shot, x, y), ui::TEXT, 40)) {
                if (x > stop_x) stop_x = x, stop_y = y;
                break;
            }
    ASSERT_GT(stop_x, 0) << "no button label in the task row";
    window->click({stop_x - 10, stop_y});
    EXPECT_TRUE(test::wait_until([] { return !command_runs(); }, std::chrono::seconds(120),
                                 std::chrono::milliseconds(200)))
        << "Stop did not end the background command";
    // The stopped task leaves the panel, and the panel the drawer.
    const std::optional<ui::RgbaImage> gone = test::wait_for_screen(
        *window, [&](const ui::RgbaImage& image) { return !listed(image); });
    EXPECT_TRUE(gone) << "the panel still lists the stopped task";
    window->keep(gone ? *gone : window->screen(), "stopped");
    // The agent stops before the window closes, as a person would stop it.
    window->click(stop_agent.center());
    (void)test::wait_for_screen(*window, [&](const ui::RgbaImage& image) { return !listed(image); });
    EXPECT_EQ(window->close(), 0) << window->errors();
}

}  // namespace
}  // namespace vantoril
