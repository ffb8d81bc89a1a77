#include "commands/workspace_dialogs.h"

#include "base/text.h"
#include "commands/record_revisions.h"
#include "workspace_net/remote_actions.h"

namespace vantoril::window {
namespace {

// Runs a room command for the workspace at `workspace`; a refusal or an
// uncertain outcome goes to the status line in its display form.
void run_room_command(CommandContext& context, std::size_t workspace, workspace_net::RoomAction action) {
    WorkspaceEditor& e = context.editor;
    if (workspace >= e.settings.workspaces.size()) return;
    const storage::Workspace& w = e.settings.workspaces[workspace];
    const workspace_net::Action command{workspace_net::Action::Room{workspace_json_digest_hex(w), std::move(action)}};
    const WorkspaceCommandOutcome outcome =
        execute_workspace_command(context, CommandCaller::LocalWindow, w.id, command);
    if (outcome.kind != OutcomeClass::Applied) e.status = display_form(outcome);
}

// The room window changes rooms only with the settings storage, or in a demo run.
bool room_storage_usable(CommandContext& context) {
    WorkspaceEditor& e = context.editor;
    if (e.storage_available || e.demo_running) return true;
    e.status = std::string(kRoomStorageUnavailable);
    return false;
}

// Trimmed, 1 to 100 bytes, unlike every other room name of the workspace ignoring ASCII case.
bool room_name_is_unique(const storage::Workspace& w, std::size_t room, std::string_view name) {
    const std::string_view trimmed = base::trim_unicode_white_space(name);
    if (trimmed.empty() || trimmed.size() > 100) return false;
    for (std::size_t i = 0; i < w.groups.size(); ++i)
        if (i != room && base::equal_ignoring_ascii_case(w.groups[i], trimmed)) return false;
    return true;
}

}  // namespace

void open_create_workspace(WindowState& state) { state.create_workspace_open = true; }

void create_workspace_from_dialog(WorkspaceEditor& editor) {
    WindowState& win = editor.window;
    if (auto created = create_workspace(editor, win.new_workspace_name, win.new_workspace_folder); !created) {
        editor.status = created.error();
        return;
    }
    win.new_workspace_name.clear();
    win.create_workspace_open = false;
}

void cancel_create_workspace(WindowState& state) {
    state.create_workspace_open = false;
    state.new_workspace_name.clear();
}

void load_workspace_drafts(WindowState& state, const storage::Settings& settings) {
    const std::size_t workspace = selected_workspace_index(state, settings);
    if (workspace >= settings.workspaces.size()) return;
    const storage::Workspace& w = settings.workspaces[workspace];
    if (state.workspace_drafts_loaded && state.workspace_drafts_loaded->workspace == w.id) return;
    state.workspace_settings_name = w.name;
    state.workspace_settings_folder = w.directory;
    state.workspace_drafts_loaded = WorkspaceDrafts{w.name, w.id, w.directory};
}

void save_workspace_settings_from_dialog(WorkspaceEditor& editor) {
    WindowState& win = editor.window;
    auto saved = save_workspace_dialog(editor, selected_workspace_index(win, editor.settings),
                                       win.workspace_settings_name, win.workspace_settings_folder);
    if (!saved) {
        editor.status = saved.error();
        return;
    }
    cancel_workspace_settings(win);
}

void cancel_workspace_settings(WindowState& state) {
    state.workspace_settings_open = false;
    state.workspace_drafts_loaded.reset();
}

WorkspaceDeleteGate workspace_delete_gate(const storage::Settings& settings, const DeskLists& desks,
                                          std::size_t workspace) {
    if (settings.workspaces.size() <= 1) return {false, "Create another workspace before deleting this one."};
    if (workspace < settings.workspaces.size() && workspace_has_live_desk(desks, settings.workspaces[workspace].id))
        return {false, "Stop all running or starting agents in this workspace before deleting it."};
    return {true, std::nullopt};
}

void request_workspace_deletion(WindowState& state, const storage::Settings& settings) {
    const std::size_t workspace = selected_workspace_index(state, settings);
    if (workspace < settings.workspaces.size()) state.workspace_deletion = settings.workspaces[workspace].id;
}

void confirm_workspace_deletion(WorkspaceEditor& editor) {
    WindowState& win = editor.window;
    if (!win.workspace_deletion) return;
    // A workspace that is gone is past the end: the deletion refuses.
    const std::size_t workspace =
        workspace_position(editor.settings, *win.workspace_deletion).value_or(editor.settings.workspaces.size());
    auto deleted = delete_workspace(editor, workspace);
    if (!deleted) {
        if (deleted.code() == FailureCode::manager_references_remain) {
            win.central_view = core::pages::kManagerTasks;
            win.settings_page_open = false;
            win.connections_page_open = false;
        }
        editor.status = deleted.error();
        return;
    }
    win.workspace_deletion.reset();
}

void browse_folders(WindowState& state, std::string_view start, const std::filesystem::path& home) {
    const std::string_view trimmed = base::trim_unicode_white_space(start);
    state.folder_browser_path = trimmed.empty() ? home.string() : std::string(trimmed);
}

void choose_folder(WindowState& state, std::string path) {
    if (state.workspace_settings_open) state.workspace_settings_folder = std::move(path);
    else if (state.create_workspace_open) state.new_workspace_folder = std::move(path);
    state.folder_browser_path.reset();
}

void open_room_window(WindowState& state, const storage::Settings& settings, storage::WorkspaceId workspace,
                      storage::GroupId room) {
    const std::optional<std::size_t> w = workspace_position(settings, workspace);
    if (!w) return;
    const std::optional<std::size_t> r = room_position(settings.workspaces[*w], room);
    if (!r) return;
    state.room_popup = RoomPopup{workspace, room, settings.workspaces[*w].groups[*r]};
}

void apply_room_window_request(CommandContext& context, RoomPopupRequest request) {
    WindowState& win = context.editor.window;
    if (!win.room_popup || request == RoomPopupRequest::None) return;
    const RoomPopup popup = *win.room_popup;
    const storage::Settings& settings = context.editor.settings;
    const std::optional<std::size_t> workspace = workspace_position(settings, popup.workspace);
    if (!workspace) return;
    const std::optional<std::size_t> room = room_position(settings.workspaces[*workspace], popup.room);
    if (!room) return;
    const storage::GroupId group = popup.room;
    switch (request) {
    case RoomPopupRequest::Rename:
        if (!room_storage_usable(context)) break;
        if (!room_name_is_unique(settings.workspaces[*workspace], *room, popup.name_edit)) {
            context.editor.status = std::string(kRoomNameRefusal);
            break;
        }
        run_room_command(context, *workspace, {workspace_net::RoomAction::Rename{group, popup.name_edit}});
        break;
    case RoomPopupRequest::ResetArrangement:
        if (!room_storage_usable(context)) break;
        run_room_command(context, *workspace, {workspace_net::RoomAction::Tidy{}});
        break;
    case RoomPopupRequest::OpenManager:
        win.selected_workspace = popup.workspace;
        win.manager_view_selection.clear();
        win.manager_view_selection.room_scope = group;
        win.central_view = core::pages::kManagers;
        win.settings_page_open = false;
        win.connections_page_open = false;
        break;
    case RoomPopupRequest::DeleteRoom: win.room_deletion = RoomKey{popup.workspace, popup.room}; break;
    case RoomPopupRequest::None: break;
    }
}

void confirm_room_deletion(CommandContext& context) {
    WindowState& win = context.editor.window;
    if (!win.room_deletion) return;
    const RoomKey target = *win.room_deletion;
    const storage::Settings& settings = context.editor.settings;
    const std::optional<std::size_t> workspace = workspace_position(settings, target.workspace);
    if (!workspace || !room_position(settings.workspaces[*workspace], target.room)) {
        win.room_deletion.reset();
        return;
    }
    run_room_command(context, *workspace, {workspace_net::RoomAction::Delete{target.room}});
    win.room_deletion.reset();
}

}  // namespace vantoril::window
