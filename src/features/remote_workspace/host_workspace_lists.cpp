#include "features/remote_workspace/host_workspace_lists.h"

#include <algorithm>

#include "commands/record_revisions.h"
#include "commands/workspace_actions.h"
#include "core/campus_rows.h"
#include "core/room_agents.h"
#include "json/record.h"
#include "storage/settings_json.h"
#include "ui/color.h"
#include "workspace_net/agent_summary.h"

namespace vantoril::app {
namespace {

constexpr std::uint64_t kDeskIds = 64;
constexpr std::uint64_t kSavedIds = 100000;

json::Value color_of(ui::Color32 c) {
    json::Array out;
    for (std::uint8_t n : {c.r, c.g, c.b, c.a}) out.push_back(json::Value(static_cast<std::uint64_t>(n)));
    return json::Value(std::move(out));
}

std::string_view role_word(window::AgentRole role) {
    switch (role) {
    case window::AgentRole::RoomManager: return "GroupManager";
    case window::AgentRole::WorkspaceManager: return "WorkspaceManager";
    case window::AgentRole::Worker: break;
    }
    return "Worker";
}

json::Object occupant(std::uint64_t id, json::Value agent, json::Value terminal, std::string_view role,
                      campus::CampusAgentState state, ui::Color32 color, std::string name, std::string status,
                      std::string bubble, std::string model_provider) {
    json::Object o;
    o.set("id", json::Value(id));
    o.set("agent", std::move(agent));
    o.set("terminal", std::move(terminal));
    o.set("role", json::Value(role));
    o.set("state", json::Value(campus::campus_agent_state_name(state)));
    o.set("color", color_of(color));
    o.set("quota_hit", json::Value(state == campus::CampusAgentState::Quota));
    o.set("name", json::Value(std::move(name)));
    o.set("status", json::Value(std::move(status)));
    o.set("bubble", json::Value(std::move(bubble)));
    o.set("model_provider", json::Value(std::move(model_provider)));
    return o;
}

}  // namespace

json::Value room_has_space_flags(const storage::Settings& settings, std::size_t workspace, const DeskFacts& desks,
                                 const manager::ManagerSnapshot& state) {
    json::Array flags;
    if (workspace >= settings.workspaces.size()) return json::Value(std::move(flags));
    const storage::Workspace& w = settings.workspaces[workspace];
    for (std::size_t room = 0; room < w.groups.size(); ++room) {
        std::uint64_t used = 0;
        for (const window::TerminalDeskFacts& t : desks.terminals)
            if (t.workspace_index == workspace && t.room_index == room) ++used;
        for (const window::AgentDeskFacts& a : desks.agents)
            if (a.workspace_index == workspace && a.room_index == room && !a.closed &&
                !window::holds_workspace_manager_role(state, a.agent_id))
                ++used;
        const std::uint64_t seats = room < w.seats.size() ? w.seats[room] : 0;
        flags.push_back(json::Value(seats > used));
    }
    return json::Value(std::move(flags));
}

json::Value campus_occupants(const storage::Settings& settings, std::size_t workspace, const DeskFacts& desks,
                             const manager::ManagerSnapshot& state) {
    json::Array rooms;
    if (workspace >= settings.workspaces.size()) return json::Value(std::move(rooms));
    const storage::Workspace& w = settings.workspaces[workspace];
    for (std::size_t room = 0; room < w.groups.size(); ++room) {
        json::Array list;
        for (std::size_t i = 0; i < desks.terminals.size(); ++i) {
            const window::TerminalDeskFacts& t = desks.terminals[i];
            if (t.workspace_index != workspace || t.room_index != room) continue;
            const auto s = t.exited ? campus::CampusAgentState::Offline : campus::CampusAgentState::Terminal;
            json::Object o = occupant(i, json::Value(nullptr), json::Value(t.terminal_id), "Worker", s,
                                      campus::campus_agent_state_color(s), t.name,
                                      std::string(campus::campus_agent_state_label(s)), t.activity, "Terminal");
            list.push_back(json::Value(std::move(o)));
        }
        for (const window::RoomAgentSummary& s :
             window::collect_room_agent_summaries(desks.agents, state, settings, workspace, room)) {
            const auto at = window::desk_position(desks.agents, s.desk);
            if (!at) continue;
            const window::AgentDeskFacts& a = desks.agents[*at];
            const auto st = a.exited ? campus::CampusAgentState::Offline : campus::campus_agent_state_of(s.status);
            json::Object o = occupant(kDeskIds + *at, json::Value(a.agent_id), json::Value(nullptr), role_word(s.role), st,
                                      s.provider_color, s.name, std::string(campus::campus_agent_state_label(st)),
                                      s.activity, s.model_line);
            workspace_net::AgentSummary summary;
            summary.model = a.model_label;
            summary.provider = window::provider_short_name(a.provider);
            summary.effort = a.effort_label;
            summary.room = s.room;
            summary.tasks = s.task_lines;
            summary.additional_tasks = s.further_tasks;
            if (a.has_protocol_session) summary.allow_edits = a.edits_allowed;
            summary.context_used = a.context_used;
            summary.context_size = a.context_window;
            summary.context_percent = a.context_percent;
            summary.limits = a.rate_limits;
            summary.credits = a.latest_credits;
            o.set("summary", workspace_net::write_agent_summary_to_value(summary));
            list.push_back(json::Value(std::move(o)));
        }
        // Kept agents that do not run sit at their desks, offline.
        for (std::size_t k = 0; k < settings.conversations.size(); ++k) {
            const storage::ConversationProfile& kept = settings.conversations[k];
            if (kept.workspace_id != w.id || room >= w.group_ids.size() || kept.group_id != w.group_ids[room]) continue;
            const bool running = std::any_of(desks.agents.begin(), desks.agents.end(),
                                             [&](const window::AgentDeskFacts& a) { return a.agent_id == kept.agent_id && !a.closed; });
            if (running) continue;
            const window::AgentRole role = window::agent_role_of(
                window::find_agent_manager_record(state, kept.agent_id, w.id, kept.group_id));
            std::string model = kept.runtime.model;
            const std::string provider(window::provider_display_name(kept.provider));
            json::Object o = occupant(kSavedIds + k, json::Value(kept.agent_id), json::Value(nullptr), role_word(role),
                                      campus::CampusAgentState::Offline, ui::Color32::rgb(0xA0A0AA), kept.name, "Saved",
                                      "Saved \u00B7 Not running", model.empty() ? provider : model + " \u00B7 " + provider);
            list.push_back(json::Value(std::move(o)));
        }
        rooms.push_back(json::Value(std::move(list)));
    }
    return json::Value(std::move(rooms));
}

void add_workspace_view_lists(json::Object& document, const storage::Settings& settings, std::size_t workspace,
                              const DeskFacts& desks, const manager::ManagerSnapshot& state) {
    if (workspace >= settings.workspaces.size()) return;
    const storage::Workspace& w = settings.workspaces[workspace];
    std::uint64_t active = 0;
    for (const window::AgentDeskFacts& a : desks.agents)
        if (!a.exited && !a.closed) ++active;
    for (const window::TerminalDeskFacts& t : desks.terminals)
        if (!t.exited) ++active;
    document.set("agent_capacity", json::Value(kAgentCapacity));
    document.set("active_agents", json::Value(active));
    document.set("agent_placement", json::Value(true));
    document.set("room_has_space", room_has_space_flags(settings, workspace, desks, state));
    document.set("campus", campus_occupants(settings, workspace, desks, state));
    json::Array history;
    for (const storage::ProviderSessionRecord& r : settings.session_history) {
        if (r.workspace_id != w.id) continue;
        json::Object o;
        o.set("key", json::Value(window::provider_session_json_digest_hex(r)));
        o.set("session", json::write_to_value(r));
        history.push_back(json::Value(std::move(o)));
    }
    document.set("history", json::Value(std::move(history)));
    json::Array kept;
    for (const storage::ConversationProfile& p : settings.conversations) {
        if (p.workspace_id != w.id) continue;
        json::Object o;
        o.set("profile", json::write_to_value(p));
        o.set("revision", json::Value(window::conversation_profile_json_digest_hex(p)));
        kept.push_back(json::Value(std::move(o)));
    }
    document.set("kept_agents", json::Value(std::move(kept)));
    json::Array profiles;
    for (const storage::LaunchProfile& p : settings.profiles) {
        if (p.workspace != workspace) continue;
        json::Object o;
        o.set("profile", json::write_to_value(p));
        o.set("revision", json::Value(window::launch_profile_json_digest_hex(p)));
        profiles.push_back(json::Value(std::move(o)));
    }
    document.set("terminal_profiles", json::Value(std::move(profiles)));
    // The provider accounts an agent may switch to: names and kinds, no credentials.
    json::Array accounts;
    for (const storage::ProviderAccount& a : settings.accounts) accounts.push_back(json::write_to_value(a));
    document.set("accounts", json::Value(std::move(accounts)));
}

}  // namespace vantoril::app
