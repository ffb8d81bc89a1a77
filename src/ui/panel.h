#pragma once
// What the frame's panels share: a fixed, undecorated toolkit window over one
// area of the frame, and text laid out in one font.
#include <imgui.h>

#include <string_view>

#include "ui/color.h"
#include "ui/geometry.h"
#include "ui/text_layout.h"

namespace vantoril::ui {
class Frame;
}

namespace vantoril::window::view {

// The layer of a panel's window: the frame's areas lie at the back, in the
// order drawn (each one behind those drawn before it, which do not overlap
// it); the workspace band lies above them, below dialogs and menus.
enum class PanelLayer { Panels, AbovePanels };

// A window over `rect` that never moves or scrolls by itself.
class PanelWindow {
public:
    PanelWindow(const char* id, ui::Rect rect, ImVec2 padding = ImVec2(0, 0), ImGuiWindowFlags extra = 0,
                PanelLayer layer = PanelLayer::Panels);
    ~PanelWindow();
    PanelWindow(const PanelWindow&) = delete;
    PanelWindow& operator=(const PanelWindow&) = delete;

private:
    int style_vars_ = 0;
    bool child_ = false;
};

// While one lives, panel windows are drawn as child windows of the current
// window (a host window's content) rather than as windows of their own.
class PanelNesting {
public:
    PanelNesting();
    ~PanelNesting();
    PanelNesting(const PanelNesting&) = delete;
    PanelNesting& operator=(const PanelNesting&) = delete;
};

ImVec2 im(ui::Vec2 v);
ImU32 col(ui::Color32 c);
// The colour as the toolkit's four floats.
ImVec4 colour(ui::Color32 c);
// Moves the layout cursor to this point of the screen.
void place(float left, float top);

// One run of text in the proportional font at `size`; with a finite width it
// is cut to one row ending in "…".
ui::Galley layout_line(ui::Frame& frame, std::string_view text, float size, ui::Color32 color,
                       float max_width = -1.0f);
// Wrapped to `width`, as many rows as it takes.
ui::Galley layout_wrapped(ui::Frame& frame, std::string_view text, float size, ui::Color32 color, float width);
// Text wrapped to the room left on the line (at least 40 wide), drawn as one item.
void flow_text(ui::Frame& frame, std::string_view text, float size, ui::Color32 color);

// Text as it stands, one item.
void draw_label(std::string_view text);
// Text wrapped at the window's right edge, in this colour.
void draw_wrapped_label(std::string_view text, ui::Color32 color = ui::Color32::rgb(0xA0A0AA));
// A checkbox whose label wraps at the window's right edge when it does not fit
// on the line; a click on the label toggles it too. True when it changed.
bool draw_wrapping_checkbox(std::string_view label, bool& value);
// A button; greyed out and inert unless enabled.
bool draw_button(std::string_view text, bool enabled = true);

// The last item's hover text (also while it is disabled), just below the
// item, or above it when there is no room below: never over the item itself.
void draw_hover_text_below_item(std::string_view text);

// A rectangle at the current cursor that senses clicks under `id`.
struct Sensed {
    ui::Rect rect;
    bool hovered = false;
    bool held = false;
    bool clicked = false;
};
Sensed sense_area(const char* id, ui::Vec2 size);

}  // namespace vantoril::window::view
