#pragma once
// Shared painters of the window: text, buttons, meters and status glyphs.
// Each draws into the current toolkit window during a frame and keeps no
// state of its own beyond the toolkit's memory.
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include "ui/color.h"
#include "ui/geometry.h"
#include "ui/painters.h"

struct ImDrawList;
struct ImFont;

namespace vantoril::ui {
class Frame;
}

namespace vantoril::ui {

// What an allocated area reports after this frame's input.
struct Response {
    ui::Rect rect;
    bool hovered = false;
    bool clicked = false;
};

// The painter of the current window (its layer and clip rectangle).
ImDrawList& current_painter();

// True when the pointer is over the rectangle, within the clip rectangle, and
// the current window is the hovered one.
bool pointer_over(ui::Rect rect);

// Advances the cursor down by exactly `points`, with no item spacing.
void add_vertical_space(float points);

// A rectangle outline whose border lies inside the rectangle.
void stroke_rect_inside(ImDrawList& painter, ui::Rect rect, float rounding, ui::Color32 color, float width);

// A circle outline centred on the radius.
void stroke_circle(ImDrawList& painter, ui::Vec2 centre, float radius, ui::Color32 color, float width);

// A straight line centred on the two points.
void stroke_line(ImDrawList& painter, ui::Vec2 from, ui::Vec2 to, ui::Color32 color, float width);

// Where a text stands against its position: the top edge is always there.
enum class TextAnchor : std::uint8_t { Left, Center, Right };

// One line of text, not wrapped, painted with its top edge at `at` and its left
// edge, middle or right edge there as `anchor` says.
void paint_anchored_text(ImDrawList& painter, ui::Vec2 at, TextAnchor anchor, std::string_view text, ImFont* font,
                         float size, ui::Color32 color);

// The toolkit's value animation: moves linearly from the shown value toward
// `target` over `seconds`; a new identifier starts at its target. Requests a
// repaint while moving.
float animate_value(ui::Frame& frame, std::string_view id, float target, float seconds);

// One clickable area of at most one row (two with a detail) ending in "…".
Response draw_elided_preview_text(ui::Frame& frame, std::string_view text, std::optional<std::string_view> detail,
                                  bool highlighted, float right_reserve);

// 20 points of space, the heading and a fading rule, 6 points of space.
// The heading is drawn as given with its runs of whitespace collapsed, never
// letter-spaced or upper-cased here: this painter is shared by every page, so
// its own form holds for the agent cards too, and callers pass the text they want.
void draw_section_heading(ui::Frame& frame, std::string_view heading, ui::Color32 rule_color);

void draw_subsection_title(ui::Frame& frame, std::string_view title);

// A label with an underline; clicks count only when enabled.
Response draw_text_action_button(ui::Frame& frame, std::string_view label, ui::Color32 accent, bool active,
                                 bool enabled);

// The toolkit's progress bar showing "{label} · {detail}".
void draw_labeled_gauge_bar(ui::Frame& frame, std::string_view label, float fraction, std::string_view detail);
// The same for callers that draw into the current layout without a frame.
void draw_labeled_gauge_bar(std::string_view label, float fraction, std::string_view detail);
// The gauge's unfilled track.
inline constexpr Color32 kGaugeTrack{40, 40, 44, 255};

// Kinds: 0 ring, 1 play triangle, 2 check mark, 3 cross, 4 bar. Returns the
// first vertex index of the glyph.
int paint_small_status_icon(ImDrawList& painter, ui::Rect rect, int kind, ui::Color32 color);

// The colour of an agent's status word: amber for Working and Needs input,
// green for Ready and Running, cyan for Setup, Connecting and Starting, grey
// for any other word.
Color32 status_word_dot_color(std::string_view word);
inline constexpr float kStatusWordDotSize = 9.0f;
// The status word's glyph in a 9 × 9 area at the cursor, sensing nothing.
void paint_status_word_dot(ui::Frame& frame, std::string_view word);

inline constexpr const char* kStartupEnabledHover =
    "Saved \u00B7 Startup enabled\nThis agent will load on startup. Click to disable.";
inline constexpr const char* kStartupDisabledHover =
    "Saved \u00B7 Startup disabled\nThis agent will not load on startup. Click to enable.";

// The power mark of a saved agent; the caller toggles the setting on click.
Response draw_startup_toggle_icon(ui::Frame& frame, bool enabled);

}  // namespace vantoril::ui
