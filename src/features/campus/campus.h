#pragma once
// The campus of one workspace without the window: rosters, room and desk
// geometry, the camera, the desk wheel, the requests the view returns and the
// collaboration links it draws.
#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "base/result.h"
#include "core/campus_requests.h"
#include "core/campus_rows.h"
#include "json/value.h"
#include "storage/workspace.h"
#include "ui/color.h"
#include "ui/geometry.h"

namespace vantoril::campus {

// ---- rosters

// Drops workspace managers; room managers first, the rest in their order.
Rosters collect_room_rosters(const Rosters& rooms);
// The first row of role 2 in any room.
const CampusAgentRow* find_workspace_manager(const Rosters& rooms);

// The hover card's runtime grid: (key, value) rows.
std::vector<std::pair<std::string, std::string>> agent_runtime_grid_rows(const CampusAgentRow& row);

// ---- the desk wheel

struct DeskWheelEntry {
    std::string label;
    std::string short_name;
    std::string badge;
    std::string detail;
    std::uint8_t availability = 0;  // 0 installed, 1 not installed, 2 not implemented yet
    std::uint8_t provider = 5;      // provider kind 0..4; 5 none
    bool operator==(const DeskWheelEntry&) const = default;
};
inline constexpr std::uint8_t kNoProvider = 5;
std::vector<DeskWheelEntry> build_desk_wheel_entries(std::span<const std::pair<std::uint8_t, bool>> providers);

inline constexpr float kWheelHubRadius = 68.0f;
float desk_wheel_radius(std::size_t entries);
// The entry under the pointer, if it lies on the ring.
std::optional<std::size_t> desk_wheel_entry_at(ui::Vec2 center, ui::Vec2 pointer, std::size_t entries);
// The dashes of a closed outline through `points`: `dash` long, `gap` apart,
// measured along the whole outline; each dash is its run of points.
std::vector<std::vector<ui::Vec2>> dash_closed_outline(std::span<const ui::Vec2> points, float dash, float gap);

// ---- geometry (world units)

inline constexpr float kFrameOffsetY = 210.0f;  // world y = frame y + 210
inline constexpr float kManagerCardWidth = 236.0f, kManagerCardHeight = 84.0f;

ui::Rect choose_clear_placement(ui::Rect bounds, ui::Rect obstacle, ui::Rect target,
                                       std::span<const ui::Rect> candidates, std::size_t first, ui::Rect current);

// floor((width - 100) / 160) in 1..12.
std::size_t campus_desk_columns(float width);

struct CampusLayoutInput {
    std::size_t room_count = 0;
    std::span<const std::uint64_t> seats;  // desk count per room
    const std::map<std::uint64_t, storage::RoomFrame>* frames = nullptr;
    std::span<const std::size_t> agents;  // agents per room (rosters)
    // A room being moved or resized: its live world rectangle.
    std::optional<std::pair<std::size_t, ui::Rect>> live_room;
};
// The rooms' world rectangles, in room order.
std::vector<ui::Rect> campus_room_rects(const CampusLayoutInput& in);
// (1000, 400) raised to the rooms' extent + 28.
ui::Vec2 campus_world_size(std::span<const ui::Rect> rooms);

// The manager slot of a room, and the area a stored placement may use.
ui::Rect campus_manager_slot(ui::Rect room);
ui::Rect campus_room_free_area(ui::Rect room);

// Where a room's "Add agent" button lies (world): in the grid place after its
// last desk when the room has that place free, else in the band under its
// last row of desks. `grid_desks`: the room's rows that take grid places.
ui::Rect campus_add_agent_button(ui::Rect room, std::size_t columns, std::size_t grid_desks);

struct DeskPlace {
    ui::Rect room;
    std::size_t columns = 1;
    std::size_t index = 0;  // the row's position in its room list
    std::uint8_t role = kRoleWorker;
    bool room_has_manager = false;
    std::optional<std::array<std::uint16_t, 2>> stored;  // placement fractions x, y
};
ui::Rect place_campus_desk(const DeskPlace& place);
// The place of a desk among the desks `placed` before it: a desk moved by
// hand (or a manager) keeps its own; any other takes its grid place, or the
// next grid place none of them covers.
ui::Rect place_campus_desk_among(const DeskPlace& place, std::span<const ui::Rect> placed);

// Where a desk dropped at `dropped` stays inside `bounds` (the room's free
// area) without covering any `occupied` rectangle (the room's other desks and
// its manager slot) grown by 6 points: the dropped place when it is clear,
// else the clear place nearest to it beside one of them; none when no place
// beside them is clear.
std::optional<ui::Rect> campus_clear_drop(ui::Rect bounds, ui::Rect dropped, std::span<const ui::Rect> occupied);

// A desk's place in its room as two 16-bit fractions, x low and y high.
std::uint32_t campus_desk_position(ui::Rect room, ui::Rect desk);
inline std::array<std::uint16_t, 2> unpack_position(std::uint32_t p) {
    return {static_cast<std::uint16_t>(p & 0xFFFF), static_cast<std::uint16_t>(p >> 16)};
}

// Room editing: moved and resized rectangles (world), `desks` being max(agents, desk count or 4).
ui::Rect campus_moved_room(ui::Rect room, ui::Vec2 delta);
// Where a room dropped at `dropped` comes to rest: there when it is clear of
// every other room (by kRoomDropGap), else the nearest clear place beside one
// of the rooms it covers; none when there is no such place.
inline constexpr float kRoomDropGap = 20.0f;
std::optional<ui::Rect> campus_room_drop(std::span<const ui::Rect> rooms, std::size_t room, ui::Rect dropped);
ui::Rect campus_resized_room(ui::Rect room, ui::Vec2 delta, std::uint64_t desks);
std::uint64_t campus_resize_desks(std::size_t agents, std::optional<std::uint64_t> seats);

// ---- camera

struct CampusCamera {
    ui::Vec2 pan;
    ui::Vec2 reference_size;
    float zoom = 1.0f;
};
CampusCamera reset_campus_camera(ui::Vec2 world_size);
// Unpanned and unzoomed over the world that the rooms span.
CampusCamera fit_campus_camera(std::span<const ui::Rect> rooms);
float campus_fit_zoom(ui::Rect canvas, ui::Vec2 reference_size);
// The fit zoom, lowered where needed so that, fitted, no room (world) lies
// under the workspace manager card in the canvas's top-left corner.
float campus_fit_zoom_clear_of_card(ui::Rect canvas, ui::Vec2 reference_size, std::span<const ui::Rect> rooms);
ui::Vec2 campus_origin(ui::Rect canvas, const CampusCamera& camera, float scale);
// true when refused (nothing changed).
bool zoom_campus_camera_about(CampusCamera& camera, ui::Rect canvas, ui::Vec2 anchor, ui::Vec2 pan, float factor,
                              float max_zoom);
float campus_zoom_bound(bool narrow_or_held, float fit, float zoom);

// ---- collaboration links on the campus

struct CampusLink {
    storage::Link link;
    CampusRowKey from_row, to_row;
    bool active = false;
    bool operator==(const CampusLink&) const = default;
};

// What the collaboration graph adds to the campus for one frame.
struct CampusOverlay {
    std::vector<CampusLink> links;
    std::map<std::size_t, std::string> rule_labels;  // by link position
    std::map<CampusRowKey, std::array<std::uint16_t, 2>> placements;
    std::set<CampusRowKey> row_ids;  // desks that may be dragged
    std::map<CampusRowKey, std::vector<storage::Specialty>> specialty_sets;
    // Set by the collaboration editors: the view input's key, and the route
    // being built (none when no route is being built).
    std::optional<std::string> key;
    std::optional<bool> route_receive;
    CampusRowKey route_source;
    std::set<CampusRowKey> route_target_ids;
    bool route_collaborate = false;
    // The link whose details are open, drawn brighter.
    std::optional<storage::Link> selected_link;
};

// One agent desk that the graph may refer to.
struct CampusCandidate {
    CampusRowKey row;
    storage::AgentId agent{};
    storage::GroupId room{};
};
struct CampusCollaborationOverlay;
// The canvas's overlay from the collaboration editors' one (links, rule
// labels, placements, roles, key and route).
CampusOverlay campus_overlay_from(const CampusCollaborationOverlay& overlay);

// The places of terminal desks moved by hand on a workspace's campus. They
// are dragged as agent desks are; a desk keeps the place it was dropped at
// while the program runs, and one with a saved terminal finds it there at
// the next start.
class TerminalDeskPlaces {
public:
    struct Place {
        std::uint64_t room = 0;
        std::uint32_t position = 0;  // as campus_desk_position packs it
        bool operator==(const Place&) const = default;
    };
    // Makes the terminal desks of `rosters` (one a room) draggable in `overlay`
    // and gives each moved one its place in its room: the one it was dropped
    // at in this run, else the one `saved` with its saved terminal. Forgets
    // the places of desks no longer there. Nothing while a route is being built.
    void offer(std::uint64_t workspace, std::span<const std::vector<CampusAgentRow>> rosters,
               const std::map<CampusRowKey, Place>& saved, CampusOverlay& overlay);
    // Keeps the place a terminal desk was dropped at; false for another row.
    bool take(std::uint64_t workspace, const PlaceAgent& placed);

private:
    std::map<std::pair<std::uint64_t, CampusRowKey>, Place> places_;
};
// The packed place of a saved desk position.
inline std::uint32_t pack_position(std::uint16_t x, std::uint16_t y) {
    return static_cast<std::uint32_t>(x) | (static_cast<std::uint32_t>(y) << 16);
}
std::vector<CampusLink> collect_links_between(std::span<const CampusLink> links, CampusRowKey a, CampusRowKey b);

using Route = std::array<ui::Vec2, 4>;
std::optional<Route> route_between_rects(ui::Rect from, ui::Rect to, std::size_t lane, std::size_t lanes, float scale);
float route_overlap_score(const Route& route, std::span<const Route> placed, float threshold);
Route choose_route_lane(ui::Rect from, ui::Rect to, const Route& base, std::span<const Route> placed, float scale);

// Draws each route once: collaborate links are undirected.
struct CampusRouteKey {
    CampusRowKey a_row;
    int a_role = -1;
    CampusRowKey b_row;
    int b_role = -1;
    bool directed = false;
    auto operator<=>(const CampusRouteKey&) const = default;
};
CampusRouteKey campus_route_key(const CampusLink& link);

// The point an arrowhead at the route's end (or start) points away from:
// the far end of the last (first) segment at least 0.1 long; without one, a
// point back along the centre-to-centre direction (forward for the start).
ui::Vec2 campus_arrow_tail(const Route& route, bool at_end, ui::Vec2 from_centre, ui::Vec2 to_centre);

// One frame's routes for the overlay's links, by link position; links whose
// ends are not both in the desk map are left out.
struct RouteGeometryCache {
    std::vector<CampusLink> links;
    std::map<CampusRowKey, ui::Rect> desks;
    float scale = 0.0f;
    std::map<std::size_t, Route> routes;
};
std::map<std::size_t, Route> campus_link_routes(std::span<const CampusLink> links,
                                                const std::map<CampusRowKey, ui::Rect>& desks, float scale,
                                                RouteGeometryCache* cache);

// The window-memory key of a text and one further part (the campus's memory key).
std::uint32_t campus_memory_key(std::string_view text, std::uint64_t part);

// ---- appearance

struct ProviderColor {
    std::string_view name;  // the provider's display name
    ui::Color32 color;      // its default colour
};
// Every provider's, in catalogue order.
std::span<const ProviderColor> campus_provider_colors();
// The chosen colour, opaque, else the provider's default (#A0A0AA for other names).
ui::Color32 effective_provider_color(const std::map<std::string, std::array<std::uint8_t, 3>>& chosen,
                                     std::string_view name);
// Stores a picked colour for `name`; a pick equal to the effective colour is no
// change, so a default never lands in the map. True when stored.
bool store_provider_color(std::map<std::string, std::array<std::uint8_t, 3>>& chosen, std::string_view name,
                          std::array<std::uint8_t, 3> picked);

// ---- robots

inline constexpr std::array<ui::Color32, 12> kRobotPalette = {
    ui::Color32::rgb(0x40E1FF), ui::Color32::rgb(0xFF70A8), ui::Color32::rgb(0xA77FFF), ui::Color32::rgb(0xFFBF48),
    ui::Color32::rgb(0x46E89F), ui::Color32::rgb(0x62A0FF), ui::Color32::rgb(0xFF815C), ui::Color32::rgb(0xD0EA64),
    ui::Color32::rgb(0xE285FF), ui::Color32::rgb(0x63E0D5), ui::Color32::rgb(0xDFE7F7), ui::Color32::rgb(0xFF6874)};
struct RobotLook {
    int cell = 0;
    ui::Color32 tint;
};
RobotLook choose_robot_look(std::string_view name, std::uint8_t role);
// The fitted 64:84 rectangle of a robot in its box.
ui::Rect fit_robot_rect(ui::Rect box);
// Light level 0.18..1 of the first light (the second uses -v); 0.75 with reduced motion.
float robot_light_level(std::string_view name, double seconds, bool second_light, bool reduced_motion);

// Where a room of screen top `top` at zoom `s` centres its manager label:
// 30·s below its top, or lower while the name (never under 10 points) would
// reach it when zoomed far out.
float room_manager_label_centre(float top, float s);

std::string campus_shorten_chars(std::string_view text, std::size_t max_chars);
// Text that agents wrote (link labels, rule texts), as the campus shows it:
// control characters become spaces and it is cut to `max_chars` characters.
std::string campus_display_text(std::string_view text, std::size_t max_chars);

}  // namespace vantoril::campus
