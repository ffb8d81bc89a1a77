/*
 * Prepares the sessions and data of a smoke run and reports which of its conditions hold. The
 * command-line options choose what start_run launches: provider fixtures run as Python scripts, or
 * a plain shell terminal. Each started agent gets a pending prompt, and read_conditions later
 * inspects the desk board's transcripts, tool calls and terminal screen for the expected texts.
 * The manager fixture is separate: it builds a snapshot in memory, through the manager's own
 * validation and commands, and hands it to the manager runtime.
 */
#include "devtools/desk_smoke_fixtures.h"

#include <algorithm>

#include "desks/view/desk_service.h"
#include "manager/manager_operations.h"
#include "manager/manager_persistence.h"
#include "manager/manager_roles.h"
#include "manager/manager_validation.h"
#include "plans/plan_lifecycle.h"
#include "providers/install_plan.h"
#include "providers/locate.h"
#include "terminal/terminal.h"
#include "desks/agent_naming.h"
#include "desks/agent_sessions.h"
#include "desks/terminal_desks.h"

namespace vantoril::app {
namespace {

// The terminal answers the greeting every terminal of a smoke run is sent.
constexpr const char* kGreetingEcho = "read line; echo \"received:$line\"";
// The answer and activity texts are compared as whole strings, so they must equal what the fixture
// provider sends, character for character.
constexpr std::string_view kFixtureAnswer = "Fixture answer";
constexpr std::string_view kFixtureActivity = "Inspecting fixture";
// The sender's name is its fixture's title and also part of the "Peer message from Dispatcher"
// line expected at the receiver. The recipient's name is both a title and the --message-peer
// argument, so each must stay one shared constant.
constexpr const char* kCoordinationSender = "Dispatcher";
constexpr const char* kCoordinationRecipient = "Receiver";
constexpr std::string_view kPluginFixtureTitle = "Plugin fixture · no model";
constexpr std::string_view kPluginFixtureAnswer = "plugin-smoke-ok";
constexpr std::string_view kManagerFixtureNotice =
    "Read-only GUI fixture: no settings or manager-state writes, no model calls";

// The first argument is the program's name and is skipped. The size test comes first because
// begin() + 1 would be out of range for an empty span. Options must match whole: "--smoke-check=1"
// is not "--smoke-check".
bool has(std::span<const std::string> args, std::string_view option) {
    return args.size() > 1 && std::any_of(args.begin() + 1, args.end(), [&](const std::string& a) { return a == option; });
}

// Some line of the transcript the provider kept reads `text` exactly, or starts with it.
bool transcript_has(const window::AgentClient& client, std::string_view text, bool prefix = false) {
    for (std::size_t i = 0; i < client.transcript_size(); ++i) {
        const std::string_view line = client.transcript_line(i).text;
        if (prefix ? line.starts_with(text) : line == text) return true;
    }
    return false;
}

// The agent's client when it offers `Capability`.
template <class Capability>
const window::AgentClient* client_with(const window::AgentSessionState* s) {
    // A missing session, a session with no client and a client lacking the capability all give
    // null, so callers need one test. The client itself is returned, since they go on to read its
    // transcript and state.
    const window::AgentClient* client = s ? s->client.get() : nullptr;
    return client && client->as<Capability>() ? client : nullptr;
}

// Keeps references to the three services it is built with, so they must outlive it.
class DeskSmokeFixtures final : public SmokeFixtures {
public:
    DeskSmokeFixtures(DeskService& desks, ManagerRuntime& manager, SettingsStore& settings)
        : desks_(desks), manager_(manager), settings_(settings) {}

    Result<void> seed_manager_fixture(std::size_t workspace_index) override {
        const std::vector<storage::Workspace>& workspaces = settings_.settings().workspaces;
        if (workspace_index >= workspaces.size()) return fail("The manager fixture needs a workspace");
        // The snapshot is complete before the runtime is touched: if building it fails, the error
        // is returned and the manager's current state stays.
        manager::ManagerSnapshot state = VANTORIL_TRY(manager_smoke_state(workspaces[workspace_index]));
        return manager_.replace_state(std::move(state), std::string(kManagerFixtureNotice));
    }
    std::size_t manager_record_count() const override { return manager_.snapshot().managers.size(); }
    std::size_t managed_task_count() const override { return manager_.snapshot().tasks.size(); }
    Result<void> seed_plugin_fixture(std::size_t workspace_index) override {
        std::vector<storage::Workspace>& workspaces = settings_.settings().workspaces;
        // The index is tested before it is used, and a room is needed because the plugin
        // conversation starts in room 0.
        if (workspace_index >= workspaces.size() || workspaces[workspace_index].groups.empty())
            return fail("The plugin fixture needs a workspace with a room");
        // The fixture conversation registers the plugin "fixture" here; nothing is saved.
        workspaces[workspace_index].directory = VANTORIL_CHECKOUT_DIR;
        workspaces[workspace_index].plugins.clear();
        return {};
    }

    // Options are tried in this order and the first one that starts a session returns, so
    // coordination wins over plugin if both are given. The provider library option only opens the
    // settings page and lets the others follow. With none of them, nothing starts and the run
    // still succeeds.
    Result<void> start_run(window::WorkspaceEditor& editor, std::span<const std::string> args) override {
        if (editor.settings.workspaces.empty() || editor.settings.workspaces.front().groups.empty())
            return fail("The smoke run needs a workspace with a room");
        const std::size_t workspace = window::selected_workspace_index(editor.window, editor.settings);
        if (has(args, "--provider-library-smoke")) window::show_application_settings(editor.window);
        if (has(args, "--coordination-smoke")) {
            // The first fixture messages the second through the application's message tool.
            VANTORIL_TRY(start_agent(editor, workspace, providers::ProviderCli::Codex, false, kCoordinationSender,
                                     kCoordinationRecipient));
            // Started second on purpose: read_conditions takes agents[0] as the sender and
            // agents[1] as the receiver.
            VANTORIL_TRY(start_agent(editor, workspace, providers::ProviderCli::Codex, false, kCoordinationRecipient));
            window::select_agent_desk(editor.window, desks_.board().agents.back().facts.desk);
            return {};
        }
        if (has(args, "--plugin-smoke")) return start_plugin_fixture(editor, workspace);
        if (has(args, "--acp-conversation-smoke"))
            return start_agent(editor, workspace, providers::ProviderCli::KiroCli, true);
        if (has(args, "--conversation-smoke"))
            return start_agent(editor, workspace, providers::ProviderCli::Codex, false);
        if (has(args, "--smoke-check")) {
            window::TerminalLaunchRequest launch;
            launch.workspace = workspace;
            launch.room = 0;
            launch.name = "Smoke check";
            launch.executable = "/bin/sh";
            // The shell reads one line, prints it after "received:" and exits, which provides both
            // the screen text and the exit that the terminal condition needs.
            launch.args = {"-c", kGreetingEcho};
            return desks_.launch_terminal_agent(editor, launch);
        }
        return {};
    }

    // Most conditions are assigned only when the session they look at exists; otherwise the
    // caller's value stays as it was. The providers condition is the exception and is written on
    // each call. Terminal, conversation and ACP results depend on the board, not on the options.
    void read_conditions(SmokeConditions& c, const window::WindowState& window,
                         std::span<const std::string> args) const override {
        const window::DeskBoard& board = desks_.board();
        if (!board.terminals.empty() && board.terminals.front().state && board.terminals.front().state->process) {
            terminal::TerminalProcess& process = *board.terminals.front().state->process;
            // Looking for "received:quarryden" rather than the word alone shows that the shell
            // read the line: the terminal's echo of the input lacks the prefix. The process must
            // also have ended.
            c.terminal = process.exit_text.has_value() &&
                         terminal::snapshot_terminal_screen(process).find("received:quarryden") != std::string::npos;
        }
        const window::AgentSessionState* first =
            board.agents.empty() ? nullptr : board.agents.front().state.get();
        // The first agent's capabilities decide which checks apply: TurnSettings leads to the
        // conversation checks and SessionSetup to the ACP ones.
        const window::AgentClient* first_codex = client_with<window::TurnSettings>(first);
        if (first_codex) c.conversation = first_codex->requests_in_flight() && transcript_has(*first_codex, kFixtureAnswer);
        if (const window::AgentClient* acp = client_with<window::SessionSetup>(first)) {
            const auto& tools = acp->as<window::TurnActivity>()->turn_tool_calls();
            const bool inspected = std::any_of(tools.begin(), tools.end(),
                                               [](const auto& call) { return call.second == kFixtureActivity; });
            // The answer alone is not enough: a tool call whose text is exactly the fixture
            // activity must have been reported in the turn as well.
            c.acp = acp->requests_in_flight() && transcript_has(*acp, kFixtureAnswer) && inspected;
        }
        // Unlike the conversation check, this one waits until the client is no longer busy, so an
        // answer seen in the middle of a turn does not count yet.
        if (has(args, "--plugin-smoke") && first_codex)
            c.plugin = !first_codex->busy() && transcript_has(*first_codex, kPluginFixtureAnswer);
        // Ties the page opened by start_run to the install commands of two providers; either
        // command failing leaves the condition false.
        c.providers = has(args, "--provider-library-smoke") && window.settings_page_open &&
                      providers::provider_install_command(providers::ProviderCli::KiroCli).ok() &&
                      providers::provider_install_command(providers::ProviderCli::Cursor).ok();
        if (has(args, "--coordination-smoke") && board.agents.size() == 2) {
            const window::AgentSessionState* second = board.agents[1].state.get();
            const window::AgentClient* second_codex = client_with<window::TurnSettings>(second);
            // The second agent must also show the first one's message: a run in
            // which no tool call reached the peer proves nothing about coordination.
            c.coordination = first_codex && second_codex && first_codex->conversation_open() && !first_codex->busy() &&
                             second_codex->requests_in_flight() &&
                             transcript_has(*second_codex, std::string("Peer message from ") + kCoordinationSender, true);
        }
    }

    // The name goes both to the script as an argument and onto the agent's record. It is written
    // to the record directly, without rename_agent, so no rename error can arise here.
    Result<std::uint64_t> start_fixture_agent(window::WorkspaceEditor& editor, std::string_view name,
                                              providers::ProviderCli provider, std::size_t workspace, std::size_t room,
                                              std::optional<std::string> folder) override {
        const std::uint64_t id = VANTORIL_TRY(desks_.start_fixture_agent(
            editor, provider, workspace, room, fixture_provider_command(name, provider), std::move(folder)));
        for (window::AgentSession& agent : desks_.board().agents)
            if (agent.facts.agent_id == id) agent.facts.name = std::string(name);
        return id;
    }
    window::DeskBoard* desk_board() override { return &desks_.board(); }
    void forget_located_providers() override { desks_.forget_located_providers(); }

private:
    // `name` names the desk; a fixture given a `peer` messages it on its first turn.
    Result<void> start_agent(window::WorkspaceEditor& editor, std::size_t workspace, providers::ProviderCli provider,
                             bool hold_turn, std::string_view name = {}, std::string_view peer = {}) {
        // Only the coordination run passes a name, so a name also switches on the tools and the
        // rename below. Other fixtures keep the name they were started with, and their title
        // serves only as the script's argument.
        const bool coordinating = !name.empty();
        const std::string title = coordinating                               ? std::string(name)
                                  : provider == providers::ProviderCli::Codex ? "Codex fixture"
                                                                             : "ACP fixture";
        providers::Command program = fixture_provider_command(title, provider, hold_turn);
        // The sender's arguments end up as the script path, "Dispatcher", "--message-peer",
        // "Receiver"; the recipient gets no peer and so only waits for the message.
        if (!peer.empty()) {
            program.args.push_back("--message-peer");
            program.args.push_back(std::string(peer));
        }
        const std::uint64_t id = VANTORIL_TRY(desks_.start_fixture_agent(editor, provider, workspace, 0, program));
        window::DeskBoard& board = desks_.board();
        // The start call returns an agent id, not a position, so the board is searched for it. An
        // entry with no session state is passed over, as there is nowhere to put the prompt.
        for (std::size_t i = 0; i < board.agents.size(); ++i) {
            if (board.agents[i].facts.agent_id != id || !board.agents[i].state) continue;
            // The prompt is left on the session rather than sent here, because the agent has only
            // just been started.
            board.agents[i].state->pending_prompt = "smoke";
            if (coordinating) {
                // Opted in to the application's tools and to messages from other agents.
                board.agents[i].state->coordination = true;
                // A copy, so the old name stays intact while rename_agent changes the record it
                // came from. If the rename fails, its error is returned before the desk is
                // selected, and the agent stays started.
                const std::string old_name = board.agents[i].facts.name;
                if (auto renamed = window::rename_agent(board, editor, window::RenameTarget::Console, i, old_name, title);
                    !renamed)
                    return renamed;
            }
            window::select_agent_desk(editor.window, board.agents[i].facts.desk);
        }
        return {};
    }

    // The Codex fixture that registers the panel plugin "fixture" through the
    // plugin tool and answers "plugin" with "plugin-smoke-ok". It starts at the
    // first frame, not with the seeding: the application's tools it needs are
    // registered after the constructor seeds the fixtures.
    Result<void> start_plugin_fixture(window::WorkspaceEditor& editor, std::size_t workspace) {
        // Debian has no "python"; its interpreter is python3.
        const auto python =
            providers::find_executable_in_directories("python3", providers::provider_search_directories());
        // Runs a different script from fixture_provider_command and passes it no name or mode
        // arguments. If the search finds no interpreter, the fixed path is used.
        providers::Command program{python ? providers::path_text(*python) : std::string("/usr/bin/python3"),
                                   {std::string(VANTORIL_CHECKOUT_DIR) + "/tests/fixture_app_server.py"}};
        // The folder is the same checkout directory that seed_plugin_fixture gives the workspace,
        // so the conversation and the workspace agree on where the plugin lives.
        const std::uint64_t id = VANTORIL_TRY(desks_.start_fixture_agent(editor, providers::ProviderCli::Codex,
                                                                         workspace, 0, program,
                                                                         std::string(VANTORIL_CHECKOUT_DIR)));
        window::DeskBoard& board = desks_.board();
        for (std::size_t i = 0; i < board.agents.size(); ++i) {
            if (board.agents[i].facts.agent_id != id || !board.agents[i].state) continue;
            // This word makes the script give the answer that the plugin condition waits for; the
            // "smoke" prompt belongs to the other fixtures.
            board.agents[i].state->pending_prompt = "plugin";
            // The application's tools, the plugin tool among them.
            board.agents[i].state->coordination = true;
            const std::string old_name = board.agents[i].facts.name;
            VANTORIL_TRY(window::rename_agent(board, editor, window::RenameTarget::Console, i, old_name,
                                              std::string(kPluginFixtureTitle)));
            window::select_agent_desk(editor.window, board.agents[i].facts.desk);
        }
        return {};
    }

    DeskService& desks_;
    ManagerRuntime& manager_;
    SettingsStore& settings_;
};

}  // namespace

// The script path and name come first and the switches after them, so callers can append further
// options. An ACP fixture with a held turn gets the script, "ACP fixture", "--acp", "--hold-turn";
// a Codex one without it gets only the script and name.
providers::Command fixture_provider_command(std::string_view name, providers::ProviderCli provider, bool hold_turn) {
    // The process start takes a path; the interpreter is looked up as the providers are.
    const auto python = providers::find_executable_in_directories("python3", providers::provider_search_directories());
    providers::Command command{python ? providers::path_text(*python) : std::string("/usr/bin/python3"), {std::string(VANTORIL_CHECKOUT_DIR) + "/tests/fixture_promo_provider.py",
                                           std::string(name)}};
    if (provider != providers::ProviderCli::Codex) command.args.push_back("--acp");
    if (hold_turn) command.args.push_back("--hold-turn");
    return command;
}

// The result refers to the three services without owning them, so destroy it before any of them.
std::unique_ptr<SmokeFixtures> make_smoke_fixtures(DeskService& desks, ManagerRuntime& manager, SettingsStore& settings) {
    return std::make_unique<DeskSmokeFixtures>(desks, manager, settings);
}

// Builds the state in dependent steps: agents first, then the roles that refer to them by id, then
// a task. The state is local, so a failing step returns its error and the half-built snapshot is
// dropped.
Result<manager::ManagerSnapshot> manager_smoke_state(const storage::Workspace& workspace) {
    if (workspace.group_ids.empty()) return fail("The manager fixture needs a room");
    const std::uint64_t room = workspace.group_ids.front().value();
    manager::ManagerSnapshot state = manager::default_manager_state();
    // Both agents share the workspace, its first room and one session id; only the id, name and
    // provider differ.
    auto agent = [&](std::uint64_t id, std::string name, providers::ProviderCli provider) {
        manager::AgentRecord a;
        a.id = id;
        a.workspace_id = workspace.id.value();
        a.group_id = room;
        a.display_name = std::move(name);
        a.provider = provider;
        a.generation = 1;
        a.active = true;
        a.session_id = "local-layout-fixture";
        return a;
    };
    // The ids 1 and 2 are named again in the role assignments below, so change them together.
    state.agents = {agent(1, "Workspace coordinator", providers::ProviderCli::Codex),
                    agent(2, "Build coordinator", providers::ProviderCli::KiroCli)};
    const plans::PlanNeighbourChecks checks;
    // Checking the agents before any role is assigned makes a bad record fail here rather than
    // inside a later step.
    VANTORIL_TRY(manager::validate_manager_snapshot(state, checks));
    // Agent 1 manages the whole workspace and agent 2 only the room, so the fixture shows one
    // manager at each level.
    VANTORIL_TRY(manager::assign_manager_role(state, manager::ManagerScope{manager::WorkspaceScope{workspace.id.value()}}, 1,
                                              std::nullopt));
    VANTORIL_TRY(manager::assign_manager_role(state, manager::ManagerScope{manager::GroupScope{workspace.id.value(), room}}, 2,
                                              std::nullopt));
    manager::CreateTaskCommand task;
    task.title = "Review the workspace changes";
    task.description = "Fixture only: no provider process or model call.";
    task.acceptance_criteria = "Explicit reviewer acceptance";
    task.group_id = room;
    // The task is created through a manager command instead of being pushed into the list, so it
    // is subject to the command's own checks and the manager fills in whatever a new task needs.
    VANTORIL_TRY(manager::apply_core_manager_command(state, std::nullopt, manager::ManagerCommand{task}, checks));
    return state;
}

}  // namespace vantoril::app
