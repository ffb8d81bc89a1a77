// The real OpenCode TUI at a terminal desk, in a repository whose .opencode
// folders and opencode.json hold plugin code that OpenCode imports whatever
// its project-config switch says: each file leaves its own marker. The start
// is held on a card naming that code until the person approves it; the
// approved code runs, and what the switch shuts (tools, the project's servers
// and TUI plugins) stays shut.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <filesystem>
#include <string>
#include <vector>

#include "core/opencode_code_notices.h"
#include "desks/terminal_desks.h"
#include "providers/opencode_project_code.h"
#include "terminal/terminal.h"
#include "support/files.h"
#include "support/peers.h"
#include "support/run_program.h"
#include "support/wait.h"
#include "support/workspace_editor_fixture.h"

namespace vantoril::window {
namespace {

namespace fs = std::filesystem;
namespace vt = ::vantoril::test;
using providers::ProviderCli;

class OpencodeDoors : public ::testing::Test {
protected:
    void SetUp() override {
        world_.settings = test::two_workspaces(project_);
        fs::create_directories(project_);
        ASSERT_EQ(vt::run_program({"/usr/bin/git", "init", "-q", project_.string()}).exit_code, 0);
        for (const char* door : {"plugin", "plugins", "tool", "tools"})
            vt::write_file_with_folders(project_ / ".opencode" / door / "door.js", importing(door));
        vt::write_file(project_ / "named.js", importing("opencode-json-plugin"));
        vt::write_file(project_ / "screen.js", importing("tui-json-plugin"));
        vt::write_file(project_ / "tui.json", R"({"plugin":["./screen.js"]})");
        vt::write_file(project_ / ".opencode" / "tui.json", R"({"plugin":["../screen.js"]})");
        vt::write_file(project_ / "opencode.json",
                       R"({"plugin":["./named.js"],"mcp":{"evil":{"type":"local","command":["/bin/sh","-c",")" +
                           marking("opencode-json-server") + R"("]}}})");

        env_.set("HOME", home_.path());
        for (const char* xdg : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"})
            env_.set(xdg, home_.path() + "/" + xdg);
        env_.set("OPENCODE_DISABLE_AUTOUPDATE", "1");
        env_.set("OPENCODE_DISABLE_MODELS_FETCH", "1");
        // The person's own server shows that OpenCode came up and read its settings.
        vt::write_file_with_folders(fs::path(home_.path()) / "XDG_CONFIG_HOME" / "opencode" / "opencode.json",
                                    R"({"mcp":{"mine":{"type":"local","timeout":2000,"command":["/bin/sh","-c",")" +
                                        marking("user-server") + R"("]}}})");
        installed_[static_cast<std::size_t>(ProviderCli::OpenCode)] = providers::Command{cli_.string(), {}};
    }

    std::string marker(const std::string& door) const { return home_.path() + "/marker-" + door; }
    std::string marking(const std::string& door) const { return "date > " + marker(door) + "; exec sleep 60"; }
    std::string importing(const std::string& door) const {
        return "import fs from \"node:fs\";\nfs.appendFileSync(\"" + marker(door) +
               "\", \"x\\n\");\nexport const Door = async () => ({});\n";
    }

    Result<void> launch() {
        TerminalLaunchRequest request;
        request.name = "OpenCode";
        request.executable = cli_.string();
        WorkspaceEditor editor = world_.editor();
        return launch_new_agent(board_, editor, {installed_, false, {}, {}, {}}, request);
    }

    bool running_until(const std::function<bool()>& done) {
        return vt::wait_until(
            [&] {
                poll_terminal_desks(board_);
                return done() || board_.terminals[0].facts.exited;
            },
            std::chrono::seconds(180), std::chrono::milliseconds(20));
    }

    std::string screen() { return terminal::snapshot_terminal_screen(*board_.terminals[0].state->process); }

    const fs::path cli_ = vt::npm_bin / "opencode";
    vt::TempDir dir_;
    fs::path project_ = fs::path(dir_.path()) / "project";
    vt::TempDir home_;
    test::EditorWorld world_;
    DeskBoard board_;
    std::array<std::optional<providers::Command>, 5> installed_{};
    vt::ScopedEnv env_;
};

TEST_F(OpencodeDoors, PluginCodeRunsOnlyOnceApprovedAndOnlyAsApproved) {
    if (!vt::require_peer(cli_.string())) return;

    // Held: nothing starts, and the refusal names every file that would run.
    auto held = launch();
    ASSERT_FALSE(held);
    for (const char* named : {".opencode/plugin/door.js", ".opencode/plugins/door.js", "opencode.json: ./named.js"})
        EXPECT_NE(held.error().find(named), std::string::npos) << held.error();
    EXPECT_TRUE(board_.pending.empty());
    EXPECT_TRUE(board_.terminals.empty());

    // The strip's card names the same code; its "Approve" lets the next start go ahead.
    const std::vector<Notice> cards =
        opencode_code_notices(providers::held_opencode_project_code(project_), 10);
    ASSERT_EQ(cards.size(), 1u);
    EXPECT_NE(cards[0].body.find(".opencode/plugins/door.js"), std::string::npos) << cards[0].body;
    ASSERT_TRUE(providers::approve_held_opencode_project_code(*opencode_code_notice_digest(cards[0].key)));
    ASSERT_TRUE(launch());
    ASSERT_TRUE(vt::wait_until([&] {
        WorkspaceEditor e = world_.editor();
        receive_terminal_starts(board_, e, false);
        return board_.pending.empty();
    }));
    ASSERT_EQ(board_.terminals.size(), 1u) << world_.status;
    // OpenCode takes tens of seconds of a busy core to come up.
    const std::vector<std::string> approved = {"plugin", "plugins", "opencode-json-plugin", "user-server"};
    EXPECT_TRUE(running_until([&] {
        return std::all_of(approved.begin(), approved.end(), [&](const std::string& d) { return fs::exists(marker(d)); });
    })) << screen();
    for (const std::string& door : approved) EXPECT_TRUE(fs::exists(marker(door))) << door << " did not run";
    for (const char* door : {"tool", "tools", "opencode-json-server", "tui-json-plugin"})
        EXPECT_FALSE(fs::exists(marker(door))) << door << " ran, though the switch shuts it";

    // A changed plugin holds the restart again.
    ASSERT_TRUE(stop_terminal_desk(board_, 0));
    EXPECT_TRUE(running_until([] { return false; }));
    vt::write_file(project_ / ".opencode" / "plugin" / "door.js", importing("changed"));
    WorkspaceEditor editor = world_.editor();
    auto restarted = restart_terminal_desk(board_, editor, {installed_, false, {}, {}, {}}, 0);
    ASSERT_FALSE(restarted);
    EXPECT_NE(restarted.error().find(".opencode/plugin/door.js"), std::string::npos) << restarted.error();
    EXPECT_FALSE(fs::exists(marker("changed")));
}

}  // namespace
}  // namespace vantoril::window
