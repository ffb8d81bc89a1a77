/*
 * Draws whichever workspace and room dialogs the model holds and reports what the user did in
 * them. draw_workspace_dialogs passes one fresh actions value through the dialogs' functions;
 * buttons, keys and close boxes set fields in it, and the caller carries them out. Text fields
 * write through the model's string pointers, so drafts live with the caller from frame to frame. A
 * dialog is drawn for as long as its optional is filled, so a closing action takes effect only
 * once the caller empties that optional.
 */
#include "shell/view/workspace_dialogs.h"

#include <imgui.h>

#include <string>

#include <fmt/format.h>

#include "ui/frame.h"
#include "ui/palette.h"
#include "ui/text_field.h"
#include "core/central_views.h"
#include "shell/view/folder_browser.h"
#include "ui/panel.h"

namespace vantoril::window::view {
namespace {

// For the lines that say why a room can't be deleted yet.
constexpr ui::Color32 kRefusalRed = ui::Color32::rgb(0xFF8080);
constexpr float kSettingsHeadingSize = 17.0f;

// A dialog window, centred across the screen when it appears; false once its
// close box was clicked.
template <class F>
bool dialog(std::string_view title, float width, F&& body) {
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    // The pivot (0.5, 0) puts the window's top middle at this point: on a viewport 1200 wide
    // starting at 0, a 480-wide dialog spans 360 to 840. Set only on appearing, so the user can
    // drag the window afterwards.
    ImGui::SetNextWindowPos(ImVec2(viewport->GetCenter().x, viewport->Pos.y + kDialogTop), ImGuiCond_Appearing,
                            ImVec2(0.5f, 0.0f));
    // Equal least and greatest widths fix the width, while the auto-resize flag lets the height
    // follow the content.
    ImGui::SetNextWindowSizeConstraints(ImVec2(width, 0.0f), ImVec2(width, 10000.0f));
    // Starts true on each call; ImGui clears it in the frame of the click on the close box.
    // Nothing here remembers the click, so the caller must act on that frame's result.
    bool open = true;
    // ImGui needs a null-terminated string, which a string_view doesn't promise. The same text is
    // the window's ID unless it holds "###".
    const std::string name(title);
    // Begin returns false when there is nothing to draw, and the body is skipped then. End must
    // follow in either case, or ImGui's window stack is left unbalanced.
    if (ImGui::Begin(name.c_str(), &open, kDialogFlags)) body();
    ImGui::End();
    return open;
}

void draw_create_workspace_buttons(WorkspaceDialogsActions& a) {
    if (draw_button("Create")) a.create = true;
    ImGui::SameLine();
    if (draw_button("Cancel")) a.create_cancel = true;
}

// Both pointers in `d` must be set: they are dereferenced without a check.
void draw_create_workspace_dialog(const CreateWorkspaceDialog& d, WorkspaceDialogsActions& a) {
    const bool open = dialog(kCreateWorkspaceTitle, kCreateWorkspaceWidth, [&] {
        draw_label("Name");
        // Focus goes to the next widget, so this must stand before the field. Without the
        // appearing test it would pull the focus back to the name in every frame.
        if (ImGui::IsWindowAppearing()) ImGui::SetKeyboardFocusHere();
        ui::draw_text_field("##new-workspace-name", *d.name);
        draw_label("Project folder");
        ui::draw_text_field("##new-workspace-folder", *d.folder);
        if (draw_button(kBrowseFolders)) a.create_browse = true;
        ImGui::Spacing();
        draw_create_workspace_buttons(a);
    });
    if (!open) a.create_cancel = true;
}

// Unlike the create dialog, the close box has a flag of its own here, apart from Cancel. The name
// and folder pointers must not be null.
void draw_settings(ui::Frame& frame, const WorkspaceSettingsDialog& d, WorkspaceDialogsActions& a) {
    const bool open = dialog(kWorkspaceSettingsTitle, kWorkspaceSettingsWidth, [&] {
        // The heading: the workspace as saved, whatever the fields hold.
        flow_text(frame, d.saved_name, kSettingsHeadingSize, ui::TEXT);
        ImGui::Spacing();
        draw_label("Workspace name");
        ui::draw_text_field("##workspace-settings-name", *d.name);
        draw_label("Project folder");
        ui::draw_text_field("##workspace-settings-folder", *d.folder);
        if (draw_button(kBrowseFolders)) a.settings_browse = true;
        ImGui::Spacing();
        if (draw_button("Save")) a.settings_save = true;
        ImGui::SameLine();
        if (draw_button("Cancel")) a.settings_cancel = true;
        ImGui::Separator();
        // This only reports the wish to delete; the confirmation has its own dialog,
        // draw_delete_workspace.
        if (draw_button("Delete this workspace\u2026", d.can_delete)) a.settings_delete = true;
        // Shown whenever there is a note, whether or not deleting is allowed.
        if (d.delete_note) draw_wrapped_label(*d.delete_note);
    });
    if (!open) a.settings_closed = true;
}

void draw_delete_workspace(const std::string& name, WorkspaceDialogsActions& a) {
    const bool open = dialog(kDeleteWorkspaceTitle, kConfirmationWidth, [&] {
        // Zero wraps at the window's right edge. The push must be popped inside the same window,
        // before the body returns.
        ImGui::PushTextWrapPos(0.0f);
        draw_label(fmt::format("Delete \u201c{}\u201d from Brinmarsh Vantoril?", name));
        draw_label("This removes its saved launch profiles, conversation references, tasks, and stopped/exited desks from "
              "local Vantoril settings.");
        draw_label("The project folder and provider-owned conversation histories are not deleted.");
        ImGui::PopTextWrapPos();
        ImGui::Spacing();
        if (draw_button("Cancel")) a.delete_workspace_cancel = true;
        ImGui::SameLine();
        if (draw_button("Delete workspace")) a.delete_workspace_confirm = true;
    });
    if (!open) a.delete_workspace_cancel = true;
}

// The red reasons are independent of each other: two occupants in the last room give two lines.
// The button itself follows can_delete(), not these lines, so a new rule there needs a line here
// for the user to learn of it.
void draw_delete_room(const RoomDeletionFacts& f, WorkspaceDialogsActions& a) {
    const bool open = dialog(kDeleteRoomTitle, kConfirmationWidth, [&] {
        ImGui::PushTextWrapPos(0.0f);
        draw_label(fmt::format("Delete room \u201c{}\u201d from this workspace?", f.room_name));
        draw_label(fmt::format("{} occupied/reserved agents \u00b7 {} saved room references", f.occupants,
                          f.saved_references));
        ImGui::PopTextWrapPos();
        draw_wrapped_label("Deleting a room never stops providers or deletes project files. Saved launch/conversation "
                    "references for this empty room are removed.");
        if (f.occupants > 0) draw_wrapped_label("Move or stop every agent in this room first.", kRefusalRed);
        if (f.blocker) draw_wrapped_label(*f.blocker, kRefusalRed);
        if (f.last_room) draw_wrapped_label("The final room must be retained.", kRefusalRed);
        ImGui::Spacing();
        if (draw_button("Cancel")) a.delete_room_cancel = true;
        ImGui::SameLine();
        if (draw_button("Delete room", f.can_delete())) a.delete_room_confirm = true;
    });
    if (!open) a.delete_room_cancel = true;
}

// "Save name", "Manager", "Reset arrangement" and "Delete room…" each leave
// their request and close the window; "Close" only closes it.
void draw_room_popup_buttons(WorkspaceDialogsActions& a) {
    // Sets the request and the close flag together, so the caller gets both in the same frame.
    auto request = [&](std::string_view text, RoomPopupRequest r) {
        if (draw_button(text)) {
            a.room_request = r;
            a.room_popup_close = true;
        }
    };
    request("Save name", RoomPopupRequest::Rename);
    ImGui::SameLine();
    request("Manager", RoomPopupRequest::OpenManager);
    ImGui::SameLine();
    request("Reset arrangement", RoomPopupRequest::ResetArrangement);
    ImGui::SameLine();
    request("Delete room\u2026", RoomPopupRequest::DeleteRoom);
    ImGui::SameLine();
    if (draw_button("Close")) a.room_popup_close = true;
}

// The room's agent count and its name field: Enter saves the name as "Save
// name" does, Escape closes the window with nothing asked.
void draw_room_popup_body(const RoomPopupDialog& d, WorkspaceDialogsActions& a) {
    draw_label(fmt::format("{} agents", d.agents));
    draw_label("Room name");
    // Only in the first frame, so that the buttons below can take the focus later.
    if (ImGui::IsWindowAppearing()) ImGui::SetKeyboardFocusHere();
    const ui::TextFieldResponse field = ui::draw_text_field("##room-name-edit", *d.name_edit);
    if (field.escaped) a.room_popup_close = true;
    // Reports the same pair as the "Save name" button; the new name itself is already in
    // *d.name_edit.
    if (field.entered) {
        a.room_request = RoomPopupRequest::Rename;
        a.room_popup_close = true;
    }
    draw_room_popup_buttons(a);
}

void draw_room_popup(const RoomPopupDialog& d, WorkspaceDialogsActions& a) {
    // ImGui takes the ID from "###" onwards and shows only what precedes it. The window thus stays
    // the same one, with its position and focus, when the room's name in the title changes.
    const bool open = dialog(room_popup_title(d.room_name) + "###room-rename", kRoomWindowWidth,
                             [&] { draw_room_popup_body(d, a); });
    if (!open) a.room_popup_close = true;
}

// The action stays empty in a frame whose body isn't drawn, and the close box is reported apart
// from it.
void draw_project_folder_chooser(ui::Frame& frame, const Listing& listing, WorkspaceDialogsActions& a) {
    const bool open = dialog(kFolderChooserTitle, kFolderChooserWidth,
                             [&] { a.chooser_action = draw_folder_browser(frame, listing); });
    if (!open) a.chooser_closed = true;
}

}  // namespace

// Without the "###" suffix, which draw_room_popup adds for the window's ID.
std::string room_popup_title(std::string_view room_name) { return fmt::format("Room \u00b7 {}", room_name); }

// Each optional is tested on its own, so several dialogs can be drawn in one frame and report into
// the same result. The model is const, yet the strings its pointers lead to are edited.
WorkspaceDialogsActions draw_workspace_dialogs(ui::Frame& frame, const WorkspaceDialogsModel& model) {
    frame.begin_widgets();
    WorkspaceDialogsActions actions;
    if (model.create) draw_create_workspace_dialog(*model.create, actions);
    if (model.settings) draw_settings(frame, *model.settings, actions);
    if (model.delete_workspace) draw_delete_workspace(*model.delete_workspace, actions);
    if (model.room_popup) draw_room_popup(*model.room_popup, actions);
    if (model.delete_room) draw_delete_room(*model.delete_room, actions);
    // The chooser comes last so that it opens above the dialog it serves.
    if (model.chooser) draw_project_folder_chooser(frame, *model.chooser, actions);
    return actions;
}

}  // namespace vantoril::window::view
