#include "shell/view/folder_browser.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "ui/frame.h"

namespace vantoril::window::view {

namespace {

// A button that shows its whole text; the toolkit would hide what follows a
// "##" in a label, and folder names may hold one.
bool literal_button(const std::string& text) {
    const ImGuiStyle& style = ImGui::GetStyle();
    const ImVec2 text_size = ImGui::CalcTextSize(text.data(), text.data() + text.size());
    const bool clicked =
        ImGui::Button("##folder", ImVec2(text_size.x + 2 * style.FramePadding.x, text_size.y + 2 * style.FramePadding.y));
    const ImVec2 at = ImGui::GetItemRectMin();
    ImGui::GetWindowDrawList()->AddText(ImVec2(at.x + style.FramePadding.x, at.y + style.FramePadding.y),
                                        ImGui::GetColorU32(ImGuiCol_Text), text.data(), text.data() + text.size());
    return clicked;
}

// The height of the scroll area's content: the error label and the rows.
float folder_list_height(const Listing& listing) {
    const float spacing = ImGui::GetStyle().ItemSpacing.y;
    float height = 0.0f;
    int items = 0;
    if (listing.error) {
        height += ImGui::CalcTextSize(listing.error->data(), listing.error->data() + listing.error->size()).y;
        ++items;
    }
    height += static_cast<float>(listing.folders.size()) * ImGui::GetFrameHeight();
    items += static_cast<int>(listing.folders.size());
    return items == 0 ? 0.0f : height + static_cast<float>(items - 1) * spacing;
}

}  // namespace

std::optional<FolderBrowserAction> draw_folder_browser(ui::Frame& frame, const Listing& listing) {
    frame.begin_widgets();
    std::optional<FolderBrowserAction> action;
    ImGui::TextUnformatted(listing.path.data(), listing.path.data() + listing.path.size());

    if (ImGui::Button(std::string(kParentFolder).c_str()) && listing.parent)
        action = FolderBrowserAction{FolderBrowserAction::Kind::Navigate, *listing.parent};
    ImGui::SameLine();
    ImGui::BeginDisabled(!listing.valid);
    if (ImGui::Button(std::string(kUseThisFolder).c_str()))
        action = FolderBrowserAction{FolderBrowserAction::Kind::Choose, listing.path};
    ImGui::EndDisabled();

    // As tall as its content up to the limit, in whole points (the toolkit
    // rounds a child's size down, which would cut the content and add a scroll
    // bar); nothing to show takes no room (a zero height would ask the toolkit
    // for all that is left).
    const float content_height = folder_list_height(listing);
    if (content_height <= 0.0f) return action;
    ImGui::BeginChild("##folder-entries", ImVec2(0.0f, std::ceil(std::min(content_height, kFolderListMaxHeight))),
                      false, ImGuiWindowFlags_NoBackground);
    if (listing.error) ImGui::TextUnformatted(listing.error->data(), listing.error->data() + listing.error->size());
    for (std::size_t i = 0; i < listing.folders.size(); ++i) {
        ImGui::PushID(static_cast<int>(i));
        if (literal_button(folder_row_label(listing.folders[i])))
            action = FolderBrowserAction{FolderBrowserAction::Kind::Navigate, listing.folders[i]};
        ImGui::PopID();
    }
    ImGui::EndChild();
    return action;
}

}  // namespace vantoril::window::view
