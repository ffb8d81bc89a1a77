/*
 * Starts, restarts, tracks and stops the terminal processes behind the board's desks, and keeps
 * their saved launch profiles in step. A new launch is checked and prepared on the caller's thread
 * and spawned on a worker; receive_terminal_starts must then be called repeatedly to turn finished
 * starts into desks. A restart runs the same preparation but spawns in place, reusing the desk.
 * Both go through provider identification, account environment and tool environment in that order,
 * since each step reads what the one before wrote. Polling then refreshes exit facts, and session
 * tracking records which conversation a terminal should reopen.
 */
#include "desks/terminal_desks.h"

#include "agents/claude/claude_history.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "agents/acp/acp_plugin_servers.h"
#include "agents/claude/claude_launch.h"
#include "agents/claude/claude_resume.h"
#include "agents/project_config.h"
#include "agents/codex/codex_mcp_servers.h"
#include "base/text.h"
#include "providers/child_environment.h"
#include "providers/opencode_project_code.h"
#include "storage/workspace_operations.h"
#include "desks/agent_naming.h"
#include "core/plugin_environment.h"
#include "commands/saved_lookups.h"
#include "core/record_finders.h"
#include "desks/terminal_keys.h"
#include "tools/handlers/provider_workers.h"

namespace vantoril::window {
namespace {

using providers::ProviderCli;

// Bounds the saved profiles: with 64 stored, a launch under a new name is not added, while one
// that matches a stored workspace and name still updates it.
constexpr std::size_t kMaxSavedLaunches = 64;
constexpr std::string_view kSmokeGreeting = "quarryden\n";

// The room and workspace actions count the board's desks as they are now,
// not as the editor's lists saw them when it was made.
class CurrentDeskLists {
public:
    // kept_ copies the editor's lists before the body replaces them, and the destructor puts that
    // copy back on every way out of the scope, early error returns included.
    CurrentDeskLists(WorkspaceEditor& editor, const DeskBoard& board)
        : editor_(editor), kept_(editor.desks), terminals_(board.terminal_facts()), agents_(board.agent_facts()),
          pending_(board.pending_facts()) {
        editor.desks = {terminals_, agents_, pending_};
    }
    ~CurrentDeskLists() { editor_.desks = kept_; }
    // Copying is off because a copy's destructor would restore the old lists while the first
    // object is still in use.
    CurrentDeskLists(const CurrentDeskLists&) = delete;
    CurrentDeskLists& operator=(const CurrentDeskLists&) = delete;

private:
    WorkspaceEditor& editor_;
    DeskLists kept_;
    std::vector<TerminalDeskFacts> terminals_;
    std::vector<AgentDeskFacts> agents_;
    std::vector<PendingStartFacts> pending_;
};

// Folds only A to Z, so "C:\Tools\WSL.EXE" ends with "wsl.exe" whatever the locale. The size check
// comes first because the iterator subtraction would otherwise step before the start of a shorter
// text.
bool ends_with_ignoring_ascii_case(std::string_view text, std::string_view suffix) {
    if (text.size() < suffix.size()) return false;
    return std::equal(suffix.begin(), suffix.end(), text.end() - static_cast<std::ptrdiff_t>(suffix.size()),
                      [](char a, char b) {
                          auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
                          return lower(a) == lower(b);
                      });
}

// Polls the process before reading exit_text, so the answer reflects an exit nobody has noticed
// yet. A desk without a state or a process counts as not running.
bool desk_running(TerminalDesk& desk) {
    if (!desk.state || !desk.state->process) return false;
    terminal::poll_terminal_process_state(*desk.state->process);
    return !desk.state->process->exit_text.has_value();
}

// Null covers both an index past the end and a desk that holds no state; callers that need
// different messages for the two have to check the index themselves.
TerminalDeskState* desk_state(DeskBoard& board, std::size_t desk) {
    if (desk >= board.terminals.size()) return nullptr;
    return board.terminals[desk].state.get();
}

terminal::TerminalProcess* desk_process(DeskBoard& board, std::size_t desk) {
    TerminalDeskState* state = desk_state(board, desk);
    return state ? state->process.get() : nullptr;
}

// Leaves campus_place empty, as a launch does not carry it; whoever overwrites a stored profile
// with this result has to bring the old place across.
storage::LaunchProfile profile_of(const TerminalLaunch& launch) {
    storage::LaunchProfile p;
    p.id = launch.identity;
    p.own_history = launch.own_history;
    p.account_id = launch.account;
    p.name = launch.name;
    p.workspace = launch.workspace;
    p.group = launch.room;
    p.executable = launch.program;
    p.args = launch.args;
    p.startup = launch.startup;
    p.last_session = launch.last_session;
    return p;
}

// Profiles are matched by workspace position and name together, so the same name in two workspaces
// gives two profiles. Without storage nothing changes, not even in memory.
void remember_launch(WorkspaceEditor& editor, const TerminalLaunch& launch) {
    if (!editor.storage_available) return;
    auto& profiles = editor.settings.profiles;
    auto same = std::find_if(profiles.begin(), profiles.end(), [&](const storage::LaunchProfile& p) {
        return p.workspace == launch.workspace && p.name == launch.name;
    });
    if (same != profiles.end()) {
        // A launch says nothing of the desk's place on the campus: it stays.
        std::optional<storage::Placement> place = std::move(same->campus_place);
        *same = profile_of(launch);
        same->campus_place = std::move(place);
    }
    else if (profiles.size() < kMaxSavedLaunches) profiles.push_back(profile_of(launch));
    save_settings_reporting_failure(editor);
}

}  // namespace

// Destroying a joinable std::thread ends the program, so the worker is joined first. Dropping a
// pending start therefore blocks until its spawn attempt has returned.
PendingStartState::~PendingStartState() {
    if (worker.joinable()) worker.join();
}

// ---- preparing a start

Result<std::optional<ProviderCli>> identify_terminal_provider(std::span<const std::optional<providers::Command>> installed,
                                                              std::string& program, std::vector<std::string>& args) {
    // A managed install: followed to where it lives now, or refused when gone.
    auto managed = VANTORIL_TRY(providers::revalidate_saved_command(program, args));
    // A managed command wins over the installed list and rewrites the caller's program and
    // arguments, so callers must use those values from here on and not the ones they passed in.
    if (managed) {
        program = managed->command.executable;
        args = managed->command.args;
        return std::optional<ProviderCli>(managed->cli);
    }
    // An installed command matches when its own arguments begin the launch's. With an installed
    // entry of program p and arguments [a], a launch of p with [a, b] matches and one with [b]
    // does not. The position in the list is what names the provider, so the list must keep one
    // slot per provider, empty ones included.
    for (std::size_t i = 0; i < installed.size(); ++i) {
        const auto& cli = installed[i];
        // The size test also protects std::equal below, which would read past the end of a shorter
        // args.
        if (!cli || cli->executable != program || cli->args.size() > args.size()) continue;
        if (std::equal(cli->args.begin(), cli->args.end(), args.begin())) return providers::provider_cli_from_index(i);
    }
    if (auto match = providers::managed_provider_of_executable(program, args))
        return std::optional<ProviderCli>(match->cli);
    // An unknown program is a success with no provider, not an error; only a failed revalidation
    // makes this function fail.
    return std::optional<ProviderCli>();
}

// The provider row's terminal rules; a program of no known provider has none.
const providers::TerminalLaunchRules& terminal_rules(std::optional<ProviderCli> provider) {
    // Static because the function returns a reference, which has to outlive the call.
    static constexpr providers::TerminalLaunchRules kNone{};
    return provider ? providers::provider_info(*provider).terminal : kNone;
}

// Builds the variables the child gets for its account. The launch's program and arguments are
// written back only at the end, so a failure on the way leaves the launch as it was. An unknown
// program may run without an account and gets an empty list, but a chosen account is refused,
// since there is no provider to apply it to.
Result<platform::VariableList> prepare_terminal_account_environment(const storage::Settings& settings,
                                                                    std::optional<ProviderCli> provider,
                                                                    TerminalLaunch& launch,
                                                                    const providers::LaunchKeys& keys) {
    if (!provider) {
        if (launch.account)
            return fail("Cannot identify this CLI for the selected account. Choose an installed provider or select "
                        "Existing CLI login.");
        return platform::VariableList{};
    }
    if (launch.account && ends_with_ignoring_ascii_case(launch.program, "wsl.exe"))
        return fail("Named terminal accounts require a native CLI in this environment. Use the structured agent for a "
                    "CLI launched through WSL.");
    providers::Command command{launch.program, launch.args};
    // A workspace position past the end gives an empty folder instead of an out-of-range read.
    const std::string folder =
        launch.workspace < settings.workspaces.size() ? settings.workspaces[launch.workspace].directory : "";
    platform::VariableList environment = VANTORIL_TRY(
        providers::resolve_launch_account_environment(settings, launch.account, *provider, command, folder, keys));
    // A terminal with its own history keeps its transcripts in its history
    // folder under whichever account it runs.
    if (terminal_rules(provider).own_history && launch.own_history) {
        // The history folder is found by the launch's identity, so the identity must be assigned
        // before this function is called. The folder is prepared first and the remembered
        // conversation adopted into it second.
        VANTORIL_TRY(agents::prepare_claude_terminal_history(launch.identity, environment));
        if (launch.last_session) VANTORIL_TRY(agents::adopt_claude_terminal_conversation(launch.identity, *launch.last_session));
    }
    // The account step works on a copy of the command, and what it left there becomes the command
    // to start.
    launch.program = std::move(command.executable);
    launch.args = std::move(command.args);
    return environment;
}

// Adds tool and plugin settings to the environment and returns the extra arguments, together with
// the endpoint that serves them. The caller has to keep the endpoint for as long as the process
// should reach its tools. The arguments come back separately so that they never end up in the
// saved launch.
TerminalTools prepare_terminal_tool_environment(WorkspaceEditor& editor, const TerminalStartServices& services,
                                                std::optional<ProviderCli> provider, const TerminalLaunch& launch,
                                                platform::VariableList& environment) {
    TerminalTools offered;
    tools::EnvironmentList variables;
    auto endpoint = tools::start_local_tool_endpoint(variables, {}, services.tool_call_wake);
    // A failed endpoint does not stop the start: the terminal runs without the tools and the
    // status line says so.
    if (endpoint) {
        for (auto& variable : variables) environment.push_back(std::move(variable));
        offered.endpoint.emplace(std::move(*endpoint));
    } else {
        editor.status = fmt::format("Terminal started without Quarryden tools: {}", endpoint.error());
    }
    // Must come before the branches below, which read the plugin servers back out of this same
    // environment.
    core::build_agent_plugin_environment(editor.settings, launch.workspace, environment);
    const providers::TerminalLaunchRules& rules = terminal_rules(provider);
    using providers::TerminalToolServers;
    if (rules.tool_servers == TerminalToolServers::McpConfigArgument) {
        const auto& workspaces = editor.settings.workspaces;
        // Replaces the whole list with one derived from it, so the endpoint and plugin variables
        // have to be in already; the secrets added further down go into the new list.
        environment = agents::claude_launch_environment(
            launch.workspace < workspaces.size() ? workspaces[launch.workspace].directory : "", environment);
        const std::vector<agents::AcpPluginServer> plugins = agents::parse_mcp_plugins_env(environment);
        // Looked up only when this start opened an endpoint, so bridge variables that came from
        // elsewhere are not offered as this terminal's tools.
        const std::optional<providers::ToolBridge> bridge =
            offered.endpoint ? providers::find_tool_bridge_env(environment) : std::nullopt;
        offered.args = agents::claude_mcp_config_args(bridge, plugins);
        for (auto& arg : agents::claude_user_settings_args()) offered.args.push_back(std::move(arg));
        // The plugin secrets travel as environment variables, next to the configuration arguments
        // built from the same plugin list.
        for (auto& variable : agents::claude_plugin_secret_environment(plugins)) environment.push_back(std::move(variable));
    } else if (rules.tool_servers == TerminalToolServers::ConfigOverrides &&
               !(rules.tool_servers_native_only && ends_with_ignoring_ascii_case(launch.program, "wsl.exe"))) {
        // Not reached for a program ending in wsl.exe when the provider's row limits its tool
        // servers to native programs; such a start gets neither these arguments nor the servers.
        const auto& workspaces = editor.settings.workspaces;
        offered.args = agents::codex_untrusted_project_args(
            launch.workspace < workspaces.size() ? workspaces[launch.workspace].directory : "");
        // Checked against what the child gets without the servers; a failure
        // here fails the start itself, which says why.
        auto child = providers::prepare_child_environment(environment);
        if (!child) return offered;
        const std::optional<providers::ToolBridge> bridge =
            offered.endpoint ? providers::find_tool_bridge_env(environment) : std::nullopt;
        agents::CodexMcpServers servers =
            agents::codex_mcp_config_args(bridge, agents::parse_mcp_plugins_env(environment), *child);
        for (auto& arg : servers.args) offered.args.push_back(std::move(arg));
        for (auto& variable : servers.environment) environment.push_back(std::move(variable));
        // The first notice replaces the status and later ones are appended after a space, so
        // notices A and B read "A B". An earlier message about the endpoint is replaced too.
        for (std::size_t i = 0; i < servers.notices.size(); ++i)
            editor.status = i == 0 ? servers.notices[i] : editor.status + " " + servers.notices[i];
    }
    // Stands outside the branches because it applies whichever way the provider takes its tool
    // servers, or if it takes none.
    if (rules.user_config_environment)
        for (auto& variable : agents::opencode_user_config_environment()) environment.push_back(std::move(variable));
    return offered;
}

namespace {

// A CLI that imports the repository's plugin code whatever its switches say
// starts only once the person approved that code.
Result<void> check_terminal_project_code(std::optional<ProviderCli> provider, const std::string& folder) {
    if (!terminal_rules(provider).approves_project_code) return {};
    return providers::check_opencode_project_code(folder);
}

// Takes the list by value and returns a new one, so the launch's own arguments stay free of tool
// arguments. They go last: user arguments [a, b] with tool argument [c] give [a, b, c].
std::vector<std::string> with_tool_args(std::vector<std::string> args, const TerminalTools& offered) {
    args.insert(args.end(), offered.args.begin(), offered.args.end());
    return args;
}

// A terminal with a history folder of its own reopens the conversation it
// last held (or the newest one of that folder). Only the started process gets
// the resume: the desk's launch and the saved launch keep the arguments the
// user chose, and each start picks its conversation anew.
std::vector<std::string> with_claude_resume_args(const std::vector<std::string>& args, std::uint64_t identity,
                                                 bool own_history, const std::optional<std::string>& last_session) {
    // Identity 0 means none was assigned, so there is no folder to look in; the arguments then
    // pass through unchanged, as they do when the folder cannot be located.
    if (!own_history || identity == 0) return args;
    const std::optional<std::filesystem::path> folder = agents::locate_claude_terminal_history(identity);
    if (!folder) return args;
    // The listing is handed over as a callback that answers with the first conversation of the
    // folder, or with nothing when the folder holds none, which lets a first start go ahead
    // without a resume.
    return agents::claude_terminal_resume_args(
        args, *folder, last_session, [](const std::filesystem::path& history) -> std::optional<std::string> {
            const std::vector<agents::ClaudeSessionSummary> sessions = agents::list_claude_sessions(history);
            if (sessions.empty()) return std::nullopt;
            return sessions.front().session_id;
        });
}

}  // namespace

// ---- the desk lifecycle

Result<void> launch_new_agent(DeskBoard& board, WorkspaceEditor& editor, const TerminalStartServices& services,
                              const TerminalLaunchRequest& request) {
    // Success means the start is queued, not that the process runs: a spawn failure shows up
    // later, in the status that receive_terminal_starts sets. The checks run before an identity is
    // taken or an endpoint opened, so a refused request leaves neither behind.
    if (services.provider_maintenance) return fail("Wait for the provider installation to finish before launching.");
    if (board.retained_terminals() >= kMaxRetainedTerminals)
        return fail("Remove exited agents before adding more (64 retained maximum).");
    if (board.active_processes() >= kMaxActiveProcesses)
        return fail("32 local processes are already running. Stop one before launching another.");
    const std::string name(base::trim_unicode_white_space(request.name));
    if (name.empty()) return fail("Enter an agent name");
    // An invalid workspace position maps to kNoWorkspace here so that the name check can run; the
    // folder check below then refuses the request.
    const storage::WorkspaceId workspace_id =
        request.workspace < editor.settings.workspaces.size() ? editor.settings.workspaces[request.workspace].id : storage::kNoWorkspace;
    // Starts still in progress count as well as desks. Otherwise two quick launches under one name
    // would both pass, as the first has no desk until its worker is done.
    const bool taken =
        std::any_of(board.pending.begin(), board.pending.end(),
                    [&](const PendingTerminalStart& p) {
                        return p.facts.workspace_id == workspace_id && p.state && p.state->launch.name == name;
                    }) ||
        std::any_of(board.terminals.begin(), board.terminals.end(), [&](const TerminalDesk& t) {
            return t.facts.workspace_id == workspace_id && t.facts.name == name;
        });
    if (taken) return fail("That agent already has a desk. Select it to restart, or choose another name.");
    {
        // The block ends the swap right after the room check, so the rest of the launch sees the
        // editor's usual lists again.
        CurrentDeskLists current(editor, board);
        VANTORIL_TRY(reserve_room_agent_slot(editor, request.workspace, request.room, 1));
    }
    if (base::is_blank(request.executable)) return fail("Choose or install a provider first");
    // With an error code, is_directory reports an unreadable path as false instead of throwing.
    // The position test stands first because the right-hand side indexes the workspaces.
    std::error_code ec;
    if (request.workspace >= editor.settings.workspaces.size() ||
        !std::filesystem::is_directory(editor.settings.workspaces[request.workspace].directory, ec))
        return fail("Choose an existing project folder");

    TerminalLaunch launch;
    std::optional<SavedLaunchIdentity> saved;
    if (const storage::LaunchProfile* profile = find_launch_profile_by_name(editor.settings, request.workspace, name))
        saved = read_saved_launch_identity(*profile);
    // The value 2 leaves the choice open: a saved profile decides, and without one the terminal
    // gets its own history. So 2 with a saved false gives false, 2 with nothing saved gives true,
    // 0 gives false and 1 gives true.
    launch.own_history = request.own_history == 2 ? (saved ? saved->own_history : true) : request.own_history != 0;
    if (saved) launch.last_session = saved->last_session;
    // Reusing the saved identity is what leads a relaunched name back to its old history folder.
    // Zero marks a profile without one, which takes a new number like a first launch.
    if (saved && saved->id != 0) {
        launch.identity = saved->id;
    } else {
        launch.identity = storage::take_next_identity(editor.settings);
        // Saved at once, before the steps that can still fail, so that the number handed out is on
        // record whatever becomes of this start.
        save_settings_reporting_failure(editor);
    }
    launch.account = request.account;
    launch.name = name;
    launch.program = request.executable;
    launch.args = request.args;
    launch.workspace = request.workspace;
    launch.room = request.room;
    // The start-with-the-app wish is stored in the saved profile, so it is dropped when the
    // profile is not to be saved.
    launch.startup = request.save_launch_settings && request.startup;

    // May rewrite the program and arguments, so it precedes everything that reads them, including
    // the copy stored for the desk.
    const auto provider = VANTORIL_TRY(identify_terminal_provider(services.installed, launch.program, launch.args));
    // Runs before the environment is prepared and the process spawned, so unapproved project code
    // stops the launch before any of the provider's code runs. The workspace position was checked
    // above.
    VANTORIL_TRY(check_terminal_project_code(provider, editor.settings.workspaces[launch.workspace].directory));
    platform::VariableList environment =
        VANTORIL_TRY(prepare_terminal_account_environment(editor.settings, provider, launch, services.keys));
    TerminalTools offered = prepare_terminal_tool_environment(editor, services, provider, launch, environment);

    auto state = std::make_unique<PendingStartState>();
    // The endpoint moves into the pending state, which passes it on to the desk. If a later step
    // fails, it goes away with that state.
    state->tool_endpoint = std::move(offered.endpoint);
    std::promise<TerminalStartResult> promise;
    state->result = promise.get_future();
    // Copied before resume and tool arguments are added, so the desk and the saved profile hold
    // the launch without them.
    state->launch = launch;
    state->save_launch_settings = request.save_launch_settings;
    state->provider = provider;
    std::vector<std::string> args = launch.args;
    if (terminal_rules(provider).own_history)
        args = with_claude_resume_args(args, launch.identity, launch.own_history, launch.last_session);
    // Every terminal, a sign-in terminal too, starts in its workspace's folder,
    // so no start here falls back to a folder of the program's own.
    try {
        // All the worker uses is moved or copied into the closure; it touches neither the board
        // nor the settings, so neither needs a lock. The promise is its only way back to the
        // window's thread.
        state->worker = std::thread([promise = std::move(promise), spawn = services.spawn, program = launch.program,
                                     args = with_tool_args(std::move(args), offered),
                                     folder = editor.settings.workspaces[request.workspace].directory,
                                     environment = std::move(environment)]() mutable {
            try {
                tools::handlers::run_terminal_launch<TerminalStartResult>(
                    [&] {
                        // A spawn function supplied by the services takes the place of the real
                        // one and must accept the same four arguments.
                        return spawn ? spawn(program, args, folder, environment)
                                     : terminal::spawn_provider_terminal_process(program, args, folder, environment);
                    },
                    [&](TerminalStartResult outcome) { promise.set_value(std::move(outcome)); });
            } catch (...) {
                // The promise breaks unset: the window reads the worker as disconnected.
            }
        });
    } catch (const std::system_error& error) {
        // Reached when the system cannot create a thread. Nothing has been queued yet, and the
        // state goes away on return with no worker to join.
        return fail(fmt::format("Could not start the process startup worker: {}", error.what()));
    }
    PendingTerminalStart pending;
    const auto& rooms = editor.settings.workspaces[request.workspace].group_ids;
    // The facts hold ids instead of positions, which would point elsewhere once a list changes. A
    // room position past the end becomes kNoGroup.
    pending.facts = {workspace_id, request.room < rooms.size() ? rooms[request.room] : storage::kNoGroup, name};
    pending.state = std::move(state);
    board.pending.push_back(std::move(pending));
    return {};
}

// Spawns on the calling thread, so the caller waits for the process to start and gets its failure
// directly. The desk keeps its id and place in the list.
Result<void> restart_terminal_desk(DeskBoard& board, WorkspaceEditor& editor, const TerminalStartServices& services,
                                   std::size_t desk) {
    if (desk >= board.terminals.size()) return fail("Terminal no longer exists");
    TerminalDesk& entry = board.terminals[desk];
    if (desk_running(entry)) return fail("Stop the terminal before restarting");
    // The desk itself is stopped, so it is not among the active processes.
    if (board.active_processes() >= kMaxActiveProcesses)
        return fail("Stop a running process before restarting another (32 maximum).");
    if (!entry.state) return fail("Terminal no longer exists");

    // Works on a copy. Name, workspace and room are taken afresh from the desk's facts, since the
    // stored positions date from the earlier start; a room that no longer exists falls back to
    // position 0.
    TerminalLaunch launch = entry.state->launch;
    launch.name = entry.facts.name;
    const std::optional<std::size_t> workspace = storage::workspace_position(editor.settings, entry.facts.workspace_id);
    if (!workspace) return fail("Terminal no longer exists");
    launch.workspace = *workspace;
    launch.room = storage::room_position(editor.settings.workspaces[*workspace], entry.facts.room_id).value_or(0);
    launch.startup = false;
    const auto identified = VANTORIL_TRY(identify_terminal_provider(services.installed, launch.program, launch.args));
    // The provider recorded at the first start is kept. The fresh identification fills in only
    // when there was none and an account needs one, while the project code check below uses
    // whichever of the two is known.
    std::optional<ProviderCli> provider = entry.state->provider;
    if (!provider && launch.account) provider = identified;
    VANTORIL_TRY(check_terminal_project_code(provider ? provider : identified,
                                             editor.settings.workspaces[launch.workspace].directory));
    platform::VariableList environment =
        VANTORIL_TRY(prepare_terminal_account_environment(editor.settings, provider, launch, services.keys));
    TerminalTools offered = prepare_terminal_tool_environment(editor, services, provider, launch, environment);
    std::vector<std::string> args = launch.args;
    if (terminal_rules(provider).own_history)
        args = with_claude_resume_args(args, launch.identity, launch.own_history, entry.state->launch.last_session);
    // The last step that can fail, and the desk is changed only after it, so a failed restart
    // leaves the stopped desk with its old launch and exit report.
    terminal::TerminalHandle process = VANTORIL_TRY(
        terminal::spawn_provider_terminal_process(launch.program, with_tool_args(std::move(args), offered),
                                                  editor.settings.workspaces[launch.workspace].directory, environment));

    // The new process has its own serial, so the facts must follow it; the old exit state is
    // cleared here as well, without waiting for the next poll.
    entry.facts.terminal_id = process->serial;
    entry.facts.exited = false;
    entry.facts.executable = launch.program;
    entry.facts.arguments = launch.args;
    entry.facts.exit_report.reset();
    entry.state->launch.program = launch.program;
    entry.state->launch.args = launch.args;
    entry.state->launch.own_history = launch.own_history;
    entry.state->process = std::move(process);
    entry.state->tool_endpoint = std::move(offered.endpoint);
    // The selection was made on the old process's screen and would mark unrelated text on the new
    // one.
    entry.state->selection.clear();
    return {};
}

Result<void> remove_terminal_desk(DeskBoard& board, WindowState& window, std::size_t desk) {
    if (desk >= board.terminals.size()) return fail("Terminal no longer exists");
    if (desk_running(board.terminals[desk])) return fail("Stop the terminal before removing its desk");
    // Copied before the erase, which destroys the desk and moves each later one down a position;
    // indexes held across this call are no longer valid.
    const DeskId removed = board.terminals[desk].facts.desk;
    board.terminals.erase(board.terminals.begin() + static_cast<std::ptrdiff_t>(desk));
    // Typing ends when the removed desk was the selected one or none was selected; with another
    // terminal selected it goes on. The test reads the selection before terminal_desk_removed gets
    // the window.
    if (!window.selected_terminal || *window.selected_terminal == removed) window.terminal_typing_active = false;
    terminal_desk_removed(window, removed);
    return {};
}

Result<void> move_conversation_into_terminal(DeskBoard& board, WorkspaceEditor& editor, std::size_t desk,
                                             const std::optional<ConversationChooser>& chooser) {
    if (desk >= board.terminals.size() || !board.terminals[desk].state) return fail("Terminal no longer exists");
    TerminalDesk& entry = board.terminals[desk];
    if (desk_running(entry)) return fail("Stop the terminal before moving a conversation into it");
    // The chooser must have been opened for this very desk, so a choice left from another desk is
    // not applied here. The chosen position is also checked against the list before it is used.
    if (!chooser || chooser->desk != entry.facts.desk || !chooser->chosen ||
        *chooser->chosen >= chooser->conversations.size())
        return fail("Choose a conversation first");
    const agents::WorkspaceClaudeConversation& chosen = chooser->conversations[*chooser->chosen];
    TerminalLaunch& launch = entry.state->launch;
    const std::optional<std::filesystem::path> history =
        launch.own_history ? agents::locate_claude_terminal_history(launch.identity) : std::nullopt;
    // Reached for a terminal without its own history as well as for one whose folder cannot be
    // found: in both cases there is nowhere to move the transcript.
    if (!history) return fail("Cannot locate this terminal's history");
    const std::string& session = chosen.summary.session_id;
    // Running processes record their sessions in the configuration folder they
    // run under: the conversation's own one is asked, as the stopped terminal's
    // history has no process of its own running in it.
    const std::vector<std::string> live = agents::list_live_claude_sessions(chosen.config_dir);
    if (std::find(live.begin(), live.end(), session) != live.end())
        return fail("That conversation is open in a running Claude Code process. Close it there first.");
    // The transcript moves first and the launch is pointed at it second, so a failed move leaves
    // the terminal with the conversation it remembered before.
    VANTORIL_TRY(agents::move_claude_transcript(chosen.project_folder, *history, session));
    launch.last_session = session;
    persist_saved_agent_field(board, editor, desk);
    return {};
}

// Collects finished starts without blocking and leaves the rest for a later call. Each one
// collected becomes a desk, or a status message when it failed.
void receive_terminal_starts(DeskBoard& board, WorkspaceEditor& editor, bool smoke_running) {
    std::size_t i = 0;
    while (i < board.pending.size()) {
        PendingStartState* state = board.pending[i].state.get();
        // A zero wait only asks whether the result is there. An entry without a state or a valid
        // future skips this test and is cleared out below as a disconnected worker.
        if (state && state->result.valid() &&
            state->result.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
            ++i;
            continue;
        }
        std::optional<TerminalStartResult> result;
        if (state && state->result.valid()) {
            // A worker that ended without setting its promise makes get() throw future_error; the
            // result then stays empty and is reported as a disconnect.
            try {
                result.emplace(state->result.get());
            } catch (const std::future_error&) {
            }
        }
        // Moved out before the erase so that the raw state pointer stays valid: entry owns the
        // state until the end of this round, when its destructor joins the worker. The index is
        // not advanced, because the next entry has slid into this position.
        PendingTerminalStart entry = std::move(board.pending[i]);
        board.pending.erase(board.pending.begin() + static_cast<std::ptrdiff_t>(i));
        if (!result) {
            editor.status = "Process startup worker disconnected";
            continue;
        }
        if (!*result) {
            editor.status = fmt::format("{} failed to start: {}", state->launch.name, result->error());
            continue;
        }
        terminal::TerminalHandle process = std::move(**result);
        if (smoke_running) {
            // The write's result is dropped on purpose: a terminal that does not take the greeting
            // still gets its desk.
            [[maybe_unused]] auto greeted = terminal::write_terminal_input(*process, kSmokeGreeting);
        }
        if (state->save_launch_settings) remember_launch(editor, state->launch);

        TerminalDesk desk;
        // Desk ids are handed out only here, after a successful spawn, so a failed start uses
        // none.
        desk.facts.desk = board.take_desk_id();
        desk.facts.name = state->launch.name;
        desk.facts.workspace_id = entry.facts.workspace_id;
        desk.facts.room_id = entry.facts.room_id;
        desk.facts.terminal_id = process->serial;
        desk.facts.executable = state->launch.program;
        desk.facts.arguments = state->launch.args;
        desk.state = std::make_unique<TerminalDeskState>();
        desk.state->launch = state->launch;
        desk.state->provider = state->provider;
        desk.facts.provider = state->provider;
        desk.state->process = std::move(process);
        // Without this move the endpoint would be destroyed with the pending entry, and the
        // running process would lose its tools.
        desk.state->tool_endpoint = std::move(state->tool_endpoint);
        // The newest terminal takes the selection and clears the agent's. When several starts
        // finish in one call, the last one in the list ends up selected.
        editor.window.selected_terminal = desk.facts.desk;
        editor.window.selected_agent.reset();
        board.terminals.push_back(std::move(desk));
    }
}

// Copies each process's state into the facts that others read. The tool endpoint of an exited desk
// is released here, as no process is left to call it; a restart opens a new one.
void poll_terminal_desks(DeskBoard& board) {
    for (TerminalDesk& desk : board.terminals) {
        desk.facts.exited = !desk_running(desk);
        if (desk.state && desk.state->process) desk.facts.exit_report = desk.state->process->exit_text;
        if (desk.facts.exited && desk.state) desk.state->tool_endpoint.reset();
    }
}

void track_claude_terminal_sessions(DeskBoard& board, WorkspaceEditor& editor,
                                    std::chrono::steady_clock::time_point now) {
    for (std::size_t i = 0; i < board.terminals.size(); ++i) {
        TerminalDeskState* state = board.terminals[i].state.get();
        // Only a desk with its own history resumes its conversation, so only
        // such a desk keeps the id its process uses.
        if (!state || !terminal_rules(state->provider).own_history || !state->launch.own_history ||
            state->launch.identity == 0)
            continue;
        // Looks at each desk at most once in five seconds: after a check at 10 s, a call at 14 s
        // skips it and one at 15 s checks again. The time is set before the lookups, so a desk
        // whose lookup finds nothing waits just as long.
        if (state->session_checked && now - *state->session_checked < std::chrono::seconds(5)) continue;
        state->session_checked = now;
        // Done before the process test, so a desk with no process still learns whether its folder
        // holds a conversation.
        if (const auto history = agents::locate_claude_terminal_history(state->launch.identity))
            state->history_holds_conversation = agents::has_claude_transcripts(*history);
        if (!state->process) continue;
        const std::optional<std::uint32_t> pid = terminal::terminal_process_id(*state->process);
        if (!pid) continue;
        const auto config_dir = agents::claude_config_dir_for_account(state->launch.account);
        if (!config_dir) continue;
        std::optional<std::string> session = agents::read_claude_process_session(*config_dir, *pid);
        // A missing session leaves the remembered one in place, so an exited or not yet recorded
        // process does not wipe what the next start should reopen. An unchanged id returns early
        // and spares a save.
        if (!session || state->launch.last_session == session) continue;
        state->launch.last_session = std::move(session);
        persist_saved_agent_field(board, editor, i);
    }
}

// Stores only last_session, in the profile with the desk's workspace and name. A terminal launched
// without saving has no such profile and keeps the value in memory alone. An equal value ends the
// search without writing the settings.
void persist_saved_agent_field(DeskBoard& board, WorkspaceEditor& editor, std::size_t desk) {
    if (desk >= board.terminals.size() || !board.terminals[desk].state) return;
    const TerminalDesk& entry = board.terminals[desk];
    const std::optional<std::size_t> workspace = storage::workspace_position(editor.settings, entry.facts.workspace_id);
    if (!workspace) return;
    for (storage::LaunchProfile& profile : editor.settings.profiles) {
        if (profile.workspace != *workspace || profile.name != entry.facts.name) continue;
        if (profile.last_session == entry.state->launch.last_session) return;
        profile.last_session = entry.state->launch.last_session;
        save_settings_reporting_failure(editor);
        return;
    }
}

// Queues each startup profile through launch_new_agent, so the usual limits and name checks apply.
// One that fails sets the status and the loop goes on; with several failures the last message
// stands.
void launch_startup_terminals(DeskBoard& board, WorkspaceEditor& editor, const TerminalStartServices& services) {
    for (const storage::LaunchProfile& profile : collect_startup_launch_profiles(editor.settings.profiles)) {
        if (profile.workspace >= editor.settings.workspaces.size()) continue;
        std::optional<ProviderCli> provider;
        // Uses the same prefix rule as identify_terminal_provider, but changes neither program nor
        // arguments: the provider is needed here only to choose the resume rules, and
        // launch_new_agent identifies the program again.
        for (std::size_t i = 0; i < services.installed.size() && !provider; ++i) {
            const auto& cli = services.installed[i];
            if (cli && cli->executable == profile.executable && cli->args.size() <= profile.args.size() &&
                std::equal(cli->args.begin(), cli->args.end(), profile.args.begin()))
                provider = providers::provider_cli_from_index(i);
        }
        if (!provider) {
            if (auto managed = providers::managed_provider_of_executable(profile.executable, profile.args))
                provider = managed->cli;
        }
        std::vector<std::string> args = profile.args;
        const providers::TerminalLaunchRules& rules = terminal_rules(provider);
        const providers::TerminalResume& resume = rules.startup_resume;
        // With a history folder of its own a terminal reopens its remembered
        // conversation; without one it resumes as its provider's row says.
        if (rules.own_history && profile.own_history) {
            args = with_claude_resume_args(args, profile.id, true, profile.last_session);
        } else if (!resume.words.empty() && (!resume.only_without_arguments || args.empty())) {
            // If the user's arguments already choose a conversation, the resume words are left
            // out, since two choices on one command line could conflict.
            const bool chooses = std::any_of(args.begin(), args.end(), [&](const std::string& a) {
                return std::find(resume.choosing_arguments.begin(), resume.choosing_arguments.end(), a) !=
                       resume.choosing_arguments.end();
            });
            if (!chooses) providers::append_argument_words(args, providers::command_words(resume.words));
        }
        TerminalLaunchRequest request;
        request.workspace = profile.workspace;
        request.room = profile.group;
        request.name = profile.name;
        request.executable = profile.executable;
        request.args = std::move(args);
        request.account = profile.account_id;
        // The saved launch stays as it was: the resume arguments are for this start only.
        request.save_launch_settings = false;
        if (auto launched = launch_new_agent(board, editor, services, request); !launched)
            editor.status = fmt::format("{} did not start with the app: {}", profile.name, launched.error());
    }
}

// Copies the desk's account and history choice into its saved profile, so that the next launch
// from that profile uses them. The running process is untouched. Without a matching profile
// nothing is written.
void save_terminal_profile_account(DeskBoard& board, WorkspaceEditor& editor, std::size_t desk) {
    if (desk >= board.terminals.size() || !board.terminals[desk].state) return;
    const TerminalDesk& entry = board.terminals[desk];
    const std::size_t workspace = storage::workspace_position(editor.settings, entry.facts.workspace_id)
                                      .value_or(editor.settings.workspaces.size());
    for (storage::LaunchProfile& p : editor.settings.profiles) {
        if (p.workspace != workspace || p.name != entry.facts.name) continue;
        p.account_id = entry.state->launch.account;
        p.own_history = entry.state->launch.own_history;
        save_settings_reporting_failure(editor);
        return;
    }
}

// ---- a desk's process

Result<void> write_terminal_desk_input(DeskBoard& board, std::size_t desk, std::string_view bytes) {
    terminal::TerminalProcess* process = desk_process(board, desk);
    if (!process) return fail("Process has exited");
    return terminal::write_terminal_input(*process, bytes);
}

Result<void> resize_terminal_desk(DeskBoard& board, std::size_t desk, std::uint16_t rows, std::uint16_t cols) {
    terminal::TerminalProcess* process = desk_process(board, desk);
    if (!process) return fail("Process has exited");
    // The hold is placed only after the resize succeeded, so a failed one does not pin the old
    // size.
    VANTORIL_TRY(terminal::resize_terminal(*process, rows, cols));
    terminal::hold_terminal_size(*process, terminal::kRemoteTerminalSizeHold);
    return {};
}

// Stopping a desk without a process succeeds, so the call can be repeated. The whole process tree
// is ended, not just the program itself.
Result<void> stop_terminal_desk(DeskBoard& board, std::size_t desk) {
    terminal::TerminalProcess* process = desk_process(board, desk);
    if (!process) return {};
    VANTORIL_TRY(terminal::kill_terminal_process_tree(*process));
    // The exit text may not be known right after the kill. The desk then still counts as running,
    // keeps its endpoint, and poll_terminal_desks settles both later.
    board.terminals[desk].facts.exited = process->exit_text.has_value();
    board.terminals[desk].facts.exit_report = process->exit_text;
    if (board.terminals[desk].facts.exited) board.terminals[desk].state->tool_endpoint.reset();
    return {};
}

Result<void> set_terminal_desk_activity(DeskBoard& board, std::size_t desk, std::string value) {
    if (desk >= board.terminals.size()) return fail("Terminal no longer exists");
    board.terminals[desk].facts.activity = std::move(value);
    return {};
}

Result<void> move_terminal_desk(DeskBoard& board, std::size_t desk, storage::GroupId room) {
    if (desk >= board.terminals.size()) return fail("Terminal no longer exists");
    board.terminals[desk].facts.room_id = room;
    return {};
}

Result<void> send_terminal_line(TerminalDeskState& desk) {
    if (!desk.process) return fail("Process has exited");
    // The carriage return stands for the Enter key, so a line "ls" is sent as "ls\r". The line is
    // cleared only after the write succeeded, which keeps the typed text when it fails.
    VANTORIL_TRY(terminal::write_terminal_input(*desk.process, desk.line + "\r"));
    desk.line.clear();
    return {};
}

// The early returns come before any event is consumed, so keys stay available to the rest of the
// window when the process has exited or its modes cannot be read. After that the keyboard counts
// as taken, even if no key was pressed.
TerminalKeyboardOutcome route_keyboard_to_terminal(EventList& events, TerminalDeskState& desk) {
    TerminalKeyboardOutcome outcome;
    terminal::TerminalProcess* process = desk.process.get();
    if (!process || process->exit_text) return outcome;
    auto modes = terminal::read_terminal_modes(*process);
    if (!modes) return outcome;
    outcome.taken = true;
    if (const int page = take_scrollback_page_key(events); page != 0 && process->screen) {
        const std::size_t offset = process->screen->scrollback();
        const std::size_t rows = modes->rows;
        // Pages by one screen height and stops at 0, the live end. With 24 rows, paging down from
        // offset 30 gives 6 and from 10 gives 0; the comparison prevents the unsigned subtraction
        // from wrapping round.
        terminal::set_terminal_scrollback(*process, page > 0 ? offset + rows : (offset > rows ? offset - rows : 0));
    }
    // A selection counts only once it has both ends; a bare anchor must not change how the keys
    // are encoded.
    const bool has_selection = desk.selection.has_anchor && desk.selection.has_end;
    const TerminalKeyInput input =
        encode_terminal_keys(events, modes->bracketed_paste, has_selection, modes->newline_mode);
    // With selected text the copy is handed to the caller and the keyboard reported as not taken.
    // A selection without text is just cleared.
    if (input.copy_requested) {
        if (!desk.selection.text.empty()) {
            outcome.copy_text = desk.selection.text;
            outcome.taken = false;
        } else {
            desk.selection.clear();
        }
    }
    for (const std::string& chunk : input.chunks) {
        if (chunk.empty()) continue;
        // Input brings the view back to the live end and drops the selection, so the user sees
        // what the typing does. Empty chunks are skipped above and cause neither.
        terminal::set_terminal_scrollback(*process, 0);
        desk.selection.clear();
        if (auto written =
                terminal::write_terminal_input(*process, apply_application_cursor_keys(chunk, modes->application_cursor_keys));
            !written) {
            // The first failed write ends the loop, since later chunks sent after a gap would
            // reach the program as different input.
            outcome.error = written.error();
            break;
        }
    }
    return outcome;
}

}  // namespace vantoril::window
