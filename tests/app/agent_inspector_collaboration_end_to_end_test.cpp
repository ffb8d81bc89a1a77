// An agent's collaboration section in its inspector, in the real program's
// window on a virtual X server: the real Codex CLI against a scripted model on
// loopback. A role toggled under the identity card is kept in the saved
// settings through the window's one command executor, and a route started from
// the card's links popup goes on on the campus, whose banner asks for its target.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "desks/view/agent_desk.h"
#include "desks/view/agent_inspector.h"
#include "features/campus/campus.h"
#include "features/campus/view/collaboration_art.h"
#include "features/campus/view/collaboration_view.h"
#include "json/record.h"
#include "shell/window_chrome.h"
#include "storage/settings.h"
#include "storage/settings_json.h"
#include "support/files.h"
#include "support/model_endpoint.h"
#include "support/peers.h"
#include "window_drive.h"

namespace vantoril {
namespace {

namespace fs = std::filesystem;
using test::click;
using test::kScreen;

using vantoril::test::codex_cli;

class AgentInspectorCollaborationEndToEnd : public test::WindowDriveTest {
protected:
    void SetUp() override {
        test::WindowDriveTest::SetUp();
        if (HasFatalFailure() || !test::require_peer(codex_cli.string())) return;
        project_ = use_scripted_codex("127.0.0.1:" + std::to_string(model_.port()),
                                      "approval_policy = \"never\"\nsandbox_mode = \"read-only\"\n");
    }

    // The agent's roles as the saved settings hold them.
    storage::SpecialtySet saved_roles() const {
        auto settings = json::read_record_from_bytes<storage::Settings>(test::read_file(settings_file()));
        if (!settings.ok() || settings->workspaces.empty()) return {};
        const auto& roles = settings->workspaces[0].collaboration.specialties;
        auto found = roles.find(storage::AgentId{7});
        return found == roles.end() ? storage::SpecialtySet{} : found->second;
    }

    test::ModelEndpoint model_{[](const test::ModelRequest& request) -> test::ModelAnswer {
        if (!test::is_post_to(request, "/responses")) return {};
        return test::responses_message_answer("Ready.");
    }};
    fs::path project_;
};

TEST_F(AgentInspectorCollaborationEndToEnd, ARoleToggledInTheInspectorIsSavedAndARouteItStartsGoesOnOnTheCampus) {
    if (HasFatalFailure()) return;
    const storage::Settings settings = test::harbour_with_kept_agents(project_, {{7, "Codex 7"}});
    seed_settings(storage::write_settings_text(settings));

    const ui::Rect central = test::agent_desk_area();
    const ui::Rect region = window::view::inspector_region(central);
    // The section's row is the first of the panel's flow, at the top of its region.
    const campus::view::CollaborationRowLayout row =
        campus::view::collaboration_row_layout(window::view::inspector_collaboration_row(region, region.top));
    const ui::Vec2 planner = row.toggles[static_cast<std::size_t>(storage::Specialty::Planner)].center();
    // The agent holds one role: one source tile in the popup.
    const ui::Rect page = window::frame_layout(kScreen, false).central;
    const campus::view::WorkflowPopupLayout popup = campus::view::workflow_popup_layout(
        row.links_button, campus::view::kPopupMinWidth, 0, 1, {kScreen.width(), kScreen.height()});
    // While a target is picked, the route banner right of the campus's manager card.
    auto picking_shown = [&](const ui::RgbaImage& shot) {
        const float left = std::min(page.left + campus::kManagerCardWidth + 16.0f, page.right);
        return test::count_near(shot, {left, page.top, region.left - 20.0f, page.top + campus::view::kBoardHeadingHeight},
                                campus::view::kAccent, 40) > 0;
    };

    test::Drive run = drive(
        {
            click(test::single_agent_row(settings, "Codex 7"), "desk"),
            test::desk_idle("desk-settled"),
            click(planner, "planner"),
            test::desk_idle("planner-saved", [&] { return saved_roles().contains(storage::Specialty::Planner); }),
            click(row.links_button.center(), "links"),
            click(popup.directions[1].center(), "hand-off"),
            click(popup.choose_button.center(), "choose"),
            test::watch_screen(picking_shown, "choosing"),
            click(window::view::agent_desk_layout(central).first_button.center(), "stopped"),
        },
        "agent-inspector-collaboration");
    EXPECT_EQ(run.program_code, 0) << run.err;
    EXPECT_EQ(saved_roles(), (storage::SpecialtySet{storage::Specialty::Planner})) << test::read_file(settings_file());
    ASSERT_TRUE(run.shots.contains("choosing"));
    EXPECT_TRUE(picking_shown(run.shots.at("choosing")));
}

}  // namespace
}  // namespace vantoril
