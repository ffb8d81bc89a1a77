// The agent hover card in the real program's window on a virtual X server: a
// kept Codex agent (the real CLI against a scripted model server on loopback)
// at its room's desk, with two specialties in the workspace's graph; the
// pointer resting on the desk shows the card with its roles and gauges.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include "agents/codex/codex_model_server.h"
#include "features/campus/campus.h"
#include "features/campus/view/campus_view.h"
#include "storage/settings_json.h"
#include "support/files.h"
#include "support/peers.h"
#include "desks/view/agent_desk.h"
#include "shell/window_chrome.h"
#include "window_drive.h"

namespace vantoril {
namespace {

namespace fs = std::filesystem;
using test::click;
using test::kScreen;

using vantoril::test::codex_cli;
const std::vector<std::uint64_t> kHoverCardSeats = {2, 2};

// Pixels of the area close to the colour's hue and bright enough to be text
// or an icon over the dark card.
int count_hue(const ui::RgbaImage& shot, ui::Rect area, ui::Color32 c) {
    const float cn = std::sqrt(float(c.r * c.r + c.g * c.g + c.b * c.b));
    int n = 0;
    for (float y = area.top; y < area.bottom; ++y)
        for (float x = area.left; x < area.right; ++x) {
            const test::Pixel p = test::pixel(shot, x, y);
            const float pn = std::sqrt(float(p.r * p.r + p.g * p.g + p.b * p.b));
            if (pn < 120.0f) continue;
            n += (p.r * c.r + p.g * c.g + p.b * c.b) / (pn * cn) > 0.99f;
        }
    return n;
}

class AgentHoverCardEndToEnd : public test::WindowDriveTest {};

TEST_F(AgentHoverCardEndToEnd, ThePointerOnAnAgentsDeskShowsItsCard) {
    if (!test::require_peer(codex_cli.string())) return;
    test::ScriptedModelServer model("unused");
    const fs::path project = home_ / "projects" / "harbour";
    fs::create_directories(project);
    fs::create_directories(home_ / "bin");
    fs::create_symlink(codex_cli, home_ / "bin" / "codex");
    env_["PATH"] = (home_ / "bin").string() + ":/usr/bin:/bin";
    const fs::path codex_home = root_ / "profile" / "data" / "provider-defaults" / "codex-0";
    fs::create_directories(codex_home);
    std::ofstream(codex_home / "config.toml")
        << "model = \"mock-model\"\nmodel_provider = \"mock_provider\"\napproval_policy = \"never\"\n"
           "sandbox_mode = \"read-only\"\n\n[model_providers.mock_provider]\nname = \"Mock\"\n"
           "base_url = \"http://127.0.0.1:"
        << model.port() << "/v1\"\nwire_api = \"responses\"\nrequest_max_retries = 0\nstream_max_retries = 0\n";

    storage::Settings settings;
    settings.next_identity = 20;
    storage::Workspace w;
    w.id = storage::WorkspaceId{10};
    w.name = "Harbour works";
    w.directory = project.string();
    w.groups = {"Docks", "Harbour"};
    w.group_ids = {storage::GroupId{11}, storage::GroupId{12}};
    w.seats = kHoverCardSeats;
    w.collaboration.specialties[storage::AgentId{7}] = storage::SpecialtySet{storage::Specialty::Planner, storage::Specialty::Builder};
    settings.workspaces = {w};
    storage::ConversationProfile kept;
    kept.agent_id = 7;
    kept.name = "Mira";
    kept.workspace_id = 10;
    kept.group_id = 11;
    kept.group = 0;
    kept.runtime.restore = true;
    settings.conversations = {kept};
    settings.campus_reduced_motion = true;
    seed_settings(storage::write_settings_text(settings));

    // Docks' first desk with one agent in Docks.
    const std::vector<std::size_t> agents = {1, 0};
    const campus::view::CampusScreenPlaces at = campus::view::campus_screen_places(
        window::frame_layout(kScreen, false).central, {2, kHoverCardSeats, nullptr, agents, std::nullopt});
    const auto world = campus::campus_room_rects({2, kHoverCardSeats, nullptr, agents, std::nullopt});
    const ui::Rect d = campus::place_campus_desk(
        {world[0], campus::campus_desk_columns(world[0].width()), 0, campus::kRoleWorker, false, std::nullopt});
    const ui::Rect r = at.rooms[0];
    const ui::Rect desk{r.left + (d.left - world[0].left) * at.scale, r.top + (d.top - world[0].top) * at.scale,
                        r.left + (d.right - world[0].left) * at.scale, r.top + (d.bottom - world[0].top) * at.scale};
    const window::view::AgentDeskLayout desk_view =
        window::view::agent_desk_layout(test::agent_desk_area());

    // A scroll of no notches only moves the pointer onto the desk.
    test::Drive run = drive({test::press_key("shift", "settled"), test::scroll_down(desk.center(), 0, "hover"),
                             click(desk.center(), "opened"), click(desk_view.first_button.center(), "stopped")},
                            "agent-hover-card");
    EXPECT_EQ(run.program_code, 0) << run.err;

    // The card opens beside the pointer: the Planner and Builder rows in
    // their colours, absent before the pointer came.
    // Right of the desk's robot, whose colour may be any of the palette's.
    const ui::Vec2 p = desk.center();
    const ui::Rect card{p.x + 30.0f, p.y, std::min(p.x + 480, kScreen.right), kScreen.bottom};
    const ui::Color32 planner = ui::Color32::rgb(0x60A5FA), builder = ui::Color32::rgb(0xFB923C);
    EXPECT_EQ(count_hue(run.shots["settled"], card, builder), 0);
    EXPECT_GT(count_hue(run.shots["hover"], card, planner), 20) << "the Planner row";
    EXPECT_GT(count_hue(run.shots["hover"], card, builder), 20) << "the Builder row";
}

}  // namespace
}  // namespace vantoril
