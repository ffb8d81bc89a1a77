#pragma once
// The window's own chrome: resize regions along the edge, caption buttons,
// the brand rule under the top bar and the workspace's slanted view tabs.
#include <array>
#include <span>
#include <string>
#include <string_view>

#include "ui/color.h"
#include "ui/geometry.h"
#include "ui/widgets.h"

struct ImDrawList;

namespace vantoril::ui {
class Frame;
}

namespace vantoril::ui {

enum class ResizeDirection { North, South, East, West, NorthEast, SouthEast, NorthWest, SouthWest };

// What the chrome asks of the native window.
class WindowControl {
public:
    virtual ~WindowControl() = default;
    // Starts resizing from the given edge or corner; the window follows the
    // pointer until the primary button is released.
    virtual void begin_resize(ResizeDirection direction) = 0;
    // Called every frame: carries a running resize one step further.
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
// The smallest size a resize may leave (the window's own limits, in points).
void set_native_window_minimum_size(Vec2 size);

struct ResizeRegion {
    ResizeDirection direction;
    Rect rect;
};

// The eight regions over the window's full area, corners first: 14 × 14
// corners, 6-point edges between them.
std::array<ResizeRegion, 8> window_resize_regions(Rect window);

// The toolkit's pointer shape for a direction (an ImGuiMouseCursor value).
int resize_pointer_shape(ResizeDirection direction);

// The window's rectangle after the pointer moved by `delta` since a resize
// began on `start`; the edges opposite the direction stay put, and the size
// keeps at least `minimum`.
Rect resized_window_rect(Rect start, ResizeDirection direction, Vec2 delta, Vec2 minimum);

// Invisible regions in the foreground along the window's edge: the pointer
// takes the resize shape over them, and a drag starting on one resizes.
// Call once per frame.
void show_window_resize_handles(Frame& frame, WindowControl& window);

// Caption button kinds; kind 3 draws as restore too.
inline constexpr int kCaptionMaximize = 0;
inline constexpr int kCaptionRestore = 1;
inline constexpr int kCaptionMinimize = 2;
inline constexpr int kCaptionClose = 4;

// A 34 × 40 button at the cursor with its glyph; the caller acts on a click.
Response draw_window_caption_button(Frame& frame, int kind);

// The violet rule directly under what precedes it, with a soft glow below;
// returns the rule's full-width, 1-high rectangle. Nothing follows it with a gap.
Rect paint_header_brand_rule(Frame& frame);

// The caller's view numbers; extra tabs carry the caller's own keys.
inline constexpr int kCampusView = 0;
inline constexpr int kTasksView = 3;
inline constexpr int kPlansView = 4;
inline constexpr int kManagersView = 5;

// View tab icons.
inline constexpr int kCampusIcon = 0;
inline constexpr int kTasksIcon = 1;
inline constexpr int kManagersIcon = 2;
inline constexpr int kPlansIcon = 3;
inline constexpr int kExtraTabIcon = 4;

struct ExtraViewTab {
    int view = 0;
    std::string label;
};

struct ViewTabsResult {
    bool clicked = false;
    int view = 0;  // meaningful only when clicked
};

// The workspace's title plate and its view tabs in a row at the cursor:
// campus, tasks, managers, plans, then the extra tabs in pink. A tab shows
// selected when `highlight` is set and `current_view` is its view.
ViewTabsResult draw_workspace_view_tabs(Frame& frame, std::string_view workspace_name, bool highlight,
                                        int current_view, std::span<const ExtraViewTab> extra_tabs);

struct ViewTabResponse {
    Response response;     // the allocated rectangle and the toolkit's own sensing
    bool clicked = false;  // a click inside the slanted shape, or Enter/Space with focus
};

// One slanted tab: its width is the label's plus 51, its height 40.
ViewTabResponse draw_view_tab_button(Frame& frame, std::string_view label, int icon, Color32 accent, bool selected);

// True when `pointer` lies inside the tab allocated at `area`: the area leaning
// right by 7 over its height, cut to the area itself.
bool pointer_in_view_tab(Rect area, Vec2 pointer);

// The tab's icon in its 15 × 15 box with top-left (x0, y0).
void paint_view_tab_icon(ImDrawList& painter, int icon, Vec2 box_top_left, Color32 color);

}  // namespace vantoril::ui
