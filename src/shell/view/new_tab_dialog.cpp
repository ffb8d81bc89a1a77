/*
 * Draws the "New tab" window afresh each frame from a dialog state the caller keeps, and hands
 * back a request in the frame "Build tab" is pressed. show_new_tab_window does nothing unless
 * dialog.open is set; otherwise it places the window and lets draw_new_tab_dialog_body fill it.
 * The body writes the user's edits straight into the dialog, so the description, the chosen
 * builder and the open flag carry over to the next frame.
 */
#include "shell/view/new_tab_dialog.h"

#include <imgui.h>

#include <vector>

#include "ui/frame.h"
#include "ui/palette.h"
#include "ui/text_field.h"
#include "ui/panel.h"
#include "shell/view/workspace_dialogs.h"

namespace vantoril::window::view {

std::optional<NewTabRequest> draw_new_tab_dialog_body(ui::Frame& frame, NewTabDialog& dialog,
                                                      std::span<const NewTabAgentEntry> agents,
                                                      std::span<const providers::ProviderCli> providers) {
    (void)frame;
    std::optional<NewTabRequest> request;
    draw_wrapped_label(kNewTabIntro, ui::TEXT);
    ImGui::Dummy(ImVec2(1, 4));
    const float right = ImGui::GetCursorScreenPos().x + ImGui::GetContentRegionAvail().x;
    // Keeps the next item on the current line if it ends before `right`, else starts a new line.
    // It must follow a drawn item, because SameLine goes back to that item's line. With `right` at
    // 500 and the cursor at 430, an item 60 wide stays (490) and one 80 wide wraps (510).
    auto wrap_after = [&](float next_width) {
        ImGui::SameLine();
        if (ImGui::GetCursorScreenPos().x + next_width > right) ImGui::NewLine();
    };
    ImGui::TextColored(ImGui::ColorConvertU32ToFloat4(col(ui::TEXT_MUTED)), "Start from:");
    for (const StartingText& s : new_tab_starting_texts()) {
        const std::string name(s.name);
        wrap_after(ImGui::CalcTextSize(name.c_str()).x + 2 * ImGui::GetStyle().FramePadding.x);
        // A starting text replaces whatever was typed so far; it is not appended.
        if (ImGui::SmallButton(name.c_str())) dialog.description = std::string(s.text);
    }
    ImGui::PushItemWidth(-1.0f);
    ui::draw_text_area("##new-tab-description", dialog.description, std::string(kNewTabHint).c_str(),
                   6 * ImGui::GetTextLineHeight() + 2 * ImGui::GetStyle().FramePadding.y);
    ImGui::PopItemWidth();
    ImGui::Dummy(ImVec2(1, 6));
    draw_label("Who builds it");
    // Runs before the options are compared with dialog.builder, so a builder set here already
    // shows as selected in this frame.
    choose_default_builder(dialog, agents, providers);
    const std::vector<BuilderOption> options = builder_options(agents, providers);
    for (std::size_t i = 0; i < options.size(); ++i) {
        const BuilderOption& option = options[i];
        if (i > 0) wrap_after(ImGui::CalcTextSize(option.label.c_str()).x);
        // Agents may share a name and provider: each option has its own id.
        ImGui::PushID(static_cast<int>(i));
        // The explicit width matters: a Selectable of width 0 would stretch to the right edge and
        // leave no room for wrap_after to place another beside it.
        if (ImGui::Selectable(option.label.c_str(), option.value == dialog.builder, 0,
                              ImVec2(ImGui::CalcTextSize(option.label.c_str()).x, 0)))
            dialog.builder = option.value;
        ImGui::PopID();
    }
    if (!dialog.status.empty())
        ImGui::TextColored(ImGui::ColorConvertU32ToFloat4(col(ui::ACCENT_CYAN)), "%s", dialog.status.c_str());
    ImGui::Dummy(ImVec2(1, 6));
    if (draw_button("Build tab", build_tab_enabled(dialog))) request = build_tab_request(dialog);
    ImGui::SameLine();
    if (draw_button("Cancel")) dialog.open = false;
    return request;
}

std::optional<NewTabRequest> show_new_tab_window(ui::Frame& frame, NewTabDialog& dialog,
                                                 std::span<const NewTabAgentEntry> agents,
                                                 std::span<const providers::ProviderCli> providers) {
    if (!dialog.open) return std::nullopt;
    frame.begin_widgets();
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(ImVec2(viewport->GetCenter().x, viewport->Pos.y + kDialogTop), ImGuiCond_Appearing,
                            ImVec2(0.5f, 0.0f));
    ImGui::SetNextWindowSize(ImVec2(kNewTabWindowWidth, 0.0f), ImGuiCond_Appearing);
    bool keep = true;
    std::optional<NewTabRequest> request;
    if (ImGui::Begin("New tab", &keep, ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings))
        request = draw_new_tab_dialog_body(frame, dialog, agents, providers);
    // Dear ImGui wants End after every Begin, even when Begin returned false and the body was
    // skipped.
    ImGui::End();
    // Cancel clears dialog.open inside the body, the title bar clears `keep`; joining both means
    // neither can undo the other.
    dialog.open = dialog.open && keep;
    return request;
}

}  // namespace vantoril::window::view
