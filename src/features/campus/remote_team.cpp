/*
 * Turns a host's workspace document into rooms, rosters and a map from row keys to desk occupants,
 * then turns campus requests into actions for that host. A request names a room by its position
 * and an agent by its row key. apply_remote_campus_request looks these up in the RemoteCampusRooms
 * built by read_remote_campus_rooms, so the rooms and the document in the context must belong
 * together. Room commands, placements and agent starts carry the document's revision. Actions are
 * only appended to the context's list here, while section changes and error texts are written to
 * the session.
 */
#include "features/campus/remote_team.h"

#include <algorithm>
#include <type_traits>
#include <variant>

#include "commands/workspace_document_rows.h"
#include "core/shared_document_entries.h"
#include "features/campus/campus.h"
#include "providers/provider_table.h"

namespace vantoril::campus {
namespace {

// The match is exact and case-sensitive. Any other word, the empty one included, becomes a worker,
// so an unknown role never costs a desk its row.
std::uint8_t rt_role(std::string_view word) {
    if (word == "GroupManager") return kRoleRoomManager;
    if (word == "WorkspaceManager") return kRoleWorkspaceManager;
    return kRoleWorker;
}

// The campus's provider positions are the catalogue's; one past them is the last provider.
providers::ProviderCli rt_provider_of_position(std::uint8_t position) {
    // value_or evaluates its argument even when the position is valid, so the catalogue must hold
    // at least one provider.
    const auto cli = providers::provider_cli_from_index(position);
    return cli.value_or(providers::all_provider_clis.back());
}

void rt_show(window::RemoteSessionView& session, window::RemoteSection section) {
    session.pending_section = section;
    session.page_refresh.reset();
}

workspace_net::Action rt_room(std::string revision, workspace_net::RoomAction action) {
    return workspace_net::Action{workspace_net::Action::Room{std::move(revision), std::move(action)}};
}

// The saved-agent profile revision of `agent` among the document's "kept_agents".
std::optional<std::string> rt_kept_revision(const workspace_net::WorkspaceDocument& document, std::uint64_t agent) {
    // The first match wins, and the revision is returned as a copy that does not depend on the
    // document's lifetime.
    for (const workspace_net::KeptAgentEntry& entry : document.kept_agents)
        if (entry.profile.agent_id == agent) return entry.revision;
    return std::nullopt;
}

// Tries three outcomes in order: a saved agent is sent to the host, another agent opens its
// conversation, and a terminal opens the terminals section. A row key without an entry changes
// nothing.
void rt_open_entry(const CampusRowKey& row, RemoteTeamContext& c) {
    auto found = c.rooms.entries.find(row);
    if (found == c.rooms.entries.end()) return;
    const RemoteCampusEntry& entry = found->second;
    // The saved-agent path returns without calling rt_show, so the refresh has to be cleared here
    // for it.
    c.session.page_refresh.reset();
    // A saved agent that does not run is opened on the host.
    if (window::read_campus_entry_reference(entry.id).kind == window::CampusEntryKind::SavedAgent && entry.agent &&
        c.allowed) {
        // Without a kept revision there is nothing to send, and control falls through to open the
        // agent's conversation instead. The same happens when administration is not allowed.
        if (auto revision = rt_kept_revision(c.document, *entry.agent)) {
            c.actions.push_back(workspace_net::Action{workspace_net::Action::SavedAgent{*entry.agent, *revision, false}});
            return;
        }
    }
    // The agent is tested first. A desk with both ids therefore opens as a conversation, although
    // read_remote_campus_rooms keys its row by the terminal.
    if (entry.agent) {
        c.session.selected_agent = *entry.agent;
        c.session.open_provider_state = true;
        rt_show(c.session, window::RemoteSection::Conversation);
    } else if (entry.terminal) {
        c.session.selected_terminal = *entry.terminal;
        rt_show(c.session, window::RemoteSection::Terminals);
    }
}

// Lets callers test the type of a member without a null check: a non-object or a missing key
// yields one shared default value. A found member is returned by reference and lives only as long
// as `object`.
const json::Value& rt_member(const json::Value& object, std::string_view key) {
    static const json::Value absent;
    const json::Value* v = object.is_object() ? object.find(key) : nullptr;
    return v ? *v : absent;
}

}  // namespace

Result<workspace_net::WorkspaceDocument> read_remote_team_document(const json::Value& document) {
    const json::Value* providers = document.is_object() ? document.find("providers") : nullptr;
    // With nothing to remove, the document is read directly and the copy below is avoided. A value
    // that is not an object also goes this way, leaving the verdict to read_document.
    if (!providers) return workspace_net::read_document<workspace_net::WorkspaceDocument>(document);
    // The caller's document is const and still needed for remote_team_providers, so the key is
    // erased from a copy. as_object fits here because "providers" was just found in an object.
    json::Value rest = document;
    rest.as_object().erase("providers");
    return workspace_net::read_document<workspace_net::WorkspaceDocument>(rest);
}

std::vector<std::pair<std::uint8_t, bool>> remote_team_providers(const json::Value& document, bool connected,
                                                                  bool administration) {
    std::vector<std::pair<std::uint8_t, bool>> out;
    const json::Value& providers = rt_member(document, "providers");
    if (!providers.is_array()) return out;
    for (const json::Value& element : providers.as_array()) {
        auto entry = window::read_provider_availability_entry(element, connected, administration);
        // An element that cannot be read is skipped by itself, so one unknown provider does not
        // empty the whole menu.
        if (!entry) continue;
        // The enum's numeric value serves as the campus position, which rt_provider_of_position
        // later turns back into a provider.
        const auto position = static_cast<std::uint8_t>(entry->provider);
        out.emplace_back(position, entry->available);
    }
    return out;
}

// Keeps group_ids, room_names and rosters at the same length, so one room position indexes all
// three. With 3 ids and 2 names, 2 rooms result and the third id is dropped. A document without a
// workspace gives an empty result.
RemoteCampusRooms read_remote_campus_rooms(const workspace_net::WorkspaceDocument& document) {
    RemoteCampusRooms out;
    if (!document.workspace) return out;
    const storage::Workspace& workspace = *document.workspace;
    // A room needs both its id and its name.
    const std::size_t rooms = std::min(workspace.group_ids.size(), workspace.groups.size());
    for (std::size_t i = 0; i < rooms; ++i) out.group_ids.push_back(workspace.group_ids[i].value());
    out.room_names.assign(workspace.groups.begin(), workspace.groups.begin() + static_cast<std::ptrdiff_t>(rooms));
    // Seats may be fewer than the rooms, since a short list is not padded. Check the size before
    // indexing it by room.
    out.seats.assign(workspace.seats.begin(),
                     workspace.seats.begin() + static_cast<std::ptrdiff_t>(std::min(workspace.seats.size(), rooms)));
    for (const auto& [room, frame] : workspace.room_frames)
        if (room < rooms) out.room_frames[room] = frame;
    // Sized before the desks are read, so a room without campus entries still has an empty roster.
    // PlaceAgent indexes rosters on the strength of this.
    out.rosters.resize(rooms);
    for (std::size_t room = 0; room < document.campus.size() && room < rooms; ++room) {
        for (const workspace_net::CampusOccupant& desk : document.campus[room]) {
            RemoteCampusEntry entry{desk.id, desk.agent, desk.terminal};
            // A desk with neither occupant gets no row, which also guarantees that the agent id
            // dereferenced for the key below exists.
            if (!entry.agent && !entry.terminal) continue;
            CampusAgentRow row;
            row.key = entry.terminal ? CampusRowKey::terminal(*entry.terminal) : CampusRowKey::agent(*entry.agent);
            // The entry map spans all rooms, so a repeated occupant keeps its first desk only. An
            // agent listed in rooms 0 and 1 appears in room 0.
            if (out.entries.contains(row.key)) continue;
            row.name = desk.name;
            row.status_text = desk.status;
            row.detail_text = desk.bubble;
            row.role = rt_role(desk.role);
            auto state = match_campus_agent_state(desk.state);
            // An unrecognised state falls back by occupant: Terminal if the desk has a terminal,
            // otherwise Ready.
            row.state = state ? *state : (entry.terminal ? CampusAgentState::Terminal : CampusAgentState::Ready);
            row.color = window::premultiplied_color(desk.color);
            row.needs_account_switch = desk.quota_hit;
            // A desk with only a terminal gets agent id 0, so such rows are told apart by key and
            // not by this id.
            row.agent_id = entry.agent.value_or(0);
            row.room_name = out.room_names[room];
            // Without a summary these fields keep the row's defaults.
            if (const std::optional<workspace_net::AgentSummary>& summary = desk.summary) {
                row.model = summary->model;
                row.provider = summary->provider;
                row.effort = summary->effort;
                row.tasks = summary->tasks;
                row.more_tasks = static_cast<std::size_t>(summary->additional_tasks);
                row.allow_edits = summary->allow_edits;
                row.context_used = summary->context_used;
                row.context_window = summary->context_size;
                row.context_percent = summary->context_percent;
                row.rate_limits = summary->limits;
            }
            // Must come before the push below, which moves the row and its key away.
            out.entries.emplace(row.key, entry);
            out.rosters[room].push_back(std::move(row));
        }
    }
    return out;
}

std::vector<RemoteAccountChoice> remote_account_choices(const workspace_net::WorkspaceDocument& document) {
    // The default account always comes first and is the one choice without an id, so the list is
    // never empty.
    std::vector<RemoteAccountChoice> out{{std::nullopt, std::string(kDefaultProviderAccount)}};
    for (const storage::ProviderAccount& account : document.accounts)
        out.push_back({account.id, account.name.empty() ? std::string("Account") : account.name});
    return out;
}

// Tests whether an id is present, not its value: 7 gives "Account 7" and 0 gives "Account 0",
// while no id gives the fallback.
std::string format_account_fallback_label(const std::optional<std::uint64_t>& account, std::string_view fallback) {
    return account ? "Account " + std::to_string(*account) : std::string(fallback);
}

workspace_net::Action remote_create_room_action(const workspace_net::WorkspaceDocument& document, std::string name) {
    return rt_room(document.revision, {workspace_net::RoomAction::Create{std::move(name)}});
}

// Uses the revision stored with the request, not the current document's, so the command refers to
// the state in which deletion was asked for.
workspace_net::Action remote_delete_room_action(const RemoteRoomDeletion& deletion) {
    return rt_room(deletion.revision, {workspace_net::RoomAction::Delete{deletion.room}});
}

// `room` is a group id, not a room position: it fills the same slot that
// apply_remote_campus_request fills from group_ids.
workspace_net::Action remote_rename_room_action(const workspace_net::WorkspaceDocument& document, std::uint64_t room,
                                                std::string name) {
    return rt_room(document.revision, {workspace_net::RoomAction::Rename{room, std::move(name)}});
}

void apply_remote_campus_request(const CampusRequest& request, RemoteTeamContext& c) {
    const std::vector<std::uint64_t>& groups = c.rooms.group_ids;
    const std::string& revision = c.document.revision;
    // Maps a room position to the host's group id. With ids {40, 41}, position 1 gives 41 and
    // position 2 gives nothing.
    auto group_of = [&](std::uint64_t room) -> std::optional<std::uint64_t> {
        return room < groups.size() ? std::optional(groups[room]) : std::nullopt;
    };
    // Room administration needs the host's leave; a room outside the list sends nothing.
    auto room_command = [&](std::uint64_t room, auto make) {
        // The room is checked before the permission, so a position outside the list stays silent
        // even when administration is unavailable.
        if (!group_of(room)) return;
        if (!c.allowed) {
            c.session.error_text = std::string(kRemoteRoomAdministrationUnavailable);
            return;
        }
        c.actions.push_back(rt_room(revision, make(*group_of(room))));
    };
    auto open_managers = [&](std::optional<std::uint64_t> room) {
        // Two levels of optional: the outer one is set whenever managers are to be opened, and an
        // empty inner one stands for the workspace instead of a room.
        c.session.managers_room = std::optional<std::optional<std::uint64_t>>(room);
        rt_show(c.session, window::RemoteSection::Managers);
    };
    // Each `return` inside the visitor ends only the handling of this request. A new request type
    // needs its own branch, because the static_assert in the last one stops the build for anything
    // but EditRoom.
    std::visit(
        [&](const auto& r) {
            using T = std::decay_t<decltype(r)>;
            using RA = workspace_net::RoomAction;
            if constexpr (std::is_same_v<T, PlaceAgent>) {
                const auto group = group_of(r.room);
                auto entry = c.rooms.entries.find(r.row_id);
                // Terminals cannot be placed, so an entry without an agent is dropped silently, as
                // are an unknown room, an unknown row and missing permission.
                if (!group || !c.allowed || entry == c.rooms.entries.end() || !entry->second.agent) return;
                const auto& roster = c.rooms.rosters[r.room];
                // The row must already sit in the named room's roster, so a placement moves an
                // agent within its room and never to another.
                const bool in_room = std::any_of(roster.begin(), roster.end(),
                                                 [&](const CampusAgentRow& row) { return row.key == r.row_id; });
                if (!in_room) return;
                // Tested last, so the text appears only for a placement that would otherwise have
                // been sent.
                if (!c.document.agent_placement) {
                    c.session.error_text = std::string(kRemoteAgentPlacementUnavailable);
                    return;
                }
                const auto [x, y] = unpack_position(r.position);
                c.actions.push_back(workspace_net::Action{
                    workspace_net::Action::AgentPlacement{*entry->second.agent, *group, x, y, revision}});
            } else if constexpr (std::is_same_v<T, AssignWorkspaceManager>) {
                open_managers(std::nullopt);
            } else if constexpr (std::is_same_v<T, AssignRoomManager>) {
                open_managers(group_of(r.room));
            } else if constexpr (std::is_same_v<T, OpenAgent> || std::is_same_v<T, SwitchAccount>) {
                rt_open_entry(r.row_id, c);
            } else if constexpr (std::is_same_v<T, OpenLaunchDialog>) {
                // An unknown room leaves terminal_room empty, yet the section still opens.
                c.session.terminal_room = group_of(r.room);
                rt_show(c.session, window::RemoteSection::Terminals);
            } else if constexpr (std::is_same_v<T, LaunchProvider>) {
                const auto group = group_of(r.room);
                if (!group) return;
                c.actions.push_back(workspace_net::Action{workspace_net::Action::StartAgent{
                    *group, rt_provider_of_position(r.provider), c.session.host_account, revision}});
            } else if constexpr (std::is_same_v<T, SetRoomFrame>) {
                room_command(r.room, [&](std::uint64_t g) { return RA{RA::Place{g, {r.x, r.y, r.width, r.height}}}; });
            } else if constexpr (std::is_same_v<T, RenameRoom>) {
                room_command(r.room, [&](std::uint64_t g) { return RA{RA::Rename{g, r.name}}; });
            } else if constexpr (std::is_same_v<T, SetDeskCount>) {
                room_command(r.room, [&](std::uint64_t g) { return RA{RA::Seats{g, r.desks}}; });
            } else if constexpr (std::is_same_v<T, ResetArrangement>) {
                // Tidy names no room, so it bypasses room_command and repeats its permission test
                // here.
                if (!c.allowed) c.session.error_text = std::string(kRemoteRoomAdministrationUnavailable);
                else c.actions.push_back(rt_room(revision, RA{RA::Tidy{}}));
            } else if constexpr (std::is_same_v<T, DeleteRoom>) {
                // Nothing is sent yet. The group id and revision are kept, replacing any earlier
                // pending deletion, for remote_delete_room_action to use once confirmed.
                if (const auto group = group_of(r.room)) c.room_delete = RemoteRoomDeletion{*group, revision};
            } else {
                // The view opens the room's window.
                static_assert(std::is_same_v<T, EditRoom>);
            }
        },
        request);
}

}  // namespace vantoril::campus
