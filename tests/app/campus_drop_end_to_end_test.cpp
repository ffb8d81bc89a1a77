// A kept agent's desk dragged onto another desk of its room in the campus of
// the real program's window: it is placed beside that desk, not over it. A
// saved terminal's desk dragged to an empty place keeps it after a restart.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <vector>

#include "agents/codex/codex_model_server.h"
#include "features/campus/campus.h"
#include "features/campus/view/campus_view.h"
#include "shell/sidebar_layout.h"
#include "shell/window_chrome.h"
#include "storage/settings.h"
#include "support/files.h"
#include "support/peers.h"
#include "window_drive.h"

namespace vantoril {
namespace {

namespace fs = std::filesystem;
using test::click;
using test::kScreen;

class CampusDropEndToEnd : public test::WindowDriveTest {};

bool overlap(ui::Rect a, ui::Rect b) {
    // The comparisons are strict, so rectangles that only share an edge do not overlap: spans 0 to
    // 10 and 10 to 20 fail on 10 < 10.
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

TEST_F(CampusDropEndToEnd, ADeskDroppedOntoAnotherIsPlacedBesideIt) {
    const fs::path project = home_ / "projects" / "harbour";
    storage::Settings s;
    // Above the ids seeded below: 7, 8, 10 and 11.
    s.next_identity = 20;
    storage::Workspace w;
    w.id = storage::WorkspaceId{10};
    w.name = "Harbour works";
    w.directory = project.string();
    w.groups = {"Docks"};
    w.group_ids = {storage::GroupId{11}};
    s.workspaces = {w};
    // Two kept Codex agents, restored at Docks' first two desks.
    for (std::uint64_t id : {7u, 8u}) {
        storage::ConversationProfile c;
        c.agent_id = id;
        c.name = "Kept " + std::to_string(id);
        c.workspace_id = 10;
        // The room is given both by its id and by its index in the workspace's groups; the two
        // must name the same room, here Docks.
        c.group_id = 11;
        c.group = 0;
        c.runtime.restore = true;
        s.conversations.push_back(c);
    }
    // Steady pictures: the check for a seated agent reads single pixels, which moving drawing
    // would disturb.
    s.campus_reduced_motion = true;
    seed_settings(storage::write_settings_text(s));
    test::ScriptedModelServer model("unused");
    // Without the Codex CLI the test ends here, before any window is opened.
    if (!test::require_peer(VANTORIL_SOURCE_DIR "/build/npm/node_modules/.bin/codex")) return;
    // The port is known only once the server exists, so the model is made first; it lives until
    // the test ends, past the whole drive.
    use_scripted_codex("127.0.0.1:" + std::to_string(model.port()), "");
    kill_at_end_ = true;  // the agents still run

    const ui::Rect central = window::frame_layout(kScreen, false).central;
    // Agents per room: two in the only room. The screen places and the room rectangle below must
    // be computed from the same input, or converting between them would be off.
    const std::vector<std::size_t> agents{2};
    const campus::view::CampusScreenPlaces at =
        campus::view::campus_screen_places(central, {1, {}, nullptr, agents, std::nullopt});
    const ui::Rect room = campus::campus_room_rects({1, {}, nullptr, agents, std::nullopt})[0];
    const std::size_t columns = campus::campus_desk_columns(room.width());
    // The k-th seat of the room's grid, in campus coordinates; the empty last value means no saved
    // place overrides the grid.
    auto grid_desk = [&](std::size_t k) {
        return campus::place_campus_desk({room, columns, k, campus::kRoleWorker, false, std::nullopt});
    };
    // Campus to screen: take the offset from the room's corner, scale it and add the room's corner
    // on the screen. With a scale of 0.5, a room at 100 drawn at 300 puts a desk edge at 140 on
    // 300 + 40 * 0.5 = 320.
    auto to_screen = [&](ui::Rect d) {
        const ui::Rect r = at.rooms[0];
        return ui::Rect{r.left + (d.left - room.left) * at.scale, r.top + (d.top - room.top) * at.scale,
                        r.left + (d.right - room.left) * at.scale, r.top + (d.bottom - room.top) * at.scale};
    };
    const ui::Rect first = grid_desk(0), second = grid_desk(1);
    const ui::Vec2 grab = to_screen(first).center();
    // Just left of and below the second desk's centre, so the dragged desk is let go almost on top
    // of the other and has to be moved aside to pass the overlap check.
    const ui::Vec2 onto{to_screen(second).center().x - 12, to_screen(second).center().y + 6};

    // Until both kept agents sit at their desks: each desk shows its agent's
    // figure in the agent's own colour.
    auto figure = [&](const ui::RgbaImage& shot, ui::Rect desk) {
        int n = 0;
        for (float y = desk.top; y < desk.bottom; ++y)
            for (float x = desk.left; x < desk.right; ++x) {
                const test::Pixel p = test::pixel(shot, x, y);
                // Counts strongly coloured pixels by the spread between their channels: (85, 235,
                // 193) has 150 and counts, while grey or white text has about 0 and does not. The
                // comparison binds last, so each pixel adds 0 or 1.
                n += std::max({p.r, p.g, p.b}) - std::min({p.r, p.g, p.b}) > 90;
            }
        return n > 50;
    };
    auto seated = [&](const ui::RgbaImage& shot) {
        return figure(shot, to_screen(first)) && figure(shot, to_screen(second));
    };
    // The drag comes after the watch step, so it does not begin on a desk whose agent is not yet
    // drawn.
    test::Drive run = drive({test::watch_screen(seated, "settled"), test::drag(grab, onto, "dropped")}, "campus-drop");

    auto read = storage::read_settings(test::read_file(settings_file()));
    ASSERT_TRUE(read) << read.error();
    const auto& positions = read->workspaces.at(0).collaboration.positions;
    ASSERT_EQ(positions.count(storage::AgentId{7}), 1u) << "the dropped agent's place was saved";
    const storage::Placement& p = positions.at(storage::AgentId{7});
    EXPECT_EQ(p.group, storage::GroupId{11});
    const std::array<std::uint16_t, 2> stored{static_cast<std::uint16_t>(p.x), static_cast<std::uint16_t>(p.y)};
    // The saved pair is turned back into a rectangle by the layout function, with the agent's own
    // seat index 0, so it can be compared with the grid desks in campus coordinates.
    const ui::Rect placed = campus::place_campus_desk({room, columns, 0, campus::kRoleWorker, false, stored});
    EXPECT_FALSE(overlap(placed, second)) << "placed at " << placed.left << "," << placed.top << " over the desk at "
                                          << second.left << "," << second.top;
    // Without this, a desk that never left its seat would pass the overlap check too.
    EXPECT_GT(placed.left, first.left) << "moved towards where it was dropped";
    // An agent has an entry only once a place is saved for it; none here means agent 8 still takes
    // its grid seat.
    EXPECT_EQ(positions.count(storage::AgentId{8}), 0u) << "the other agent keeps its desk";
}

TEST_F(CampusDropEndToEnd, ADraggedTerminalDeskSitsAtItsNewPlaceAfterARestart) {
    storage::Settings s;
    s.next_identity = 20;
    storage::Workspace w;
    w.id = storage::WorkspaceId{10};
    w.name = "Harbour works";
    w.directory = (home_ / "projects").string();
    fs::create_directories(w.directory);
    w.groups = {"Docks"};
    w.group_ids = {storage::GroupId{11}};
    s.workspaces = {w};
    storage::LaunchProfile shell;
    shell.name = "shell";
    shell.executable = "/bin/sh";
    // Keeps the shell running far longer than a run of the test needs, so its desk does not lose
    // its terminal midway.
    shell.args = {"-c", "sleep 600"};
    shell.startup = true;
    s.profiles = {shell};
    s.campus_reduced_motion = true;
    seed_settings(storage::write_settings_text(s));
    kill_at_end_ = true;  // the terminal still runs

    const ui::Rect central = window::frame_layout(kScreen, false).central;
    const std::vector<std::size_t> desks{1};
    const campus::view::CampusScreenPlaces at =
        campus::view::campus_screen_places(central, {1, {}, nullptr, desks, std::nullopt});
    const ui::Rect room = campus::campus_room_rects({1, {}, nullptr, desks, std::nullopt})[0];
    const std::size_t columns = campus::campus_desk_columns(room.width());
    // Without a stored pair this gives the k-th grid seat; with one it gives the place saved for
    // that desk.
    auto desk_at = [&](std::size_t k, std::optional<std::array<std::uint16_t, 2>> stored = std::nullopt) {
        return campus::place_campus_desk({room, columns, k, campus::kRoleWorker, false, stored});
    };
    // The upper half of a desk's robot box, on the screen.
    auto head = [&](ui::Rect d) {
        const float k = at.scale;
        const ui::Vec2 c{at.rooms[0].left + (d.center().x - room.left) * k, at.rooms[0].top + (d.center().y - room.top) * k};
        return ui::Rect{c.x - 25 * k, c.y - 35 * k, c.x + 25 * k, c.y + 5 * k};
    };
    auto robot = [](const ui::RgbaImage& shot, ui::Rect h) {
        int lit = 0;
        for (float y = h.top; y < h.bottom; ++y)
            for (float x = h.left; x < h.right; ++x) {
                const test::Pixel p = test::pixel(shot, x, y);
                // Brightness is the sum of the three channels: (120, 120, 120) makes 360 and
                // counts as lit, (60, 60, 60) makes 180 and does not.
                lit += p.r + p.g + p.b > 300;
            }
        return lit >= 12;
    };
    // Only one terminal exists, so the third grid seat is free and nothing there pushes the
    // dropped desk aside.
    const ui::Rect grid = desk_at(0), empty = desk_at(2);
    // Grabbing and dropping at the same point of the desk makes the pointer's travel equal the
    // distance between the two seats.
    auto on_screen = [&](ui::Rect d) { return head(d).center(); };
    // The started terminal's desk opens beside the campus; the workspace's row
    // shows the campus alone.
    const ui::Vec2 workspace_row = test::sidebar_row(s, 0, window::SidebarTarget::Workspace, 0);
    const test::Drive first = drive({click(workspace_row, "campus"), test::watch_screen([&](const ui::RgbaImage& shot) { return robot(shot, head(grid)); },
                                                        "seated"),
                                     test::drag(on_screen(grid), on_screen(empty), "dropped")},
                                    "campus-terminal-drop");
    // Stops the test here if the drag's screenshot is missing, since at() below would throw.
    ASSERT_TRUE(first.shots.contains("dropped"));
    EXPECT_TRUE(robot(first.shots.at("dropped"), head(empty))) << "the desk follows the drop";

    auto read = storage::read_settings(test::read_file(settings_file()));
    ASSERT_TRUE(read) << read.error();
    ASSERT_EQ(read->profiles.size(), 1u);
    ASSERT_TRUE(read->profiles[0].campus_place) << "the dropped desk's place was saved with its terminal";
    const storage::Placement& p = *read->profiles[0].campus_place;
    EXPECT_EQ(p.group, storage::GroupId{11});
    const ui::Rect placed = desk_at(0, std::array<std::uint16_t, 2>{p.x, p.y});
    // Measured in campus units, not screen pixels, and across only; the slack allows for a saved
    // place that is not exactly the drop point.
    EXPECT_LT(std::abs(placed.center().x - empty.center().x), 20.0f) << "saved where it was dropped";

    // The next start seats the terminal there, not at its grid place.
    const test::Drive again = drive(
        {click(workspace_row, "campus"), test::watch_screen([&](const ui::RgbaImage& shot) { return robot(shot, head(placed)); }, "seated")},
        "campus-terminal-restart");
    // Settings are not seeded again before this second run, so it starts from the file the first
    // one left, and the desk can only be here if its saved place was read back.
    ASSERT_TRUE(again.shots.contains("seated"));
    // Seeing a robot at the new place does not rule out one at the old seat, so that seat is
    // checked to be dark as well.
    EXPECT_FALSE(robot(again.shots.at("seated"), head(grid))) << "the desk went back to its grid place";
}

}  // namespace
}  // namespace vantoril
