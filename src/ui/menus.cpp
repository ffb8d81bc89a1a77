#include "ui/menus.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <string>

#include "ui/frame.h"
#include "ui/widget_memory.h"

namespace vantoril::ui {
namespace {

constexpr float kMinScrolled = 64.0f;

// The content size a scroll area measured in its last frame.
struct MeasuredContent {
    Vec2 size;
};

void draw_menu_scroll(Frame& frame, float max_height, const std::function<void()>& contents) {
    ImGuiWindow* parent = ImGui::GetCurrentWindow();
    ImGuiID id = parent->GetID("menu-scroll");
    auto& measured = frame.memory().get_or_insert<MeasuredContent>(id);
    const Vec2 content = measured.size;
    float height = menu_scroll_height(content.y, max_height);
    bool scrolls = content.y > height;
    float width = content.x;
    if (scrolls) width = std::max(width + ImGui::GetStyle().ScrollbarSize, kMinScrolled);
    ImGui::BeginChild(id, ImVec2(std::max(width, 1.0f), std::max(height, 1.0f)), false,
                      ImGuiWindowFlags_NoSavedSettings);
    ImGuiWindow* child = ImGui::GetCurrentWindow();
    if (contents) contents();
    measured.size = {child->DC.CursorMaxPos.x - child->DC.CursorStartPos.x,
                     child->DC.CursorMaxPos.y - child->DC.CursorStartPos.y};
    ImGui::EndChild();
}

bool menu_button(const char* label) { return ImGui::MenuItem(label); }

}  // namespace

bool run_menu_popup(Frame& frame, std::string_view popup_id, Rect anchor, bool button_clicked,
                    const std::function<void()>& items) {
    (void)frame;
    std::string name(popup_id);
    ImGuiID id = ImGui::GetID(name.c_str());
    // The click settles the popup's state before the items run: a click on the
    // button opens it (a press outside an open menu has already closed it).
    if (button_clicked && !ImGui::IsPopupOpen(id, ImGuiPopupFlags_None)) ImGui::OpenPopupEx(id, ImGuiPopupFlags_None);
    ImGui::SetNextWindowPos(ImVec2(anchor.left, anchor.bottom), ImGuiCond_Appearing);
    if (!ImGui::BeginPopupEx(id, ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoTitleBar |
                                     ImGuiWindowFlags_NoSavedSettings))
        return false;
    if (items) items();
    ImGui::EndPopup();
    return true;
}

float tall_menu_max_height(float window_height) { return std::max(window_height - 40.0f, 80.0f); }

float menu_scroll_height(float content_height, float max_height) {
    float height = std::min(content_height, max_height);
    // While it scrolls the area keeps at least 64 points, but never more than the content.
    if (content_height > max_height) height = std::min(std::max(height, kMinScrolled), content_height);
    return std::max(height, 0.0f);
}

void draw_tall_menu_scroll(Frame& frame, const std::function<void()>& contents) {
    draw_menu_scroll(frame, tall_menu_max_height(ImGui::GetIO().DisplaySize.y), contents);
}

void draw_bounded_menu_scroll(Frame& frame, float max_height, const std::function<void()>& contents) {
    draw_menu_scroll(frame, max_height, contents);
}

std::string_view workspace_menu_choice_label(WorkspaceMenuChoice choice) {
    switch (choice) {
        case WorkspaceMenuChoice::WorkspaceSettings: return "Rename / workspace settings";
        case WorkspaceMenuChoice::ProjectFolder: return "Project folder";
        case WorkspaceMenuChoice::Delete: return "Delete\u2026";
    }
    return "";
}

void draw_workspace_entry_menu(Frame& frame, std::optional<WorkspaceMenuChoice>& choice) {
    (void)frame;
    // Menu items close their popup when clicked.
    for (WorkspaceMenuChoice item : kWorkspaceMenuChoices)
        if (menu_button(std::string(workspace_menu_choice_label(item)).c_str())) choice = item;
}

bool dictation_phase_cancellable(std::optional<std::string_view> phase) {
    if (!phase) return false;
    constexpr std::array<std::string_view, 6> kRunning = {"preparing",    "recording",    "uploading",
                                                         "verifying",    "transcribing", "installing"};
    return std::find(kRunning.begin(), kRunning.end(), *phase) != kRunning.end();
}

DictationMenuAction draw_dictation_menu(Frame& frame, std::optional<std::string_view> phase) {
    (void)frame;
    DictationMenuAction action = DictationMenuAction::None;
    if (menu_button("Voice settings")) action = DictationMenuAction::OpenVoiceSettings;
    if (dictation_phase_cancellable(phase) && menu_button("Cancel dictation"))
        action = DictationMenuAction::CancelDictation;
    return action;
}

ValueBinding bind_u64_value(std::uint64_t& value) {
    return {[&value] { return static_cast<double>(value); },
            [&value](double v) {
                constexpr double kBeyond = 18446744073709551616.0;  // 2^64
                if (!(v > 0.0)) value = 0;                          // negative, zero and NaN
                else if (v >= kBeyond) value = std::numeric_limits<std::uint64_t>::max();
                else value = static_cast<std::uint64_t>(v);
            }};
}

ValueBinding bind_u8_value(std::uint8_t& value) {
    return {[&value] { return static_cast<double>(value); },
            [&value](double v) {
                if (!(v > 0.0)) value = 0;
                else value = static_cast<std::uint8_t>(std::min(v, 255.0));
            }};
}

bool draw_bound_drag_value(Frame& frame, std::string_view label, const ValueBinding& binding, double speed,
                           double min, double max) {
    (void)frame;
    std::string text(label);
    double shown = binding.get();
    if (!ImGui::DragScalar(text.c_str(), ImGuiDataType_Double, &shown, static_cast<float>(speed), &min, &max, "%.0f",
                           ImGuiSliderFlags_AlwaysClamp))
        return false;
    binding.set(shown);
    return true;
}

}  // namespace vantoril::ui
