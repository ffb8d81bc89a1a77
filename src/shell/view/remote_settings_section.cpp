/*
 * Edits a remote workspace's name and project folder as a draft and turns button presses into
 * actions queued on f.actions, without changing the workspace document itself. The draft lives in
 * the section object from frame to frame, while the folder being browsed lives in the session as
 * folder_browse. Setting folder_browse makes documents() ask for that folder's listing,
 * draw_folders() shows the listing once f.find returns it, and a picked folder goes back into the
 * draft. follow_remote_settings_draft has to run before the fields, because they show the draft as
 * it leaves it.
 */
#include "shell/view/remote_settings_section.h"

#include <imgui.h>

#include <algorithm>
#include <string>
#include <vector>

#include "shell/remote_workspace_settings.h"
#include "shell/view/folder_browser.h"
#include "ui/frame.h"
#include "ui/json_tree.h"
#include "ui/panel.h"

namespace vantoril::window::view {
namespace {

const ui::Color32 kSettingsErrorColour = ui::Color32::rgb(0xFF6A8A);

// The value is written back when ImGui reports an edit and is otherwise left alone.
void settings_text_field(const char* id, std::string& value, float width) {
    // At least 1024 bytes stay free for typing or pasting within one frame: a 5000-byte value gets
    // a 6024-byte buffer, a short one gets 4096. The zero fill also ends the string, since copy()
    // writes no terminator.
    std::vector<char> buffer(std::max<std::size_t>(value.size() + 1024, 4096), '\0');
    value.copy(buffer.data(), std::min(value.size(), buffer.size() - 1));
    ImGui::SetNextItemWidth(width);
    if (ImGui::InputText(id, buffer.data(), buffer.size())) value = buffer.data();
}

class RemoteSettingsSection final : public RemoteSectionView {
public:
    std::vector<RemotePart> parts() const override { return {RemotePart::WorkspaceSettings}; }

    std::vector<document_sync::Document> documents(RemotePart part, const RemoteSessionView& session) const override {
        // The test is on the optional, not on the path, so an empty path still counts as browsing
        // and is asked for.
        if (part != RemotePart::WorkspaceSettings || !session.folder_browse) return {};
        return {document_sync::Document{document_sync::Document::Folders{*session.folder_browse}}};
    }

    void draw(RemotePart part, RemoteSectionFrame& f) override {
        if (part != RemotePart::WorkspaceSettings || !f.workspace) return;
        ImGui::PushID("remote-settings");
        ImGui::PushStyleColor(ImGuiCol_Text, ImGui::ColorConvertU32ToFloat4(col(ui::Color32::rgb(0xF4F4F5))));
        draw_label("Host settings");
        ImGui::PopStyleColor();
        ImGui::Separator();
        if (follow_remote_settings_draft(draft_, *f.workspace)) {
            draw_wrapped_label(kHostSettingsChanged, kSettingsErrorColour);
            if (draw_button("Reload host settings and discard draft")) {
                // The second call comes before the fields are drawn, so they show its result in
                // this same frame.
                draft_.revision.reset();
                follow_remote_settings_draft(draft_, *f.workspace);
            }
        }
        const float width = std::min(ImGui::GetContentRegionAvail().x, 480.0f);
        draw_label("Workspace name");
        settings_text_field("##settings-name", draft_.name, width);
        draw_label("Host project folder");
        settings_text_field("##settings-directory", draft_.directory, width);
        if (draw_button("Choose project folder", f.allowed)) {
            // Browsing starts from the folder as typed in the draft, saved or not. The set
            // returned by documents() changes with it, hence the refresh.
            f.session.folder_browse = draft_.directory;
            f.refresh_now();
        }
        if (f.session.folder_browse) draw_folders(f);
        // The action is optional: when none can be made from the draft, the click queues nothing.
        if (draw_button("Save workspace settings", f.allowed))
            if (auto save = remote_save_settings_action(draft_)) f.actions.push_back(std::move(*save));
        if (ImGui::CollapsingHeader("Workspace details")) ui::draw_json_value_tree(*f.workspace);
        if (ImGui::CollapsingHeader("Delete workspace"))
            delete_workspace_on_host_section(f.connected, f.allowed, *f.workspace, f.actions);
        ImGui::PopID();
    }

private:
    void draw_folders(RemoteSectionFrame& f) {
        ImGui::PushID("folders");
        // The key has to be built from the same path as in documents(), or the lookup misses the
        // listing that was asked for.
        const json::Value* document =
            f.find(document_sync::Document{document_sync::Document::Folders{*f.session.folder_browse}});
        const std::optional<Result<Listing>> listing =
            document ? std::optional<Result<Listing>>(read_remote_folder_listing(*document)) : std::nullopt;
        if (!listing) {
            draw_wrapped_label("Loading host folders\u2026");
        } else if (!listing->ok()) {
            draw_wrapped_label(listing->error(), ui::Color32::rgb(0xFF6A8A));
        } else if (const std::optional<FolderBrowserAction> action = draw_folder_browser(f.frame, listing->value())) {
            if (action->kind == FolderBrowserAction::Kind::Navigate) {
                f.session.folder_browse = action->path;
                f.refresh_now();
            } else {
                // Picking a folder changes the draft alone; the host hears of it through "Save
                // workspace settings".
                draft_.directory = action->path;
                f.session.folder_browse.reset();
            }
        }
        // Stands outside the branches above, so browsing can also be left while the listing loads
        // or after it failed.
        if (draw_button("Cancel folder selection")) f.session.folder_browse.reset();
        ImGui::PopID();
    }

    RemoteWorkspaceSettingsDraft draft_;
};

}  // namespace

// No further confirmation: the host decides and answers the action.
void delete_workspace_on_host_section(bool connected, bool administration, const json::Value& workspace,
                                      std::vector<workspace_net::Action>& actions) {
    draw_wrapped_label(kDeleteWorkspaceSentence);
    if (draw_button("Confirm delete workspace on host", connected && administration))
        actions.push_back(remote_delete_workspace_action(workspace));
}

std::unique_ptr<RemoteSectionView> make_remote_settings_section() { return std::make_unique<RemoteSettingsSection>(); }

}  // namespace vantoril::window::view
