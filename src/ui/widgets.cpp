/*
 * Draws small widgets such as text rows, headings, text buttons, gauge bars and status marks at
 * the layout cursor of the current window. The hand-painted widgets first lay out their text,
 * whose size sets or centres the area, then reserve it through allocate(), which also senses the
 * pointer, and last paint into the window's draw list. Gauge bars use the toolkit's own progress
 * bar instead. The stroke helpers cancel the toolkit's half-point shifts, so shapes land on the
 * coordinates given. Only animate_value keeps values in the frame's widget memory.
 */
#include "ui/widgets.h"

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <limits>
#include <string>

#include "base/text.h"
#include "ui/button_behavior.h"
#include "ui/fonts.h"
#include "ui/frame.h"
#include "ui/palette.h"
#include "ui/panel.h"
#include "ui/text_layout.h"
#include "ui/widget_memory.h"

namespace vantoril::ui {
namespace {

using ui::Color32;
using ui::Rect;
using ui::Vec2;

using window::view::col;
using window::view::im;

constexpr float kControlHeight = 18.0f;

// Widgets without a caller-given name take one from their place in the window.
ImGuiID place_id(const char* kind) {
    // The id mixes the kind, the cursor position and the enclosing id, so it stays the same from
    // frame to frame only while the widget stays in place. It must be taken before the area is
    // allocated, because that moves the cursor. Two widgets of one kind at the same position would
    // share an id.
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    ImVec2 pos = window->DC.CursorPos;
    ImGuiID seed = window->IDStack.back();
    seed = ImHashStr(kind, 0, seed);
    return ImHashData(&pos, sizeof(pos), seed);
}

// Allocates an area at the cursor; sensing clicks when `id` is non-zero.
Response allocate(ImVec2 size, ImGuiID id) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    // Read before ItemSize(), which moves the cursor past the new area.
    ImVec2 at = window->DC.CursorPos;
    ImRect bb(at, ImVec2(at.x + size.x, at.y + size.y));
    ImGui::ItemSize(size);
    Response response;
    response.rect = {bb.Min.x, bb.Min.y, bb.Max.x, bb.Max.y};
    // ItemAdd() refuses an area that is clipped away. The rectangle is already filled in by then,
    // so callers can go on to use it, but no pointer input is sensed.
    if (!ImGui::ItemAdd(bb, id)) return response;
    if (id != 0) {
        bool hovered = false, held = false;
        response.clicked = ui::button_behavior(bb, id, &hovered, &held);
        response.hovered = hovered;
    } else {
        // Without an id the area takes no clicks, and hovering is a plain test of the rectangle.
        response.hovered = pointer_over(response.rect);
    }
    return response;
}

// Makes a single section of one size and colour; draw_text_action_button relies on this when it
// recolours the front section after layout.
ui::Galley layout_one(ui::Frame& frame, std::string_view text, float size, Color32 color) {
    ui::LayoutJob job;
    job.sections.push_back({std::string(text), {ui::FontFamily::Proportional, size}, color, false});
    return ui::layout_text(job, frame.fonts());
}

// A row as wide as the available width and one control high, holding the text
// centred vertically; returns the row's rectangle and the text's width.
std::pair<Rect, float> text_row(ui::Frame& frame, std::string_view text, Color32 color) {
    ui::Galley galley = layout_one(frame, text, 10.5f, color);
    // The available width can be negative once the cursor is past the content edge; the row is
    // then zero wide.
    float width = std::max(ImGui::GetContentRegionAvail().x, 0.0f);
    Response row = allocate(ImVec2(width, kControlHeight), 0);
    // Half the spare height goes above the text: 12 points of text in the 18-point row start 3
    // points down.
    Vec2 origin{row.rect.left, row.rect.top + (kControlHeight - galley.size.y) * 0.5f};
    ui::paint_galley(current_painter(), origin, galley, frame.fonts());
    return {row.rect, galley.size.x};
}

// One fade of animate_value: its start value, its end value and the time it began. The default
// time lies so far in the past that the fade counts as finished.
struct Animation {
    float from = 0.0f;
    float to = 0.0f;
    double toggle_time = -1.0e30;
};

}  // namespace

ImDrawList& current_painter() { return *ImGui::GetWindowDrawList(); }

// Another window on top still blocks the hover, but an item being held or dragged does not. The
// rectangle is also cut to the current clip area.
bool pointer_over(Rect rect) {
    return ImGui::IsWindowHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem) &&
           ImGui::IsMouseHoveringRect(ImVec2(rect.left, rect.top), ImVec2(rect.right, rect.bottom));
}

// Moves the cursor directly, adding no item and no item spacing. The furthest position reached is
// raised as well, so that a gap at the end still counts towards the content's height.
void add_vertical_space(float points) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    window->DC.CursorPos.y += points;
    window->DC.CursorMaxPos.y = std::max(window->DC.CursorMaxPos.y, window->DC.CursorPos.y);
}

// Keeps the whole stroke within the rectangle. A width of 3 is inset by 1 point here and by half a
// point in the toolkit, so its centre lies 1.5 points in and its outer side on the edge; a width
// of 1 needs no inset here.
void stroke_rect_inside(ImDrawList& painter, Rect r, float rounding, Color32 color, float width) {
    // The toolkit moves outlines half a point inward itself.
    float h = width * 0.5f - 0.5f;
    painter.AddRect(ImVec2(r.left + h, r.top + h), ImVec2(r.right - h, r.bottom - h), col(color), rounding, 0, width);
}

void stroke_circle(ImDrawList& painter, ui::Vec2 centre, float radius, Color32 color, float width) {
    // The toolkit draws outlines of circles half a point inside the radius.
    painter.AddCircle(ImVec2(centre.x, centre.y), radius + 0.5f, col(color), 0, width);
}

void stroke_line(ImDrawList& painter, ui::Vec2 from, ui::Vec2 to, Color32 color, float width) {
    // The toolkit moves lines to pixel centres; undo it so the line is centred on the points.
    painter.AddLine(ImVec2(from.x - 0.5f, from.y - 0.5f), ImVec2(to.x - 0.5f, to.y - 0.5f), col(color), width);
}

// `at.y` is the top of the text, and the anchor says which part of it `at.x` marks: a text 40 wide
// centred at 100 starts at 80. A null font means the current one. The end pointer is passed along
// because the view need not end in a null.
void paint_anchored_text(ImDrawList& painter, ui::Vec2 at, TextAnchor anchor, std::string_view text, ImFont* font,
                         float size, Color32 color) {
    if (font == nullptr) font = ImGui::GetFont();
    const char* end = text.data() + text.size();
    const float width = font->CalcTextSizeA(size, std::numeric_limits<float>::max(), 0.0f, text.data(), end).x;
    float left = at.x;
    if (anchor == TextAnchor::Right) left -= width;
    else if (anchor == TextAnchor::Center) left -= width * 0.5f;
    painter.AddText(font, size, ImVec2(left, at.y), col(color), text.data(), end);
}

// Returns this frame's value of a linear fade towards `target`. An id seen for the first time
// starts at its target. A target changed midway restarts the fade from the value shown, so nothing
// jumps: going from 0 to 1 over 0.2 seconds gives 0.25 after 0.05 seconds, and turning back then
// takes a full 0.2 seconds from 0.25 to 0.
float animate_value(ui::Frame& frame, std::string_view id, float target, float seconds) {
    // The window's id stack plays no part in this key, so equal ids share one fade wherever they
    // are used.
    auto key = ImHashData(id.data(), id.size(), 0x616e696d);  // "anim"
    double now = ImGui::GetTime();
    auto* existing = frame.memory().find<Animation>(key);
    if (!existing) {
        frame.memory().set(key, Animation{target, target, -1.0e30});
        return target;
    }
    // find() gives read-only access; the entry exists by now, so this returns the stored one for
    // writing.
    Animation& a = frame.memory().get_or_insert<Animation>(key);
    if (seconds <= 0.0f) {  // no fade: at the end value at once
        a = Animation{target, target, now};
        return target;
    }
    float elapsed = static_cast<float>(now - a.toggle_time);
    float progress = std::clamp(elapsed / seconds, 0.0f, 1.0f);
    float current = a.from + (a.to - a.from) * progress;
    // Done after `current` is worked out from the old fade, which becomes the start of the new
    // one.
    if (a.to != target) {
        a.from = current;
        a.to = target;
        a.toggle_time = now;
    }
    // Keeps frames coming while the value is still short of the target.
    if (current != target) frame.repaint().request_now();
    return current;
}

Response draw_elided_preview_text(ui::Frame& frame, std::string_view text, std::optional<std::string_view> detail,
                                  bool highlighted, float right_reserve) {
    // Leaves `right_reserve` points free at the right for the caller: 200 available with 30
    // reserved gives 170. The text keeps at least 48 points even if that cuts into the reserve.
    float width = std::max(ImGui::GetContentRegionAvail().x - right_reserve, 48.0f);
    // The text and its detail on a row each, each cut on its own: a long text
    // never pushes its detail out.
    auto one_row = [&](std::string_view shown, float size, Color32 color) {
        ui::LayoutJob job;
        job.sections.push_back({std::string(shown), {ui::FontFamily::Proportional, size}, color, false});
        job.wrap_width = width;
        job.max_rows = 1;
        return ui::layout_text(job, frame.fonts());
    };
    const ui::Galley main = one_row(text, 14.0f, highlighted ? ui::WHITE : ui::TEXT);
    std::optional<ui::Galley> below;
    if (detail) below = one_row(*detail, 11.0f, highlighted ? ui::at_percent(ui::WHITE, 75) : ui::TEXT_MUTED);
    const float height = main.size.y + (below ? below->size.y : 0.0f);
    // Both rows are laid out by now, since their heights add up to that of the one clickable area;
    // a short text still gets 20 points.
    Response response = allocate(ImVec2(width, std::max(height, 20.0f)), place_id("preview"));
    ui::paint_galley(current_painter(), {response.rect.left, response.rect.top}, main, frame.fonts());
    if (below) {
        const ui::Vec2 at{response.rect.left, response.rect.top + main.size.y};
        ui::paint_galley(current_painter(), at, *below, frame.fonts());
    }
    return response;
}

void draw_section_heading(ui::Frame& frame, std::string_view heading, Color32 rule_color) {
    add_vertical_space(20.0f);
    auto [row, text_width] = text_row(frame, base::collapse_whitespace(heading), ui::TEXT);
    float left = row.left + text_width + 12.0f;
    // The rule starts 12 points after the text and ends at the row's right edge. When the text
    // leaves no room, this keeps it 1 point wide instead of turning it inside out: in a row from 0
    // to 200, text 195 wide gives a rule from 207 to 208.
    float right = std::max(row.right, left + 1.0f);
    float centre = row.top + kControlHeight * 0.5f;
    ui::paint_four_corner_gradient_rect(current_painter(), {left, centre - 0.5f, right, centre + 0.5f},
                                        ui::at_percent(rule_color, 85), ui::TRANSPARENT, ui::at_percent(rule_color, 85),
                                        ui::TRANSPARENT);
    add_vertical_space(6.0f);
}

void draw_subsection_title(ui::Frame& frame, std::string_view title) { text_row(frame, title, ui::TEXT_MUTED); }

Response draw_text_action_button(ui::Frame& frame, std::string_view label, Color32 accent, bool active, bool enabled) {
    ui::Galley galley = layout_one(frame, label, 11.5f, ui::TEXT);
    // Id 0 makes allocate() sense no clicks. The returned response can still report hovering on a
    // disabled button, while the local `hovered` leaves it out of the painting.
    ImGuiID id = enabled ? place_id("text-action") : 0;
    Response response = allocate(ImVec2(galley.size.x + 4.0f, kControlHeight), id);
    if (!enabled) response.clicked = false;
    bool hovered = enabled && response.hovered;
    // The colour depends on hovering, which is known only after the area is allocated, and the
    // area needs the text's size. So the text is laid out in a provisional colour and recoloured
    // here; active wins over hovered.
    galley.sections.front().color = !enabled  ? ui::at_percent(ui::TEXT_MUTED, 45)
                                    : active  ? accent
                                    : hovered ? ui::WHITE
                                              : ui::TEXT_MUTED;
    const Rect& r = response.rect;
    ImDrawList& painter = current_painter();
    ui::paint_galley(painter, {r.left + 2.0f, r.top + (r.height() - galley.size.y) * 0.5f}, galley, frame.fonts());
    if (enabled && (active || hovered)) {
        Color32 line = ui::at_percent(accent, active ? 95 : 55);
        stroke_line(painter, {r.left + 2.0f, r.bottom - 2.0f}, {r.right - 2.0f, r.bottom - 2.0f}, line, 1.0f);
    }
    return response;
}

// The frame is not needed, because the toolkit lays out and draws the bar's text itself.
void draw_labeled_gauge_bar(ui::Frame& frame, std::string_view label, float fraction, std::string_view detail) {
    (void)frame;
    draw_labeled_gauge_bar(label, fraction, detail);
}

void draw_labeled_gauge_bar(std::string_view label, float fraction, std::string_view detail) {
    float f = std::clamp(fraction, 0.0f, 1.0f);
    // NaN passes through the clamp and is the one value unequal to itself; it becomes an empty
    // bar, while infinity was already clamped to a full one.
    if (!(f == f)) f = 0.0f;
    std::string text = fmt::format("{} \u00B7 {}", label, detail);
    // The unfilled track stands out from the surfaces a gauge sits on.
    ImGui::PushStyleColor(ImGuiCol_FrameBg, ImGui::ColorConvertU32ToFloat4(to_toolkit_color(kGaugeTrack)));
    // The width is kept at 1 or more because the toolkit gives zero and negative widths a meaning
    // of their own. The text replaces its default percentage.
    ImGui::ProgressBar(f, ImVec2(std::max(ImGui::GetContentRegionAvail().x, 1.0f), 16.0f), text.c_str());
    ImGui::PopStyleColor();
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", text.c_str());
}

// Kinds 0 to 4 are a ring, a triangle pointing right, a tick, a cross and a dash; another kind
// paints nothing. Shapes scale with `g`, half the shorter side, but stroke widths do not: a 16 by
// 12 rectangle gives 6 and a ring of radius 3.6. Returns the draw list's vertex index from before
// the painting.
int paint_small_status_icon(ImDrawList& painter, Rect rect, int kind, Color32 color) {
    int first = static_cast<int>(painter._VtxCurrentIdx);
    float g = std::min(rect.width(), rect.height()) * 0.5f;
    Vec2 c = rect.center();
    ImU32 c32 = col(color);
    switch (kind) {
        case 0:
            stroke_circle(painter, c, 0.6f * g, color, 1.3f);
            break;
        case 1:
            painter.AddTriangleFilled(ImVec2(c.x - 0.5f * g, c.y - 0.75f * g), ImVec2(c.x + 0.8f * g, c.y),
                                      ImVec2(c.x - 0.5f * g, c.y + 0.75f * g), c32);
            break;
        case 2: {
            ImVec2 points[] = {
                {c.x - 0.7f * g, c.y}, {c.x - 0.1f * g, c.y + 0.6f * g}, {c.x + 0.8f * g, c.y - 0.7f * g}};
            painter.AddPolyline(points, 3, c32, 0, 1.6f);
            break;
        }
        case 3: {
            float d = 0.6f * g;
            stroke_line(painter, {c.x - d, c.y - d}, {c.x + d, c.y + d}, color, 1.6f);
            stroke_line(painter, {c.x - d, c.y + d}, {c.x + d, c.y - d}, color, 1.6f);
            break;
        }
        case 4:
            stroke_line(painter, {c.x - 0.7f * g, c.y}, {c.x + 0.7f * g, c.y}, color, 1.6f);
            break;
        default:
            break;
    }
    return first;
}

// Several words share a colour, and paint_status_word_dot tells most of them apart by shape. Words
// not listed, "Exited" and "Stopped" among them, are grey.
Color32 status_word_dot_color(std::string_view word) {
    if (word == "Working" || word == "Needs input") return ui::WARN_AMBER;
    if (word == "Ready" || word == "Running") return ui::OK_GREEN;
    if (word == "Setup" || word == "Connecting" || word == "Starting") return ui::ACCENT_CYAN;
    return ui::GLYPH_GREY;
}

void paint_status_word_dot(ui::Frame& frame, std::string_view word) {
    (void)frame;
    const Response area = allocate(ImVec2(kStatusWordDotSize, kStatusWordDotSize), 0);
    const float r = kStatusWordDotSize * 0.5f;
    const Vec2 c = area.rect.center();
    const Color32 color = status_word_dot_color(word);
    const ImU32 c32 = col(color);
    ImDrawList& painter = current_painter();
    // Words are compared exactly: "starting" is not "Starting".
    if (word == "Working") {
        // A pie with its top-right quarter cut out.
        painter.AddCircleFilled(ImVec2(c.x, c.y), 0.78f * r, c32);
        painter.AddRectFilled(ImVec2(c.x, c.y - r), ImVec2(c.x + r, c.y), col(ui::BLACK));
        // Painted after the black quarter, so the outline stays whole around the cut.
        stroke_circle(painter, c, 0.78f * r, color, 1.0f);
    } else if (word == "Needs input") {
        painter.AddTriangleFilled(ImVec2(c.x, c.y - 0.9f * r), ImVec2(c.x + 0.9f * r, c.y + 0.7f * r),
                                  ImVec2(c.x - 0.9f * r, c.y + 0.7f * r), c32);
    } else if (word == "Ready" || word == "Running") {
        painter.AddCircleFilled(ImVec2(c.x, c.y), 0.72f * r, c32);
    } else if (word == "Setup") {
        stroke_circle(painter, c, 0.75f * r, color, 1.2f);
        painter.AddCircleFilled(ImVec2(c.x, c.y), 0.28f * r, c32);
    } else if (word == "Connecting") {
        stroke_circle(painter, c, 0.75f * r, color, 1.2f);
    } else if (word == "Starting") {
        // Up, right, down and left, as y grows downwards; each spoke runs from 0.45 to 0.95 of the
        // radius and leaves the middle open.
        const Vec2 directions[] = {{0, -1}, {1, 0}, {0, 1}, {-1, 0}};
        for (Vec2 d : directions)
            stroke_line(painter, {c.x + d.x * 0.45f * r, c.y + d.y * 0.45f * r},
                        {c.x + d.x * 0.95f * r, c.y + d.y * 0.95f * r}, color, 1.2f);
    } else {
        // Half the side of a square 1.25 radii wide: a radius of 4 gives 2.5. It is filled for a
        // finished state and outlined for a word not known here, an empty one included.
        const float h = 1.25f * r * 0.5f;
        const Rect square{c.x - h, c.y - h, c.x + h, c.y + h};
        if (word == "Exited" || word == "Stopped")
            painter.AddRectFilled(ImVec2(square.left, square.top), ImVec2(square.right, square.bottom), c32, 1.0f);
        else
            stroke_rect_inside(painter, square, 1.0f, color, 1.2f);
    }
}

// Only draws the state and reports the click; changing `enabled` is left to the caller.
Response draw_startup_toggle_icon(ui::Frame& frame, bool enabled) {
    (void)frame;
    Response response = allocate(ImVec2(20.0f, 20.0f), place_id("startup-toggle"));
    const Rect& r = response.rect;
    Vec2 c = r.center();
    Color32 color = enabled ? ui::ACCENT_CYAN : ui::TEXT_MUTED;
    ImDrawList& painter = current_painter();
    stroke_circle(painter, c, 6.0f, color, 1.5f);
    // Starts 2 points above the ring's radius of 6 and ends at its centre, crossing the ring at
    // the top.
    stroke_line(painter, {c.x, c.y - 8.0f}, c, color, 2.0f);
    if (!enabled)
        stroke_line(painter, {r.left + 2.0f, r.bottom - 2.0f}, {r.right - 2.0f, r.top + 2.0f}, ui::WARN_AMBER, 2.0f);
    if (response.hovered) ImGui::SetTooltip("%s", enabled ? kStartupEnabledHover : kStartupDisabledHover);
    return response;
}

}  // namespace vantoril::ui
