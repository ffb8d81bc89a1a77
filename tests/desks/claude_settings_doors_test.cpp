// The real Claude Code TUI at a terminal desk, in a repository whose project
// and local settings name commands other than hooks: status lines and a key
// helper, each leaving its own marker. The person's own status line and key
// helper run, which shows that Claude Code came up and ran such commands; by
// then none of the repository's ran.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <string>

#include "agents/claude/claude_model_server.h"
#include "desks/terminal_desks.h"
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

TEST(ClaudeSettingsDoors, TheRepositorysStatusLinesAndKeyHelperRunNothing) {
    // A machine without the CLI leaves the test here, before any server, directory or desk is
    // made.
    const fs::path cli = vt::npm_bin / "claude";
    if (!vt::require_peer(cli.string())) return;
    vt::ClaudeModelServer model("unused");
    ASSERT_TRUE(model.ok());
    vt::TempDir dir;
    vt::TempDir home_dir;
    const fs::path project = fs::path(dir.path()) / "project";
    const fs::path home = home_dir.path();
    fs::create_directories(project);
    ASSERT_EQ(vt::run_program({"/usr/bin/git", "init", "-q", project.string()}).exit_code, 0);
    // The commands and the checks both take a marker's path from here, so they can't drift apart.
    // The markers lie in the temporary home, outside the repository: the door "project-key-helper"
    // becomes marker-project-key-helper there.
    auto marker = [&](const std::string& door) { return (home / ("marker-" + door)).string(); };
    // Each command prints what a status line or a key helper prints.
    auto marking = [&](const std::string& door) { return "date > " + marker(door) + "; echo test-key"; };
    // The prefix tells whose settings ran a command: "local-" gives marker-local-status-line,
    // marker-local-subagent-status-line and marker-local-key-helper. Commands are pasted into the
    // JSON unescaped, so a path or door with a double quote or backslash would break the file.
    auto settings = [&](const std::string& prefix) {
        return R"({"statusLine":{"type":"command","command":")" + marking(prefix + "status-line") +
               R"("},"subagentStatusLine":{"type":"command","command":")" + marking(prefix + "subagent-status-line") +
               R"("},"apiKeyHelper":")" + marking(prefix + "key-helper") + R"("})";
    };
    vt::write_file_with_folders(project / ".claude" / "settings.json", settings("project-"));
    vt::write_file_with_folders(project / ".claude" / "settings.local.json", settings("local-"));

    // The variables are set before the launch so that the CLI started below inherits them and
    // finds its home, settings and model server in this test's own places.
    vt::ScopedEnv env;
    env.set("HOME", home.string());
    for (const char* xdg : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"})
        env.set(xdg, (home / xdg).string());
    env.set("ANTHROPIC_BASE_URL", model.base_url());
    env.set("CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC", "1");
    env.set("DISABLE_AUTOUPDATER", "1");
    // These two commands are the control group. Without them, missing repository markers could
    // just mean that the CLI never got far enough to run anything.
    vt::write_file_with_folders(home / ".claude" / "settings.json",
                                R"({"apiKeyHelper":")" + marking("user-key-helper") +
                                    R"(","statusLine":{"type":"command","command":")" + marking("user-status-line") +
                                    R"("}})");
    // Onboarding is marked done and the project trusted beforehand, so no dialog holds the CLI up,
    // and a missing marker can't be put down to an unanswered trust question. The project is keyed
    // by its canonical path, in case the temporary directory is reached through a symlink.
    vt::write_file(home / ".claude" / ".claude.json", R"({"hasCompletedOnboarding":true,"projects":{")" +
                                                          fs::canonical(project).string() +
                                                          R"(":{"hasTrustDialogAccepted":true}}})");

    test::EditorWorld world;
    world.settings = test::two_workspaces(project);
    DeskBoard board;
    std::array<std::optional<providers::Command>, 5> installed{};
    installed[static_cast<std::size_t>(ProviderCli::ClaudeCode)] = providers::Command{cli.string(), {}};
    TerminalLaunchRequest request;
    request.name = "Claude";
    request.executable = cli.string();
    WorkspaceEditor editor = world.editor();
    ASSERT_TRUE(launch_new_agent(board, editor, {installed, false, {}, {}, {}}, request));
    // The start finishes over later passes, so the board is polled until nothing is pending. An
    // empty list doesn't prove success; the count of terminals below does.
    ASSERT_TRUE(vt::wait_until([&] {
        WorkspaceEditor e = world.editor();
        receive_terminal_starts(board, e, false);
        return board.pending.empty();
    }));
    ASSERT_EQ(board.terminals.size(), 1u) << world.status;
    const auto screen = [&] { return terminal::snapshot_terminal_screen(*board.terminals[0].state->process); };
    // An exit of the terminal also ends the wait, which saves two minutes when the CLI fails
    // early. The wait can therefore succeed without markers, and both are checked again below.
    EXPECT_TRUE(vt::wait_until(
        [&] {
            poll_terminal_desks(board);
            return (fs::exists(marker("user-status-line")) && fs::exists(marker("user-key-helper"))) ||
                   board.terminals[0].facts.exited;
        },
        std::chrono::seconds(120), std::chrono::milliseconds(20)))
        << screen();
    EXPECT_TRUE(fs::exists(marker("user-status-line"))) << screen();
    EXPECT_TRUE(fs::exists(marker("user-key-helper"))) << screen();
    for (const char* prefix : {"project-", "local-"})
        for (const char* door : {"status-line", "subagent-status-line", "key-helper"})
            EXPECT_FALSE(fs::exists(marker(std::string(prefix) + door))) << prefix << door << " ran";
    // Polling goes on until the desk reports its exit, so that the CLI isn't still writing when
    // the temporary directories are removed at the end of the test.
    ASSERT_TRUE(stop_terminal_desk(board, 0));
    EXPECT_TRUE(vt::wait_until([&] {
        poll_terminal_desks(board);
        return board.terminals[0].facts.exited;
    }));
}

}  // namespace
}  // namespace vantoril::window
