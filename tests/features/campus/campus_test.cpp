/*
 * Checks the campus maths without a window: rooms are laid out as rectangles, desks are placed
 * inside them, and the camera and the routes work on the results. Several tests feed one
 * function's output into the next, as when campus_room_rects gives the rooms from which
 * campus_world_size and the fitted zoom follow, so a changed layout constant can fail tests far
 * from the layout ones. Expected numbers are mostly written as sums of those constants. The
 * gesture and terminal desk tests carry state from one call to the next, so the order of their
 * steps matters; the others call functions whose result depends on the arguments alone.
 */
#include "features/campus/campus.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "features/campus/campus_gestures.h"
#include "features/campus/collaboration_editors.h"

namespace vantoril::campus {
namespace {

using ui::Rect;
using ui::Vec2;

// The row of the agent desk with this id.
CampusRowKey desk(std::uint64_t id) { return CampusRowKey::agent_desk(window::DeskId{id}); }

// The role decides how a row is sorted: in the roster test 1 is a room manager and 2 the workspace
// manager, while 0 is a plain worker.
CampusAgentRow row(std::uint64_t id, std::uint8_t role, std::string name = "") {
    CampusAgentRow r;
    r.key = desk(id);
    r.role = role;
    r.name = std::move(name);
    return r;
}

// Reduces rows to their ids so that one comparison checks both who is in a roster and in what
// order. The kind of key is dropped, so it suits lists of agent desks only.
std::vector<std::uint64_t> ids(const std::vector<CampusAgentRow>& rows) {
    std::vector<std::uint64_t> out;
    for (const auto& r : rows) out.push_back(r.key.id);
    return out;
}

// Compares edge by edge, so a failure tells which side moved; the 0.01 absorbs float rounding in
// the layout sums.
void expect_rect(Rect got, Rect want, const std::string& what) {
    EXPECT_NEAR(got.left, want.left, 0.01f) << what;
    EXPECT_NEAR(got.top, want.top, 0.01f) << what;
    EXPECT_NEAR(got.right, want.right, 0.01f) << what;
    EXPECT_NEAR(got.bottom, want.bottom, 0.01f) << what;
}

// ---- rosters, wheel entries

TEST(CampusRosters, WorkspaceManagersLeaveAndRoomManagersComeFirst) {
    // The room manager moves from second to first and the workers keep their own order: 1, 2, 3
    // becomes 2, 1, 3.
    const Rosters rooms = {{row(1, 0, "A"), row(2, 1, "M"), row(3, 0, "B")}, {row(9, 2, "Boss")}};
    const Rosters rosters = collect_room_rosters(rooms);
    EXPECT_EQ(ids(rosters[0]), (std::vector<std::uint64_t>{2, 1, 3}));
    EXPECT_TRUE(rosters[1].empty()) << "a room whose only agent is the workspace manager has an empty roster";
    // The search runs on the rooms as given, not on the rosters, since collecting those has
    // already taken the workspace manager out.
    ASSERT_NE(find_workspace_manager(rooms), nullptr);
    EXPECT_EQ(find_workspace_manager(rooms)->key, desk(9));
}

TEST(CampusHoverGrid, UnreportedValuesAndTheEditRow) {
    // Nothing is filled in, so each value is absent, allow_edits too. That field has three states:
    // unset reads "Not reported", false "Read only" and true "Allowed", so an unknown permission
    // is never shown as a refusal.
    CampusAgentRow r;
    auto rows = agent_runtime_grid_rows(r);
    ASSERT_EQ(rows.size(), 3u);
    for (const auto& [key, value] : rows) EXPECT_EQ(value, "Not reported") << key;
    r.allow_edits = false;
    EXPECT_EQ(agent_runtime_grid_rows(r).back(), (std::pair<std::string, std::string>{"Workspace edits", "Read only"}));
    r.allow_edits = true;
    EXPECT_EQ(agent_runtime_grid_rows(r).back().second, "Allowed");
}

TEST(DeskWheel, EntriesBadgesAndRadius) {
    // Eight entries are there without any provider, the ones not implemented yet. The given
    // providers go in front of them, so four make 4 + 8 = 12 and the first unimplemented one sits
    // at index 4.
    EXPECT_EQ(build_desk_wheel_entries({}).size(), 8u);
    // The flag tells whether the provider is installed: false turns the entry's detail into "not
    // installed" but keeps it on the wheel.
    const std::vector<std::pair<std::uint8_t, bool>> providers = {{0, true}, {1, false}, {3, true}, {4, true}};
    const auto entries = build_desk_wheel_entries(providers);
    ASSERT_EQ(entries.size(), 12u);
    EXPECT_EQ(entries[0], (DeskWheelEntry{"Codex", "Codex", "Co", "app-server", 0, 0}));
    EXPECT_EQ(entries[1], (DeskWheelEntry{"Claude Code", "Claude", "Cl", "not installed", 1, 1}));
    EXPECT_EQ(entries[2].badge, "Cu");
    EXPECT_EQ(entries[3].badge, "OC");
    EXPECT_EQ(entries[4], (DeskWheelEntry{"Gemini CLI", "Gemini", "GM", "ACP \u00B7 not implemented yet", 2, 5}));
    EXPECT_EQ(entries[11].detail, "ACP via third-party adapter \u00B7 not implemented yet");
    // The ring widens with the number of entries, so that a fuller wheel has more length to share
    // out.
    EXPECT_EQ(desk_wheel_radius(13), 185.0f);
    EXPECT_EQ(desk_wheel_radius(5), 150.0f);

    // With 8 entries each sector spans 45 degrees, counted clockwise from straight up, where entry
    // 0 begins. A point just right of the top is in 0, one just past 90 degrees in 2 (90.6 / 45),
    // and one just left of the top in 7. The sectors are not centred on their starts, or the last
    // point would fall in entry 0.
    const Vec2 c{500, 500};
    EXPECT_FALSE(desk_wheel_entry_at(c, {500, 460}, 8)) << "inside the hub";
    EXPECT_FALSE(desk_wheel_entry_at(c, {500, 300}, 8)) << "beyond the ring";
    EXPECT_EQ(desk_wheel_entry_at(c, {501, 400}, 8), 0u) << "straight up";
    EXPECT_EQ(desk_wheel_entry_at(c, {600, 501}, 8), 2u) << "clockwise from the top";
    EXPECT_EQ(desk_wheel_entry_at(c, {499, 400}, 8), 7u);
}

// The outline of an entry that is not implemented yet is dashed along its
// whole length, across corners and around the closing edge.
TEST(DeskWheel, DashedOutlineRunsDashAndGapAlongTheClosedOutline) {
    // The first corner is not repeated at the end; the edge from {0, 20} back to {0, 0} is implied
    // and counts towards the 80.
    const std::vector<Vec2> square = {{0, 0}, {20, 0}, {20, 20}, {0, 20}};
    const auto dashes = dash_closed_outline(square, 5.0f, 4.0f);
    // 80 points of outline: dashes start every 9 points, the last at 72 runs to 77.
    ASSERT_EQ(dashes.size(), 9u);
    auto length = [](const std::vector<Vec2>& run) {
        float sum = 0;
        // Written as i + 1 < size because size() - 1 would wrap round to a huge number for an
        // empty run.
        for (std::size_t i = 0; i + 1 < run.size(); ++i)
            sum += std::hypot(run[i + 1].x - run[i].x, run[i + 1].y - run[i].y);
        return sum;
    };
    // Measured along the run, so a dash bent at a corner must also be 5 long in all, not 5 from
    // end to end in a straight line.
    for (const auto& d : dashes) EXPECT_NEAR(length(d), 5.0f, 1e-3f);
    EXPECT_EQ(dashes[0].front(), (Vec2{0, 0}));
    EXPECT_EQ(dashes[1].front(), (Vec2{9, 0}));
    // The third dash turns the first corner: 18..20 on the top, 0..3 down the side.
    ASSERT_EQ(dashes[2].size(), 3u);
    // The corner itself has to be a point of the dash; with only its two ends, the dash would cut
    // across the corner.
    EXPECT_EQ(dashes[2][1], (Vec2{20, 0}));
    EXPECT_NEAR(dashes[2][2].y, 3.0f, 1e-4f);
    // The last runs up the closing edge from y 8 to y 3.
    EXPECT_NEAR(dashes[8].front().y, 8.0f, 1e-4f);
    // The last dash covers 72 to 77 along the outline. The closing edge starts at 60 from y 20, so
    // those are y 20 - 12 = 8 and 20 - 17 = 3.
    EXPECT_NEAR(dashes[8].back().y, 3.0f, 1e-4f);

    struct Case {
        std::vector<Vec2> points;
        float dash, gap;
    };
    // No points, a single point without an edge, a dash of no length and a negative gap each give
    // an empty result rather than a partial outline.
    const Case empty[] = {{{}, 5, 4}, {{{1, 1}}, 5, 4}, {square, 0, 4}, {square, 5, -1}};
    for (const Case& c : empty) EXPECT_TRUE(dash_closed_outline(c.points, c.dash, c.gap).empty());
    // Without a gap the dashes cover the outline end to end.
    EXPECT_EQ(dash_closed_outline(square, 5.0f, 0.0f).size(), 16u);
}

// ---- layout

TEST(CampusLayout, DefaultRoomsByCount) {
    struct Case {
        std::size_t rooms;
        std::vector<Rect> want;
        Vec2 world;
    };
    // Without seat counts a room gets 4 desks, hence 2 rows at either default width and a height
    // of 296 + 176 * 2 = 648. Two rooms stand side by side 70 apart, and an odd last one is wider
    // and centred 60 below them. The world ends 28 past the outermost edges but is at least 1000
    // by 400: one room would need just 850 + 28 = 878, so it gets 1000, while three need 975 + 28
    // = 1003.
    const Case cases[] = {
        {0, {}, {1000, 400}},
        {1, {{150, 242, 850, 242 + 296 + 176 * 2}}, {1000, 242 + 648 + 28}},
        {3,
         {{25, 242, 465, 242 + 296 + 176 * 2},
          {535, 242, 975, 242 + 296 + 176 * 2},
          {150, 242 + 648 + 60, 850, 242 + 648 + 60 + 296 + 176 * 2}},
         {1003, 242 + 648 + 60 + 648 + 28}},
    };
    for (const Case& c : cases) {
        const auto rooms = campus_room_rects({c.rooms, {}, nullptr, {}, std::nullopt});
        // Ends the test on a wrong count, as the loop below indexes both lists by the same i.
        ASSERT_EQ(rooms.size(), c.want.size());
        for (std::size_t i = 0; i < rooms.size(); ++i) expect_rect(rooms[i], c.want[i], "room " + std::to_string(i));
        const Vec2 world = campus_world_size(rooms);
        EXPECT_EQ(world.x, c.world.x) << c.rooms;
        EXPECT_EQ(world.y, c.world.y) << c.rooms;
    }
}

TEST(CampusLayout, PairsShareTheTallerDeskRowsAndAgentsRaiseDesks) {
    const std::vector<std::uint64_t> seats = {2, 7};
    // Room 0 holds more agents than it has seats, and the larger number rules, so nobody present
    // is left without a desk place.
    const std::vector<std::size_t> agents = {5, 0};
    const auto rooms = campus_room_rects({2, seats, nullptr, agents, std::nullopt});
    // Room 0: max(5, 2) = 5 desks in 2 columns = 3 rows; room 1: 7 desks = 4 rows.
    EXPECT_EQ(rooms[0].height(), 296.0f + 176.0f * 4);
    // Room 0 alone would need 3 rows; it takes its neighbour's 4, so the two frames stay level.
    EXPECT_EQ(rooms[1].height(), rooms[0].height());
}

TEST(CampusLayout, StoredFramesGrowToTheirDesksAndUnknownRoomsAreIgnored) {
    // A stored frame is left, top, width and height, with its top counted from 210 down the
    // campus: 10 becomes 220. The height of 100 is too little for the desks and is raised to 296 +
    // 176 * 4 = 1000. The second frame belongs to room 5, which a campus of one room does not
    // have.
    std::map<std::uint64_t, storage::RoomFrame> frames = {{0, {40, 10, 300, 100}}, {5, {0, 0, 900, 900}}};
    const std::vector<std::uint64_t> seats;
    const auto rooms = campus_room_rects({1, seats, &frames, {}, std::nullopt});
    // 300 wide: one column; no desk count: 4 desks, 4 rows.
    expect_rect(rooms[0], {40, 220, 340, 220 + 296 + 176 * 4}, "stored frame");
    // However narrow or wide the room, the count stays within 1 to 12, so a tiny width still
    // yields a column to divide by.
    EXPECT_EQ(campus_desk_columns(300), 1u);
    EXPECT_EQ(campus_desk_columns(50), 1u);
    EXPECT_EQ(campus_desk_columns(5000), 12u);
    EXPECT_EQ(campus_desk_columns(700), 3u);
}

TEST(CampusDesks, GridManagerSlotAndStoredPlaces) {
    const Rect room{150, 242, 850, 890};
    // With a manager, the first worker takes grid place 0.
    const Rect first = place_campus_desk({room, 3, 1, kRoleWorker, true, std::nullopt});
    expect_rect(first, {200, 512, 200 + 600.0f / 3 - 20, 672}, "first worker");
    // The manager does not use the grid: the slot is 184 wide and centred on the room, 408 to 592
    // about 500.
    expect_rect(place_campus_desk({room, 3, 0, kRoleRoomManager, true, std::nullopt}), {408, 296, 592, 456},
                "manager slot");
    // Without a manager the index is the grid place itself. Place 4 in 3 columns is row 1, column
    // 1: one step of 200 right and one of 176 down.
    expect_rect(place_campus_desk({room, 3, 4, kRoleWorker, false, std::nullopt}),
                {200 + 200, 512 + 176, 200 + 200 + 180, 688 + 160}, "second row");

    const Rect free = campus_room_free_area(room);
    // A stored place is two 16-bit fractions of the way the desk can travel inside the free area,
    // so 65535 brings its far edge, not its near one, to the border.
    const Rect corner = place_campus_desk({room, 3, 0, kRoleWorker, false, std::array<std::uint16_t, 2>{65535, 65535}});
    EXPECT_NEAR(corner.right, free.right, 0.01f) << "bottom-right of the free area";
    EXPECT_NEAR(corner.bottom, free.bottom, 0.01f);
    // The desk is 160 high in a room of 100, so there is no way to travel down. The greatest y
    // must then leave it at the top of the free area instead of pushing it above.
    const Rect shallow{0, 0, 1200, 100};
    const Rect big = place_campus_desk({shallow, 3, 0, kRoleWorker, false, std::array<std::uint16_t, 2>{0, 65535}});
    EXPECT_NEAR(big.left, campus_room_free_area(shallow).left, 0.01f);
    EXPECT_NEAR(big.top, campus_room_free_area(shallow).top, 0.01f) << "taller than the free area: at its top";

    // A stored place on the manager slot moves off it.
    const Rect moved = place_campus_desk({room, 3, 0, kRoleWorker, false, std::array<std::uint16_t, 2>{32768, 0}});
    const Rect slot = campus_manager_slot(room);
    // Being 6 clear on any one side is enough, as two rectangles apart on one axis cannot overlap.
    const bool clear = moved.right <= slot.left - 6 || moved.left >= slot.right + 6 || moved.bottom <= slot.top - 6 ||
                       moved.top >= slot.bottom + 6;
    EXPECT_TRUE(clear) << moved.left << "," << moved.top;
}

// A desk moved by hand onto the grid place of a later desk keeps its place:
// the new desk takes the next grid place clear of it; desks no moved desk
// covers keep their own places.
TEST(CampusDesks, ANewDeskTakesAGridPlaceClearOfMovedDesks) {
    const Rect room{150, 242, 850, 890};
    const DeskPlace third{room, 3, 2, kRoleWorker, false, std::nullopt};
    const Rect own = place_campus_desk(third);
    // The first desk was dragged onto the third's grid place.
    const Rect moved = own;
    const std::vector<Rect> placed{moved};
    // Only a desk whose own place is covered may move; otherwise dragging one desk would shuffle
    // others that have nothing to do with it.
    const Rect second = place_campus_desk_among({room, 3, 1, kRoleWorker, false, std::nullopt}, placed);
    expect_rect(second, place_campus_desk({room, 3, 1, kRoleWorker, false, std::nullopt}), "an uncovered place is kept");
    // The third's index is 2, so the search goes on to place 3, the first of the second row.
    const Rect landed = place_campus_desk_among(third, placed);
    const bool clear = landed.right <= moved.left - 6 || landed.left >= moved.right + 6 ||
                       landed.bottom <= moved.top - 6 || landed.top >= moved.bottom + 6;
    EXPECT_TRUE(clear) << landed.left << "," << landed.top;
    expect_rect(landed, place_campus_desk({room, 3, 3, kRoleWorker, false, std::nullopt}), "the next grid place");
    // A moved desk half over two grid places pushes the new desk past both.
    const std::vector<Rect> between{{own.left - 100, own.top, own.right - 100, own.bottom}};
    // Place 0 is clear as well, but the search runs forward from the desk's own index, so the
    // answer is 3.
    const Rect past = place_campus_desk_among({room, 3, 1, kRoleWorker, false, std::nullopt}, between);
    expect_rect(past, place_campus_desk({room, 3, 3, kRoleWorker, false, std::nullopt}), "past the covered places");
    // A stored place is kept whatever lies there.
    const DeskPlace stored{room, 3, 0, kRoleWorker, false, std::array<std::uint16_t, 2>{0, 65535}};
    expect_rect(place_campus_desk_among(stored, placed), place_campus_desk(stored), "stored");
}

// Terminal desks are dragged as agent desks are: each moved one keeps its
// place in its room, in its workspace, until its desk is gone.
TEST(CampusDesks, TerminalDesksAreDraggableAndKeepTheirPlaces) {
    const CampusRowKey shell = CampusRowKey::terminal_desk(window::DeskId{3});
    const CampusRowKey agent = CampusRowKey::agent_desk(window::DeskId{5});
    auto row = [](CampusRowKey key) {
        CampusAgentRow r;
        r.key = key;
        return r;
    };
    // The second room is empty but has to be there, since a place is kept together with the index
    // of its room.
    std::vector<std::vector<CampusAgentRow>> rooms{{row(shell), row(agent)}, {}};
    TerminalDeskPlaces places;
    CampusOverlay overlay;
    // Nothing has been moved yet: the offer marks which rows may be dragged, and there is no
    // placement to add.
    places.offer(7, rooms, {}, overlay);
    EXPECT_TRUE(overlay.row_ids.count(shell)) << "a terminal desk may be dragged";
    EXPECT_FALSE(overlay.row_ids.count(agent)) << "an agent's comes from its collaboration record";
    EXPECT_FALSE(overlay.placements.count(shell));

    // A false result tells the caller that the move was not taken and has to be stored elsewhere.
    EXPECT_FALSE(places.take(7, PlaceAgent{agent, 0, 5})) << "an agent's place goes to its record";
    // The operand is unsigned because 40000 shifted by 16 is about 2.6 billion, more than a signed
    // 32-bit int can hold.
    const std::uint32_t at = (40000u << 16) | 1200u;
    ASSERT_TRUE(places.take(7, PlaceAgent{shell, 0, at}));
    // The overlay is emptied before each further offer, so that a placement found in it can only
    // come from the call just made.
    overlay = {};
    places.offer(7, rooms, {}, overlay);
    ASSERT_TRUE(overlay.placements.count(shell));
    EXPECT_EQ(overlay.placements[shell], unpack_position(at));
    // Another workspace's campus, and the desk in another room, have no such place.
    overlay = {};
    places.offer(8, rooms, {}, overlay);
    EXPECT_FALSE(overlay.placements.count(shell));
    std::vector<std::vector<CampusAgentRow>> moved{{row(agent)}, {row(shell)}};
    overlay = {};
    places.offer(7, moved, {}, overlay);
    EXPECT_FALSE(overlay.placements.count(shell)) << "its place was in the first room";
    // While a route is built desks are picked, not moved.
    overlay = {};
    // An input to the offer, so it is set after the overlay is emptied and before the call.
    overlay.route_receive = false;
    places.offer(7, rooms, {}, overlay);
    EXPECT_FALSE(overlay.row_ids.count(shell));
    // A closed desk's place is forgotten.
    std::vector<std::vector<CampusAgentRow>> gone{{row(agent)}, {}};
    overlay = {};
    // What this call puts in the overlay does not matter. It is made because an offer without the
    // desk drops its place, so a list of rooms passed in incomplete would lose the places of the
    // desks left out.
    places.offer(7, gone, {}, overlay);
    overlay = {};
    // The same desk returns under the same id and gets nothing, which shows the place was dropped
    // and not just hidden.
    places.offer(7, rooms, {}, overlay);
    EXPECT_FALSE(overlay.placements.count(shell));
}

// A terminal desk with a saved place there (from its saved terminal) sits at
// it in that room; a place it was dropped at in this run goes first.
TEST(CampusDesks, ATerminalDeskTakesItsSavedPlaceUnlessMovedInThisRun) {
    const CampusRowKey shell = CampusRowKey::terminal_desk(window::DeskId{3});
    const CampusRowKey other = CampusRowKey::terminal_desk(window::DeskId{4});
    auto row = [](CampusRowKey key) {
        CampusAgentRow r;
        r.key = key;
        return r;
    };
    const std::vector<std::vector<CampusAgentRow>> rooms{{row(shell)}, {row(other)}};
    // Two different places, so that the checks below can tell which of them was used.
    const std::uint32_t kept = pack_position(1200, 40000), dropped = pack_position(500, 600);
    EXPECT_EQ(unpack_position(kept), (std::array<std::uint16_t, 2>{1200, 40000}));
    // Both desks have a place saved for room 0, but the second stands in room 1, where that place
    // means nothing.
    const std::map<CampusRowKey, TerminalDeskPlaces::Place> saved{{shell, {0, kept}}, {other, {0, kept}}};
    TerminalDeskPlaces places;
    CampusOverlay overlay;
    places.offer(7, rooms, saved, overlay);
    EXPECT_EQ(overlay.placements.at(shell), unpack_position(kept));
    EXPECT_FALSE(overlay.placements.count(other)) << "its saved place is in the first room";
    ASSERT_TRUE(places.take(7, PlaceAgent{shell, 0, dropped}));
    overlay = {};
    // The saved place is offered again unchanged, so the drop has to win over it rather than
    // replace it.
    places.offer(7, rooms, saved, overlay);
    EXPECT_EQ(overlay.placements.at(shell), unpack_position(dropped));
}

TEST(CampusDesks, PositionsPinAtTheFreeAreaEdges) {
    const Rect room{0, 0, 700, 700};
    const Rect free = campus_room_free_area(room);
    struct Case {
        Rect desk;
        std::uint16_t x, y;
    };
    // Desks at the two opposite corners of the free area give the ends of the 16-bit range. The
    // third lies far outside, at x -500 and y 5000, and is held at 0 and 65535 instead of wrapping
    // round.
    const Case cases[] = {
        {{free.left, free.top, free.left + 180, free.top + 160}, 0, 0},
        {{free.right - 180, free.bottom - 160, free.right, free.bottom}, 65535, 65535},
        {{-500, 5000, -320, 5160}, 0, 65535},
    };
    for (const Case& c : cases) {
        const auto [x, y] = unpack_position(campus_desk_position(room, c.desk));
        EXPECT_EQ(x, c.x);
        EXPECT_EQ(y, c.y);
    }
}

TEST(CampusClearPlacement, ShiftsInsideFirstAndKeepsTheNearestClearOne) {
    // The arguments are the bounds, the obstacle, the target to stay near, the candidates, the
    // index to start from, and the choice so far. A candidate replaces that choice only if it is
    // clear and strictly nearer the target.
    const Rect bounds{0, 0, 100, 100};
    const Rect obstacle{40, 40, 60, 60};
    // The target equals the obstacle, so the ideal spot is itself blocked and each answer has to
    // lie beside it.
    const Rect target{40, 40, 60, 60};
    // Partly outside: shifted back inside before the obstacle test.
    const std::vector<Rect> outside = {{-10, 0, 10, 20}};
    expect_rect(choose_clear_placement(bounds, obstacle, target, outside, 0, {90, 90, 100, 100}), {0, 0, 20, 20},
                "shifted in");
    // Exactly 6 from the obstacle is clear.
    const std::vector<Rect> touching = {{14, 40, 34, 60}};
    // Its right edge at 34 is 40 - 6, so the limit itself counts as clear.
    expect_rect(choose_clear_placement(bounds, obstacle, target, touching, 0, {80, 80, 100, 100}),
                {14, 40, 34, 60}, "6 points away");
    // Blocked candidates keep the current choice.
    const std::vector<Rect> blocked = {{35, 35, 55, 55}};
    // This candidate is much nearer than the current choice, so only the obstacle can have ruled
    // it out.
    expect_rect(choose_clear_placement(bounds, obstacle, target, blocked, 0, {80, 80, 100, 100}),
                {80, 80, 100, 100}, "blocked");
    // Wider than the bounds on both sides: shifted by the difference of the two overhangs.
    const std::vector<Rect> wide = {{-30, 0, 110, 20}};
    // It sticks out by 30 on the left and 10 on the right, so it moves right by 20, from -30 to
    // -10, and still overhangs on both sides.
    expect_rect(choose_clear_placement(bounds, obstacle, target, wide, 0, {80, 80, 100, 100}), {-10, 0, 130, 20},
                "wider than the bounds");
    // Candidates before the first index are not tried; a tie keeps the earlier choice.
    const std::vector<Rect> two = {{0, 0, 20, 20}, {80, 0, 100, 20}};
    expect_rect(choose_clear_placement(bounds, obstacle, target, two, 1, {180, 180, 200, 200}), {80, 0, 100, 20},
                "from index 1");
    // Both candidates are centred equally far from the target, about 56.6, so the order of the
    // list decides.
    expect_rect(choose_clear_placement(bounds, obstacle, target, two, 0, {180, 180, 200, 200}), {0, 0, 20, 20},
                "tie keeps the first");
    expect_rect(choose_clear_placement(bounds, obstacle, target, two, 0, {0, 80, 20, 100}), {0, 80, 20, 100},
                "tie with the current choice keeps it");
}

// A desk dropped on another moves beside it, to the nearest clear place; a
// clear drop stays where it fell; with no clear place beside any, none.
TEST(CampusClearDrop, ADeskDroppedOnAnotherMovesToTheNearestClearPlace) {
    const Rect bounds{0, 0, 400, 200};
    const std::vector<Rect> occupied = {{100, 20, 200, 80}};
    expect_rect(*campus_clear_drop(bounds, {250, 20, 350, 80}, occupied), {250, 20, 350, 80}, "clear drop");
    // Mostly over the right half: beside it on the right, 7 points off.
    expect_rect(*campus_clear_drop(bounds, {160, 30, 260, 90}, occupied), {207, 30, 307, 90}, "moved right");
    // Mostly below: under it.
    expect_rect(*campus_clear_drop(bounds, {110, 70, 210, 130}, occupied), {110, 87, 210, 147}, "moved below");
    // Outside the bounds: shifted in first.
    expect_rect(*campus_clear_drop(bounds, {350, 150, 450, 210}, occupied), {300, 140, 400, 200}, "shifted in");
    // A room too small for a second desk beside the first.
    EXPECT_FALSE(campus_clear_drop({0, 0, 210, 90}, {90, 10, 190, 70}, std::vector<Rect>{{10, 10, 110, 70}}));
}

// A room dropped on another comes to rest beside it, 20 clear of it, at the
// nearest such place; a clear drop stays; no clear place: none (it goes back).
TEST(CampusRoomDrop, ARoomDroppedOnAnotherMovesBesideIt) {
    const std::vector<Rect> rooms = {{0, 210, 400, 610}, {440, 210, 840, 610}};
    // An expected place is an optional, like the result, so a case could also ask for none.
    struct Case {
        const char* name;
        std::size_t room;
        Rect dropped;
        std::optional<Rect> rest;
    } cases[] = {
        {"clear of the other", 1, {500, 700, 900, 1100}, Rect{500, 700, 900, 1100}},
        {"over the first's right half: to its right", 1, {250, 230, 650, 630}, Rect{420, 230, 820, 630}},
        {"over its lower part: below it", 1, {10, 500, 410, 900}, Rect{10, 630, 410, 1030}},
        {"closer than 20 counts as on it", 0, {30, 210, 430, 610}, Rect{20, 210, 420, 610}},
        {"its own old place does not count", 1, {450, 220, 850, 620}, Rect{450, 220, 850, 620}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The whole list goes in with the index of the dragged room, which must be left out of the
        // test for obstacles: a short drag mostly overlaps the room's own old place.
        const std::optional<Rect> rest = campus_room_drop(rooms, c.room, c.dropped);
        // Stops here when just one of the two has a value, so neither is dereferenced empty.
        ASSERT_EQ(rest.has_value(), c.rest.has_value());
        if (rest) expect_rect(*rest, *c.rest, c.name);
    }
    // Nowhere clear: a room as large as frames may be leaves no place beside it.
    const std::vector<Rect> crowded = {{10, 300, 110, 400}, {0, 210, 100000, 100210}};
    EXPECT_FALSE(campus_room_drop(crowded, 0, {10, 300, 110, 400}));
}

TEST(CampusRoomEditing, MovesStopAtTheFrameOriginAndResizesKeepDesks) {
    const Rect room{100, 300, 540, 944};
    // Frames begin at x 0 and y 210, so the room stops there and keeps its size of 440 by 644.
    expect_rect(campus_moved_room(room, {-500, -500}), {0, 210, 440, 210 + 644}, "to the top-left");
    // The width is settled first: at the least, 300, there is one column, so 4 desks need 4 rows.
    // The height therefore grows from 644 to 1000 although the drag was upwards.
    const Rect narrow = campus_resized_room(room, {-1000, -1000}, 4);
    EXPECT_EQ(narrow.width(), 300.0f);
    EXPECT_EQ(narrow.height(), 296.0f + 176.0f * 4) << "never too short for its desks";
    // The two upper limits, 2000 wide and 25000 high, each reached with the other axis left alone.
    EXPECT_EQ(campus_resized_room(room, {5000, 0}, 4).width(), 2000.0f);
    EXPECT_EQ(campus_resized_room(room, {0, 90000}, 4).height(), 25000.0f);
    // The larger of the two counts is used, and an absent one stands for 4.
    EXPECT_EQ(campus_resize_desks(2, std::nullopt), 4u);
    EXPECT_EQ(campus_resize_desks(7, 3), 7u);
}

// ---- camera and gestures

TEST(CampusCameraMaths, AFittedCameraCoversTheRoomsWorldUnpannedAndUnzoomed) {
    // The rooms reach 700 by 420, so the world's least width of 1000 applies and the camera covers
    // more than the rooms alone.
    const std::vector<Rect> rooms = {{0, 0, 300, 200}, {340, 0, 700, 420}};
    const CampusCamera camera = fit_campus_camera(rooms);
    const Vec2 world = campus_world_size(rooms);
    EXPECT_EQ(camera.reference_size.x, world.x);
    EXPECT_EQ(camera.reference_size.y, world.y);
    EXPECT_EQ(camera.pan.x, 0.0f);
    EXPECT_EQ(camera.pan.y, 0.0f);
    EXPECT_EQ(camera.zoom, 1.0f);
    EXPECT_GE(camera.reference_size.x, 700.0f);
    EXPECT_GE(camera.reference_size.y, 420.0f);
}

TEST(CampusCameraMaths, FitOriginAndZoomAboutAPoint) {
    // Both axes give the same fit: (1020 - 20) / 1000 and (420 - 20) / 400 are each 1.
    const Rect canvas{0, 0, 1020, 420};
    CampusCamera camera = reset_campus_camera({1000, 400});
    EXPECT_EQ(campus_fit_zoom(canvas, camera.reference_size), 1.0f) << "10 points of margin on the tighter axis";
    // The canvas is smaller than its own margins, which would make the zoom negative, so a floor
    // of 0.05 holds it.
    EXPECT_EQ(campus_fit_zoom({0, 0, 10, 10}, camera.reference_size), 0.05f);
    const Vec2 origin = campus_origin(canvas, camera, 1.0f);
    EXPECT_EQ(origin.x, 10.0f);
    EXPECT_EQ(origin.y, 10.0f);

    // The campus point under the anchor stays there.
    const Vec2 anchor{300, 200};
    const float before_x = (anchor.x - origin.x) / 1.0f;
    // False means the zoom was carried out. The point under the anchor is campus x 290, so at zoom
    // 2 the origin has to move from 10 to 300 - 580 = -280.
    EXPECT_FALSE(zoom_campus_camera_about(camera, canvas, anchor, {0, 0}, 2.0f, 3.0f));
    EXPECT_EQ(camera.zoom, 2.0f);
    const Vec2 after = campus_origin(canvas, camera, 2.0f);
    EXPECT_NEAR((anchor.x - after.x) / 2.0f, before_x, 0.01f);

    struct Refusal {
        Vec2 anchor, pan;
        float factor;
    };
    // One bad number would stay in the camera and spoil each later frame, so a value that is not
    // finite, or a factor of zero or less, is refused as a whole.
    const Refusal refusals[] = {{{NAN, 0}, {0, 0}, 1.5f},
                                {{0, 0}, {INFINITY, 0}, 1.5f},
                                {{0, 0}, {0, 0}, 0.0f},
                                {{0, 0}, {0, 0}, -1.0f},
                                {{0, 0}, {0, 0}, NAN}};
    for (const Refusal& r : refusals) {
        // Taken anew in each round, since the check is that this one call changes nothing, pan
        // included.
        const CampusCamera kept = camera;
        EXPECT_TRUE(zoom_campus_camera_about(camera, canvas, r.anchor, r.pan, r.factor, 3.0f));
        EXPECT_EQ(camera.zoom, kept.zoom);
        EXPECT_EQ(camera.pan, kept.pan);
    }
    // A tiny but positive factor is not refused: 2 * 0.01 = 0.02 is raised to the floor.
    zoom_campus_camera_about(camera, canvas, anchor, {0, 0}, 0.01f, 3.0f);
    EXPECT_EQ(camera.zoom, 0.5f) << "never below 0.5";
}

TEST(CampusCameraMaths, ZoomBounds) {
    // With the flag set the bound is 3 divided by the fit, so a campus shrunk to 0.5 may be zoomed
    // 6 times. It does not fall below 3, as a fit of 2 shows, and fits under 0.05 count as 0.05,
    // which caps it at 60.
    EXPECT_EQ(campus_zoom_bound(true, 0.5f, 1.0f), 6.0f);
    EXPECT_EQ(campus_zoom_bound(true, 2.0f, 1.0f), 3.0f);
    EXPECT_EQ(campus_zoom_bound(true, 0.01f, 1.0f), 60.0f);
    // Without the flag the bound is a flat 3, unless the camera is already past it; a bound under
    // the current zoom would make the view jump.
    EXPECT_EQ(campus_zoom_bound(false, 0.5f, 5.0f), 5.0f) << "a higher zoom is never reduced";
    EXPECT_EQ(campus_zoom_bound(false, 0.5f, 1.0f), 3.0f);
}

TEST(CampusGestures, TwoFingersOfOneDeviceInsideTheCanvasPanAndZoom) {
    const Rect canvas{0, 0, 1000, 600};
    CampusCamera camera = reset_campus_camera({1000, 400});
    // Carried through all the frames below, so each step depends on the fingers left by the one
    // before.
    TouchGestureState state;
    auto frame = [&](std::vector<TouchEvent> touches, bool down = true) {
        GestureInput in;
        in.touches = std::move(touches);
        in.any_touch_down = down;
        return handle_campus_touch_gesture(state, in, camera, canvas, 1.0f);
    };
    using P = TouchPhase;
    // One finger never starts a gesture; fingers of two devices neither.
    EXPECT_FALSE(frame({{1, 1, P::Start, {100, 100}}}).held);
    EXPECT_FALSE(frame({{2, 1, P::Start, {200, 100}}}).held);
    // A frame with no finger down clears the state; without it the two fingers above would still
    // count in the gesture that follows.
    frame({}, false);
    ASSERT_TRUE(state.touches.empty());

    // The first frame records and moves nothing.
    EXPECT_TRUE(frame({{1, 1, P::Start, {450, 300}}, {1, 2, P::Start, {550, 300}}}).held);
    EXPECT_EQ(camera.zoom, 1.0f);
    EXPECT_EQ(camera.pan, (Vec2{0, 0}));
    // Spread 50 -> 60 zooms by 1.2.
    EXPECT_TRUE(frame({{1, 1, P::Move, {440, 300}}, {1, 2, P::Move, {560, 300}}}).held);
    EXPECT_NEAR(camera.zoom, 1.2f, 1e-5f);
    // Both fingers 10 to the right pan by 10.
    const Vec2 pan = camera.pan;
    // The middle goes from 500 to 510 while the spread stays 60, so the zoom is left alone and
    // only the pan changes.
    frame({{1, 1, P::Move, {450, 300}}, {1, 2, P::Move, {570, 300}}});
    EXPECT_NEAR(camera.pan.x - pan.x, 10.0f, 1e-3f);
    // The frame on which the last finger lifts still holds; then the state is empty.
    EXPECT_TRUE(frame({{1, 1, P::End, {450, 300}}, {1, 2, P::End, {570, 300}}}, false).held);
    EXPECT_FALSE(state.active);
    EXPECT_TRUE(state.touches.empty());
}

TEST(CampusGestures, AFingerThatWentDownOutsideStartsNothingAndTheWheelZoomsAboutThePointer) {
    const Rect canvas{0, 0, 1000, 600};
    CampusCamera camera = reset_campus_camera({1000, 400});
    TouchGestureState state;
    GestureInput in;
    in.touches = {{1, 1, TouchPhase::Start, {-20, 100}}, {1, 2, TouchPhase::Start, {300, 100}}};
    in.any_touch_down = true;
    EXPECT_FALSE(handle_campus_touch_gesture(state, in, camera, canvas, 1.0f).held);
    // The finger is now inside the canvas, but where it went down decides, so a drag that began
    // elsewhere does not become a pinch.
    in.touches = {{1, 1, TouchPhase::Move, {100, 100}}};
    EXPECT_FALSE(handle_campus_touch_gesture(state, in, camera, canvas, 1.0f).held);

    TouchGestureState empty;
    GestureInput wheel;
    wheel.hovered = true;
    wheel.scroll_delta_y = 100.0f;
    handle_campus_touch_gesture(empty, wheel, camera, canvas, 1.0f);
    // A scroll of 100 multiplies the zoom by e to the 0.2, about 1.22. The start value of 1 is
    // still in place, so the refused touches above changed nothing either.
    EXPECT_NEAR(camera.zoom, std::exp(0.2f), 1e-5f);

    GestureInput disabled;
    disabled.enabled = false;
    disabled.any_touch_down = true;
    // Two fingers of one device, both started inside: this would be a gesture if the view were
    // enabled.
    disabled.touches = {{3, 1, TouchPhase::Start, {100, 100}}, {3, 2, TouchPhase::Start, {200, 100}}};
    TouchGestureState refused;
    EXPECT_FALSE(handle_campus_touch_gesture(refused, disabled, camera, canvas, 1.0f).held);
    EXPECT_FALSE(refused.active) << "a disabled view refuses the gesture";
}

// ---- routes

TEST(CampusRoutes, SideBySideAndStackedDesks) {
    const Rect a{0, 0, 100, 100};
    // The last arguments are the lane, the number of lanes and the scale. A single lane leaves
    // from the middle of the edge and turns halfway across the gap, at x 150.
    auto side = route_between_rects(a, {200, 0, 300, 100}, 0, 1, 1.0f);
    ASSERT_TRUE(side);
    EXPECT_EQ((*side)[0], (Vec2{100, 50}));
    EXPECT_EQ((*side)[1], (Vec2{150, 50}));
    EXPECT_EQ((*side)[3], (Vec2{200, 50}));
    // The desks are apart vertically, so the route uses the lower and upper edges and turns at y
    // 200, halfway between 100 and 300.
    auto stacked = route_between_rects(a, {0, 300, 100, 400}, 0, 1, 1.0f);
    ASSERT_TRUE(stacked);
    EXPECT_EQ((*stacked)[0], (Vec2{50, 100}));
    EXPECT_EQ((*stacked)[1], (Vec2{50, 200}));
    EXPECT_EQ((*stacked)[3], (Vec2{50, 300}));
    // Equal centres give no direction to choose an edge by, so callers must expect an empty
    // result.
    EXPECT_FALSE(route_between_rects(a, a, 0, 1, 1.0f)) << "desks sharing a centre have no route";
    auto back = route_between_rects({200, 0, 300, 100}, a, 0, 1, 1.0f);
    EXPECT_EQ((*back)[0], (Vec2{200, 50})) << "leaving by the left edge";
}

TEST(CampusRoutes, ThreeLinksLieInThreeLanes) {
    const Rect a{0, 0, 100, 100}, b{300, 0, 400, 100};
    std::vector<float> ys;
    // The lanes spread evenly from 18 above the middle to 18 below it: 50 - 18, 50 and 50 + 18.
    for (std::size_t lane = 0; lane < 3; ++lane) ys.push_back((*route_between_rects(a, b, lane, 3, 1.0f))[0].y);
    // span = min(0.35 * 100, 9 * 2 * 1) = 18
    EXPECT_EQ(ys, (std::vector<float>{32, 50, 68}));
}

TEST(CampusRoutes, AnOverlappingRouteMovesToAClearLane) {
    const Rect a{0, 0, 100, 100}, b{300, 0, 400, 100};
    const Route base = *route_between_rects(a, b, 0, 1, 1.0f);
    const std::vector<Route> placed = {base};
    // A route laid over itself is the fullest overlap there is, which makes sure the search below
    // has something to avoid.
    EXPECT_GT(route_overlap_score(base, placed, 8.0f), 0.01f);
    // The same score and limit judge the result, so a lane that merely overlaps less would not do.
    const Route chosen = choose_route_lane(a, b, base, placed, 1.0f);
    EXPECT_LE(route_overlap_score(chosen, placed, 8.0f), 0.01f);
    EXPECT_NE(chosen[0].y, base[0].y);
    EXPECT_EQ(choose_route_lane(a, b, base, {}, 1.0f), base) << "nothing placed: the base route";
}

// An arrowhead points along the last segment at least 0.1 long (the first
// for the start's); a route with none points along the centres' direction.
TEST(CampusRoutes, ArrowheadsSkipShortSegmentsAndFallBackToTheCentres) {
    // Only the fallback uses these centres; their difference, {100, 40}, is the direction expected
    // further down.
    const ui::Vec2 from{0, 0}, to{100, 40};
    // The last segment is 0.05 long, as a rounded end can leave. An arrowhead aimed along it would
    // point right, although the route arrives from above.
    const Route bent{{{10, 0}, {50, 0}, {50, 40}, {50.05f, 40}}};
    EXPECT_EQ(campus_arrow_tail(bent, true, from, to), (ui::Vec2{50, 0})) << "the 0.05 stub is skipped";
    EXPECT_EQ(campus_arrow_tail(bent, false, from, to), (ui::Vec2{50, 0}));
    const Route point{{{5, 5}, {5, 5}, {5.05f, 5}, {5.05f, 5}}};
    // No segment reaches 0.1, so the tail is the end point less the centres' difference; at the
    // start it is added instead.
    EXPECT_EQ(campus_arrow_tail(point, true, from, to), (ui::Vec2{5.05f - 100, 5 - 40}));
    EXPECT_EQ(campus_arrow_tail(point, false, from, to), (ui::Vec2{5 + 100, 5 + 40})) << "the start points backwards";
}

TEST(CampusRoutes, RouteKeysDrawEachRouteOnceAndSkipAbsentDesks) {
    // The first two links are one collaboration written from either side and must share a route
    // key. The handoff joins the same desks but is of another kind, so it gets its own route.
    storage::Link collab{storage::AgentId{1}, storage::AgentId{2}, "pair", storage::LinkKind::Collaborate, std::nullopt, std::nullopt};
    storage::Link reverse{storage::AgentId{2}, storage::AgentId{1}, "pair", storage::LinkKind::Collaborate, std::nullopt, std::nullopt};
    storage::Link handoff{storage::AgentId{1}, storage::AgentId{2}, "ship", storage::LinkKind::Handoff, storage::Specialty::Builder, std::nullopt};
    storage::Link away{storage::AgentId{1}, storage::AgentId{3}, "away", storage::LinkKind::Handoff, std::nullopt, std::nullopt};
    const std::vector<CampusLink> links = {{collab, desk(64), desk(65), true},
                                           {reverse, desk(65), desk(64), true},
                                           {handoff, desk(64), desk(65), false},
                                           {away, desk(64), desk(99), true}};
    EXPECT_EQ(campus_route_key(links[0]), campus_route_key(links[1]));
    // Desk 99 is missing here, which makes the last link one without an end to draw to.
    const std::map<CampusRowKey, Rect> desks = {{desk(64), {0, 0, 100, 100}}, {desk(65), {300, 0, 400, 100}}};
    RouteGeometryCache cache;
    // The result is keyed by the link's index in the list given, so 0 and 2 are present and the
    // gaps at 1 and 3 remain.
    const auto routes = campus_link_routes(links, desks, 1.0f, &cache);
    EXPECT_EQ(routes.size(), 2u);
    EXPECT_TRUE(routes.count(0));
    EXPECT_FALSE(routes.count(1)) << "the same route key";
    EXPECT_TRUE(routes.count(2));
    EXPECT_FALSE(routes.count(3)) << "an agent not on the campus";
    // The second call has the same links, desks and scale, so what the cache gives back must equal
    // the routes first worked out.
    EXPECT_EQ(campus_link_routes(links, desks, 1.0f, &cache), routes) << "from the cache";
    // The desks are named in the opposite order, and all three links between them are still found:
    // the search ignores direction and, unlike the drawing, does not merge the reversed pair.
    EXPECT_EQ(collect_links_between(links, desk(65), desk(64)).size(), 3u);
}

TEST(CampusOverlayFromGraph, LinksPlacementsAndSpecialties) {
    storage::Graph graph;
    // Agent 12 of the second link has no row below, so that link must be dropped; agent 10 has two
    // rows, 64 and 66, so its link has to choose one.
    graph.links = {{storage::AgentId{10}, storage::AgentId{11}, "pair", storage::LinkKind::Collaborate, storage::Specialty::Builder, std::nullopt},
                   {storage::AgentId{10}, storage::AgentId{12}, "elsewhere", storage::LinkKind::Handoff, std::nullopt, std::nullopt}};
    graph.rules = {{graph.links[0], "when done", storage::RuleTrigger::Custom, std::nullopt}};
    // Given with Builder first, while the overlay is expected to list Planner first, so its order
    // does not follow this one.
    graph.specialties[storage::AgentId{10}] = {storage::Specialty::Builder, storage::Specialty::Planner};
    graph.positions[storage::AgentId{10}] = {storage::GroupId{7}, 100, 200};
    // This position is for group 8, but the agent's row is in group 7, so it must not move the
    // desk there.
    graph.positions[storage::AgentId{11}] = {storage::GroupId{8}, 1, 1};
    const std::vector<CollaborationCandidate> rows = {
        {"A", "Room", storage::AgentId{10}, desk(64), storage::GroupId{7}}, {"B", "Room", storage::AgentId{11}, desk(65), storage::GroupId{7}}, {"A", "Room", storage::AgentId{10}, desk(66), storage::GroupId{7}}};
    CampusCollaborationOverlay built;
    build_campus_collaboration_overlay(built, graph, rows);
    // Set after the build, as these two come from the caller and not from the graph;
    // campus_overlay_from has to carry them over.
    built.key = "local:1";
    built.route_target_ids = {desk(65)};
    const CampusOverlay overlay = campus_overlay_from(built);
    ASSERT_EQ(overlay.links.size(), 1u) << "a link to an agent with no desk is absent";
    EXPECT_EQ(overlay.links[0].from_row, desk(64)) << "bound to the first row of the agent";
    EXPECT_TRUE(overlay.links[0].active);
    // Labels are filed under the index of the link they belong to, here the only one.
    EXPECT_EQ(overlay.rule_labels.at(0), format_rule_trigger_label(graph.rules[0]));
    EXPECT_EQ(overlay.key, std::optional<std::string>("local:1"));
    EXPECT_EQ(overlay.route_target_ids, (std::set<CampusRowKey>{desk(65)}));
    EXPECT_EQ(overlay.placements.at(desk(64)), (std::array<std::uint16_t, 2>{100, 200}));
    EXPECT_FALSE(overlay.placements.count(desk(65))) << "a placement in another room";
    EXPECT_EQ(overlay.specialty_sets.at(desk(64)),
              (std::vector<storage::Specialty>{storage::Specialty::Planner, storage::Specialty::Builder}));
    // Every row counts here, the second desk of agent 10 included, although its link was bound to
    // the first.
    EXPECT_EQ(overlay.row_ids.size(), 3u);
}

// ---- robots and text

TEST(CampusRobots, LookRuleFitAndLights) {
    // The text settles the tint and the role the cell, so a promoted agent changes its figure but
    // keeps its colour. An empty text is allowed and gives a fixed look as well.
    const RobotLook abc = choose_robot_look("abc", kRoleWorker);
    EXPECT_EQ(abc.cell, 0);
    EXPECT_EQ(abc.tint, ui::Color32::rgb(0xFFBF48));
    const RobotLook empty = choose_robot_look("", kRoleWorker);
    EXPECT_EQ(empty.cell, 0);
    EXPECT_EQ(empty.tint, ui::Color32::rgb(0x62A0FF));
    EXPECT_EQ(choose_robot_look("abc", kRoleRoomManager).cell, 1);
    EXPECT_EQ(choose_robot_look("abc", kRoleWorkspaceManager).tint, abc.tint);

    // The robot keeps a shape of 64 by 84. In a low space the height rules: 80 * 64 / 84 = 60.95
    // wide. In a narrow one the width does, and the figure is centred: (200 - 84) / 2 = 58.
    const Rect wide = fit_robot_rect({0, 0, 116, 80});
    EXPECT_EQ(wide.height(), 80.0f);
    EXPECT_NEAR(wide.width(), 60.95f, 0.01f);
    const Rect tall = fit_robot_rect({0, 0, 64, 200});
    EXPECT_EQ(tall.width(), 64.0f);
    EXPECT_EQ(tall.height(), 84.0f);
    EXPECT_EQ(tall.top, 58.0f);

    // With the last flag set the light is steady at 0.75, whatever the time.
    EXPECT_EQ(robot_light_level("abc", 12.3, false, true), 0.75f);
    // Otherwise it swings between 0.18 and 1. With the other flag changed, the two levels add up
    // to 1.18, the least plus the greatest, at any moment: one is brightest when the other is
    // dimmest.
    for (double t : {0.0, 0.1, 0.45, 0.8}) {
        const float g = robot_light_level("abc", t, false, false);
        EXPECT_GE(g, 0.18f - 1e-5f);
        EXPECT_LE(g, 1.0f + 1e-5f);
        EXPECT_NEAR(g + robot_light_level("abc", t, true, false), 1.18f + 0.0f, 1e-4f) << "opposite phase";
    }
}

TEST(CampusText, ShortenedByCharactersNotBytes) {
    // The ellipsis counts towards the limit, so 4 leaves three letters and the sign. Each accented
    // letter below takes two bytes, and cutting by bytes could split one and leave invalid UTF-8.
    EXPECT_EQ(campus_shorten_chars("abcdef", 4), "abc\u2026");
    EXPECT_EQ(campus_shorten_chars("\u00E9\u00E9\u00E9\u00E9\u00E9", 3), "\u00E9\u00E9\u2026");
    EXPECT_EQ(campus_shorten_chars("abc", 3), "abc");
}

}  // namespace
}  // namespace vantoril::campus

namespace vantoril::campus {
namespace {

TEST(CampusAppearance, ChosenColoursWinAndOthersKeepTheirDefaults) {
    std::map<std::string, std::array<std::uint8_t, 3>> chosen = {{"Cursor", {1, 2, 3}}, {"Gemini", {9, 9, 9}}};
    EXPECT_EQ(effective_provider_color(chosen, "Cursor"), (ui::Color32{1, 2, 3, 255}));
    EXPECT_EQ(effective_provider_color(chosen, "Codex"), ui::Color32::rgb(0x55EBC1));
    EXPECT_EQ(effective_provider_color({}, "OpenCode"), ui::Color32::rgb(0xDAE0EB));
    // A name without a default of its own gets a neutral grey, so a caller never has to handle a
    // missing colour.
    EXPECT_EQ(effective_provider_color({}, "Something else"), ui::Color32::rgb(0xA0A0AA));
    EXPECT_EQ(campus_provider_colors().size(), 5u);
}

TEST(CampusAppearance, APickStoresOnlyAColourThatDiffersFromTheShownOne) {
    using Rgb = std::array<std::uint8_t, 3>;
    // Starts empty, so the shown colour to compare with is the default, not a stored one.
    std::map<std::string, Rgb> chosen;
    // Cursor's default picked back (a picker drag that rounds to it) writes nothing.
    EXPECT_FALSE(store_provider_color(chosen, "Cursor", Rgb{0x5F, 0xB0, 0xFF}));
    EXPECT_TRUE(chosen.empty());
    // One step less in blue is already a different colour; there is no tolerance.
    EXPECT_TRUE(store_provider_color(chosen, "Cursor", Rgb{0x5F, 0xB0, 0xFE}));
    EXPECT_EQ(chosen, (std::map<std::string, Rgb>{{"Cursor", Rgb{0x5F, 0xB0, 0xFE}}}));
    EXPECT_FALSE(store_provider_color(chosen, "Cursor", Rgb{0x5F, 0xB0, 0xFE})) << "the stored colour again";
    // Back to the default from a stored colour is a change; the entry holds it.
    EXPECT_TRUE(store_provider_color(chosen, "Cursor", Rgb{0x5F, 0xB0, 0xFF}));
    // The default is written out rather than the entry removed, so the map alone does not tell
    // whether a colour differs from the default.
    EXPECT_EQ(chosen.at("Cursor"), (Rgb{0x5F, 0xB0, 0xFF}));
    EXPECT_EQ(chosen.size(), 1u);
}

}  // namespace
}  // namespace vantoril::campus

namespace vantoril::campus {
namespace {

TEST(CampusText, AgentWrittenTextsLoseControlCharactersAndStayBounded) {
    struct Case {
        std::string text;
        std::size_t max;
        std::string shown;
    };
    // Each control character becomes one space, even at the end, and the printable rest of an
    // escape sequence stays as harmless text. The third case is a control character of two bytes
    // and gives a single space. The accented letter and the middle dot also hold bytes above 0x7F
    // and must survive, so the test has to be on characters. In the last, 9 letters and the
    // ellipsis fill the limit of 10.
    const Case cases[] = {
        {"review\x1b[2J the build", 100, "review [2J the build"},
        {"line\nbreak\tand\x7F", 100, "line break and "},
        {"c1\xC2\x85here", 100, "c1 here"},
        {"caf\u00E9 \u00B7 ok", 100, "caf\u00E9 \u00B7 ok"},
        {std::string(500, 'x'), 10, std::string(9, 'x') + "\u2026"},
    };
    for (const Case& c : cases) EXPECT_EQ(campus_display_text(c.text, c.max), c.shown) << c.text;
}

}  // namespace
}  // namespace vantoril::campus

namespace vantoril::campus {
namespace {

// Zoomed in, the label keeps its place; zoomed far out, where the name's 10
// points outgrow its plate and the label's 8 points the gap under the plate,
// the label stays clear below the name and the plate.
TEST(RoomManagerLabel, StaysBelowTheRoomsNameAtEveryZoom) {
    EXPECT_FLOAT_EQ(room_manager_label_centre(100.0f, 1.0f), 130.0f);
    EXPECT_FLOAT_EQ(room_manager_label_centre(100.0f, 0.5f), 115.0f);
    // The small zooms are the hard ones. At 0.1 the plain distance would put the centre at 103,
    // while the name alone reaches 100.15 + 5 = 105.15.
    for (const float s : {0.1f, 0.2f, 0.3f, 0.35f, 0.5f, 0.8f, 1.0f, 2.0f}) {
        // Repeats how the name is drawn: centred 1.5 under the given y, with text that never gets
        // smaller than 10, halved to reach its lower edge.
        const float name_bottom = 100.0f + 1.5f * s + std::max(17 * s, 10.0f) / 2;
        const float label_top = room_manager_label_centre(100.0f, s) - std::max(10 * s, 8.0f) / 2;
        EXPECT_GT(label_top, name_bottom) << "zoom " << s;
        // At 0.35 this is the check that counts: a centre at 110.5 puts the label's top at 106.5,
        // past the name at 105.5 but still on the plate, which ends at 107.
        EXPECT_GT(label_top, 100.0f + 20 * s) << "below the name's plate at zoom " << s;
        // The label may be pushed further down but never up from its usual place.
        EXPECT_GE(room_manager_label_centre(100.0f, s), 100.0f + 30 * s) << "zoom " << s;
    }
}

}  // namespace
}  // namespace vantoril::campus

namespace vantoril::campus {
namespace {

// A room with more than four rows of desks in its row's default columns is
// laid out wider: the fewest columns (up to 12) at which it is 1.25 times as
// wide as high; its neighbour moves over, rooms up to four rows keep the
// default layout.
TEST(CampusLayout, ABigRoomTakesTheColumnsThatMakeItWiderThanHigh) {
    struct Case {
        std::size_t rooms;
        std::vector<std::uint64_t> seats;
        std::vector<std::size_t> columns;
        std::vector<float> lefts;
        std::size_t rows;
    };
    // For 13 desks 3 columns would need 5 rows. Five columns give 940 by 824, a ratio of 1.14, and
    // six give 1100 by 824, or 1.33, so six it is. With 128 desks the limit of twelve comes first
    // and the room stays higher than that ratio allows. In the pair of 9 and 2 the first room
    // widens to 940 and pushes the second to 25 + 940 + 70.
    const Case cases[] = {
        {1, {12}, {3}, {150}, 4},                 // four rows: as before
        {1, {13}, {6}, {25}, 3},                  // 6 × 3: 1100 wide, 824 high
        {1, {32}, {8}, {25}, 4},                  // 8 × 4: 1420 wide, 1000 high
        {1, {128}, {12}, {25}, 11},               // at most twelve columns
        {2, {8, 2}, {2, 2}, {25, 535}, 4},        // a pair of four rows: as before
        {2, {9, 2}, {5, 2}, {25, 25 + 940 + 70}, 2},
        {2, {2, 32}, {2, 8}, {25, 535}, 4},
    };
    for (const Case& c : cases) {
        // No agents are present, so the seats alone decide the desk count.
        const std::vector<std::size_t> agents(c.rooms, 0);
        const auto rooms = campus_room_rects({c.rooms, c.seats, nullptr, agents, std::nullopt});
        for (std::size_t i = 0; i < c.rooms; ++i) {
            SCOPED_TRACE(testing::Message() << "seats " << c.seats[i] << ", room " << i);
            // The columns are read back from the finished width, as placing desks does, so layout
            // and placement cannot disagree unnoticed.
            EXPECT_EQ(campus_desk_columns(rooms[i].width()), c.columns[i]);
            EXPECT_FLOAT_EQ(rooms[i].left, c.lefts[i]);
            EXPECT_FLOAT_EQ(rooms[i].height(), 296.0f + 176.0f * static_cast<float>(c.rows));
        }
        // Widening one room of a pair must move the other along and not eat into the 70 between
        // them.
        if (c.rooms == 2) EXPECT_GE(rooms[1].left - rooms[0].right, 70.0f - 0.01f) << "the pair stays apart";
    }
}

// "Add agent" takes the grid place after the last desk while the room has it,
// else lies in the band under the last row; in a room too, it covers no desk.
TEST(CampusLayout, AddAgentTakesThePlaceAfterTheLastDesk) {
    const Rect room{150, 242, 850, 242 + 296 + 176 * 2};  // 3 columns, 2 rows
    struct Case {
        std::size_t desks;
        bool in_grid;
    };
    // The room has 3 * 2 = 6 places, so 5 is the last count with a free one and 6 the first
    // without.
    for (const Case c : {Case{0, true}, Case{2, true}, Case{5, true}, Case{6, false}, Case{9, false}}) {
        SCOPED_TRACE(c.desks);
        const Rect b = campus_add_agent_button(room, 3, c.desks);
        EXPECT_GE(b.left, room.left);
        EXPECT_LE(b.right, room.right);
        EXPECT_LE(b.bottom, room.bottom);
        // Stops at 6 because further desks have no place of their own in a room of this height.
        for (std::size_t k = 0; k < std::min<std::size_t>(c.desks, 6); ++k) {
            const Rect d = place_campus_desk({room, 3, k, kRoleWorker, false, std::nullopt});
            // Strict comparisons, so a button that merely touches a desk's edge passes.
            EXPECT_FALSE(b.left < d.right && d.left < b.right && b.top < d.bottom && d.top < b.bottom) << "desk " << k;
        }
        if (c.in_grid) {
            const Rect next = place_campus_desk({room, 3, c.desks, kRoleWorker, false, std::nullopt});
            // Centres are compared rather than edges, as the button need not be as large as a
            // desk.
            EXPECT_NEAR(b.center().x, next.center().x, 0.01f);
            EXPECT_NEAR(b.center().y, next.center().y, 0.01f);
        } else {
            // The last row ends at 512 + 176 + 160 = 848 and the room at 890, so the band is 42
            // high and its middle lies 21 from the bottom.
            EXPECT_NEAR(b.center().y, room.bottom - 21.0f, 0.01f) << "under the last row";
        }
    }
}

// Fitted, no room lies under the workspace manager card: the fit is lowered
// just enough, and left as it is where the rooms are clear of the card.
TEST(CampusCamera, TheFitKeepsRoomsClearOfTheManagerCard) {
    const std::vector<std::uint64_t> seats = {4, 3, 4};
    const std::vector<std::size_t> agents = {0, 0, 0};
    const auto rooms = campus_room_rects({3, seats, nullptr, agents, std::nullopt});
    const Vec2 world = campus_world_size(rooms);
    // Two of the canvases do not start at 0, which catches a fit that forgets the canvas's own
    // offset.
    for (const Rect canvas : {Rect{232, 41, 960, 522}, Rect{232, 41, 1380, 772}, Rect{0, 0, 700, 300}}) {
        SCOPED_TRACE(canvas.width());
        const float fit = campus_fit_zoom_clear_of_card(canvas, world, rooms);
        // Room for the card is made by shrinking only; a larger zoom would push rooms off the
        // canvas.
        EXPECT_LE(fit, campus_fit_zoom(canvas, world));
        const CampusCamera camera = reset_campus_camera(world);
        const Vec2 origin = campus_origin(canvas, camera, fit);
        for (const Rect& r : rooms) {
            const float left = origin.x + r.left * fit, top = origin.y + r.top * fit;
            // The card sits in the canvas's upper left corner, so a room is clear if it starts
            // right of the card or below it. The margin is 6, less 0.1 for rounding.
            EXPECT_TRUE(left >= canvas.left + kManagerCardWidth + 5.9f || top >= canvas.top + kManagerCardHeight + 5.9f)
                << left << "," << top;
        }
    }
    // Here the height limits the fit, which leaves broad empty margins at the sides, so the card
    // has space without any shrinking.
    const Rect wide{0, 0, 3000, 900};
    EXPECT_EQ(campus_fit_zoom_clear_of_card(wide, world, rooms), campus_fit_zoom(wide, world)) << "already clear";
}

}  // namespace
}  // namespace vantoril::campus
