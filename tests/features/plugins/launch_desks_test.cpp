// Agents started at the desks of a workspace with plugins, with the plugins
// feature registered: the real Codex and Claude Code CLIs, offline against
// scripted model endpoints on loopback, start the per-agent plugin (a small
// MCP server that records how it was started) in their own configuration
// forms, with its variable's value, while no command line of their process
// trees holds that value. Codex also offers the shared plugin's tool.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "agents/claude/claude_conversation.h"
#include "agents/claude/claude_model_server.h"
#include "agents/codex/codex_model_server.h"
#include "agents/codex/codex_session.h"
#include "core/plugin_environment.h"
#include "core/registry.h"
#include "desks/agent_sessions.h"
#include "features/plugins/view/plugins_feature.h"
#include "json/text_reader.h"
#include "providers/accounts.h"
#include "support/files.h"
#include "support/peers.h"
#include "support/run_program.h"
#include "support/wait.h"
#include "support/workspace_editor_fixture.h"
#include "desks/agent_adapters.h"

namespace vantoril::window {
namespace {

namespace fs = std::filesystem;
using storage::ProviderKind;

const fs::path launch_npm_bin = fs::path(VANTORIL_SOURCE_DIR "/build/npm") / "node_modules/.bin";
const fs::path launch_recording_plugin = fs::path(VANTORIL_SOURCE_DIR "/tests/node/mcp/recording_plugin.mjs");
constexpr const char* kRecorderSecret = "recorder-secret-5e2a90";
constexpr const char* kDisabledSecret = "disabled-secret-71c4";

storage::WorkspacePlugin plugin(std::uint64_t id, std::string name, bool enabled, bool private_, std::string command,
                                std::vector<std::string> args, std::map<std::string, std::string> env) {
    storage::WorkspacePlugin p;
    p.id = id;
    p.enabled = enabled;
    p.private_ = private_;
    p.server = {std::move(name), std::move(command), std::move(args), std::move(env)};
    return p;
}

// The desks of Harbour, whose plugins are: "recorder", per agent, writing to
// `record`; "shared", served by the program, with one stored tool; "off", a
// disabled per-agent plugin.
class PluginLaunchDesks : public ::testing::Test {
protected:
    void SetUp() override {
        node_ = vantoril::test::require_peer("node", vantoril::test::PeerSource::System);
        if (!node_) return;
        core::Registry registry;
        app::register_plugins(registry);
        world_.settings = test::two_workspaces(project_.path());
        auto shared = plugin(2, "shared", true, false, *node_, {"shared.mjs"}, {});
        shared.tools.push_back({"lookup", "Looks a word up", json::parse(R"({"type":"object"})").value()});
        world_.settings.workspaces[0].plugins = {
            plugin(1, "recorder", true, true, *node_,
                   {launch_recording_plugin.string(), record_, vantoril::test::npm_modules()},
                   {{"RECORDER_SECRET", kRecorderSecret}}),
            shared,
            plugin(3, "off", false, true, *node_, {launch_recording_plugin.string(), record_ + ".off"},
                   {{"OFF_SECRET", kDisabledSecret}}),
        };
    }
    void TearDown() override { core::set_plugin_environment_entries({}); }

    Result<std::uint64_t> start(ProviderKind provider, const fs::path& cli) {
        clis_[static_cast<std::size_t>(providers::provider_cli_of_kind(provider))] = providers::Command{cli.string(), {}};
        WorkspaceEditor editor = this->editor();
        return start_structured_agent(board_, records_, editor, {clis_, false}, provider, 0, 0, std::nullopt);
    }
    WorkspaceEditor editor() {
        world_.agents = board_.agent_facts();
        return world_.editor();
    }
    template <class Done>
    bool frames_until(Done done) {
        return vantoril::test::wait_until([&] {
            WorkspaceEditor e = editor();
            agent_frame_upkeep(board_, records_, e, {clis_, false});
            return done();
        }, std::chrono::seconds(60), std::chrono::milliseconds(20));
    }

    // The recorder ran with its arguments and its variable's value; the
    // disabled plugin never ran; no process of the tree has a plugin value
    // on its command line.
    void expect_recorder_started_safely(const std::vector<pid_t>& tree, const std::string& declared) {
        auto recorded = json::parse(vantoril::test::read_file(record_));
        ASSERT_TRUE(recorded) << vantoril::test::read_file(record_);
        const json::Value* argv = recorded->find("argv");
        ASSERT_TRUE(argv && argv->is_array() && argv->as_array().size() == 2u);
        EXPECT_EQ(std::string(argv->as_array()[0].as_string()), record_);
        const json::Value* env = recorded->find("env");
        ASSERT_TRUE(env && env->find("RECORDER_SECRET") && env->find("RECORDER_SECRET")->is_string());
        EXPECT_EQ(std::string(env->find("RECORDER_SECRET")->as_string()), kRecorderSecret);
        EXPECT_FALSE(env->find("OFF_SECRET"));
        EXPECT_FALSE(fs::exists(record_ + ".off"));

        bool found = false;
        ASSERT_GE(tree.size(), 2u);
        for (pid_t pid : tree) {
            const std::string cmdline = vantoril::test::read_proc_file("/proc/" + std::to_string(pid) + "/cmdline");
            EXPECT_EQ(cmdline.find(kRecorderSecret), std::string::npos) << pid;
            EXPECT_EQ(cmdline.find(kDisabledSecret), std::string::npos) << pid;
            found = found || cmdline.find(declared) != std::string::npos;
        }
        EXPECT_TRUE(found) << declared;
    }

    std::optional<std::string> node_;
    vantoril::test::TempDir project_;
    vantoril::test::TempDir home_;
    std::string record_ = home_.path() + "/recorder.json";
    test::EditorWorld world_;
    DeskBoard board_;
    AgentDeskRecords records_;
    std::array<std::optional<providers::Command>, 5> clis_{};
    vantoril::test::ScopedEnv env_;
};

TEST_F(PluginLaunchDesks, ACodexDeskStartsThePerAgentPluginAndOffersTheSharedTool) {
    if (!node_) return;
    const fs::path cli = launch_npm_bin / "codex";
    if (!vantoril::test::require_peer(cli.string())) return;
    vantoril::test::ScriptedModelServer model("unused");
    fs::create_directories(fs::path(home_.path()) / "codex");
    std::ofstream(fs::path(home_.path()) / "codex" / "config.toml")
        << "model = \"mock-model\"\nmodel_provider = \"mock_provider\"\napproval_policy = \"never\"\n"
           "sandbox_mode = \"read-only\"\n\n[model_providers.mock_provider]\nname = \"Mock\"\n"
           "base_url = \"http://127.0.0.1:"
        << model.port() << "/v1\"\nwire_api = \"responses\"\nrequest_max_retries = 0\nstream_max_retries = 0\n";
    env_.set("HOME", home_.path());
    env_.set("CODEX_HOME", home_.path() + "/codex");

    auto started = start(ProviderKind::Codex, cli);
    ASSERT_TRUE(started) << started.error();
    // The session arrives from its start's worker at a frame.
    ASSERT_TRUE(frames_until([&] { return codex_of(*board_.agents.at(0).state) != nullptr; }))
        << board_.agents.at(0).facts.activity;
    agents::CodexSession& codex = *codex_of(*board_.agents.at(0).state);
    // The desk's upkeep starts the thread, and Codex the thread's MCP servers.
    ASSERT_TRUE(frames_until([&] { return fs::exists(record_); }))
        << codex.last_error << "\n" << agents::read_codex_provider_stderr(codex);
    expect_recorder_started_safely(codex.process.job->processes(), "mcp_servers.recorder.env_vars=[\"RECORDER_SECRET\"]");

    ASSERT_EQ(codex.plugin_tools.size(), 1u);
    EXPECT_EQ(codex.plugin_tools[0].find("name")->as_string(), "lookup");
    EXPECT_EQ(codex.plugin_tools[0].find("description")->as_string(), "Looks a word up (plugin: shared)");
    ASSERT_TRUE(stop_agent_session(board_, 0));
}

TEST_F(PluginLaunchDesks, AClaudeCodeDeskStartsThePerAgentPluginFromItsMcpConfiguration) {
    if (!node_) return;
    const fs::path cli = launch_npm_bin / "claude";
    if (!vantoril::test::require_peer(cli.string())) return;
    vantoril::test::ClaudeModelServer model("unused");
    ASSERT_TRUE(model.ok());
    env_.set("HOME", home_.path());
    env_.set("CLAUDE_CONFIG_DIR", home_.path() + "/.claude");
    for (const char* xdg : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"})
        env_.set(xdg, home_.path() + "/" + xdg);
    env_.set("ANTHROPIC_BASE_URL", model.base_url());
    env_.set("ANTHROPIC_API_KEY", "test-key-for-the-scripted-endpoint");
    env_.set("CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC", "1");
    env_.set("DISABLE_AUTOUPDATER", "1");

    auto started = start(ProviderKind::Claude, cli);
    ASSERT_TRUE(started) << started.error();
    agents::ClaudeConversation& claude = *claude_of(*board_.agents.at(0).state);
    ASSERT_TRUE(frames_until([&] { return fs::exists(record_); }))
        << claude.display.last_error << "\n" << agents::read_provider_stderr(claude);
    expect_recorder_started_safely(claude.process.job->processes(),
                                   R"("recorder":{"args":[")" + launch_recording_plugin.string());
    ASSERT_TRUE(stop_agent_session(board_, 0));
}

}  // namespace
}  // namespace vantoril::window
