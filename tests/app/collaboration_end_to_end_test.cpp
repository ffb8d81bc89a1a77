// The collaboration board of the real program on a virtual X server: a
// workspace seeded with two saved agents shows both on the campus page; a
// role toggled on one card and a route built from the other card's links
// popup are kept in the saved settings, and the link opens its details.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "campus/view/collaboration_art.h"
#include "campus/view/collaboration_view.h"
#include "json/record.h"
#include "storage/settings.h"
#include "storage/settings_json.h"
#include "support/files.h"
#include "window/window_chrome.h"
#include "window_drive.h"

namespace vantoril {
namespace {

namespace fs = std::filesystem;
using test::click;
using test::kScreen;
using test::type_text;

class CollaborationEndToEnd : public test::WindowDriveTest {};

std::string saved_agent(std::uint64_t id, const std::string& name) {
    return R"({"runtime":{"restore":true,"startup_disabled":true,"model":""},"agent_id":)" + std::to_string(id) + R"(,"workspace_id":5,"group_id":6,"provider":"Codex","name":")" +
           name + R"(","workspace":0,"group":0,"thread_id":"","allow_edits":false,"coordination":false})";
}

TEST_F(CollaborationEndToEnd, RouteBuiltFromTheCardIsKeptInTheSettings) {
    const fs::path project = root_ / "project";
    fs::create_directories(project);
    seed_settings(R"({"version": 1, "next_identity": 20,
        "workspaces": [{"id": 5, "name": "Demo", "directory": ")" + project.string() +
                  R"(", "groups": ["Room"], "group_ids": [6], "seats": [4]}],
        "conversations": [)" + saved_agent(11, "Ada") + "," + saved_agent(12, "Bo") + "]}");

    const ui::Rect central = window::frame_layout(kScreen, false).central;
    const campus::view::BoardLayout board = campus::view::collaboration_board_layout(central, 2, false);
    const campus::view::DeskCardLayout ada = campus::view::desk_card_layout(board.cards[0]);
    const campus::view::DeskCardLayout bo = campus::view::desk_card_layout(board.cards[1]);
    const campus::view::WorkflowPopupLayout popup = campus::view::workflow_popup_layout(
        ada.links_button, campus::view::kPopupMinWidth, 0, 1, {kScreen.width(), kScreen.height()});
    const ui::Vec2 arc_apex{(board.cards[0].center().x + board.cards[1].center().x) / 2,
                            board.cards[0].top - 36.0f};

    test::Drive run = drive(
        {
            click(bo.toggles[static_cast<std::size_t>(storage::Specialty::Reviewer)].center(), "reviewer"),
            click(ada.links_button.center(), "links"),
            click(popup.label_field.center(), "label-field"),
            type_text("Plan review", "typed"),
            click(popup.directions[1].center(), "hand-off"),
            click(popup.choose_button.center(), "choose"),
            click({board.cards[1].center().x, board.cards[1].top + 24.0f}, "picked"),
            click(arc_apex, "details"),
        },
        "collaboration");
    EXPECT_EQ(run.program_code, 0) << run.err;

    auto settings = json::read_from_bytes<storage::Settings>(test::read_file(settings_file()));
    ASSERT_TRUE(settings.ok()) << settings.error();
    ASSERT_EQ(settings->workspaces.size(), 1u);
    const storage::Graph& graph = settings->workspaces[0].collaboration;
    EXPECT_EQ(graph.specialties.at(12), (storage::SpecialtySet{storage::Specialty::Reviewer}));
    ASSERT_EQ(graph.links.size(), 1u) << test::read_file(settings_file());
    EXPECT_EQ(graph.links[0], (storage::Link{11, 12, "Plan review", storage::LinkKind::Handoff, std::nullopt,
                                             storage::Specialty::Reviewer}));
    EXPECT_TRUE(settings->workspaces[0].label_authors.empty()) << "the user's own label";

    // The link drawn between the cards: the accent colour of the glyph at the arc's top.
    const ui::RgbaImage& picked = run.shots["picked"];
    EXPECT_GT(test::count_near(picked, {arc_apex.x - 30, arc_apex.y - 12, arc_apex.x + 30, arc_apex.y + 12},
                               campus::view::kAccent, 40),
              20);
    // The LINK DETAILS panel along the bottom of the board, framed in the panel fill.
    const campus::view::BoardLayout open = campus::view::collaboration_board_layout(central, 2, true);
    EXPECT_GT(test::count_near(run.shots["details"], open.details, campus::view::kAccent, 40), 50);
}

}  // namespace
}  // namespace vantoril
