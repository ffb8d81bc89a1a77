#pragma once
// The window's own chrome: resize regions along the edge, caption buttons,
// the brand rule under the top bar and the workspace's slanted view tabs.
#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "ui/chrome_shapes.h"
#include "ui/color.h"
#include "ui/geometry.h"
#include "ui/widgets.h"

struct ImDrawList;

namespace vantoril::ui {
class Frame;
}

namespace vantoril::ui {

// What the chrome asks of the native window.
class WindowControl {
public:
    virtual ~WindowControl() = default;
    // Starts resizing from the given edge or corner; the window follows the
    // pointer until the primary button is released.
    virtual void begin_resize(ResizeDirection direction) = 0;
    // Starts moving the window; it follows the pointer until the primary
    // button is released.
    virtual void begin_move() {}
    // Called every frame: carries a running resize or move one step further.
    virtual void follow_resize() {}
    virtual void minimize() = 0;
    virtual void maximize() = 0;
    virtual void restore() = 0;
    virtual bool maximized() const = 0;
};

// The window whose GL context is current. GLFW 3.3 has no interactive resize,
// so a resize moves and sizes the window itself from the pointer's travel;
// without a window every call does nothing.
WindowControl& native_window_control();
// The X11 window of the window whose GL context is current; 0 without one.
unsigned long native_x11_window();

// Space or Enter went down this frame; the key is left for others to see.
bool activation_key_pressed();

// The toolkit's pointer shape for a direction (an ImGuiMouseCursor value).
int resize_pointer_shape(ResizeDirection direction);

// Invisible regions in the foreground along the window's edge: the pointer
// takes the resize shape over them, and a drag starting on one resizes.
// Call once per frame.
void show_window_resize_handles(Frame& frame, WindowControl& window);

// A 34 × 40 button at the cursor with its glyph; the caller acts on a click.
Response draw_title_bar_button(Frame& frame, TitleBarAction kind);

// The violet rule directly under what precedes it, with a soft glow below;
// returns the rule's full-width, 1-high rectangle. Nothing follows it with a gap.
Rect paint_header_brand_rule(Frame& frame);

// The workspace's title plate, then the tabs in a row at the cursor, touching
// one another. Returns the position of the clicked tab; when several report a
// click in one frame, the last one in strip order wins.
std::optional<std::size_t> draw_view_tab_strip(Frame& frame, std::string_view workspace_name,
                                               std::span<const ViewTabEntry> tabs);

// The width the strip takes: the plate, the tabs and the last tab's lean.
float view_tab_strip_width(Frame& frame, std::string_view workspace_name, std::span<const ViewTabEntry> tabs);

struct ViewTabResponse {
    Response response;     // the allocated rectangle and the toolkit's own sensing
    bool clicked = false;  // a click inside the slanted shape, or Enter/Space with focus
};

// One slanted tab: its width is the label's plus 51, its height 40.
ViewTabResponse draw_view_tab_button(Frame& frame, std::string_view label, ViewTabIcon icon, Color32 accent,
                                     bool selected);

// The tab's icon in its 15 × 15 box with top-left (x0, y0).
void paint_view_tab_icon(ImDrawList& painter, ViewTabIcon icon, Vec2 box_top_left, Color32 color);

}  // namespace vantoril::ui
