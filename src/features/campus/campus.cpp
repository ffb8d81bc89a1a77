/*
 * Computes the geometry and view data of the campus: room frames, desks within rooms, routed
 * links, camera movement and display text. Room frames come from campus_room_rects,
 * place_campus_desk puts desks into them, and campus_link_routes draws lines between desk
 * rectangles. A dragged desk is stored by campus_desk_position as two 16-bit fractions of the
 * room's free area, which place_campus_desk turns back into a place. The grid measures recur in
 * several functions and have to change together. Lasting state sits in places_ and in the camera,
 * colour map and route cache that callers pass in.
 */
#include "features/campus/campus.h"

#include "features/campus/collaboration_editors.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "base/digests.h"
#include "providers/provider_table.h"
#include "features/campus/collaboration_editors.h"

namespace vantoril::campus {
namespace {

// The grid starts 270 below a room's top, with desks 160 high in rows 176 apart. After n rows the
// last desk ends at 254 + 176n, while the room ends at 296 + 176n, which leaves the 42 high band
// that campus_add_agent_button uses.
constexpr float kRoomBaseHeight = 296.0f, kDeskRowHeight = 176.0f;

// Rounds up, so 5 desks in 2 columns need 3 rows. A zero divisor gives 0 instead of dividing; a +
// b - 1 is expected to fit in 64 bits.
std::uint64_t ceil_div(std::uint64_t a, std::uint64_t b) { return b == 0 ? 0 : (a + b - 1) / b; }

float room_height_for(std::uint64_t desks, std::size_t columns) {
    return kRoomBaseHeight + kDeskRowHeight * static_cast<float>(ceil_div(desks, columns));
}

// A room with more desk rows than this is laid out wider than its row's
// default, so that its grid uses the width of the campus instead of growing
// into a tower.
constexpr std::uint64_t kTallestDefaultRows = 4;

// The width at which a room has `columns` desk columns.
float wide_room_width(std::size_t columns) { return 140.0f + 160.0f * static_cast<float>(columns); }

// A value-initialized grid has 0 rows, so campus_room_rects can use one for the missing neighbour
// of a lone room without affecting the row height. The widened flag decides between
// wide_room_width and the default width.
struct BigRoomGrid {
    std::size_t columns = 0;
    std::uint64_t rows = 0;
    bool widened = false;
};
// The default room's grid, or for a big room the fewest columns at which it
// is at least 1.25 times as wide as it is high (12 at most).
BigRoomGrid big_room_grid(std::uint64_t desks, std::size_t base) {
    if (ceil_div(desks, base) <= kTallestDefaultRows) return {base, ceil_div(desks, base), false};
    // For 10 desks and base 2, three columns are 620 wide and 1000 high, four are 780 by 824, and
    // five are 940 by 648. Five is the first to reach 1.25 times the height (810), so the search
    // ends there. Twelve columns are taken without the test.
    std::size_t columns = base + 1;
    for (; columns < 12; ++columns) {
        const float height = kRoomBaseHeight + kDeskRowHeight * static_cast<float>(ceil_div(desks, columns));
        if (wide_room_width(columns) >= 1.25f * height) break;
    }
    return {columns, ceil_div(desks, columns), true};
}

// The comparisons are strict, so rectangles that merely share an edge don't overlap. Callers rely
// on this when they grow an obstacle by a gap and put a candidate exactly on the grown edge.
bool overlaps(ui::Rect a, ui::Rect b) {
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

ui::Rect grow(ui::Rect r, float by) { return {r.left - by, r.top - by, r.right + by, r.bottom + by}; }

// Squared distance is enough to compare which of two places is nearer; callers that need a real
// length take the root themselves.
float dist2(ui::Vec2 a, ui::Vec2 b) { return (a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y); }

// Moved, keeping its size, to lie inside the bounds: on by what lies out on
// the near side, back by what lies out on the far side (both, for a rectangle
// larger than the bounds).
ui::Rect shift_inside(ui::Rect r, ui::Rect bounds) {
    auto shift = [](float lo, float hi, float blo, float bhi) {
        // Both overhangs are measured from the original position. A span from -10 to 90 in bounds
        // 0 to 50 moves by 10 - 40 = -30 and ends at -40 to 60, still larger than the bounds.
        const float s = (lo < blo ? blo - lo : 0.0f) - (hi > bhi ? hi - bhi : 0.0f);
        // Infinity minus infinity is NaN, which happens when a span is infinitely far out on both
        // sides; it then stays where it was.
        return std::isnan(s) ? 0.0f : s;
    };
    const float dx = shift(r.left, r.right, bounds.left, bounds.right);
    const float dy = shift(r.top, r.bottom, bounds.top, bounds.bottom);
    return {r.left + dx, r.top + dy, r.right + dx, r.bottom + dy};
}

// Counts UTF-8 characters by skipping continuation bytes, whose top two bits are 10. An "é"
// followed by "…" takes 2 + 3 bytes and counts as 2.
std::size_t char_count(std::string_view text) {
    std::size_t n = 0;
    for (unsigned char c : text) n += (c & 0xC0) != 0x80;
    return n;
}

}  // namespace

// Each input room yields one output roster, even when nothing is left in it, so a room index means
// the same in both. The rows are copies and the input stays as it was.
Rosters collect_room_rosters(const Rosters& rooms) {
    Rosters out;
    out.reserve(rooms.size());
    for (const auto& room : rooms) {
        std::vector<CampusAgentRow> rows;
        for (const CampusAgentRow& r : room)
            if (r.role != kRoleWorkspaceManager) rows.push_back(r);
        // Room managers move to the front, and the stable form keeps the given order within both
        // groups. place_campus_desk subtracts one from the index in a room with a manager, which
        // fits this order.
        std::stable_partition(rows.begin(), rows.end(),
                              [](const CampusAgentRow& r) { return r.role == kRoleRoomManager; });
        out.push_back(std::move(rows));
    }
    return out;
}

// The pointer refers into the caller's rosters and dangles once they are changed or destroyed. The
// first match in room order wins, and null means there is none.
const CampusAgentRow* find_workspace_manager(const Rosters& rooms) {
    for (const auto& room : rooms)
        for (const CampusAgentRow& r : room)
            if (r.role == kRoleWorkspaceManager) return &r;
    return nullptr;
}

std::vector<std::pair<std::string, std::string>> agent_runtime_grid_rows(const CampusAgentRow& row) {
    auto or_unknown = [](const std::string& v) { return v.empty() ? std::string("Not reported") : v; };
    std::vector<std::pair<std::string, std::string>> out = {
        {"Model", or_unknown(row.model)}, {"Provider", or_unknown(row.provider)}, {"Effort", or_unknown(row.effort)}};
    // An unset optional leaves the row out altogether, so "Read only" appears just when editing is
    // known to be off.
    if (row.allow_edits) out.emplace_back("Workspace edits", *row.allow_edits ? "Allowed" : "Read only");
    return out;
}

// Entries for the given providers come first in their given order, followed by the fixed list.
// Availability is 0 for installed, 1 for not installed and 2 for the fixed entries, which carry
// kNoProvider instead of a provider index.
std::vector<DeskWheelEntry> build_desk_wheel_entries(std::span<const std::pair<std::uint8_t, bool>> providers) {
    static constexpr std::array<std::array<std::string_view, 4>, 8> kOthers = {{
        {"Gemini CLI", "Gemini", "GM", "ACP \u00B7 not implemented yet"},
        {"Copilot CLI", "Copilot", "CP", "ACP \u00B7 not implemented yet"},
        {"Goose", "Goose", "GS", "ACP \u00B7 not implemented yet"},
        {"Qwen Code", "Qwen", "QW", "ACP \u00B7 not implemented yet"},
        {"OpenHands", "OpenHands", "OH", "ACP \u00B7 not implemented yet"},
        {"Cline", "Cline", "CN", "ACP \u00B7 not implemented yet"},
        {"Augment Code", "Augment", "AU", "ACP \u00B7 not implemented yet"},
        {"Antigravity", "Antigravity", "AG", "ACP via third-party adapter \u00B7 not implemented yet"},
    }};
    std::vector<DeskWheelEntry> out;
    for (const auto& [kind, installed] : providers) {
        const std::optional<providers::ProviderCli> cli = providers::provider_cli_from_index(kind);
        // An index without a known provider is dropped, so a position in the result need not match
        // a position in the input; e.provider keeps the link back.
        if (!cli) continue;
        const providers::ProviderEntry& p = providers::provider_info(*cli);
        DeskWheelEntry e;
        e.label = std::string(p.display_name);
        e.short_name = std::string(p.stored_kind);
        e.badge = std::string(p.badge);
        e.detail = installed ? std::string(p.wire_label) : "not installed";
        e.availability = installed ? 0 : 1;
        e.provider = kind;
        out.push_back(std::move(e));
    }
    for (const auto& o : kOthers)
        out.push_back({std::string(o[0]), std::string(o[1]), std::string(o[2]), std::string(o[3]), 2, kNoProvider});
    return out;
}

// Up to 8 entries the radius stays at 150, since 7 * 8 + 94 is exactly that; a ninth entry raises
// it to 157.
float desk_wheel_radius(std::size_t entries) { return std::max(7.0f * static_cast<float>(entries) + 94.0f, 150.0f); }

std::optional<std::size_t> desk_wheel_entry_at(ui::Vec2 center, ui::Vec2 pointer, std::size_t entries) {
    if (entries == 0) return std::nullopt;
    const float dx = pointer.x - center.x, dy = pointer.y - center.y;
    const float d = std::sqrt(dx * dx + dy * dy);
    if (d < kWheelHubRadius || d > desk_wheel_radius(entries)) return std::nullopt;
    constexpr float two_pi = 2.0f * std::numbers::pi_v<float>;
    // Swapping the arguments and negating y puts angle 0 straight up and makes it grow clockwise
    // on a screen whose y points down. With 8 entries, a pointer straight to the right is at a
    // quarter turn, which is slice 2.
    float a = std::atan2(dx, -dy);
    if (a < 0) a += two_pi;
    const auto i = static_cast<std::size_t>(std::floor(a / (two_pi / static_cast<float>(entries))));
    // A tiny negative angle plus a full turn can round to the full turn itself and give an index
    // equal to the count, so the index is capped.
    return std::min(entries - 1, i);
}

std::vector<std::vector<ui::Vec2>> dash_closed_outline(std::span<const ui::Vec2> points, float dash, float gap) {
    std::vector<std::vector<ui::Vec2>> out;
    // A zero gap is allowed, but a zero dash is not: with both at zero the inner loop would flip
    // between dash and gap without using up any length.
    if (points.size() < 2 || dash <= 0 || gap < 0) return out;
    bool on = true;
    float left = dash;  // length left in the current dash or gap
    std::vector<ui::Vec2> current{points[0]};
    for (std::size_t i = 0; i < points.size(); ++i) {
        ui::Vec2 a = points[i];
        // The modulo joins the last point back to the first, which closes the outline.
        const ui::Vec2 b = points[(i + 1) % points.size()];
        float len = std::hypot(b.x - a.x, b.y - a.y);
        while (len > 0) {
            const float step = std::min(left, len);
            const float f = step / len;
            a = {a.x + (b.x - a.x) * f, a.y + (b.y - a.y) * f};
            len -= step;
            left -= step;
            // A step ends at the side's end or at the dash's end, so corners inside a dash become
            // points of it. On a square with sides of 10, a dash of 15 yields the start, the first
            // corner and a point 5 along the next side.
            if (on) current.push_back(a);
            if (left <= 0) {
                if (on && current.size() > 1) out.push_back(std::move(current));
                // The vector may just have been moved from, and clear() puts it back into a known
                // empty state before it is reused.
                current.clear();
                on = !on;
                left = on ? dash : gap;
                if (on) current.push_back(a);
            }
        }
    }
    // The last dash is cut off at the starting point and isn't joined to the first. A lone point,
    // left when a gap ends exactly there, is dropped.
    if (on && current.size() > 1) out.push_back(std::move(current));
    return out;
}

ui::Rect choose_clear_placement(ui::Rect bounds, ui::Rect obstacle, ui::Rect target,
                                       std::span<const ui::Rect> candidates, std::size_t first, ui::Rect current) {
    // The gap of 6 is added here, so callers pass the bare obstacle.
    const ui::Rect blocked = grow(obstacle, 6.0f);
    const ui::Vec2 goal = target.center();
    for (std::size_t i = first; i < candidates.size(); ++i) {
        // Shifting comes before the overlap test because moving a candidate into the bounds can
        // push it onto the obstacle.
        const ui::Rect c = shift_inside(candidates[i], bounds);
        if (overlaps(c, blocked)) continue;
        // The strict comparison leaves a tie with the earlier placement.
        if (dist2(c.center(), goal) < dist2(current.center(), goal)) current = c;
    }
    return current;
}

std::size_t campus_desk_columns(float width) {
    const float c = std::floor((width - 100.0f) / 160.0f);
    // Written as a negation so that NaN also ends up with one column, before the conversion to an
    // integer. The default widths 440 and 700 give 2 and 3 columns, and wide_room_width(5) = 940
    // gives 5 again.
    if (!(c >= 1.0f)) return 1;
    return static_cast<std::size_t>(std::min(c, 12.0f));
}

std::vector<ui::Rect> campus_room_rects(const CampusLayoutInput& in) {
    const std::size_t n = in.room_count;
    std::vector<ui::Rect> rects(n);
    // Counts missing at the end of the list are taken as zero agents.
    auto agents = [&](std::size_t i) -> std::uint64_t { return i < in.agents.size() ? in.agents[i] : 0; };
    float y = 32.0f;
    for (std::size_t first = 0; first < n; first += 2) {
        const bool alone = first + 1 >= n;
        const std::size_t base = alone ? 3 : 2;
        auto desks = [&](std::size_t i, bool second) {
            // Without a seat count a lone room gets 6 desks and a paired room gets 4. Agents
            // beyond the seats still get desks, since the larger number is used.
            const std::uint64_t count = i < in.seats.size() ? in.seats[i] : (second ? 4 : 2 * base);
            return std::max<std::uint64_t>(agents(i), count);
        };
        const BigRoomGrid a = big_room_grid(desks(first, false), base);
        const BigRoomGrid b = alone ? BigRoomGrid{} : big_room_grid(desks(first + 1, true), base);
        // Both rooms of a pair take the larger row count so that their bottoms line up. With 4 and
        // 7 desks they need 2 and 4 rows, and both become 296 + 4 * 176 = 1000 high.
        const std::uint64_t rows = std::max(a.rows, b.rows);
        const float height = kRoomBaseHeight + kDeskRowHeight * static_cast<float>(rows);
        const float base_width = alone ? 700.0f : 440.0f;
        const float first_width = a.widened ? wide_room_width(a.columns) : base_width;
        if (alone) {
            // At its default width a lone room spans 150 to 850, the middle of the 1000 wide
            // minimum world. A default pair spans 25 to 465 and 535 to 975, leaving 25 at either
            // side.
            const float left = a.widened ? 25.0f : 150.0f;
            rects[first] = {left, y, left + first_width, y + height};
        } else {
            const float second_width = b.widened ? wide_room_width(b.columns) : base_width;
            const float second_left = 25.0f + first_width + 70.0f;
            rects[first] = {25.0f, y, 25.0f + first_width, y + height};
            rects[first + 1] = {second_left, y, second_left + second_width, y + height};
        }
        y += height + 60.0f;
    }
    if (in.frames) {
        // A stored frame holds left, top, width and height and replaces the automatic rectangle,
        // while the other rooms stay where they were. Frames for room indexes that don't exist are
        // skipped.
        for (const auto& [room, f] : *in.frames) {
            if (room >= n) continue;
            ui::Rect r{f[0], f[1], f[0] + f[2], f[1] + f[3]};
            const std::size_t columns = campus_desk_columns(f[2]);
            const std::uint64_t seats = room < in.seats.size() ? in.seats[room] : 4;
            const std::uint64_t desks = std::max<std::uint64_t>(agents(room), seats);
            // The stored height is a lower limit: the room grows downward when its desks need more
            // rows than the frame has space for.
            r.bottom = std::max(r.bottom, r.top + room_height_for(desks, columns));
            rects[room] = r;
        }
    }
    for (ui::Rect& r : rects) {
        r.top += kFrameOffsetY;
        r.bottom += kFrameOffsetY;
    }
    // The live rectangle goes in last and without kFrameOffsetY, so it must already be in final
    // world coordinates; it overrides a stored frame too.
    if (in.live_room && in.live_room->first < n) rects[in.live_room->first] = in.live_room->second;
    return rects;
}

ui::Vec2 campus_world_size(std::span<const ui::Rect> rooms) {
    ui::Vec2 size{1000.0f, 400.0f};
    for (const ui::Rect& r : rooms) {
        size.x = std::max(size.x, r.right + 28.0f);
        size.y = std::max(size.y, r.bottom + 28.0f);
    }
    return size;
}

// The same rectangle is written out again as the slot in place_campus_desk, so a change to one has
// to be made in the other.
ui::Rect campus_manager_slot(ui::Rect room) {
    const float cx = (room.left + room.right) / 2;
    return {cx - 104.0f, room.top + 40.0f, cx + 104.0f, room.top + 232.0f};
}

// Stored desk positions are fractions of this area, so changing an inset moves every desk that has
// a stored place.
ui::Rect campus_room_free_area(ui::Rect room) {
    return {room.left + 12.0f, room.top + 64.0f, room.right - 12.0f, room.bottom - 12.0f};
}

ui::Rect place_campus_desk(const DeskPlace& p) {
    const ui::Rect& R = p.room;
    const float cx = (R.left + R.right) / 2;
    // At 184 by 160 this desk lies inside the 208 by 192 slot, 12 in from its sides; index and
    // stored position are ignored for it.
    if (p.role == kRoleRoomManager) return {cx - 92.0f, R.top + 54.0f, cx + 92.0f, R.top + 214.0f};
    std::size_t k = p.index;
    // The index counts the manager's row, which takes no grid cell, so index 1 goes to cell 0. The
    // k > 0 test keeps index 0 from wrapping around.
    if (p.room_has_manager && k > 0) --k;
    const std::size_t n = std::max<std::size_t>(p.columns, 1);
    // A room 440 wide with 2 columns has columns of 170, and its desks are 150 wide after the gap
    // of 20.
    const float column_width = (R.width() - 100.0f) / static_cast<float>(n);
    const float left = R.left + 50.0f + column_width * static_cast<float>(k % n);
    const float top = R.top + 270.0f + 176.0f * static_cast<float>(k / n);
    const ui::Rect grid{left, top, left + column_width - 20.0f, top + 160.0f};
    if (!p.stored) return grid;

    const ui::Rect free = campus_room_free_area(R);
    const float w = grid.width(), h = grid.height();
    const float fx = (*p.stored)[0] / 65535.0f, fy = (*p.stored)[1] / 65535.0f;
    // The fraction covers the space left after the desk's own width, so 0 touches the left edge of
    // the free area and 65535 the right. If the desk is wider than the area, the range is held at
    // 0.
    const float x = free.left + fx * std::max(0.0f, free.width() - w);
    const float y = free.top + fy * std::max(0.0f, free.height() - h);
    const ui::Rect stored{x, y, x + w, y + h};
    const ui::Rect slot{cx - 104.0f, R.top + 40.0f, cx + 104.0f, R.top + 232.0f};
    const ui::Rect obstacle = grow(slot, 6.0f);
    // A room that has changed size since the desk was stored can bring it onto the manager slot,
    // as the fractions don't know about the slot. The places below, right and left of it are then
    // tried.
    if (!overlaps(stored, obstacle)) return stored;
    const std::array<ui::Rect, 3> candidates = {
        ui::Rect{x, obstacle.bottom, x + w, obstacle.bottom + h},
        ui::Rect{obstacle.right, y, obstacle.right + w, y + h},
        ui::Rect{obstacle.left - w, y, obstacle.left, y + h},
    };
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        const ui::Rect c = shift_inside(candidates[i], free);
        if (overlaps(c, obstacle)) continue;
        // The first clear candidate becomes the one to beat, and the remaining ones replace it if
        // they are nearer to the stored place. The bare slot is passed, as the callee adds the gap
        // of 6 that obstacle already includes.
        return choose_clear_placement(free, slot, stored, candidates, i + 1, c);
    }
    // With no clear candidate the stored place is kept, even though it touches the slot's margin.
    return stored;
}

ui::Rect place_campus_desk_among(const DeskPlace& place, std::span<const ui::Rect> placed) {
    // Stored places and the room manager's desk are returned without a check against the desks
    // already placed.
    if (place.stored || place.role == kRoleRoomManager) return place_campus_desk(place);
    // The desk's own grid place, else the next one that no desk covers.
    DeskPlace next = place;
    // Bounds the search to placed.size() + 2 indexes. In a room with a manager, indexes 0 and 1
    // share a cell, so one try may repeat. If none is free, the desk's own place is returned
    // despite the overlap.
    const std::size_t last = place.index + placed.size() + 1;
    for (; next.index <= last; ++next.index) {
        const ui::Rect r = place_campus_desk(next);
        // The margin of 4 is smaller than the 20 between columns and the 16 between rows, so a
        // desk in a neighbouring cell doesn't block this one.
        if (std::none_of(placed.begin(), placed.end(), [&](ui::Rect p) { return overlaps(r, grow(p, 4.0f)); }))
            return r;
    }
    return place_campus_desk(place);
}

// Every rectangle in occupied blocks the drop, so the dragged desk's own old place must not be
// among them. An empty result means that no tried place is clear.
std::optional<ui::Rect> campus_clear_drop(ui::Rect bounds, ui::Rect dropped, std::span<const ui::Rect> occupied) {
    constexpr float kGap = 6.0f;
    auto clear = [&](ui::Rect r) {
        for (const ui::Rect& o : occupied)
            if (overlaps(r, grow(o, kGap))) return false;
        return true;
    };
    const ui::Rect start = shift_inside(dropped, bounds);
    if (clear(start)) return start;
    const float w = dropped.width(), h = dropped.height();
    const ui::Vec2 goal = dropped.center();
    std::optional<ui::Rect> best;
    for (const ui::Rect& o : occupied) {
        // A point beyond the gap, so that the stored fractions' rounding keeps it clear.
        const ui::Rect g = grow(o, kGap + 1.0f);
        const std::array<ui::Rect, 4> beside = {
            ui::Rect{g.left - w, start.top, g.left, start.top + h},     // left of it
            ui::Rect{g.right, start.top, g.right + w, start.top + h},   // right of it
            ui::Rect{start.left, g.top - h, start.left + w, g.top},     // above it
            ui::Rect{start.left, g.bottom, start.left + w, g.bottom + h},  // below it
        };
        for (const ui::Rect& candidate : beside) {
            const ui::Rect c = shift_inside(candidate, bounds);
            // A candidate shifted back into the bounds may land on the desk it was meant to avoid
            // or on another, so it is tested against all of them again.
            if (!clear(c)) continue;
            // Nearness is measured from where the desk was dropped, not from the shifted start.
            if (!best || dist2(c.center(), goal) < dist2(best->center(), goal)) best = c;
        }
    }
    return best;
}

std::uint32_t campus_desk_position(ui::Rect room, ui::Rect desk) {
    const ui::Rect free = campus_room_free_area(room);
    auto fraction = [](float start, float free_start, float range) -> std::uint32_t {
        // A desk at least as large as the free area has no room to move and gets fraction 0, which
        // also avoids dividing by zero.
        if (!(range > 0.0f)) return 0;
        const float f = std::clamp((start - free_start) / range, 0.0f, 1.0f);
        // With a range of 266 and a desk 133 in, the fraction 0.5 becomes 32767.5 and rounds to
        // 32768.
        return static_cast<std::uint32_t>(std::clamp(std::round(f * 65535.0f), 0.0f, 65535.0f));
    };
    const std::uint32_t x = fraction(desk.left, free.left, free.width() - desk.width());
    const std::uint32_t y = fraction(desk.top, free.top, free.height() - desk.height());
    // x takes the low 16 bits and y the high 16; both are at most 65535, so they can't run into
    // each other.
    return x | (y << 16);
}

ui::Rect campus_moved_room(ui::Rect room, ui::Vec2 delta) {
    const float w = room.width(), h = room.height();
    const float left = std::max(room.left + delta.x, 0.0f);
    // Frames are stored without kFrameOffsetY, so this lowest top corresponds to a stored top of
    // 0. Limiting the position leaves the size unchanged.
    const float top = std::max(room.top + delta.y, kFrameOffsetY);
    return {left, top, left + w, top + h};
}

std::optional<ui::Rect> campus_room_drop(std::span<const ui::Rect> rooms, std::size_t room, ui::Rect dropped) {
    const float w = dropped.width(), h = dropped.height();
    auto clear = [&](ui::Rect r) {
        // Inside what a stored frame may hold.
        if (r.left < 0.0f || r.top < kFrameOffsetY || r.left > 100000.0f || r.top - kFrameOffsetY > 100000.0f)
            return false;
        for (std::size_t i = 0; i < rooms.size(); ++i) {
            // The room's own old rectangle doesn't count as an obstacle, so it can be dropped
            // partly over where it was.
            if (i == room) continue;
            const ui::Rect& o = rooms[i];
            // Strict comparisons make a distance of exactly kRoomDropGap acceptable, which the
            // candidates below depend on.
            if (r.left < o.right + kRoomDropGap && o.left < r.right + kRoomDropGap && r.top < o.bottom + kRoomDropGap &&
                o.top < r.bottom + kRoomDropGap)
                return false;
        }
        return true;
    };
    if (clear(dropped)) return dropped;
    std::optional<ui::Rect> best;
    float best_distance = 0.0f;
    auto consider = [&](float left, float top) {
        const ui::Rect r{left, top, left + w, top + h};
        // Candidates outside the allowed range are refused here, not shifted inside as
        // campus_clear_drop does.
        if (!clear(r)) return;
        const float d = std::hypot(left - dropped.left, top - dropped.top);
        if (!best || d < best_distance) {
            best = r;
            best_distance = d;
        }
    };
    for (std::size_t i = 0; i < rooms.size(); ++i) {
        if (i == room) continue;
        const ui::Rect& o = rooms[i];
        // The first four candidates move the dropped room along one axis to just beside this room;
        // the last two also align it with this room's top or left edge. If all are refused for all
        // rooms, the result is empty.
        consider(o.right + kRoomDropGap, dropped.top);
        consider(o.left - kRoomDropGap - w, dropped.top);
        consider(dropped.left, o.bottom + kRoomDropGap);
        consider(dropped.left, o.top - kRoomDropGap - h);
        consider(o.right + kRoomDropGap, o.top);
        consider(o.left, o.bottom + kRoomDropGap);
    }
    return best;
}

std::uint64_t campus_resize_desks(std::size_t agents, std::optional<std::uint64_t> seats) {
    return std::max<std::uint64_t>(agents, seats.value_or(4));
}

ui::Rect campus_resized_room(ui::Rect room, ui::Vec2 delta, std::uint64_t desks) {
    const float width = std::clamp(room.width() + delta.x, 300.0f, 2000.0f);
    // Width is settled first because it decides the column count. Narrowing a room with 8 desks
    // from 440 to 400 leaves one column, and the least height goes from 1000 to 1704.
    const float min_height = room_height_for(desks, campus_desk_columns(width));
    // The limit of 25000 is applied last and so wins over the height the desks need.
    const float height = std::min(std::max(room.height() + delta.y, min_height), 25000.0f);
    return {room.left, room.top, room.left + width, room.top + height};
}

float campus_fit_zoom_clear_of_card(ui::Rect canvas, ui::Vec2 reference, std::span<const ui::Rect> rooms) {
    const float fit = campus_fit_zoom(canvas, reference);
    constexpr float kGap = 6.0f;
    const ui::Vec2 centre = canvas.center();
    auto clear = [&](float s) {
        for (const ui::Rect& r : rooms) {
            // Gives the room's corner on screen with the pan at zero, matching campus_origin. The
            // card sits in the canvas's top left corner, so comparing the room's left and top with
            // the card's extent is enough.
            const float left = centre.x + (r.left - reference.x / 2) * s;
            const float top = centre.y + (r.top - reference.y / 2) * s;
            if (left < canvas.left + kManagerCardWidth + kGap && top < canvas.top + kManagerCardHeight + kGap)
                return false;
        }
        return true;
    };
    // The search needs a clear lower end. If even the least zoom has a room under the card,
    // shrinking gains nothing and the plain fit is returned.
    if (clear(fit) || !clear(0.05f)) return fit;
    // Throughout the loop lo is a clear zoom and hi is not. Each round halves the distance, and
    // returning lo means the result has passed the test itself.
    float lo = 0.05f, hi = fit;
    for (int i = 0; i < 24; ++i) {
        const float mid = (lo + hi) / 2;
        (clear(mid) ? lo : hi) = mid;
    }
    return lo;
}

ui::Rect campus_add_agent_button(ui::Rect room, std::size_t columns, std::size_t grid_desks) {
    const std::size_t n = std::max<std::size_t>(columns, 1);
    const float column_width = (room.width() - 100.0f) / static_cast<float>(n);
    // The number of grid desks is also the index of the next free cell, and the measures repeat
    // those of place_campus_desk.
    const float left = room.left + 50.0f + column_width * static_cast<float>(grid_desks % n);
    const float top = room.top + 270.0f + kDeskRowHeight * static_cast<float>(grid_desks / n);
    const float cell_width = column_width - 20.0f;
    // A place whose desk would end above the band under the last row is free.
    if (top + 160.0f <= room.bottom - 42.0f + 0.5f && cell_width > 0.0f) {
        // With 2 columns and a room 648 high, a fourth desk would end at 446 + 160 = 606, just at
        // the band's start, and the button goes into that cell. The extra 0.5 in the test absorbs
        // rounding. A fifth would end at 782, so the button moves to the band.
        const float w = std::min(176.0f, cell_width);
        const ui::Vec2 c{left + cell_width / 2, top + 80.0f};
        return {c.x - w / 2, c.y - 22.0f, c.x + w / 2, c.y + 22.0f};
    }
    // The fallback button is 28 high and centred in the 42 high band at the bottom, which leaves 7
    // above and below.
    const float w = std::min(176.0f, std::max(room.width() - 60.0f, 0.0f));
    const float cx = (room.left + room.right) / 2, cy = room.bottom - 21.0f;
    return {cx - w / 2, cy - 14.0f, cx + w / 2, cy + 14.0f};
}

CampusCamera reset_campus_camera(ui::Vec2 world_size) { return {{0.0f, 0.0f}, world_size, 1.0f}; }

CampusCamera fit_campus_camera(std::span<const ui::Rect> rooms) { return reset_campus_camera(campus_world_size(rooms)); }

float campus_fit_zoom(ui::Rect canvas, ui::Vec2 reference) {
    // Leaves 10 free on either side of the canvas. Raising the reference to at least 1 prevents a
    // division by zero, and the result is held at 0.05 or more even for a canvas smaller than the
    // margins.
    const float fx = (canvas.width() - 20.0f) / std::max(reference.x, 1.0f);
    const float fy = (canvas.height() - 20.0f) / std::max(reference.y, 1.0f);
    return std::max(0.05f, std::min(fx, fy));
}

// Returns where world point (0, 0) falls on the canvas. The middle of the reference size lands on
// the canvas centre moved by the pan, whatever the scale.
ui::Vec2 campus_origin(ui::Rect canvas, const CampusCamera& camera, float scale) {
    const ui::Vec2 c = canvas.center();
    return {c.x + camera.pan.x - camera.reference_size.x * scale / 2,
            c.y + camera.pan.y - camera.reference_size.y * scale / 2};
}

// Returns true when the input is refused and the camera left alone, false when it was updated. The
// pan argument is how far the anchor has just moved, so anchor - pan is where it was before.
bool zoom_campus_camera_about(CampusCamera& camera, ui::Rect canvas, ui::Vec2 anchor, ui::Vec2 pan, float factor,
                              float max_zoom) {
    if (!std::isfinite(anchor.x) || !std::isfinite(anchor.y) || !std::isfinite(pan.x) || !std::isfinite(pan.y))
        return true;
    if (!std::isfinite(factor) || !(factor > 0.0f)) return true;
    if (!std::isfinite(camera.zoom) || !(camera.zoom > 0.0f)) return true;
    const float upper = std::max(max_zoom, 0.5f);
    // Raising the upper limit to at least 0.5 keeps the two bounds in order.
    const float zoom = std::min(upper, std::max(0.5f, factor * camera.zoom));
    // The ratio comes from the limited zoom, not from factor, so at a limit it is 1 and the view
    // doesn't drift.
    const float r = zoom / camera.zoom;
    const ui::Vec2 c = canvas.center();
    // Keeps the world point that was under the old anchor under the new one. With the centre and
    // pan at 0, an anchor at 100 and zoom going from 1 to 2, the pan becomes 100 - 2 * 100 = -100;
    // the point's offset of 200 then lands on 100 again.
    const ui::Vec2 next{(anchor.x - c.x) - r * ((anchor.x - pan.x) - c.x - camera.pan.x),
                        (anchor.y - c.y) - r * ((anchor.y - pan.y) - c.y - camera.pan.y)};
    // An overflow is caught before either field is written, so the camera never holds a new pan
    // with an old zoom.
    if (!std::isfinite(next.x) || !std::isfinite(next.y)) return true;
    camera.pan = next;
    camera.zoom = zoom;
    return false;
}

float campus_zoom_bound(bool narrow_or_held, float fit, float zoom) {
    // A small fit allows more zoom: 0.1 gives 30, a fit of 1 or more gives 3, and the result stays
    // between 3 and 60.
    if (narrow_or_held) return std::min(60.0f, std::max(3.0f, 3.0f / std::max(fit, 0.05f)));
    // A zoom already beyond 3 becomes the bound itself, so it isn't forced down at the next
    // change.
    return std::max(zoom, 3.0f);
}

// ---- links

void TerminalDeskPlaces::offer(std::uint64_t workspace, std::span<const std::vector<CampusAgentRow>> rosters,
                               const std::map<CampusRowKey, Place>& saved, CampusOverlay& overlay) {
    std::set<CampusRowKey> present;
    for (std::size_t room = 0; room < rosters.size(); ++room)
        for (const CampusAgentRow& row : rosters[room]) {
            if (row.key.kind != CampusRowKind::TerminalDesk) continue;
            // Recorded before the route check, so places kept for existing desks survive the
            // clean-up below while a route is being built.
            present.insert(row.key);
            if (overlay.route_receive.has_value()) continue;  // a route is being built: desks pick, not move
            overlay.row_ids.insert(row.key);
            // A place taken in this session wins over the saved one. Either counts only if it was
            // made for the room the desk is in now, so a desk that changed rooms falls back to the
            // grid.
            if (auto p = places_.find({workspace, row.key}); p != places_.end() && p->second.room == room)
                overlay.placements[row.key] = unpack_position(p->second.position);
            else if (auto s = saved.find(row.key); s != saved.end() && s->second.room == room)
                overlay.placements[row.key] = unpack_position(s->second.position);
        }
    // Forgets places of desks no longer in this workspace's rosters; entries of other workspaces
    // are kept, as their desks aren't listed here.
    std::erase_if(places_, [&](const auto& entry) {
        return entry.first.first == workspace && !present.count(entry.first.second);
    });
}

// A false result means the row is of another kind and nothing was stored. A later place for the
// same desk replaces the earlier one.
bool TerminalDeskPlaces::take(std::uint64_t workspace, const PlaceAgent& placed) {
    if (placed.row_id.kind != CampusRowKind::TerminalDesk) return false;
    places_[{workspace, placed.row_id}] = {placed.room, placed.position};
    return true;
}

// Copies field by field, so a field added to both overlay types stays at its default until it is
// copied here too.
CampusOverlay campus_overlay_from(const CampusCollaborationOverlay& overlay) {
    CampusOverlay out;
    for (const OverlayLink& l : overlay.links) out.links.push_back({l.link, l.from_row, l.to_row, l.active});
    out.rule_labels = overlay.rule_labels;
    for (const auto& [row, at] : overlay.placements) out.placements[row] = {at.first, at.second};
    out.row_ids = overlay.row_ids;
    out.specialty_sets = overlay.specialty_sets;
    out.key = overlay.key;
    out.route_receive = overlay.route_receive;
    out.route_source = overlay.route_source;
    out.route_target_ids = overlay.route_target_ids;
    out.route_collaborate = overlay.route_collaborate;
    out.selected_link = overlay.selected_link;
    return out;
}

// Matches both directions and keeps the input order, which campus_link_routes uses as the lane
// order between two desks.
std::vector<CampusLink> collect_links_between(std::span<const CampusLink> links, CampusRowKey a, CampusRowKey b) {
    std::vector<CampusLink> out;
    for (const CampusLink& l : links)
        if ((l.from_row == a && l.to_row == b) || (l.from_row == b && l.to_row == a)) out.push_back(l);
    return out;
}

std::optional<Route> route_between_rects(ui::Rect F, ui::Rect T, std::size_t lane, std::size_t lanes, float s) {
    const ui::Vec2 cF = F.center(), cT = T.center();
    const ui::Vec2 d{cT.x - cF.x, cT.y - cF.y};
    // Centres less than 0.1 apart give no usable direction, so there is no route.
    if (d.x * d.x + d.y * d.y < 0.01f) return std::nullopt;
    const bool sep_x = T.left >= F.right || T.right <= F.left;
    const bool sep_y = T.top >= F.bottom || T.bottom <= F.top;
    bool horizontal;
    // If the desks are apart on just one axis, the route runs along it. If they are apart on both
    // or on neither, the larger distance relative to the desks' sizes decides.
    if (sep_x != sep_y) {
        horizontal = sep_x;
    } else {
        const float rx = std::fabs(d.x) / std::max(1.0f, T.width() + F.width());
        const float ry = std::fabs(d.y) / std::max(1.0f, T.height() + F.height());
        horizontal = rx >= ry;
    }
    float v = 0.0f;
    if (lanes > 1) {
        const float across = horizontal ? std::min(F.height(), T.height()) : std::min(F.width(), T.width());
        // Spreads lanes evenly around the centre line. Three lanes at scale 1 between desks 160
        // high get a span of min(56, 18) = 18 and offsets of -18, 0 and 18. The 35 percent limit
        // keeps the ends on the desks' sides.
        const float span = std::min(0.35f * across, 9.0f * static_cast<float>(lanes - 1) * s);
        v = (2.0f * static_cast<float>(std::min(lane, lanes - 1)) / static_cast<float>(lanes - 1) - 1.0f) * span;
    }
    if (horizontal) {
        const float xF = d.x >= 0 ? F.right : F.left;
        const float xT = d.x >= 0 ? T.left : T.right;
        const float g = std::fabs(xT - xF);
        // The cross run is shifted by lane as well, so parallel lanes don't share it; limiting the
        // shift to a quarter of the gap keeps it between the two desks.
        const float mid = (xF + xT) / 2 + std::clamp(v, -g / 4, g / 4);
        return Route{{{xF, cF.y + v}, {mid, cF.y + v}, {mid, cT.y + v}, {xT, cT.y + v}}};
    }
    const float yF = d.y >= 0 ? F.bottom : F.top;
    const float yT = d.y >= 0 ? T.top : T.bottom;
    const float g = std::fabs(yT - yF);
    const float mid = (yF + yT) / 2 + std::clamp(v, -g / 4, g / 4);
    return Route{{{cF.x + v, yF}, {cF.x + v, mid}, {cT.x + v, mid}, {cT.x + v, yT}}};
}

float route_overlap_score(const Route& route, std::span<const Route> placed, float t) {
    float score = 0.0f;
    auto segment_length = [](ui::Vec2 a, ui::Vec2 b) { return std::sqrt(dist2(a, b)); };
    for (std::size_t i = 0; i + 1 < route.size(); ++i) {
        const ui::Vec2 a0 = route[i], a1 = route[i + 1];
        // Desks on the same level give a cross run of zero length, which has no direction to
        // compare and is skipped.
        if (segment_length(a0, a1) < 0.1f) continue;
        const bool a_h = std::fabs(a1.y - a0.y) < 0.01f;
        for (const Route& other : placed) {
            for (std::size_t j = 0; j + 1 < other.size(); ++j) {
                const ui::Vec2 b0 = other[j], b1 = other[j + 1];
                if (segment_length(b0, b1) < 0.1f) continue;
                const bool b_h = std::fabs(b1.y - b0.y) < 0.01f;
                // Crossing lines cost nothing; only segments running the same way can hide each
                // other.
                if (a_h != b_h) continue;
                const float distance = a_h ? std::fabs(a0.y - b0.y) : std::fabs(a0.x - b0.x);
                if (distance >= t) continue;
                const float as = a_h ? std::min(a0.x, a1.x) : std::min(a0.y, a1.y);
                const float ae = a_h ? std::max(a0.x, a1.x) : std::max(a0.y, a1.y);
                const float bs = a_h ? std::min(b0.x, b1.x) : std::min(b0.y, b1.y);
                const float be = a_h ? std::max(b0.x, b1.x) : std::max(b0.y, b1.y);
                const float overlap = std::min(ae, be) - std::max(as, bs);
                if (overlap > 0) score += (t - distance) * overlap;
            }
        }
    }
    return score;
}

Route choose_route_lane(ui::Rect from, ui::Rect to, const Route& base, std::span<const Route> placed, float s) {
    const float t = std::max(8.0f * s, 5.0f);
    float best_score = route_overlap_score(base, placed, t);
    if (best_score <= 0.01f) return base;
    Route best = base;
    for (std::size_t i = 0; i < 65; ++i) {
        // Visits lanes from the middle outward: 32, 31, 33, 30 and so on to 0 and 64. Lane 32 of
        // 65 has offset 0, and since a lane must score strictly better to win, ties go to the one
        // nearer the middle.
        const std::size_t lane = i % 2 == 0 ? 32 + i / 2 : 31 - i / 2;
        auto candidate = route_between_rects(from, to, lane, 65, s);
        if (!candidate) continue;
        const float score = route_overlap_score(*candidate, placed, t);
        if (score < best_score) {
            best_score = score;
            best = *candidate;
        }
        if (best_score <= 0.01f) break;
    }
    return best;
}

// Links with equal keys share one drawn line. A handoff keeps its direction, while for other kinds
// the two ends are put in order, so a link from A to B and one from B to A get the same key. A
// missing role becomes -1.
CampusRouteKey campus_route_key(const CampusLink& l) {
    auto role = [](const std::optional<storage::Specialty>& r) { return r ? static_cast<int>(*r) : -1; };
    if (l.link.kind == storage::LinkKind::Handoff)
        return {l.from_row, role(l.link.from_role), l.to_row, role(l.link.to_role), true};
    CampusRouteKey a{l.from_row, role(l.link.from_role), l.to_row, role(l.link.to_role), false};
    const bool swap = a.b_row < a.a_row || (a.b_row == a.a_row && a.b_role < a.a_role);
    if (swap) a = {a.b_row, a.b_role, a.a_row, a.a_role, false};
    return a;
}

// Finds the point an arrowhead at one end of the route points away from. The route must not be
// empty.
ui::Vec2 campus_arrow_tail(const Route& r, bool at_end, ui::Vec2 from_centre, ui::Vec2 to_centre) {
    if (at_end) {
        // Very short segments are passed over because their direction is unreliable. If all are
        // that short, the direction between the desk centres is used instead.
        for (std::size_t i = r.size() - 1; i > 0; --i)
            if (std::sqrt(dist2(r[i], r[i - 1])) >= 0.1f) return r[i - 1];
        return {r.back().x - (to_centre.x - from_centre.x), r.back().y - (to_centre.y - from_centre.y)};
    }
    for (std::size_t i = 0; i + 1 < r.size(); ++i)
        if (std::sqrt(dist2(r[i + 1], r[i])) >= 0.1f) return r[i + 1];
    return {r.front().x + (to_centre.x - from_centre.x), r.front().y + (to_centre.y - from_centre.y)};
}

std::map<std::size_t, Route> campus_link_routes(std::span<const CampusLink> links,
                                                const std::map<CampusRowKey, ui::Rect>& desks, float scale,
                                                RouteGeometryCache* cache) {
    const bool valid = cache && cache->scale == scale && cache->desks == desks &&
                       std::equal(cache->links.begin(), cache->links.end(), links.begin(), links.end());
    // The cache holds for one exact set of links, desks and scale. If any differs, its routes are
    // discarded together, since each route was chosen around those placed before it.
    if (cache && !valid) *cache = RouteGeometryCache{{links.begin(), links.end()}, desks, scale, {}};
    std::map<std::size_t, Route> out;
    std::set<CampusRouteKey> drawn;
    std::vector<Route> placed;
    for (std::size_t i = 0; i < links.size(); ++i) {
        const CampusLink& l = links[i];
        // The first link with a given key stands for the rest, so the result can have fewer
        // entries than links; its keys are indexes into links.
        if (!drawn.insert(campus_route_key(l)).second) continue;
        auto from = desks.find(l.from_row), to = desks.find(l.to_row);
        if (from == desks.end() || to == desks.end()) continue;
        const std::vector<CampusLink> between = collect_links_between(links, l.from_row, l.to_row);
        std::size_t lane = 0;
        // The lane is the link's position among those joining the same two desks. Equal links get
        // the first one's lane.
        for (std::size_t j = 0; j < between.size(); ++j)
            if (between[j] == l) {
                lane = j;
                break;
            }
        auto base = route_between_rects(from->second, to->second, lane, between.size(), scale);
        if (!base) continue;
        Route route;
        if (cache && cache->routes.count(i)) {
            route = cache->routes[i];
        } else {
            route = choose_route_lane(from->second, to->second, *base, placed, scale);
            if (cache) cache->routes[i] = route;
        }
        // Cached routes are added too, so a link routed later still avoids them. Link order
        // matters: earlier links get their lane first.
        placed.push_back(route);
        out[i] = route;
    }
    return out;
}

// Looks in the user's choices, then in the provider table, and falls back to grey for an unknown
// name.
ui::Color32 effective_provider_color(const std::map<std::string, std::array<std::uint8_t, 3>>& chosen,
                                     std::string_view name) {
    if (auto it = chosen.find(std::string(name)); it != chosen.end())
        return {it->second[0], it->second[1], it->second[2], 255};
    for (const ProviderColor& p : campus_provider_colors())
        if (p.name == name) return p.color;
    return ui::Color32::rgb(0xA0A0AA);
}

bool store_provider_color(std::map<std::string, std::array<std::uint8_t, 3>>& chosen, std::string_view name,
                          std::array<std::uint8_t, 3> picked) {
    const ui::Color32 shown = effective_provider_color(chosen, name);
    // Picking the colour already shown stores nothing, so a provider without a choice keeps
    // following its table colour. The result tells whether the map changed.
    if (picked == std::array<std::uint8_t, 3>{shown.r, shown.g, shown.b}) return false;
    chosen[std::string(name)] = picked;
    return true;
}

std::span<const ProviderColor> campus_provider_colors() {
    // Built on first use and kept for the rest of the program, so the returned span stays valid.
    // Entries are ordered by the provider's enum value, not by table order.
    static const providers::PerProvider<ProviderColor> colors = [] {
        providers::PerProvider<ProviderColor> out{};
        for (const providers::ProviderEntry& row : providers::provider_table())
            out[static_cast<std::size_t>(row.cli)] = {row.display_name, ui::Color32::rgb(row.accent_rgb)};
        return out;
    }();
    return colors;
}

std::uint32_t campus_memory_key(std::string_view text, std::uint64_t part) {
    // The cast keeps the low 32 bits of the hash, so different inputs can in rare cases share a
    // key.
    return static_cast<std::uint32_t>(base::fnv1a64(fmt::format("{}/{}", text, part)));
}

// ---- robots

RobotLook choose_robot_look(std::string_view name, std::uint8_t role) {
    const std::uint64_t h = base::fnv1a64(name);
    int cell = 0;
    // Colour and cell come from different parts of the hash, so that one doesn't fix the other. A
    // hash of 100 gives colour 100 % 12 = 4 and cell (100 / 12) % 6 = 2. The same name keeps its
    // look between runs.
    if (role == kRoleWorker) cell = static_cast<int>((h / 12) % 6);
    else if (role == kRoleRoomManager) cell = 1;
    return {cell, kRobotPalette[h % 12]};
}

ui::Rect fit_robot_rect(ui::Rect box) {
    // Keeps the 64 to 84 shape and takes the largest size that fits. A box of 128 by 84 is limited
    // by height and gives a robot of 64 by 84 in its centre.
    const float height = std::min(box.height(), box.width() * 84.0f / 64.0f);
    const float width = height * 64.0f / 84.0f;
    const ui::Vec2 c = box.center();
    return {c.x - width / 2, c.y - height / 2, c.x + width / 2, c.y + height / 2};
}

float robot_light_level(std::string_view name, double seconds, bool second_light, bool reduced_motion) {
    if (reduced_motion) return 0.75f;
    // The name sets a phase from 0 to just under 1, so robots with different names don't usually
    // blink in step.
    const double p = static_cast<double>(base::fnv1a64(name) % 997) / 997.0;
    double v = std::sin(2.0 * std::numbers::pi * (p + seconds) / 0.9);
    if (second_light) v = -v;
    // Maps the sine from -1..1 to 0.18..1, so a light never goes out entirely. The second light
    // has the opposite sign and is bright while the first is dim.
    return static_cast<float>((v * 0.5 + 0.5) * 0.82 + 0.18);
}

std::string campus_shorten_chars(std::string_view text, std::size_t max_chars) {
    if (char_count(text) <= max_chars) return std::string(text);
    std::string out;
    std::size_t kept = 0;
    for (std::size_t i = 0; i < text.size();) {
        // Takes the lead byte with its continuation bytes as one unit, so a character is never cut
        // in half.
        std::size_t len = 1;
        while (i + len < text.size() && (static_cast<unsigned char>(text[i + len]) & 0xC0) == 0x80) ++len;
        // Leaves space for the ellipsis: "abcdefg" with a limit of 5 becomes "abcd…". A longer
        // text with a limit of 0 or 1 becomes the ellipsis alone.
        if (kept + 1 >= max_chars) break;
        out.append(text.substr(i, len));
        ++kept;
        i += len;
    }
    out += "\u2026";
    return out;
}

std::string campus_display_text(std::string_view text, std::size_t max_chars) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c == 0x7F) {
            out.push_back(' ');
        } else if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
            out.push_back(' ');  // C1 controls
            // Skips the second byte of the two-byte control character; left in place, it would be
            // a continuation byte without a lead.
            ++i;
        } else {
            out.push_back(text[i]);
        }
    }
    // Shortening comes after the replacement, so the limit applies to the text as shown.
    return campus_shorten_chars(out, max_chars);
}

float room_manager_label_centre(float top, float s) {
    // The name is centred 1.5·s above the plate's centre, which is 3·s below
    // the top; the plate reaches 17·s below its centre. The label's least
    // size outgrows both when zoomed out, so it keeps below the lower.
    const float name_bottom = top + 3 * s - 1.5f * s + std::max(17 * s, 10.0f) / 2;
    const float plate_bottom = top + 3 * s + 17 * s;
    const float label_size = std::max(10 * s, 8.0f);
    // At s = 1 the fixed offset wins: 30 against 20 + 1 + 5 = 26. At s = 0.2 the least text sizes
    // take over: the name ends at 5.3, so the label's centre is at 5.3 + 1 + 4 = 10.3 instead of
    // 6.
    return std::max(top + 30 * s, std::max(name_bottom, plate_bottom) + 1 + label_size / 2);
}

}  // namespace vantoril::campus
