#include "shell/view/error_details.h"

#include <imgui.h>

#include <algorithm>
#include <string>

#include "ui/frame.h"
#include "ui/input_events.h"

namespace vantoril::window::view {

ErrorDetailsActions draw_error_details(ui::Frame& frame, ui::Rect screen, std::string_view text) {
    frame.begin_widgets();
    ErrorDetailsActions actions;
    ImGui::SetNextWindowPos(ImVec2(screen.center().x, screen.top + kErrorDetailsTop), ImGuiCond_Appearing,
                            ImVec2(0.5f, 0.0f));
    // As wide as given; as tall as the button and the text, the text at most 400
    // high (a scroll area beyond that). Measured before the window begins, so
    // that the first frame already has its final size.
    const ImGuiStyle& style = ImGui::GetStyle();
    const std::string full(text);
    const float inner_width = kErrorDetailsWidth - 2 * style.WindowPadding.x;
    const float text_height = ImGui::CalcTextSize(full.c_str(), nullptr, false, inner_width).y + 2.0f;
    const bool fits = text_height <= kErrorDetailsMaxTextHeight;
    const float area_height = fits ? text_height : kErrorDetailsMaxTextHeight;
    const float height = ImGui::GetFrameHeight() + 2 * style.WindowPadding.y + ImGui::GetFrameHeight() +
                         style.ItemSpacing.y + area_height;
    ImGui::SetNextWindowSize(ImVec2(kErrorDetailsWidth, height));
    bool open = true;
    const std::string title(kErrorDetailsTitle);
    if (ImGui::Begin(title.c_str(), &open,
                     ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoResize |
                         ImGuiWindowFlags_NoScrollbar)) {
        if (ImGui::Button(std::string(kCopyFullError).c_str())) {
            ImGui::SetClipboardText(full.c_str());
            actions.copied = true;
        }
        ImGui::BeginChild("##error-text", ImVec2(inner_width, area_height), false,
                          ImGuiWindowFlags_NoBackground | (fits ? ImGuiWindowFlags_NoScrollbar : 0));
        ImGui::PushTextWrapPos(0.0f);
        ImGui::TextUnformatted(full.c_str());
        ImGui::PopTextWrapPos();
        ImGui::EndChild();
        // Escape closes it as the close box does, while it has the focus.
        if (ImGui::IsWindowFocused(ImGuiFocusedFlags_RootAndChildWindows) && ImGui::IsKeyPressed(ui::key::ESCAPE, false))
            open = false;
    }
    ImGui::End();
    actions.close = !open;
    return actions;
}

}  // namespace vantoril::window::view
