#include "features/campus/remote_team.h"

#include <algorithm>
#include <type_traits>
#include <variant>

#include "features/campus/campus.h"
#include "json/record.h"
#include "storage/settings_json.h"

namespace vantoril::campus {
namespace {

const json::Value* rt_member(const json::Value* v, std::string_view key) {
    return v && v->is_object() ? v->find(key) : nullptr;
}

std::optional<std::uint64_t> rt_unsigned(const json::Value* v) {
    if (!v || v->kind() != json::Kind::Unsigned) return std::nullopt;
    return v->as_u64();
}

std::string rt_text(const json::Value* v) { return v && v->is_string() ? std::string(v->as_string()) : std::string(); }

std::uint8_t rt_role(std::string_view word) {
    if (word == "GroupManager") return kRoleRoomManager;
    if (word == "WorkspaceManager") return kRoleWorkspaceManager;
    return kRoleWorker;
}

std::optional<float> rt_number(const json::Value& n) {
    switch (n.kind()) {
    case json::Kind::Float: return static_cast<float>(n.as_f64());
    case json::Kind::Unsigned: return static_cast<float>(n.as_u64());
    case json::Kind::Signed: return static_cast<float>(n.as_i64());
    default: return std::nullopt;
    }
}

// The campus's provider positions: Codex, Claude Code, Kiro CLI, Cursor, OpenCode.
storage::ProviderKind rt_provider_of_position(std::uint8_t position) {
    switch (position) {
    case 0: return storage::ProviderKind::Codex;
    case 1: return storage::ProviderKind::Claude;
    case 2: return storage::ProviderKind::Kiro;
    case 3: return storage::ProviderKind::Cursor;
    default: return storage::ProviderKind::OpenCode;
    }
}

void rt_show(window::RemoteSessionView& session, window::RemoteSection section) {
    session.pending_section = section;
    session.page_refresh.reset();
}

std::string rt_revision(const json::Value& document) { return rt_text(rt_member(&document, "revision")); }

workspace_net::Action rt_room(std::string revision, workspace_net::RoomAction action) {
    return workspace_net::Action{workspace_net::Action::Room{std::move(revision), std::move(action)}};
}

// The saved-agent profile revision of `agent` among the document's "kept_agents".
std::optional<std::string> rt_kept_revision(const json::Value& document, std::uint64_t agent) {
    const json::Value* kept = rt_member(&document, "kept_agents");
    if (!kept || !kept->is_array()) return std::nullopt;
    for (const json::Value& entry : kept->as_array())
        if (rt_unsigned(rt_member(rt_member(&entry, "profile"), "agent_id")) == agent)
            return rt_text(rt_member(&entry, "revision"));
    return std::nullopt;
}

void rt_open_entry(const CampusRowKey& row, RemoteTeamContext& c) {
    auto found = c.rooms.entries.find(row);
    if (found == c.rooms.entries.end()) return;
    const RemoteCampusEntry& entry = found->second;
    c.session.page_refresh.reset();
    // A saved agent that does not run is opened on the host.
    if (entry.id >= kRemoteSavedEntryIds && entry.agent && c.allowed) {
        if (auto revision = rt_kept_revision(c.document, *entry.agent)) {
            c.actions.push_back(workspace_net::Action{workspace_net::Action::SavedAgent{*entry.agent, *revision, false}});
            return;
        }
    }
    if (entry.agent) {
        c.session.selected_agent = *entry.agent;
        c.session.open_provider_state = true;
        rt_show(c.session, window::RemoteSection::Conversation);
    } else if (entry.terminal) {
        c.session.selected_terminal = *entry.terminal;
        rt_show(c.session, window::RemoteSection::Terminals);
    }
}

}  // namespace

RemoteCampusRooms read_remote_campus_rooms(const json::Value& document) {
    RemoteCampusRooms out;
    const json::Value* workspace = rt_member(&document, "workspace");
    const json::Value* ids = rt_member(workspace, "group_ids");
    const json::Value* names = rt_member(workspace, "groups");
    if (!ids || !names || !ids->is_array() || !names->is_array()) return out;
    // A room needs both its id and its name.
    for (std::size_t i = 0; i < ids->as_array().size() && i < names->as_array().size(); ++i) {
        auto id = rt_unsigned(&ids->as_array()[i]);
        const json::Value& name = names->as_array()[i];
        if (!id || !name.is_string()) break;
        out.group_ids.push_back(*id);
        out.room_names.push_back(std::string(name.as_string()));
    }
    if (const json::Value* seats = rt_member(workspace, "seats"); seats && seats->is_array())
        for (const json::Value& n : seats->as_array()) {
            auto count = rt_unsigned(&n);
            if (out.seats.size() >= out.room_names.size() || !count) break;
            out.seats.push_back(*count);
        }
    if (const json::Value* frames = rt_member(workspace, "room_frames"); frames && frames->is_array())
        for (const json::Value& entry : frames->as_array()) {
            auto room = rt_unsigned(rt_member(&entry, "room"));
            const json::Value* frame = rt_member(&entry, "frame");
            if (!room || *room >= out.room_names.size() || !frame || !frame->is_array() || frame->as_array().size() != 4)
                continue;
            storage::RoomFrame f{};
            bool numbers = true;
            for (std::size_t i = 0; i < 4; ++i) {
                auto n = rt_number(frame->as_array()[i]);
                numbers = numbers && n.has_value();
                f[i] = n.value_or(0.0f);
            }
            if (numbers) out.room_frames[*room] = f;
        }
    out.rosters.resize(out.room_names.size());
    const json::Value* campus = rt_member(&document, "campus");
    if (!campus || !campus->is_array()) return out;
    for (std::size_t room = 0; room < campus->as_array().size() && room < out.room_names.size(); ++room) {
        const json::Value& desks = campus->as_array()[room];
        if (!desks.is_array()) continue;
        for (const json::Value& desk : desks.as_array()) {
            RemoteCampusEntry entry;
            auto id = rt_unsigned(rt_member(&desk, "id"));
            entry.agent = rt_unsigned(rt_member(&desk, "agent"));
            entry.terminal = rt_unsigned(rt_member(&desk, "terminal"));
            if (!id || (!entry.agent && !entry.terminal)) continue;
            entry.id = *id;
            CampusAgentRow row;
            row.key = entry.terminal ? CampusRowKey::terminal(*entry.terminal) : CampusRowKey::agent(*entry.agent);
            if (out.entries.contains(row.key)) continue;
            row.name = rt_text(rt_member(&desk, "name"));
            row.status_text = rt_text(rt_member(&desk, "status"));
            row.detail_text = rt_text(rt_member(&desk, "bubble"));
            row.role = rt_role(rt_text(rt_member(&desk, "role")));
            auto state = match_campus_agent_state(rt_text(rt_member(&desk, "state")));
            row.state = state ? *state : (entry.terminal ? CampusAgentState::Terminal : CampusAgentState::Ready);
            row.color = campus_agent_state_color(row.state);
            if (const json::Value* colour = rt_member(&desk, "color"); colour && colour->is_array() &&
                                                                        colour->as_array().size() == 4) {
                std::uint8_t rgba[4] = {};
                bool channels = true;
                for (std::size_t i = 0; i < 4; ++i) {
                    auto n = rt_unsigned(&colour->as_array()[i]);
                    channels = channels && n && *n <= 255;
                    rgba[i] = static_cast<std::uint8_t>(n.value_or(0));
                }
                if (channels) row.color = ui::Color32{rgba[0], rgba[1], rgba[2], rgba[3]};
            }
            row.needs_account_switch = rt_member(&desk, "quota_hit") && rt_member(&desk, "quota_hit")->is_bool() &&
                                       rt_member(&desk, "quota_hit")->as_bool();
            row.agent_id = entry.agent.value_or(0);
            row.room_name = out.room_names[room];
            const json::Value* summary = rt_member(&desk, "summary");
            row.model = rt_text(rt_member(summary, "model"));
            row.provider = rt_text(rt_member(summary, "provider"));
            row.effort = rt_text(rt_member(summary, "effort"));
            if (const json::Value* tasks = rt_member(summary, "tasks"); tasks && tasks->is_array())
                for (const json::Value& t : tasks->as_array())
                    if (t.is_string()) row.tasks.push_back(std::string(t.as_string()));
            row.more_tasks = static_cast<std::size_t>(rt_unsigned(rt_member(summary, "additional_tasks")).value_or(0));
            if (const json::Value* edits = rt_member(summary, "allow_edits"); edits && edits->is_bool())
                row.allow_edits = edits->as_bool();
            row.context_used = rt_unsigned(rt_member(summary, "context_used"));
            row.context_window = rt_unsigned(rt_member(summary, "context_size"));
            if (const json::Value* p = rt_member(summary, "context_percent"); p && p->kind() != json::Kind::Null)
                if (auto n = rt_number(*p)) row.context_percent = *n;
            if (const json::Value* l = rt_member(summary, "limits")) row.rate_limits = *l;
            out.entries.emplace(row.key, entry);
            out.rosters[room].push_back(std::move(row));
        }
    }
    return out;
}

std::optional<storage::Graph> read_remote_collaboration_graph(const json::Value& document) {
    const json::Value* graph = rt_member(rt_member(&document, "workspace"), "collaboration");
    if (!graph || !graph->is_object()) return std::nullopt;
    auto read = json::read_from_value<storage::Graph>(*graph);
    if (!read) return std::nullopt;
    return std::move(read).value();
}

std::vector<RemoteAccountChoice> remote_account_choices(const json::Value& document) {
    std::vector<RemoteAccountChoice> out{{std::nullopt, std::string(kDefaultProviderAccount)}};
    const json::Value* accounts = rt_member(&document, "accounts");
    if (!accounts || !accounts->is_array()) return out;
    for (const json::Value& account : accounts->as_array()) {
        auto id = rt_unsigned(rt_member(&account, "id"));
        if (!id) continue;
        std::string name = rt_text(rt_member(&account, "name"));
        out.push_back({*id, name.empty() ? std::string("Account") : std::move(name)});
    }
    return out;
}

std::string format_account_fallback_label(const std::optional<std::uint64_t>& account, std::string_view fallback) {
    return account ? "Account " + std::to_string(*account) : std::string(fallback);
}

workspace_net::Action remote_create_room_action(const json::Value& document, std::string name) {
    return rt_room(rt_revision(document), {workspace_net::RoomAction::Create{std::move(name)}});
}

workspace_net::Action remote_delete_room_action(const RemoteRoomDeletion& deletion) {
    return rt_room(deletion.revision, {workspace_net::RoomAction::Delete{deletion.room}});
}

workspace_net::Action remote_rename_room_action(const json::Value& document, std::uint64_t room, std::string name) {
    return rt_room(rt_revision(document), {workspace_net::RoomAction::Rename{room, std::move(name)}});
}

void apply_remote_campus_request(const CampusRequest& request, RemoteTeamContext& c) {
    const std::vector<std::uint64_t>& groups = c.rooms.group_ids;
    const std::string revision = rt_revision(c.document);
    auto group_of = [&](std::uint64_t room) -> std::optional<std::uint64_t> {
        return room < groups.size() ? std::optional(groups[room]) : std::nullopt;
    };
    // Room administration needs the host's leave; a room outside the list sends nothing.
    auto room_command = [&](std::uint64_t room, auto make) {
        if (!group_of(room)) return;
        if (!c.allowed) {
            c.session.error_text = std::string(kRemoteRoomAdministrationUnavailable);
            return;
        }
        c.actions.push_back(rt_room(revision, make(*group_of(room))));
    };
    auto open_managers = [&](std::optional<std::uint64_t> room) {
        c.session.managers_room = std::optional<std::optional<std::uint64_t>>(room);
        rt_show(c.session, window::RemoteSection::Managers);
    };
    std::visit(
        [&](const auto& r) {
            using T = std::decay_t<decltype(r)>;
            using RA = workspace_net::RoomAction;
            if constexpr (std::is_same_v<T, PlaceAgent>) {
                const auto group = group_of(r.room);
                auto entry = c.rooms.entries.find(r.row);
                if (!group || !c.allowed || entry == c.rooms.entries.end() || !entry->second.agent) return;
                const auto& roster = c.rooms.rosters[r.room];
                const bool in_room = std::any_of(roster.begin(), roster.end(),
                                                 [&](const CampusAgentRow& row) { return row.key == r.row; });
                if (!in_room) return;
                const json::Value* placement = rt_member(&c.document, "agent_placement");
                if (!placement || !placement->is_bool() || !placement->as_bool()) {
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
                rt_open_entry(r.row, c);
            } else if constexpr (std::is_same_v<T, OpenLaunchDialog>) {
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
            } else if constexpr (std::is_same_v<T, ResetArrangement>) {
                if (!c.allowed) c.session.error_text = std::string(kRemoteRoomAdministrationUnavailable);
                else c.actions.push_back(rt_room(revision, RA{RA::Tidy{}}));
            } else if constexpr (std::is_same_v<T, DeleteRoom>) {
                if (const auto group = group_of(r.room)) c.room_delete = RemoteRoomDeletion{*group, revision};
            } else {
                // The view opens its room list for the room's editing.
                static_assert(std::is_same_v<T, EditRoom>);
            }
        },
        request);
}

}  // namespace vantoril::campus
