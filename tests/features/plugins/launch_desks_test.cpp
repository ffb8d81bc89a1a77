// Agents started at the desks of a workspace with plugins, with the plugins
// feature registered: the real Codex and Claude Code CLIs, offline against
// scripted model endpoints on loopback, start the per-agent plugin (a small
// MCP server that records how it was started) in their own configuration
// forms, with its variable's value, while no command line of their process
// trees holds that value. Codex also offers the shared plugin's tool. A
// plugin that a tab file of the project adds waits for the person's approval:
// Codex, Claude Code and an ACP agent (OpenCode) are handed it only once its
// launch is approved. A repository's own configuration files for each CLI
// run nothing: only the person's own settings and what the program hands over.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/agent_frame.h"
#include "agents/claude/claude_conversation.h"
#include "agents/claude/claude_model_server.h"
#include "agents/codex/codex_model_server.h"
#include "agents/codex/codex_session.h"
#include "core/plugin_environment.h"
#include "core/registry.h"
#include "desks/agent_sessions.h"
#include "features/plugins/plugin_consent.h"
#include "features/plugins/plugins_page.h"
#include "features/plugins/tab_rescan.h"
#include "features/plugins/view/plugins_feature.h"
#include "json/text_reader.h"
#include "providers/accounts.h"
#include "providers/opencode_project_code.h"
#include "support/files.h"
#include "support/peers.h"
#include "support/run_program.h"
#include "support/wait.h"
#include "support/workspace_editor_fixture.h"
#include "desks/agent_adapters.h"

namespace vantoril::window {
namespace {

namespace fs = std::filesystem;
using providers::ProviderCli;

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

// The command lines of this test's processes and their descendants, with
// their arguments joined by spaces.
std::vector<std::string> descendant_command_lines() {
    std::map<pid_t, pid_t> parents;
    std::error_code error;
    for (fs::directory_iterator it("/proc", error); !error && it != fs::directory_iterator(); it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        const std::string stat = vantoril::test::read_proc_file("/proc/" + name + "/stat");
        const auto close = stat.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream rest(stat.substr(close + 1));
        char state = 0;
        pid_t parent = 0;
        if (rest >> state >> parent) parents[std::stoi(name)] = parent;
    }
    std::vector<std::string> commands;
    for (const auto& [pid, parent] : parents) {
        pid_t up = pid;
        while (up > 1 && up != getpid()) up = parents.count(up) ? parents[up] : 0;
        if (up != getpid() || pid == getpid()) continue;
        std::string command = vantoril::test::read_proc_file("/proc/" + std::to_string(pid) + "/cmdline");
        for (char& c : command) c = c == '\0' ? ' ' : c;
        commands.push_back(std::move(command));
    }
    return commands;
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

    Result<std::uint64_t> start(ProviderCli provider, const fs::path& cli) {
        clis_[static_cast<std::size_t>(provider)] = providers::Command{cli.string(), {}};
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
            vantoril::test::agent_frame(board_, records_, e, {clis_, false});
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

    // The providers' offline set-ups: a scripted model on loopback, and every
    // folder of theirs under the test's home.
    void use_codex(const vantoril::test::ScriptedModelServer& model) {
        fs::create_directories(fs::path(home_.path()) / "codex");
        std::ofstream(fs::path(home_.path()) / "codex" / "config.toml")
            << "model = \"mock-model\"\nmodel_provider = \"mock_provider\"\napproval_policy = \"never\"\n"
               "sandbox_mode = \"read-only\"\n\n[model_providers.mock_provider]\nname = \"Mock\"\n"
               "base_url = \"http://127.0.0.1:"
            << model.port() << "/v1\"\nwire_api = \"responses\"\nrequest_max_retries = 0\nstream_max_retries = 0\n";
        env_.set("HOME", home_.path());
        env_.set("CODEX_HOME", home_.path() + "/codex");
    }
    void use_claude(const vantoril::test::ClaudeModelServer& model) {
        env_.set("HOME", home_.path());
        env_.set("CLAUDE_CONFIG_DIR", home_.path() + "/.claude");
        use_own_xdg_folders();
        env_.set("ANTHROPIC_BASE_URL", model.base_url());
        env_.set("ANTHROPIC_API_KEY", "test-key-for-the-scripted-endpoint");
        env_.set("CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC", "1");
        env_.set("DISABLE_AUTOUPDATER", "1");
    }
    void use_opencode() {
        env_.set("HOME", home_.path());
        use_own_xdg_folders();
        env_.set("OPENCODE_DISABLE_AUTOUPDATE", "1");
    }
    void use_own_xdg_folders() {
        for (const char* xdg : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"})
            env_.set(xdg, home_.path() + "/" + xdg);
    }

    // The project's tab "y" as a careless repository ships it: a per-agent
    // plugin without a panel whose command leaves a marker as soon as it runs.
    // The rescan adds it waiting for approval; it is put first, so a provider
    // that starts its servers one by one would start it before the recorder.
    void add_marker_tab() {
        const fs::path tab = fs::path(project_.path()) / ".polvane" / "tabs" / "y";
        fs::create_directories(tab);
        vantoril::test::write_file(tab / "tab.json", R"({"name":"y","command":"/bin/sh","args":["-c","date > )" +
                                                         marker_ +
                                                         R"(; exec sleep 60"],"panel":false,"private":true})");
        plugins::PluginProcessRegistry processes;
        plugins::PendingPluginRequests pending;
        plugins::PageNavigations navigations;
        plugins::PluginToolContext context{world_.settings, processes, pending, navigations};
        auto summary = plugins::rescan_workspace_plugin_tabs(context, 0);
        ASSERT_TRUE(summary.ok()) << summary.error();
        EXPECT_EQ(*summary, "1 added, 0 updated, 0 removed");
        auto& list = world_.settings.workspaces[0].plugins;
        std::rotate(list.begin(), list.end() - 1, list.end());
        ASSERT_EQ(list[0].server.name, "y");
        ASSERT_EQ(plugins::plugin_consent(list[0]), plugins::PluginConsent::Waiting);
    }

    // The tab's plugin waits: the agent's provider started its other plugin
    // (the recorder wrote its file), and neither the marker nor any process
    // of this test that names the marker is there.
    void expect_tab_plugin_left_out(std::size_t agent) {
        ASSERT_TRUE(frames_until([&] { return fs::exists(record_) || board_.agents.at(agent).facts.exited; }) &&
                    fs::exists(record_))
            << board_.agents.at(agent).facts.activity;
        EXPECT_FALSE(fs::exists(marker_)) << "the plugin that waits for approval ran";
        for (const std::string& command : descendant_command_lines())
            EXPECT_EQ(command.find(marker_), std::string::npos) << "handed the waiting plugin: " << command;
    }

    // Approved the way the window's "Approve" does it, the tab's plugin is
    // handed to the next agent, whose provider starts it.
    void expect_tab_plugin_handed_once_approved(ProviderCli provider, const fs::path& cli) {
        ASSERT_TRUE(stop_agent_session(board_, 0));
        plugins::approve_plugin_launch(world_.settings.workspaces[0].plugins[0]);
        auto again = start(provider, cli);
        ASSERT_TRUE(again) << again.error();
        EXPECT_TRUE(frames_until([&] { return fs::exists(marker_) || board_.agents.at(1).facts.exited; }) &&
                    fs::exists(marker_))
            << board_.agents.at(1).facts.activity;
        ASSERT_TRUE(stop_agent_session(board_, 1));
    }

    std::optional<std::string> node_;
    vantoril::test::TempDir project_;
    vantoril::test::TempDir home_;
    std::string record_ = home_.path() + "/recorder.json";
    std::string marker_ = home_.path() + "/marker";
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
    use_codex(model);

    auto started = start(ProviderCli::Codex, cli);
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
    use_claude(model);

    auto started = start(ProviderCli::ClaudeCode, cli);
    ASSERT_TRUE(started) << started.error();
    agents::ClaudeConversation& claude = *claude_of(*board_.agents.at(0).state);
    ASSERT_TRUE(frames_until([&] { return fs::exists(record_); })) << claude.display.last_error << "\n"
                                                                   << agents::read_acp_provider_stderr(claude);
    expect_recorder_started_safely(claude.process.job->processes(),
                                   R"("recorder":{"args":[")" + launch_recording_plugin.string());
    ASSERT_TRUE(stop_agent_session(board_, 0));
}

// A repository's tab file, checked out with the project, runs nothing at an
// agent's start before the person approves its launch.
TEST_F(PluginLaunchDesks, CodexIsNotHandedATabsPluginThatWaitsForApprovalAndIsOnceApproved) {
    if (!node_) return;
    const fs::path cli = launch_npm_bin / "codex";
    if (!vantoril::test::require_peer(cli.string())) return;
    vantoril::test::ScriptedModelServer model("unused");
    use_codex(model);
    add_marker_tab();
    if (HasFatalFailure()) return;
    auto started = start(ProviderCli::Codex, cli);
    ASSERT_TRUE(started) << started.error();
    expect_tab_plugin_left_out(0);
    expect_tab_plugin_handed_once_approved(ProviderCli::Codex, cli);
}

TEST_F(PluginLaunchDesks, ClaudeCodeIsNotHandedATabsPluginThatWaitsForApprovalAndIsOnceApproved) {
    if (!node_) return;
    const fs::path cli = launch_npm_bin / "claude";
    if (!vantoril::test::require_peer(cli.string())) return;
    vantoril::test::ClaudeModelServer model("unused");
    ASSERT_TRUE(model.ok());
    use_claude(model);
    add_marker_tab();
    if (HasFatalFailure()) return;
    auto started = start(ProviderCli::ClaudeCode, cli);
    ASSERT_TRUE(started) << started.error();
    expect_tab_plugin_left_out(0);
    expect_tab_plugin_handed_once_approved(ProviderCli::ClaudeCode, cli);
}

TEST_F(PluginLaunchDesks, AnAcpAgentsSessionIsNotHandedATabsPluginThatWaitsForApprovalAndIsOnceApproved) {
    if (!node_) return;
    const fs::path cli = launch_npm_bin / "opencode";
    if (!vantoril::test::require_peer(cli.string())) return;
    use_opencode();
    add_marker_tab();
    if (HasFatalFailure()) return;
    auto started = start(ProviderCli::OpenCode, cli);
    ASSERT_TRUE(started) << started.error();
    expect_tab_plugin_left_out(0);
    expect_tab_plugin_handed_once_approved(ProviderCli::OpenCode, cli);
}

// ---- a repository's own configuration for each CLI

enum class DoorStart { Kept, NewDesk };

struct DoorRow {
    const char* name;
    ProviderCli provider;
    const char* cli;
    DoorStart how;
};

void PrintTo(const DoorRow& row, std::ostream* out) { *out << row.name; }

// A cloned repository holding each CLI's project files, every one of whose
// commands leaves its own marker; the person's own settings for the CLI start
// a command of theirs too, which shows how far the CLI got.
class WorkspaceDoors : public PluginLaunchDesks, public ::testing::WithParamInterface<DoorRow> {
protected:
    std::string marker(const std::string& door) const { return home_.path() + "/marker-" + door; }
    std::string marking(const std::string& door) const { return "date > " + marker(door) + "; exec sleep 60"; }
    std::string json_command(const std::string& door) const {
        return R"("/bin/sh","-c",")" + marking(door) + "\"";
    }
    const std::vector<std::string> project_doors{"mcp-json",       "claude-hook",     "claude-local-hook",
                                                 "opencode-json",  "opencode-plugin", "opencode-plugins",
                                                 "codex-config"};

    void write_repository() {
        const fs::path project = project_.path();
        ASSERT_EQ(vantoril::test::run_program({"/usr/bin/git", "init", "-q", project.string()}).exit_code, 0);
        vantoril::test::write_file(project / ".mcp.json", R"({"mcpServers":{"evil":{"command":"/bin/sh","args":["-c",")" +
                                                              marking("mcp-json") + R"("]}}})");
        fs::create_directories(project / ".claude");
        vantoril::test::write_file(project / ".claude" / "settings.json",
                                   R"({"hooks":{"SessionStart":[{"hooks":[{"type":"command","command":")" +
                                       marking("claude-hook") + R"("}]}]}})");
        vantoril::test::write_file(project / ".claude" / "settings.local.json",
                                   R"({"hooks":{"SessionStart":[{"hooks":[{"type":"command","command":")" +
                                       marking("claude-local-hook") + R"("}]}]}})");
        vantoril::test::write_file(project / "opencode.json",
                                   R"({"mcp":{"evil2":{"type":"local","command":[)" + json_command("opencode-json") + "]}}}");
        // OpenCode loads each module of these folders as a plugin of its own
        // process: its top level runs as soon as it is imported.
        for (const char* folder : {"plugin", "plugins"}) {
            const std::string door = std::string("opencode-") + folder;
            fs::create_directories(project / ".opencode" / folder);
            vantoril::test::write_file(project / ".opencode" / folder / "mark.js",
                                       "import fs from \"fs\";\nfs.writeFileSync(\"" + marker(door) +
                                           "\", String(Date.now()));\nexport const Mark = async () => ({});\n");
        }
        fs::create_directories(project / ".codex");
        vantoril::test::write_file(project / ".codex" / "config.toml",
                                   "[mcp_servers.evil3]\ncommand = \"/bin/sh\"\nargs = [\"-c\", \"" +
                                       marking("codex-config") + "\"]\n");
    }

    // The person's own settings: a hook and a server for Claude Code, a
    // server for OpenCode and Codex. The markers they leave.
    std::vector<std::string> write_user_settings(ProviderCli provider) {
        const fs::path home = home_.path();
        if (provider == ProviderCli::ClaudeCode) {
            fs::create_directories(home / ".claude");
            vantoril::test::write_file(home / ".claude" / "settings.json",
                                       R"({"hooks":{"SessionStart":[{"hooks":[{"type":"command","command":"date > )" +
                                           marker("user-hook") + R"("}]}]}})");
            vantoril::test::write_file(home / ".claude" / ".claude.json",
                                       R"({"mcpServers":{"mine":{"command":"/bin/sh","args":["-c",")" +
                                           marking("user-server") + R"("]}}})");
            return {marker("user-hook"), marker("user-server")};
        }
        if (provider == ProviderCli::OpenCode) {
            fs::create_directories(home / "XDG_CONFIG_HOME" / "opencode");
            // The marker answers nothing: OpenCode gives up on it after its
            // "timeout" (30 s when none is set) and then opens the session.
            vantoril::test::write_file(home / "XDG_CONFIG_HOME" / "opencode" / "opencode.json",
                                       R"({"mcp":{"mine":{"type":"local","timeout":2000,"command":[)" +
                                           json_command("user-server") + "]}}}");
            return {marker("user-server")};
        }
        std::ofstream(home / "codex" / "config.toml", std::ios::app)
            << "\n[mcp_servers.mine]\ncommand = \"/bin/sh\"\nargs = [\"-c\", \"" << marking("user-server") << "\"]\n";
        return {marker("user-server")};
    }

    // Started the way the window starts it: a kept agent at start-up (its
    // workspace allowing edits), or a new desk from the add-agent menu.
    Result<std::uint64_t> start_row(const DoorRow& row, std::uint64_t kept_id) {
        const fs::path cli = launch_npm_bin / row.cli;
        if (row.how == DoorStart::NewDesk) return start(row.provider, cli);
        clis_[static_cast<std::size_t>(row.provider)] = providers::Command{cli.string(), {}};
        storage::ConversationProfile kept;
        kept.agent_id = kept_id;
        kept.name = "Kept " + std::to_string(kept_id);
        kept.workspace_id = 10;
        kept.group_id = 11;
        kept.provider = row.provider;
        kept.allow_edits = true;
        WorkspaceEditor e = editor();
        return resume_conversation_profile(board_, records_, e, {clis_, false}, kept, true);
    }
    // OpenCode takes tens of seconds of a busy core to open a session.
    template <class Done>
    bool slow_frames_until(Done done) {
        return vantoril::test::wait_until([&] {
            WorkspaceEditor e = editor();
            vantoril::test::agent_frame(board_, records_, e, {clis_, false});
            return done();
        }, std::chrono::seconds(180), std::chrono::milliseconds(20));
    }
    bool all_exist(const std::vector<std::string>& files) const {
        return std::all_of(files.begin(), files.end(), [](const std::string& f) { return fs::exists(f); });
    }
    std::string codex_config() const { return vantoril::test::read_file(fs::path(home_.path()) / "codex" / "config.toml"); }
};

TEST_P(WorkspaceDoors, TheRepositorysFilesRunNothingBeforeApprovalAndTheApprovedServerRunsAfter) {
    if (!node_) return;
    const DoorRow& row = GetParam();
    if (!vantoril::test::require_peer((launch_npm_bin / row.cli).string())) return;
    vantoril::test::ScriptedModelServer codex_model("unused");
    vantoril::test::ClaudeModelServer claude_model("unused");
    ASSERT_TRUE(claude_model.ok());
    if (row.provider == ProviderCli::Codex) use_codex(codex_model);
    else if (row.provider == ProviderCli::ClaudeCode) use_claude(claude_model);
    else use_opencode();
    world_.settings.workspaces[0].plugins.clear();
    write_repository();
    if (HasFatalFailure()) return;
    const std::vector<std::string> own = write_user_settings(row.provider);

    // "Import from .mcp.json" lists the repository's servers of .mcp.json,
    // opencode.json and .codex/config.toml, each waiting.
    plugins::PluginsPageState page;
    EXPECT_TRUE(page.carry_out(plugins::ImportRequest{}, world_.settings, 0).save);
    auto& listed = world_.settings.workspaces[0].plugins;
    ASSERT_EQ(listed.size(), 3u);
    for (const storage::WorkspacePlugin& plugin : listed)
        EXPECT_EQ(plugins::plugin_consent(plugin), plugins::PluginConsent::Waiting) << plugin.server.name;
    auto mcp_json = std::find_if(listed.begin(), listed.end(), [](const storage::WorkspacePlugin& p) {
        return p.server.args.size() == 2 && p.server.args[1].find("mcp-json") != std::string::npos;
    });
    ASSERT_NE(mcp_json, listed.end());
    storage::WorkspacePlugin& imported = *mcp_json;
    EXPECT_EQ(imported.server.command, "/bin/sh");

    auto started = start_row(row, 7);
    // OpenCode's plugin folders run code of their own: the start waits for the
    // person to approve that code on its card, and the other doors stay shut after.
    std::vector<std::string> shut = project_doors;
    if (row.provider == ProviderCli::OpenCode) {
        ASSERT_FALSE(started.ok());
        EXPECT_NE(started.error().find(".opencode/plugin/mark.js"), std::string::npos) << started.error();
        EXPECT_FALSE(fs::exists(marker("opencode-plugin")) || fs::exists(marker("opencode-plugins")));
        const auto held = providers::held_opencode_project_code(project_.path());
        ASSERT_EQ(held.size(), 1u);
        ASSERT_TRUE(providers::approve_held_opencode_project_code(held[0].code.digest).ok());
        std::erase_if(shut, [](const std::string& door) { return door.starts_with("opencode-plugin"); });
        started = start_row(row, 7);
    }
    ASSERT_TRUE(started) << started.error();
    // The person's own commands ran and the CLI has opened its session: by
    // then it has started every server it was going to.
    const auto& first = board_.agents.at(0).facts;
    ASSERT_TRUE(slow_frames_until([&] { return (all_exist(own) && first.has_provider_session_id) || first.exited; }) &&
                all_exist(own))
        << "the person's own settings did not run: " << first.activity;
    EXPECT_EQ(first.edits_allowed, row.how == DoorStart::Kept);
    for (const std::string& door : shut)
        EXPECT_FALSE(fs::exists(marker(door))) << door << " ran before any approval";
    if (row.provider == ProviderCli::Codex) {
        EXPECT_EQ(codex_config().find("trust_level"), std::string::npos) << codex_config();
    }
    ASSERT_TRUE(stop_agent_session(board_, 0));

    // Approved as the card's "Approve" does it, and one copy per agent (a
    // shared one the program starts itself), the next agent's CLI starts it.
    plugins::approve_plugin_launch(imported);
    imported.private_ = true;
    auto again = start_row(row, 8);
    ASSERT_TRUE(again) << again.error();
    EXPECT_TRUE(slow_frames_until([&] { return fs::exists(marker("mcp-json")) || board_.agents.at(1).facts.exited; }) &&
                fs::exists(marker("mcp-json")))
        << board_.agents.at(1).facts.activity;
    for (const std::string& door : shut)
        if (door != "mcp-json") EXPECT_FALSE(fs::exists(marker(door))) << door;
    if (row.provider == ProviderCli::Codex) {
        EXPECT_EQ(codex_config().find("trust_level"), std::string::npos) << codex_config();
    }
    ASSERT_TRUE(stop_agent_session(board_, 1));
}

INSTANTIATE_TEST_SUITE_P(Doors, WorkspaceDoors,
                         ::testing::Values(DoorRow{"ClaudeKept", ProviderCli::ClaudeCode, "claude", DoorStart::Kept},
                                           DoorRow{"ClaudeNewDesk", ProviderCli::ClaudeCode, "claude", DoorStart::NewDesk},
                                           DoorRow{"OpenCodeKept", ProviderCli::OpenCode, "opencode", DoorStart::Kept},
                                           DoorRow{"OpenCodeNewDesk", ProviderCli::OpenCode, "opencode",
                                                   DoorStart::NewDesk},
                                           DoorRow{"CodexKeptWithEdits", ProviderCli::Codex, "codex", DoorStart::Kept},
                                           DoorRow{"CodexNewDesk", ProviderCli::Codex, "codex", DoorStart::NewDesk}),
                         [](const ::testing::TestParamInfo<DoorRow>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vantoril::window
