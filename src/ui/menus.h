#pragma once
// Small menus shared by panels, the wrapper that runs a menu's items in its
// popup, scroll areas for long menus, and numeric value bindings for drag
// fields.
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include "ui/geometry.h"

namespace vantoril::ui {
class Frame;
}

namespace vantoril::ui {

// Runs `items` inside the popup `popup_id`, placed under `anchor` (the menu's
// button). When the button was clicked this frame the popup opens first, so
// the items run in the same frame. True when the items ran.
bool run_menu_popup(Frame& frame, std::string_view popup_id, Rect anchor, bool button_clicked,
                    const std::function<void()>& items);

// A vertical scroll area at most (window height - 40) high but never below 80.
void draw_tall_menu_scroll(Frame& frame, const std::function<void()>& contents);
// A vertical scroll area at most `max_height` high. Both are at least 64 × 64
// while they scroll.
void draw_bounded_menu_scroll(Frame& frame, float max_height, const std::function<void()>& contents);

// The height of a menu scroll area for content of `content_height`.
float menu_scroll_height(float content_height, float max_height);
float tall_menu_max_height(float window_height);

// What a workspace entry's menu asks for.
enum class WorkspaceMenuChoice : std::uint8_t { WorkspaceSettings, ProjectFolder, Delete };
inline constexpr WorkspaceMenuChoice kWorkspaceMenuChoices[] = {
    WorkspaceMenuChoice::WorkspaceSettings, WorkspaceMenuChoice::ProjectFolder, WorkspaceMenuChoice::Delete};
std::string_view workspace_menu_choice_label(WorkspaceMenuChoice choice);

// "Rename / workspace settings", "Project folder" and "Delete…"; a click
// writes its choice and closes the menu.
void draw_workspace_entry_menu(Frame& frame, std::optional<WorkspaceMenuChoice>& choice);

enum class DictationMenuAction { None, OpenVoiceSettings, CancelDictation };

// True for the phases a running dictation can be cancelled in.
bool dictation_phase_cancellable(std::optional<std::string_view> phase);

// "Voice settings", and "Cancel dictation" while the phase allows it. The
// caller owns the dictation and carries out the action; the menu closes.
DictationMenuAction draw_dictation_menu(Frame& frame, std::optional<std::string_view> phase);

// A stored number shown to drag fields and sliders as a 64-bit float.
struct ValueBinding {
    std::function<double()> get;
    std::function<void(double)> set;
};

// Set truncates; negative and NaN store 0, values beyond the range the largest.
ValueBinding bind_u64_value(std::uint64_t& value);
// Set clamps to 0..255 and truncates; NaN stores 0.
ValueBinding bind_u8_value(std::uint8_t& value);

// A drag field over a bound value within [min, max]; true when it changed.
bool draw_bound_drag_value(Frame& frame, std::string_view label, const ValueBinding& binding, double speed,
                           double min, double max);

}  // namespace vantoril::ui
