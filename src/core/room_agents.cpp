/*
 * Joins the agent desks with the manager's records and the settings to make the rows and summaries
 * that are shown for a workspace or one of its rooms. The manager record found for an agent is the
 * hinge: it gives the role, and it can override the status the console reports. A summary takes
 * both from the same record, then adds the open tasks that name the agent. The functions keep no
 * state between calls, and the list edits at the end change the caller's vectors in place without
 * saving them.
 */
#include "core/room_agents.h"

#include "core/record_finders.h"
#include "storage/workspace_operations.h"

#include <algorithm>
#include <variant>

#include <fmt/format.h>

namespace vantoril::window {

std::string_view agent_role_text(AgentRole role) {
    switch (role) {
    case AgentRole::Worker: return "Worker";
    case AgentRole::RoomManager: return "Group manager";
    case AgentRole::WorkspaceManager: return "Workspace manager";
    }
    // Reached by a value that is none of the enumerators; with no default case above, a compiler's
    // switch warning can point out a role added later.
    return "";
}

// The pointer leads into state.managers, so it must not outlive the snapshot or a change to that
// list. A room record for another room is passed over and the search goes on: with records for
// room 3 and then the whole workspace, asking for room 5 gives the workspace record, while asking
// for room 3 gives the room record.
const manager::ManagerRecord* find_agent_manager_record(const manager::ManagerSnapshot& state, std::uint64_t agent_id,
                                                        storage::WorkspaceId workspace_id, storage::GroupId room_id) {
    for (const manager::ManagerRecord& m : state.managers) {
        if (m.agent_id != agent_id) continue;
        if (const auto* room = std::get_if<manager::GroupScope>(&m.scope.value)) {
            if (room->workspace_id == workspace_id.value() && room->group_id == room_id.value()) return &m;
        } else if (std::get<manager::WorkspaceScope>(m.scope.value).workspace_id == workspace_id.value()) {
            return &m;
        }
    }
    return nullptr;
}

// Takes the result of find_agent_manager_record as it comes: null, no record found, makes the
// agent a worker.
AgentRole agent_role_of(const manager::ManagerRecord* record) {
    if (!record) return AgentRole::Worker;
    return std::holds_alternative<manager::GroupScope>(record->scope.value) ? AgentRole::RoomManager
                                                                           : AgentRole::WorkspaceManager;
}

std::vector<WorkspaceAgentRow> collect_workspace_agent_rows(std::span<const AgentDeskFacts> sessions,
                                                            const storage::Workspace& workspace) {
    std::vector<WorkspaceAgentRow> rows;
    for (const AgentDeskFacts& s : sessions) {
        if (s.workspace_id != workspace.id || s.agent_id == 0 || s.closed) continue;
        const std::optional<std::size_t> room = storage::room_position(workspace, s.room_id);
        if (!room) continue;
        rows.push_back({s.name, s.agent_id, *room < workspace.groups.size() ? workspace.groups[*room] : std::string(),
                        s.room_id, s.desk});
    }
    return rows;
}

// The order of the checks decides which state wins. An ended process hides everything else, the
// manager record included, and the record is weighed before the connecting words, so an idle desk
// that is still connecting shows that it needs attention and not "Starting".
ShownAgentState shown_agent_state(const AgentDeskFacts& desk, const manager::ManagerRecord* record) {
    if (desk.exited) return {DeskStatus::Offline, "Stopped"};
    DeskStatus status = desk.console_status;
    // A busy agent keeps its console's status even while its record asks for attention.
    if (record && record->state == manager::ManagerRunState::NeedsAttention && !desk.busy)
        status = DeskStatus::NeedsAttention;
    // Just the word changes here and in the next case; the status stays Connecting, so code that
    // compares statuses sees no difference.
    if (status == DeskStatus::Connecting && !desk.has_protocol_session) return {status, "Starting"};
    if (status == DeskStatus::Connecting && desk.handshake_done && !desk.has_provider_session_id)
        return {status, kSetupWord};
    return {status, desk_status_label(status)};
}

ShownAgentState shown_agent_state(const AgentDeskFacts& desk, const manager::ManagerSnapshot& managers) {
    return shown_agent_state(desk, find_agent_manager_record(managers, desk.agent_id, desk.workspace_id, desk.room_id));
}

// Chosen colours are keyed by the provider's display name, so a changed display name no longer
// finds the colour saved under the old one. The three stored channels are made fully opaque.
Color32 campus_provider_color(const storage::Settings& settings, providers::ProviderCli provider) {
    std::string_view name = provider_display_name(provider);
    auto it = settings.campus_provider_colors.find(std::string(name));
    if (it != settings.campus_provider_colors.end()) return Color32{it->second[0], it->second[1], it->second[2], 255};
    return provider_accent_color(name);
}

std::vector<RoomAgentSummary> collect_room_agent_summaries(std::span<const AgentDeskFacts> desks,
                                                           const manager::ManagerSnapshot& state,
                                                           const storage::Settings& settings, std::size_t workspace,
                                                           std::size_t room) {
    std::vector<RoomAgentSummary> out;
    // A workspace position past the end gives an empty list, not an error.
    if (workspace >= settings.workspaces.size()) return out;
    const storage::Workspace& w = settings.workspaces[workspace];
    // The ids and the names are separate lists that can differ in length, so each is checked
    // against its own size.
    const storage::GroupId room_id = room < w.group_ids.size() ? w.group_ids[room] : storage::kNoGroup;
    const std::string room_name = room < w.groups.size() ? w.groups[room] : std::string();

    for (const AgentDeskFacts& desk : desks) {
        if (!desk_in_room(desk, w, room)) continue;
        RoomAgentSummary s;
        s.desk = desk.desk;
        s.name = desk.name;
        // Looked up once per desk, so the role and the status in the headline come from the same
        // record.
        const manager::ManagerRecord* record = find_agent_manager_record(state, desk.agent_id, w.id, room_id);
        s.role = agent_role_of(record);
        const ShownAgentState looks = shown_agent_state(desk, record);
        s.status = looks.status;
        s.status_word = std::string(looks.word);
        s.headline = fmt::format("{} \u00B7 {}", agent_role_text(s.role), s.status_word);
        std::string_view provider = provider_short_name(desk.provider);
        s.model_line = desk.model_label.empty() ? std::string(provider)
                                                : fmt::format("{} \u00B7 {}", desk.model_label, provider);
        s.effort = desk.effort_label;
        s.activity = desk.activity;
        s.room = room_name;
        std::vector<manager::ManagedTask> shown;
        for (const manager::ManagedTask& t : state.tasks) {
            if (t.workspace_id != w.id.value() || t.state == ManagedTaskState::Done || t.state == ManagedTaskState::Cancelled)
                continue;
            // One test covers both parts, so a task the agent both carries out and reviews is
            // counted once.
            if (t.assignee_id != desk.agent_id && t.reviewer_id != desk.agent_id) continue;
            shown.push_back(t);
        }
        // Counted before the lines are cut to the limit: 15 matching tasks leave 15 - 12 = 3
        // further ones. The comparison below keeps the unsigned subtraction from wrapping when
        // there are fewer than 12.
        const std::size_t matching = shown.size();
        s.task_lines = format_agent_task_lines(shown, desk.agent_id, kSummaryTaskLines);
        s.further_tasks = matching > kSummaryTaskLines ? matching - kSummaryTaskLines : 0;
        // The instruction stands in just while no open task names the agent; it is not a task, so
        // further_tasks stays 0.
        if (matching == 0 && !desk.initial_instruction.empty())
            s.task_lines.push_back("Initial instruction\n" + desk.initial_instruction);
        s.provider_color = campus_provider_color(settings, desk.provider);
        s.edits_allowed = desk.edits_allowed;
        out.push_back(std::move(s));
    }
    return out;
}

void remove_local_task(std::vector<storage::Task>& tasks, std::uint64_t id) {
    std::erase_if(tasks, [&](const storage::Task& t) { return t.id == id; });
}

void remove_saved_terminal(std::vector<storage::LaunchProfile>& profiles, std::string_view name,
                           std::uint64_t workspace) {
    std::erase_if(profiles, [&](const storage::LaunchProfile& p) { return p.workspace == workspace && p.name == name; });
}

void remove_kept_agent(std::vector<storage::ConversationProfile>& conversations, std::uint64_t agent_id) {
    std::erase_if(conversations, [&](const storage::ConversationProfile& c) { return c.agent_id == agent_id; });
}

void remove_collaboration_link(std::vector<storage::Link>& links, const storage::Link& link) {
    std::erase(links, link);
}

// With the names {"b"}, plugins whose manifests are "", "a" and "b" are cut down to "" and "b".
// Names are compared exactly, case included.
void prune_removed_plugin_tabs(std::vector<storage::WorkspacePlugin>& plugins, std::span<const std::string> tab_names) {
    std::erase_if(plugins, [&](const storage::WorkspacePlugin& p) {
        return !p.manifest.empty() && std::find(tab_names.begin(), tab_names.end(), p.manifest) == tab_names.end();
    });
}

void remove_plugin_environment_variables(std::vector<std::pair<std::string, std::string>>& environment) {
    std::erase_if(environment, [](const auto& entry) {
        return entry.first == kPluginToolsVariable || entry.first == kMcpPluginsVariable;
    });
}

// Changes the first match and stops, whereas remove_saved_terminal drops every entry with the same
// name and workspace.
bool toggle_saved_terminal_startup(std::vector<storage::LaunchProfile>& profiles, std::string_view name,
                                   std::uint64_t workspace) {
    for (storage::LaunchProfile& p : profiles) {
        if (p.workspace != workspace || p.name != name) continue;
        p.startup = !p.startup;
        return true;
    }
    return false;
}

}  // namespace vantoril::window
