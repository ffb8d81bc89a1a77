#pragma once
// The toolkit's button logic for items whose ids are hashed here rather than
// made by the toolkit's GetID, which is what keeps an id alive: the id is kept
// alive first, so a press held through frames without input (the frame after
// a press, a slow click) still ends in a click instead of being dropped.
#include <imgui.h>
#include <imgui_internal.h>

namespace vantoril::ui {

inline bool button_behavior(const ImRect& bb, ImGuiID id, bool* hovered, bool* held, ImGuiButtonFlags flags = 0) {
    ImGui::KeepAliveID(id);
    return ImGui::ButtonBehavior(bb, id, hovered, held, flags);
}

}  // namespace vantoril::ui
