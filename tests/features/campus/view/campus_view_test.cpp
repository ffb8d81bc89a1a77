// The campus canvas driven headless: pointer and keys fed frame by frame, the
// request each interaction returns read back.
#include "features/campus/view/campus_view.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>
#include <filesystem>
#include <string>
#include <vector>

#include "ui/brand.h"
#include "ui/color.h"
#include "ui/fonts.h"
#include "ui/frame.h"
#include "ui/input_events.h"
#include "ui/repaint.h"
#include "ui/shared_fonts.h"
#include "ui/widget_memory.h"

namespace vantoril::campus::view {
namespace {

// The two agent desks on the canvas.
const CampusRowKey kCodex = CampusRowKey::agent_desk(window::DeskId{64});
const CampusRowKey kClaude = CampusRowKey::agent_desk(window::DeskId{65});

constexpr ui::Rect kArea{0, 0, 1200, 800};

class CampusCanvas : public ::testing::Test {
protected:
    void SetUp() override {
        context_ = ImGui::CreateContext(&ui::testing::shared_fonts().atlas);
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.DisplaySize = ImVec2(1200, 800);
        io.DeltaTime = 1.0f / 60.0f;
        ASSERT_TRUE(ui::testing::shared_fonts().built) << "DejaVu fonts (fonts-dejavu-core) are needed";
        fonts_ = ui::testing::shared_fonts().fonts;
        names_ = {"Docks", "Harbour"};
        seats_ = {2, 2};
        input_.room_names = names_;
        input_.seats = seats_;
        input_.rosters.resize(2);
        CampusAgentRow a;
        a.key = kCodex;
        a.name = "Codex 1";
        input_.rosters[0].push_back(a);
        CampusAgentRow b = a;
        b.key = kClaude;
        b.name = "Claude 2";
        input_.rosters[1].push_back(b);
        input_.overlay.row_ids = {kCodex, kClaude};
        input_.providers = {{0, true}, {1, false}};
    }
    void TearDown() override { ImGui::DestroyContext(context_); }

    // One frame with the pointer at `at`, the primary button as given, and
    // these keys pressed in it.
    CampusViewOutput frame(ui::Vec2 at, bool down, std::vector<int> keys = {}) {
        ImGuiIO& io = ImGui::GetIO();
        io.MousePos = ImVec2(at.x, at.y);
        io.MouseDown[0] = down;
        for (int k : keys) io.KeysDown[k] = true;
        ImGui::NewFrame();
        ui::Frame f(repaint_, fonts_, memory_);
        give_touches(f);
        CampusViewOutput out = draw_campus_view(f, kArea, input_);
        ImGui::EndFrame();
        for (int k : keys) io.KeysDown[k] = false;
        return out;
    }
    // Press and release at one point: the release frame's output.
    CampusViewOutput click(ui::Vec2 at) {
        frame(at, false);
        frame(at, true);
        return frame(at, false);
    }

    // The touches of the next frame, as the window delivers them.
    void give_touches(ui::Frame& f) {
        for (const TouchEvent& t : touches_) f.input().push(t);
        touches_.clear();
        f.set_touching(touching_);
    }

    ImGuiContext* context_ = nullptr;
    std::vector<TouchEvent> touches_;
    bool touching_ = false;
    ui::Fonts fonts_;
    ui::RepaintScheduler repaint_;
    ui::WidgetMemory memory_;
    std::vector<std::string> names_;
    std::vector<std::uint64_t> seats_;
    CampusViewInput input_;
};

TEST_F(CampusCanvas, AClickOnADeskOpensItsAgentAndWhileARouteIsBuiltPicksIt) {
    const CampusViewOutput first = frame({5, 700}, false);
    ASSERT_TRUE(first.geometry.desks.count(kClaude));
    const ui::Vec2 desk = first.geometry.desks.at(kClaude).center();
    const CampusViewOutput opened = click(desk);
    ASSERT_TRUE(opened.request);
    ASSERT_TRUE(std::holds_alternative<OpenAgent>(*opened.request));
    EXPECT_EQ(std::get<OpenAgent>(*opened.request).row_id, kClaude);

    input_.overlay.route_receive = false;
    input_.overlay.route_source = kCodex;
    input_.overlay.route_target_ids = {kClaude};
    const CampusViewOutput picked = click(desk);
    EXPECT_FALSE(picked.request) << "no request while a route is being built";
    EXPECT_EQ(picked.canvas_pick, kClaude);
}

// The pill and its words stay within the desk's border, however small the
// campus is drawn.
TEST_F(CampusCanvas, TheSwitchAccountPillStaysInsideItsDesk) {
    input_.rosters[0][0].needs_account_switch = true;
    const ImU32 amber = IM_COL32(0xFF, 0xB2, 0x0A, 0);
    // On a campus 420 wide the desk is too narrow for the label at a legible
    // size: no pill then, rather than an empty one.
    const std::pair<ui::Rect, bool> areas[] = {{kArea, true}, {{0, 0, 640, 420}, true}, {{0, 0, 420, 280}, false}};
    for (const auto& [area, drawn] : areas) {
        ImGuiIO& io = ImGui::GetIO();
        io.MousePos = ImVec2(-100, -100);
        ImGui::NewFrame();
        ui::Frame f(repaint_, fonts_, memory_);
        const CampusViewOutput out = draw_campus_view(f, area, input_);
        ImGui::Render();
        ASSERT_TRUE(out.geometry.desks.count(kCodex)) << area.width();
        const ui::Rect desk = out.geometry.desks.at(kCodex);
        int pill = 0;
        const ImDrawData* data = ImGui::GetDrawData();
        for (int l = 0; l < data->CmdListsCount; ++l)
            for (const ImDrawVert& v : data->CmdLists[l]->VtxBuffer) {
                if ((v.col & 0x00FFFFFFu) != amber || (v.col >> 24) == 0) continue;
                ++pill;
                EXPECT_TRUE(v.pos.x >= desk.left - 1.0f && v.pos.x <= desk.right + 1.0f && v.pos.y >= desk.top - 1.0f &&
                            v.pos.y <= desk.bottom + 1.0f)
                    << "at " << v.pos.x << "," << v.pos.y << " for a campus " << area.width() << " wide, desk "
                    << desk.left << "-" << desk.right;
            }
        if (drawn) EXPECT_GT(pill, 8) << "the pill is drawn, " << area.width() << " wide";
        else EXPECT_EQ(pill, 0) << "no pill too narrow for its label, " << area.width() << " wide";
    }
}

TEST_F(CampusCanvas, ARoomDraggedByItsHandleBecomesAFrameRequestInFrameSpace) {
    const CampusViewOutput first = frame({5, 700}, false);
    const ui::Rect room = first.geometry.rooms[0];
    const float s = first.geometry.scale;
    const ui::Vec2 grab{room.left + 20, room.top + 5};
    frame(grab, false);
    frame(grab, true);
    // Right and down, still clear of the room to its right.
    frame({grab.x + 15, grab.y + 20}, true);
    frame({grab.x + 30, grab.y + 40}, true);
    const CampusViewOutput released = frame({grab.x + 30, grab.y + 40}, false);
    ASSERT_TRUE(released.request);
    ASSERT_TRUE(std::holds_alternative<SetRoomFrame>(*released.request));
    const SetRoomFrame f = std::get<SetRoomFrame>(*released.request);
    EXPECT_EQ(f.room, 0u);
    EXPECT_NEAR(f.x, 25.0f + 30.0f / s, 0.05f);
    EXPECT_NEAR(f.y, 32.0f + 40.0f / s, 0.05f);
    EXPECT_NEAR(f.width, 440.0f, 0.01f);
    EXPECT_NEAR(f.height, 472.0f, 0.01f);
}

// Dragged onto the room to its right, with the press, the moves and the
// release in three frames: it followed the pointer's whole travel, and the
// request puts it beside that room, 20 clear of it.
TEST_F(CampusCanvas, ARoomDroppedOnItsNeighbourComesToRestBesideIt) {
    const CampusViewOutput first = frame({5, 700}, false);
    const ui::Rect room = first.geometry.rooms[0];
    const ui::Rect neighbour = first.geometry.rooms[1];
    const float s = first.geometry.scale;
    const ui::Vec2 grab{room.left + 20, room.top + 5};
    frame(grab, false);
    frame(grab, true);
    const ui::Vec2 onto{grab.x + (neighbour.left - room.left) - 100, grab.y + 10};
    const CampusViewOutput dragging = frame(onto, true);
    EXPECT_NEAR(dragging.geometry.rooms[0].left, room.left + (onto.x - grab.x), 0.5f) << "under the pointer";
    const CampusViewOutput released = frame(onto, false);
    ASSERT_TRUE(released.request);
    ASSERT_TRUE(std::holds_alternative<SetRoomFrame>(*released.request));
    const SetRoomFrame f = std::get<SetRoomFrame>(*released.request);
    EXPECT_EQ(f.room, 0u);
    const float neighbour_left = 535.0f;  // world, the second of two default rooms
    const bool beside = f.x + f.width + kRoomDropGap <= neighbour_left + 0.05f || f.x >= 975.0f + kRoomDropGap - 0.05f ||
                        f.y + kFrameOffsetY >= 242.0f + 648.0f + kRoomDropGap - 0.05f;
    EXPECT_TRUE(beside) << f.x << "," << f.y;
    (void)s;
}

TEST_F(CampusCanvas, ADeskDraggedInItsRoomIsPlacedWithPinnedFractions) {
    const CampusViewOutput first = frame({5, 700}, false);
    const ui::Vec2 desk = first.geometry.desks.at(kCodex).center();
    frame(desk, false);
    frame(desk, true);
    frame({desk.x - 2000, desk.y + 30}, true);
    const CampusViewOutput placed = frame({desk.x - 2000, desk.y + 30}, false);
    ASSERT_TRUE(placed.request);
    ASSERT_TRUE(std::holds_alternative<PlaceAgent>(*placed.request));
    const auto [x, y] = unpack_position(std::get<PlaceAgent>(*placed.request).position);
    EXPECT_EQ(x, 0u) << "dragged beyond the room's left edge";
    EXPECT_GT(y, 0u);
}

// A desk dropped onto another desk of its room is placed beside it instead;
// the two desks do not overlap in the next frame.
TEST_F(CampusCanvas, ADeskDroppedOnAnotherDeskIsPlacedBesideIt) {
    input_.rosters[1].clear();
    CampusAgentRow b = input_.rosters[0][0];
    b.key = kClaude;
    b.name = "Claude 2";
    input_.rosters[0].push_back(b);
    const CampusViewOutput first = frame({5, 700}, false);
    const ui::Rect codex = first.geometry.desks.at(kCodex), claude = first.geometry.desks.at(kClaude);
    const ui::Vec2 grab = codex.center();
    const ui::Vec2 onto{claude.center().x - 10, claude.center().y + 5};
    frame(grab, false);
    frame(grab, true);
    frame({(grab.x + onto.x) / 2, (grab.y + onto.y) / 2}, true);
    frame(onto, true);
    const CampusViewOutput placed = frame(onto, false);
    ASSERT_TRUE(placed.request);
    ASSERT_TRUE(std::holds_alternative<PlaceAgent>(*placed.request));
    input_.overlay.placements[kCodex] = unpack_position(std::get<PlaceAgent>(*placed.request).position);
    const CampusViewOutput after = frame({5, 700}, false);
    const ui::Rect moved = after.geometry.desks.at(kCodex), still = after.geometry.desks.at(kClaude);
    EXPECT_EQ(still, claude) << "the other desk stays";
    const bool overlap = moved.left < still.right && still.left < moved.right && moved.top < still.bottom &&
                         still.top < moved.bottom;
    EXPECT_FALSE(overlap) << "dropped desk " << moved.left << "," << moved.top << " over " << still.left << ","
                          << still.top;
    EXPECT_NE(moved, codex) << "the desk moved towards where it was dropped";
}

// A desk dragged onto the place the room's next desk would take keeps it: the
// desk added afterwards lands clear of it.
TEST_F(CampusCanvas, ADeskAddedAfterADragLandsClearOfTheMovedDesk) {
    input_.rosters[1].clear();
    const CampusViewOutput first = frame({5, 700}, false);
    const ui::Rect codex = first.geometry.desks.at(kCodex);
    // Where a second desk would stand: one grid column to the right.
    CampusAgentRow b = input_.rosters[0][0];
    b.key = kClaude;
    b.name = "Claude 2";
    input_.rosters[0].push_back(b);
    const ui::Rect next = frame({5, 700}, false).geometry.desks.at(kClaude);
    input_.rosters[0].pop_back();
    const ui::Vec2 grab = codex.center();
    const ui::Vec2 onto = next.center();
    frame(grab, false);
    frame(grab, true);
    frame({(grab.x + onto.x) / 2, (grab.y + onto.y) / 2}, true);
    frame(onto, true);
    const CampusViewOutput placed = frame(onto, false);
    ASSERT_TRUE(placed.request);
    ASSERT_TRUE(std::holds_alternative<PlaceAgent>(*placed.request));
    input_.overlay.placements[kCodex] = unpack_position(std::get<PlaceAgent>(*placed.request).position);
    input_.rosters[0].push_back(b);
    const CampusViewOutput after = frame({5, 700}, false);
    const ui::Rect moved = after.geometry.desks.at(kCodex), added = after.geometry.desks.at(kClaude);
    ASSERT_LT(std::abs(moved.left - next.left), 20.0f) << "the desk was moved onto the next place";
    const bool overlap =
        moved.left < added.right && added.left < moved.right && moved.top < added.bottom && added.top < moved.bottom;
    EXPECT_FALSE(overlap) << "new desk " << added.left << "," << added.top << " on the moved one " << moved.left << ","
                          << moved.top;
}

// A desk resting on its room's "Add agent" button leaves the button in reach:
// the button is drawn over it and takes the click.
TEST_F(CampusCanvas, TheAddAgentButtonTakesTheClickOverADeskRestingOnIt) {
    // At the right of its room, as low as the button in the place after it.
    input_.overlay.placements[kCodex] = {65535, 57212};
    const CampusViewOutput first = frame({5, 700}, false);
    const ui::Rect desk = first.geometry.desks.at(kCodex);
    const float s = first.geometry.scale;
    const ui::Vec2 button = first.geometry.add_agent_buttons[0].center();
    ASSERT_TRUE(desk.contains(button)) << "the desk rests on the button";
    EXPECT_FALSE(click(button).request) << "the wheel opens, not the desk's agent";
    const ui::Vec2 above{desk.center().x, desk.top + 10 * s};
    EXPECT_FALSE(click({5, 795}).request) << "a click away from the wheel closes it";
    const CampusViewOutput opened = click(above);
    ASSERT_TRUE(opened.request);
    EXPECT_TRUE(std::holds_alternative<OpenAgent>(*opened.request)) << "the rest of the desk opens its agent";
}

// Whether the frame just drawn showed a tooltip: the agent hover card is one.
bool tooltip_shown() {
    for (const ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
        if (std::string_view(w->Name).starts_with("##Tooltip") && w->Active) return true;
    return false;
}

// The hover card of a desk gives way to the open desk wheel over it.
TEST_F(CampusCanvas, TheHoverCardIsHiddenWhileTheDeskWheelIsOpen) {
    const CampusViewOutput first = frame({5, 700}, false);
    const ui::Rect desk = first.geometry.desks.at(kCodex);
    frame(desk.center(), false);
    EXPECT_TRUE(tooltip_shown()) << "the desk's hover card";
    EXPECT_FALSE(click(first.geometry.add_agent_buttons[0].center()).request);
    frame(desk.center(), false);
    EXPECT_FALSE(tooltip_shown()) << "the wheel is open";
    frame(desk.center(), false);
    EXPECT_FALSE(tooltip_shown()) << "the wheel stays open";
}

// A link between the two desks: hovering its route shows the pointing hand
// and the link's hover text, a click asks for its details and drops the
// frame's request; on a desk the desk wins.
TEST_F(CampusCanvas, HoveringALinksRouteShowsItsTextAndAClickAsksForItsDetails) {
    storage::Link link;
    link.kind = storage::LinkKind::Handoff;
    link.label = "hand over the build";
    input_.overlay.links = {CampusLink{link, kCodex, kClaude, true}};
    input_.overlay.key = "workspace-1";
    const CampusViewOutput first = frame({5, 700}, false);
    ASSERT_TRUE(first.geometry.desks.count(kCodex) && first.geometry.desks.count(kClaude));
    const ui::Rect from = first.geometry.desks.at(kCodex), to = first.geometry.desks.at(kClaude);
    const auto route = route_between_rects(from, to, 0, 1, first.geometry.scale);
    ASSERT_TRUE(route);
    // Halfway along the segment that enters the second desk: between the
    // rooms, clear of the first room's "Add agent" beside its desk.
    const ui::Vec2 on_link{((*route)[2].x + (*route)[3].x) / 2, ((*route)[2].y + (*route)[3].y) / 2};
    ASSERT_FALSE(first.geometry.add_agent_buttons[0].contains(on_link));
    ASSERT_FALSE(from.contains(on_link) || to.contains(on_link));

    frame(on_link, false);
    frame(on_link, false);
    EXPECT_TRUE(tooltip_shown()) << "the link's hover text";
    {
        // The title ("Codex 1 / Claude 2" first) is strong: its glyphs come
        // from the bold face, none from the body face.
        const ImFont* bold = fonts_.font(ui::FontFamily::ProportionalBold, ImGui::GetFontSize());
        const ImFont* body = ImGui::GetFont();
        ASSERT_TRUE(bold && bold != body);
        const ImFontGlyph* strong_c = bold->FindGlyphNoFallback('C');
        const ImFontGlyph* plain_c = body->FindGlyphNoFallback('C');
        ASSERT_TRUE(strong_c && plain_c);
        bool strong = false, plain = false;
        for (const ImGuiWindow* w : ImGui::GetCurrentContext()->Windows) {
            if (!std::string_view(w->Name).starts_with("##Tooltip") || !w->Active) continue;
            for (const ImDrawVert& v : w->DrawList->VtxBuffer) {
                strong |= v.uv.x == strong_c->U0 && v.uv.y == strong_c->V0;
                plain |= v.uv.x == plain_c->U0 && v.uv.y == plain_c->V0;
            }
        }
        EXPECT_TRUE(strong);
        EXPECT_FALSE(plain);
    }
    EXPECT_EQ(ImGui::GetMouseCursor(), ImGuiMouseCursor_Hand);
    const CampusViewOutput clicked = click(on_link);
    EXPECT_EQ(clicked.link_clicked, std::optional<std::size_t>(0));
    EXPECT_FALSE(clicked.request);

    // Without the editors' key the route is drawn but not interactive.
    input_.overlay.key.reset();
    EXPECT_FALSE(click(on_link).link_clicked);
    input_.overlay.key = "workspace-1";
    // A click on the desk the link leaves opens the agent, not the link.
    const CampusViewOutput desk = click(from.center());
    EXPECT_FALSE(desk.link_clicked);
    ASSERT_TRUE(desk.request);
    EXPECT_TRUE(std::holds_alternative<OpenAgent>(*desk.request));
    // A press on the link that drags pans the canvas and opens nothing.
    frame(on_link, false);
    EXPECT_FALSE(frame(on_link, true).link_clicked) << "nothing on the press itself";
    frame({on_link.x, on_link.y + 40}, true);
    EXPECT_FALSE(frame({on_link.x, on_link.y + 40}, false).link_clicked);
}

// While a touch gesture holds the canvas a link's segments sense hover
// (its text shows) but take no click.
TEST_F(CampusCanvas, UnderATouchGestureALinkShowsItsTextButTakesNoClick) {
    storage::Link link;
    link.kind = storage::LinkKind::Handoff;
    input_.overlay.links = {CampusLink{link, kCodex, kClaude, true}};
    input_.overlay.key = "workspace-1";
    const CampusViewOutput first = frame({5, 700}, false);
    const auto route = route_between_rects(first.geometry.desks.at(kCodex), first.geometry.desks.at(kClaude), 0, 1,
                                           first.geometry.scale);
    ASSERT_TRUE(route);
    const ui::Vec2 on_link{((*route)[2].x + (*route)[3].x) / 2, ((*route)[2].y + (*route)[3].y) / 2};
    touches_ = {{1, 1, TouchPhase::Start, {300, 300}}, {1, 2, TouchPhase::Start, {400, 300}}};
    touching_ = true;
    frame(on_link, false);
    frame(on_link, false);
    EXPECT_TRUE(tooltip_shown()) << "hover is sensed under the gesture";
    frame(on_link, true);
    EXPECT_FALSE(frame(on_link, false).link_clicked) << "no click under the gesture";
    touching_ = false;
    frame({5, 700}, false);
}

// The workspace manager's card is a desk too: a link's hit box reaching
// into it leaves the card its own hover.
TEST_F(CampusCanvas, APointerOnTheManagersCardIsNotOnItsLink) {
    CampusAgentRow manager;
    manager.key = CampusRowKey::agent(7);
    manager.name = "Chief";
    manager.role = kRoleWorkspaceManager;
    input_.rosters[0].push_back(manager);
    storage::Link link;
    input_.overlay.links = {CampusLink{link, manager.key, kCodex, true}};
    input_.overlay.key = "workspace-1";
    const CampusViewOutput first = frame({5, 700}, false);
    ASSERT_TRUE(first.geometry.desks.count(manager.key));
    const ui::Rect card = first.geometry.desks.at(manager.key);
    const auto route = route_between_rects(card, first.geometry.desks.at(kCodex), 0, 1, first.geometry.scale);
    ASSERT_TRUE(route);
    // Just inside the card where the route leaves it: within the segment's grown box.
    const ui::Vec2 start = (*route)[0];
    const ui::Vec2 inside{std::clamp(start.x, card.left + 1, card.right - 1), std::clamp(start.y, card.top + 1, card.bottom - 1)};
    ASSERT_TRUE(card.contains(inside));
    EXPECT_FALSE(click(inside).link_clicked);
}

// A link is painted in its source role's colour (#00EDFF without one, grey
// when inactive); the one whose details are open glows and is drawn wider.
TEST(CampusLinkPaint, RoleColoursAndTheSelectedLink) {
    storage::Link builder;
    builder.from_role = storage::Specialty::Builder;
    const storage::Link none;
    struct Case {
        storage::Link link;
        bool active, selected;
        float scale;
        ui::Color32 colour;
        float glow_factor, glow_width, line_factor, line_width;
    };
    for (const Case& c : {
             Case{builder, true, false, 1.0f, ui::Color32::rgb(0xFB923C), 0.1f, 5.0f, 0.8f, 1.5f},
             Case{builder, true, true, 1.0f, ui::Color32::rgb(0xFB923C), 0.35f, 5.0f, 1.0f, 3.0f},
             Case{none, true, false, 2.0f, ui::Color32::rgb(0x00EDFF), 0.1f, 10.0f, 0.8f, 3.0f},
             Case{builder, false, true, 0.2f, ui::Color32::rgb(0xA0A0AA), 0.35f, 3.0f, 1.0f, 1.0f},
             Case{none, false, false, 0.2f, ui::Color32::rgb(0xA0A0AA), 0.1f, 3.0f, 0.8f, 1.0f},
         }) {
        const CampusLinkPaint p = campus_link_paint(CampusLink{c.link, kCodex, kClaude, c.active}, c.selected, c.scale);
        EXPECT_EQ(p.colour, c.colour);
        EXPECT_EQ(p.glow, ui::gamma_multiply(c.colour, c.glow_factor));
        EXPECT_EQ(p.line, ui::gamma_multiply(c.colour, c.line_factor));
        EXPECT_FLOAT_EQ(p.glow_width, c.glow_width);
        EXPECT_FLOAT_EQ(p.line_width, c.line_width);
    }
    EXPECT_EQ(ui::gamma_multiply(ui::Color32::rgb(0xFB923C), 0.1f).a, 26) << "the glow scales alpha too";
}

TEST_F(CampusCanvas, TheDeskWheelLaunchesInstalledProvidersAndKeepsUnimplementedOnes) {
    const CampusViewOutput first = frame({5, 700}, false);
    const ui::Rect room = first.geometry.rooms[1];
    const ui::Vec2 button = first.geometry.add_agent_buttons[1].center();
    EXPECT_FALSE(click(button).request) << "opening the wheel asks nothing else";
    // The previous entry of the first one is the last: not implemented yet.
    frame({5, 700}, false, {ui::key::LEFT});
    EXPECT_FALSE(frame({5, 700}, false, {ui::key::ENTER}).request);
    // Still open: back to the first entry, Codex, installed.
    frame({5, 700}, false, {ui::key::RIGHT});
    const CampusViewOutput launched = frame({5, 700}, false, {ui::key::ENTER});
    ASSERT_TRUE(launched.request);
    ASSERT_TRUE(std::holds_alternative<LaunchProvider>(*launched.request));
    EXPECT_EQ(std::get<LaunchProvider>(*launched.request).room, 1u);
    EXPECT_EQ(std::get<LaunchProvider>(*launched.request).provider, 0u);

    // A press on the hub opens the launch dialog.
    click(button);
    frame(room.center(), false);
    const CampusViewOutput hub = frame(room.center(), true);
    ASSERT_TRUE(hub.request);
    ASSERT_TRUE(std::holds_alternative<OpenLaunchDialog>(*hub.request));
}

TEST_F(CampusCanvas, WithoutALogoAWheelEntryShowsItsBadgeInTheInstalledBlueOrMuted) {
    const std::vector<std::filesystem::path> folders = ui::provider_logo_folders();
    ui::set_provider_logo_folders({});
    input_.reduced_motion = true;  // the wheel is fully open at once
    const CampusViewOutput first = frame({5, 700}, false);
    click(first.geometry.add_agent_buttons[1].center());
    frame({5, 700}, false);
    auto drew = [](ui::Color32 c) {
        const ImU32 want = ui::to_toolkit_color(c);
        for (const ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
            for (const ImDrawVert& v : w->DrawList->VtxBuffer)
                if (v.col == want) return true;
        return false;
    };
    // The badge's plate is its colour x 0.3: #2D7AFF for Codex (installed),
    // #A0A0AA at the opacity 0.45 or 0.32 of entries not installed or not
    // implemented yet (Claude, the other one, shows its burst).
    EXPECT_TRUE(drew(ui::gamma_multiply(ui::Color32::rgb(0x2D7AFF), 0.3f)));
    EXPECT_TRUE(drew(ui::gamma_multiply(ui::gamma_multiply(ui::Color32::rgb(0xA0A0AA), 0.45f), 0.3f)) ||
                drew(ui::gamma_multiply(ui::gamma_multiply(ui::Color32::rgb(0xA0A0AA), 0.32f), 0.3f)));
    ui::set_provider_logo_folders(folders);
}

// A badge's letters fade with its plate: #F4F4F5 at the entry's opacity.
TEST_F(CampusCanvas, AWheelBadgesLettersTakeTheEntrysOpacity) {
    const std::vector<std::filesystem::path> folders = ui::provider_logo_folders();
    ui::set_provider_logo_folders({});
    input_.reduced_motion = true;
    const CampusViewOutput first = frame({5, 700}, false);
    click(first.geometry.add_agent_buttons[1].center());
    frame({5, 700}, false);
    auto drew = [](ui::Color32 c) {
        const ImU32 want = ui::to_toolkit_color(c);
        for (const ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
            for (const ImDrawVert& v : w->DrawList->VtxBuffer)
                if (v.col == want) return true;
        return false;
    };
    const ui::Color32 text = ui::Color32::rgb(0xF4F4F5);
    EXPECT_TRUE(drew(text)) << "Codex, installed, at full opacity";
    EXPECT_TRUE(drew(ui::gamma_multiply(text, 0.45f)) || drew(ui::gamma_multiply(text, 0.32f)))
        << "the letters of an entry not installed or not implemented";
    ui::set_provider_logo_folders(folders);
}

// The label under the wheel sits on a pill 14 wider and 8 taller than its
// text in all.
TEST_F(CampusCanvas, TheWheelsLabelPillIsFourteenWiderAndEightTaller) {
    input_.reduced_motion = true;
    const CampusViewOutput first = frame({5, 700}, false);
    click(first.geometry.add_agent_buttons[1].center());
    frame({5, 700}, false, {ui::key::RIGHT});  // the keyboard lights the second entry
    const std::vector<DeskWheelEntry> entries = build_desk_wheel_entries(input_.providers);
    ASSERT_GE(entries.size(), 2u);
    const std::string label = entries[1].label + " \u00B7 " + entries[1].detail;
    ImFont* font = fonts_.font(ui::FontFamily::Proportional, 12);
    ASSERT_NE(font, nullptr);
    const ImVec2 sz = font->CalcTextSizeA(12, FLT_MAX, 0, label.c_str());
    // The outermost ring of the pill's blur of 2, at a sixth of alpha 0.92.
    const ImU32 ring = ui::to_toolkit_color(ui::Color32{5, 5, 5, 234 / 6});
    float left = FLT_MAX, right = -FLT_MAX, top = FLT_MAX, bottom = -FLT_MAX;
    for (const ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
        for (const ImDrawVert& v : w->DrawList->VtxBuffer)
            if (v.col == ring) {
                left = std::min(left, v.pos.x);
                right = std::max(right, v.pos.x);
                top = std::min(top, v.pos.y);
                bottom = std::max(bottom, v.pos.y);
            }
    ASSERT_LT(left, right) << "the pill is drawn";
    // The blur adds 2 a side; the fill's inner edge sits half a point in.
    EXPECT_NEAR(right - left, sz.x + 14 + 4 - 1, 1.0f);
    EXPECT_NEAR(bottom - top, sz.y + 8 + 4 - 1, 1.0f);
}

TEST_F(CampusCanvas, AFrameHeldByATouchGestureReturnsNoRequestAndDropsTheRoomMove) {
    const CampusViewOutput first = frame({5, 700}, false);
    const ui::Rect room = first.geometry.rooms[0];
    const ui::Vec2 grab{room.left + 20, room.top + 5};
    frame(grab, false);
    frame(grab, true);
    frame({grab.x + 60, grab.y}, true);
    touches_ = {{1, 1, TouchPhase::Start, {300, 300}}, {1, 2, TouchPhase::Start, {400, 300}}};
    touching_ = true;
    const CampusViewOutput held = frame({grab.x + 60, grab.y}, false);
    EXPECT_FALSE(held.request) << "a drag that ended under a gesture asks nothing";
    touching_ = false;
    frame({5, 700}, false);
    const CampusViewOutput after = frame({5, 700}, false);
    EXPECT_EQ(after.geometry.rooms[0].left, room.left) << "the room is back at its stored place";
}

TEST_F(CampusCanvas, TheWindowsWidthNotTheCanvassSetsTheWheelsZoomBound) {
    const std::uint32_t camera_key = campus_memory_key("campus-camera", input_.workspace);
    const ui::Rect narrow_canvas{0, 0, 650, 800};
    const ui::Vec2 at{320, 60};
    ImGuiIO& io = ImGui::GetIO();
    // Wheel steps in until the bound stops the zoom.
    auto zoom_in = [&] {
        for (int i = 0; i < 12; ++i) {
            io.MousePos = ImVec2(at.x, at.y);
            io.MouseWheel = 10.0f;
            ImGui::NewFrame();
            ui::Frame f(repaint_, fonts_, memory_);
            draw_campus_view(f, narrow_canvas, input_);
            ImGui::EndFrame();
        }
        io.MouseWheel = 0.0f;
        return memory_.find<CampusCamera>(camera_key)->zoom;
    };
    frame(at, false);
    EXPECT_FLOAT_EQ(zoom_in(), 3.0f) << "a wide window stops the wheel at 3 times the fit";

    memory_ = ui::WidgetMemory{};
    io.DisplaySize = ImVec2(650, 800);
    frame(at, false);
    EXPECT_GT(zoom_in(), 3.0f) << "a narrow window zooms on to 3 times the campus's natural size";
}

TEST_F(CampusCanvas, ADisabledCanvasRefusesATouchGesture) {
    const std::uint32_t camera_key = campus_memory_key("campus-camera", input_.workspace);
    auto touch_frame = [&](std::vector<TouchEvent> touches, bool disabled) {
        touches_ = std::move(touches);
        touching_ = true;
        ImGui::NewFrame();
        ImGui::BeginDisabled(disabled);
        ui::Frame f(repaint_, fonts_, memory_);
        give_touches(f);
        CampusViewOutput out = draw_campus_view(f, kArea, input_);
        ImGui::EndDisabled();
        ImGui::EndFrame();
        return out;
    };
    using P = TouchPhase;
    touch_frame({{1, 1, P::Start, {300, 300}}, {1, 2, P::Start, {400, 300}}}, true);
    touch_frame({{1, 1, P::Move, {250, 300}}, {1, 2, P::Move, {450, 300}}}, false);
    EXPECT_EQ(memory_.find<CampusCamera>(camera_key)->zoom, 1.0f) << "the refused gesture never starts";

    touching_ = false;
    frame({5, 700}, false);
    touch_frame({{1, 3, P::Start, {300, 300}}, {1, 4, P::Start, {400, 300}}}, false);
    touch_frame({{1, 3, P::Move, {250, 300}}, {1, 4, P::Move, {450, 300}}}, false);
    EXPECT_FLOAT_EQ(memory_.find<CampusCamera>(camera_key)->zoom, 2.0f) << "an enabled canvas follows the fingers";
}

// Dragging the empty canvas pans it only while the window takes input.
TEST_F(CampusCanvas, ADisabledCanvasIsNotPannedByADrag) {
    const std::uint32_t camera_key = campus_memory_key("campus-camera", input_.workspace);
    auto drag_frame = [&](ui::Vec2 at, bool down, bool disabled) {
        ImGuiIO& io = ImGui::GetIO();
        io.MousePos = ImVec2(at.x, at.y);
        io.MouseDown[0] = down;
        ImGui::NewFrame();
        ImGui::BeginDisabled(disabled);
        ui::Frame f(repaint_, fonts_, memory_);
        (void)draw_campus_view(f, kArea, input_);
        ImGui::EndDisabled();
        ImGui::EndFrame();
    };
    const ui::Vec2 empty{600, 60};
    for (const bool disabled : {true, false}) {
        SCOPED_TRACE(disabled ? "disabled" : "enabled");
        drag_frame(empty, false, disabled);
        drag_frame(empty, true, disabled);
        drag_frame({empty.x + 50, empty.y + 20}, true, disabled);
        drag_frame({empty.x + 50, empty.y + 20}, false, disabled);
        EXPECT_EQ(memory_.find<CampusCamera>(camera_key)->pan.x, disabled ? 0.0f : 50.0f);
    }
}

TEST_F(CampusCanvas, AReleaseWhileTheCampusWasNotDrawnDropsTheRoomMove) {
    const CampusViewOutput first = frame({5, 700}, false);
    const ui::Rect room = first.geometry.rooms[0];
    const ui::Vec2 grab{room.left + 20, room.top + 5};
    frame(grab, false);
    frame(grab, true);
    frame({grab.x + 60, grab.y + 30}, true);
    // The button comes up on a frame that draws another page.
    ImGuiIO& io = ImGui::GetIO();
    io.MouseDown[0] = false;
    ImGui::NewFrame();
    ImGui::EndFrame();
    const CampusViewOutput back = frame({grab.x + 60, grab.y + 30}, false);
    EXPECT_FALSE(back.request);
    EXPECT_EQ(back.geometry.rooms[0].left, room.left) << "the room is back at its stored place";
    EXPECT_FALSE(click({5, 700}).request) << "the next click starts afresh";
}

}  // namespace
}  // namespace vantoril::campus::view

namespace vantoril::campus::view {
namespace {

TEST_F(CampusCanvas, NextAndPreviousInOneFrameLeaveTheWheelsSelection) {
    const CampusViewOutput first = frame({5, 700}, false);
    const ui::Vec2 button = first.geometry.add_agent_buttons[1].center();
    click(button);
    frame({5, 700}, false, {ui::key::RIGHT, ui::key::LEFT});
    const CampusViewOutput launched = frame({5, 700}, false, {ui::key::ENTER});
    ASSERT_TRUE(launched.request);
    ASSERT_TRUE(std::holds_alternative<LaunchProvider>(*launched.request));
    EXPECT_EQ(std::get<LaunchProvider>(*launched.request).provider, 0u) << "still the first entry, Codex";
}

TEST_F(CampusCanvas, AViewResetIsHonouredOnce) {
    const std::uint32_t camera_key = campus_memory_key("campus-camera", input_.workspace);
    frame({5, 700}, false);
    ASSERT_NE(memory_.find<CampusCamera>(camera_key), nullptr);
    EXPECT_EQ(memory_.find<CampusCamera>(camera_key)->zoom, 1.0f) << "no stored camera: zoom 1";
    EXPECT_EQ(memory_.find<CampusCamera>(camera_key)->pan.x, 0.0f);

    // Pan by dragging the empty canvas, then ask for a reset.
    const ui::Vec2 empty{600, 60};
    frame(empty, false);
    frame(empty, true);
    frame({empty.x + 50, empty.y + 20}, true);
    frame({empty.x + 50, empty.y + 20}, false);
    const float panned = memory_.find<CampusCamera>(camera_key)->pan.x;
    ASSERT_NE(panned, 0.0f);
    ui::Frame asking(repaint_, fonts_, memory_);
    post_campus_fit_request(asking, input_.workspace);
    frame({5, 700}, false);
    EXPECT_EQ(memory_.find<CampusCamera>(camera_key)->pan.x, 0.0f) << "the reset";
    // Pan again: with no new request the camera is kept.
    frame(empty, false);
    frame(empty, true);
    frame({empty.x + 30, empty.y}, true);
    frame({empty.x + 30, empty.y}, false);
    frame({5, 700}, false);
    EXPECT_NE(memory_.find<CampusCamera>(camera_key)->pan.x, 0.0f);
}

}  // namespace
}  // namespace vantoril::campus::view

// The records the canvas keeps while a gesture runs, and the role icons of a
// desk.
#include "features/campus/view/campus_memory.h"
#include "features/campus/view/collaboration_art.h"

namespace vantoril::campus::view {
namespace {

TEST_F(CampusCanvas, ADragKeepsItsRecordUntilTheRelease) {
    const std::uint32_t agent_drag = campus_widget_id("agent-drag", input_.workspace);
    const std::uint32_t room_drag = campus_widget_id("room-drag", input_.workspace);
    const CampusViewOutput first = frame({5, 700}, false);
    const ui::Vec2 desk = first.geometry.desks.at(kCodex).center();
    frame(desk, false);
    frame(desk, true);
    // Whole points: the toolkit floors the pointer.
    const ui::Vec2 to{std::floor(desk.x) + 30, std::floor(desk.y) + 20};
    const CampusViewOutput dragging = frame(to, true);
    const std::optional<AgentDragState> drag = read_agent_drag(memory_, agent_drag);
    ASSERT_TRUE(drag);
    EXPECT_EQ(drag->row_id, kCodex);
    EXPECT_EQ(drag->room, 0u);
    const float s = dragging.geometry.scale;
    EXPECT_NEAR(drag->point.x, (to.x - dragging.geometry.origin.x) / s, 0.01f) << "the pointer, campus units";
    EXPECT_NEAR(drag->point.y, (to.y - dragging.geometry.origin.y) / s, 0.01f);
    frame(to, false);
    EXPECT_FALSE(read_agent_drag(memory_, agent_drag)) << "cleared on release";

    const ui::Rect room = first.geometry.rooms[0];
    const ui::Vec2 grab{room.left + 20, room.top + 5};
    frame(grab, false);
    frame(grab, true);
    frame({grab.x + 40, grab.y + 10}, true);
    const std::optional<RoomDragState> moving = read_room_drag(memory_, room_drag);
    ASSERT_TRUE(moving);
    EXPECT_EQ(moving->room, 0u);
    frame({grab.x + 60, grab.y + 10}, true);
    const std::optional<RoomDragState> further = read_room_drag(memory_, room_drag);
    ASSERT_TRUE(further);
    EXPECT_NEAR(further->rect.left - moving->rect.left, 20 / s, 0.01f) << "from where the drag began";
    const CampusViewOutput dropped = frame({grab.x + 60, grab.y + 10}, false);
    EXPECT_TRUE(dropped.request && std::holds_alternative<SetRoomFrame>(*dropped.request));
    EXPECT_FALSE(read_room_drag(memory_, room_drag)) << "forgotten once dropped";
}

TEST_F(CampusCanvas, ARoomsGlowFadesOutBeyondItsWallsOverItsBlurWidth) {
    const CampusViewOutput out = frame({-1, -1}, false);
    ASSERT_FALSE(out.geometry.rooms.empty());
    const ui::Rect R = out.geometry.rooms[0];
    const float g = std::max(out.geometry.scale, 0.5f);
    const float blur = std::clamp(11 * g, 6.0f, 18.0f);
    // Room 0's accent #00EDFF x 0.14, laid down in six rings of a sixth of its alpha.
    const ImU32 ring = ui::to_toolkit_color(ui::Color32{0, 33, 36, 6});
    float left = R.left, right = R.right;
    for (const ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
        for (const ImDrawVert& v : w->DrawList->VtxBuffer)
            if (v.col == ring) {
                left = std::min(left, v.pos.x);
                right = std::max(right, v.pos.x);
            }
    EXPECT_NEAR(left, R.left - 4 * g - blur, 0.5f);
    EXPECT_NEAR(right, R.right + 4 * g + blur, 0.5f);
}

TEST_F(CampusCanvas, TheBarUnderARoomsNameIsCentredTwoUnitsAboveItsPlatesFoot) {
    const CampusViewOutput out = frame({-1, -1}, false);
    ASSERT_FALSE(out.geometry.rooms.empty());
    const ui::Rect R = out.geometry.rooms[0];
    const float s = out.geometry.scale;
    // Room 0's accent #00EDFF x 0.85; the plate spans 3 ± 17 below the top.
    const ImU32 bar = ui::to_toolkit_color(ui::Color32{0, 201, 217, 217});
    float top = 1e9f, bottom = -1e9f, left = 1e9f, right = -1e9f;
    for (const ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
        for (const ImDrawVert& v : w->DrawList->VtxBuffer)
            if (v.col == bar) {
                top = std::min(top, v.pos.y), bottom = std::max(bottom, v.pos.y);
                left = std::min(left, v.pos.x), right = std::max(right, v.pos.x);
            }
    EXPECT_NEAR((top + bottom) / 2, R.top + 18 * s, 0.05f);
    EXPECT_NEAR(bottom - top, std::max(2 * s, 1.0f), 0.05f);
    EXPECT_NEAR(right - left, 0.45f * 210 * s, 0.05f);
}

// Working robots pulse: a frame asks for the next within 50 ms while a desk's
// or the workspace manager's agent works, unless motion is reduced.
TEST_F(CampusCanvas, WorkingRobotsAskForTheNextFrameUnlessMotionIsReduced) {
    CampusAgentRow manager;
    manager.key = CampusRowKey::agent(7);
    manager.name = "Chief";
    manager.role = kRoleWorkspaceManager;
    input_.rosters[0].push_back(manager);
    struct Case {
        bool desk_works, manager_works, reduced;
        bool asks;
    };
    for (const Case c : {Case{false, false, false, false}, Case{true, false, false, true},
                         Case{false, true, false, true}, Case{true, true, true, false}}) {
        input_.rosters[0][0].state = c.desk_works ? CampusAgentState::Working : CampusAgentState::Ready;
        input_.rosters[0][1].state = c.manager_works ? CampusAgentState::Working : CampusAgentState::Ready;
        input_.reduced_motion = c.reduced;
        for (int settle = 0; settle < 3; ++settle) frame({-100, -100}, false);
        (void)repaint_.take_wait(ui::RepaintScheduler::Clock::now());
        frame({-100, -100}, false);
        const auto now = ui::RepaintScheduler::Clock::now();
        const std::optional<ui::RepaintScheduler::Clock::duration> wait = repaint_.take_wait(now);
        EXPECT_EQ(wait.has_value(), c.asks) << c.desk_works << c.manager_works << c.reduced;
        if (wait) EXPECT_LE(*wait, std::chrono::milliseconds(50));
    }
}

TEST_F(CampusCanvas, ADesksRolesAreCutFromTheRolePicture) {
    constexpr ui::Texture kFake{42, 2048, 256};
    store_cached_texture(memory_, role_art_texture_id(), kFake);
    using storage::Specialty;
    struct Case {
        std::vector<Specialty> roles;
        std::vector<float> tiles;  // the left texture coordinate of each icon
    };
    for (const Case& c : {Case{{Specialty::Builder, Specialty::Reviewer}, {2 / 8.0f, 4 / 8.0f}},
                          Case{{Specialty::Orchestrator, Specialty::Planner, Specialty::Builder, Specialty::Writer,
                                Specialty::Advisor},
                               {0.0f, 1 / 8.0f, 2 / 8.0f}}}) {
        input_.overlay.specialty_sets[kCodex] = c.roles;
        ImGuiIO& io = ImGui::GetIO();
        io.MousePos = ImVec2(-100, -100);
        ImGui::NewFrame();
        ui::Frame f(repaint_, fonts_, memory_);
        draw_campus_view(f, kArea, input_);
        ImGui::Render();
        std::vector<float> seen;
        const ImDrawData* data = ImGui::GetDrawData();
        for (int l = 0; l < data->CmdListsCount; ++l) {
            const ImDrawList& list = *data->CmdLists[l];
            for (const ImDrawCmd& cmd : list.CmdBuffer) {
                if (cmd.TextureId != reinterpret_cast<ImTextureID>(kFake.id)) continue;
                for (unsigned i = 0; i + 6 <= cmd.ElemCount; i += 6)
                    seen.push_back(list.VtxBuffer[list.IdxBuffer[cmd.IdxOffset + i]].uv.x);
            }
        }
        EXPECT_EQ(seen, c.tiles) << c.roles.size() << " roles";
    }
}

}  // namespace
}  // namespace vantoril::campus::view
