/*
 * Turns requests from the workspace and room windows into changes of WindowState and the stored
 * settings. Pending deletions and the room window hold identities rather than positions, and their
 * handlers look the position up again just before acting, because positions shift when an earlier
 * item goes away. Deleting takes two calls: one stores the target and opens the question, the
 * other reads that target and carries it out. Refusals travel back as a Result, whose text is put
 * in the editor's status.
 */
#include "commands/workspace_dialogs.h"

#include "base/text.h"

namespace vantoril::window {
namespace {

// Room changes from the window need the settings storage, or a demo, whose
// changes stay in memory.
bool room_changes_allowed(const WorkspaceEditor& e) { return e.storage_available || e.demo_running; }

// "Save name" of the room window: the trimmed name, 1 to 100 bytes and unlike
// every other room's name of the workspace (ASCII case folded).
Result<void> rename_room(WorkspaceEditor& e, std::size_t workspace, storage::GroupId room, std::string_view name) {
    if (!room_changes_allowed(e)) return fail(std::string(kRoomStorageUnavailable));
    storage::Workspace& w = e.settings.workspaces[workspace];
    const std::optional<std::size_t> at = room_position(w, room);
    // A room that is already gone counts as success with nothing changed, so the caller writes no
    // status text.
    if (!at) return {};
    const std::string_view trimmed = base::trim_unicode_white_space(name);
    bool unique = true;
    // The room's own position is skipped so that changing only the case of its name works: "lab"
    // may become "Lab", but not while another room is called "LAB". Letters outside ASCII are not
    // folded, so "é" and "É" count as different.
    for (std::size_t i = 0; i < w.groups.size(); ++i)
        if (i != *at && base::equal_ignoring_ascii_case(w.groups[i], trimmed)) unique = false;
    // The length is counted in bytes after trimming: 50 two-byte letters just fit, 51 make 102
    // bytes and are refused.
    if (trimmed.empty() || trimmed.size() > 100 || !unique) return fail(std::string(kRoomNameRefused));
    // The copy has to be taken before the assignment below. `w` refers into e.settings, so a copy
    // made later would already hold the new name and could not serve as the earlier state.
    storage::Settings copy = e.settings;
    w.groups[*at] = std::string(trimmed);
    return save_or_restore(e, copy, "rename room");
}

// "Reset arrangement" of the room window: every room of the workspace back to
// its place in the grid.
Result<void> reset_arrangement(WorkspaceEditor& e, std::size_t workspace) {
    if (!room_changes_allowed(e)) return fail(std::string(kRoomStorageUnavailable));
    storage::Settings copy = e.settings;
    // Only the stored frames go; the rooms in `groups` keep their names and order.
    e.settings.workspaces[workspace].room_frames.clear();
    return save_or_restore(e, copy, "reset arrangement");
}

}  // namespace

void open_create_workspace(WindowState& state, const storage::Settings& settings) {
    state.create_workspace_open = true;
    state.terminal_typing_active = false;
    if (!base::trim_unicode_white_space(state.new_workspace_folder).empty()) return;
    const std::size_t selected = selected_workspace_index(state, settings);
    // With no valid selection the index is past the end and the field stays blank.
    if (selected < settings.workspaces.size()) state.new_workspace_folder = settings.workspaces[selected].directory;
}

void create_workspace_from_dialog(WorkspaceEditor& editor) {
    WindowState& win = editor.window;
    if (auto created = create_workspace(editor, win.new_workspace_name, win.new_workspace_folder); !created) {
        editor.status = created.error();
        return;
    }
    // The refusal of an earlier try no longer holds.
    editor.status.clear();
    // The folder field is not emptied here, so the next opening finds it filled and does not
    // replace it with the selected workspace's folder.
    win.new_workspace_name.clear();
    win.create_workspace_open = false;
}

void cancel_create_workspace(WindowState& state) {
    state.create_workspace_open = false;
    state.new_workspace_name.clear();
}

// The drafts name their workspace by identity, not position, so deleting an
// earlier workspace keeps them.
void load_workspace_drafts(WindowState& state, const storage::Settings& settings) {
    const std::size_t workspace = selected_workspace_index(state, settings);
    if (workspace >= settings.workspaces.size()) return;
    const storage::Workspace& w = settings.workspaces[workspace];
    // Leaving early for the same id protects what the user is typing when this is called
    // repeatedly. Selecting another workspace, say id 9 after id 7, reloads both fields and
    // replaces unsaved text.
    if (state.workspace_drafts_loaded && state.workspace_drafts_loaded->workspace == w.id) return;
    state.workspace_settings_name = w.name;
    state.workspace_settings_folder = w.directory;
    state.workspace_drafts_loaded = WorkspaceDrafts{w.name, w.id, w.directory};
}

void save_workspace_settings_from_dialog(WorkspaceEditor& editor) {
    WindowState& win = editor.window;
    auto saved = save_workspace_dialog(editor, selected_workspace_index(win, editor.settings),
                                       win.workspace_settings_name, win.workspace_settings_folder);
    // On failure the window and its drafts stay as they are, so the user can correct the entry and
    // save again.
    if (!saved) {
        editor.status = saved.error();
        return;
    }
    // Success closes the same way as Cancel: with the loaded marker gone, the next load reads the
    // fields from the saved settings again.
    cancel_workspace_settings(win);
}

void cancel_workspace_settings(WindowState& state) {
    state.workspace_settings_open = false;
    // Only the marker is dropped; the two text fields keep their old contents until
    // load_workspace_drafts overwrites them.
    state.workspace_drafts_loaded.reset();
}

WorkspaceDeleteGate workspace_delete_gate(const storage::Settings& settings, const DeskLists& desks,
                                          std::size_t workspace) {
    // Tested first, so a sole workspace gets this note even while its agents are running.
    if (settings.workspaces.size() <= 1) return {false, "Create another workspace before deleting this one."};
    if (workspace < settings.workspaces.size() && workspace_has_live_desk(desks, settings.workspaces[workspace].id))
        return {false, "Stop all running or starting agents in this workspace before deleting it."};
    return {true, std::nullopt};
}

void request_workspace_deletion(WindowState& state, const storage::Settings& settings) {
    const std::size_t workspace = selected_workspace_index(state, settings);
    // Storing the id keeps the confirmation on the workspace it was asked for, even if the list or
    // the selection changes before the answer.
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
        // This refusal has a remedy elsewhere, so the view changes as well. The settings and
        // connections flags are cleared together with the view change, as they are for OpenManager
        // below.
        if (deleted.code() == FailureCode::manager_references_remain) {
            win.central_view = core::pages::kManagerTasks;
            win.settings_page_open = false;
            win.connections_page_open = false;
        }
        editor.status = deleted.error();
        return;
    }
    // Reached only on success. After a refusal the target stays set, so confirming again retries
    // the same workspace.
    win.workspace_deletion.reset();
}

void browse_folders(WindowState& state, std::string_view start, const std::filesystem::path& home) {
    const std::string_view trimmed = base::trim_unicode_white_space(start);
    state.folder_browser_path = trimmed.empty() ? home.string() : std::string(trimmed);
}

void choose_folder(WindowState& state, std::string path) {
    // Workspace settings win when both windows are open. With neither open the path is dropped,
    // yet the chooser still closes.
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
    // The room's current name becomes the starting text of the edit field; typing changes this
    // copy and not the settings until Rename is requested. When the workspace or room is not
    // found, a room window that was already open is left alone.
    state.room_popup = RoomPopup{workspace, room, settings.workspaces[*w].groups[*r]};
}

void apply_room_window_request(CommandContext& context, RoomPopupRequest request) {
    WindowState& win = context.editor.window;
    if (!win.room_popup || request == RoomPopupRequest::None) return;
    // Copied so that the target and the typed name stay fixed for the whole request, whatever
    // happens to the window state meanwhile.
    const RoomPopup popup = *win.room_popup;
    const storage::Settings& settings = context.editor.settings;
    const std::optional<std::size_t> workspace = workspace_position(settings, popup.workspace);
    // A request for a room or workspace that has gone is dropped without a status text, unlike the
    // confirmation in confirm_room_deletion.
    if (!workspace || !room_position(settings.workspaces[*workspace], popup.room)) return;
    const storage::GroupId group = popup.room;
    switch (request) {
    case RoomPopupRequest::Rename:
        if (auto renamed = rename_room(context.editor, *workspace, popup.room, popup.name_edit); !renamed)
            context.editor.status = renamed.error();
        break;
    case RoomPopupRequest::ResetArrangement:
        if (auto reset = reset_arrangement(context.editor, *workspace); !reset) context.editor.status = reset.error();
        break;
    case RoomPopupRequest::OpenManager:
        win.selected_workspace = popup.workspace;
        // Clearing comes before the scope is set, so that no earlier manager selection is combined
        // with this room.
        win.manager_view_selection.clear();
        win.manager_view_selection.room_scope = group.value();
        win.central_view = core::pages::kManagers;
        win.settings_page_open = false;
        win.connections_page_open = false;
        break;
    // Nothing is deleted yet; this only records the target that confirm_room_deletion reads.
    case RoomPopupRequest::DeleteRoom: win.room_deletion = RoomKey{popup.workspace, popup.room}; break;
    case RoomPopupRequest::None: break;
    }
}

void confirm_room_deletion(CommandContext& context) {
    WindowState& win = context.editor.window;
    if (!win.room_deletion) return;
    // A copy, because the optional it comes from is reset before the deletion runs.
    const RoomKey target = *win.room_deletion;
    const storage::Settings& settings = context.editor.settings;
    const std::optional<std::size_t> workspace = workspace_position(settings, target.workspace);
    if (!workspace || !room_position(settings.workspaces[*workspace], target.room)) {
        win.room_deletion.reset();
        context.editor.status = "Room no longer exists";
        return;
    }
    const std::optional<std::size_t> room = room_position(settings.workspaces[*workspace], target.room);
    // Reset before the attempt, so a refused room deletion also ends the confirmation, whereas a
    // refused workspace deletion stays pending.
    win.room_deletion.reset();
    delete_room(context.editor, *workspace, *room);
}

}  // namespace vantoril::window
