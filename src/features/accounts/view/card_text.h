#pragma once
// The text pieces the account cards draw with.
#include <imgui.h>

#include <string_view>

namespace vantoril::account::view {

inline const ImVec4 kRed{0xEB / 255.0f, 0x6E / 255.0f, 0x69 / 255.0f, 1.0f};
inline const ImVec4 kAmber{0xDC / 255.0f, 0xAA / 255.0f, 0x46 / 255.0f, 1.0f};

// A heading in white.
inline void strong(std::string_view text) {
    ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(1, 1, 1, 1));
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    ImGui::PopStyleColor();
}

// Text wrapped at the window's edge.
inline void sentence(std::string_view text) {
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    ImGui::PopTextWrapPos();
}

inline void space() { ImGui::Dummy(ImVec2(0, 6)); }

// A rule with space above and below.
inline void separator() {
    space();
    ImGui::Separator();
    space();
}

// The text after a turning spinner.
inline void draw_spinner_line(std::string_view text) {
    static constexpr const char* kTurns[] = {"|", "/", "-", "\\"};
    ImGui::TextUnformatted(kTurns[static_cast<int>(ImGui::GetTime() * 8) % 4]);
    ImGui::SameLine();
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
}

}  // namespace vantoril::account::view
