/*
 * Starts, resumes, restarts, stops and retires agent desks, and keeps the settings in step with
 * them. Each start builds a Launch, and open_protocol_client turns it into a running client inside
 * an AgentSessionState. After that the frame polls the client, and refresh_facts copies what it
 * reports into the facts that the desk and the capacity checks read. refresh_console_rollout_path
 * then carries the session into the saved history and the kept conversations, from which
 * build_restore_queue fills the queue for the next start. Code that changes a client has to
 * refresh the facts afterwards, or they describe the earlier state.
 */
#include "desks/agent_sessions.h"

#include <algorithm>
#include <cassert>
#include <filesystem>
#include <limits>
#include <set>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "tools/tool_catalogue.h"
#include "core/room_agents.h"
#include "agents/acp/acp_conversation.h"
#include "agents/claude/claude_launch.h"
#include "agents/codex/codex_session.h"
#include "agents/codex/codex_start_worker.h"
#include "base/text.h"
#include "conversation/console_instructions.h"
#include "providers/accounts.h"
#include "storage/profile.h"
#include "storage/workspace_operations.h"
#include "core/agent_tools.h"
#include "core/record_finders.h"
#include "core/plugin_environment.h"
#include "desks/conversation_sessions.h"
#include "desks/conversation_status.h"

namespace vantoril::window {

AgentSessionState::AgentSessionState() = default;
AgentSessionState::AgentSessionState(AgentSessionState&&) noexcept = default;
AgentSessionState& AgentSessionState::operator=(AgentSessionState&&) noexcept = default;
// Dropping a protocol client ends its provider process and the job around it.
AgentSessionState::~AgentSessionState() = default;

namespace {

namespace fs = std::filesystem;
using providers::ProviderCli;

constexpr std::string_view kProviderDefault = "Provider default";
// What the settings file accepts of a kept agent's thread and model.
constexpr std::size_t kSavedThreadIdLimit = 200;
constexpr std::size_t kSavedModelLimit = 512;

// A demo plays on the same settings as a smoke run: neither writes them.
bool writes_now(const WorkspaceEditor& editor) { return editor.storage_available && !editor.demo_running; }

// The label prefers what the provider reports over what was asked for: first a non-empty config
// option of category "model", then the client's current model. Only when neither is there does it
// show the requested model, and last the one stored in the state. saved_model deliberately follows
// a different order, so the two must not be swapped.
std::string model_label(const AgentSessionState& s) {
    if (const AgentClient* c = s.client.get()) {
        for (const auto& option : c->config_options())
            if (option.category == "model" && !option.current.empty()) return option.current;
        if (std::string model = c->current_model(); !model.empty()) return model;
    }
    return s.requested_model.empty() ? s.model : s.requested_model;
}

// Without a client a default AgentUsage is copied, so the figures of an ended provider process,
// the limit flag included, do not linger on the desk.
void refresh_usage(AgentDeskFacts& f, const AgentSessionState& s) {
    const AgentUsage usage = s.client ? s.client->usage() : AgentUsage{};
    f.context_used = usage.context_used;
    f.context_window = usage.context_window;
    f.context_percent = usage.context_percent;
    f.latest_credits = usage.latest_credits;
    f.rate_limits = usage.rate_limits;
    f.provider_limited = usage.limit_reached;
}

// A requested model counts once the provider answered with it: a Codex thread
// was started or resumed with it (a later choice goes with each turn); an ACP
// or Claude Code conversation was handed it and acknowledged the change.
bool model_confirmed(const AgentSessionState& s) {
    // Three cases follow. With no client, nobody can have confirmed a request, so only an empty
    // one counts. A client without ReportedSettings confirms by having its conversation open. A
    // client with them counts as unconfirmed while requested_model is still filled, while "model"
    // is pending, or while a config option of the model category is pending under its own
    // "config:" id.
    const AgentClient* c = s.client.get();
    if (!c) return s.requested_model.empty();
    const ReportedSettings* settings = c->as<ReportedSettings>();
    if (!settings) return s.requested_model.empty() || c->conversation_open();
    if (!s.requested_model.empty() || settings->setting_pending("model")) return false;
    for (const auto& option : c->config_options())
        if (base::equal_ignoring_ascii_case(option.category, "model") && settings->setting_pending("config:" + option.id))
            return false;
    return true;
}

// Derives the facts from the client and the state in one pass, so that code reading them need not
// touch the client. It is called after each change to a session. Values set by hand on the facts,
// such as exited after a stop, last only until the next call, which asks the client again.
void refresh_facts(AgentSession& session) {
    AgentDeskFacts& f = session.facts;
    const AgentSessionState& s = *session.state;
    const AgentClient* c = s.client.get();
    // A client whose worker is still launching exists but does not count as a protocol session
    // yet. A session with no client counts as exited, which is how a failed restart shows up as
    // stopped.
    f.has_protocol_session = c && !c->starting();
    f.exited = !c || c->exited();
    f.handshake_done = c && c->ready();
    f.awaiting_user = c && c->has_pending_requests();
    f.turn_active = c && c->turn_running();
    f.busy = c && (c->busy() || f.turn_active);
    f.model_confirmed = model_confirmed(s);
    // With no client this block is skipped, so the desk keeps the effort label it last showed.
    // TurnSettings is asked first because there the effort is the person's own choice, sent by the
    // window; ReportedSettings gives what the provider says. Either one falls back to "Provider
    // default" when it has nothing.
    if (c) {
        const ReportedSettings* settings = c->as<ReportedSettings>();
        if (const TurnSettings* own = c->as<TurnSettings>())
            f.effort_label = own->own_effort().empty() ? std::string(kProviderDefault) : own->own_effort();
        else if (settings)
            f.effort_label = settings->reported_effort().value_or(std::string(kProviderDefault));
        else
            f.effort_label = std::string(kProviderDefault);
    }
    f.provider_session_id = conversation_key(session);
    f.has_provider_session_id = f.provider_session_id.has_value();
    f.console_status = static_cast<DeskStatus>(agent_status_code(session));
    f.model_label = model_label(s);
    f.edits_allowed = s.allow_edits;
    f.coordination = s.coordination;
    f.activity = c ? c->detail_line() : std::string();
    refresh_usage(f, s);
}

// The conversation to continue is asked for once the provider is ready.
void continue_conversation(AgentSessionState& s) {
    if (!s.client || !s.resume_target || s.resume_asked) return;
    s.resume_asked = s.client->ask_resume(*s.resume_target, s.session_file, s.allow_edits);
}

void poll_session(AgentSessionState& s) {
    if (s.client) s.client->poll();
    continue_conversation(s);
}

// An index past the end gives nothing instead of a wrong room, so callers can compare the result
// directly with the id they expect.
std::optional<storage::GroupId> room_id_at(const storage::Workspace& w, std::size_t room) {
    if (room >= w.group_ids.size()) return std::nullopt;
    return w.group_ids[room];
}

// Counts the incarnations of one agent: the first start gives 1, because the map creates a missing
// entry as 0, and each later start or restart adds one. At the largest value it stays put, since
// wrapping to 0 would make a new incarnation look older than the earlier ones.
std::uint64_t next_generation(AgentDeskRecords& records, std::uint64_t agent_id) {
    std::uint64_t& g = records.generations[agent_id];
    if (g != std::numeric_limits<std::uint64_t>::max()) ++g;
    return g;
}

// What a launch of one provider needs, apart from the session's records.
struct Launch {
    ProviderCli provider = ProviderCli::Codex;
    providers::Command program;
    std::string project_dir;
    platform::VariableList environment;
    std::optional<std::string> resume_target;
    std::optional<std::string> session_file;  // the resumed session's saved file, when known
    std::optional<storage::Permissions> codex_permissions;
};

// A Codex agent's client: the app-server launches on a worker whose outcome
// the frame's poll takes (a worker that ends without one leaves the session
// stopped with "Conversation startup disconnected").
void create_codex_console_session(AgentSessionState& s, const Launch& launch, std::vector<json::Value> catalogue) {
    s.client = make_starting_codex_client(agents::CodexSessionStart::begin(
        launch.program, launch.project_dir, launch.environment, std::move(catalogue)));
    // The client exists as soon as the worker has begun, so the permissions are set on it here,
    // without waiting for the app-server to come up.
    if (TurnSettings* own = s.client->as<TurnSettings>()) own->apply_permissions(launch.codex_permissions);
}

// An ACP agent's client, started at once: Kiro, Cursor and OpenCode speak the
// Agent Client Protocol, Claude Code its stream-JSON wire behind the same
// client interface. Never called for Codex.
Result<void> create_acp_console_session(AgentSessionState& s, const Launch& launch,
                                        const providers::ProviderEntry& entry) {
    assert(entry.protocol != providers::AgentWire::AppServer);
    if (entry.protocol == providers::AgentWire::StreamJson) {
        auto started = launch.resume_target
                           ? agents::resume_claude_conversation(launch.program, launch.project_dir,
                                                                launch.environment, *launch.resume_target,
                                                                launch.session_file)
                           : agents::create_claude_conversation(launch.program, launch.project_dir, launch.environment);
        if (!started) return started.failure();
        s.client = make_claude_client(std::move(*started));
        return {};
    }
    auto started = agents::start_acp_conversation(launch.program, launch.project_dir,
                                                  static_cast<agents::AcpProvider>(*entry.acp_provider),
                                                  launch.environment);
    if (!started) return started.failure();
    s.client = make_acp_client(std::move(*started));
    return {};
}

// Starts the protocol client of `launch` in workspace `workspace` of the
// settings; the launch environment stays in the child and the client, never
// in the session's records.
Result<void> open_protocol_client(AgentSessionState& s, Launch launch, const AgentStartContext& context,
                                  const storage::Settings& settings, std::size_t workspace) {
    core::build_agent_plugin_environment(settings, workspace, launch.environment);
    // The provider and its tool clients reach the window's tools through this
    // endpoint; only a window that dispatches tool calls (and wakes for them) has one.
    if (context.tool_call_wake) {
        tools::EnvironmentList endpoint_variables;
        auto endpoint = tools::start_local_tool_endpoint(endpoint_variables, {}, context.tool_call_wake);
        if (!endpoint) return fail("Local app tools could not start: " + endpoint.error());
        // The endpoint has to start before the provider, because its variables reach the child
        // only through the environment given at launch.
        for (auto& variable : endpoint_variables) launch.environment.push_back(std::move(variable));
        s.tool_endpoint.emplace(std::move(endpoint).value());
    }
    const providers::ProviderEntry& entry = providers::provider_info(launch.provider);
    if (entry.protocol == providers::AgentWire::AppServer) {
        // The application's tools are offered as dynamic tools where the window executes them.
        std::vector<json::Value> catalogue;
        // The catalogue stays empty when the window has no wake function, so Codex is not offered
        // tools that nobody would execute.
        if (context.tool_call_wake) catalogue = tools::build_codex_dynamic_tools(agent_tools());
        create_codex_console_session(s, launch, std::move(catalogue));
    } else {
        VANTORIL_TRY(create_acp_console_session(s, launch, entry));
    }
    s.resume_target = launch.resume_target;
    // The resume request itself waits for continue_conversation, which runs after a poll; a new
    // client always begins with it unasked.
    s.resume_asked = false;
    // A CLI that names its conversation at launch needs no create step once ready.
    s.setup_pending = !launch.resume_target && !entry.launch.names_conversation_at_launch;
    return {};
}

// Desk positions shift whenever a desk is removed, so agents are looked up by id each time. The
// index found is good only until board.agents next changes.
std::optional<std::size_t> position_of(const DeskBoard& board, std::uint64_t agent_id) {
    for (std::size_t i = 0; i < board.agents.size(); ++i)
        if (board.agents[i].facts.agent_id == agent_id) return i;
    return std::nullopt;
}

// Accepts ASCII letters, digits and hyphens. The id becomes part of a file name below, and an
// accepted one, such as "a1-b2", holds no dot or path separator, so it cannot lead into another
// directory. An id like "../a1" is refused, and so is an empty one.
bool kiro_session_name(std::string_view id) {
    if (id.empty()) return false;
    return std::all_of(id.begin(), id.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
    });
}

// The overload with an error code is used so that an unreadable or missing path counts as no file
// instead of throwing.
bool is_file(const fs::path& path) {
    std::error_code error;
    return fs::is_regular_file(path, error);
}

// Fills in s.session_file from the best source at hand. A path the client reports replaces
// whatever was known; otherwise a path already known stays, and only without one does the search
// go on to the provider's saved files. When nothing turns up the field stays empty and a later
// pass looks again.
void find_session_file(AgentSession& session) {
    AgentSessionState& s = *session.state;
    const bool kiro = session.facts.provider == ProviderCli::KiroCli;
    // For Kiro the .json file beside a known path is preferred when it exists: "x.jsonl" becomes
    // "x.json". Otherwise the known path stays as it was.
    if (kiro && s.session_file) {
        fs::path json = fs::path(*s.session_file).replace_extension("json");
        if (is_file(json)) s.session_file = providers::path_text(json);
    }
    if (const AccountMove* move = s.client ? s.client->as<AccountMove>() : nullptr)
        if (auto reported = move->reported_session_file()) s.session_file = reported;
    if (s.session_file) return;
    // The transcript a provider keeps for the session: Kiro's sessions/cli
    // file, or Claude Code's projects history file.
    const std::optional<std::string> live = s.client ? s.client->session_id() : std::nullopt;
    if (live && kiro_session_name(*live))
        if (auto found = s.client->locate_saved_session_file(*live)) {
            s.session_file = found;
            return;
        }
    if (!kiro) return;
    // A stopped agent has no live id, so the conversation it was resumed from is searched for
    // instead.
    const std::optional<std::string> id = live ? live : s.resumed_session_id;
    if (!id || !kiro_session_name(*id)) return;
    auto dirs = storage::resolve_program_directories();
    if (!dirs) return;
    std::set<std::string> found;
    // The session may lie in the directory of an account tried during an account switch, so each
    // attempted account is checked.
    for (std::uint64_t account : s.account_switch.attempted) {
        fs::path file = dirs->local_data / "accounts" / ("kiro-" + std::to_string(account)) / "sessions" / "cli" /
                        (*id + ".json");
        if (is_file(file)) found.insert(providers::path_text(file));
    }
    // Two different matches leave it open which account's copy is the current one, so the path is
    // taken only when exactly one was found.
    if (found.size() == 1) s.session_file = *found.begin();
}

// The history file last recorded for this provider's conversation, if any.
std::optional<std::string> recorded_session_file(const storage::Settings& settings, ProviderCli provider,
                                                 const std::string& session_id) {
    // The list is walked from its end so that the record added last wins. The first match ends the
    // search even when it carries no path; an older record's path is not used in its place.
    for (auto it = settings.session_history.rbegin(); it != settings.session_history.rend(); ++it)
        if (it->provider == provider && it->session_id == session_id) return it->rollout_path;
    return std::nullopt;
}

// The kept record's startup as a manager's stop, or the restart after it, leaves it.
bool startup_disabled_of(AgentSessionState& s, const storage::ConversationProfile* existing) {
    using Hold = AgentSessionState::StartupHold;
    const bool disabled = existing ? existing->runtime.startup_disabled : false;
    switch (s.startup_hold) {
    case Hold::Asked: s.startup_hold = disabled ? Hold::None : Hold::Taken; return true;
    case Hold::Released: s.startup_hold = Hold::None; return false;
    case Hold::None:
    case Hold::Taken: break;
    }
    return disabled;
}

// The model a restart asks for: the person's own choice (none: the
// provider's default), never the model the provider reports running.
std::string saved_model(const AgentSession& session) {
    // Saving the reported model instead would turn a provider's default into a fixed choice at the
    // next start.
    const AgentSessionState& s = *session.state;
    return s.requested_model.empty() ? s.model : s.requested_model;
}

storage::ConversationRuntime runtime_of(const AgentSession& session, bool startup_disabled) {
    const AgentSessionState& s = *session.state;
    storage::ConversationRuntime r;
    // A model name over the limit is left out, which leaves the default in the record; the rest of
    // the runtime is still saved.
    if (std::string model = saved_model(session); model.size() <= kSavedModelLimit) r.model = std::move(model);
    // Records with restore unset are dropped by build_restore_queue, so a kept agent is always
    // written with it set.
    r.restore = true;
    r.account_id = s.account;
    r.startup_disabled = startup_disabled;
    r.reasoning_effort = s.reasoning_effort;
    r.switch_ = s.account_switch;
    r.codex_permissions = s.codex_permissions;
    return r;
}

// The desk id is copied out before the erase, which destroys the session holding it. Later desks
// move down by one, so indexes taken earlier no longer fit.
void drop_session(DeskBoard& board, WorkspaceEditor& editor, std::size_t index) {
    const DeskId removed = board.agents[index].facts.desk;
    board.agents.erase(board.agents.begin() + static_cast<std::ptrdiff_t>(index));
    agent_desk_removed(editor.window, removed);
}

Failure locate_before_resuming(providers::ProviderCli cli) {
    return fail(FailureCode::provider_cli_missing,
                fmt::format("Locate {} before resuming.", providers::display_name(cli)));
}

}  // namespace

void refresh_agent_desk_facts(AgentSession& session) { refresh_facts(session); }

std::optional<std::string> conversation_key(const AgentSession& session) { return agent_session_id(*session.state); }

// ---- starts

Result<std::uint64_t> start_structured_agent(DeskBoard& board, AgentDeskRecords& records, WorkspaceEditor& editor,
                                             const AgentStartContext& context, ProviderCli provider,
                                             std::size_t workspace, std::size_t room,
                                             std::optional<std::uint64_t> account, const NamedAgentStart* named) {
    if (context.installer_running) return fail("Wait for installation to finish.");
    if (board.active_processes() >= kMaxActiveProcesses)
        return fail("Stop an agent before starting another (32 active maximum).");
    if (!named) VANTORIL_TRY(reserve_room_agent_slot(editor, workspace, room, 1));

    const providers::ProviderCli cli = provider;
    const std::optional<providers::Command>& located = context.clis[static_cast<std::size_t>(cli)];
    if (!located)
        return fail(FailureCode::provider_cli_missing,
                    fmt::format("Install or locate {} first.", provider_display_name(provider)));

    std::uint64_t identity = 0;
    if (named) {
        identity = named->identity;
    } else {
        // The identity is saved before the launch: if the window ended right after it, an unsaved
        // number would be handed out again to a different agent. The copy taken first is what a
        // failed save goes back to, and nothing has been launched by then.
        storage::Settings copy = editor.settings;
        identity = storage::take_next_identity(editor.settings);
        VANTORIL_TRY(save_or_restore(editor, copy, "persist agent identity before launch"));
    }

    const storage::Workspace& w = editor.settings.workspaces[workspace];
    // An account that is unknown, belongs to another provider or does not match the project
    // directory is not an error. used_account stays empty, the launch environment is resolved
    // without an account, and the desk shows the existing provider login.
    std::optional<std::uint64_t> used_account;
    if (account) {
        auto found = std::find_if(editor.settings.accounts.begin(), editor.settings.accounts.end(),
                                  [&](const storage::ProviderAccount& a) { return a.id == *account && a.provider == provider; });
        if (found != editor.settings.accounts.end() &&
            providers::check_account_environment_match(editor.settings, *found, w.directory))
            used_account = account;
    }

    Launch launch;
    launch.provider = provider;
    launch.program = *located;
    launch.project_dir = context.project_dir.value_or(w.directory);
    launch.environment = VANTORIL_TRY(
        providers::resolve_launch_account_environment(editor.settings, used_account, cli, launch.program,
                                                      launch.project_dir, context.keys));

    // The session stays a local until the end, so an early return from the launch simply drops it.
    // The desk id, generation and live handle are taken only after the client has been opened.
    AgentSession session;
    session.state = std::make_unique<AgentSessionState>();
    VANTORIL_TRY(open_protocol_client(*session.state, launch, context, editor.settings, workspace));
    session.state->project_dir = launch.project_dir;
    session.state->account = used_account;
    session.state->launched = true;
    session.facts.desk = board.take_desk_id();
    // An unnamed agent with identity 17 is called by the provider's display name followed by 17,
    // so two agents of one provider get different names.
    session.facts.name = named ? named->name : fmt::format("{} {}", provider_display_name(provider), identity);
    session.facts.agent_id = identity;
    session.facts.generation = next_generation(records, identity);
    session.facts.live_handle = records.next_live_handle++;
    session.facts.workspace_id = w.id;
    session.facts.room_id = room_id_at(w, room).value_or(storage::kNoGroup);
    session.facts.provider = provider;
    // Refreshed before the session joins the board, so that code reading the facts in the same
    // frame sees a running agent and not default values.
    refresh_facts(session);
    board.agents.push_back(std::move(session));
    return identity;
}

// Takes back the create step that open_protocol_client set for a new conversation. It applies to
// Codex only, and not when a conversation is being resumed or a prompt is already waiting, since
// both go on without being held. An unknown agent is ignored.
void hold_for_conversation_setup(DeskBoard& board, std::uint64_t agent_id) {
    const std::optional<std::size_t> at = position_of(board, agent_id);
    if (!at) return;
    AgentSession& session = board.agents[*at];
    if (session.facts.provider != ProviderCli::Codex || !session.state) return;
    AgentSessionState& s = *session.state;
    if (s.resume_target || s.pending_prompt) return;
    s.setup_pending = false;
}

// Shows the outcome of a start: a failure puts its text in the status, a success selects the new
// desk and takes the selection and typing away from the terminal. True is returned only for a
// missing provider program, so that the caller can tell this failure from those where the text is
// enough.
bool apply_structured_start(WindowState& window, std::string& status, const DeskBoard& board,
                            const Result<std::uint64_t>& started) {
    if (!started) {
        status = started.error();
        return started.code() == FailureCode::provider_cli_missing;
    }
    if (auto at = position_of(board, *started)) {
        window.selected_agent = board.agents[*at].facts.desk;
        window.selected_terminal.reset();
        window.terminal_typing_active = false;
    }
    return false;
}

// Brings a saved agent back under its old identity. A success means that the agent is on the
// board, not that something was launched: one that is still running is returned as it is. With
// kept false the agent runs like any other, but it is not written to the kept conversations.
Result<std::uint64_t> resume_conversation_profile(DeskBoard& board, AgentDeskRecords& records,
                                                  WorkspaceEditor& editor, const AgentStartContext& context,
                                                  const storage::ConversationProfile& profile, bool kept) {
    const storage::Settings& settings = editor.settings;
    const std::size_t workspace = profile.workspace;
    const std::size_t room = profile.group;
    // The profile stores both positions and ids, and they have to agree. If the room at position 1
    // was deleted and another moved into its place, the position still exists but its id differs,
    // and the agent is refused instead of landing in a stranger's room.
    const bool placed = workspace < settings.workspaces.size() &&
                        settings.workspaces[workspace].id.value() == profile.workspace_id &&
                        room_id_at(settings.workspaces[workspace], room) == storage::GroupId{profile.group_id};
    if (!placed) return fail(fmt::format("Cannot restore {}: its saved room is unavailable.", profile.name));
    if (context.installer_running) return fail("Wait for the provider installation to finish before resuming.");

    const std::optional<std::size_t> earlier = position_of(board, profile.agent_id);
    // Answered before the capacity check, so asking for a running agent succeeds even when the
    // window is full.
    if (earlier && !board.agents[*earlier].facts.exited) return profile.agent_id;
    if (board.active_processes() >= kMaxActiveProcesses) return fail("Agent capacity reached; stop an agent first.");

    // The workspace manager takes no room slot. For other agents an exited desk still standing in
    // this room already holds its place, so 0 further slots are asked for; an agent without a desk
    // here asks for 1.
    if (!holds_workspace_manager_role(editor.manager, settings.workspaces[workspace].id.value(), profile.agent_id)) {
        const bool has_desk = earlier && board.agents[*earlier].facts.workspace_id.value() == profile.workspace_id &&
                              board.agents[*earlier].facts.room_id == storage::GroupId{profile.group_id};
        VANTORIL_TRY(reserve_room_agent_slot(editor, workspace, room, has_desk ? 0 : 1));
    }

    const providers::ProviderCli cli = profile.provider;
    const std::optional<providers::Command>& located = context.clis[static_cast<std::size_t>(cli)];
    if (!located) return locate_before_resuming(cli);

    const storage::Workspace& w = editor.settings.workspaces[workspace];
    Launch launch;
    launch.provider = profile.provider;
    launch.program = *located;
    launch.project_dir = w.directory;
    launch.environment = VANTORIL_TRY(
        providers::resolve_launch_account_environment(editor.settings, profile.runtime.account_id, cli,
                                                      launch.program, w.directory, context.keys));
    launch.codex_permissions = profile.runtime.codex_permissions;
    // A pending new session means that the saved thread is not to be continued, for instance after
    // an account switch, so the launch goes out without a target and a new conversation is
    // created.
    if (!profile.thread_id.empty() && !profile.runtime.switch_.new_session_pending)
        launch.resume_target = profile.thread_id;
    // The path kept with the account switch comes before the history, which is only searched when
    // there is a thread to resume.
    if (profile.runtime.switch_.rollout_path) launch.session_file = profile.runtime.switch_.rollout_path;
    else if (launch.resume_target) launch.session_file = recorded_session_file(settings, profile.provider, *launch.resume_target);

    AgentSession session;
    session.state = std::make_unique<AgentSessionState>();
    AgentSessionState& s = *session.state;
    VANTORIL_TRY(open_protocol_client(s, launch, context, editor.settings, workspace));
    s.project_dir = w.directory;
    s.account = profile.runtime.account_id;
    s.launched = true;
    s.kept = kept;
    // Kept apart from the live session id, because refresh_console_rollout_path falls back to it
    // while a new Codex thread cannot be continued yet.
    s.resumed_session_id = launch.resume_target;
    s.requested_model = profile.runtime.model;
    s.reasoning_effort = profile.runtime.reasoning_effort;
    s.codex_permissions = profile.runtime.codex_permissions;
    s.account_switch = profile.runtime.switch_;
    s.allow_edits = profile.allow_edits;
    // A saved coordination flag counts only for a provider whose launch keeps it; for others it
    // reads as off whatever the record says.
    s.coordination = providers::provider_info(profile.provider).launch.keeps_coordination && profile.coordination;
    s.session_file = launch.session_file;
    session.facts.name = profile.name;
    session.facts.agent_id = profile.agent_id;
    session.facts.generation = next_generation(records, profile.agent_id);
    session.facts.live_handle = records.next_live_handle++;
    session.facts.workspace_id = storage::WorkspaceId{profile.workspace_id};
    session.facts.room_id = storage::GroupId{profile.group_id};
    session.facts.provider = profile.provider;
    refresh_facts(session);

    // The exited desk record of the same agent keeps its place in the list
    // and its desk.
    if (earlier) {
        // The index found earlier still fits, as nothing in between adds or removes desks. Taking
        // over the old desk id keeps a selection that points to this desk valid.
        session.facts.desk = board.agents[*earlier].facts.desk;
        board.agents[*earlier] = std::move(session);
    } else {
        session.facts.desk = board.take_desk_id();
        board.agents.push_back(std::move(session));
    }
    return profile.agent_id;
}

// Opens a conversation from the history as an agent that is not kept. It builds a profile by hand
// and goes through resume_conversation_profile with kept false, so the usual placement, capacity
// and account steps apply.
Result<std::uint64_t> open_temporary_agent_from_history(DeskBoard& board, AgentDeskRecords& records,
                                                        WorkspaceEditor& editor, const AgentStartContext& context,
                                                        const storage::ProviderSessionRecord& entry) {
    if (!editor.storage_available) return fail("Workspace storage is unavailable; session launch was not attempted.");
    const auto& workspaces = editor.settings.workspaces;
    // Looks for a running desk that already shows this conversation and returns it, since two
    // clients should not continue one session. Provider, account, workspace and session id all
    // have to match; the same session id under another account does not count.
    for (const AgentSession& a : board.agents) {
        const AgentDeskFacts& f = a.facts;
        if (f.exited || f.closed || !a.state || f.provider != entry.provider || a.state->account != entry.account_id)
            continue;
        if (f.workspace_id.value() != entry.workspace_id || !storage::workspace_position(editor.settings, f.workspace_id))
            continue;
        if (conversation_key(a) == entry.session_id) return f.agent_id;
    }
    const std::optional<std::size_t> found = storage::workspace_position(editor.settings, storage::WorkspaceId{entry.workspace_id});
    if (!found)
        return fail("This session's project workspace is unavailable. Its provider conversation was not deleted.");
    if (workspaces[*found].group_ids.empty())
        return fail("This session's project workspace has no room to open it in.");
    const std::size_t workspace = *found;

    storage::Settings copy = editor.settings;
    const std::uint64_t identity = storage::take_next_identity(editor.settings);
    // During a demo the identity is taken in memory only. Otherwise a failed write puts back the
    // whole copy, which returns the number, and nothing is launched.
    if (writes_now(editor)) {
        if (auto saved = editor.write(editor.settings); !saved) {
            editor.settings = std::move(copy);
            return fail(fmt::format("Could not allocate temporary agent: {}", saved.error()));
        }
    }
    storage::ConversationProfile profile;
    profile.agent_id = identity;
    profile.workspace_id = entry.workspace_id;
    // The positions have to be filled in along with the ids, because the resume checks one against
    // the other. The conversation opens in the workspace's first room, which was found to exist
    // above.
    profile.workspace = workspace;
    profile.group = 0;
    profile.group_id = editor.settings.workspaces[workspace].group_ids[0].value();
    profile.provider = entry.provider;
    profile.name = entry.label;
    profile.thread_id = entry.session_id;
    profile.runtime.model = entry.model;
    profile.runtime.reasoning_effort = entry.reasoning_effort;
    profile.runtime.switch_.rollout_path = entry.rollout_path;
    profile.runtime.account_id = entry.account_id;
    return resume_conversation_profile(board, records, editor, context, profile, false);
}

bool resume_agent_and_select(DeskBoard& board, AgentDeskRecords& records, WorkspaceEditor& editor,
                             const AgentStartContext& context, const storage::ConversationProfile& profile) {
    // Kept is true here: the profile comes from the saved conversations, so the agent goes on
    // being written there.
    auto resumed = resume_conversation_profile(board, records, editor, context, profile, true);
    if (!resumed) {
        editor.status = resumed.error();
        return resumed.code() == FailureCode::provider_cli_missing;
    }
    if (auto at = position_of(board, *resumed)) {
        editor.window.selected_agent = board.agents[*at].facts.desk;
        editor.window.selected_terminal.reset();
    }
    return false;
}

// Replaces the client of an existing desk while the desk, the agent id and the person's choices
// stay. Checks and the account environment come before the old client is stopped, so a refusal
// there leaves a running agent untouched. With resume false the agent starts a new conversation.
Result<void> restart_agent_session(DeskBoard& board, AgentDeskRecords& records, WorkspaceEditor& editor,
                                   const AgentStartContext& context, std::size_t index, bool resume) {
    if (context.installer_running) return fail("Wait for the provider update to finish before restarting.");
    if (index >= board.agents.size()) return fail("Agent no longer exists");
    AgentSession& old = board.agents[index];
    // A stopped agent that starts again counts against the window's capacity.
    if (old.facts.exited && board.active_processes() >= kMaxActiveProcesses)
        return fail("Stop a running process before restarting another (32 maximum).");
    const std::optional<std::size_t> found = storage::workspace_position(editor.settings, old.facts.workspace_id);
    if (!found) return fail("Workspace no longer exists");
    const std::size_t workspace = *found;
    const providers::ProviderCli cli = old.facts.provider;
    const std::optional<providers::Command>& located = context.clis[static_cast<std::size_t>(cli)];
    if (!located) return locate_before_resuming(cli);

    const storage::Workspace& w = editor.settings.workspaces[workspace];
    Launch launch;
    launch.provider = old.facts.provider;
    launch.program = *located;
    launch.project_dir = w.directory;
    launch.environment = VANTORIL_TRY(
        providers::resolve_launch_account_environment(editor.settings, old.state->account, cli, launch.program,
                                                      w.directory, context.keys));
    launch.codex_permissions = old.state->codex_permissions;
    if (resume) {
        // Read before the old client is reset below, because the id may be known only to that
        // client.
        launch.resume_target = conversation_key(old);
        launch.session_file = old.state->session_file;
    }

    // The old client ends first: a failed launch leaves the agent stopped
    // with its sentence on the desk, never the old incarnation running.
    AgentSessionState& s = *old.state;
    if (s.client) s.client->stop();
    s.client.reset();
    s.tool_endpoint.reset();
    s.setup_error.clear();
    s.resumed_session_id = launch.resume_target;  // the kept record keeps its conversation
    // The new client is opened into a separate state, so a launch that fails halfway leaves none
    // of its parts in the desk's own state.
    AgentSessionState fresh;
    if (auto opened = open_protocol_client(fresh, launch, context, editor.settings, workspace); !opened) {
        s.setup_error = opened.error();
        refresh_facts(old);
        old.facts.exited = true;
        return opened;
    }
    // Started again here: what a manager's stop took from the startup comes back.
    using Hold = AgentSessionState::StartupHold;
    // Taken means the saved record was switched off by the stop, so the next write has to switch
    // it on again. Asked means the stop has not reached the record yet, so it is simply forgotten.
    if (s.startup_hold == Hold::Taken) s.startup_hold = Hold::Released;
    else if (s.startup_hold == Hold::Asked) s.startup_hold = Hold::None;
    // Only the parts that belong to the new process are moved over. Model, effort, permissions,
    // edit setting and account stay in the old state, which is why it is not replaced as a whole.
    s.tool_endpoint = std::move(fresh.tool_endpoint);
    s.client = std::move(fresh.client);
    s.resume_target = fresh.resume_target;
    s.resume_asked = false;
    s.setup_pending = fresh.setup_pending;
    s.resumed_session_id = launch.resume_target;
    s.project_dir = w.directory;
    // A new generation and live handle mark this as another incarnation, although the agent id and
    // desk are the same.
    old.facts.generation = next_generation(records, old.facts.agent_id);
    old.facts.live_handle = records.next_live_handle++;
    refresh_facts(old);
    return {};
}

// ---- stop and retire

Result<void> stop_agent_session(DeskBoard& board, std::size_t index) {
    if (index >= board.agents.size()) return fail("Agent no longer exists");
    AgentSession& session = board.agents[index];
    AgentSessionState& s = *session.state;
    if (!s.client) return fail("Provider is not ready");
    // The client is stopped but kept, so its session id and usage can still be read and the agent
    // can be restarted into the same conversation. exited is set by hand because the client may
    // not report its end at once.
    s.client->stop();
    refresh_facts(session);
    session.facts.exited = true;
    return {};
}

// Notes that a stop should also keep the agent from starting with the window; the record changes
// at the next write. A second stop in a row changes nothing. Stopping again after a restart that
// has not been written yet turns Released back into Taken, because the saved record is then still
// switched off.
void hold_agent_startup(AgentSession& session) {
    using Hold = AgentSessionState::StartupHold;
    if (!session.state) return;
    Hold& hold = session.state->startup_hold;
    if (hold == Hold::None) hold = Hold::Asked;
    else if (hold == Hold::Released) hold = Hold::Taken;
}

void mark_session_retired(AgentSession& session) {
    AgentSessionState& s = *session.state;
    if (s.client) s.client->stop();
    refresh_facts(session);
    session.facts.exited = true;
    // The flag makes refresh_console_rollout_path delete the kept record instead of updating it,
    // so it has to be set before that runs.
    s.removal = true;
    s.effort_confirmed = true;
}

// Retiring removes the desk at once, its client told to stop first, instead
// of marking it for a later step of the frame.
Result<void> retire_agent_session(DeskBoard& board, WorkspaceEditor& editor, std::size_t index) {
    if (index >= board.agents.size()) return fail("Agent no longer exists");
    // The order matters: mark, write, then drop. The write pass finds the records to delete
    // through the sessions on the board, so dropping the desk first would leave its record behind
    // and the agent would come back at the next start.
    mark_session_retired(board.agents[index]);
    if (writes_now(editor)) {
        bool changed = false;
        // The call stands to the left of the "or" so that it runs for each session; the other way
        // round, the first change would make the rest be skipped.
        for (AgentSession& session : board.agents) changed = refresh_console_rollout_path(session, editor.settings) || changed;
        if (changed) save_settings_reporting_failure(editor);
    }
    // Desks are selected by identity: the selection is cleared only when it
    // named the retired agent, and otherwise still shows the same one.
    drop_session(board, editor, index);
    return {};
}

// ---- frame upkeep

void build_restore_queue(AgentDeskRecords& records, WorkspaceEditor& editor) {
    if (records.restore_queue || !writes_now(editor)) return;
    auto& conversations = editor.settings.conversations;
    const std::size_t before = conversations.size();
    std::erase_if(conversations, [](const storage::ConversationProfile& c) { return !c.runtime.restore; });
    if (conversations.size() != before) save_settings_reporting_failure(editor);
    // The queue holds copies, because resuming agents and the frame upkeep change the conversation
    // list while the queue is still being worked off.
    const std::vector<storage::ConversationProfile> restored = collect_restorable_conversations(conversations);
    records.restore_queue.emplace(restored.begin(), restored.end());
}

void resume_one_restored_agent(DeskBoard& board, AgentDeskRecords& records, WorkspaceEditor& editor,
                               const AgentStartContext& context) {
    if (!records.restore_queue || records.restore_queue->empty()) return;
    // Only one agent comes up at a time: the next waits until each running one has finished its
    // handshake. An agent that exited during startup does not hold up the queue.
    const bool starting = std::any_of(board.agents.begin(), board.agents.end(), [](const AgentSession& a) {
        return !a.facts.exited && !a.facts.handshake_done;
    });
    if (starting) return;
    storage::ConversationProfile next = std::move(records.restore_queue->front());
    // Taken off the queue before the attempt, so an agent that cannot be resumed leaves its
    // message in the status and is not tried again each frame.
    records.restore_queue->pop_front();
    const std::optional<DeskId> selected = editor.window.selected_agent;
    const std::optional<DeskId> terminal = editor.window.selected_terminal;
    (void)resume_agent_and_select(board, records, editor, context, next);
    // resume_agent_and_select moves the selection to the agent it starts; putting it back keeps
    // restored agents from pulling the person away from what they are looking at.
    editor.window.selected_agent = selected;
    editor.window.selected_terminal = terminal;
}

void poll_conversation_startup(AgentSession& session, WorkspaceEditor& editor) {
    // Read before the poll, because the poll is what takes the worker's outcome. Starting before
    // and exited after is the one frame in which a launch failure appears, so the status line is
    // set once and not over and over.
    const bool starting = session.state->client && session.state->client->starting();
    poll_session(*session.state);
    // A launch that failed on its worker says so in the status line too.
    if (starting && session.state->client->exited())
        if (auto error = session.state->client->setup_error()) editor.status = *error;
    upkeep_agent_conversation(session);
    // Comes last so that the facts include what the poll and the conversation upkeep have just
    // changed.
    refresh_facts(session);
}

void poll_conversation_startups(DeskBoard& board, WorkspaceEditor& editor) {
    for (AgentSession& session : board.agents) poll_conversation_startup(session, editor);
}

bool agent_frame_upkeep(DeskBoard& board, WorkspaceEditor& editor) {
    if (!writes_now(editor)) return false;
    // Every agent's record goes into one write, mid-turn too: a session is
    // kept as soon as it can be resumed. A failed save puts the records
    // back, so the settings hold only what is on disk and a later frame
    // writes them again.
    std::vector<storage::ConversationProfile> conversations = editor.settings.conversations;
    // These two lists are what the refresh below changes in the settings, so copies of them are
    // enough to undo a failed save.
    std::vector<storage::ProviderSessionRecord> history = editor.settings.session_history;
    bool changed = false;
    for (AgentSession& session : board.agents) changed = refresh_console_rollout_path(session, editor.settings) || changed;
    if (!changed) return false;
    if (auto saved = editor.write(editor.settings); !saved) {
        editor.settings.conversations = std::move(conversations);
        editor.settings.session_history = std::move(history);
        editor.status = fmt::format("Could not save workspace: {}", saved.error());
    }
    // True says that something had changed and a write was tried, also when that write failed; the
    // status line carries the failure.
    return true;
}

void load_restored_history(AgentSessionState& s) {
    if (!s.client) return;
    // The client gives the history out once it has it; until then the call returns nothing and a
    // later frame asks again. The console's own flag is passed along so that history already
    // loaded is not taken a second time.
    auto history = s.client->take_restored_history(s.console.history_loaded);
    if (!history) return;
    // The provider's own speaker name becomes the desk's, as live rows are named.
    const std::string_view speaker = s.client->agent_speaker();
    for (auto& [name, text] : *history)
        if (name == speaker) name = s.console.display_name;
    conversation::load_console_history(s.console, *history);
}

// Brings the settings in memory in line with one session and returns whether they changed; writing
// them to disk is left to the caller, so that several sessions share one save. It works in two
// parts: the provider history is recorded for any agent with a usable conversation id, then the
// kept conversation is removed, updated or added.
bool refresh_console_rollout_path(AgentSession& session, storage::Settings& settings) {
    AgentSessionState& s = *session.state;
    const AgentDeskFacts& f = session.facts;
    if (f.agent_id == 0) return false;
    find_session_file(session);

    const std::optional<std::size_t> workspace_at = storage::workspace_position(settings, f.workspace_id);
    const storage::Workspace* workspace = workspace_at ? &settings.workspaces[*workspace_at] : nullptr;
    bool changed = false;
    // Texts a provider reported go into the settings only within the limits
    // the settings file accepts; one over them would make every later save fail.
    std::optional<std::string> key = conversation_key(session);
    // A Codex thread can be continued only once its rollout is written (its
    // first turn); until then the conversation it continues, if any, stays.
    if (s.client && s.client->session_id() && key == s.client->session_id() && key != s.resumed_session_id &&
        !s.client->continuable())
        key = s.resumed_session_id;
    if (key && (base::is_blank(*key) || key->size() > kSavedThreadIdLimit)) key.reset();
    if (key && workspace) {
        storage::ProviderSessionRecord record;
        record.provider = f.provider;
        record.account_id = s.account;
        record.session_id = *key;
        record.label = f.name;
        record.workspace_id = workspace->id.value();
        record.model = f.model_label;
        record.reasoning_effort = s.reasoning_effort;
        record.rollout_path = s.session_file;
        // A record over one of the limits is left out of the history only; the kept conversation
        // below is still brought up to date.
        if (record.label.size() <= 200 && record.model.size() <= kSavedModelLimit && record.reasoning_effort.size() <= 128 &&
            (!record.rollout_path || record.rollout_path->size() <= 8192))
            changed = storage::record_provider_session(settings, record);
    }

    auto& conversations = settings.conversations;
    // Stands before the kept check and the room lookup, so a retired agent's record goes even when
    // its room no longer exists.
    if (s.removal) {
        const std::size_t before = conversations.size();
        remove_kept_agent(conversations, f.agent_id);
        s.saved = false;
        return changed || conversations.size() != before;
    }
    // An agent opened from the history ends here: its session is in the history, but it is not
    // restored at the next start.
    if (!s.kept || !workspace) return changed;
    // The session is recorded: the next start resumes it.
    if (key) s.account_switch.new_session_pending = false;
    const std::optional<std::size_t> room = storage::room_position(*workspace, f.room_id);
    if (!room) return changed;

    auto existing = std::find_if(conversations.begin(), conversations.end(),
                                 [&](const storage::ConversationProfile& c) { return c.agent_id == f.agent_id; });
    const storage::ConversationRuntime runtime = runtime_of(
        session, startup_disabled_of(s, existing == conversations.end() ? nullptr : &*existing));
    // An empty thread id in the record makes resume_conversation_profile start a new conversation
    // instead of resuming.
    const std::string thread_id = key.value_or("");
    if (existing != conversations.end()) {
        storage::ConversationProfile& p = *existing;
        // This runs each frame, so an unchanged record has to be recognised here; without the
        // comparison the settings would be written to disk on every frame.
        const bool same = p.coordination == s.coordination && p.group == *room && p.name == f.name &&
                          p.allow_edits == s.allow_edits && p.runtime == runtime && p.thread_id == thread_id;
        s.saved = true;
        if (same) return changed;
        p.runtime = runtime;
        p.thread_id = thread_id;
        p.name = f.name;
        p.allow_edits = s.allow_edits;
        p.coordination = s.coordination;
        // Position and id of the room are updated together, because the resume refuses a profile
        // in which they disagree.
        p.group = *room;
        p.group_id = f.room_id.value();
        p.workspace_id = workspace->id.value();
        return true;
    }
    // The limit stops new records only. An agent that already has one was handled above and goes
    // on being updated when the list is full.
    if (conversations.size() >= 64) return changed;
    storage::ConversationProfile p;
    p.runtime = runtime;
    p.agent_id = f.agent_id;
    p.workspace_id = workspace->id.value();
    p.group_id = f.room_id.value();
    p.provider = f.provider;
    p.name = f.name;
    p.workspace = *workspace_at;
    p.group = *room;
    p.thread_id = thread_id;
    p.allow_edits = s.allow_edits;
    p.coordination = s.coordination;
    conversations.push_back(std::move(p));
    s.saved = true;
    return true;
}

// ---- the desk

DeskHeader desk_header_of(const ShownAgentState& shown, bool awaits_setup, bool provider_error) {
    // A desk waiting for the person does not spin.
    if (shown.status == DeskStatus::Connecting && shown.word == kSetupWord && awaits_setup)
        return {IdentityState::Idle, "setup"};
    // The turn that met the limit left the provider's error, which stands until dismissed.
    if (shown.status == DeskStatus::AccountLimit && provider_error) return {IdentityState::Error, {}};
    return {identity_state_of(shown.status), {}};
}

// Collects the texts one desk shows, from the facts, the state and the settings, without changing
// any of them. The manager snapshot may be null, in which case the shown state rests on the
// agent's own facts.
AgentDeskContent agent_desk_content(const AgentSession& session, const storage::Settings& settings,
                                    const manager::ManagerSnapshot* managers) {
    AgentDeskContent c;
    const AgentDeskFacts& f = session.facts;
    c.desk = f.desk;
    c.name = f.name;
    c.provider = std::string(provider_display_name(f.provider));
    c.model = f.model_label.empty() ? std::string(kProviderDefault) : f.model_label;
    const ShownAgentState shown = managers ? shown_agent_state(f, *managers) : shown_agent_state(f, nullptr);
    c.status = shown.status;
    const AgentClient* client = session.state->client.get();
    const DeskHeader header =
        desk_header_of(shown, conversation_awaits_setup(*session.state), client && client->has_error());
    c.header_state = header.state;
    c.header_word = header.word;
    // Stands as the fallback: it stays when the session has no account, and also when its account
    // has been removed from the settings.
    c.account = std::string(kExistingProviderLogin);
    if (const auto& account = session.state->account) {
        auto found = std::find_if(settings.accounts.begin(), settings.accounts.end(),
                                  [&](const storage::ProviderAccount& a) { return a.id == *account; });
        if (found != settings.accounts.end()) c.account = found->name;
    }
    c.account_row = f.provider_limited ? "Limit hit \u00b7 " + c.account : c.account;
    c.status_line = agent_status_label(session);
    c.state_line = std::string(shown.word);
    // The activity or the request waited on says more than the state; any
    // other status line only names a state.
    if ((c.status == DeskStatus::Working || c.status == DeskStatus::NeedsApproval) && !c.status_line.empty() &&
        c.status_line != shown.word)
        c.state_line += " \u00b7 " + c.status_line;
    // A setup error takes the place of the activity, since it explains why there is none.
    c.detail = agent_session_setup_error(session).value_or(f.activity);
    c.running = !f.exited;
    return c;
}

// Carries out one request from the desk and puts a failure's text in the status line; a success
// leaves the status as it was. Close only clears the selection and the agent goes on running,
// while Remove retires it and shifts the desks after it, so the index must not be used again
// afterwards.
void apply_agent_desk_request(DeskBoard& board, AgentDeskRecords& records, WorkspaceEditor& editor,
                              const AgentStartContext& context, std::size_t index, AgentDeskRequest request) {
    Result<void> done;
    switch (request) {
    case AgentDeskRequest::None: return;
    case AgentDeskRequest::Stop: done = stop_agent_session(board, index); break;
    // Not through the account switch in restart mode: that one needs a live,
    // idle connection to hand the conversation over, and a stopped agent,
    // the usual one to restart, has none; this resumes its saved session.
    case AgentDeskRequest::Restart: done = restart_agent_session(board, records, editor, context, index); break;
    case AgentDeskRequest::Remove: done = retire_agent_session(board, editor, index); break;
    case AgentDeskRequest::Close: editor.window.selected_agent.reset(); return;
    }
    if (!done) editor.status = done.error();
}

}  // namespace vantoril::window
