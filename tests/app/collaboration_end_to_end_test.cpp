// The collaboration editors on the real program's campus canvas on a virtual
// X server: a workspace seeded with two saved agents shows both at their
// desks; a role toggled on one desk's card and a route built from the other
// desk's links popup (its target picked on the canvas) are kept in the saved
// settings; the window shows the link and drops the picking banner without
// further input, and the link on the canvas opens its details.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "features/campus/view/campus_service.h"
#include "features/campus/campus.h"
#include "features/campus/view/campus_view.h"
#include "features/campus/view/collaboration_art.h"
#include "features/campus/view/collaboration_view.h"
#include "json/record.h"
#include "storage/settings.h"
#include "storage/settings_json.h"
#include "support/files.h"
#include "shell/window_chrome.h"
#include "window_drive.h"

namespace vantoril {
namespace {

namespace fs = std::filesystem;
using test::click;
using test::right_click;
using test::kScreen;
using test::type_text;

std::string saved_agent(std::uint64_t id, const std::string& name);

class CollaborationEndToEnd : public test::WindowDriveTest {
protected:
    // Workspace Demo with one room of four desks, and the saved agents Ada and Bo in it.
    void seed_ada_and_bo() {
        const fs::path project = root_ / "project";
        fs::create_directories(project);
        seed_settings(R"({"version": 1, "next_identity": 20,
        "workspaces": [{"id": 5, "name": "Demo", "directory": ")" + project.string() +
                      R"(", "groups": ["Room"], "group_ids": [6], "seats": [4]}],
        "conversations": [)" + saved_agent(11, "Ada") + "," + saved_agent(12, "Bo") + "]}");
    }
    // The same, with a saved handoff link "Plan review" from Ada to Bo.
    void seed_ada_and_bo_linked() {
        const fs::path project = root_ / "project";
        fs::create_directories(project);
        seed_settings(R"({"version": 1, "next_identity": 20,
        "workspaces": [{"id": 5, "name": "Demo", "directory": ")" + project.string() +
                      R"(", "groups": ["Room"], "group_ids": [6], "seats": [4],
        "collaboration": {"links": [{"from": 11, "to": 12, "label": "Plan review", "kind": "handoff"}]}}],
        "conversations": [)" + saved_agent(11, "Ada") + "," + saved_agent(12, "Bo") + "]}");
    }
};

// Pixels of the area in the link's colours: the accent, and the accent at 80 %.
int count_link_pixels(const ui::RgbaImage& shot, ui::Rect area) {
    const ui::Color32 dim = ui::at_percent(campus::view::kAccent, 80.0f);
    int n = 0;
    for (float y = area.top; y < area.bottom; ++y)
        for (float x = area.left; x < area.right; ++x) {
            const test::Pixel p = test::pixel(shot, x, y);
            n += test::near(p, campus::view::kAccent, 40) || test::near(p, dim, 40);
        }
    return n;
}

std::string saved_agent(std::uint64_t id, const std::string& name) {
    return R"({"runtime":{"restore":true,"startup_disabled":true,"model":""},"agent_id":)" + std::to_string(id) + R"(,"workspace_id":5,"group_id":6,"provider":"Codex","name":")" +
           name + R"(","workspace":0,"group":0,"thread_id":"","allow_edits":false,"coordination":false})";
}

// The places of the campus of one room with two agents.
struct OneRoomCampus {
    ui::Rect central = window::frame_layout(kScreen, false).central;
    std::vector<std::uint64_t> seats = {4};
    std::vector<std::size_t> agents = {2};
    campus::CampusLayoutInput layout{1, seats, nullptr, agents, std::nullopt};
    campus::view::CampusScreenPlaces at = campus::view::campus_screen_places(central, layout);
    ui::Rect room_world = campus::campus_room_rects(layout)[0];

    OneRoomCampus() = default;
    OneRoomCampus(const OneRoomCampus&) = delete;  // the layout points into its own lists
    ui::Rect desk(std::size_t index) const {
        const ui::Rect d = campus::place_campus_desk(
            {room_world, campus::campus_desk_columns(room_world.width()), index, campus::kRoleWorker, false, std::nullopt});
        const ui::Rect r = at.rooms[0];
        return ui::Rect{r.left + (d.left - room_world.left) * at.scale, r.top + (d.top - room_world.top) * at.scale,
                        r.left + (d.right - room_world.left) * at.scale, r.top + (d.bottom - room_world.top) * at.scale};
    }
    // The banner "Choose an agent on the canvas · hover to preview" right of
    // the manager card shows the accent while a target is picked.
    bool picking_shown(const ui::RgbaImage& shot) const {
        const float left = std::min(central.left + campus::kManagerCardWidth + 16.0f, central.right);
        return test::count_near(shot, {left, central.top, central.right, central.top + campus::view::kBoardHeadingHeight},
                                campus::view::kAccent, 40) > 0;
    }
};

TEST_F(CollaborationEndToEnd, RouteBuiltFromTheCardIsKeptInTheSettings) {
    seed_ada_and_bo();

    // Both agents at the first two desks of the one room on the canvas.
    const OneRoomCampus campus_places;
    const ui::Rect central = campus_places.central;
    const campus::view::CampusScreenPlaces& at = campus_places.at;
    const ui::Rect ada_desk = campus_places.desk(0), bo_desk = campus_places.desk(1);
    const campus::view::CollaborationRowLayout ada =
        campus::view::collaboration_row_layout(app::campus_desk_card_place(central, ada_desk).row);
    const campus::view::CollaborationRowLayout bo =
        campus::view::collaboration_row_layout(app::campus_desk_card_place(central, bo_desk).row);
    const campus::view::WorkflowPopupLayout popup = campus::view::workflow_popup_layout(
        ada.links_button, campus::view::kPopupMinWidth, 0, 1, {kScreen.width(), central.bottom});
    const std::optional<campus::Route> route = campus::route_between_rects(ada_desk, bo_desk, 0, 1, at.scale);
    ASSERT_TRUE(route);
    const ui::Vec2 on_link{((*route)[1].x + (*route)[2].x) / 2, ((*route)[1].y + (*route)[2].y) / 2};
    // The link between the desks, drawn in the accent and the accent at 80 %.
    auto link_drawn = [&](const ui::RgbaImage& shot) {
        return count_link_pixels(shot, {on_link.x - 30, on_link.y - 12, on_link.x + 30, on_link.y + 12}) > 20;
    };
    auto picking_shown = [&](const ui::RgbaImage& shot) { return campus_places.picking_shown(shot); };

    // The LINK DETAILS panel along the bottom of the canvas.
    const ui::Rect details{central.left, central.bottom - campus::view::kDetailsDefaultHeight, central.right,
                           central.bottom};
    auto details_shown = [&](const ui::RgbaImage& shot) {
        return test::count_near(shot, details, campus::view::kAccent, 40) > 50;
    };
    test::Drive run = drive(
        {
            right_click(bo_desk.center(), "bo-card"),
            click(bo.toggles[static_cast<std::size_t>(storage::Specialty::Reviewer)].center(), "reviewer"),
            right_click(ada_desk.center(), "ada-card"),
            click(ada.links_button.center(), "links"),
            click(popup.label_field.center(), "label-field"),
            type_text("Plan review", "typed"),
            click(popup.directions[1].center(), "hand-off"),
            click(popup.choose_button.center(), "choose"),
            // The banner shows while a target is picked.
            test::watch_screen(picking_shown, "choosing"),
            // The pointer rests on the target (its hover settled), then a
            // click picks it.
            test::move_to(bo_desk.center(), "previewed"),
            test::handled(click(bo_desk.center(), "picked")),
            // With no further input, the window shows the route's end.
            test::watch_screen([&](const ui::RgbaImage& shot) { return link_drawn(shot) && !picking_shown(shot); },
                               "linked"),
            test::handled(click(on_link, "details")),
            test::watch_screen(details_shown, "details-shown"),
        },
        "collaboration");
    EXPECT_EQ(run.program_code, 0) << run.err;

    auto settings = json::read_record_from_bytes<storage::Settings>(test::read_file(settings_file()));
    ASSERT_TRUE(settings.ok()) << settings.error();
    ASSERT_EQ(settings->workspaces.size(), 1u);
    const storage::Graph& graph = settings->workspaces[0].collaboration;
    EXPECT_EQ(graph.specialties.at(storage::AgentId{12}), (storage::SpecialtySet{storage::Specialty::Reviewer}));
    ASSERT_EQ(graph.links.size(), 1u) << test::read_file(settings_file());
    EXPECT_EQ(graph.links[0], (storage::Link{storage::AgentId{11}, storage::AgentId{12}, "Plan review", storage::LinkKind::Handoff, std::nullopt,
                                             storage::Specialty::Reviewer}));
    EXPECT_TRUE(settings->workspaces[0].label_authors.empty()) << "the user's own label";

    // The banner showed while the target was picked; then the link is drawn
    // between the desks on the canvas and the banner is gone.
    EXPECT_TRUE(picking_shown(run.shots["choosing"]));
    EXPECT_TRUE(link_drawn(run.shots["linked"]));
    EXPECT_FALSE(picking_shown(run.shots["linked"]));
    EXPECT_TRUE(details_shown(run.shots["details-shown"]));
}

// The pointer resting on a saved link's route between two desks shows the
// link's hover text beside the pointer; elsewhere on the canvas it shows none.
TEST_F(CollaborationEndToEnd, APointerOnALinksRouteShowsItsHoverText) {
    seed_ada_and_bo_linked();
    const OneRoomCampus campus_places;
    const ui::Rect ada_desk = campus_places.desk(0), bo_desk = campus_places.desk(1);
    const std::optional<campus::Route> route =
        campus::route_between_rects(ada_desk, bo_desk, 0, 1, campus_places.at.scale);
    ASSERT_TRUE(route);
    const ui::Vec2 on_link{((*route)[1].x + (*route)[2].x) / 2, ((*route)[1].y + (*route)[2].y) / 2};
    ASSERT_FALSE(ada_desk.contains(on_link) || bo_desk.contains(on_link));
    auto link_drawn = [&](const ui::RgbaImage& shot) {
        return count_link_pixels(shot, {on_link.x - 30, on_link.y - 12, on_link.x + 30, on_link.y + 12}) > 20;
    };
    // The hover text opens below and right of the pointer, in the text colour.
    auto hover_text_at = [](ui::Vec2 p) { return ui::Rect{p.x + 12, p.y + 4, p.x + 320, p.y + 96}; };
    auto hover_shown = [&](const ui::RgbaImage& shot) {
        return test::count_near(shot, hover_text_at(on_link), ui::TEXT, 40) > 60;
    };
    const ui::Rect room = campus_places.at.rooms[0];
    // Floor of the room right of its "Add agent" button, below the desks.
    const ui::Vec2 floor{room.left + room.width() * 0.85f, room.bottom - 30 * campus_places.at.scale};

    test::Drive run = drive(
        {
            // The pointer starts on the empty floor, not on a desk.
            test::move_to(floor, "away"),
            test::watch_screen([&](const ui::RgbaImage& shot) { return link_drawn(shot) && !hover_shown(shot); },
                               "linked"),
            test::move_to(on_link, "on-link"),
            test::watch_screen(hover_shown, "hover-text"),
            test::move_to(floor, "on-floor"),
        },
        "collaboration-link-hover");
    EXPECT_EQ(run.program_code, 0) << run.err;
    EXPECT_TRUE(link_drawn(run.shots["linked"]));
    EXPECT_TRUE(hover_shown(run.shots["hover-text"]));
    EXPECT_LT(test::count_near(run.shots["on-floor"], hover_text_at(floor), ui::TEXT, 40), 20)
        << "hover text on the empty floor";
}

// The LINK DETAILS panel that a click on a link opens is dragged taller by
// its top edge: its heading follows the edge.
TEST_F(CollaborationEndToEnd, TheLinkDetailsPanelGrowsWhenItsTopEdgeIsDragged) {
    seed_ada_and_bo_linked();
    const OneRoomCampus campus_places;
    const ui::Rect central = campus_places.central;
    const ui::Rect ada_desk = campus_places.desk(0), bo_desk = campus_places.desk(1);
    const std::optional<campus::Route> route =
        campus::route_between_rects(ada_desk, bo_desk, 0, 1, campus_places.at.scale);
    ASSERT_TRUE(route);
    const ui::Vec2 on_link{((*route)[1].x + (*route)[2].x) / 2, ((*route)[1].y + (*route)[2].y) / 2};
    auto link_drawn = [&](const ui::RgbaImage& shot) {
        return count_link_pixels(shot, {on_link.x - 30, on_link.y - 12, on_link.x + 30, on_link.y + 12}) > 20;
    };
    // "LINK DETAILS" in the accent, 12 inside the panel's top-left corner.
    auto heading_at = [&](float top) { return ui::Rect{central.left + 12, top + 10, central.left + 130, top + 30}; };
    const float first_top = central.bottom - campus::view::kDetailsDefaultHeight;
    const float grown_top = first_top - 80;
    auto heading_shown = [&](const ui::RgbaImage& shot, float top) {
        return test::count_near(shot, heading_at(top), campus::view::kAccent, 40) > 20;
    };
    const float grip_y = first_top + campus::view::kDetailsResizeGrip / 2;
    const float grip_x = (central.left + central.right) / 2;

    test::Drive run = drive(
        {
            test::watch_screen(link_drawn, "linked"),
            test::handled(click(on_link, "details")),
            test::watch_screen([&](const ui::RgbaImage& shot) { return heading_shown(shot, first_top); }, "opened"),
            test::drag({grip_x, grip_y}, {grip_x, grip_y - 80}, "dragged"),
            test::watch_screen([&](const ui::RgbaImage& shot) { return heading_shown(shot, grown_top); }, "grown"),
        },
        "collaboration-details-resize");
    EXPECT_EQ(run.program_code, 0) << run.err;
    EXPECT_TRUE(heading_shown(run.shots["opened"], first_top));
    EXPECT_FALSE(heading_shown(run.shots["opened"], grown_top));
    // The room is fitted into the canvas above the panel: its floor's outline
    // (the accent, anti-aliased over the dark canvas) is drawn, not covered.
    ui::Rect above = central;
    above.bottom = first_top;
    const campus::view::CampusScreenPlaces fitted = campus::view::campus_screen_places(above, campus_places.layout);
    const ui::Rect room = fitted.rooms[0];
    EXPECT_LT(room.bottom, first_top);
    int foot = 0;
    for (float y = room.bottom - 3; y < room.bottom + 2; ++y)
        for (float x = room.left + 40; x < room.right - 40; ++x) {
            const test::Pixel px = test::pixel(run.shots["opened"], x, y);
            foot += px.r < 40 && px.g > 90 && px.b > 90;
        }
    EXPECT_GT(foot, room.width() / 2) << "the room's foot above LINK DETAILS";
    EXPECT_TRUE(heading_shown(run.shots["grown"], grown_top));
    EXPECT_FALSE(heading_shown(run.shots["grown"], first_top)) << "the heading moved up with the edge";
}

// Escape cancels the route being picked on the canvas, and then closes the
// desk's collaboration card: nothing of either reaches the settings.
TEST_F(CollaborationEndToEnd, EscapeCancelsTheRouteThenClosesTheCard) {
    seed_ada_and_bo();

    const OneRoomCampus campus_places;
    const ui::Rect central = campus_places.central;
    const ui::Rect ada_desk = campus_places.desk(0);
    const campus::view::CollaborationRowLayout ada =
        campus::view::collaboration_row_layout(app::campus_desk_card_place(central, ada_desk).row);
    const campus::view::WorkflowPopupLayout popup = campus::view::workflow_popup_layout(
        ada.links_button, campus::view::kPopupMinWidth, 0, 1, {kScreen.width(), central.bottom});
    auto picking_shown = [&](const ui::RgbaImage& shot) { return campus_places.picking_shown(shot); };
    const ui::Vec2 reviewer = ada.toggles[static_cast<std::size_t>(storage::Specialty::Reviewer)].center();

    test::Drive run = drive(
        {
            right_click(ada_desk.center(), "ada-card"),
            click(ada.links_button.center(), "links"),
            click(popup.choose_button.center(), "choose"),
            test::watch_screen(picking_shown, "choosing"),
            test::press_key("Escape", "route-escaped"),
            test::watch_screen([&](const ui::RgbaImage& shot) { return !picking_shown(shot); }, "route-cancelled"),
            test::handled(test::press_key("Escape", "card-escaped")),
            // Where the card's reviewer toggle was: with the card closed it toggles nothing.
            test::handled(click(reviewer, "after-card")),
        },
        "collaboration-escape");
    EXPECT_EQ(run.program_code, 0) << run.err;
    EXPECT_TRUE(picking_shown(run.shots["choosing"]));
    EXPECT_FALSE(picking_shown(run.shots["route-cancelled"]));

    auto settings = json::read_record_from_bytes<storage::Settings>(test::read_file(settings_file()));
    ASSERT_TRUE(settings.ok()) << settings.error();
    ASSERT_EQ(settings->workspaces.size(), 1u);
    EXPECT_TRUE(settings->workspaces[0].collaboration.links.empty());
    EXPECT_FALSE(settings->workspaces[0].collaboration.specialties.contains(storage::AgentId{11}))
        << "the card was closed before the click on its toggle";
}

// The links popup of a desk's card stays above the notification strip, and
// closes on Escape (the card stays, so its button opens the popup again) and
// on a click elsewhere on the canvas.
TEST_F(CollaborationEndToEnd, TheLinksPopupClosesOnEscapeAndOnAClickElsewhere) {
    seed_ada_and_bo();
    const OneRoomCampus campus_places;
    const ui::Rect central = campus_places.central;
    const ui::Rect ada_desk = campus_places.desk(0);
    const campus::view::CollaborationRowLayout ada =
        campus::view::collaboration_row_layout(app::campus_desk_card_place(central, ada_desk).row);
    const campus::view::WorkflowPopupLayout popup = campus::view::workflow_popup_layout(
        ada.links_button, campus::view::kPopupMinWidth, 0, 1, {kScreen.width(), central.bottom});
    // "WORKFLOW LINKS" in the accent at the popup's heading.
    const ui::Rect heading{popup.heading.left, popup.heading.top, popup.heading.left + 170, popup.heading.top + 22};
    auto popup_shown = [&](const ui::RgbaImage& shot) {
        return test::count_near(shot, heading, campus::view::kAccent, 40) > 20;
    };
    auto popup_gone = [&](const ui::RgbaImage& shot) { return !popup_shown(shot); };
    const ui::Vec2 away{central.right - 30, central.bottom - 30};

    test::Drive run = drive(
        {
            right_click(ada_desk.center(), "ada-card"),
            click(ada.links_button.center(), "links"),
            test::watch_screen(popup_shown, "popup-open"),
            test::press_key("Escape", "escape"),
            test::watch_screen(popup_gone, "popup-escaped"),
            click(ada.links_button.center(), "links-again"),
            test::watch_screen(popup_shown, "popup-reopened"),
            click(away, "click-away"),
            test::watch_screen(popup_gone, "popup-clicked-away"),
        },
        "collaboration-links-popup");
    EXPECT_EQ(run.program_code, 0) << run.err;
    EXPECT_TRUE(popup_shown(run.shots["popup-open"]));
    // It stays above the notification strip: the strip looks as it does without it.
    EXPECT_LE(popup.window.bottom, central.bottom);
    const std::optional<ui::Rect> strip = window::frame_layout(kScreen, false).strip;
    ASSERT_TRUE(strip);
    int covered = 0;
    for (float y = strip->top + 2; y < strip->bottom - 2; ++y)
        for (float x = popup.window.left; x < popup.window.right && x < strip->right; ++x) {
            const test::Pixel a = test::pixel(run.shots["popup-escaped"], x, y), b = test::pixel(run.shots["popup-open"], x, y);
            covered += std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b) > 30;
        }
    EXPECT_LT(covered, 50) << "the popup left the strip in sight";
    EXPECT_FALSE(popup_shown(run.shots["popup-escaped"]));
    EXPECT_TRUE(popup_shown(run.shots["popup-reopened"])) << "Escape left the card open";
    EXPECT_FALSE(popup_shown(run.shots["popup-clicked-away"]));
}

}  // namespace
}  // namespace vantoril
