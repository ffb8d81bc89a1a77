// The records stage: the laptop rests its pointer on the desk's agent on the
// remote campus, and the agent's hover card shows the runtime grid that the
// host's campus summary gives (the model the agent runs, "Codex", its effort).
#include <gtest/gtest.h>

#include "features/campus/campus.h"
#include "features/campus/view/agent_hover_card.h"
#include "features/campus/view/campus_view.h"
#include "remote_stages.h"
#include "sharing_fixture.h"
#include "ui/palette.h"

namespace vantoril::test {
namespace {

// The remote Team section's campus: the page's body below the sections' bar
// and above the status band, left of the 400 points of controls.
ui::Rect records_campus_canvas() {
    const ui::Rect central = window::frame_layout(kScreen, true).central;
    return {central.left, central.top + 34.0f, central.right - 400.0f, central.bottom - 104.0f};
}

// Scout's desk, the first of Docks (four seats; Mill's four beside it).
ui::Rect records_scout_desk() {
    static const std::vector<std::uint64_t> seats = {4, 4};
    static const std::vector<std::size_t> agents = {1, 0};
    const campus::CampusLayoutInput layout{2, seats, nullptr, agents, std::nullopt};
    const campus::view::CampusScreenPlaces at = campus::view::campus_screen_places(records_campus_canvas(), layout);
    const auto world = campus::campus_room_rects(layout);
    const ui::Rect d = campus::place_campus_desk(
        {world[0], campus::campus_desk_columns(world[0].width()), 0, campus::kRoleWorker, false, std::nullopt});
    const ui::Rect r = at.rooms[0];
    return {r.left + (d.left - world[0].left) * at.scale, r.top + (d.top - world[0].top) * at.scale,
            r.left + (d.right - world[0].left) * at.scale, r.top + (d.bottom - world[0].top) * at.scale};
}

// The card's fill for a host agent, drawn in the default colour of the remote campus's rows.
ui::Color32 records_card_fill() {
    return ui::lerp_color_unmultiplied(ui::SURFACE_1, campus::view::hover_card_tint(ui::Color32::rgb(0xA0A0AA)), 0.22f);
}

// Where the card opens: beside the pointer, at least 350 points wide.
ui::Rect records_card_area() {
    const ui::Vec2 p = records_scout_desk().center();
    return {p.x, p.y, std::min(p.x + 380.0f, kScreen.right), std::min(p.y + 340.0f, kScreen.bottom)};
}

bool records_card_shown(const ui::RgbaImage& shot) {
    return count_near(shot, records_card_area(), records_card_fill(), 3) > 20000;
}

}  // namespace

RemoteStage remote_records_stage() {
    RemoteStage stage;
    stage.name = "records";
    stage.steps = [] {
        const ui::Rect central = window::frame_layout(kScreen, true).central;
        // The pointer rests on the status band, where nothing opens a card.
        const ui::Vec2 away{central.left + 200.0f, central.bottom - 40.0f};
        return std::vector<Step>{
            move_to(records_scout_desk().center(), "records-hover"),
            watch_screen(records_card_shown, "records-card"),
            move_to(away, "records-away"),
            watch_screen([](const ui::RgbaImage& shot) { return !records_card_shown(shot); }, "records-closed"),
        };
    };
    stage.check = [](const RemoteStageRun& run) {
        ASSERT_TRUE(run.laptop.shots.count("records-card"));
        EXPECT_TRUE(records_card_shown(run.laptop.shots.at("records-card")));
    };
    return stage;
}

}  // namespace vantoril::test
