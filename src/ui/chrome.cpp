/*
 * Draws the window's own controls in immediate mode (resize edges, title bar buttons, a violet
 * rule and a strip of slanted view tabs) and reports what the user did with them. A clickable
 * widget first reserves an upright area at the toolkit's cursor and senses input there, then
 * paints its shape from the returned rectangle, and finally hands the click back for the caller to
 * act on. The resize edges differ: they open small toolkit windows of their own and start the
 * resize directly through WindowControl. The other widgets need a current toolkit window and move
 * its cursor as they go. Nothing is stored here between frames; hover, press and focus live in the
 * toolkit under each item's id, so ids must stay stable from frame to frame.
 */
#include "ui/chrome.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "ui/button_behavior.h"
#include "ui/fonts.h"
#include "ui/frame.h"
#include "ui/input_events.h"
#include "ui/painters.h"
#include "ui/palette.h"
#include "ui/panel.h"
#include "ui/text_layout.h"

namespace vantoril::ui {
namespace {

using window::view::col;
using window::view::im;

constexpr float kTabHeight = kViewTabHeight;
constexpr float kTabLean = kViewTabLean;
// Half the width of the soft left edge of a tab: colour runs from clear 1.25 points left of the
// slanted line to full 1.25 points right of it.
constexpr float kTabRamp = 1.25f;

constexpr Color32 kCaptionHover = Color32::rgb(0x1E1E21);
constexpr Color32 kPlateLeft = Color32::rgb(0x2C2730);
constexpr Color32 kPlateRight = Color32::rgb(0x262629);

// Keyboard focus as the toolkit shows it: the item is the navigation target
// of the current window and the highlight is not hidden by pointer use.
bool has_keyboard_focus(ImGuiID id) {
    ImGuiContext& g = *GImGui;
    return id != 0 && g.NavId == id && g.NavWindow == ImGui::GetCurrentWindow() && !g.NavDisableHighlight;
}

// What one allocated area sensed this frame. For a clipped item only the rectangle is filled in
// and every flag stays false, so callers can use it without a separate visibility check.
struct Sensed {
    Response response;
    bool held = false;
    bool focused = false;
};

// An area of `size` at the cursor sensing clicks under `id`.
Sensed allocate_clickable(ImVec2 size, ImGuiID id) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    ImVec2 at = window->DC.CursorPos;
    ImRect bb(at, ImVec2(at.x + size.x, at.y + size.y));
    // Advances the layout cursor before the clipping test, so a clipped item takes the same room
    // as a visible one.
    ImGui::ItemSize(size);
    Sensed sensed;
    // Filled in before the early return below, because callers paint from this rectangle even when
    // the item was clipped.
    sensed.response.rect = {bb.Min.x, bb.Min.y, bb.Max.x, bb.Max.y};
    if (!ImGui::ItemAdd(bb, id)) return sensed;
    bool hovered = false, held = false;
    sensed.response.clicked = button_behavior(bb, id, &hovered, &held);
    sensed.response.hovered = hovered;
    sensed.held = held;
    sensed.focused = has_keyboard_focus(id);
    return sensed;
}

// Lays out one run of text in the fixed TEXT colour. Measuring and painting both go through here,
// so the computed tab widths agree with what is drawn.
Galley layout_label(Frame& frame, std::string_view text, float size) {
    LayoutJob job;
    job.sections.push_back({std::string(text), {FontFamily::Proportional, size}, TEXT, false});
    return layout_text(job, frame.fonts());
}

// A rectangle outline centred on the rectangle's edges.
void stroke_rect_centred(ImDrawList& painter, Rect r, float rounding, Color32 color, float width) {
    // The path lies exactly on the edges, so half the stroke falls outside the rectangle: a
    // 1.5-point outline reaches 0.75 points beyond it.
    painter.PathRect(ImVec2(r.left, r.top), ImVec2(r.right, r.bottom), rounding);
    painter.PathStroke(col(color), ImDrawFlags_Closed, width);
}

// A quadrilateral with one colour per corner, as two triangles.
void paint_quad(ImDrawList& painter, Vec2 top_left, Vec2 top_right, Vec2 bottom_left, Vec2 bottom_right,
                Color32 c_top_left, Color32 c_top_right, Color32 c_bottom_left, Color32 c_bottom_right) {
    // The reserved counts, six indices and four vertices, must equal what is written below; the
    // raw Prim calls do no checking of their own.
    painter.PrimReserve(6, 4);
    ImVec2 uv = ImGui::GetFontTexUvWhitePixel();
    // Read after PrimReserve, which may start a new vertex range, and before the first
    // PrimWriteVtx, which advances the counter. Taken at another point, the indices would refer to
    // the wrong vertices.
    auto idx = static_cast<ImDrawIdx>(painter._VtxCurrentIdx);
    painter.PrimWriteVtx(im(top_left), uv, col(c_top_left));
    painter.PrimWriteVtx(im(top_right), uv, col(c_top_right));
    painter.PrimWriteVtx(im(bottom_left), uv, col(c_bottom_left));
    painter.PrimWriteVtx(im(bottom_right), uv, col(c_bottom_right));
    // The triangles 0-1-2 and 2-1-3 share the diagonal from the top right to the bottom left
    // corner.
    for (int i : {0, 1, 2, 2, 1, 3}) painter.PrimWriteIdx(static_cast<ImDrawIdx>(idx + i));
}

}  // namespace

// Key repeat is turned off, so holding a key down activates once. Focus is not tested here;
// callers combine this with their own focus check, otherwise one key press would trigger every
// widget.
bool activation_key_pressed() {
    return ImGui::IsKeyPressed(key::ENTER, false) || ImGui::IsKeyPressed(key::KP_ENTER, false) ||
           ImGui::IsKeyPressed(key::SPACE, false);
}

// Opposite directions share a two-headed pointer. The arrow at the end is reached only by a value
// that is none of the eight enumerators.
int resize_pointer_shape(ResizeDirection direction) {
    switch (direction) {
        case ResizeDirection::North:
        case ResizeDirection::South: return ImGuiMouseCursor_ResizeNS;
        case ResizeDirection::East:
        case ResizeDirection::West: return ImGuiMouseCursor_ResizeEW;
        case ResizeDirection::NorthEast:
        case ResizeDirection::SouthWest: return ImGuiMouseCursor_ResizeNESW;
        case ResizeDirection::NorthWest:
        case ResizeDirection::SouthEast: return ImGuiMouseCursor_ResizeNWSE;
    }
    return ImGuiMouseCursor_Arrow;
}

void show_window_resize_handles(Frame& frame, WindowControl& window) {
    frame.begin_widgets();
    window.follow_resize();
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    Rect full{viewport->Pos.x, viewport->Pos.y, viewport->Pos.x + viewport->Size.x,
              viewport->Pos.y + viewport->Size.y};
    const auto regions = window_resize_regions(full);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    // The toolkit's default minimum window size would enlarge the thin strips and make them cover
    // content beside them.
    ImGui::PushStyleVar(ImGuiStyleVar_WindowMinSize, ImVec2(1, 1));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
    constexpr ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground |
                                       ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoFocusOnAppearing |
                                       ImGuiWindowFlags_NoNav | ImGuiWindowFlags_NoMove;
    for (std::size_t i = 0; i < regions.size(); ++i) {
        const ResizeRegion& region = regions[i];
        const Rect& r = region.rect;
        // An empty region gets no window, but its index is still used up, so the other regions
        // keep their names and therefore their ids.
        if (r.width() <= 0.0f || r.height() <= 0.0f) continue;
        // An area of its own per region, named by the region's index.
        std::string name = "##window-resize-" + std::to_string(i);
        ImGui::SetNextWindowPos(ImVec2(r.left, r.top));
        ImGui::SetNextWindowSize(ImVec2(r.width(), r.height()));
        ImGui::Begin(name.c_str(), nullptr, flags);
        ImGuiWindow* area = ImGui::GetCurrentWindow();
        // Repeated every frame, because a window that was focused or opened since could otherwise
        // cover the strip and take its clicks. Where regions overlap, the later one ends up in
        // front.
        ImGui::BringWindowToDisplayFront(area);
        // The same text serves every region, since the hash is seeded with the id of the area's
        // own window.
        ImGuiID id = area->GetID("region");
        ImRect bb(ImVec2(r.left, r.top), ImVec2(r.right, r.bottom));
        if (ImGui::ItemAdd(bb, id)) {
            bool hovered = false, held = false;
            // PressedOnClick reports the press when the button goes down rather than on release,
            // so the resize starts while the user is still holding the button and can drag.
            bool started = ImGui::ButtonBehavior(bb, id, &hovered, &held,
                                                 ImGuiButtonFlags_PressedOnClick | ImGuiButtonFlags_NoNavFocus);
            // Testing held as well keeps the resize pointer when a drag runs ahead of the thin
            // strip.
            if (hovered || held) ImGui::SetMouseCursor(resize_pointer_shape(region.direction));
            if (started) window.begin_resize(region.direction);
        }
        // End must match Begin even when the item was clipped, so it stays outside the condition.
        ImGui::End();
    }
    // Must equal the number of style variables pushed before the loop.
    ImGui::PopStyleVar(4);
}

Response draw_title_bar_button(Frame& frame, TitleBarAction kind) {
    (void)frame;
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    // The id follows the action, so a button that changes from Maximise to Restore is a new item
    // to the toolkit and does not inherit a press or focus.
    std::string id_text = "caption-button-" + std::to_string(static_cast<int>(kind));
    Sensed sensed = allocate_clickable(ImVec2(34.0f, 40.0f), window->GetID(id_text.c_str()));
    Response response = sensed.response;
    // A keyboard activation sets the same flag as the mouse, so the caller handles one kind of
    // click, and both in one frame still count once.
    if (sensed.focused && activation_key_pressed()) response.clicked = true;
    const Rect& r = response.rect;
    ImDrawList& painter = current_painter();
    if (response.hovered) {
        Color32 fill = kind == TitleBarAction::Close ? lerp_color_unmultiplied(kCaptionHover, ERROR_ROSE, 0.55f) : kCaptionHover;
        painter.AddRectFilled(ImVec2(r.left, r.top), ImVec2(r.right, r.bottom), col(fill), 2.0f);
    }
    if (sensed.focused)
        stroke_rect_inside(painter, {r.left + 3, r.top + 3, r.right - 3, r.bottom - 3}, 2.0f, ACCENT_CYAN, 1.0f);
    Color32 glyph = response.hovered ? WHITE : TEXT_MUTED;
    Vec2 c = r.center();
    // The glyphs fit a 10-point square around the centre. Restore draws two 7-point squares, the
    // second 3 points to the right and 3 points up. An action without a case gets no glyph but
    // still senses clicks.
    switch (kind) {
        case TitleBarAction::Maximise:
            stroke_rect_inside(painter, {c.x - 5, c.y - 5, c.x + 5, c.y + 5}, 1.0f, glyph, 1.3f);
            break;
        case TitleBarAction::Restore:
        case TitleBarAction::RestoreAlt:
            stroke_rect_inside(painter, {c.x - 5, c.y - 2, c.x + 2, c.y + 5}, 1.0f, glyph, 1.3f);
            stroke_rect_inside(painter, {c.x - 2, c.y - 5, c.x + 5, c.y + 2}, 1.0f, glyph, 1.3f);
            break;
        case TitleBarAction::Minimise:
            stroke_line(painter, {c.x - 5, c.y}, {c.x + 5, c.y}, glyph, 1.4f);
            break;
        case TitleBarAction::Close:
            stroke_line(painter, {c.x - 5, c.y - 5}, {c.x + 5, c.y + 5}, glyph, 1.4f);
            stroke_line(painter, {c.x + 5, c.y - 5}, {c.x - 5, c.y + 5}, glyph, 1.4f);
            break;
        default:
            break;
    }
    return response;
}

Rect paint_header_brand_rule(Frame& frame) {
    (void)frame;
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    float gap = ImGui::GetStyle().ItemSpacing.y;
    // Takes back the spacing the toolkit left after the previous item, rounded to 1/32 point, so
    // the rule sits against it. A gap of 3.02 gives 96.64, rounded to 97, and moves up by 3.03125.
    add_vertical_space(-std::round(gap * 32.0f) / 32.0f);
    ImVec2 at = window->DC.CursorPos;
    float width = std::max(ImGui::GetContentRegionAvail().x, 0.0f);
    ImGui::ItemSize(ImVec2(width, 1.0f));
    ImRect bb(at, ImVec2(at.x + width, at.y + 1.0f));
    // Id 0 registers the area without making it interactive.
    ImGui::ItemAdd(bb, 0);
    // No gap after the rule: what follows sits directly under it.
    window->DC.CursorPos.y = bb.Max.y;
    const float X = bb.Min.x, Y = bb.Min.y, W = width;
    ImDrawList& painter = current_painter();
    Color32 glow = at_percent(ACCENT_VIOLET, 16);
    // The glow ends 10 points below the line, although the layout counts only 1 point of height.
    // Content placed next in the same draw list therefore paints over it.
    paint_four_corner_gradient_rect(painter, {X, Y + 1.2f, X + W, Y + 11.2f}, glow, glow, TRANSPARENT, TRANSPARENT);
    painter.AddRectFilled(ImVec2(X, Y), ImVec2(X + W, Y + 1.2f), col(at_percent(ACCENT_VIOLET, 75)));
    return {X, Y, X + W, Y + 1.0f};
}

// Draws within a 15-point square whose top left corner is `box`; the offsets are fixed, so the
// icon does not scale. Campus, for example, puts 6-point squares at 0 and 9, leaving a 3-point
// gap. An icon without a case draws nothing.
void paint_view_tab_icon(ImDrawList& painter, ViewTabIcon icon, Vec2 box, Color32 color) {
    const float X0 = box.x, Y0 = box.y;
    ImU32 c = col(color);
    switch (icon) {
        case ViewTabIcon::Campus:
            for (Vec2 at : {Vec2{X0, Y0}, Vec2{X0 + 9, Y0}, Vec2{X0, Y0 + 9}, Vec2{X0 + 9, Y0 + 9}})
                painter.AddRectFilled(ImVec2(at.x, at.y), ImVec2(at.x + 6, at.y + 6), c, 1.0f);
            break;
        case ViewTabIcon::Tasks: {
            const float side = 9.3f;
            // Centres the box vertically: with a side of 9.3 it runs from 2.85 to 12.15, which
            // leaves the right part of the icon free for the two short lines.
            Rect square{X0, Y0 + (15.0f - side) * 0.5f, X0 + side, Y0 + (15.0f + side) * 0.5f};
            stroke_rect_centred(painter, square, 1.0f, color, 1.5f);
            const float inset = 0.22f * side;
            ImVec2 check[] = {{square.left + inset, square.center().y},
                              {square.center().x - 0.5f, square.bottom - inset},
                              {square.right - inset, square.top + inset}};
            painter.AddPolyline(check, 3, c, ImDrawFlags_None, 1.6f);
            stroke_line(painter, {X0 + 12.3f, Y0 + 4.2f}, {X0 + 15, Y0 + 4.2f}, color, 1.4f);
            stroke_line(painter, {X0 + 12.3f, Y0 + 10.8f}, {X0 + 15, Y0 + 10.8f}, color, 1.4f);
            break;
        }
        case ViewTabIcon::Managers:
            painter.AddCircleFilled(ImVec2(X0 + 7.5f, Y0 + 4.1f), 3.6f, c);
            // The corners go clockwise on screen, the order the toolkit expects for filled,
            // anti-aliased shapes.
            painter.AddTriangleFilled(ImVec2(X0 + 7.5f, Y0 + 9), ImVec2(X0 + 12.9f, Y0 + 15), ImVec2(X0 + 2.1f, Y0 + 15),
                                      c);
            break;
        case ViewTabIcon::Plans: {
            ImVec2 outline[] = {{X0 + 1, Y0}, {X0 + 8.9f, Y0}, {X0 + 14, Y0 + 5.1f}, {X0 + 14, Y0 + 15}, {X0 + 1, Y0 + 15}};
            painter.AddPolyline(outline, 5, c, ImDrawFlags_Closed, 1.5f);
            ImVec2 fold[] = {{X0 + 8.9f, Y0}, {X0 + 14, Y0 + 5.1f}};
            painter.AddPolyline(fold, 2, c, ImDrawFlags_None, 1.2f);
            stroke_line(painter, {X0 + 3.5f, Y0 + 8.7f}, {X0 + 11.5f, Y0 + 8.7f}, color, 1.3f);
            stroke_line(painter, {X0 + 3.5f, Y0 + 11.85f}, {X0 + 11.5f, Y0 + 11.85f}, color, 1.3f);
            break;
        }
        case ViewTabIcon::Extra:
            painter.AddRectFilled(ImVec2(X0 + 5.4f, Y0 + 2.7f), ImVec2(X0 + 12.3f, Y0 + 12.3f), c, 2.0f);
            stroke_line(painter, {X0, Y0 + 5.4f}, {X0 + 5.4f, Y0 + 5.4f}, color, 1.8f);
            stroke_line(painter, {X0, Y0 + 9.6f}, {X0 + 5.4f, Y0 + 9.6f}, color, 1.8f);
            stroke_line(painter, {X0 + 12.3f, Y0 + 7.5f}, {X0 + 15, Y0 + 7.5f}, color, 1.5f);
            break;
        default:
            break;
    }
}

ViewTabResponse draw_view_tab_button(Frame& frame, std::string_view label, ViewTabIcon icon, Color32 accent,
                                     bool selected) {
    Galley galley = layout_label(frame, label, kViewTabLabelSize);
    // The label decides the width. This is the upright layout width; the painted shape is as wide
    // but shifted right by the lean at the top, so it overhangs the reserved area there.
    const float G = view_tab_width(galley.size.x);
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    std::string id_text = "view-tab:" + std::string(label);
    Sensed sensed = allocate_clickable(ImVec2(G, kTabHeight), window->GetID(id_text.c_str()));
    ViewTabResponse out;
    out.response = sensed.response;
    const Rect& r = sensed.response.rect;
    const float left = r.left, top = r.top, bottom = r.top + kTabHeight;

    const ImGuiIO& io = ImGui::GetIO();
    // While the button is held, the tab is the toolkit's active item, which would normally make
    // the window count as not hovered; the flag keeps the test working during the press. The
    // position check rejects the placeholder used when there is no mouse.
    bool inside = ImGui::IsMousePosValid(&io.MousePos) &&
                  ImGui::IsWindowHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem) &&
                  pointer_in_view_tab(r, {io.MousePos.x, io.MousePos.y});
    // A released click counts only inside the slanted shape.
    bool mouse_click = sensed.response.clicked && io.MouseReleased[ImGuiMouseButton_Left] && inside;
    // This is the result to act on. The click inside `response` refers to the upright rectangle
    // and can be true in a corner outside the slanted shape.
    out.clicked = mouse_click || (sensed.focused && activation_key_pressed());

    // Takes the slanted test rather than the rectangle's hover flag, so the highlight and the
    // click agree on where the tab is.
    const ViewTabLook look = view_tab_look(selected, accent, inside, sensed.held);
    const Color32 background = look.fill;
    ImDrawList& painter = current_painter();
    {
        // Six vertices: a 2.5-point soft ramp along the slanted left edge.
        painter.PrimReserve(12, 6);
        ImVec2 uv = ImGui::GetFontTexUvWhitePixel();
        auto idx = static_cast<ImDrawIdx>(painter._VtxCurrentIdx);
        ImU32 clear = col(TRANSPARENT), fill = col(background);
        painter.PrimWriteVtx(ImVec2(left + kTabLean - kTabRamp, top), uv, clear);     // top 0
        painter.PrimWriteVtx(ImVec2(left + kTabLean + kTabRamp, top), uv, fill);      // top 1
        painter.PrimWriteVtx(ImVec2(left + kTabLean + G, top), uv, fill);             // top 2
        painter.PrimWriteVtx(ImVec2(left - kTabRamp, bottom), uv, clear);             // bottom 0
        painter.PrimWriteVtx(ImVec2(left + kTabRamp, bottom), uv, fill);              // bottom 1
        painter.PrimWriteVtx(ImVec2(left + G, bottom), uv, fill);                     // bottom 2
        // Vertices 0, 1, 3 and 4 form the ramp and 1, 2, 4 and 5 the solid body. Both share the
        // edge 1-4, so no seam shows between them.
        for (int i : {0, 1, 3, 3, 1, 4, 1, 2, 4, 4, 2, 5}) painter.PrimWriteIdx(static_cast<ImDrawIdx>(idx + i));
    }
    // Starts at the lean because the shape's top edge is shifted by that much. It is painted after
    // the body so that it stays visible.
    painter.AddRectFilled(ImVec2(left + kTabLean, top), ImVec2(left + kTabLean + G, top + look.top_line_height),
                          col(look.top_line));
    if (sensed.focused) {
        ImVec2 ring[] = {{left + kTabLean + 3, top + 3},
                         {left + kTabLean + G - 3, top + 3},
                         {left + G - 3, bottom - 3},
                         {left + 3, bottom - 3}};
        painter.AddPolyline(ring, 4, col(ACCENT_CYAN), ImDrawFlags_Closed, 1.0f);
    }
    const float centre = top + kTabHeight * 0.5f;
    paint_view_tab_icon(painter, icon, {left + kViewTabIconLeft, centre - 7.5f}, look.icon);
    Vec2 text_at{left + kViewTabLabelLeft, centre - galley.size.y * 0.5f};
    paint_galley(painter, text_at, galley, frame.fonts());
    // Bold is imitated by painting the same text again half a point to the right. The measured
    // width is unchanged, so the tab and its neighbours do not move.
    if (look.bold_label) paint_galley(painter, {text_at.x + 0.5f, text_at.y}, galley, frame.fonts());
    return out;
}

// Computes the width of the drawn strip without drawing it, so it must follow the same sums as
// draw_view_tab_strip: plate, tabs, no gaps. The final lean covers the overhang of the last
// shape's top right corner.
float view_tab_strip_width(Frame& frame, std::string_view workspace_name, std::span<const ViewTabEntry> tabs) {
    float width = layout_label(frame, workspace_name, kTitlePlateNameSize).size.x + kTitlePlatePadding;
    for (const ViewTabEntry& tab : tabs) width += view_tab_width(layout_label(frame, tab.label, kViewTabLabelSize).size.x);
    return width + kTabLean;
}

std::optional<std::size_t> draw_view_tab_strip(Frame& frame, std::string_view workspace_name,
                                               std::span<const ViewTabEntry> tabs) {
    // Zero horizontal spacing makes the shapes meet edge to edge; the vertical spacing is kept as
    // it was.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0.0f, ImGui::GetStyle().ItemSpacing.y));
    ImGui::PushID("workspace-view-tabs");

    // The title plate, its right edge leaning like the tabs.
    Galley name = layout_label(frame, workspace_name, kTitlePlateNameSize);
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    ImVec2 at = window->DC.CursorPos;
    ImVec2 size(name.size.x + kTitlePlatePadding, kTabHeight);
    ImGui::ItemSize(size);
    ImGui::ItemAdd(ImRect(at, ImVec2(at.x + size.x, at.y + size.y)), 0);
    const float left = at.x, top = at.y, right = at.x + size.x, bottom = at.y + size.y;
    ImDrawList& painter = current_painter();
    // The left edge is upright and the right one leans exactly as far as the first tab's left
    // edge, so the two coincide. The tab is painted later and its soft ramp blends over the
    // plate's hard edge, as each following tab does over the one before.
    paint_quad(painter, {left, top}, {right + kTabLean, top}, {left, bottom}, {right, bottom}, kPlateLeft, kPlateRight,
               kPlateLeft, kPlateRight);
    paint_galley(painter, {left + kTitlePlateTextLeft, top + kTabHeight * 0.5f - name.size.y * 0.5f}, name,
                 frame.fonts());

    std::optional<std::size_t> clicked;
    for (std::size_t i = 0; i < tabs.size(); ++i) {
        const ViewTabEntry& tab = tabs[i];
        ImGui::SameLine();
        // The index goes into the id, so two tabs with the same label remain separate items.
        ImGui::PushID(static_cast<int>(i));
        ViewTabResponse response = draw_view_tab_button(frame, tab.label, tab.icon, view_tab_accent_color(tab.accent), tab.selected);
        ImGui::PopID();
        if (response.clicked) clicked = i;  // the last click in strip order wins
    }
    ImGui::PopID();
    ImGui::PopStyleVar();
    return clicked;
}

}  // namespace vantoril::ui
