/*
 * Covers both ends of the workspace document: the host builds it from its settings and desks, and
 * a viewer reads it back into rows. On the host, build_remote_workspace_view combines a redacted
 * workspace with its plugins, providers, terminals and agents. On the viewer, the row readers skip
 * entries they cannot use instead of failing, and read_remote_campus joins their rows with the
 * rooms and the agent summaries. Desk rows name a room by its id, which read_remote_campus turns
 * into a position in its room lists. The functions keep no state between calls, but agent rows
 * point into the document they were read from.
 */
#include "features/remote_workspace/remote_workspace_document.h"

#include "core/shared_document_entries.h"
#include "json/record.h"
#include "json/text_reader.h"
#include "storage/workspace_operations.h"
#include "json/writer.h"
#include "providers/catalogue.h"
#include "commands/record_revisions.h"
#include "commands/workspace_document_rows.h"
#include "storage/settings_json.h"
#include "storage/settings_values.h"
#include "workspace_net/remote_documents.h"

namespace vantoril::window {
namespace {

// A member of another kind counts as missing, so the string "7" gives none just as an absent key
// does.
std::optional<std::uint64_t> unsigned_member(const json::Value& v, std::string_view key) {
    const json::Value* m = v.find(key);
    if (!m || m->kind() != json::Kind::Unsigned) return std::nullopt;
    return m->as_u64();
}

}  // namespace

storage::Workspace redacted_workspace(const storage::Workspace& workspace) {
    // Works on a copy, so the host's own settings keep the values that are cleared below.
    storage::Workspace out = workspace;
    // A plugin's arguments and environment may carry the host's secrets.
    for (storage::WorkspacePlugin& plugin : out.plugins) {
        plugin.server.args.clear();
        plugin.server.env.clear();
    }
    return out;
}

// Collects the summaries by agent id from the "campus" array, which holds one list per room.
// Without that array the map is empty, and agent rows simply go without these details.
std::map<std::uint64_t, workspace_net::AgentSummary> campus_agent_summaries(const json::Value& document) {
    std::map<std::uint64_t, workspace_net::AgentSummary> out;
    const json::Value* campus = document.find("campus");
    if (!campus || !campus->is_array()) return out;
    // Each room's list is keyed by its position: the seat entry names the agent.
    std::vector<std::string> keys(campus->as_array().size());
    for (std::size_t i = 0; i < keys.size(); ++i) keys[i] = std::to_string(i);
    for (std::size_t i = 0; i < campus->as_array().size(); ++i) {
        const json::Value& inner = campus->as_array()[i];
        if (!inner.is_array()) continue;
        for (const json::Value& element : inner.as_array()) {
            // Each element is read twice: as a seat for the agent's id and as an agent entry for
            // the summary. If either reading fails, the element is skipped and the rest of the
            // room is still read.
            auto seat = read_desk_seat_entry(element, keys, {}, i);
            if (!seat) continue;
            auto entry = read_agent_entry_from_value(element);
            // An agent listed more than once keeps the summary read last, so a later room wins
            // over an earlier one.
            if (entry) out.insert_or_assign(seat->agent, std::move(entry->summary));
        }
    }
    return out;
}

// Overwrites the row's model, effort, tasks, context and limits, but leaves its key, name, state
// and room alone.
void apply_agent_summary(campus::CampusAgentRow& row, const workspace_net::AgentSummary& summary) {
    row.model = summary.model;
    // An empty provider must not erase the one already on the row, so the row's own provider has
    // to be set before this runs.
    if (!summary.provider.empty()) row.provider = summary.provider;
    row.effort = summary.effort;
    row.allow_edits = summary.allow_edits;
    row.tasks = summary.tasks;
    row.more_tasks = static_cast<std::size_t>(summary.additional_tasks);
    row.context_used = summary.context_used;
    row.context_window = summary.context_size;
    row.context_percent = summary.context_percent;
    row.rate_limits = summary.limits;
    row.latest_credits = summary.credits;
}

namespace {

// A room the workspace no longer has is none.
std::optional<std::uint64_t> host_room_id(const storage::Workspace& ws, storage::GroupId room) {
    return storage::room_position(ws, room) ? std::optional<std::uint64_t>(room.value()) : std::nullopt;
}

// One provider as the host found it. The executable is the provider's id, not
// the host's path: a viewer's launch names it and the host resolves it, so the
// arguments are empty too.
workspace_net::WorkspaceProvider write_provider_entry(providers::ProviderCli cli, bool found) {
    const auto& info = providers::provider_info(cli);
    workspace_net::WorkspaceProvider provider;
    provider.name = std::string(info.display_name);
    provider.available = found;
    // A provider that was not found still goes out with its name, marked unavailable, and its
    // executable and arguments stay at their defaults.
    if (found) {
        provider.executable = std::string(info.manager_kind);
        provider.args = json::Value(json::Array{});
    }
    return provider;
}

}  // namespace

std::vector<workspace_net::WorkspacePluginTab> list_host_plugins_json(const storage::Workspace& ws) {
    std::vector<workspace_net::WorkspacePluginTab> rows;
    for (const storage::WorkspacePlugin& plugin : ws.plugins)
        if (plugin.enabled && plugin.panel) rows.push_back({plugin.id, plugin.server.name});
    return rows;
}

std::vector<workspace_net::WorkspaceTerminal> list_host_terminals_json(std::span<const TerminalDeskFacts> terminals,
                                                                       const storage::Workspace& ws) {
    // "terminal" and "group" stay beside "id" and "room", and "exited" stays a
    // flag: viewers' campus and terminal counts read these keys, and a viewer
    // reads any "exited" but true as running. The exit text is in the
    // terminal's own document.
    std::vector<workspace_net::WorkspaceTerminal> rows;
    for (const TerminalDeskFacts& t : terminals) {
        if (t.workspace_id != ws.id) continue;
        const std::optional<std::uint64_t> room = host_room_id(ws, t.room_id);
        // The id and the room each fill two keys. If the terminal's room has left the workspace,
        // both room keys are none, but the terminal is still listed.
        rows.push_back({t.terminal_id, t.terminal_id, t.name, room, room, t.exited});
    }
    return rows;
}

// `workspace` is a position in the settings, not an id. A position past the end returns the
// document at its defaults, before any field is filled.
workspace_net::WorkspaceDocument build_remote_workspace_view(const storage::Settings& settings, std::size_t workspace,
                                                             std::span<const TerminalDeskFacts> terminals,
                                                             std::span<const AgentDeskFacts> agents,
                                                             std::span<const json::Value> provider_documents,
                                                             const providers::LocatedClis& located) {
    workspace_net::WorkspaceDocument out;
    if (workspace >= settings.workspaces.size()) return out;
    const storage::Workspace& ws = settings.workspaces[workspace];
    out.administration = settings.remote_administration;
    // Taken from the full workspace, not the redacted copy: a digest of the copy could differ from
    // one the host takes of its own workspace.
    out.revision = workspace_json_digest_hex(ws);

    out.workspace = redacted_workspace(ws);
    out.plugins = list_host_plugins_json(ws);

    // `located` is indexed by the enum's value, so its order has to follow the enum.
    for (providers::ProviderCli cli : providers::all_provider_clis)
        out.providers.push_back(write_provider_entry(cli, located[static_cast<std::size_t>(cli)].has_value()));

    out.terminals = list_host_terminals_json(terminals, ws);
    auto room_id = [&](storage::GroupId room) { return host_room_id(ws, room); };

    // Goes by position because provider_documents runs parallel to the unfiltered agents. If agent
    // 0 belongs to another workspace and is skipped, agent 1 still takes document 1. Agents past
    // the end of the documents get an empty value.
    for (std::size_t i = 0; i < agents.size(); ++i) {
        const AgentDeskFacts& a = agents[i];
        // Closed agents and those with id 0 are left out; an exited agent stays, with its flag
        // set.
        if (a.workspace_id != ws.id || a.agent_id == 0 || a.closed) continue;
        out.agents.push_back({a.agent_id, a.generation, a.name, std::string(provider_short_name(a.provider)),
                              room_id(a.room_id), a.exited,
                              i < provider_documents.size() ? provider_documents[i] : json::Value()});
    }
    return out;
}

std::vector<RemoteTerminalRow> remote_terminal_rows(const json::Value& document) {
    std::vector<RemoteTerminalRow> out;
    const json::Value* list = document.find("terminals");
    if (!list || !list->is_array()) return out;
    for (const json::Value& row : list->as_array()) {
        // The number is the one thing a row cannot do without: lacking it the row is dropped,
        // while a missing name, room or exit flag falls back to a default.
        auto terminal = unsigned_member(row, "terminal");
        if (!terminal) continue;
        const json::Value* name = row.find("name");
        // The room is "room"; a host that sends only the campus's "group" is read by it.
        const bool has_room = row.is_object() && row.find("room");
        const json::Value* exited = row.find("exited");
        // The presence of "room" decides which key is read, not its value: a row with "room" null
        // and "group" 3 is in no room.
        out.push_back({*terminal, name && name->is_string() ? std::string(name->as_string()) : std::string("Terminal"),
                       unsigned_member(row, has_room ? "room" : "group"),
                       exited && exited->is_bool() && exited->as_bool()});
    }
    return out;
}

std::vector<HostTerminalProfile> host_terminal_profiles(const json::Value& document) {
    std::vector<HostTerminalProfile> out;
    const json::Value* list = document.find("terminal_profiles");
    if (!list || !list->is_array()) return out;
    for (const json::Value& entry : list->as_array()) {
        const json::Value* profile = entry.is_object() ? entry.find("profile") : nullptr;
        if (!profile) continue;
        // A profile that cannot be read is dropped alone, so one bad entry does not hide the
        // others.
        Result<storage::LaunchProfile> read = storage::read_launch_profile_from_value(*profile);
        if (!read.ok()) continue;
        HostTerminalProfile p;
        p.profile = std::move(read).value();
        // The revision is optional: without a string here the profile is still listed, with its
        // revision left as it was created.
        if (const json::Value* revision = entry.find("revision"); revision && revision->is_string())
            p.revision = std::string(revision->as_string());
        out.push_back(std::move(p));
    }
    return out;
}

HostLaunchForm host_launch_form(const storage::LaunchProfile& profile, const json::Value& document) {
    HostLaunchForm form;
    form.name = profile.name;
    form.executable = profile.executable;
    json::Array args;
    for (const std::string& a : profile.args) args.push_back(json::Value(a));
    // Written as a JSON array so that the argument boundaries survive editing as text: -c and "a
    // b" become ["-c","a b"], where joining them with spaces would lose the split.
    form.arguments = json::write_compact(json::Value(std::move(args)));
    const json::Value* workspace = document.find("workspace");
    const json::Value* ids = workspace ? workspace->find("group_ids") : nullptr;
    // The profile stores its room as a position, while the form needs the id. With group_ids [4,
    // 9], group 1 gives room 9; a position past the end leaves the form's room unset.
    if (ids && ids->is_array() && profile.group < ids->as_array().size()) {
        const json::Value& id = ids->as_array()[profile.group];
        if (id.kind() == json::Kind::Unsigned) form.room = id.as_u64();
    }
    return form;
}

std::vector<RemoteAgentRow> remote_agent_rows(const json::Value& document) {
    std::vector<RemoteAgentRow> out;
    const json::Value* list = document.find("agents");
    if (!list || !list->is_array()) return out;
    for (const json::Value& row : list->as_array()) {
        auto agent = unsigned_member(row, "agent");
        auto generation = unsigned_member(row, "generation");
        const json::Value* name = row.find("name");
        const json::Value* provider = row.find("provider");
        // The agent id, its generation and its name are required; the provider, its document, the
        // room and the exit flag are not.
        if (!agent || !generation || !name || !name->is_string()) continue;
        const json::Value* doc = row.find("provider_document");
        const json::Value* exited = row.find("exited");
        // The row keeps a pointer to the provider document inside `document`, so the caller must
        // keep the document alive and unchanged while it uses the rows. A missing "group" is given
        // as room 0.
        out.push_back({*agent, *generation, std::string(name->as_string()),
                       provider && provider->is_string() ? std::string(provider->as_string()) : std::string(),
                       doc && doc->is_object() ? doc : nullptr, unsigned_member(row, "group").value_or(0),
                       exited && exited->is_bool() && exited->as_bool()});
    }
    return out;
}

}  // namespace vantoril::window

namespace vantoril::window {

// Without a readable workspace the campus is empty, even if the document lists terminals or
// agents, since there are no rooms to put them in.
RemoteCampus read_remote_campus(const json::Value& document) {
    RemoteCampus out;
    const std::optional<storage::Workspace> workspace = workspace_net::read_document_workspace(document);
    if (!workspace) return out;
    // A room needs both its id and its name.
    const std::size_t rooms = std::min(workspace->group_ids.size(), workspace->groups.size());
    for (std::size_t i = 0; i < rooms; ++i) {
        out.group_ids.push_back(workspace->group_ids[i].value());
        out.room_names.push_back(workspace->groups[i]);
    }
    // Cut to the rooms kept above. There may be fewer seat entries than rooms, so `seats` can be
    // shorter than the other lists.
    out.seats.assign(workspace->seats.begin(), workspace->seats.begin() + static_cast<std::ptrdiff_t>(
                                                                           std::min(workspace->seats.size(), rooms)));
    // Frames are keyed by room position; those beyond the rooms kept are dropped.
    for (const auto& [room, frame] : workspace->room_frames)
        if (room < rooms) out.room_frames[room] = frame;
    // Turns a room id into its position in the lists built above. If an id occurs twice, the first
    // position is used.
    auto room_of = [&](std::uint64_t group) -> std::optional<std::size_t> {
        for (std::size_t i = 0; i < out.group_ids.size(); ++i)
            if (out.group_ids[i] == group) return i;
        return std::nullopt;
    };
    // Every room gets a roster, even an empty one, so the same position works for names and
    // rosters. This must come before the loops below, which index into it.
    out.rosters.resize(out.room_names.size());
    // Terminals go in before agents, so they come first in each room's roster. One without a room,
    // or in a room not listed here, is left out.
    for (const RemoteTerminalRow& t : remote_terminal_rows(document)) {
        if (!t.room) continue;
        auto room = room_of(*t.room);
        if (!room) continue;
        campus::CampusAgentRow row;
        row.key = campus::CampusRowKey::terminal(t.terminal);
        row.name = t.name;
        row.state = t.exited ? campus::CampusAgentState::Offline : campus::CampusAgentState::Terminal;
        row.room_name = out.room_names[*room];
        out.rosters[*room].push_back(std::move(row));
    }
    const std::map<std::uint64_t, workspace_net::AgentSummary> summaries = campus_agent_summaries(document);
    for (const RemoteAgentRow& a : remote_agent_rows(document)) {
        // A room 0 that stands for a missing "group" matches only if the workspace has a room with
        // id 0; otherwise the agent is left out.
        auto room = room_of(a.room);
        if (!room) continue;
        campus::CampusAgentRow row;
        row.key = campus::CampusRowKey::agent(a.agent);
        row.name = a.name;
        row.provider = a.provider;
        row.agent_id = a.agent;
        row.state = a.exited ? campus::CampusAgentState::Offline : campus::CampusAgentState::Ready;
        row.room_name = out.room_names[*room];
        // Applied after the provider is set, because the summary replaces it only when it names
        // one. An agent without a summary keeps the plain row.
        if (auto summary = summaries.find(a.agent); summary != summaries.end()) apply_agent_summary(row, summary->second);
        out.rosters[*room].push_back(std::move(row));
    }
    return out;
}

}  // namespace vantoril::window
