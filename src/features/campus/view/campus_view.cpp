/*
 * Draws the campus canvas of one workspace and turns mouse, keyboard and touch input on it into at
 * most one request for the caller. draw_campus_view reads the camera, the press, the drags and the
 * desk wheel from widget memory under keys made per workspace, applies the frame's input, and
 * writes them back at the end. Scale and origin come from the camera first, then the Scene is laid
 * out, hit-tested and drawn, in that order. Hit tests and drawing take their rectangles from the
 * same Scene, so a button is clicked where it is seen. Requests are handed back to be carried out
 * by the caller; draw_campus_appearance_section is the exception and edits the settings it is
 * given.
 */
#include "features/campus/view/campus_view.h"
#include "features/campus/view/agent_hover_card.h"
#include "features/campus/view/campus_memory.h"
#include "features/campus/view/collaboration_art.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <numbers>
#include <string>
#include <tuple>

#include "base/text.h"
#include "core/text_fit.h"
#include "collaboration/collaboration_graph.h"
#include "ui/arc_points.h"
#include "ui/brand.h"
#include "ui/palette.h"
#include "ui/color.h"
#include "ui/fonts.h"
#include "ui/frame.h"
#include "ui/input_events.h"
#include "ui/painters.h"
#include "ui/widget_memory.h"
#include "ui/widgets.h"
#include "ui/panel.h"

namespace vantoril::campus::view {
namespace {

using ui::Color32;
using ui::Rect;
using ui::Vec2;

constexpr Color32 kText = Color32::rgb(0xF4F4F5);
constexpr Color32 kMuted = Color32::rgb(0xA0A0AA);
constexpr Color32 kCard = Color32::rgb(0x111113);
constexpr Color32 kPlate = Color32::rgb(0x050505);
constexpr Color32 kOutline = Color32::rgb(0x343438);
constexpr Color32 kRoomBody = Color32::rgb(0x080809);
constexpr Color32 kCyan = Color32::rgb(0x00EDFF);
constexpr std::array<Color32, 3> kRoomAccents = {Color32::rgb(0x00EDFF), Color32::rgb(0xB653FF),
                                                 Color32::rgb(0xFF4AC4)};
// Agent-written texts in the link hover text.
constexpr std::size_t kShownLabelChars = 120, kShownRuleChars = 400;
// The same string is measured for the button's width and drawn on it, so a change of wording
// resizes the button too.
constexpr std::string_view kSwitchAccount = "Switch account";
// Below this size a label is left out rather than drawn unreadably or
// beyond its box.
constexpr float kLeastLegible = 7.0f;
constexpr Color32 kWheelBase = Color32::rgb(0x0B0C0F), kWheelRaised = Color32::rgb(0x202024),
                  kWheelAccent = Color32::rgb(0x2D7AFF);


// What a press landed on. The kind is kept from button down to release, where the hit test is
// repeated and the two are compared to tell a click from a slip onto something else.
enum class PressKind : std::uint8_t {
    None,
    Canvas,
    RoomMove,
    RoomResize,
    RoomEdit,
    DesksLess,
    DesksMore,
    Desk,
    SwitchAccount,
    AddAgent,
    ManagerSlot,
    ManagerCard
};
// A mouse press in progress. It outlives the frame in widget memory under the workspace's press
// key and is erased once there is no press and the button is up.
struct PressState {
    PressKind kind = PressKind::None;
    std::size_t room = 0;
    std::size_t desk = 0;  // position in the room list
    // Key of the pressed desk. The release compares this key, not the list position, so a roster
    // that changes order during the press cannot turn the click onto another agent.
    CampusRowKey row;
    // Stays set once the pointer has travelled past the drag threshold, even if it comes back, so
    // the release is then handled as a drop and not as a click.
    bool dragged = false;
    // Screen points from where the button went down to where the pointer is now, not the step of
    // one frame.
    Vec2 travelled;
    // A room being moved or resized: where it was when the drag began (world).
    std::optional<Rect> room_start;
};

using window::view::col;
Color32 mul(Color32 c, float f) { return ui::gamma_multiply(c, f); }
// Scales the channels by the alpha as well as setting it, which gives a premultiplied colour. With
// a = 102, the channels (0, 237, 255) become (0, 94, 102). The alpha that `c` came with is
// ignored.
Color32 with_alpha(Color32 c, std::uint8_t a) {
    return {static_cast<std::uint8_t>(c.r * a / 255), static_cast<std::uint8_t>(c.g * a / 255),
            static_cast<std::uint8_t>(c.b * a / 255), a};
}
using window::view::im;
Rect grown(Rect r, float by) { return {r.left - by, r.top - by, r.right + by, r.bottom + by}; }
// Strict comparisons: rectangles that merely share an edge do not meet.
bool meets(Rect a, Rect b) { return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom; }

// Everything the frame computed about where things are.
struct Scene {
    // The area drawn into, raised to a minimum size by draw_campus_view so that a scale can be
    // worked out from it.
    Rect canvas;
    // Screen points per world unit. It is also a divisor wherever screen places are turned back
    // into world places, so it must not be zero.
    float s = 1.0f;
    // Where the world's point (0, 0) lies on the screen.
    Vec2 origin;
    Rosters rosters;
    // Borrowed, not owned; null when the workspace has no manager, and the manager card then
    // offers to assign one.
    const CampusAgentRow* manager = nullptr;
    std::vector<Rect> rooms_world, rooms;  // rooms: screen
    std::vector<std::vector<Rect>> desks;  // screen, per room and row
    std::vector<bool> has_manager;
    std::vector<std::size_t> grid_desks;  // per room: its rows that take grid places
    Rect manager_card;

    // World to screen. With s = 0.5 and an origin at x = 100, a world edge at 200 lands on 200.
    // clear_drop_position holds the inverse, so the two must change together.
    Rect to_screen(Rect w) const {
        return {origin.x + w.left * s, origin.y + w.top * s, origin.x + w.right * s, origin.y + w.bottom * s};
    }
    // The room's top strip without its last 40·s, which leaves the edit handle free. The max keeps
    // the right edge from passing the left one in a very narrow room.
    Rect move_handle(std::size_t i) const {
        const Rect r = rooms[i];
        return {r.left, r.top, std::max(r.left, r.right - 40 * s), r.top + 38 * s};
    }
    Rect resize_handle(std::size_t i) const {
        const Rect r = rooms[i];
        return {r.right - 22 * s, r.bottom - 22 * s, r.right, r.bottom};
    }
    Rect edit_handle(std::size_t i) const {
        const Rect r = rooms[i];
        return {r.right - 38 * s, r.top + 8 * s, r.right - 8 * s, r.top + 30 * s};
    }
    // The room's desk count between its "−" and "+" buttons, under the name
    // plate's left end; readable however far the campus is zoomed out.
    float desks_side() const { return std::max(18 * s, 12.0f); }
    // Starts 22·s below the room's top, just under the name plate, whose lower edge is at 20·s.
    // The upper part of the button overlaps the move handle, which reaches down to 38·s; hit_test
    // settles that by its order.
    Rect desks_less(std::size_t i) const {
        const Rect r = rooms[i];
        const float left = r.left + 10 * s, top = r.top + 22 * s;
        return {left, top, left + desks_side(), top + desks_side()};
    }
    Rect desks_count(std::size_t i) const {
        const Rect less = desks_less(i);
        return {less.right, less.top, less.right + std::max(30 * s, 16.0f), less.bottom};
    }
    Rect desks_more(std::size_t i) const {
        const Rect count = desks_count(i);
        return {count.right, count.top, count.right + desks_side(), count.bottom};
    }
    // Placed in world units from the number of desks that take grid places, then scaled. A room
    // without an entry in grid_desks counts as having none.
    Rect add_agent_button(std::size_t i) const {
        const Rect w = rooms_world[i];
        const std::size_t after = i < grid_desks.size() ? grid_desks[i] : 0;
        return to_screen(campus_add_agent_button(w, campus_desk_columns(w.width()), after));
    }
    Rect manager_slot(std::size_t i) const { return to_screen(campus_manager_slot(rooms_world[i])); }
    // "Switch account" at one point of size: set from the frame's font.
    float switch_label_per_point = 0.0f;
    // Within the desk's border, however narrow the desk is drawn, and wide
    // enough for its label; none where the label would not be legible on it.
    std::optional<Rect> switch_button(Rect desk) const {
        // Half widths are measured from the desk's centre line. At s = 0.4 the height is 8.8,
        // which leaves 6.8 for the label after the border, less than the 7 that is legible, so
        // there is no button and the desk itself takes the click.
        const float cx = (desk.left + desk.right) / 2;
        const float room = std::max(desk.width() / 2 - 4 * s, 0.0f);
        // Half the label's width plus 3·s of padding. The button is at least 50·s to each side and
        // grows for a longer label, but the desk's own width is the last word.
        const float needed = (switch_label_size() * switch_label_per_point) / 2 + 3 * s;
        const float half = std::min(room, std::max(50 * s, needed));
        const float height = 22 * s;
        if (height - 2 < kLeastLegible || 2 * (half - 3 * s) < kLeastLegible * switch_label_per_point)
            return std::nullopt;
        return Rect{cx - half, desk.top + 36 * s, cx + half, desk.top + 36 * s + height};
    }
    // Used both for the button's width and for drawing its label; a different size in one of them
    // would make the label overflow or shrink.
    float switch_label_size() const { return std::max(11 * s, 9.0f); }
};

// Where a dragged desk is placed when dropped: its position in its room, moved
// off the room's other desks and its manager slot; none when nothing is clear.
std::optional<std::uint32_t> clear_drop_position(const Scene& sc, const AgentDragState& drag) {
    // The dragged room or its desks may be absent from this frame's layout; the drop is then given
    // up.
    if (drag.room >= sc.rosters.size() || drag.room >= sc.desks.size()) return std::nullopt;
    const Rect room = sc.rooms_world[drag.room];
    // Inverse of Scene::to_screen: the desks are known in screen points here, while places are
    // worked out and stored in the room's world units.
    auto to_world = [&](Rect r) {
        return Rect{(r.left - sc.origin.x) / sc.s, (r.top - sc.origin.y) / sc.s, (r.right - sc.origin.x) / sc.s,
                    (r.bottom - sc.origin.y) / sc.s};
    };
    std::optional<Rect> dropped;
    // The slot counts as occupied even while the room has no manager, so that a desk is not
    // dropped where the manager would sit.
    std::vector<Rect> occupied{campus_manager_slot(room)};
    const auto& roster = sc.rosters[drag.room];
    for (std::size_t k = 0; k < roster.size() && k < sc.desks[drag.room].size(); ++k) {
        if (roster[k].key == drag.row_id) dropped = to_world(sc.desks[drag.room][k]);
        else occupied.push_back(to_world(sc.desks[drag.room][k]));
    }
    // The dragged agent is no longer in the roster, so there is no rectangle to move clear; its
    // last drag position is returned unchanged.
    if (!dropped) return drag.position;
    const std::optional<Rect> clear = campus_clear_drop(campus_room_free_area(room), *dropped, occupied);
    if (!clear) return std::nullopt;
    return campus_desk_position(room, *clear);
}

// The answer of hit_test. A default Hit has kind None and stands for a pointer that was not tested
// at all, while a miss inside the canvas is Canvas.
struct Hit {
    PressKind kind = PressKind::None;
    std::size_t room = 0, desk = 0;
    CampusRowKey row;
};

// Finds what lies topmost at `p` by testing in the reverse of the drawing order. The manager card
// is drawn after the rooms and is tested first; later rooms and desks cover earlier ones and are
// tested before them.
Hit hit_test(const Scene& sc, Vec2 p) {
    if (sc.manager_card.contains(p)) return {PressKind::ManagerCard};
    // The decrement sits in the condition so that the unsigned index stops at 0 instead of
    // wrapping; an empty list skips the loop.
    for (std::size_t ri = sc.rooms.size(); ri-- > 0;) {
        const Rect room = sc.rooms[ri];
        if (!room.contains(p) || !meets(room, sc.canvas)) continue;
        // The button is drawn over the desks and its click comes last, so it
        // wins over a desk resting on it.
        if (sc.add_agent_button(ri).contains(p)) return {PressKind::AddAgent, ri};
        const auto& roster = sc.rosters[ri];
        for (std::size_t k = roster.size(); k-- > 0;) {
            const Rect d = sc.desks[ri][k];
            // The button lies on the desk, so it must be tested before the desk's own rectangle,
            // which would otherwise take its clicks. It answers just for agents that need the
            // switch, as in draw_desk.
            if (const auto b = sc.switch_button(d); roster[k].needs_account_switch && b && b->contains(p))
                return {PressKind::SwitchAccount, ri, k, roster[k].key};
            if (d.contains(p)) return {PressKind::Desk, ri, k, roster[k].key};
        }
        if (sc.edit_handle(ri).contains(p)) return {PressKind::RoomEdit, ri};
        // The desk count buttons come before the move handle because they overlap its strip
        // between 22·s and 38·s below the room's top. Tested later, their upper part would start a
        // room move.
        if (sc.desks_less(ri).contains(p)) return {PressKind::DesksLess, ri};
        if (sc.desks_more(ri).contains(p)) return {PressKind::DesksMore, ri};
        if (sc.resize_handle(ri).contains(p)) return {PressKind::RoomResize, ri};
        if (sc.move_handle(ri).contains(p)) return {PressKind::RoomMove, ri};
        if (!sc.has_manager[ri] && sc.manager_slot(ri).contains(p)) return {PressKind::ManagerSlot, ri};
        // The topmost room under the pointer ends the search, so its bare floor pans the canvas
        // even where another room lies beneath it.
        return {PressKind::Canvas};
    }
    return {PressKind::Canvas};
}

// ---- text

void text(ImDrawList& dl, ui::Frame& frame, Vec2 at, float size, Color32 c, std::string_view t, float align_x = 0.0f,
          float align_y = 0.0f) {
    ImFont* font = frame.fonts().font(ui::FontFamily::Proportional, size);
    if (!font) font = ImGui::GetFont();
    const char* b = t.data();
    const char* e = t.data() + t.size();
    ImVec2 at2(at.x, at.y);
    // The alignments are fractions of the measured text: 0 starts at the point, 0.5 centres on it,
    // 1 ends at it. A text 100 wide drawn at x = 200 with 0.5 starts at 150. Unaligned text is not
    // measured.
    if (align_x != 0.0f || align_y != 0.0f) {
        const ImVec2 sz = font->CalcTextSizeA(size, FLT_MAX, 0.0f, b, e);
        at2.x -= sz.x * align_x;
        at2.y -= sz.y * align_y;
    }
    // Rounded to whole points, so the glyphs do not blur when the campus is panned by fractions.
    dl.AddText(font, size, ImVec2(std::round(at2.x), std::round(at2.y)), col(c), b, e);
}


// Picks its font exactly as text() does, fallback included. The fitting functions rely on this: a
// width measured in another font would not hold for the drawn text.
float text_width(ui::Frame& frame, std::string_view t, float size) {
    ImFont* font = frame.fonts().font(ui::FontFamily::Proportional, size);
    if (!font) font = ImGui::GetFont();
    return font->CalcTextSizeA(size, FLT_MAX, 0.0f, t.data(), t.data() + t.size()).x;
}

// The size, at most `size`, at which the whole text fits a box `width` wide
// and `height` high; none when only an illegible size would.
std::optional<float> fitting_size(ui::Frame& frame, std::string_view t, float size, float width, float height) {
    size = std::min(size, height);
    const float w = text_width(frame, t, size);
    // One proportional step, rounded down to a tenth: size 12 with a text 80 wide in a box of 60
    // gives 9.0. Glyph widths need not follow the size exactly, so the loop after it takes off
    // further tenths until the text really fits.
    if (w > width && w > 0.0f) size = std::floor(size * width / w * 10.0f) / 10.0f;
    while (size >= kLeastLegible && text_width(frame, t, size) > width) size -= 0.1f;
    // Written as a negated comparison so that a size that is not a number is refused as well.
    if (!(size >= kLeastLegible)) return std::nullopt;
    return size;
}

// The text at `size` (no higher than `height`), a little smaller where that
// keeps it whole, else cut with "…" to the width there is; none when the
// size is illegible or not one character fits.
struct FittedText {
    std::string text;
    float size = 0.0f;
};
std::optional<FittedText> fitted_text(ui::Frame& frame, std::string_view t, float size, float width, float height) {
    size = std::min(size, height);
    if (!(size >= kLeastLegible) || t.empty()) return std::nullopt;
    // How far a text may shrink before it is cut instead: to 80% of its size, but not below what
    // is legible.
    const float least = std::max(kLeastLegible, 0.8f * size);
    // Line breaks and runs of spaces would break the single line that the boxes are made for.
    const std::string whole = base::collapse_whitespace(t);
    const float w = text_width(frame, whole, size);
    // At size 10 in a box of 100, a text 110 wide is shown whole at 9.0, which is above the limit
    // of 8. One 150 wide would need 6.6, so it is set at 8 and cut there; the small size lets more
    // characters stay.
    if (w > width && w > 0.0f) {
        const float smaller = std::floor(size * width / w * 10.0f) / 10.0f;
        if (smaller >= least && text_width(frame, whole, smaller) <= width) return FittedText{whole, smaller};
        size = least;
    }
    std::string shown = window::fit_text(whole, width, [&](std::string_view part) { return text_width(frame, part, size); });
    // A lone ellipsis tells the reader nothing, so it counts as no fit.
    if (shown.empty() || shown == window::kEllipsis) return std::nullopt;
    return FittedText{std::move(shown), size};
}

// A rectangle with its corners cut off, filled or outlined; `width` is the outline's and has no
// effect on a fill.
void octagon(ImDrawList& dl, Rect r, float cut, ImU32 c, float width, bool fill) {
    // A cut of more than half a side would make the corner points pass each other, and the fill
    // needs a convex shape.
    cut = std::min({cut, r.width() / 2, r.height() / 2});
    const std::array<ImVec2, 8> p = {ImVec2(r.left + cut, r.top),     ImVec2(r.right - cut, r.top),
                                     ImVec2(r.right, r.top + cut),    ImVec2(r.right, r.bottom - cut),
                                     ImVec2(r.right - cut, r.bottom), ImVec2(r.left + cut, r.bottom),
                                     ImVec2(r.left, r.bottom - cut),  ImVec2(r.left, r.top + cut)};
    if (fill) dl.AddConvexPolyFilled(p.data(), 8, c);
    else dl.AddPolyline(p.data(), 8, c, ImDrawFlags_Closed, width);
}

void vertical_gradient(ImDrawList& dl, Rect r, Color32 top, Color32 bottom) {
    ui::paint_four_corner_gradient_rect(dl, r, top, top, bottom, bottom);
}

// ---- background

void draw_background(ImDrawList& dl, const Rect C, float s) {
    ui::paint_four_corner_gradient_rect(dl, C, Color32::rgb(0x111113), Color32::rgb(0x080809), kPlate, kPlate);
    // The grid's spacing follows the zoom within limits: at s = 0.1 it is 18 rather than 7.2,
    // which would crowd the canvas with lines.
    const float g = std::clamp(72 * s, 18.0f, 190.0f);
    const ImU32 minor = col(Color32{18, 18, 20, 140}), major = col(Color32{18, 8, 26, 26});
    // Starts at the first multiple of g inside the canvas. The lines are counted from the screen's
    // zero and not from the campus origin, so panning leaves the grid where it is.
    for (float x = std::ceil(C.left / g) * g; x < C.right; x += g) {
        // Every fourth line is a major one, by its index: with g = 72 the line at x = 288 has
        // index 4. Rounding absorbs the error that adding g up leaves in x.
        const bool is_major = std::fmod(std::round(x / g), 4.0f) == 0.0f;
        dl.AddLine(ImVec2(x, C.top), ImVec2(x, C.bottom), is_major ? major : minor);
    }
    for (float y = std::ceil(C.top / g) * g; y < C.bottom; y += g) {
        const bool is_major = std::fmod(std::round(y / g), 4.0f) == 0.0f;
        dl.AddLine(ImVec2(C.left, y), ImVec2(C.right, y), is_major ? major : minor);
    }
    // Darkened edges, a share of the canvas with an upper limit in points, so that they stay
    // narrow on a large window.
    const float band = std::min(0.22f * C.height(), 150.0f);
    const float side = std::min(0.16f * C.width(), 180.0f);
    const Color32 clear{0, 0, 0, 0};
    vertical_gradient(dl, {C.left, C.top, C.right, C.top + band}, Color32{0, 0, 0, 120}, clear);
    vertical_gradient(dl, {C.left, C.bottom - band, C.right, C.bottom}, clear, Color32{0, 0, 0, 150});
    ui::paint_four_corner_gradient_rect(dl, {C.left, C.top, C.left + side, C.bottom}, Color32{0, 0, 0, 110}, clear,
                                        Color32{0, 0, 0, 110}, clear);
    ui::paint_four_corner_gradient_rect(dl, {C.right - side, C.top, C.right, C.bottom}, clear, Color32{0, 0, 0, 110},
                                        clear, Color32{0, 0, 0, 110});
    const ImU32 scan = col(Color32{0, 0, 0, 26});
    for (float y = C.top; y < C.bottom; y += 3) dl.AddLine(ImVec2(C.left, y), ImVec2(C.right, y), scan);
    dl.AddRect(ImVec2(C.left, C.top), ImVec2(C.right, C.bottom), col(kOutline), 2.0f);
}

// ---- rooms and desks

struct DrawContext {
    // What the drawing functions of one frame share. It holds references to the frame, the scene
    // and the input, so it must not outlive the call of draw_campus_view that makes it.
    ui::Frame& frame;
    ImDrawList& dl;
    const Scene& sc;
    const CampusViewInput& in;
    // Empty when the toolkit has no valid mouse position.
    std::optional<Vec2> pointer;
    Hit hover;
    double seconds = 0.0;
    // Set by whichever robot reports that it is working; draw_campus_view then asks for the next
    // animation frame once, after everything is drawn.
    bool working_seen = false;
};

// Paints one desk from back to front: monitor bar, role icons, floor light, robot, name plate, and
// the account button last so that nothing of the desk covers it. Sizes scale with the zoom, while
// most texts have a least size and are left out where they no longer fit.
void draw_desk(DrawContext& cx, const CampusAgentRow& row, Rect D, bool highlighted) {
    ImDrawList& dl = cx.dl;
    const float s = cx.sc.s;
    const Color32 K = row.color;
    const ImU32 k70 = col(mul(K, 0.7f));
    // Monitor bar with its stand.
    const Rect bar{D.left + 4 * s, D.top + 4 * s, D.right - 4 * s, D.top + 31 * s};
    dl.AddRectFilled(ImVec2(bar.left, bar.top + 2 * s), ImVec2(bar.right, bar.bottom + 2 * s), col(Color32{0, 0, 0, 90}));
    dl.AddRectFilled(im({bar.left, bar.top}), im({bar.right, bar.bottom}), col(kCard));
    dl.AddRect(im({bar.left, bar.top}), im({bar.right, bar.bottom}), k70, 0, 0, std::max(s, 1.0f));
    const float mx = (bar.left + bar.right) / 2;
    dl.AddTriangleFilled(ImVec2(mx - 6 * s, bar.bottom), ImVec2(mx + 6 * s, bar.bottom), ImVec2(mx, bar.bottom + 6 * s),
                         col(kCard));
    dl.AddTriangle(ImVec2(mx - 6 * s, bar.bottom), ImVec2(mx + 6 * s, bar.bottom), ImVec2(mx, bar.bottom + 6 * s), k70,
                   std::max(s, 1.0f));
    // Inside the bar's outline.
    const float line = std::max(s, 1.0f);
    if (auto name = fitted_text(cx.frame, row.name, std::max(11 * s, 8.0f), bar.width() - 14 * s,
                                bar.height() - 2 * line))
        text(dl, cx.frame, bar.center(), name->size, kText, name->text, 0.5f, 0.5f);

    // Role icons: the specialty set, as small cells.
    if (auto it = cx.in.overlay.specialty_sets.find(row.key); it != cx.in.overlay.specialty_sets.end()) {
        const std::size_t k = it->second.size();
        // At most four cells. When there are more specialties than that, the fourth cell gives the
        // number left over: six specialties show three icons and "+3".
        const std::size_t m = std::min<std::size_t>(k, 4);
        if (m > 0) {
            // The cells share a column 64·s high with gaps of 2·s. Up to three keep the full 20·s;
            // four get (64 - 6) / 4 = 14.5·s each.
            const float side = std::min(20 * s, (64 * s - static_cast<float>(m - 1) * 2 * s) / static_cast<float>(m));
            const float x = D.left + 13 * s - side / 2;
            for (std::size_t i = 0; i < m; ++i) {
                const float y = D.top + 36 * s + static_cast<float>(i) * (side + 2 * s);
                const Rect cell{x, y, x + side, y + side};
                if (k > 4 && i == 3) {
                    dl.AddRectFilled(im({cell.left, cell.top}), im({cell.right, cell.bottom}), col(kCard), 3);
                    dl.AddRect(im({cell.left, cell.top}), im({cell.right, cell.bottom}), col(kOutline), 3);
                    const std::string more = fmt::format("+{}", k - 3);
                    if (auto size = fitting_size(cx.frame, more, std::max(10 * s, 8.0f), side - 2, side))
                        text(dl, cx.frame, cell.center(), *size, kText, more, 0.5f, 0.5f);
                } else {
                    paint_role_icon(cx.frame, dl, cell, role_index(it->second[i]), ui::WHITE);
                }
            }
        }
    }

    // Floor light and the highlight.
    const Vec2 c = D.center();
    const float fw = 0.72f * D.width();
    dl.AddRectFilled(ImVec2(c.x - fw / 2, c.y + 34 * s - 13 * s), ImVec2(c.x + fw / 2, c.y + 34 * s + 13 * s),
                     col(mul(K, highlighted ? 0.2f : 0.1f)), 6);
    if (highlighted) {
        // The floor of 0.4 keeps the two glow rings apart from the outline when the campus is
        // zoomed far out.
        const float g = std::max(s, 0.4f);
        octagon(dl, grown(D, 7 * g), 7 * s, col(mul(K, 0.1f)), 1.8f, false);
        octagon(dl, grown(D, 3 * g), 7 * s, col(mul(K, 0.18f)), 1.8f, false);
        octagon(dl, D, 7 * s, col(K), 1.3f, false);
    }

    // The robot.
    const float half = 40 * s;
    // The robot's square is 80·s wide and sits 5·s below the desk's centre. The call's result
    // matters: without it working_seen stays false and the animation stops after this frame.
    if (paint_campus_robot(dl, load_robot_atlas_texture(cx.frame),
                           {c.x - half, c.y + 5 * s - half, c.x + half, c.y + 5 * s + half}, row.role,
                           robot_identity(row.agent_id, row.name), row.state, cx.in.reduced_motion, cx.seconds))
        cx.working_seen = true;
    // The two manager roles are told apart by a sign at the right edge, a double angle for a
    // room's manager and a diamond for the workspace's; other roles carry none.
    if (row.role == kRoleRoomManager || row.role == kRoleWorkspaceManager) {
        const char* glyph = row.role == kRoleRoomManager ? "\u00BB" : "\u25C6";
        if (auto size = fitting_size(cx.frame, glyph, std::max(18 * s, 11.0f), 14 * s, 24 * s))
            text(dl, cx.frame, {D.right - 16 * s, D.top + 43 * s}, *size, K, glyph);
    }

    // Name plate with the status.
    const float pw = std::min(148 * s, D.width() - 14 * s), ph = 42 * s;
    // The plate is centred 36·s above the desk's foot and 42·s high, so it ends 15·s above the
    // foot. That gap is where the detail line goes.
    const float py = D.bottom - 36 * s;
    const Rect plate{c.x - pw / 2, py - ph / 2, c.x + pw / 2, py + ph / 2};
    dl.AddRectFilled(ImVec2(plate.left, plate.top + 4 * s), ImVec2(plate.right, plate.bottom + 4 * s),
                     col(Color32{0, 0, 0, 180}));
    dl.AddRectFilled(im({plate.left, plate.top}), im({plate.right, plate.bottom}), col(kPlate));
    dl.AddRect(im({plate.left, plate.top}), im({plate.right, plate.bottom}), col(highlighted ? K : mul(K, 0.73f)), 0, 0,
               std::max(s, 1.0f));
    const ImU32 k50 = col(mul(K, 0.5f));
    const std::array<float, 3> lens = {26, 26, 18};
    for (std::size_t i = 0; i < 3; ++i) {
        const float y = plate.top + (7.0f + 3.0f * static_cast<float>(i)) * s;
        dl.AddLine(ImVec2(plate.left + 9 * s, y), ImVec2(plate.left + (9 + lens[i]) * s, y), k50, std::max(s, 1.0f));
    }
    // Depends on the order of the enum: states declared after Quota are shown muted. A new state
    // placed before or after it takes its colour accordingly.
    const Color32 state_color = static_cast<int>(row.state) > static_cast<int>(CampusAgentState::Quota)
                                    ? kMuted
                                    : campus_agent_state_color(row.state);
    dl.AddRectFilled(ImVec2(plate.right - 17 * s, plate.top + 7 * s), ImVec2(plate.right - 13 * s, plate.top + 11 * s),
                     col(state_color));
    const ImU32 kc = col(K);
    // Corner ticks: an even number is a left corner, a number below 2 a top one, and the signs of
    // dx and dy turn each tick inwards.
    for (int corner = 0; corner < 4; ++corner) {
        const float x = corner % 2 == 0 ? plate.left : plate.right;
        const float y = corner < 2 ? plate.top : plate.bottom;
        const float dx = corner % 2 == 0 ? 7 * s : -7 * s;
        const float dy = corner < 2 ? 4 * s : -4 * s;
        dl.AddLine(ImVec2(x, y), ImVec2(x + dx, y), kc);
        dl.AddLine(ImVec2(x, y), ImVec2(x, y + dy), kc);
    }
    const std::string status =
        row.status_text.empty() ? std::string(campus_agent_state_label(row.state)) : row.status_text;
    // 6·s below the plate's middle, under its short lines and inside its
    // outline with a point to spare on either side.
    const float status_top = plate.top + 14 * s + 1, status_bottom = plate.bottom - line - 1;
    if (auto shown =
            fitted_text(cx.frame, status, std::max(13 * s, 9.0f), pw - 12 * s, status_bottom - status_top)) {
        // The clamp needs a lower bound no higher than the upper one. That holds because
        // fitted_text was given this height and returns no larger size.
        const float y = std::clamp(plate.center().y + 6 * s, status_top + shown->size / 2,
                                   status_bottom - shown->size / 2);
        text(dl, cx.frame, {c.x, y}, shown->size, highlighted ? K : kText, shown->text, 0.5f, 0.5f);
    }
    if (!row.detail_text.empty()) {
        // Between the plate's shadow and the desk's outline, 6·s above the
        // desk's foot where the line fits there.
        const float top = plate.bottom + 1, bottom = D.bottom - 2;
        // The room for this line is 15·s - 3 points. At s = 0.6 that is 6, below the legible 7, so
        // the detail disappears while the status above it is still shown.
        if (auto shown =
                fitted_text(cx.frame, row.detail_text, std::max(10 * s, 8.0f), D.width() - 8 * s, bottom - top)) {
            const float centre = std::clamp(D.bottom - 6 * s, top + shown->size / 2, bottom - shown->size / 2);
            text(dl, cx.frame, {c.x, centre}, shown->size, K, shown->text, 0.5f, 0.5f);
        }
    }
    if (row.needs_account_switch)
        if (const std::optional<Rect> b = cx.sc.switch_button(D)) {
            // The rectangle comes from the same function that hit_test asks, so the button is
            // drawn exactly when it can be clicked.
            dl.AddRectFilled(im({b->left, b->top}), im({b->right, b->bottom}), col(Color32{40, 30, 5, 240}), 4);
            dl.AddRect(im({b->left, b->top}), im({b->right, b->bottom}), col(Color32::rgb(0xFFB20A)), 4);
            if (auto size = fitting_size(cx.frame, kSwitchAccount, cx.sc.switch_label_size(), b->width() - 6 * s,
                                         b->height() - 2))
                text(dl, cx.frame, b->center(), *size, Color32::rgb(0xFFB20A), kSwitchAccount, 0.5f, 0.5f);
        }
}

// Paints one room with its controls and then its desks; the "Add agent" button comes last and lies
// over the desks, as hit_test expects. Names and seats are looked up by the room's index.
void draw_room(DrawContext& cx, std::size_t ri) {
    ImDrawList& dl = cx.dl;
    const Scene& sc = cx.sc;
    const float s = sc.s;
    const Rect R = sc.rooms[ri];
    // The accents repeat after three rooms: the fourth room has the first one's colour again.
    const Color32 A = kRoomAccents[ri % 3];
    const float g = std::max(s, 0.5f);
    ui::paint_soft_shadow(dl, grown(R, 4 * g), std::clamp(18 * s, 3.0f, 44.0f), std::clamp(11 * g, 6.0f, 18.0f), 0,
                          mul(A, 0.14f));
    octagon(dl, R, 18 * s, col(kRoomBody), 1, true);
    // The gradients are rectangles and are held within the room's bounds. The last argument
    // intersects this clip with the canvas's, which must stay in force.
    dl.PushClipRect(im({R.left, R.top}), im({R.right, R.bottom}), true);
    vertical_gradient(dl, R, mul(A, 0.035f), Color32{0, 0, 0, 0});
    ui::paint_four_corner_gradient_rect(dl, {R.left, R.top, R.right, R.top + 40 * s}, mul(A, 0.06f),
                                        Color32{0, 0, 0, 0}, mul(A, 0.06f), Color32{0, 0, 0, 0});
    dl.PopClipRect();
    octagon(dl, R, 18 * s, col(mul(A, 0.9f)), std::max(1.1f * s, 1.0f), false);

    // Floor lines.
    const Rect inner{R.left + 20 * s, R.top + 20 * s, R.right - 20 * s, R.bottom - 20 * s};
    dl.PushClipRect(im({inner.left, inner.top}), im({inner.right, inner.bottom}), true);
    const ImU32 floor = col(Color32{22, 22, 25, 179});
    const Rect W = sc.rooms_world[ri];
    // The lines are stepped in world units and scaled when drawn, so their number does not change
    // with the zoom and they move with the room. A room 200 high gets them at 48, 76, 104, 132 and
    // 160.
    for (float y = 48; y < W.height() - 16; y += 28)
        dl.AddLine(ImVec2(R.left + 20 * s, R.top + y * s), ImVec2(R.right - 20 * s, R.top + y * s), floor, s);
    for (float x = 20; x < W.width() - 16; x += 28)
        dl.AddLine(ImVec2(R.left + x * s, R.top + 45 * s), ImVec2(R.left + x * s, R.bottom - 16 * s), floor, s);
    dl.PopClipRect();

    // Edit handle and resize grip.
    const Rect e = grown(sc.edit_handle(ri), 3 * s);
    // Painted 3·s larger on each side than the rectangle that takes the click.
    dl.AddRectFilled(im({e.left, e.top}), im({e.right, e.bottom}), col(Color32{15, 15, 17, 230}), 4);
    dl.AddRect(im({e.left, e.top}), im({e.right, e.bottom}), col(mul(A, 0.7f)), 4);
    if (auto size = fitting_size(cx.frame, "\u2022\u2022\u2022", std::max(11 * s, 9.0f), e.width() - 2, e.height()))
        text(dl, cx.frame, e.center(), *size, A, "\u2022\u2022\u2022", 0.5f, 0.5f);
    // Desk count.
    if (ri < cx.in.seats.size()) {
        // The seats list may be shorter than the list of rooms; a room beyond it shows no count
        // and no buttons, and the release of such a button checks the same bound.
        const float glyph = std::max(12 * s, 9.0f);
        for (const auto& [button, hit, label] : {std::tuple{sc.desks_less(ri), PressKind::DesksLess, "−"},
                                                 std::tuple{sc.desks_more(ri), PressKind::DesksMore, "+"}}) {
            const bool over = cx.hover.kind == hit && cx.hover.room == ri;
            dl.AddRectFilled(im({button.left, button.top}), im({button.right, button.bottom}),
                             col(over ? mul(A, 0.3f) : Color32{15, 15, 17, 230}), 4);
            dl.AddRect(im({button.left, button.top}), im({button.right, button.bottom}), col(mul(A, 0.7f)), 4);
            if (auto size = fitting_size(cx.frame, label, glyph, button.width() - 2, button.height()))
                text(dl, cx.frame, button.center(), *size, A, label, 0.5f, 0.5f);
        }
        const Rect count = sc.desks_count(ri);
        const std::string desks = std::to_string(cx.in.seats[ri]);
        if (auto size = fitting_size(cx.frame, desks, std::max(11 * s, 8.0f), count.width() - 2, count.height()))
            text(dl, cx.frame, count.center(), *size, ui::TEXT_MUTED, desks, 0.5f, 0.5f);
    }
    // The outer stroke runs along the diagonal of the square that resize_handle returns, so the
    // two sizes belong together.
    dl.AddLine(ImVec2(R.right - 22 * s, R.bottom), ImVec2(R.right, R.bottom - 22 * s), col(A), 2);
    dl.AddLine(ImVec2(R.right - 16 * s, R.bottom), ImVec2(R.right, R.bottom - 16 * s), col(mul(A, 0.6f)), 1.4f);

    // Name plate.
    const float cxs = (R.left + R.right) / 2;
    // The plate straddles the room's top wall, from 14·s above it to 20·s below. It is drawn
    // outside the room's clip for that reason; the part above the wall takes no presses, since
    // hit_test looks inside the room.
    const Rect plate{cxs - 105 * s, R.top + 3 * s - 17 * s, cxs + 105 * s, R.top + 3 * s + 17 * s};
    dl.AddRectFilled(im({plate.left, plate.top}), im({plate.right, plate.bottom}), col(Color32{5, 5, 5, 240}), 3);
    dl.AddRect(im({plate.left, plate.top}), im({plate.right, plate.bottom}), col(mul(A, 0.55f)), 3);
    // The name stays on its plate.
    const std::string& name = cx.in.room_names[ri];
    if (auto shown = fitted_text(cx.frame, name, std::max(17 * s, 10.0f), plate.width() - 12 * s, plate.height()))
        text(dl, cx.frame, {cxs, plate.center().y + 1.5f * s}, shown->size, A, shown->text, 0.5f, 0.5f);
    const float bw = 0.45f * plate.width(), bh = std::max(2 * s, 1.0f);
    dl.AddRectFilled(ImVec2(cxs - bw / 2, plate.bottom - 2 * s - bh / 2), ImVec2(cxs + bw / 2, plate.bottom - 2 * s + bh / 2),
                     col(mul(A, 0.85f)));

    // Manager label and slot.
    const auto& roster = sc.rosters[ri];
    // Null when the roster has no manager. Should it name several, the last one gives the label
    // its colour.
    const CampusAgentRow* room_manager = nullptr;
    for (const CampusAgentRow& r : roster)
        if (r.role == kRoleRoomManager) room_manager = &r;
    const Rect slot = sc.manager_slot(ri);
    {
        // Below the name's plate, above the slot's top edge, inside the walls.
        const char* label = room_manager ? "ROOM MANAGER" : "NO GROUP MANAGER";
        const float centre = room_manager_label_centre(R.top, s);
        // The label is centred, so its height is twice the smaller of the distances to the plate
        // above and the slot below: 12 and 8 leave 16.
        const float room = 2 * std::min(centre - (R.top + 20 * s), slot.top - centre);
        if (auto size = fitting_size(cx.frame, label, std::max(10 * s, 8.0f), R.width() - 40 * s, room))
            text(dl, cx.frame, {cxs, centre}, *size, room_manager ? room_manager->color : kMuted, label, 0.5f, 0.5f);
    }
    const float cut = std::min(slot.width() / 4, std::max(14 * s, 2.0f));
    // The line runs from wall to wall and dips around the slot with its two lower corners cut.
    // Below a quarter width of 2 points the corners could not be drawn, so the line is left out.
    if (slot.width() / 4 >= 2) {
        const std::array<ImVec2, 8> path = {ImVec2(R.left, slot.top),         ImVec2(slot.left, slot.top),
                                            ImVec2(slot.left, slot.bottom - cut), ImVec2(slot.left + cut, slot.bottom),
                                            ImVec2(slot.right - cut, slot.bottom), ImVec2(slot.right, slot.bottom - cut),
                                            ImVec2(slot.right, slot.top),      ImVec2(R.right, slot.top)};
        dl.AddPolyline(path.data(), 8, col(mul(A, 0.75f)), 0, std::max(1.1f * s, 1.0f));
    }
    if (!room_manager) {
        if (auto size = fitting_size(cx.frame, "Assign room manager", std::max(12 * s, 9.0f), slot.width() - 16 * s,
                                     slot.height()))
            text(dl, cx.frame, slot.center(), *size, kMuted, "Assign room manager", 0.5f, 0.5f);
    }

    // Desks.
    for (std::size_t k = 0; k < roster.size(); ++k) {
        const Rect D = sc.desks[ri][k];
        // Desks outside the canvas are not painted but stay in the scene, where the links still
        // need their rectangles.
        if (!meets(D, sc.canvas)) continue;
        const bool hovered = cx.hover.kind == PressKind::Desk && cx.hover.row == roster[k].key;
        const bool selected = cx.in.selection && *cx.in.selection == roster[k].key;
        draw_desk(cx, roster[k], D, hovered || selected);
    }

    // "Add agent".
    const Rect b = sc.add_agent_button(ri);
    const bool hovered = cx.hover.kind == PressKind::AddAgent && cx.hover.room == ri;
    dl.AddRectFilled(im({b.left, b.top}), im({b.right, b.bottom}), col(mul(A, hovered ? 0.22f : 0.12f)), 9 * s);
    // The plus and the label scale together and stay inside the button; the
    // plus alone where the label would be illegible.
    const Vec2 bc = b.center();
    const Color32 fg = hovered ? Color32::rgb(0xFFFFFF) : A;
    const float room_for_label = b.width() - 12 * s;
    const float want = std::max(13 * s, 10.0f);
    // Two arms of 0.46 of the size, a gap of 0.38 and the label itself. At size 10 with a label 45
    // wide that is 9.2 + 3.8 + 45 = 58.
    auto group_width = [&](float size) { return 2 * 0.46f * size + 0.38f * size + text_width(cx.frame, "Add agent", size); };
    float label_size = std::min(want, b.height() - 8 * s);
    // One proportional step is enough here, since all three parts grow with the size.
    if (group_width(label_size) > room_for_label) label_size *= room_for_label / group_width(label_size);
    const bool labelled = label_size >= kLeastLegible;
    const float arm = labelled ? 0.46f * label_size : std::min(6 * s, b.height() / 2 - 2 * s);
    const float group_w = labelled ? group_width(label_size) : 2 * arm;
    // Centre of the plus: the whole group is centred in the button and the plus takes its left
    // end.
    const float px = bc.x - group_w / 2 + arm;
    // In a very low button the arm can come out under a point or even negative; nothing is drawn
    // then.
    if (arm >= 1.0f) {
        dl.AddLine(ImVec2(px - arm, bc.y), ImVec2(px + arm, bc.y), col(fg), 1.6f);
        dl.AddLine(ImVec2(px, bc.y - arm), ImVec2(px, bc.y + arm), col(fg), 1.6f);
    }
    if (labelled) text(dl, cx.frame, {px + arm + 0.38f * label_size, bc.y}, label_size, fg, "Add agent", 0.0f, 0.5f);
}

// ---- links

void arrowhead(ImDrawList& dl, Vec2 tip, Vec2 from, float s, ImU32 c) {
    // Builds a filled triangle at `tip`, 9·s long and 8·s wide, that points away from `from`.
    // `from` gives just the direction; its distance does not change the size.
    float dx = tip.x - from.x, dy = tip.y - from.y;
    const float len = std::sqrt(dx * dx + dy * dy);
    // Two points on the same spot have no direction, and dividing by the length would give values
    // that are not numbers.
    if (len < 0.001f) return;
    dx /= len, dy /= len;
    const Vec2 back{tip.x - dx * 9 * s, tip.y - dy * 9 * s};
    dl.AddTriangleFilled(im(tip), ImVec2(back.x - dy * 4 * s, back.y + dx * 4 * s),
                         ImVec2(back.x + dy * 4 * s, back.y - dx * 4 * s), c);
}

// Walks the segments and takes each one's length off the distance until the rest falls within a
// segment. With segments of 30 and 40, a distance of 50 ends 20 into the second, at t = 0.5. A
// distance beyond the end gives the last point.
Vec2 point_along(const Route& r, float distance) {
    for (std::size_t i = 0; i + 1 < r.size(); ++i) {
        const float len = std::hypot(r[i + 1].x - r[i].x, r[i + 1].y - r[i].y);
        // The test for a positive length skips empty segments, where t would divide by zero.
        if (distance <= len && len > 0) {
            const float t = distance / len;
            return {r[i].x + (r[i + 1].x - r[i].x) * t, r[i].y + (r[i + 1].y - r[i].y) * t};
        }
        distance -= len;
    }
    return r.back();
}

}  // namespace

// The colour tells whether the link is active, taking the role of its source agent, and the
// strength tells whether it is selected. The two are independent, so a selected inactive link is a
// strong muted line.
CampusLinkPaint campus_link_paint(const CampusLink& link, bool selected, float s) {
    const Color32 c = link.active ? role_color(role_index(link.link.from_role)) : kMuted;
    return {c, mul(c, selected ? 0.35f : 0.1f), std::max(5 * s, 3.0f), mul(c, selected ? 1.0f : 0.8f),
            selected ? std::max(3 * s, 1.0f) : std::max(1.5f * s, 1.0f)};
}

namespace {

// Paints the links and returns their routes by index into the overlay's list. The caller uses the
// same routes and indices to find the link under the pointer, so the list must not change in
// between.
std::map<std::size_t, Route> draw_links(DrawContext& cx, const std::map<CampusRowKey, Rect>& desk_map,
                                        RouteGeometryCache& cache) {
    const float s = cx.sc.s;
    const auto& links = cx.in.overlay.links;
    // The cache is kept in widget memory between frames and handed back after drawing, so the
    // routing can reuse geometry it has already worked out.
    const std::map<std::size_t, Route> routes = campus_link_routes(links, desk_map, s, &cache);
    const std::optional<storage::Link>& selected = cx.in.overlay.selected_link;
    bool moving = false;
    for (const auto& [i, route] : routes) {
        const CampusLink& l = links[i];
        const CampusLinkPaint paint = campus_link_paint(l, selected && *selected == l.link, s);
        const Color32 c = paint.colour;
        std::array<ImVec2, 4> pts;
        for (std::size_t p = 0; p < 4; ++p) pts[p] = im(route[p]);
        cx.dl.AddPolyline(pts.data(), 4, col(paint.glow), 0, paint.glow_width);
        const ImU32 line = col(paint.line);
        cx.dl.AddPolyline(pts.data(), 4, line, 0, paint.line_width);
        // at() throws on a missing key, so a route may exist just for links whose two agents are
        // both in desk_map.
        const Vec2 from_centre = desk_map.at(l.from_row).center(), to_centre = desk_map.at(l.to_row).center();
        // The tip is at the target's end of the route. A collaboration runs both ways and gets a
        // second head at the source's end.
        arrowhead(cx.dl, route[3], campus_arrow_tail(route, true, from_centre, to_centre), s, line);
        if (l.link.kind == storage::LinkKind::Collaborate)
            arrowhead(cx.dl, route[0], campus_arrow_tail(route, false, from_centre, to_centre), s, line);
        if (l.active && !cx.in.reduced_motion) {
            float length = 0;
            for (std::size_t p = 0; p + 1 < 4; ++p) length += std::hypot(route[p + 1].x - route[p].x, route[p + 1].y - route[p].y);
            // One run along the route takes 2.4 seconds whatever its length, and the source's id
            // shifts the start so that the dots do not move in step. Id 14 gives 3/11 = 0.27;
            // after 1.2 seconds the phase is 0.77.
            double phase = static_cast<double>(l.from_row.id % 11) / 11.0 + cx.seconds / 2.4;
            phase -= std::floor(phase);
            // Takes a fraction of the route, not a distance. The second dot of a collaboration
            // uses 1 - phase and so travels the other way.
            auto dot = [&, &route = route](float f) {
                const Vec2 at = point_along(route, f * length);
                cx.dl.AddCircleFilled(im(at), std::max(5 * s, 3.0f), col(with_alpha(mul(c, 0.14f), 36)), 10);
                const float h = std::max(3 * s, 2.0f) / 2;
                cx.dl.AddRectFilled(ImVec2(at.x - h, at.y - h), ImVec2(at.x + h, at.y + h), col(c));
            };
            dot(static_cast<float>(phase));
            if (l.link.kind == storage::LinkKind::Collaborate) dot(1.0f - static_cast<float>(phase));
            moving = true;
        }
    }
    // About thirty frames a second, asked for while a dot is moving; a still campus causes no
    // repaints here.
    if (moving) cx.frame.repaint().request_after(std::chrono::milliseconds(33));
    return routes;
}

// The route being built: its targets outlined and, over a target, the
// preview from the source desk.
void draw_route_preview(DrawContext& cx, const std::map<CampusRowKey, Rect>& desk_map) {
    // Needs route_receive to be set, since it is read without a test below; draw_campus_view calls
    // this just while a route is being built.
    const CampusOverlay& o = cx.in.overlay;
    const float s = cx.sc.s;
    std::optional<CampusRowKey> hovered;
    for (const CampusRowKey& id : o.route_target_ids) {
        auto it = desk_map.find(id);
        if (it == desk_map.end()) continue;
        const bool inside = cx.pointer && it->second.contains(*cx.pointer);
        // Where targets overlap, the one that comes last in the set's order is taken.
        if (inside) hovered = id;
        const Rect g = grown(it->second, 4 * s);
        cx.dl.AddRect(im({g.left, g.top}), im({g.right, g.bottom}),
                      col(with_alpha(kCyan, static_cast<std::uint8_t>(255 * (inside ? 0.9f : 0.4f)))), 0, 0,
                      inside ? 2.5f : 1.0f);
    }
    if (!hovered) return;
    auto source = desk_map.find(o.route_source);
    if (source == desk_map.end()) return;
    auto route = route_between_rects(source->second, desk_map.at(*hovered), 0, 1, s);
    if (!route) return;
    // When the source desk is to receive, the points are turned round so that the arrow at the
    // last point lands on the source.
    if (*o.route_receive) std::reverse(route->begin(), route->end());
    std::array<ImVec2, 4> pts;
    for (std::size_t p = 0; p < 4; ++p) pts[p] = im((*route)[p]);
    cx.dl.AddPolyline(pts.data(), 4, col(Color32{0, 19, 20, 20}), 0, 8 * s);
    const ImU32 dash = col(Color32{0, 142, 153, 153});
    for (std::size_t p = 0; p + 1 < 4; ++p) {
        const Vec2 a = (*route)[p], b = (*route)[p + 1];
        const float len = std::hypot(b.x - a.x, b.y - a.y);
        // Dashes of 7·s every 12·s, begun anew on each segment, the last one cut at its end. With
        // s = 1, a segment of 30 gets 0–7, 12–19 and 24–30. The loop needs a positive s to
        // advance.
        for (float d = 0; len > 0 && d < len; d += 12 * s) {
            const float e = std::min(len, d + 7 * s);
            cx.dl.AddLine(ImVec2(a.x + (b.x - a.x) * d / len, a.y + (b.y - a.y) * d / len),
                          ImVec2(a.x + (b.x - a.x) * e / len, a.y + (b.y - a.y) * e / len), dash, 2 * s);
        }
    }
    // An open arrowhead of two strokes, which tells the preview from the filled heads of real
    // links.
    auto open_head = [&](Vec2 tip, Vec2 from) {
        float dx = tip.x - from.x, dy = tip.y - from.y;
        const float len = std::hypot(dx, dy);
        if (len < 0.001f) return;
        dx /= len, dy /= len;
        const Vec2 back{tip.x - dx * 10 * s, tip.y - dy * 10 * s};
        cx.dl.AddLine(im(tip), ImVec2(back.x - dy * 5 * s, back.y + dx * 5 * s), col(kCyan), 2);
        cx.dl.AddLine(im(tip), ImVec2(back.x + dy * 5 * s, back.y - dx * 5 * s), col(kCyan), 2);
    };
    open_head((*route)[3], (*route)[2]);
    if (o.route_collaborate) open_head((*route)[0], (*route)[1]);
}

// The link under the pointer, by its segments' grown bounding boxes.
std::optional<std::size_t> link_at(const std::map<std::size_t, Route>& routes, Vec2 p, float s) {
    // The pad grows with the zoom but keeps at least 2 points, so that a thin line can still be
    // hit.
    const float pad = std::max(3 * s, 2.0f);
    for (const auto& [i, r] : routes)
        for (std::size_t k = 0; k + 1 < r.size(); ++k) {
            const Rect box{std::min(r[k].x, r[k + 1].x) - pad, std::min(r[k].y, r[k + 1].y) - pad,
                           std::max(r[k].x, r[k + 1].x) + pad, std::max(r[k].y, r[k + 1].y) + pad};
            // The routes are in order of their index, so where links cross the one listed first
            // wins.
            if (box.contains(p)) return i;
        }
    return std::nullopt;
}

// `i` must be an index that draw_links returned for this frame. The result is the two names, the
// link's summary and, when there is one, its rule.
std::string link_label(const CampusViewInput& in, const Scene& sc, std::size_t i) {
    const CampusLink& l = in.overlay.links[i];
    // Searches the rooms and then the workspace manager, who is kept apart from them. An agent
    // found in neither is called "Agent".
    auto name_of = [&](const CampusRowKey& row) -> std::string {
        for (const auto& room : sc.rosters)
            for (const CampusAgentRow& r : room)
                if (r.key == row) return r.name;
        if (sc.manager && sc.manager->key == row) return sc.manager->name;
        return "Agent";
    };
    // Carries its own line break, so a link without a rule leaves no blank line at the end.
    std::string rule;
    if (auto it = in.overlay.rule_labels.find(i); it != in.overlay.rule_labels.end())
        rule = "\n" + campus_display_text(it->second, kShownRuleChars);
    return fmt::format("{} / {}\n{}{}", name_of(l.from_row), name_of(l.to_row),
                       campus_display_text(format_collaboration_link_summary(l.link), kShownLabelChars), rule);
}

// ---- the manager card

void draw_manager_card(DrawContext& cx) {
    // The card is in plain screen points and pinned to the canvas's corner; panning and zooming
    // leave it in place.
    ImDrawList& dl = cx.dl;
    const Rect M = cx.sc.manager_card;
    const CampusAgentRow* m = cx.sc.manager;
    Color32 B = kMuted;
    if (m) B = choose_robot_look(robot_identity(m->agent_id, m->name), kRoleWorker).tint;  // the robot's colour
    ui::paint_four_corner_gradient_rect(dl, M, ui::lerp_color_unmultiplied(kCard, B, 0.05f),
                                        ui::lerp_color_unmultiplied(kCard, B, 0.05f), kPlate, kPlate);
    // Just the right and lower edges, with the corner between them cut by 12; the other two lie on
    // the canvas's own border.
    const std::array<ImVec2, 4> border = {ImVec2(M.right, M.top), ImVec2(M.right, M.bottom - 12),
                                          ImVec2(M.right - 12, M.bottom), ImVec2(M.left, M.bottom)};
    dl.AddPolyline(border.data(), 4, col(mul(B, 0.1f)), 0, 5);
    dl.AddPolyline(border.data(), 4, col(mul(B, 0.8f)), 0, 1.2f);
    text(dl, cx.frame, {M.left + 12, M.top + 8}, 8, mul(B, 0.9f), base::collapse_whitespace("Workspace Command"));
    if (!m) {
        text(dl, cx.frame, {M.left + 12, M.top + 28}, 14, kText, "No workspace manager");
        text(dl, cx.frame, {M.left + 12, M.top + 50}, 11, kMuted, "Click to assign one");
        return;
    }
    // Width left for the texts between the robot and the card's margin, with a least value so that
    // the divisions below give sensible counts.
    const float W = std::max(20.0f, M.right - 12 - (M.left + 66));
    // The robot is painted 60 high but the clip keeps the upper 64%, 38.4 points, so the card
    // shows its upper part.
    dl.PushClipRect(ImVec2(M.left + 10, M.top + 22), ImVec2(M.left + 56, M.top + 22 + 60 * 0.64f), true);
    if (paint_campus_robot(dl, load_robot_atlas_texture(cx.frame), {M.left + 10, M.top + 22, M.left + 56, M.top + 82},
                           m->role, robot_identity(m->agent_id, m->name), m->state, cx.in.reduced_motion, cx.seconds))
        cx.working_seen = true;  // its lights pulse too
    dl.PopClipRect();
    // The number of characters is estimated from the width and not measured: 150 points at 9 a
    // character give 16. At least three are kept. The lines below do the same with narrower
    // characters.
    text(dl, cx.frame, {M.left + 66, M.top + 20}, 15, kText,
         campus_shorten_chars(m->name, static_cast<std::size_t>(std::max(3.0f, std::floor(W / 9)))));
    const Color32 sc = campus_agent_state_color(m->state);
    dl.AddCircleFilled(ImVec2(M.left + 70, M.top + 45), 3.5f, col(sc), 12);
    dl.AddCircle(ImVec2(M.left + 70, M.top + 45), 5.5f, col(with_alpha(mul(sc, 0.3f), 77)), 12, 1);
    const std::string status = m->status_text.empty() ? std::string(campus_agent_state_label(m->state)) : m->status_text;
    text(dl, cx.frame, {M.left + 80, M.top + 45}, 11, sc,
         campus_shorten_chars(status, static_cast<std::size_t>(std::max(3.0f, std::floor((W - 14) / 6.05f)))), 0.0f, 0.5f);
    text(dl, cx.frame, {M.left + 66, M.top + 60}, 9.5f, kMuted,
         campus_shorten_chars(m->detail_text, static_cast<std::size_t>(std::max(3.0f, std::floor(W / 5.7f)))));
}

// ---- the desk wheel

std::vector<Vec2> arc(Vec2 c, float r, float a0, float a1) { return ui::build_campus_arc_points(a0, a1 - a0, c, r, 0, 28); }

// Compares without regard to case. The length is checked first, which keeps the index within both
// strings.
bool is_claude(std::string_view name) {
    constexpr std::string_view kClaude = "claude";
    if (name.size() != kClaude.size()) return false;
    // The cast is needed: tolower is undefined for negative values, which a plain char can hold
    // for bytes above 127.
    for (std::size_t i = 0; i < name.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(name[i])) != kClaude[i]) return false;
    return true;
}

// The provider's logo (on a light tile when the logo is dark), Claude's burst
// without a logo, else its badge in `badge_color`; all at opacity `o`.
void draw_wheel_icon(DrawContext& cx, const DeskWheelEntry& e, Vec2 ic, float side, float o, Color32 badge_color,
                     float badge_size) {
    ImDrawList& dl = cx.dl;
    const float inner = side * 0.62f;
    const Rect icon{ic.x - inner / 2, ic.y - inner / 2, ic.x + inner / 2, ic.y + inner / 2};
    if (auto logo = ui::load_provider_logo(cx.frame, e.short_name)) {
        // A logo this dark would be lost on the dark wheel.
        if (logo->luma < 0.45f)
            dl.AddRectFilled(ImVec2(icon.left - 3, icon.top - 3), ImVec2(icon.right + 3, icon.bottom + 3),
                             col(mul(Color32::rgb(0xF7F8FA), o)), 6);
        dl.AddImageRounded(reinterpret_cast<ImTextureID>(logo->texture.id), ImVec2(icon.left, icon.top),
                           ImVec2(icon.right, icon.bottom), ImVec2(0, 0), ImVec2(1, 1), col(mul(ui::WHITE, o)), 4);
        return;
    }
    if (is_claude(e.short_name)) {
        dl.AddRectFilled(ImVec2(icon.left - 3, icon.top - 3), ImVec2(icon.right + 3, icon.bottom + 3),
                         col(mul(Color32::rgb(0xF0EEE6), o)), 6);
        // Twelve rays, 30 degrees apart, from 18% of the radius outwards, so a small gap stays
        // open in the middle.
        const float r = inner * 0.45f;
        const ImU32 ray = col(mul(Color32::rgb(0xD97757), o));
        for (int k = 0; k < 12; ++k) {
            const float a = static_cast<float>(k) * std::numbers::pi_v<float> / 6.0f;
            dl.AddLine(ImVec2(ic.x + std::cos(a) * r * 0.18f, ic.y + std::sin(a) * r * 0.18f),
                       ImVec2(ic.x + std::cos(a) * r, ic.y + std::sin(a) * r), ray, std::max(1.5f, inner * 0.08f));
        }
        return;
    }
    ui::paint_provider_logo_badge(cx.frame, dl, icon, e.badge, badge_color, badge_size, o);
}

// Paints the ring of providers around wheel.center, one slice per entry. `hovered` is the slice
// under the pointer; desk_wheel_entry_at decides it from the same centre and count, so the slices
// here must keep that geometry.
void draw_wheel(DrawContext& cx, const DeskWheelState& wheel, const std::vector<DeskWheelEntry>& entries,
                std::optional<std::size_t> hovered) {
    ImDrawList& dl = cx.dl;
    const std::size_t n = entries.size();
    const float R = desk_wheel_radius(n);
    // Opening takes 0.18 seconds; reduced motion goes straight to the end. The cubic starts fast
    // and settles: after 0.09 seconds x is 0.5 and t is already 0.875. Radii and opacity are
    // multiplied by t.
    const float x = cx.in.reduced_motion ? 1.0f : static_cast<float>(std::clamp((cx.seconds - wheel.opened_at) / 0.18, 0.0, 1.0));
    const float t = 1.0f - (1.0f - x) * (1.0f - x) * (1.0f - x);
    // Too small to draw yet. The repaint must still be asked for, or the wheel could stay
    // invisible until the next input.
    if (t <= 0.01f) {
        cx.frame.repaint().request_after(std::chrono::milliseconds(16));
        return;
    }
    if (x < 1.0f) cx.frame.repaint().request_after(std::chrono::milliseconds(16));
    const Vec2 P = wheel.center;
    const float half = (26 + R) * t;
    ui::paint_soft_shadow(dl, {P.x - half, P.y - half, P.x + half, P.y + half}, half, 34 * t, 0,
                          Color32{0, 0, 0, static_cast<std::uint8_t>(150 * t)});
    const float two_pi = 2.0f * std::numbers::pi_v<float>;
    // The pointer comes before the keyboard. The keyboard's slice is lit once the keys have been
    // used, so a wheel just opened shows no choice.
    const std::optional<std::size_t> lit = hovered ? hovered : (wheel.keyboard_moved ? std::optional(wheel.selected) : std::nullopt);
    ImFont* font = cx.frame.fonts().font(ui::FontFamily::Proportional, 12);
    for (std::size_t i = 0; i < n; ++i) {
        const DeskWheelEntry& e = entries[i];
        // `*lit` is read only when set; GCC 12 warns all the same (GCC bug 80635).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
        const bool highlighted = lit && *lit == i;
#pragma GCC diagnostic pop
        // The glow of each slice eases by itself; workspace, room and index in the name keep one
        // wheel's state from running into another's.
        const float h = ui::animate_value(cx.frame, fmt::format("desk-wheel-anim{}-{}-{}", cx.in.workspace, wheel.room, i),
                                          highlighted ? 1.0f : 0.0f, cx.in.reduced_motion ? 0.0f : 0.12f);
        const float a0 = static_cast<float>(i) * two_pi / static_cast<float>(n);
        const float a1 = static_cast<float>(i + 1) * two_pi / static_cast<float>(n);
        Color32 fill;
        // As the choice in draw_campus_view treats them, 0 launches at once, 1 opens the launch
        // dialog and 2 cannot be chosen. The fill gets darker in that order and reacts less to the
        // highlight.
        if (e.availability == 0) fill = ui::lerp_color_unmultiplied(kWheelBase, kWheelAccent, 0.34f * h + 0.08f);
        else if (e.availability == 1)
            fill = ui::lerp_color_unmultiplied(ui::lerp_color_unmultiplied(kWheelBase, Color32::rgb(0), 0.4f), kWheelRaised, 0.18f * h);
        else fill = ui::lerp_color_unmultiplied(ui::lerp_color_unmultiplied(kWheelBase, Color32::rgb(0), 0.55f), kWheelRaised, 0.14f * h);
        if (i % 2 == 1) fill = ui::lerp_color_unmultiplied(fill, kWheelRaised, 0.1f);
        fill = mul(fill, t);
        // A lit slice grows 10 points outwards and its inner edge moves 2.
        const std::vector<Vec2> outer = arc(P, (R - 2 + 10 * h) * t, a0, a1);
        // The quads below pair the two arcs by index, so both must be built with the same number
        // of points.
        const std::vector<Vec2> inner = arc(P, (68 + 2 * h) * t, a0, a1);
        // Filled as quads between the two arcs.
        for (std::size_t k = 0; k + 1 < outer.size(); ++k)
            dl.AddQuadFilled(im(inner[k]), im(outer[k]), im(outer[k + 1]), im(inner[k + 1]), col(fill));
        // Out along the outer arc and back along the inner one gives a closed outline that does
        // not cross itself.
        std::vector<Vec2> ring_points(outer);
        ring_points.insert(ring_points.end(), inner.rbegin(), inner.rend());
        std::vector<ImVec2> ring;
        for (const Vec2& p : ring_points) ring.push_back(im(p));
        const Color32 edge = e.availability == 0   ? ui::lerp_color_unmultiplied(fill, kWheelAccent, 0.5f * h + 0.22f)
                             : e.availability == 1 ? ui::lerp_color_unmultiplied(fill, kWheelRaised, 0.6f)
                                                   : ui::lerp_color_unmultiplied(fill, kOutline, 0.2f * h + 0.55f);
        // The dashed edge marks a provider that cannot be chosen.
        if (e.availability == 2) {
            for (const std::vector<Vec2>& d : dash_closed_outline(ring_points, 5.0f, 4.0f)) {
                std::vector<ImVec2> run;
                for (const Vec2& p : d) run.push_back(im(p));
                dl.AddPolyline(run.data(), static_cast<int>(run.size()), col(mul(edge, t)), 0, 1);
            }
        } else {
            dl.AddPolyline(ring.data(), static_cast<int>(ring.size()), col(mul(edge, t)), ImDrawFlags_Closed, 1);
        }
        // Icon tile with the badge.
        const float mid = (a0 + a1) / 2;
        // The icon sits 60% of the way from the inner to the outer edge: with R = 168 that is 128
        // from the centre. Angles run clockwise from the top, hence the sine for x and the
        // negative cosine for y.
        const float ir = ((R - 68) * 0.6f + 68) * t;
        const Vec2 ic{P.x + std::sin(mid) * ir, P.y - std::cos(mid) * ir};
        // The tile must fit the circle that is free around the icon: the least of half the slice's
        // width and the distances to both edges, less 5, times √2 for the square inside it. With
        // eight entries and R = 168 the least is 40, so 35 · 1.41 = 49.5, limited to 40.
        const float q = std::clamp((std::min(std::sin(std::numbers::pi_v<float> / static_cast<float>(n)) * ir,
                                             std::min(ir - 68, R - ir)) - 5) * std::sqrt(2.0f),
                                   0.0f, 40.0f);
        const float side = (3 * h + q) * t;
        const Color32 tile = e.availability == 0 ? mul(Color32{45, 122, 255, 255}, std::min((0.32f * h + 0.16f) * t, 0.48f))
                                                 : Color32{0, 0, 0, static_cast<std::uint8_t>(60 * t)};
        ui::paint_soft_shadow(dl, {ic.x - side / 2, ic.y - side / 2, ic.x + side / 2, ic.y + side / 2}, 10,
                              std::clamp(0.28f * side, 8.0f, 16.0f), 0, tile);
        const float o = e.availability == 0 ? t : e.availability == 1 ? 0.45f * t : 0.32f * t;
        const Color32 badge = e.availability == 0 ? kWheelAccent : kMuted;
        const float badge_size = std::max(0.42f * side, 9.0f) * t;
        draw_wheel_icon(cx, e, ic, side, o, badge, badge_size);
    }
    dl.AddCircleFilled(im(P), 60 * t, col(mul(Color32{5, 5, 5, 255}, t)), 40);
    for (float dx : {-13.6f, 0.0f, 13.6f}) dl.AddCircleFilled(ImVec2(P.x + dx * t, P.y), 3.196f * t, col(mul(kMuted, t)), 8);
    // The keyboard's index is kept between frames while the entries are rebuilt, so it may lie
    // beyond a list that has become shorter.
    if (lit && *lit < n) {
        const DeskWheelEntry& e = entries[*lit];
        const std::string label = fmt::format("{} \u00B7 {}", e.label, e.detail);
        const ImVec2 sz = font ? font->CalcTextSizeA(12, FLT_MAX, 0, label.c_str()) : ImVec2(100, 12);
        const Vec2 c{P.x, P.y + (R + 20) * t};
        // 14 wider and 8 taller than the text in all.
        ui::paint_soft_shadow(dl, {c.x - sz.x / 2 - 7, c.y - sz.y / 2 - 4, c.x + sz.x / 2 + 7, c.y + sz.y / 2 + 4}, 4,
                              2, 0, Color32{5, 5, 5, static_cast<std::uint8_t>(255 * 0.92f * t)});
        text(dl, cx.frame, c, 12, e.availability == 0 ? kText : kMuted, label, 0.5f, 0.5f);
    }
}

}  // namespace

// Draws one frame of the canvas and reports what the user did. Input is handled before anything is
// painted, so the picture shows its effect at once. The output also carries the geometry, the link
// that was clicked and the desk picked while building a route.
CampusViewOutput draw_campus_view(ui::Frame& frame, ui::Rect area, const CampusViewInput& in) {
    frame.begin_widgets();
    CampusViewOutput out;
    ui::WidgetMemory& mem = frame.memory();
    const std::uint64_t ws = in.workspace;
    // The workspace is part of each key, so that every workspace keeps its own camera, drags and
    // wheel when the user switches between them.
    const std::uint32_t camera_key = campus_widget_id("campus-camera", ws);
    const std::uint32_t request_key = campus_widget_id("campus-view-request", ws);
    const std::uint32_t room_drag_key = campus_widget_id("room-drag", ws);
    const std::uint32_t agent_drag_key = campus_widget_id("agent-drag", ws);
    const std::uint32_t wheel_key = campus_widget_id("campus-desk-wheel", ws);
    const std::uint32_t gesture_key = campus_widget_id("touch-gesture", camera_key);
    const std::uint32_t routes_key = campus_widget_id("route-geometry", ws);
    const std::uint32_t press_key = campus_widget_id("campus-press", ws);
    const std::uint32_t link_press_key = campus_widget_id("edit-link-rule", ws);

    window::view::PanelWindow panel("##campus-canvas", area);
    ImDrawList& dl = *ImGui::GetWindowDrawList();
    ImGuiIO& io = ImGui::GetIO();
    const double seconds = ImGui::GetTime();

    // While a route is being built the wheel cannot be open.
    const bool building_route = in.overlay.route_receive.has_value();
    std::optional<DeskWheelState> wheel = read_desk_wheel_state(mem, wheel_key);
    if (wheel && building_route) {
        forget_desk_wheel_state(mem, wheel_key);
        wheel.reset();
    }

    Scene sc;
    sc.canvas = area;
    // The fit is worked out from this rectangle, and the resulting scale is divided by later; a
    // collapsed panel must not bring it to zero.
    if (sc.canvas.height() < 120) sc.canvas.bottom = sc.canvas.top + 120;
    if (sc.canvas.width() < 1) sc.canvas.right = sc.canvas.left + 1;
    sc.rosters = collect_room_rosters(in.rosters);
    sc.manager = find_workspace_manager(in.rosters);
    const std::size_t room_count = in.room_names.size();
    // The names decide how many rooms there are. Rosters beyond them are dropped and missing ones
    // are empty, which lets the loops below index by room without a test.
    sc.rosters.resize(room_count);
    std::vector<std::size_t> agents(room_count);
    for (std::size_t i = 0; i < room_count; ++i) agents[i] = sc.rosters[i].size();

    std::optional<RoomDragState> live = read_room_drag(mem, room_drag_key);
    CampusLayoutInput layout{room_count, in.seats, in.room_frames, agents, std::nullopt};
    // A room on the move replaces its stored frame in the layout until it is dropped.
    if (live) layout.live_room = std::pair{live->room, live->rect};
    sc.rooms_world = campus_room_rects(layout);

    // Made only when the workspace has no camera yet.
    std::optional<CampusCamera> kept = read_campus_camera(mem, camera_key);
    CampusCamera camera = kept ? *kept : fit_campus_camera(sc.rooms_world);
    // A request left by post_campus_fit_request under the same key replaces the kept camera, pan
    // and zoom alike.
    if (take_campus_view_request(mem, request_key)) camera = fit_campus_camera(sc.rooms_world);
    const float fit = campus_fit_zoom_clear_of_card(sc.canvas, camera.reference_size, sc.rooms_world);

    std::optional<AgentDragState> agent_drag = read_agent_drag(mem, agent_drag_key);
    const Vec2 mouse{io.MousePos.x, io.MousePos.y};
    const bool pointer_known = ImGui::IsMousePosValid();
    const bool window_hovered = ImGui::IsWindowHovered();
    const bool canvas_hovered = window_hovered && pointer_known && sc.canvas.contains(mouse);
    out.hovered = canvas_hovered;
    // A local copy: it is changed in place below and written back, or erased, once the release has
    // been handled.
    PressState press = mem.find<PressState>(press_key) ? *mem.find<PressState>(press_key) : PressState{};
    // A button released while the campus was not drawn ends the press
    // without a request; a room being moved returns to its stored frame.
    if (press.kind != PressKind::None && !ImGui::IsMouseDown(0) && !ImGui::IsMouseReleased(0)) {
        press = {};
        if (live) {
            forget_room_drag(mem, room_drag_key);
            live.reset();
            // rooms_world was worked out with the room under way, so it has to be built again
            // without it.
            layout.live_room.reset();
            sc.rooms_world = campus_room_rects(layout);
        }
        agent_drag.reset();
    }

    TouchGesture gesture = read_touch_gesture(mem, gesture_key).value_or(TouchGesture{});
    TouchInput touch_input = read_touch_input(frame);
    GestureInput gi;
    gi.touches = std::move(touch_input.events);
    gi.any_touch_down = touch_input.touching;
    // Disabled items (an enclosing BeginDisabled) refuse a gesture.
    gi.enabled = (ImGui::GetCurrentContext()->CurrentItemFlags & ImGuiItemFlags_Disabled) == 0;
    // While the wheel is open, scrolling must not move the campus beneath it.
    gi.hovered = canvas_hovered && !wheel;
    // The toolkit reports no pinch and does not smooth the wheel: one wheel
    // step counts 50 points in its own frame, with or without Ctrl.
    gi.zoom_delta = 1.0f;
    gi.scroll_delta_y = io.MouseWheel * 50.0f;
    if (pointer_known) gi.pointer = mouse;
    // The window's width, not the canvas's, sets the narrow zoom bound.
    gi.narrow_window = io.DisplaySize.x < 700.0f;
    // Runs before scale and origin are derived, so that a change it makes to the camera is already
    // in this frame's layout.
    const GestureOutcome touch = handle_campus_touch_gesture(gesture, gi, camera, sc.canvas, fit);
    store_touch_gesture(mem, gesture_key, std::move(gesture));
    if (touch.repaint) frame.repaint().request_now();

    std::optional<CampusRequest> request;
    if (touch.held) {
        // A touch gesture drops every pointer gesture: a dragged room stays
        // at its stored frame.
        forget_campus_gestures(mem, room_drag_key, agent_drag_key, wheel_key);
        agent_drag.reset();
        wheel.reset();
        press = {};
        if (live) {
            live.reset();
            layout.live_room.reset();
            sc.rooms_world = campus_room_rects(layout);
        }
    } else if (gi.enabled && press.kind == PressKind::Canvas && ImGui::IsMouseDown(0) && !agent_drag) {
        // The pan is in screen points, so the delta is not divided by the scale. A press is
        // recorded further down, so panning begins in the frame after the button went down.
        camera.pan.x += io.MouseDelta.x;
        camera.pan.y += io.MouseDelta.y;
    }

    sc.s = fit * camera.zoom;
    // Measured once at size 10 and scaled from there, which spares a measurement for each desk.
    sc.switch_label_per_point = text_width(frame, kSwitchAccount, 10.0f) / 10.0f;
    sc.origin = campus_origin(sc.canvas, camera, sc.s);
    sc.manager_card = {sc.canvas.left, sc.canvas.top, sc.canvas.left + kManagerCardWidth,
                       sc.canvas.top + kManagerCardHeight};

    // Works out the screen places of rooms and desks from rooms_world, the stored placements and
    // agent_drag. It must run again whenever one of these changes, or hit tests and drawing would
    // use old places.
    auto layout_desks = [&] {
        sc.rooms.clear();
        sc.desks.assign(room_count, {});
        sc.has_manager.assign(room_count, false);
        sc.grid_desks.assign(room_count, 0);
        for (std::size_t ri = 0; ri < room_count; ++ri) {
            const Rect W = sc.rooms_world[ri];
            sc.rooms.push_back(sc.to_screen(W));
            const auto& roster = sc.rosters[ri];
            for (const CampusAgentRow& r : roster) sc.has_manager[ri] = sc.has_manager[ri] || r.role == kRoleRoomManager;
            // The manager sits in the slot and takes no grid place: five agents, one of them the
            // manager, make four.
            sc.grid_desks[ri] = roster.size() - (sc.has_manager[ri] && !roster.empty() ? 1 : 0);
            const std::size_t columns = campus_desk_columns(W.width());
            std::vector<DeskPlace> places;
            std::optional<std::size_t> dragged;
            for (std::size_t k = 0; k < roster.size(); ++k) {
                DeskPlace place{W, columns, k, roster[k].role, sc.has_manager[ri], std::nullopt};
                // The live position of a drag comes before the stored placement, which still holds
                // the old place until the drop has been carried out.
                if (agent_drag && agent_drag->row_id == roster[k].key && agent_drag->room == ri) {
                    place.stored = unpack_position(agent_drag->position);
                    dragged = k;
                } else if (auto p = in.overlay.placements.find(roster[k].key); p != in.overlay.placements.end())
                    place.stored = p->second;
                places.push_back(place);
            }
            // Desks moved by hand keep their places; the others keep clear of
            // them (of the desk on the move only once it is dropped).
            std::vector<Rect> world(places.size());
            std::vector<Rect> placed;
            for (std::size_t k = 0; k < places.size(); ++k) {
                if (!places[k].stored && places[k].role != kRoleRoomManager) continue;
                world[k] = place_campus_desk(places[k]);
                // The dragged desk stays out of the obstacles, so the others do not dodge it as it
                // passes. With no drag the optional is empty and differs from each index, so all
                // are added.
                if (k != dragged) placed.push_back(world[k]);
            }
            // Second pass, for the desks without a place of their own. Each one joins the
            // obstacles as soon as it is placed, so the next keeps clear of it too. The passes
            // cannot be merged: a fixed desk later in the list would be missed.
            for (std::size_t k = 0; k < places.size(); ++k)
                if (!places[k].stored && places[k].role != kRoleRoomManager)
                    placed.push_back(world[k] = place_campus_desk_among(places[k], placed));
            for (const Rect& r : world) sc.desks[ri].push_back(sc.to_screen(r));
        }
    };
    layout_desks();

    const std::vector<DeskWheelEntry> entries = build_desk_wheel_entries(in.providers);
    std::optional<std::size_t> wheel_hover;
    // Set when the wheel used the click, which must then not press what lies beneath it as well.
    bool click_taken = false;
    if (wheel && !touch.held) {
        if (pointer_known) wheel_hover = desk_wheel_entry_at(wheel->center, mouse, entries.size());
        const std::size_t n = entries.size();
        const DeskWheelKeys keys = read_desk_wheel_keys();
        // Both directions at once cancel each other; an empty list has nothing to step through.
        if (keys.next != keys.previous && n > 0) {
            wheel->selected = step_desk_wheel_selection(wheel->selected, n, keys);
            wheel->keyboard_moved = true;
        }
        if (wheel_hover) wheel->keyboard_moved = false;
        // Acts on one entry and closes the wheel, except for a provider that cannot be chosen,
        // which leaves it open. The room has to be read before the wheel is reset.
        auto choose = [&](std::size_t i) {
            if (i >= n) return;
            const DeskWheelEntry& e = entries[i];
            if (e.availability == 2) return;
            if (e.availability == 1) request = OpenLaunchDialog{wheel->room};
            else if (e.provider != kNoProvider) request = LaunchProvider{wheel->room, e.provider};
            wheel.reset();
        };
        if (keys.activate) {
            choose(wheel->selected);
        } else if (ImGui::IsMouseClicked(0) && pointer_known) {
            click_taken = true;
            if (wheel_hover) {
                choose(*wheel_hover);
            } else {
                // A click in the hub opens the launch dialog without a provider; beyond the slices
                // it just closes the wheel.
                const float d = std::hypot(mouse.x - wheel->center.x, mouse.y - wheel->center.y);
                if (d < kWheelHubRadius) request = OpenLaunchDialog{wheel->room};
                wheel.reset();
            }
        } else if (keys.close) {
            wheel.reset();
        }
    }

    // Presses, drags and clicks.
    const Hit hover = canvas_hovered && !wheel && !touch.held ? hit_test(sc, mouse) : Hit{};
    if (!touch.held && !click_taken && !wheel && ImGui::IsMouseClicked(0) && canvas_hovered) {
        const Hit h = hit_test(sc, mouse);
        // Starts a press with no travel and no drag. It is limited to the canvas, so a button that
        // went down elsewhere and is moved in starts nothing.
        press = {h.kind, h.room, h.desk, h.row, false, {}};
    }
    if (press.kind != PressKind::None && ImGui::IsMouseDown(0) && !touch.held) {
        // Measured from where the button went down: the press frame's own
        // pointer jump is no drag.
        const bool press_frame = ImGui::IsMouseClicked(0);
        press.travelled = {mouse.x - io.MouseClickedPos[0].x, mouse.y - io.MouseClickedPos[0].y};
        if (std::hypot(press.travelled.x, press.travelled.y) >= io.MouseDragThreshold) press.dragged = true;
        const Vec2 delta = press_frame ? Vec2{} : Vec2{io.MouseDelta.x / sc.s, io.MouseDelta.y / sc.s};
        if (press.dragged && (press.kind == PressKind::RoomMove || press.kind == PressKind::RoomResize) &&
            press.room < room_count) {
            // From where the drag began by the pointer's whole travel, so the
            // room stays under the pointer however the moves came in.
            const std::optional<RoomDragState> going = read_room_drag(mem, room_drag_key);
            // Taken when the drag begins and kept with the press. Adding the whole travel to the
            // moving rectangle instead would count earlier movement again in each frame.
            if (!press.room_start) press.room_start = sc.rooms_world[press.room];
            const Rect start = *press.room_start;
            // Pointer travel in world units: 60 points at s = 0.5 move the room by 120.
            const Vec2 travel{press.travelled.x / sc.s, press.travelled.y / sc.s};
            Rect next;
            if (press.kind == PressKind::RoomMove) {
                next = campus_moved_room(start, travel);
            } else {
                const std::optional<std::uint64_t> seats =
                    press.room < in.seats.size() ? std::optional(in.seats[press.room]) : std::nullopt;
                // The limit on shrinking is worked out from the agents in the room and, where it
                // is known, its number of seats.
                next = campus_resized_room(start, travel, campus_resize_desks(agents[press.room], seats));
            }
            const bool changed = !going || going->room != press.room || !(going->rect == next);
            store_room_drag(mem, room_drag_key, RoomDragState{press.room, next});
            // The stored drag is read at the start of the next frame; setting the rectangle here
            // as well shows the move in this one.
            sc.rooms_world[press.room] = next;
            layout_desks();
            if (changed) frame.repaint().request_now();
        }
        if (press.dragged && press.kind == PressKind::Desk && press.room < room_count &&
            press.desk < sc.rosters[press.room].size()) {
            const CampusAgentRow& row = sc.rosters[press.room][press.desk];
            // The room's manager stays in its slot, and rows outside row_ids cannot be moved.
            if (row.role != kRoleRoomManager && in.overlay.row_ids.count(row.key)) {
                const Rect room = sc.rooms_world[press.room];
                const Rect screen_desk = sc.desks[press.room][press.desk];
                Rect desk{(screen_desk.left - sc.origin.x) / sc.s, (screen_desk.top - sc.origin.y) / sc.s,
                          (screen_desk.right - sc.origin.x) / sc.s, (screen_desk.bottom - sc.origin.y) / sc.s};
                // Unlike a room, a desk moves by the step of this frame from where the last layout
                // put it. That layout already contains the drag position, so the steps add up.
                desk = {desk.left + delta.x, desk.top + delta.y, desk.right + delta.x, desk.bottom + delta.y};
                const Vec2 point{(mouse.x - sc.origin.x) / sc.s, (mouse.y - sc.origin.y) / sc.s};
                agent_drag = AgentDragState{point, row.key, campus_desk_position(room, desk), press.room};
                layout_desks();
                frame.repaint().request_now();
            }
        }
    }
    if (press.kind != PressKind::None && ImGui::IsMouseReleased(0) && !touch.held) {
        if (press.dragged) {
            if ((press.kind == PressKind::RoomMove || press.kind == PressKind::RoomResize) && press.room < room_count) {
                if (const std::optional<RoomDragState> d = read_room_drag(mem, room_drag_key)) {
                    // A room is never left on another: it moves to the nearest
                    // clear place, or back where it was when there is none.
                    if (const std::optional<Rect> rest = campus_room_drop(sc.rooms_world, d->room, d->rect))
                        request = SetRoomFrame{rest->left, rest->top - kFrameOffsetY, rest->width(), rest->height(),
                                               d->room};
                    // Forgotten even when no clear place was found; the next frame then lays the
                    // room out from its stored frame.
                    forget_room_drag(mem, room_drag_key);
                }
            } else if (press.kind == PressKind::Desk && agent_drag) {
                // A desk is never left on another: it moves to the nearest
                // clear place, or back where it was when there is none.
                if (const auto place = clear_drop_position(sc, *agent_drag))
                    request = PlaceAgent{agent_drag->row_id, agent_drag->room, *place};
                // Cleared before the new layout, so the desk is drawn from its stored placement
                // until the request has been carried out.
                agent_drag.reset();
                layout_desks();
            }
        } else {
            const Hit h = hit_test(sc, mouse);
            // A click counts when the button comes up on the same thing it went down on. Moving
            // off a button before letting go cancels it.
            if (h.kind == press.kind && h.room == press.room && h.row == press.row) {
                switch (press.kind) {
                case PressKind::Desk:
                    // While a route is being built this request is held back at the end, and a
                    // desk among the targets is reported through canvas_pick instead.
                    request = OpenAgent{press.row};
                    if (building_route && in.overlay.route_target_ids.count(press.row))
                        out.canvas_pick = press.row;
                    break;
                case PressKind::SwitchAccount: request = SwitchAccount{press.row}; break;
                case PressKind::RoomEdit: request = EditRoom{press.room}; break;
                case PressKind::DesksLess:
                case PressKind::DesksMore:
                    if (press.room < in.seats.size()) {
                        const std::uint64_t seats = in.seats[press.room];
                        // Subtracts one just when there is one to take. The count is unsigned, so
                        // 0 - 1 would wrap to a huge number; here 0 stays 0.
                        request = SetDeskCount{press.room, press.kind == PressKind::DesksMore ? seats + 1
                                                                                               : seats - (seats > 0)};
                    }
                    break;
                case PressKind::ManagerSlot:
                    if (!building_route) request = AssignRoomManager{press.room};
                    break;
                case PressKind::ManagerCard:
                    if (sc.manager) request = OpenAgent{sc.manager->key};
                    else request = AssignWorkspaceManager{};
                    break;
                case PressKind::AddAgent:
                    if (!building_route) {
                        const Rect r = sc.rooms[press.room];
                        // The wheel opens at the room's centre on the screen, with the time as the
                        // start of its animation and no keyboard choice yet.
                        wheel = DeskWheelState{press.room, r.center(), 0, seconds, false};
                    }
                    break;
                default: break;
                }
            }
        }
        press = {};
    }
    if (press.kind == PressKind::None && !ImGui::IsMouseDown(0)) mem.erase(press_key);
    else mem.set(press_key, press);

    // Cursor shapes. The toolkit has no grab cursor: the hand stands in for it.
    const Hit cursor_at = press.kind != PressKind::None ? Hit{press.kind, press.room, press.desk, press.row} : hover;
    // Follows the press while there is one, so the cursor keeps its shape when the pointer runs
    // ahead of the handle.
    if (cursor_at.kind == PressKind::RoomMove) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    else if (cursor_at.kind == PressKind::RoomResize) ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeNWSE);

    // Drawing.
    DrawContext cx{frame, dl, sc, in, pointer_known ? std::optional(mouse) : std::nullopt, hover, seconds, false};
    dl.PushClipRect(im({sc.canvas.left, sc.canvas.top}), im({sc.canvas.right, sc.canvas.bottom}), true);
    draw_background(dl, sc.canvas, sc.s);
    for (std::size_t ri = 0; ri < room_count; ++ri)
        if (meets(sc.rooms[ri], sc.canvas)) draw_room(cx, ri);

    // Screen rectangles of all agents by key, which the links, the route preview and the overlay
    // hook share. The workspace manager has no desk, so its links end at the card.
    std::map<CampusRowKey, Rect> desk_map;
    for (std::size_t ri = 0; ri < room_count; ++ri)
        for (std::size_t k = 0; k < sc.rosters[ri].size(); ++k) desk_map[sc.rosters[ri][k].key] = sc.desks[ri][k];
    if (sc.manager) desk_map[sc.manager->key] = sc.manager_card;
    RouteGeometryCache cache = read_route_geometry(mem, routes_key).value_or(RouteGeometryCache{});
    if (building_route) draw_route_preview(cx, desk_map);
    std::map<std::size_t, Route> routes;
    if (!in.overlay.links.empty()) routes = draw_links(cx, desk_map, cache);
    // A link segment opens the link's details, unless the pointer is on a desk.
    std::optional<std::size_t> hovered_link;
    // Links are drawn over the rooms but give way to desks, so that a line crossing a desk does
    // not take its click. The manager card counts as a desk here.
    const bool over_desk = std::any_of(desk_map.begin(), desk_map.end(),
                                       [&](const auto& desk) { return desk.second.contains(mouse); });
    if (!building_route && in.overlay.key && canvas_hovered && !wheel && !over_desk &&
        hover.kind != PressKind::Desk && hover.kind != PressKind::SwitchAccount)
        hovered_link = link_at(routes, mouse, sc.s);
    // A click on a segment: pressed and released on the same link without
    // dragging (a drag that starts there pans the canvas). During a touch
    // gesture a segment senses hover only.
    if (hovered_link) {
        ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
        // Keeps the index of the pressed link until the button is released, apart from the press
        // on the canvas that the same click began.
        if (ImGui::IsMouseClicked(0) && !touch.held) mem.set(link_press_key, *hovered_link);
    }
    if (touch.held) {
        mem.erase(link_press_key);
    } else if (ImGui::IsMouseReleased(0) || !ImGui::IsMouseDown(0)) {
        const std::size_t* pressed = mem.find<std::size_t>(link_press_key);
        const float threshold = io.MouseDragThreshold;
        // `pressed` points into widget memory and must be read before the entry is erased below.
        if (pressed && ImGui::IsMouseReleased(0) && hovered_link == *pressed &&
            io.MouseDragMaxDistanceSqr[0] < threshold * threshold) {
            out.link_clicked = hovered_link;
            // The same release may have produced a request for a control under the line; the
            // link's click takes its place.
            request.reset();
        }
        mem.erase(link_press_key);
    }

    std::vector<Rect> buttons;
    for (std::size_t ri = 0; ri < room_count; ++ri) buttons.push_back(sc.add_agent_button(ri));
    out.geometry = {sc.canvas, sc.s, sc.origin, sc.rooms, desk_map, std::move(buttons), cx.pointer};
    if (in.overlay_hook) {
        // Called after the links are drawn, with the geometry of this frame. A request from the
        // hook replaces the one the canvas made.
        if (auto hooked = in.overlay_hook(dl, out.geometry)) request = std::move(hooked);
    }
    draw_manager_card(cx);
    dl.PopClipRect();
    // Painted after the canvas's clip is removed, so a wheel in a room near the edge is not cut
    // off at it.
    if (wheel) draw_wheel(cx, *wheel, entries, wheel_hover);
    if (cx.working_seen && !in.reduced_motion) frame.repaint().request_after(std::chrono::milliseconds(50));

    // Hover texts.
    if (hovered_link && press.kind == PressKind::None) {
        // The link's title, then how to see more.
        ImGui::BeginTooltip();
        draw_link_hover(frame, link_label(in, sc, *hovered_link));
        ImGui::EndTooltip();
    } else if (!wheel && !building_route && press.kind == PressKind::None) {
        if (hover.kind == PressKind::Desk && hover.room < room_count && hover.desk < sc.rosters[hover.room].size())
            show_agent_hover_card(frame, sc.rosters[hover.room][hover.desk], in.collaboration);
        else if (hover.kind == PressKind::AddAgent) ImGui::SetTooltip("Add an agent to this room");
        else if (hover.kind == PressKind::ManagerCard) {
            if (sc.manager) show_agent_hover_card(frame, *sc.manager, in.collaboration);
            else ImGui::SetTooltip("Assign a workspace manager");
        }
    }

    store_camera_and_agent_drag(mem, camera_key, camera, agent_drag_key, agent_drag);
    store_route_geometry(mem, routes_key, std::move(cache));
    // Stores the wheel, or drops it when it is closed; the default state merely fills the argument
    // in that case.
    store_desk_wheel_state(mem, !wheel, wheel_key, wheel.value_or(DeskWheelState{}));
    if (touch.held) {
        forget_campus_gestures(mem, room_drag_key, agent_drag_key, wheel_key);
        // A held touch reports geometry and hover but no request, so nothing that was under the
        // fingers is acted on.
        return out;
    }
    // While a route is being built the canvas only picks its target.
    if (!building_route) out.request = std::move(request);
    return out;
}

// Edits the settings in place and returns whether something changed, so that the caller can save
// them. A collapsed section returns false at once.
bool draw_campus_appearance_section(storage::Settings& settings, const ui::Fonts* fonts) {
    if (!ImGui::CollapsingHeader("Campus appearance")) return false;
    bool changed = ImGui::Checkbox("Reduced motion \u00B7 static campus badges", &settings.campus_reduced_motion);
    // `fonts` may be null; the text then keeps the current font. Push and pop test the same
    // pointer, which keeps the font stack balanced.
    ImFont* small = fonts ? fonts->font(fonts->text_style(ui::TextStyle::Small)) : nullptr;
    if (small) ImGui::PushFont(small);
    ImGui::PushStyleColor(ImGuiCol_Text, ImGui::ColorConvertU32ToFloat4(col(kMuted)));
    ImGui::TextWrapped("Robot colors follow the provider. Manager roles keep their distinct silhouettes.");
    ImGui::PopStyleColor();
    if (small) ImGui::PopFont();
    for (const ProviderColor& p : campus_provider_colors()) {
        const std::string name(p.name);
        const Color32 c = effective_provider_color(settings.campus_provider_colors, name);
        float rgb[3] = {c.r / 255.0f, c.g / 255.0f, c.b / 255.0f};
        ImGui::TextUnformatted(name.c_str());
        ImGui::SameLine(120.0f);
        // The part after "##" is not shown but gives each colour button an identity of its own;
        // without the name in it the buttons would clash.
        if (ImGui::ColorEdit3(("##campus-color-" + name).c_str(), rgb, ImGuiColorEditFlags_NoInputs)) {
            // Back from 0..1 to a byte, rounded to the nearest: 0.5 becomes 127.5 + 0.5 = 128. The
            // clamp comes first because a value out of range would not fit the byte.
            auto byte = [](float v) { return static_cast<std::uint8_t>(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f); };
            if (store_provider_color(settings.campus_provider_colors, name, {byte(rgb[0]), byte(rgb[1]), byte(rgb[2])}))
                changed = true;
        }
    }
    if (ImGui::Button("Restore provider colors")) {
        // Clears the overrides and reports a change even when there were none.
        settings.campus_provider_colors.clear();
        changed = true;
    }
    return changed;
}

// Leaves a note for the next draw of that workspace's campus, which may not be on the screen now.
// The key must match the request key in draw_campus_view.
void post_campus_fit_request(ui::Frame& frame, std::uint64_t workspace) {
    frame.memory().set(campus_widget_id("campus-view-request", workspace), true);
}

// Works out, without drawing, where the rooms and their controls lie for a freshly fitted camera.
// The kept camera is not read and the scale is the fit alone, so the places do not follow a pan or
// zoom by the user.
CampusScreenPlaces campus_screen_places(ui::Rect area, const CampusLayoutInput& layout) {
    CampusScreenPlaces out;
    out.canvas = area;
    if (out.canvas.height() < 120) out.canvas.bottom = out.canvas.top + 120;
    const std::vector<Rect> world_rooms = campus_room_rects(layout);
    const CampusCamera camera = fit_campus_camera(world_rooms);
    out.scale = campus_fit_zoom_clear_of_card(out.canvas, camera.reference_size, world_rooms);
    // A partly filled Scene: the handles need the rooms, the scale, the origin and the desk
    // counts, while rosters and desks stay empty. A handle that came to need these would have to
    // have them filled here.
    Scene sc;
    sc.canvas = out.canvas;
    sc.s = out.scale;
    sc.origin = campus_origin(out.canvas, camera, out.scale);
    sc.rooms_world = world_rooms;
    for (const Rect& w : world_rooms) sc.rooms.push_back(sc.to_screen(w));
    // layout.agents is taken as the number of desks in grid places, which decides where the "Add
    // agent" button goes; a room beyond the list counts 0.
    for (std::size_t i = 0; i < world_rooms.size(); ++i)
        sc.grid_desks.push_back(i < layout.agents.size() ? layout.agents[i] : 0);
    for (std::size_t i = 0; i < world_rooms.size(); ++i) {
        out.add_agent_buttons.push_back(sc.add_agent_button(i));
        out.move_handles.push_back(sc.move_handle(i));
        out.edit_handles.push_back(sc.edit_handle(i));
        out.desk_count_buttons.push_back({sc.desks_less(i), sc.desks_more(i)});
    }
    out.rooms = sc.rooms;
    return out;
}

// Writes into the window that is current, so the caller opens and closes the tooltip around it.
void draw_link_hover(ui::Frame& frame, const std::string& summary) {
    // The summary strong: the bold face nearest the body size.
    ImFont* bold = frame.fonts().font(ui::FontFamily::ProportionalBold, ImGui::GetFontSize());
    if (bold) ImGui::PushFont(bold);
    // Unformatted on purpose: the summary contains names and rules written by agents, and a
    // percent sign in them must not be read as a format.
    ImGui::TextUnformatted(summary.c_str());
    if (bold) ImGui::PopFont();
    ImFont* small = frame.fonts().font(frame.fonts().text_style(ui::TextStyle::Small));
    if (small) ImGui::PushFont(small);
    ImGui::PushStyleColor(ImGuiCol_Text, ImGui::ColorConvertU32ToFloat4(col(ui::TEXT_MUTED)));
    ImGui::TextUnformatted("Click to inspect this link and its rule");
    ImGui::PopStyleColor();
    if (small) ImGui::PopFont();
}

}  // namespace vantoril::campus::view
