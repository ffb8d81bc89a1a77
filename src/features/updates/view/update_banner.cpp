/*
 * Draws the update button and its dialog anew in each frame from the shared UpdateState. The title
 * bar button sets dialog_open, which the dialog reads later in the same frame. What the user
 * presses in the dialog either changes the state directly or comes back as actions for the caller,
 * which starts the work.
 */
#include "features/updates/view/update_banner.h"

#include <imgui.h>

#include <string>

#include "ui/frame.h"

namespace vantoril::updates::view {
namespace {

const ImVec4 kErrorColour{1.0f, 0x80 / 255.0f, 0x80 / 255.0f, 1.0f};  // #FF8080

// Paints an arc of 4.2 radians, about 240 degrees, whose start moves 6 radians a second, so one
// turn takes just over a second.
void spinner() {
    ImDrawList& painter = *ImGui::GetWindowDrawList();
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const float r = 7.0f, t = static_cast<float>(ImGui::GetTime()) * 6.0f;
    painter.PathArcTo(ImVec2(at.x + r + 1, at.y + r + 1), r, t, t + 4.2f, 16);
    painter.PathStroke(IM_COL32(0x00, 0xED, 0xFF, 0xFF), 0, 2.0f);
    // Painting on the draw list does not move the layout cursor; this reserves the 16 by 16 pixels
    // the arc covers, so the text after SameLine lands beside it.
    ImGui::Dummy(ImVec2(2 * r + 2, 2 * r + 2));
}

void text(std::string_view s) { ImGui::TextUnformatted(s.data(), s.data() + s.size()); }

// The dialog's body; sets the actions of its buttons.
void draw_update_dialog(ui::Frame& frame, UpdateState& state, UpdateUiActions& actions) {
    // Needs a known release: update_status_ui returns early without one and so never gets here.
    const Release& release = *state.release;
    text("Version " + release.version);
    ImGui::PushTextWrapPos(0.0f);
    text(release.notes);
    // An error is shown above the buttons, not instead of them, so a failed download can be
    // started again from here.
    if (state.error) {
        ImGui::PushStyleColor(ImGuiCol_Text, kErrorColour);
        text(*state.error);
        ImGui::PopStyleColor();
    }
    if (state.downloading) {
        frame.repaint().request_after(std::chrono::milliseconds(100));  // the spinner turns
        spinner();
        ImGui::SameLine();
        text(kDownloadingNote);
    } else if (!state.installer) {
        if (ImGui::Button(std::string(kDownloadButton).c_str())) actions.start_download = true;
    } else {
        text(kInstallWarning);
        if (ImGui::Button(std::string(kInstallButton).c_str())) {
            // The state keeps the confirmation beyond this frame, while actions.confirmed reports
            // it for this frame only.
            state.install_confirmed = true;
            state.dialog_open = false;
            actions.confirmed = true;
        }
    }
    ImGui::PopTextWrapPos();
    // Hides the dialog and nothing else: a running download goes on, and the title bar button
    // opens the dialog again.
    if (ImGui::Button(std::string(kLaterButton).c_str())) state.dialog_open = false;
}

}  // namespace

std::optional<std::string> update_button_label(const UpdateState& state) {
    if (!state.release) return std::nullopt;
    if (state.downloading) return std::string(kDownloadingLabel);
    return "Update " + state.release->version + " available";
}

UpdateUiActions update_status_ui(ui::Frame& frame, UpdateState& state, ui::Rect title_bar) {
    UpdateUiActions actions;
    const std::optional<std::string> label = update_button_label(state);
    // Without a release the dialog is skipped too, even if dialog_open is still set.
    if (!label) return actions;
    frame.begin_widgets();

    const ImVec2 size = ImGui::CalcTextSize(label->c_str());
    const ImVec2 padding = ImGui::GetStyle().FramePadding;
    // The window is exactly as large as its button. A label of 120 by 16 with padding 8 and 4
    // gives 136 by 24; with the bar's right edge at 1200 the window starts at 1200 - 260 - 136 =
    // 804.
    const float width = size.x + 2 * padding.x, height = size.y + 2 * padding.y;
    ImGui::SetNextWindowPos(ImVec2(title_bar.right - kButtonRightGap - width, title_bar.center().y - height * 0.5f));
    ImGui::SetNextWindowSize(ImVec2(width, height));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    if (ImGui::Begin("##update-button", nullptr,
                     ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoMove |
                         ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoFocusOnAppearing)) {
        ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(0.0f, 0xED / 255.0f, 1.0f, 1.0f));
        if (ImGui::Button(label->c_str(), ImVec2(width, height))) state.dialog_open = true;
        ImGui::PopStyleColor();
    }
    // ImGui requires End after each Begin, whatever Begin returned, so it stands outside the if.
    ImGui::End();
    ImGui::PopStyleVar(2);

    if (state.dialog_open) {
        bool open = true;
        const ImVec2 screen = ImGui::GetIO().DisplaySize;
        // Height 0 lets ImGui fit the content. ImGuiCond_Appearing applies size and position when
        // the dialog appears, so a user's move lasts while it is open.
        ImGui::SetNextWindowSize(ImVec2(520, 0), ImGuiCond_Appearing);
        ImGui::SetNextWindowPos(ImVec2(screen.x * 0.5f, screen.y * 0.35f), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
        const std::string title = std::string(kDialogTitle) + "###update-dialog";
        if (ImGui::Begin(title.c_str(), &open, ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings))
            draw_update_dialog(frame, state, actions);
        ImGui::End();
        if (!open) state.dialog_open = false;
    }
    return actions;
}

}  // namespace vantoril::updates::view
