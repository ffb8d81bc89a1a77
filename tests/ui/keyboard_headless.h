#pragma once
// Keyboard navigation for headless toolkit tests, with the window library's
// key codes as the window feeds them.
#include <imgui.h>

#include "ui/input_events.h"

namespace vantoril::ui::testing {

inline ImGuiIO& enable_keyboard_navigation() {
    ImGuiIO& io = ImGui::GetIO();
    io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
    io.KeyMap[ImGuiKey_Space] = key::SPACE;
    io.KeyMap[ImGuiKey_Enter] = key::ENTER;
    io.KeyMap[ImGuiKey_Escape] = key::ESCAPE;
    io.KeyMap[ImGuiKey_Tab] = key::TAB;
    io.KeyMap[ImGuiKey_LeftArrow] = key::LEFT;
    io.KeyMap[ImGuiKey_RightArrow] = key::RIGHT;
    io.KeyMap[ImGuiKey_UpArrow] = key::UP;
    io.KeyMap[ImGuiKey_DownArrow] = key::DOWN;
    return io;
}

}  // namespace vantoril::ui::testing
