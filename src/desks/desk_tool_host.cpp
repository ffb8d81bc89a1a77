/*
 * Carries out what coordination tools ask of the desks, and builds the JSON context that describes
 * a workspace to an agent. Calls that act on one agent name it by id and generation and are
 * resolved against the board at that moment, since a desk may have gone or been replaced since the
 * caller last looked. Moves and saves pass one writability check first, while reads work from the
 * board and the editor's settings. The editor and the effects may both be null, so each path tests
 * what it needs.
 */
#include "desks/desk_tool_host.h"

#include "providers/catalogue.h"
#include "storage/workspace_operations.h"
#include "desks/agent_sessions.h"
#include "desks/desk_board.h"
#include "commands/record_revisions.h"
#include "core/agent_session_lookups.h"
#include "desks/terminal_desks.h"
#include "commands/workspace_commands.h"
#include "commands/workspace_document_rows.h"
#include "workspace_net/remote_actions.h"

namespace vantoril::window {
namespace {

using tools::handlers::AgentId;
using tools::handlers::AgentRun;
using tools::handlers::DeskEntry;
using tools::handlers::EffectClass;
using tools::handlers::EffectOutcome;
using tools::handlers::WorkspaceId;

constexpr std::string_view kNotWritable = "Settings and command receipts must be writable";
constexpr std::string_view kDeskGone = "That agent's session is no longer at its desk; no effect";

}  // namespace

DeskToolHost::DeskToolHost(DeskBoard& board, WorkspaceEditor* editor, CommandEffects* effects,
                           bool manager_accepts_writes)
    : board_(board), editor_(editor), effects_(effects), manager_accepts_writes_(manager_accepts_writes) {}

std::vector<DeskEntry> DeskToolHost::desks() const {
    std::vector<DeskEntry> entries;
    entries.reserve(board_.agents.size());
    for (const AgentSession& desk : board_.agents) {
        DeskEntry entry;
        entry.agent_id = AgentId{desk.facts.agent_id};
        entry.generation = desk.facts.generation;
        // The entry keeps its default workspace when the settings no longer hold the desk's one,
        // or when there is no editor to ask.
        if (editor_ && storage::workspace_position(editor_->settings, desk.facts.workspace_id))
            entry.workspace = desk.facts.workspace_id;
        entry.stopped = desk.stopped();
        entry.name = desk.facts.name;
        // The provider is filled in only while the session has a client; otherwise the entry keeps
        // its default.
        if (desk.state && desk.state->client) entry.provider = desk.facts.provider;
        entries.push_back(std::move(entry));
    }
    return entries;
}

storage::Workspace* DeskToolHost::workspace(WorkspaceId id) {
    // A default id means no workspace and is turned away before the search. The pointer returned
    // leads into the editor's own settings, so edits through it are live at once but reach storage
    // only with save_workspace_settings.
    if (!editor_ || id == WorkspaceId{}) return nullptr;
    for (storage::Workspace& w : editor_->settings.workspaces)
        if (w.id == id) return &w;
    return nullptr;
}

bool DeskToolHost::settings_writable() const {
    // The null tests come first because the rest dereferences the editor. The last term checks
    // that a write function is set, which save_workspace_settings relies on when it calls it.
    return editor_ && effects_ && editor_->storage_available && !editor_->demo_running && editor_->write;
}

Result<void> DeskToolHost::save_workspace_settings() {
    if (!settings_writable()) return fail(std::string(kNotWritable));
    return editor_->write(editor_->settings);
}

std::string DeskToolHost::workspace_revision(const storage::Workspace& workspace) const {
    return workspace_json_digest_hex(workspace);
}

EffectOutcome DeskToolHost::execute_move_desk_command(WorkspaceId workspace,
                                                      const tools::handlers::MoveDeskCommand& command) {
    if (!settings_writable()) return {EffectClass::Failed, std::string(kNotWritable)};
    // The command checks the desks as they are now, not as the frame began.
    const auto terminals = board_.terminal_facts();
    const auto agents = board_.agent_facts();
    const auto pending = board_.pending_facts();
    // The fresh lists go into a copy, so the window's editor keeps the desks it was given for the
    // frame.
    WorkspaceEditor editor = *editor_;
    editor.desks = {terminals, agents, pending};
    CommandContext context{editor, *effects_, manager_accepts_writes_};
    const workspace_net::Action action{workspace_net::Action::AgentPresentation{
        command.agent_id, command.generation, command.expected_name, command.new_name, command.from_room,
        command.to_room}};
    const WorkspaceCommandOutcome outcome =
        execute_workspace_command(context, CommandCaller::LocalWindow, workspace.value(), action);
    // Uncertain stays apart from Failed so that the caller does not take a change that may exist
    // for one that did not happen. A refusal leaves the switch and is reported as Failed with its
    // own text.
    switch (outcome.kind) {
        case OutcomeClass::Applied: return {EffectClass::Applied, outcome.text};
        case OutcomeClass::Uncertain: return {EffectClass::Uncertain, outcome.text};
        case OutcomeClass::Refused: break;
    }
    return {EffectClass::Failed, outcome.text};
}

// The generation keeps a call meant for an earlier run from reaching a later one: a call for
// generation 2 gets not_found when the desk is at generation 3. A closed desk is passed over even
// while it is still listed, but an exited one is found.
Result<std::size_t> DeskToolHost::agent_position(AgentRun desk) const {
    for (std::size_t i = 0; i < board_.agents.size(); ++i) {
        const AgentDeskFacts& facts = board_.agents[i].facts;
        if (facts.agent_id == desk.agent.value() && facts.generation == desk.generation && !facts.closed) return i;
    }
    return fail(FailureCode::not_found, std::string(kDeskGone));
}

Result<void> DeskToolHost::interrupt_desk_turn(AgentRun desk) {
    if (!effects_) return fail("Agent session is unavailable");
    // Called for its failure alone. The interrupt below takes only the agent id, so the generation
    // has to be checked before it.
    VANTORIL_TRY(agent_position(desk));
    return effects_->interrupt_agent(desk.agent);
}

Result<void> DeskToolHost::stop_desk_session(AgentRun desk) {
    const std::size_t at = VANTORIL_TRY(agent_position(desk));
    // A manager's stop outlasts the program: the agent does not come back with
    // it. The settings keep that at once, so that the stop's receipt, saved
    // after it, never names a stop a restart would undo.
    if (!effects_ || !effects_->stop_agent(desk.agent) || at >= board_.agents.size()) return {};
    // The size was compared again after the stop, because the position was taken before it and the
    // list may have become shorter.
    AgentSession& session = board_.agents[at];
    // The hold comes before the refresh, so that the refresh works from a session already held and
    // the write below saves it.
    hold_agent_startup(session);
    if (!session.state || !settings_writable() || !refresh_console_rollout_path(session, editor_->settings)) return {};
    // The agent has already stopped here, so a failed write is reported as uncertain and not as a
    // plain failure without effect.
    if (auto saved = editor_->write(editor_->settings); !saved)
        return fail(FailureCode::uncertain,
                    "uncertain, effect may exist: the agent stopped but its held start-up could not be saved: " +
                        saved.error());
    return {};
}

// Only a conversation profile marked for restore counts as kept, and the first match wins. An
// empty result covers both a missing editor and an agent without such a profile.
std::optional<tools::handlers::KeptAgent> DeskToolHost::kept_agent(AgentId agent) const {
    if (!editor_) return std::nullopt;
    for (const storage::ConversationProfile& p : editor_->settings.conversations)
        if (p.agent_id == agent.value() && p.runtime.restore)
            return tools::handlers::KeptAgent{p.group_id, p.runtime.startup_disabled};
    return std::nullopt;
}

namespace {

// The id gives a position, and the name is read at that position in the workspace's groups. The
// range test covers a name list shorter than that position; an unknown room becomes JSON null.
json::Value room_name_of(const storage::Workspace& workspace, storage::GroupId room) {
    const std::optional<std::size_t> at = storage::room_position(workspace, room);
    return at && *at < workspace.groups.size() ? json::Value(workspace.groups[*at]) : json::Value();
}

}  // namespace

// The workspace's structured agents in a tool call's context, in desk order.
json::Array list_tool_context_agents_json(const std::vector<AgentSession>& sessions, const storage::Workspace& workspace) {
    json::Array agents;
    for (const AgentSession& desk : sessions) {
        if (desk.facts.workspace_id != workspace.id) continue;
        json::Object entry;
        entry.set("name", desk.facts.name);
        entry.set("kind", "structured");
        // An agent's provider is its stored kind, so its short name ("Kiro",
        // "Claude"), as in inspections; a terminal names the CLI it runs.
        entry.set("provider", std::string(provider_short_name(desk.facts.provider)));
        entry.set("room", room_name_of(workspace, desk.facts.room_id));
        entry.set("running", !desk.facts.exited);
        entry.set("busy", agent_session_busy(desk.facts));
        // No activity is written as null here, while the terminal entries below pass their text on
        // even when it is empty.
        entry.set("activity", desk.facts.activity.empty() ? json::Value() : json::Value(desk.facts.activity));
        agents.push_back(json::Value(std::move(entry)));
    }
    return agents;
}

// Structured agents and terminals share one array, agents first, and are told apart by "kind".
// Only agents carry "busy" and only terminals carry "terminal_id".
json::Value collect_agent_tool_context(const DeskBoard& board, const storage::Workspace& workspace) {
    json::Object place;
    place.set("name", workspace.name);
    place.set("directory", workspace.directory);
    place.set("id", workspace.id.value());

    auto room_name = [&](storage::GroupId room) { return room_name_of(workspace, room); };
    json::Array agents = list_tool_context_agents_json(board.agents, workspace);
    for (const TerminalDesk& desk : board.terminals) {
        if (desk.facts.workspace_id != workspace.id) continue;
        json::Object entry;
        entry.set("name", desk.facts.name);
        entry.set("kind", "terminal");
        json::Value provider;
        // The provider stays null for a terminal without state or without a known provider, so the
        // key is present in either case.
        if (desk.state && desk.state->provider)
            provider = json::Value(std::string(providers::display_name(*desk.state->provider)));
        entry.set("provider", std::move(provider));
        entry.set("room", room_name(desk.facts.room_id));
        entry.set("running", !desk.facts.exited);
        entry.set("activity", desk.facts.activity);
        entry.set("terminal_id", desk.facts.terminal_id);
        agents.push_back(json::Value(std::move(entry)));
    }
    json::Array plugins;
    for (const storage::WorkspacePlugin& plugin : workspace.plugins)
        plugins.push_back(write_tool_context_plugin(plugin.server.name, plugin.enabled, plugin.panel));
    json::Object context;
    context.set("workspace", json::Value(std::move(place)));
    context.set("rooms", write_tool_context_rooms(workspace.groups, workspace.group_ids));
    context.set("agents", json::Value(std::move(agents)));
    context.set("plugins", json::Value(std::move(plugins)));
    return json::Value(std::move(context));
}

}  // namespace vantoril::window
