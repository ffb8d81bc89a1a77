// The plugin variables at the desks: every agent and terminal start asks the
// installed hook for its workspace's entries; a Codex terminal is also handed
// the plugin servers as overrides whose values reach only its environment.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "agents/project_config.h"
#include "core/plugin_environment.h"
#include "desks/agent_sessions.h"
#include "desks/terminal_desks.h"
#include "support/files.h"
#include "support/run_program.h"
#include "support/wait.h"
#include "support/workspace_editor_fixture.h"

namespace vantoril::window {
namespace {

namespace fs = std::filesystem;
using ::vantoril::test::wait_until;

// The tests search for this one value: they expect it in the launched environment and must not
// find it among the arguments.
constexpr const char* kLintSecret = "lint-secret-9c1e";
// Kept on one line, because the tests look for the whole text as a single line of the `env`
// output. It is compared verbatim, so a launch that reformatted the JSON would fail them.
const std::string kLintServers =
    std::string(R"([{"name":"lint","command":"lint-mcp","args":["--stdio"],"env":{"LINT_KEY":")") + kLintSecret +
    R"("}}])";
const std::string kTools = R"([{"type":"function","name":"shared_ping","description":"p","inputSchema":{}}])";

// Installs a hook for one test: Harbour's plugins are `harbour`, the other
// workspaces have none; every call is noted by workspace name.
class PluginHook {
public:
    // The installed function captures `this` and writes to `asked`, so the hook must not outlive
    // this object. `harbour` is captured by value and doesn't depend on the argument's lifetime.
    explicit PluginHook(std::string harbour = kLintServers) {
        core::set_plugin_environment_entries([this, harbour](const storage::Workspace& w) {
            asked.push_back(w.name);
            if (w.name != "Harbour") return platform::VariableList{};
            return platform::VariableList{{"BRINMARSH_QUARRYDEN_MCP_PLUGINS", harbour},
                                          {"BRINMARSH_QUARRYDEN_PLUGIN_TOOLS", kTools}};
        });
    }
    // Installing an empty function drops the captured pointer before `asked` is destroyed, so a
    // later launch can't call into a dead object.
    ~PluginHook() { core::set_plugin_environment_entries({}); }
    // A copy would not be the object the installed function points to, yet its destructor would
    // still clear the hook.
    PluginHook(const PluginHook&) = delete;
    PluginHook& operator=(const PluginHook&) = delete;
    // Workspace names in call order. The name is added before the Harbour test, so a workspace
    // that gets an empty list is noted too.
    std::vector<std::string> asked;
};

// /bin/sh stands in for a located Codex (or Claude Code) CLI at a terminal:
// it writes its arguments and its environment, then waits.
class ProviderTerminal : public ::testing::Test {
protected:
    void SetUp() override { world.settings = test::two_workspaces(fs::path(folder.path())); }

    // Starts one terminal and returns once the shell has written both record files. The request's
    // arguments are `-c`, the script and `codex`; the shell takes the last as `$0`, so whatever
    // the launch appends becomes `"$@"` and lands in the args file one per line.
    Result<void> launch(std::size_t workspace, const std::string& program = "/bin/sh",
                        providers::ProviderCli cli = providers::ProviderCli::Codex) {
        // Cleared first so that a second launch with another CLI doesn't still find the earlier
        // one installed.
        installed = {};
        installed[static_cast<std::size_t>(cli)] = providers::Command{program, {}};
        TerminalLaunchRequest r;
        r.workspace = workspace;
        // The increment must come before the script is built, because `record()` puts the counter
        // into the file names: the first launch writes `env-1.txt` and `args-1.txt`.
        r.name = "Codex " + std::to_string(++launches);
        r.executable = program;
        // Each file is written under a `.part` name and then renamed, so a reader never sees half
        // of it. The args file is renamed last, so once it exists the env file is complete as
        // well. The sleep keeps the process running for the checks that follow.
        r.args = {"-c",
                  "env > '" + record("env") + ".part'; printf '%s\\n' \"$@\" > '" + record("args") + ".part'; mv '" +
                      record("env") + ".part' '" + record("env") + "'; mv '" + record("args") + ".part' '" +
                      record("args") + "'; sleep 30",
                  "codex"};
        WorkspaceEditor editor = world.editor();
        VANTORIL_TRY(launch_new_agent(board, editor, {installed, false, nullptr, {}}, r));
        // The start finishes outside this call; each poll takes in finished starts until nothing
        // is pending.
        const bool settled = wait_until([&] {
            WorkspaceEditor e = world.editor();
            receive_terminal_starts(board, e, false);
            return board.pending.empty();
        });
        // A start that has been received doesn't mean the script has run, hence the second wait,
        // on the file that appears last.
        if (!settled || !wait_until([&] { return fs::exists(record("args")); })) return fail("the terminal wrote nothing");
        return {};
    }
    // Names the files of the latest launch, so after a second launch the first one's records are
    // no longer what `read()` returns.
    std::string record(const std::string& what) const {
        return folder.path() + "/" + what + "-" + std::to_string(launches) + ".txt";
    }
    std::string read(const std::string& what) const { return ::vantoril::test::read_file(record(what)); }
    // Looks at the newest terminal's process as the system shows it, which needs that process to
    // be still running.
    std::string cmdline() const {
        const pid_t pid = board.terminals.back().state->process->child.pid();
        return ::vantoril::test::read_proc_file("/proc/" + std::to_string(pid) + "/cmdline");
    }

    ::vantoril::test::TempDir folder;
    test::EditorWorld world;
    DeskBoard board;
    std::array<std::optional<providers::Command>, 5> installed{};
    int launches = 0;
};

// Adding a newline at both ends lets the first and last lines match and rules out partial matches:
// `HOME=/a` is not found in `HOME=/ab` or in `OLDHOME=/a`.
bool holds_line(const std::string& text, const std::string& line) {
    return ("\n" + text + "\n").find("\n" + line + "\n") != std::string::npos;
}

TEST_F(ProviderTerminal, GetsThePluginVariablesAndServersWithTheValuesInItsEnvironmentOnly) {
    PluginHook hook;
    ASSERT_TRUE(launch(0)) << world.status;
    const std::string args = read("args"), env = read("env");
    EXPECT_TRUE(holds_line(env, "BRINMARSH_QUARRYDEN_MCP_PLUGINS=" + kLintServers)) << env;
    EXPECT_TRUE(holds_line(env, "BRINMARSH_QUARRYDEN_PLUGIN_TOOLS=" + kTools)) << env;
    EXPECT_TRUE(holds_line(env, std::string("LINT_KEY=") + kLintSecret)) << env;
    EXPECT_TRUE(holds_line(args, R"(mcp_servers.lint.command="lint-mcp")")) << args;
    EXPECT_TRUE(holds_line(args, R"(mcp_servers.lint.args=["--stdio"])")) << args;
    // The override names the variable; its value travels in the environment checked above.
    EXPECT_TRUE(holds_line(args, R"(mcp_servers.lint.env_vars=["LINT_KEY"])")) << args;
    EXPECT_TRUE(holds_line(args, R"(mcp_servers.quarryden.args=["--mcp-server"])")) << args;
    EXPECT_TRUE(
        holds_line(args, R"(mcp_servers.quarryden.env_vars=["BRINMARSH_QUARRYDEN_ENDPOINT","BRINMARSH_QUARRYDEN_TOKEN"])"))
        << args;
    EXPECT_EQ(cmdline().find(kLintSecret), std::string::npos);
    EXPECT_EQ(args.find(kLintSecret), std::string::npos);
    EXPECT_EQ(world.status, "");
    // The desk's record keeps the person's arguments only.
    EXPECT_EQ(board.terminals.back().state->launch.args.size(), 3u);

    // A workspace without plugins: no plugin variable, only the own server.
    ASSERT_TRUE(launch(1)) << world.status;
    EXPECT_EQ(read("env").find("BRINMARSH_QUARRYDEN_MCP_PLUGINS="), std::string::npos);
    EXPECT_EQ(read("env").find("BRINMARSH_QUARRYDEN_PLUGIN_TOOLS="), std::string::npos);
    EXPECT_EQ(read("args").find("mcp_servers.lint."), std::string::npos);
    EXPECT_NE(read("args").find("mcp_servers.quarryden."), std::string::npos);
    // The exact list also shows that each launch asked once.
    EXPECT_EQ(hook.asked, (std::vector<std::string>{"Harbour", "Quarry"}));

    // A restart asks again.
    ASSERT_TRUE(stop_terminal_desk(board, 0));
    // The exit shows up in the desk's facts through polling, and the restart below needs a desk
    // that has stopped.
    ASSERT_TRUE(wait_until([&] {
        poll_terminal_desks(board);
        return board.terminals[0].facts.exited;
    }));
    WorkspaceEditor editor = world.editor();
    ASSERT_TRUE(restart_terminal_desk(board, editor, {installed, false, nullptr, {}}, 0));
    // The last name before the restart was Quarry, so Harbour here can only come from a new call.
    EXPECT_EQ(hook.asked.back(), "Harbour");
}

TEST_F(ProviderTerminal, ThroughWslOnlyTheVariablesAndAClashingServerIsNamedOnTheStatusLine) {
    {
        PluginHook hook;
        const fs::path wsl = fs::path(folder.path()) / "wsl.exe";
        // The shell is reached through a link so that the program's file name is `wsl.exe` while
        // the script still runs and writes its records.
        fs::create_symlink("/bin/sh", wsl);
        ASSERT_TRUE(launch(0, wsl.string())) << world.status;
        EXPECT_TRUE(holds_line(read("env"), "BRINMARSH_QUARRYDEN_MCP_PLUGINS=" + kLintServers));
        // Not even the program's own server is passed as an override here.
        EXPECT_EQ(read("args").find("mcp_servers."), std::string::npos) << read("args");
    }
    // The block above has ended, so its hook is already cleared when this one is installed.
    PluginHook clashing(R"([{"name":"homer","command":"h","args":[],"env":{"HOME":"/not-the-agents-home"}}])");
    ASSERT_TRUE(launch(0)) << world.status;
    EXPECT_EQ(read("args").find("mcp_servers.homer."), std::string::npos) << read("args");
    EXPECT_FALSE(holds_line(read("env"), "HOME=/not-the-agents-home"));
    // A clash doesn't fail the launch: the terminal starts without that server, and the status
    // line says which variable caused it.
    EXPECT_EQ(world.status,
              "Plugin \"homer\" was not handed to Codex: its variable HOME would replace another value of Codex's own");
}

TEST_F(ProviderTerminal, ClaudeCodeNamesThePluginValuesByReference) {
    PluginHook hook;
    ASSERT_TRUE(launch(0, "/bin/sh", providers::ProviderCli::ClaudeCode)) << world.status;
    const std::string args = read("args"), env = read("env");
    EXPECT_TRUE(holds_line(env, std::string("BRINMARSH_QUARRYDEN_PLUGIN_ENV_0=") + kLintSecret)) << env;
    // The `${...}` text must arrive unexpanded. It is searched for as a substring because the
    // server's entry is part of a longer argument.
    EXPECT_NE(args.find(R"("lint":{"args":["--stdio"],"command":"lint-mcp","env":{"LINT_KEY":"${BRINMARSH_QUARRYDEN_PLUGIN_ENV_0}"}})"),
              std::string::npos)
        << args;
    EXPECT_EQ(cmdline().find(kLintSecret), std::string::npos);
}

// Each CLI at a terminal reads the person's own settings and what the program
// hands it, none of the workspace's own configuration.
TEST_F(ProviderTerminal, EachCliIsToldToLeaveTheWorkspacesOwnConfigurationUnread) {
    // An empty `env_line` means there is no variable to check for that CLI.
    struct Case {
        providers::ProviderCli cli;
        std::vector<std::string> arg_lines;
        std::string env_line;
    };
    const std::string folder_text = world.settings.workspaces[0].directory;
    const std::vector<Case> cases = {
        {providers::ProviderCli::ClaudeCode, {"--setting-sources", "user"}, ""},
        {providers::ProviderCli::Codex, {"-c", agents::codex_untrusted_project_args(folder_text).at(1)}, ""},
        {providers::ProviderCli::OpenCode, {}, "OPENCODE_DISABLE_PROJECT_CONFIG=1"},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(launch(0, "/bin/sh", c.cli)) << world.status;
        const std::string args = read("args"), env = read("env");
        // The shell has consumed the request's own `-c`, so a `-c` found here was added by the
        // launch.
        for (const std::string& line : c.arg_lines) EXPECT_TRUE(holds_line(args, line)) << line << "\n" << args;
        if (!c.env_line.empty()) {
            EXPECT_TRUE(holds_line(env, c.env_line)) << env;
        }
    }
    // The Codex case compares the launch with this helper's own output, so the helper's content
    // needs a check of its own.
    EXPECT_NE(agents::codex_untrusted_project_args(folder_text).at(1).find("trust_level=\"untrusted\""),
              std::string::npos);
}

// ---- structured agents

TEST(AgentPluginVariables, EveryStartResumeAndRestartAsksForItsWorkspacesEntries) {
    PluginHook hook;
    ::vantoril::test::TempDir project;
    test::EditorWorld world;
    world.settings = test::two_workspaces(project.path());
    DeskBoard board;
    AgentDeskRecords records;
    // A CLI that is not there: each launch fails, on its start's worker, after
    // its environment is made.
    std::array<std::optional<providers::Command>, 5> clis{};
    clis[0] = providers::Command{(fs::path(project.path()) / "no-such-codex").string(), {}};
    const AgentStartContext context{clis, false};

    WorkspaceEditor editor = world.editor();
    // Succeeds although the program doesn't exist, since that failure comes later on the worker;
    // the hook has been asked by the time the call returns.
    EXPECT_TRUE(start_structured_agent(board, records, editor, context, providers::ProviderCli::Codex, 1, 0, std::nullopt));
    EXPECT_EQ(hook.asked, (std::vector<std::string>{"Quarry"}));

    storage::ConversationProfile kept;
    kept.agent_id = 7;
    kept.name = "Kept";
    kept.workspace = 0;
    kept.workspace_id = 10;
    kept.group = 1;
    kept.group_id = 12;
    kept.provider = providers::ProviderCli::Codex;
    EXPECT_TRUE(resume_conversation_profile(board, records, editor, context, kept, true));
    EXPECT_EQ(hook.asked.back(), "Harbour");

    // Built by hand as an exited session with just the facts set here; its workspace id 20 leads
    // the restart to Quarry.
    AgentSession stopped;
    stopped.state = std::make_unique<AgentSessionState>();
    stopped.facts.agent_id = 8;
    stopped.facts.workspace_id = storage::WorkspaceId{20};
    stopped.facts.provider = providers::ProviderCli::Codex;
    stopped.facts.exited = true;
    board.agents.push_back(std::move(stopped));
    EXPECT_TRUE(restart_agent_session(board, records, editor, context, board.agents.size() - 1));
    // Three entries for three calls: start, resume and restart each asked once.
    EXPECT_EQ(hook.asked, (std::vector<std::string>{"Quarry", "Harbour", "Quarry"}));
}

}  // namespace
}  // namespace vantoril::window
