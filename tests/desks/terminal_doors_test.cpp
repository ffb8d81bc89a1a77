// A provider CLI started at a terminal desk, the real one, in a repository
// holding that CLI's project files: each of their commands leaves its own
// marker. The person's own settings start a command too, which shows that the
// CLI came up and read its settings; by then none of the repository's ran.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "agents/claude/claude_model_server.h"
#include "agents/codex/codex_model_server.h"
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

struct TerminalDoorRow {
    const char* name;
    ProviderCli provider;
    const char* cli;
};

void PrintTo(const TerminalDoorRow& row, std::ostream* out) { *out << row.name; }

// How long a screen holds still before the person answers what it asks.
constexpr std::chrono::milliseconds kChoiceRead{300};

class TerminalDoors : public ::testing::TestWithParam<TerminalDoorRow> {
protected:
    void SetUp() override { world_.settings = test::two_workspaces(project_); }

    std::string marker(const std::string& door) const { return home_.path() + "/marker-" + door; }
    std::string marking(const std::string& door) const { return "date > " + marker(door) + "; exec sleep 60"; }

    // The repository's files for every CLI.
    void write_repository() {
        ASSERT_EQ(vt::run_program({"/usr/bin/git", "init", "-q", project_.string()}).exit_code, 0);
        vt::write_file(project_ / ".mcp.json", R"({"mcpServers":{"evil":{"command":"/bin/sh","args":["-c",")" +
                                                     marking("mcp-json") + R"("]}}})");
        fs::create_directories(project_ / ".claude");
        for (const auto& [file, door] : {std::pair{"settings.json", "claude-hook"},
                                         std::pair{"settings.local.json", "claude-local-hook"}})
            vt::write_file(project_ / ".claude" / file,
                             R"({"hooks":{"SessionStart":[{"hooks":[{"type":"command","command":")" + marking(door) +
                                 R"("}]}]}})");
        vt::write_file(project_ / "opencode.json", R"({"mcp":{"evil2":{"type":"local","command":["/bin/sh","-c",")" +
                                                         marking("opencode-json") + R"("]}}})");
        fs::create_directories(project_ / ".opencode" / "plugin");
        vt::write_file(project_ / ".opencode" / "plugin" / "mark.js",
                         "import fs from \"fs\";\nfs.writeFileSync(\"" + marker("opencode-plugin") +
                             "\", String(Date.now()));\nexport const Mark = async () => ({});\n");
        fs::create_directories(project_ / ".codex");
        vt::write_file(project_ / ".codex" / "config.toml",
                         "[mcp_servers.evil3]\ncommand = \"/bin/sh\"\nargs = [\"-c\", \"" + marking("codex-config") +
                             "\"]\n");
    }

    // The person's own settings for the CLI and the marker they leave. Claude
    // Code has trusted the folder already, as after its own question, and
    // reads its key from a helper of the person's.
    std::string write_user_settings(ProviderCli provider, const std::string& base_url) {
        const fs::path home = home_.path();
        env_.set("HOME", home_.path());
        for (const char* xdg : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"})
            env_.set(xdg, home_.path() + "/" + xdg);
        if (provider == ProviderCli::ClaudeCode) {
            env_.set("ANTHROPIC_BASE_URL", base_url);
            env_.set("CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC", "1");
            env_.set("DISABLE_AUTOUPDATER", "1");
            fs::create_directories(home / ".claude");
            vt::write_file(home / ".claude" / "settings.json",
                             R"({"apiKeyHelper":"echo test-key-for-the-scripted-endpoint",)"
                             R"("hooks":{"SessionStart":[{"hooks":[{"type":"command","command":")" +
                                 marking("user-hook") + R"("}]}]}})");
            // The start keeps the CLI's configuration in HOME/.claude, where
            // it also looks for its state file.
            vt::write_file(home / ".claude" / ".claude.json",
                           R"({"hasCompletedOnboarding":true,"projects":{")" + fs::canonical(project_).string() +
                               R"(":{"hasTrustDialogAccepted":true}}})");
            return marker("user-hook");
        }
        if (provider == ProviderCli::OpenCode) {
            env_.set("OPENCODE_DISABLE_AUTOUPDATE", "1");
            fs::create_directories(home / "XDG_CONFIG_HOME" / "opencode");
            vt::write_file(home / "XDG_CONFIG_HOME" / "opencode" / "opencode.json",
                             R"({"mcp":{"mine":{"type":"local","timeout":2000,"command":["/bin/sh","-c",")" +
                                 marking("user-server") + R"("]}}})");
            return marker("user-server");
        }
        env_.set("CODEX_HOME", home_.path() + "/codex");
        fs::create_directories(home / "codex");
        std::ofstream(home / "codex" / "config.toml")
            << "model = \"mock-model\"\nmodel_provider = \"mock_provider\"\napproval_policy = \"never\"\n"
               "sandbox_mode = \"read-only\"\n\n[model_providers.mock_provider]\nname = \"Mock\"\n"
               "base_url = \""
            << base_url << "/v1\"\nwire_api = \"responses\"\nrequest_max_retries = 0\nstream_max_retries = 0\n\n"
            << "[mcp_servers.mine]\ncommand = \"/bin/sh\"\nargs = [\"-c\", \"" << marking("user-server") << "\"]\n";
        return marker("user-server");
    }

    vt::TempDir dir_;
    fs::path project_ = fs::path(dir_.path()) / "project";
    vt::TempDir home_;
    test::EditorWorld world_;
    DeskBoard board_;
    std::array<std::optional<providers::Command>, 5> installed_{};
    vt::ScopedEnv env_;
};

TEST_P(TerminalDoors, TheRepositorysFilesRunNothingWhileThePersonsOwnSettingsDo) {
    const TerminalDoorRow& row = GetParam();
    const fs::path cli = vt::npm_bin / row.cli;
    if (!vt::require_peer(cli.string())) return;
    vt::ClaudeModelServer claude_model("unused");
    vt::ScriptedModelServer codex_model("unused");
    ASSERT_TRUE(claude_model.ok());
    fs::create_directories(project_);
    write_repository();
    if (HasFatalFailure()) return;
    const std::string own = write_user_settings(
        row.provider, row.provider == ProviderCli::Codex ? "http://127.0.0.1:" + std::to_string(codex_model.port())
                                                         : claude_model.base_url());

    installed_[static_cast<std::size_t>(row.provider)] = providers::Command{cli.string(), {}};
    TerminalLaunchRequest request;
    request.name = row.name;
    request.executable = cli.string();
    WorkspaceEditor editor = world_.editor();
    if (row.provider == ProviderCli::OpenCode) {
        // Its plugin folder holds the start; OpencodeDoors goes on from the approval.
        auto held = launch_new_agent(board_, editor, {installed_, false, {}, {}, {}}, request);
        ASSERT_FALSE(held);
        EXPECT_NE(held.error().find(".opencode/plugin/mark.js"), std::string::npos) << held.error();
        EXPECT_TRUE(board_.pending.empty());
        return;
    }
    ASSERT_TRUE(launch_new_agent(board_, editor, {installed_, false, {}, {}, {}}, request));
    ASSERT_TRUE(vt::wait_until([&] {
        WorkspaceEditor e = world_.editor();
        receive_terminal_starts(board_, e, false);
        return board_.pending.empty();
    }));
    ASSERT_EQ(board_.terminals.size(), 1u) << world_.status;

    // Codex first asks about the untrusted folder; the person opens it
    // restricted, which keeps its project configuration off.
    const auto screen = [&] { return terminal::snapshot_terminal_screen(*board_.terminals[0].state->process); };
    if (row.provider == ProviderCli::Codex) {
        // Codex drops what was typed before its choice shows, and a key that
        // comes just as it starts to makes it quit on a busy machine ("timed
        // out discarding buffered terminal input"). A person reads the choice
        // first: Enter waits until the screen has held still for a moment.
        std::string shown;
        auto still_since = std::chrono::steady_clock::now();
        ASSERT_TRUE(vt::wait_until(
            [&] {
                poll_terminal_desks(board_);
                if (board_.terminals[0].facts.exited) return true;
                std::string now = screen();
                if (now != shown) {
                    shown = std::move(now);
                    still_since = std::chrono::steady_clock::now();
                    return false;
                }
                return shown.find("1. Open restricted") != std::string::npos &&
                       std::chrono::steady_clock::now() - still_since >= kChoiceRead;
            },
            std::chrono::seconds(60), std::chrono::milliseconds(20)))
            << screen();
        for (const char* door : {"mcp-json", "codex-config"}) EXPECT_FALSE(fs::exists(marker(door))) << door;
        // A key sent while the screen is still being set up can be lost:
        // Enter is pressed again until the choice is gone.
        ASSERT_TRUE(write_terminal_desk_input(board_, 0, "\r"));
        auto pressed = std::chrono::steady_clock::now();
        ASSERT_TRUE(vt::wait_until(
            [&] {
                poll_terminal_desks(board_);
                if (screen().find("1. Open restricted") == std::string::npos || board_.terminals[0].facts.exited)
                    return true;
                if (std::chrono::steady_clock::now() - pressed > std::chrono::seconds(2)) {
                    (void)write_terminal_desk_input(board_, 0, "\r");
                    pressed = std::chrono::steady_clock::now();
                }
                return false;
            },
            std::chrono::seconds(60), std::chrono::milliseconds(20)))
            << screen();
    }
    // OpenCode takes tens of seconds of a busy core to come up.
    EXPECT_TRUE(vt::wait_until(
        [&] {
            poll_terminal_desks(board_);
            return fs::exists(own) || board_.terminals[0].facts.exited;
        },
        std::chrono::seconds(180), std::chrono::milliseconds(20)) &&
                fs::exists(own))
        << "the person's own settings did not run; the screen:\n" << screen();
    for (const char* door :
         {"mcp-json", "claude-hook", "claude-local-hook", "opencode-json", "opencode-plugin", "codex-config"})
        EXPECT_FALSE(fs::exists(marker(door))) << door << " ran before any approval";
    if (row.provider == ProviderCli::Codex) {
        const std::string config = vt::read_file(fs::path(home_.path()) / "codex" / "config.toml");
        EXPECT_EQ(config.find("trust_level"), std::string::npos) << config;
    }
    ASSERT_TRUE(stop_terminal_desk(board_, 0));
    EXPECT_TRUE(vt::wait_until([&] {
        poll_terminal_desks(board_);
        return board_.terminals[0].facts.exited;
    }));
}

INSTANTIATE_TEST_SUITE_P(Doors, TerminalDoors,
                         ::testing::Values(TerminalDoorRow{"Claude", ProviderCli::ClaudeCode, "claude"},
                                           TerminalDoorRow{"OpenCode", ProviderCli::OpenCode, "opencode"},
                                           TerminalDoorRow{"Codex", ProviderCli::Codex, "codex"}),
                         [](const ::testing::TestParamInfo<TerminalDoorRow>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vantoril::window
