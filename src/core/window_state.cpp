/*
 * Applies the window's actions to a WindowState that the caller owns, and hands back as values
 * what the caller must still do, such as closing the remote link or showing a status. Selections
 * are stored as ids, which may outlive what they name. The index functions resolve a stale id to
 * the first workspace or room without changing the state, while keep_selection_in_range writes
 * that answer back and drops a plugin tab that no longer applies. The deletion functions expect
 * the item to be gone from the lists already.
 */
#include "core/window_state.h"

#include <algorithm>

#include <fmt/format.h>

#include "storage/workspace_operations.h"

namespace vantoril::window {

// The selected desk stays selected here, unlike on the connections page, but its terminal stops
// taking typed text.
SelectionEffects show_application_settings(WindowState& state) {
    state.settings_page_open = true;
    state.connections_page_open = false;
    state.terminal_typing_active = false;
    return {.close_remote_link = true};
}

SelectionEffects show_application_connections(WindowState& state) {
    state.connections_page_open = true;
    state.settings_page_open = false;
    state.selected_agent.reset();
    state.selected_terminal.reset();
    state.terminal_typing_active = false;
    return {.close_remote_link = true};
}

// An open create-room row or release notes window does not count here.
bool window_holds_keyboard(const WindowState& state, bool local_agent_window_open) {
    return state.settings_page_open || state.connections_page_open || state.workspace_settings_open ||
           state.folder_browser_path.has_value() || local_agent_window_open;
}

void remote_workspace_opened(WindowState& state) {
    state.selected_agent.reset();
    state.selected_terminal.reset();
    state.settings_page_open = false;
    state.connections_page_open = false;
    state.terminal_typing_active = false;
}

// Opens the same page as show_application_settings but leaves the remote link open.
SelectionEffects account_row_clicked(WindowState& state, bool signed_in) {
    state.settings_page_open = true;
    state.connections_page_open = false;
    state.terminal_typing_active = false;
    return {.start_sign_in = !signed_in};
}

void open_release_notes(WindowState& state) { state.release_notes_open = true; }

// The central view is not touched, so a plugin tab of the previous workspace stays in the state
// until keep_plugin_tab replaces it with the campus.
SelectionEffects select_workspace(WindowState& state, storage::WorkspaceId workspace) {
    state.settings_page_open = false;
    state.connections_page_open = false;
    state.selected_workspace = workspace;
    state.selected_agent.reset();
    state.selected_terminal.reset();
    state.selected_room = storage::kNoGroup;  // names no room: the first
    return {.close_remote_link = true};
}

SelectionEffects select_room(WindowState& state, storage::WorkspaceId workspace, storage::GroupId room) {
    SelectionEffects effects = select_workspace(state, workspace);
    // Must follow select_workspace, which resets the room to kNoGroup.
    state.selected_room = room;
    return effects;
}

// A terminal and an agent are not selected together: each of the two desk functions clears the
// other's selection.
void select_terminal_desk(WindowState& state, DeskId terminal) {
    state.selected_terminal = terminal;
    state.selected_agent.reset();
    state.settings_page_open = false;
    state.connections_page_open = false;
    state.terminal_typing_active = false;
}

void select_agent_desk(WindowState& state, DeskId agent) {
    state.selected_agent = agent;
    state.selected_terminal.reset();
    state.settings_page_open = false;
    state.connections_page_open = false;
    state.terminal_typing_active = false;
}

// Delete only records which workspace to ask about; the selection and the settings window stay as
// they are. The other two choices act alike.
void apply_workspace_entry_choice(WindowState& state, storage::WorkspaceId workspace, WorkspaceEntryChoice choice) {
    if (choice == WorkspaceEntryChoice::Delete) {
        state.workspace_deletion = workspace;
        return;
    }
    // The room id is left as it was; when it is not one of this workspace's rooms,
    // selected_room_index reads it as the first room.
    state.selected_workspace = workspace;
    state.workspace_settings_open = true;
}

void choose_view(WindowState& state, CentralView view) {
    state.central_view = view;
    state.settings_page_open = false;
    state.connections_page_open = false;
    // The workspace's view takes the central area from a selected desk.
    state.selected_agent.reset();
    state.selected_terminal.reset();
    state.terminal_typing_active = false;
}

std::string_view workspace_menu_label(WorkspaceMenuItem item) {
    switch (item) {
    case WorkspaceMenuItem::AddRoom: return "Add room";
    case WorkspaceMenuItem::WorkspaceManager: return "Workspace manager";
    case WorkspaceMenuItem::Plans: return "Plans";
    case WorkspaceMenuItem::Plugins: return "Plugins";
    case WorkspaceMenuItem::Diagnostics: return "Diagnostics";
    case WorkspaceMenuItem::FitCampus: return "Fit campus";
    case WorkspaceMenuItem::ResetArrangement: return "Reset arrangement";
    case WorkspaceMenuItem::WorkspaceSettings: return "Workspace settings";
    }
    // Reached only by a value outside the enumeration, as each item has its case above.
    return "";
}

// Most items change only the window state and return an empty outcome. Fitting the campus and
// resetting the arrangement resolve the selected workspace first, and do nothing when there is
// none.
WorkspaceMenuOutcome apply_workspace_menu_item(WindowState& state, WorkspaceMenuItem item,
                                               storage::Settings& settings, const SaveSettings& save) {
    WorkspaceMenuOutcome out;
    switch (item) {
    case WorkspaceMenuItem::AddRoom:
        state.add_room_open = true;
        state.focus_room_name = true;
        state.terminal_typing_active = false;
        break;
    // A page of the menu takes the central area, as its view tab does, from a shown desk.
    case WorkspaceMenuItem::WorkspaceManager:
        // The manager page opens from this menu with no room, task or agent chosen earlier;
        // choose_view by itself would keep that selection.
        state.manager_view_selection.clear();
        choose_view(state, core::pages::kManagerTasks);
        break;
    case WorkspaceMenuItem::Plans: choose_view(state, core::pages::kPlans); break;
    case WorkspaceMenuItem::Plugins: choose_view(state, core::pages::kPlugins); break;
    case WorkspaceMenuItem::Diagnostics: choose_view(state, core::pages::kDiagnostics); break;
    case WorkspaceMenuItem::FitCampus: {
        // With no workspaces the index is 0, which equals the list's size, so the check below
        // fails and no fit is requested.
        const std::size_t workspace = selected_workspace_index(state, settings);
        if (workspace < settings.workspaces.size()) out.campus_fit_workspace = settings.workspaces[workspace].id;
        break;
    }
    case WorkspaceMenuItem::ResetArrangement: {
        const std::size_t workspace = selected_workspace_index(state, settings);
        if (workspace >= settings.workspaces.size()) break;
        const storage::WorkspaceId id = settings.workspaces[workspace].id;
        auto reset = reset_room_arrangement(settings, workspace, save);
        if (!reset) out.status = reset.error();
        // The camera fits the rooms even when the save failed.
        out.campus_fit_workspace = id;
        break;
    }
    case WorkspaceMenuItem::WorkspaceSettings: state.workspace_settings_open = true; break;
    }
    return out;
}

// The frames are cleared in the caller's settings before saving, because save receives the whole
// settings. An index past the end counts as success and saves nothing.
Result<void> reset_room_arrangement(storage::Settings& settings, std::size_t workspace, const SaveSettings& save) {
    if (workspace >= settings.workspaces.size()) return {};
    // Taken before the clearing, so that a failed save can restore everything.
    storage::Settings copy = settings;
    settings.workspaces[workspace].room_frames.clear();
    // Without a save function the cleared frames stay in memory and the reset succeeds.
    if (!save) return {};
    auto saved = save(settings);
    if (!saved) {
        settings = std::move(copy);
        return fail(fmt::format("Could not reset arrangement: {}", saved.error()));
    }
    return {};
}

void cancel_add_room(WindowState& state) {
    state.room_name_draft.clear();
    state.add_room_open = false;
}

void show_error_details(WindowState& state, std::string_view status_text) {
    state.error_details = std::string(status_text);
}

void close_error_details(WindowState& state) { state.error_details.reset(); }

void toggle_notifications_expanded(WindowState& state) {
    state.notifications_expanded = !state.notifications_expanded;
}

// An unknown id gives 0, and so does an empty list, where 0 is already past the end. Callers must
// compare the result with the list's size before indexing.
std::size_t selected_workspace_index(const WindowState& state, const storage::Settings& settings) {
    if (settings.workspaces.empty()) return 0;
    return workspace_position(settings, state.selected_workspace).value_or(0);
}

std::size_t selected_room_index(const WindowState& state, const storage::Settings& settings) {
    // A room counts only with its own workspace selected; the first workspace
    // standing in for one that is gone has its first room.
    const std::optional<std::size_t> workspace = workspace_position(settings, state.selected_workspace);
    if (!workspace) return 0;
    const std::optional<std::size_t> room = room_position(settings.workspaces[*workspace], state.selected_room);
    // The position comes from an id lookup, so it is also checked against groups, the list that
    // callers index; a position beyond it falls back to 0.
    return room && *room < settings.workspaces[*workspace].groups.size() ? *room : 0;
}

void keep_selection_in_range(WindowState& state, const storage::Settings& settings) {
    const std::size_t workspace = selected_workspace_index(state, settings);
    if (workspace >= settings.workspaces.size()) {
        state.selected_workspace = storage::kNoWorkspace;
        state.selected_room = storage::kNoGroup;
        keep_plugin_tab(state, nullptr);
        return;
    }
    const std::size_t room = selected_room_index(state, settings);
    const storage::Workspace& w = settings.workspaces[workspace];
    state.selected_workspace = w.id;
    // The index is 0 for a workspace without rooms too, so both parallel lists are checked before
    // the id is read.
    state.selected_room = room < w.group_ids.size() && room < w.groups.size() ? w.group_ids[room] : storage::kNoGroup;
    keep_plugin_tab(state, &w);
}

// Named pages are left alone. A null workspace has no plugin tabs, so any plugin tab then gives
// way to the campus.
void keep_plugin_tab(WindowState& state, const storage::Workspace* workspace) {
    if (!plugin_of_tab(state.central_view)) return;
    if (workspace)
        for (const ExtraTab& tab : collect_page_tab_entries(*workspace))
            if (tab.view == state.central_view) return;
    state.central_view = core::pages::kCampus;
}

void agent_desk_removed(WindowState& state, DeskId removed) {
    // An empty selection never equals an id, so nothing happens when no desk is selected.
    if (state.selected_agent == removed) state.selected_agent.reset();
}

void terminal_desk_removed(WindowState& state, DeskId removed) {
    if (state.selected_terminal == removed) state.selected_terminal.reset();
}

void workspace_deleted(WindowState& state, storage::WorkspaceId removed, std::size_t position,
                       const storage::Settings& settings) {
    if (state.selected_workspace == removed) {
        const std::size_t remaining = settings.workspaces.size();
        // With three workspaces, deleting position 0 leaves two and picks min(0, 1) = 0, the one
        // that moved up; deleting position 2 picks min(2, 1) = 1, the new last one.
        state.selected_workspace = remaining == 0 ? storage::kNoWorkspace : settings.workspaces[std::min(position, remaining - 1)].id;
        state.selected_room = storage::kNoGroup;
    }
    // The confirmation and the settings window close whichever workspace was removed, even if the
    // selection was on another.
    if (state.workspace_deletion) state.workspace_deletion.reset();
    state.workspace_settings_open = false;
}

void room_deleted(WindowState& state, const storage::Workspace& workspace, storage::GroupId removed,
                  std::size_t position) {
    // Both ids must match, so a room of another workspace with the same id keeps its selection.
    if (state.selected_workspace != workspace.id || state.selected_room != removed) return;
    // The shorter of the two lists bounds the position, so the chosen id has a room behind it.
    const std::size_t remaining = std::min(workspace.group_ids.size(), workspace.groups.size());
    state.selected_room = remaining == 0 ? storage::kNoGroup : workspace.group_ids[std::min(position, remaining - 1)];
}

}  // namespace vantoril::window
