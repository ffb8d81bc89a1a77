// The collaboration views drawn headless: the link glyph's arrow heads, the
// role tile's border, and the board's role toggle and route building turned
// into commands by clicks.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "features/campus/view/collaboration_art.h"
#include "features/campus/view/campus_view.h"
#include "features/campus/view/collaboration_view.h"
#include "features/campus/view/collaboration_service.h"
#include "commands/workspace_commands.h"
#include "ui/painters_headless.h"
#include "ui/drawn_text.h"
#include "ui/input_events.h"

namespace vantoril::campus::view {
namespace {

// The row of the agent desk with this id.
CampusRowKey desk(std::uint64_t id) { return CampusRowKey::agent_desk(window::DeskId{id}); }

// An editable local view of two agents in one room, Ada (11) and Bo (12).
CollaborationViewInput ada_and_bo() {
    CollaborationViewInput input;
    input.key = "local:5";
    // The board copies this revision into the commands it makes as expected_revision, so a test
    // that changes the graph by hand should move the revision on too, as the click test does with
    // "r2".
    input.revision = "r1";
    input.can_edit = true;
    // The order here is the order of the board's cards: cards[0] is Ada at desk 100 and cards[1]
    // is Bo at desk 101. Tests pick cards by that index, so a reordering would send their clicks
    // to the other agent.
    input.candidates = {{"Ada", "Room", AgentId{11}, desk(100), storage::GroupId{6}},
                        {"Bo", "Room", AgentId{12}, desk(101), storage::GroupId{6}}};
    return input;
}

// The base supplies what the tests lean on: run_frame, which takes an optional pointer position
// and button state, the frame_, fonts_ and memory_ handed to the drawing code, and window_size_.
class CollaborationViewTest : public ui::testing::HeadlessPainters {};

// Vertices of the colour in the box, from the vertex `from` on.
int vertices_in(const ImDrawList& painter, ui::Color32 colour, ui::Rect box, int from = 0) {
    // Vertices store their colour packed, so the wanted colour is converted once and compared
    // exactly. The faded outer vertices of an anti-aliased edge have another alpha and are not
    // counted.
    const ImU32 c = ui::to_toolkit_color(colour);
    int n = 0;
    for (int i = from; i < painter.VtxBuffer.Size; ++i) {
        const ImDrawVert& v = painter.VtxBuffer[i];
        if (v.col == c && v.pos.x >= box.left && v.pos.x <= box.right && v.pos.y >= box.top && v.pos.y <= box.bottom)
            ++n;
    }
    return n;
}

// Returns the text that the widgets in `draw` print, taken through ImGui's own logging. It has to
// run inside a frame, since logging belongs to the current window, and the buffer is copied before
// LogFinish because that call clears it.
std::string logged(const std::function<void()>& draw) {
    ImGui::LogToBuffer();
    draw();
    std::string out = GImGui->LogBuffer.c_str();
    ImGui::LogFinish();
    return out;
}

// The saved-rule card and a link's hover text: the first line in the bold
// face, then the plain line under it.
TEST_F(CollaborationViewTest, SavedRuleCardAndLinkHoverLeadInBold) {
    LinkRule rule;
    rule.link.kind = LinkKind::Handoff;
    rule.link.from_role = storage::Specialty::Builder;
    rule.link.to_role = storage::Specialty::Reviewer;
    rule.trigger = storage::RuleTrigger::WorkReady;
    rule.text = "send it on";
    struct Case {
        const char* name;
        std::function<void()> draw;
        std::string first, second;
        // A capital found in the first line and missing from the second: 'C' of "Current" against
        // "send it on", 'B' of "Builder" against "Click to inspect…". Finding it in the bold face
        // therefore proves that the first line is bold.
        char32_t bold_glyph;
    };
    const Case cases[] = {
        {"saved rule", [&] { draw_saved_rule_card(*frame_, rule); },
         "Current saved rule \u00b7 " + format_rule_trigger_label(rule), "send it on", U'C'},
        {"link hover", [&] { draw_link_hover(*frame_, "Builder to Reviewer"); }, "Builder to Reviewer",
         "Click to inspect this link and its rule", U'B'},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string text;
        bool bold = false;
        // The text and the glyph check are both taken while the frame is open and carried out
        // through the captured variables, so that the comparison can be made once the frame has
        // ended.
        run_frame([&](ImDrawList& painter) {
            text = logged(c.draw);
            bold = ui::testing::drew_glyph_of(
                painter, fonts_.font(ui::FontFamily::ProportionalBold, ImGui::GetFontSize()), c.bold_glyph);
        });
        EXPECT_EQ(text, c.first + "\n" + c.second);
        EXPECT_TRUE(bold);
    }
}

// Paints the glyph once for each link kind and looks for accent-coloured vertices in small boxes.
// An arrow head shows as vertices in a box that the line and the rings do not reach.
TEST_F(CollaborationViewTest, GlyphHeadsFollowTheKind) {
    const ui::Rect r{20, 20, 120, 60};
    // The ring centres lie 13 in from each side at mid-height: L = 33, R = 107 and c = 40. The
    // left head's box is then x 41.5 to 48 and y 34 to 37, clear of the ring's box, which ends at
    // x 40.
    const float L = r.left + 13, R = r.right - 13, c = 40;
    // Above the line, just inside each ring: only an arrow head reaches there.
    const ui::Rect left_head{L + 8.5f, c - 6, L + 15, c - 3};
    const ui::Rect right_head{R - 15, c - 6, R - 8.5f, c - 3};
    struct Case {
        int kind;
        bool left, right;
    };
    // Kind 0 has a head at both ends, kind 1 at the right end and kind 2 at the left end. The
    // absent heads are checked as well, so a glyph that drew both heads every time would fail.
    for (const Case k : {Case{0, true, true}, Case{1, false, true}, Case{2, true, false}}) {
        run_frame([&](ImDrawList& painter) {
            const int from = painter.VtxBuffer.Size;
            paint_link_kind_glyph(painter, r, k.kind, kAccent);
            // The glyph's own vertices: a copy of the draw list would copy its
            // empty buffers' null data.
            EXPECT_EQ(vertices_in(painter, kAccent, left_head, from) > 0, k.left) << k.kind;
            EXPECT_EQ(vertices_in(painter, kAccent, right_head, from) > 0, k.right) << k.kind;
            EXPECT_GT(vertices_in(painter, kAccent, {L - 7, c - 7, L + 7, c + 7}, from), 0) << "the ring nodes";
            EXPECT_GT(vertices_in(painter, kAccent, {R - 7, c - 7, R + 7, c + 7}, from), 0);
        });
    }
}

// The last argument of paint_role_tile is the hover state. An idle tile must contain the idle
// border colour; a hovered one must have none of it left and use the role's colour in its place.
TEST_F(CollaborationViewTest, TileBorderShowsHover) {
    const ui::Rect r{20, 20, 98, 100};
    const ui::Color32 reviewer = role_color(4);
    run_frame([&](ImDrawList& painter) {
        paint_role_tile(painter, r, reviewer, false, false);
        EXPECT_GT(ui::testing::bounds_of(painter, kIdleTileBorder).count, 0);
    });
    run_frame([&](ImDrawList& painter) {
        paint_role_tile(painter, r, reviewer, false, true);
        EXPECT_EQ(ui::testing::bounds_of(painter, kIdleTileBorder).count, 0);
        EXPECT_GT(ui::testing::bounds_of(painter, reviewer).count, 0) << "the border in the role's colour";
    });
    // kNoRole is no index into the role colours, so the lookup has an answer of its own for it:
    // the accent colour.
    EXPECT_EQ(role_color(kNoRole), kAccent);
}

// Checks the placement of the links popup from its layout alone, with no frame drawn. The two
// counts passed are the link rows and the role tiles, and the last argument is the display size.
TEST_F(CollaborationViewTest, PopupWithManyLinksStaysOnTheDisplay) {
    const ui::Rect button{400, 500, 496, 530};
    // With one row and a 2000-high display there is room under the button, so the popup's top is
    // 530 + 4 = 534.
    const WorkflowPopupLayout few = workflow_popup_layout(button, kPopupMinWidth, 1, 1, {1300, 2000});
    EXPECT_EQ(few.window.top, button.bottom + 4) << "below the button when it fits";
    // Twelve rows on a 900-high display do not fit under a button that ends at 530. The popup then
    // moves to the button's right, keeps 8 from the display's top and bottom, and gives the links
    // an area shorter than their rows.
    const WorkflowPopupLayout many = workflow_popup_layout(button, kPopupMinWidth, 12, 3, {1300, 900});
    EXPECT_GE(many.window.top, 8.0f);
    EXPECT_LE(many.window.bottom, 900.0f - 8.0f);
    EXPECT_LT(many.links_area.height(), 12 * kLinkRowHeight) << "the rows scroll";
    EXPECT_GE(many.links_area.height(), kLinkRowHeight) << "at least one row shows";
    EXPECT_GE(many.window.left, button.right) << "beside the button";

    // A button near the display's right edge keeps the popup under it, moved left onto the display.
    const ui::Rect right_edge{1150, 500, 1246, 530};
    const WorkflowPopupLayout moved = workflow_popup_layout(right_edge, kPopupMinWidth, 1, 1, {1300, 2000});
    EXPECT_EQ(moved.window.top, right_edge.bottom + 4);
    // Below the button there is still room, so the popup is not put beside it. It is shifted left
    // until its right edge is at 1300 - 8 = 1292.
    EXPECT_FLOAT_EQ(moved.window.right, 1300.0f - 8.0f);
    // Compares the button's distance from the popup's right edge with that of the unshifted popup.
    // A shift applied to the window but not to its controls would change this distance.
    EXPECT_FLOAT_EQ(moved.choose_button.right - moved.window.right, few.choose_button.right - few.window.right)
        << "its controls move with it";
}

// Clicks on the board: a role toggle sends the agent's specialties; the links
// popup's "Choose target on canvas" and a click on the other card send the route.
TEST_F(CollaborationViewTest, BoardClicksBecomeCommands) {
    // The popup's layout is worked out again below for a 1300 × 900 display. The drawn popup has
    // to see the same size, or the clicks computed from that layout would miss its controls.
    window_size_ = ImVec2(1300, 900);
    ImGui::GetIO().DisplaySize = ImVec2(1300, 900);
    CollaborationViewInput input = ada_and_bo();
    CollaborationEditors editors;
    const ui::Rect central{0, 0, 1300, 900};
    const BoardLayout board = collaboration_board_layout(central, 2, false);
    std::optional<CollaborationCommand> command;
    double now = 1.0;
    // Plays one click as three frames: pointer over the spot, button down, button up. ImGui
    // settles which window is hovered from the windows of the frame before, and a button reports
    // its click on release, so a single frame would not do.
    auto click = [&](ui::Vec2 at) {
        command.reset();
        for (bool down : {false, true, false}) {
            run_frame(
                [&](ImDrawList&) {
                    auto made = draw_collaboration_board(*frame_, central, editors, BoardInput{&input, now});
                    // The board returns a command in the frame that makes it and nothing in the
                    // others, so an empty result must not overwrite one already caught.
                    if (made) command = made;
                },
                ImVec2(at.x, at.y), down);
        }
    };
    const DeskCardLayout bo = desk_card_layout(board.cards[1]);
    // The toggles follow the role index, and index 2 is Builder.
    click(bo.toggles[2].center());
    ASSERT_TRUE(command);
    // get_if gives null when the command is of another kind, and the assertion after it stops the
    // test before the pointer is used.
    const auto* roles = std::get_if<SpecialtiesCommand>(&*command);
    ASSERT_TRUE(roles);
    EXPECT_EQ(roles->agent, AgentId{12});
    // Bo had no roles, so switching Builder on gives a set with that one role. The board changes
    // nothing in `input` itself, which is why the test writes the new role there further down.
    EXPECT_EQ(roles->roles, (SpecialtySet{Specialty::Builder}));
    EXPECT_EQ(roles->expected_revision, "r1");

    // The workspace confirms: Bo is a builder at the next revision.
    input.graph.specialties[storage::AgentId{12}] = {Specialty::Builder};
    input.revision = "r2";
    now = 2.0;
    const DeskCardLayout ada = desk_card_layout(board.cards[0]);
    click(ada.links_button.center());
    EXPECT_TRUE(editors.links_open[AgentId{11}]);
    // No links and one tile, "Any role", because Ada has neither links nor roles. These counts
    // must match what the board draws for her, since they decide where the controls lie.
    const WorkflowPopupLayout popup = workflow_popup_layout(ada.links_button, kPopupMinWidth, 0, 1, {1300, 900});
    click(popup.directions[1].center());
    EXPECT_EQ(editors.forms[AgentId{11}].direction, RouteDirection::HandOff);
    // Choosing the target on the canvas sends nothing yet. It starts the route builder, which
    // waits for a click on another agent's card.
    click(popup.choose_button.center());
    ASSERT_TRUE(editors.builder);
    click({board.cards[1].center().x, board.cards[1].top + 20});
    ASSERT_TRUE(command);
    const auto* graph = std::get_if<GraphCommand>(&*command);
    ASSERT_TRUE(graph);
    ASSERT_EQ(graph->graph.links.size(), 1u);
    // The source role is empty because no role tile was picked for Ada, and the label is empty
    // because none was typed. The target role comes from Bo's card, not from the form.
    EXPECT_EQ(graph->graph.links[0], (Link{storage::AgentId{11}, storage::AgentId{12}, "", LinkKind::Handoff, std::nullopt, Specialty::Builder}))
        << "Bo's one role is taken at once";
    // Sending the route also ends the builder, so a later click on a card does not add a second
    // link.
    EXPECT_FALSE(editors.builder);
}

// A collaboration command the workspace refuses leaves its outcome on the
// status line in the outcome's display form.
TEST_F(CollaborationViewTest, ARefusedCollaborationCommandIsShownInItsDisplayForm) {
    window_size_ = ImVec2(1300, 900);
    ImGui::GetIO().DisplaySize = ImVec2(1300, 900);
    storage::Settings settings;
    storage::Workspace w;
    // One workspace with one room, and the ids used by the view input above: workspace 5 and group
    // 6. The two profiles below carry the same numbers, which puts both agents on this workspace's
    // board.
    w.id = storage::WorkspaceId{5};
    w.name = "Mill";
    w.groups = {"Room"};
    w.group_ids = {storage::GroupId{6}};
    w.seats = {4};
    settings.workspaces = {w};
    for (std::uint64_t id : {11, 12}) {
        storage::ConversationProfile kept;
        kept.agent_id = id;
        kept.name = id == 11 ? "Ada" : "Bo";
        kept.workspace_id = 5;
        kept.group_id = 6;
        settings.conversations.push_back(kept);
    }
    std::string status;
    std::vector<workspace_net::Action> sent;
    // The context holds pointers to `settings` and `status`, so both must live as long as it is
    // used. The board writes the line checked at the end through the last one.
    app::CampusCollaborationContext context{&settings, 0, nullptr, nullptr, true, {}, &status};
    // Takes the place of the workspace: it records each action and answers at once with a refusal,
    // so the outcome reaches the board within the same draw call.
    context.execute = [&](const workspace_net::Action& action) {
        sent.push_back(action);
        return window::WorkspaceCommandOutcome::refused("Workspace changed; refresh before changing roles");
    };
    const std::unique_ptr<app::CampusCollaboration> board = app::make_campus_collaboration();
    const ui::Rect central{0, 0, 1300, 900};
    const DeskCardLayout bo = desk_card_layout(collaboration_board_layout(central, 2, false).cards[1]);
    for (bool down : {false, true, false})
        run_frame([&](ImDrawList&) { board->draw(*frame_, central, context); },
                  ImVec2(bo.toggles[2].center().x, bo.toggles[2].center().y), down);
    // One click over three frames must send one action, not one for each frame in which the button
    // is down or hovered. The check also guards the access to sent[0].
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<workspace_net::Action::AgentSpecialties>(sent[0].value));
    // The display form is the outcome's name with its message in quotes and brackets, not the bare
    // message.
    EXPECT_EQ(status, "Refused(\"Workspace changed; refresh before changing roles\")");
}

// The role tiles of the links popup: "Any role" first, then the agent's roles
// in index order; the grid row ends after its column count; a click picks the
// tile's role, the selected tile too.
TEST_F(CollaborationViewTest, RoleTilesOfferAnyRoleThenTheAgentsRolesInIndexOrder) {
    // The narrowest width for three columns plus 10 to spare: padding on both sides, three tiles
    // and the two gaps of 6 between them. A fourth column would need a further tile and gap.
    const float three_columns = 2 * kPopupPadding + 3 * kRoleTileWidth + 2 * 6.0f + 10.0f;
    const WorkflowPopupLayout three = workflow_popup_layout({0, 0, 96, 30}, three_columns, 0, 6, {1300, 2000});
    ASSERT_EQ(three.role_tiles.size(), 6u);
    for (std::size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(three.role_tiles[i].width(), kRoleTileWidth);
        EXPECT_EQ(three.role_tiles[i].height(), kRoleTileHeight);
        // With three columns, tiles 0 to 2 share the top of tile 0 and tiles 3 to 5 that of tile
        // 3. The left edge goes by i % 3, so tile 4 stands in the second row under tile 1.
        EXPECT_EQ(three.role_tiles[i].top, three.role_tiles[i < 3 ? 0 : 3].top) << i;
        EXPECT_EQ(three.role_tiles[i].left, three.role_tiles[i % 3].left) << i;
    }
    EXPECT_GT(three.role_tiles[3].top, three.role_tiles[0].bottom) << "\"Any role\" and two roles, then three";
    // An agent without roles still gets a single tile, "Any role".
    EXPECT_EQ(workflow_popup_layout({0, 0, 96, 30}, kPopupMinWidth, 0, 1, {1300, 2000}).role_tiles.size(), 1u);

    window_size_ = ImVec2(1300, 900);
    ImGui::GetIO().DisplaySize = ImVec2(1300, 900);
    CollaborationViewInput input = ada_and_bo();
    // Five roles written out of index order, so that tiles shown in the written order would fail.
    // With "Any role" in front they make the six tiles passed to the layout below.
    input.graph.specialties[storage::AgentId{12}] = {Specialty::Explorer, Specialty::Planner, Specialty::Reviewer,
                                                     Specialty::Builder, Specialty::Writer};
    CollaborationEditors editors;
    const ui::Rect central{0, 0, 1300, 900};
    const BoardLayout board = collaboration_board_layout(central, 2, false);
    auto click = [&](ui::Vec2 at) {
        for (bool down : {false, true, false})
            run_frame([&](ImDrawList&) { (void)draw_collaboration_board(*frame_, central, editors, BoardInput{&input, 1.0}); },
                      ImVec2(at.x, at.y), down);
    };
    const DeskCardLayout bo = desk_card_layout(board.cards[1]);
    click(bo.links_button.center());
    ASSERT_TRUE(editors.links_open[AgentId{12}]);
    const WorkflowPopupLayout popup = workflow_popup_layout(bo.links_button, kPopupMinWidth, 0, 6, {1300, 900});
    ASSERT_EQ(popup.role_tiles.size(), 6u);
    // What each tile must set, by tile position. An empty optional is "Any role"; the others climb
    // in role index from Planner to Explorer.
    const std::optional<Specialty> order[] = {std::nullopt,       Specialty::Planner,  Specialty::Builder,
                                              Specialty::Writer,  Specialty::Reviewer, Specialty::Explorer};
    // The jumbled order makes each click but the last change the selection, so a click that did
    // nothing would be noticed. The second 0 clicks "Any role" while it is already selected.
    for (std::size_t i : {3u, 1u, 5u, 2u, 4u, 0u, 0u}) {
        click(popup.role_tiles[i].center());
        EXPECT_EQ(editors.forms[AgentId{12}].source_role, order[i]) << i;
    }
    click(popup.role_tiles[4].center());
    click(popup.role_tiles[4].center());
    EXPECT_EQ(editors.forms[AgentId{12}].source_role, Specialty::Reviewer) << "the selected tile picks itself again";
}

// The links popup is a popup: Escape or a click anywhere else closes it; a
// click inside it or on its own button does not; its rows' three buttons
// all lie inside the row.
TEST_F(CollaborationViewTest, TheLinksPopupClosesOnEscapeAndOnAClickElsewhere) {
    window_size_ = ImVec2(1300, 900);
    ImGui::GetIO().DisplaySize = ImVec2(1300, 900);
    CollaborationViewInput input = ada_and_bo();
    input.graph.specialties[storage::AgentId{11}] = {Specialty::Planner};
    input.graph.specialties[storage::AgentId{12}] = {Specialty::Builder};
    input.graph.links = {Link{storage::AgentId{11}, storage::AgentId{12}, "Plan review", LinkKind::Handoff, Specialty::Planner, Specialty::Builder}};
    CollaborationEditors editors;
    const ui::Rect central{0, 0, 1300, 900};
    const BoardLayout board = collaboration_board_layout(central, 2, false);
    auto frame_at = [&](ui::Vec2 at, bool down, bool escape = false) {
        // The key state is set before the frame because ImGui reads it when the frame begins.
        // Clearing it afterwards makes Escape a press of one frame, so that the next frame does
        // not see it still held.
        ImGui::GetIO().KeysDown[ui::key::ESCAPE] = escape;
        run_frame([&](ImDrawList&) { (void)draw_collaboration_board(*frame_, central, editors, BoardInput{&input, 1.0}); },
                  ImVec2(at.x, at.y), down);
        ImGui::GetIO().KeysDown[ui::key::ESCAPE] = false;
    };
    auto click = [&](ui::Vec2 at) {
        for (bool down : {false, true, false}) frame_at(at, down);
    };
    const DeskCardLayout ada = desk_card_layout(board.cards[0]);
    click(ada.links_button.center());
    ASSERT_TRUE(editors.links_open[AgentId{11}]);
    const WorkflowPopupLayout popup = workflow_popup_layout(ada.links_button, kPopupMinWidth, 1, 1, {1300, 900});
    // Inside: the popup's heading stays.
    click({popup.window.left + 20, popup.window.top + 12});
    EXPECT_TRUE(editors.links_open[AgentId{11}]);
    // "Remove" ends 8 inside its row, where a click takes the link away.
    const ImGuiStyle& style = ImGui::GetStyle();
    // An ImGui button is as wide as its label plus the frame padding on both sides. Half of that,
    // taken from the button's right end, gives its centre whatever font is loaded.
    const float remove_width = ImGui::CalcTextSize("Remove").x + 2 * style.FramePadding.x;
    const ui::Rect row = popup.link_rows[0];
    const ui::Vec2 remove{row.right - 8 - remove_width / 2, row.top + 6 + ImGui::GetFrameHeight() / 2 - 2};
    // Written out instead of using `click`, which throws away the command that the board returns.
    std::optional<CollaborationCommand> command;
    for (bool down : {false, true, false}) {
        run_frame(
            [&](ImDrawList&) {
                if (auto made = draw_collaboration_board(*frame_, central, editors, BoardInput{&input, 1.0})) command = made;
            },
            ImVec2(remove.x, remove.y), down);
    }
    ASSERT_TRUE(command);
    const auto* graph = std::get_if<GraphCommand>(&*command);
    ASSERT_TRUE(graph);
    // The command carries the whole new graph and not just the change, so removing the one link
    // leaves an empty list.
    EXPECT_TRUE(graph->graph.links.empty());
    EXPECT_TRUE(editors.links_open[AgentId{11}]) << "a click inside keeps it open";
    // The pointer rests in the corner with no button down, so no click elsewhere can be what
    // closes the popup.
    frame_at({0, 0}, false, true);
    EXPECT_FALSE(editors.links_open[AgentId{11}]) << "Escape closes it";

    click(ada.links_button.center());
    ASSERT_TRUE(editors.links_open[AgentId{11}]);
    click({board.cards[1].right - 10, board.cards[1].bottom - 10});
    EXPECT_FALSE(editors.links_open[AgentId{11}]) << "a click elsewhere closes it";
    click(ada.links_button.center());
    EXPECT_TRUE(editors.links_open[AgentId{11}]);
    // This click lies outside the popup and also on its toggle. If both meanings took effect, the
    // popup would close and open again at once; ending closed shows that the click counts once.
    click(ada.links_button.center());
    EXPECT_FALSE(editors.links_open[AgentId{11}]) << "its button still toggles it";
}

}  // namespace
}  // namespace vantoril::campus::view

namespace vantoril::campus::view {
namespace {

// A host that draws the desks itself: the builder fills the overlay's route
// fields, and the host's desk pick becomes the route.
TEST_F(CollaborationViewTest, CanvasHostPicksTheTarget) {
    CollaborationViewInput input = ada_and_bo();
    input.graph.specialties[storage::AgentId{12}] = {Specialty::Reviewer};
    CollaborationViewInput card = input;
    // The subject tells the builder which agent the route starts from. It is set on a copy,
    // because the editors are later drawn with the plain input, as a host with its own desks would
    // do.
    card.subject = AgentId{11};
    CollaborationEditors editors;
    editors.builder = start_route_builder(RouteForm{"", std::nullopt, RouteDirection::Collaborate, std::nullopt}, card);
    CampusCollaborationOverlay overlay;
    std::optional<CollaborationCommand> command;
    // Nothing is picked yet, so the first draw makes no command. It fills the overlay with the
    // view's key, the source agent's desk and the kind of route, for the host to draw.
    run_frame([&](ImDrawList&) { command = draw_collaboration_editors(*frame_, {0, 0, 800, 600}, editors, input, overlay); });
    EXPECT_FALSE(command);
    EXPECT_EQ(overlay.key, std::optional<std::string>("local:5"));
    EXPECT_EQ(overlay.route_source, desk(100));
    EXPECT_TRUE(overlay.route_collaborate);
    // The host reports the desk that was picked and not an agent. The draw finds the agent through
    // the candidates: desk 101 belongs to Bo, agent 12.
    editors.canvas_pick = desk(101);
    run_frame([&](ImDrawList&) { command = draw_collaboration_editors(*frame_, {0, 0, 800, 600}, editors, input, overlay); });
    ASSERT_TRUE(command);
    // The form named no target role, so Bo's one role, Reviewer, is filled in. Both get and at
    // throw on a wrong command kind or an empty list, which fails the test instead of reading bad
    // memory.
    EXPECT_EQ(std::get<GraphCommand>(*command).graph.links.at(0),
              (Link{storage::AgentId{11}, storage::AgentId{12}, "", LinkKind::Collaborate, std::nullopt, Specialty::Reviewer}));
}

// Items run left to right and wrap to a new line when the width runs out,
// each centred in its line's height.
TEST(WrappingRow, ItemsWrapWhenTheWidthRunsOut) {
    struct Case {
        float right;
        std::vector<ui::Rect> want;
    };
    // The row starts at (10, 0), with gaps of 8 between items and 6 between lines. On one line the
    // items take x 10 to 38, 46 to 146 and 154 to 214; the line is 28 high, so the 14-high item
    // starts at (28 - 14) / 2 = 7.
    const std::vector<ui::Vec2> sizes = {{28, 28}, {100, 14}, {60, 20}};
    for (const Case& c : {
             Case{500, {{10, 0, 38, 28}, {46, 7, 146, 21}, {154, 4, 214, 24}}},
             Case{150, {{10, 0, 38, 28}, {46, 7, 146, 21}, {10, 34, 70, 54}}},
             Case{100, {{10, 0, 38, 28}, {10, 34, 110, 48}, {10, 54, 70, 74}}},
             Case{20, {{10, 0, 38, 28}, {10, 34, 110, 48}, {10, 54, 70, 74}}},  // one a line, however narrow
         }) {
        const std::vector<ui::Rect> at = lay_out_wrapping_row({10, 0}, c.right, sizes, {8, 6});
        ASSERT_EQ(at.size(), c.want.size()) << c.right;
        for (std::size_t k = 0; k < at.size(); ++k) {
            EXPECT_FLOAT_EQ(at[k].left, c.want[k].left) << c.right << " item " << k;
            EXPECT_FLOAT_EQ(at[k].top, c.want[k].top) << c.right << " item " << k;
            EXPECT_FLOAT_EQ(at[k].right, c.want[k].right) << c.right << " item " << k;
            EXPECT_FLOAT_EQ(at[k].bottom, c.want[k].bottom) << c.right << " item " << k;
        }
    }
    EXPECT_TRUE(lay_out_wrapping_row({0, 0}, 10, {}, {8, 6}).empty());
}

// The route banner keeps its icon, hint and "Cancel link" on one line when
// they fit; on a narrow canvas the button goes under the hint and the
// banner grows to hold it, and the button still ends the builder.
TEST_F(CollaborationViewTest, TheRouteBannerWrapsOnANarrowCanvas) {
    CollaborationViewInput input = ada_and_bo();
    CollaborationViewInput card = input;
    card.subject = AgentId{11};
    CollaborationEditors editors;
    editors.builder =
        start_route_builder(RouteForm{"", std::nullopt, RouteDirection::Collaborate, Specialty::Reviewer}, card);
    CampusCollaborationOverlay overlay;
    RouteBannerLayout wide, narrow;
    // Narrow: the button passes the row's right edge by half its width.
    float narrow_right = 0.0f;
    run_frame([&](ImDrawList&) {
        wide = route_banner_layout({0, 0, 2000, 34}, true);
        // With the limit in the middle of the button, the icon and the hint still fit and the
        // button alone does not. Taking it from the wide layout keeps this true for whatever font
        // measures the text.
        narrow_right = wide.cancel.left + wide.cancel.width() / 2;
        narrow = route_banner_layout({0, 0, narrow_right, 34}, true);
    });
    ASSERT_TRUE(wide.icon && narrow.icon);
    EXPECT_LT(wide.icon->right, wide.hint.left);
    EXPECT_LT(wide.hint.right, wide.cancel.left) << "one line";
    // The button starts above the hint's lower edge, so the two share a line, and the row stays
    // within the height of 34 it was given.
    EXPECT_LT(wide.cancel.top, wide.hint.bottom);
    EXPECT_LE(wide.bottom, 34.0f);
    EXPECT_GT(narrow.cancel.top, narrow.hint.bottom) << "the button on the next line";
    // A wrapped button starts at the row's left edge, which is 0 here, and the layout's bottom
    // grows past 34 to take in the second line.
    EXPECT_FLOAT_EQ(narrow.cancel.left, 0.0f);
    EXPECT_GT(narrow.bottom, 34.0f);

    // Drawn over a narrow canvas: the banner's window holds the second line.
    const ui::Rect central{0, 0, kManagerCardWidth + 16.0f + 10.0f + narrow_right + 10.0f, 600};
    run_frame([&](ImDrawList&) { draw_collaboration_editors(*frame_, central, editors, input, overlay); });
    const ImGuiWindow* banner = ImGui::FindWindowByName("##route-banner");
    ASSERT_NE(banner, nullptr);
    EXPECT_GT(banner->Size.y, kBoardHeadingHeight);
    const RouteBannerLayout drawn =
        route_banner_layout({central.left + kManagerCardWidth + 26.0f, 0, central.right - 10.0f, 34}, true);
    // Confirms that the button has wrapped in this layout too before its centre is used as the
    // place to click.
    ASSERT_GT(drawn.cancel.top, drawn.hint.bottom);
    ASSERT_TRUE(editors.builder);
    const ui::Vec2 button = drawn.cancel.center();
    for (bool down : {false, true, false})
        run_frame([&](ImDrawList&) { draw_collaboration_editors(*frame_, central, editors, input, overlay); },
                  ImVec2(button.x, button.y), down);
    EXPECT_FALSE(editors.builder) << "\"Cancel link\" on its own line ends the builder";
}

}  // namespace
}  // namespace vantoril::campus::view

namespace vantoril::campus::view {
namespace {

// Eight desks are more than a 700-high canvas shows. The board keeps no scroll position itself
// here: it reads and writes the caller's float, which lets the test carry it from frame to frame.
TEST_F(CollaborationViewTest, WheelScrollsDesksThatDoNotFit) {
    window_size_ = ImVec2(1300, 700);
    ImGui::GetIO().DisplaySize = ImVec2(1300, 700);
    CollaborationViewInput input;
    input.key = "local:5";
    input.revision = "r1";
    for (std::uint64_t i = 0; i < 8; ++i) input.candidates.push_back({"Agent", "Room", AgentId{10 + i}, desk(100 + i), storage::GroupId{6}});
    CollaborationEditors editors;
    float scroll = 0.0f;
    const ui::Rect central{0, 0, 1300, 700};
    const BoardLayout board = collaboration_board_layout(central, 8, false);
    // A negative wheel value scrolls down, and 3 steps give 120, so one step moves 40. ImGui
    // clears the wheel when the frame ends, so it has to be set again before the next frame.
    ImGui::GetIO().MouseWheel = -3.0f;
    run_frame([&](ImDrawList&) { (void)draw_collaboration_board(*frame_, central, editors, BoardInput{&input, 1.0, &scroll}); },
              ImVec2(600, 400));
    EXPECT_FLOAT_EQ(scroll, 120.0f);
    // Sixty more steps would add 2400. The offset stops where the last card's bottom, plus the
    // card padding, meets the bottom of the 700-high canvas.
    ImGui::GetIO().MouseWheel = -60.0f;
    run_frame([&](ImDrawList&) { (void)draw_collaboration_board(*frame_, central, editors, BoardInput{&input, 1.0, &scroll}); },
              ImVec2(600, 400));
    EXPECT_FLOAT_EQ(scroll, board.cards.back().bottom + kDeskCardPadding - 700.0f) << "down to the last row, no further";
}

}  // namespace
}  // namespace vantoril::campus::view

namespace vantoril::campus::view {
namespace {

// The LINK DETAILS panel opens 280 high over a 600-point canvas; its top edge
// drags it taller or shorter, within 100 to 0.6 × the canvas height.
TEST_F(CollaborationViewTest, TheLinkDetailsPanelResizesByItsTopEdgeWithinItsRange) {
    struct Case {
        float available;
        std::optional<float> dragged;
        float height;
    };
    // On 600 the upper limit is 0.6 × 600 = 360, so a drag to 900 gives 360 and one to 20 gives
    // 100. On 150, 0.6 × the height is just 90, yet the panel still keeps its minimum of 100.
    for (const Case c : {Case{600, std::nullopt, 280}, Case{600, 330.0f, 330}, Case{600, 900.0f, 360},
                         Case{600, 20.0f, 100}, Case{150, std::nullopt, 120}, Case{150, 40.0f, 100}})
        EXPECT_EQ(link_details_panel_height(c.available, c.dragged), c.height) << c.available;

    window_size_ = ImVec2(800, 600);
    CollaborationViewInput input = ada_and_bo();
    const Link link{storage::AgentId{11}, storage::AgentId{12}, "Plan review", LinkKind::Handoff, std::nullopt, std::nullopt};
    input.graph.links = {link};
    CollaborationEditors editors;
    request_link_details(editors, input.key, link);
    CampusCollaborationOverlay overlay;
    const ui::Rect central{0, 0, 800, 600};
    auto frame_at = [&](float y, bool down) {
        run_frame([&](ImDrawList&) { (void)draw_collaboration_editors(*frame_, central, editors, input, overlay); },
                  ImVec2(400, y), down);
    };
    // The default height: its top edge at 600 - 280.
    frame_at(100, false);
    ASSERT_TRUE(editors.details);
    // The height stays unset until the user drags, so that an untouched panel follows the default
    // for whatever canvas it is on.
    EXPECT_FALSE(editors.details_height);
    // Drag the edge 50 up: 330 high. The pointer comes to the edge in the
    // frame the button goes down; that jump is no part of the drag.
    const float edge = 600 - 280 + kDetailsResizeGrip / 2;
    frame_at(edge, true);
    frame_at(edge - 50, true);
    frame_at(edge - 50, false);
    ASSERT_TRUE(editors.details_height);
    EXPECT_EQ(link_details_panel_height(600, editors.details_height), 330.0f);
    // Far down: no shorter than 100.
    frame_at(edge - 50, true);
    frame_at(590, true);
    frame_at(590, false);
    EXPECT_EQ(link_details_panel_height(600, editors.details_height), 100.0f);
    // A press below the edge, inside the panel, resizes nothing.
    const std::optional<float> kept = editors.details_height;
    // The panel now covers y 500 to 600. The press at 560 is inside it and well below the grip, so
    // the move of 40 upwards while the button is held must leave the stored height alone.
    frame_at(560, false);
    frame_at(560, true);
    frame_at(520, true);
    frame_at(520, false);
    EXPECT_EQ(editors.details_height, kept);
    EXPECT_TRUE(editors.details) << "the panel stays open";
}

// The LINK DETAILS panel over the campus of a 1380 × 850 window and of a
// 960 × 600 one shows its title, its "Close" and the start of its text whole
// and apart; what does not fit scrolls.
TEST_F(CollaborationViewTest, TheLinkDetailsPanelShowsItsTitleCloseAndTextAtBothSizes) {
    CollaborationViewInput input = ada_and_bo();
    const Link link{storage::AgentId{11}, storage::AgentId{12}, "Plan review", LinkKind::Handoff, std::nullopt, std::nullopt};
    input.graph.links = {link};
    for (const ui::Rect central : {ui::Rect{230, 41, 1380, 767}, ui::Rect{230, 41, 960, 517}}) {
        SCOPED_TRACE(central.right);
        window_size_ = ImVec2(central.right, central.bottom + 80);
        ImGui::GetIO().DisplaySize = window_size_;
        // New editors for each canvas size, so no scroll position, height or open state from the
        // first size carries over to the second.
        CollaborationEditors editors;
        request_link_details(editors, input.key, link);
        CampusCollaborationOverlay overlay;
        // ImGui takes a window's content size from the frame before, so the panel needs a few
        // frames before its scrolling and clipping settle. The glyphs examined below are those of
        // the last frame.
        for (int i = 0; i < 3; ++i)
            run_frame([&](ImDrawList&) { (void)draw_collaboration_editors(*frame_, central, editors, input, overlay); });
        const ImRect shown(central.left, central.top, central.right, central.bottom);
        const auto runs = ui::testing::drawn_glyphs();
        std::vector<ImRect> parts;
        for (const char* label : {"LINK DETAILS", "Close", "Typed rules automatically route"}) {
            const std::optional<ui::testing::DrawnText> drawn = ui::testing::find_drawn(runs, label, shown);
            ASSERT_TRUE(drawn) << label;
            EXPECT_TRUE(drawn->shown) << label << " is cut";
            parts.push_back(drawn->bounds);
        }
        // Compares each pair of the three texts once. Any overlap would mean that the heading, the
        // button and the rule text are drawn over one another.
        for (std::size_t i = 0; i < parts.size(); ++i)
            for (std::size_t j = i + 1; j < parts.size(); ++j) EXPECT_FALSE(parts[i].Overlaps(parts[j])) << i << " over " << j;
    }
}

// Escape closes the LINK DETAILS panel as its "Close" does.
TEST_F(CollaborationViewTest, EscapeClosesTheLinkDetailsPanel) {
    window_size_ = ImVec2(800, 600);
    CollaborationViewInput input = ada_and_bo();
    const Link link{storage::AgentId{11}, storage::AgentId{12}, "Plan review", LinkKind::Handoff, std::nullopt, std::nullopt};
    input.graph.links = {link};
    CollaborationEditors editors;
    request_link_details(editors, input.key, link);
    CampusCollaborationOverlay overlay;
    auto frame_with = [&](bool escape) {
        ImGui::GetIO().KeysDown[ui::key::ESCAPE] = escape;
        run_frame([&](ImDrawList&) { (void)draw_collaboration_editors(*frame_, {0, 0, 800, 600}, editors, input, overlay); },
                  ImVec2(400, 500));
    };
    // The panel is drawn twice without the key first, so that it is open and settled, with the
    // pointer over it, before Escape arrives.
    frame_with(false);
    frame_with(false);
    ASSERT_TRUE(editors.details);
    frame_with(true);
    frame_with(false);
    EXPECT_FALSE(editors.details) << "Escape closed it";
}

// The LINK DETAILS panel's top edge and border are RGBA (0, 119, 128, 128)
// premultiplied, and the saved rule's heading is in the bold face.
TEST_F(CollaborationViewTest, TheLinkDetailsPanelsEdgeIsPremultipliedAndItsSavedRuleStrong) {
    window_size_ = ImVec2(800, 600);
    CollaborationViewInput input = ada_and_bo();
    const Link link{storage::AgentId{11}, storage::AgentId{12}, "", LinkKind::Handoff, std::nullopt, std::nullopt};
    input.graph.links = {link};
    LinkRule rule;
    rule.link = link;
    rule.trigger = RuleTrigger::Blocked;
    rule.text = "Escalate";
    input.graph.rules = {rule};
    CollaborationEditors editors;
    request_link_details(editors, input.key, link);
    CampusCollaborationOverlay overlay;
    const ImFont* bold = fonts_.font(ui::FontFamily::ProportionalBold, ImGui::GetFontSize());
    // The bold face must differ from the atlas's first font. If it were the same one, the glyph
    // search below would also match plain text and prove nothing.
    ASSERT_TRUE(bold && bold != ImGui::GetIO().Fonts->Fonts[0]);
    // The lookup without fallback returns null for a missing glyph, so a font that lacks the
    // letter fails here and is not matched through its replacement glyph.
    const ImFontGlyph* strong_c = bold->FindGlyphNoFallback('C');
    ASSERT_TRUE(strong_c);
    const ImFont* heading = fonts_.font(fonts_.text_style(ui::TextStyle::Heading));
    ASSERT_TRUE(heading);
    const ImFontGlyph* heading_k = heading->FindGlyphNoFallback('K');
    ASSERT_TRUE(heading_k);
    int edge = 0;
    bool strong = false, headed = false;
    run_frame([&](ImDrawList&) {
        (void)draw_collaboration_editors(*frame_, {0, 0, 800, 600}, editors, input, overlay);
        for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows) {
            // ImGui builds a child window's name from its parent's, so searching for part of the
            // name also finds the panel's child windows, which have draw lists of their own.
            if (!w->DrawList || std::string_view(w->Name).find("link-details") == std::string_view::npos) continue;
            // A strip three points high around the panel's top edge at 600 - 280 = 320, so this
            // colour used elsewhere in the panel does not count.
            edge += vertices_in(*w->DrawList, ui::Color32{0, 119, 128, 128}, {0, 319, 800, 322});
            for (const ImDrawVert& v : w->DrawList->VtxBuffer) {
                // A glyph's place in the font atlas identifies both the letter and the face. A
                // vertex with the same texture corner as the bold 'C' shows that this very glyph
                // was drawn; the heading's 'K' is found in the same way.
                strong |= v.uv.x == strong_c->U0 && v.uv.y == strong_c->V0;
                headed |= v.uv.x == heading_k->U0 && v.uv.y == heading_k->V0;
            }
        }
    });
    EXPECT_TRUE(headed) << "\"LINK DETAILS\" in the heading style";
    EXPECT_GT(edge, 0) << "the top edge, in the straight form of the premultiplied colour";
    EXPECT_TRUE(strong) << "\"Current saved rule\" in the bold face";
}

// Typing in the rule text of an "Approved" rule makes it a draft: the save
// button's label follows.
TEST_F(CollaborationViewTest, TypingARulesWordingMakesItADraft) {
    window_size_ = ImVec2(800, 1200);
    ImGui::GetIO().DisplaySize = ImVec2(800, 1200);
    CollaborationViewInput input = ada_and_bo();
    const Link link{storage::AgentId{11}, storage::AgentId{12}, "", LinkKind::Handoff, std::nullopt, std::nullopt};
    input.graph.links = {link};
    // The rule starts with exactly the built-in wording for its trigger, so whatever changes
    // afterwards comes from the typing. With other wording it might be a draft from the start.
    input.graph.rules = {LinkRule{link, std::string(rule_interpretation_text(RuleTrigger::Approved)),
                                  RuleTrigger::Approved, std::nullopt}};
    CollaborationEditors editors;
    // 720 is 0.6 × 1200, the tallest the panel may be on this canvas. A larger number would be cut
    // back to it.
    editors.details_height = 720.0f;  // tall enough to show the whole editor
    request_link_details(editors, input.key, link);
    CampusCollaborationOverlay overlay;
    const ui::Rect central{0, 0, 800, 1200};
    auto frame_at = [&](ImVec2 pointer, bool down) {
        run_frame([&](ImDrawList&) { (void)draw_collaboration_editors(*frame_, central, editors, input, overlay); },
                  pointer, down);
    };
    frame_at(ImVec2(-1, -1), false);
    ImGuiWindow* panel = ImGui::FindWindowByName("##link-details");
    ASSERT_TRUE(panel);
    // ImGui derives an item's id by hashing its label with the window's id as the seed. This gives
    // the id of an item placed directly in the panel; an item under a pushed id or in a child
    // window would have a different one.
    auto id_of = [&](const char* label) { return ImHashStr(label, 0, panel->ID); };
    // Where the pointer, moved down the panel at `x`, hovers the item first.
    auto find_item = [&](float x, ImGuiID id) -> std::optional<ImVec2> {
        // Each step draws a whole frame with the pointer 3 lower and then reads which item ImGui
        // found under it. Searching this way keeps the test free of fixed positions inside the
        // panel. The step must stay smaller than the items are high.
        for (float y = panel->Pos.y + 2; y < panel->Pos.y + panel->Size.y; y += 3) {
            frame_at(ImVec2(x, y), false);
            if (GImGui->HoveredId == id) return ImVec2(x, y);
        }
        return std::nullopt;
    };
    EXPECT_FALSE(find_item(20, id_of("Save automatic rule"))) << "\"Edit rule\" starts closed";
    // ImGui keeps the open state of a collapsible header in the window's storage under the
    // header's id, where 1 means open.
    panel->StateStorage.SetInt(id_of("Edit rule"), 1);  // opened as a click would
    EXPECT_TRUE(find_item(20, id_of("Save automatic rule")));

    const std::optional<ImVec2> at = find_item(400, id_of("##rule-text"));
    ASSERT_TRUE(at) << "the rule's text field is on the panel";
    frame_at(*at, true);
    frame_at(*at, false);
    // A text field stays the active item after the button is released, unlike a push button. Typed
    // characters go to the active item, so the next step depends on this.
    ASSERT_EQ(GImGui->ActiveId, id_of("##rule-text")) << "the click gave the field the keyboard";
    // The character is queued and reaches the field in the next frame, hence the draw right after
    // it.
    ImGui::GetIO().AddInputCharacter('!');
    frame_at(*at, false);
    ASSERT_TRUE(editors.details);
    EXPECT_EQ(editors.details->draft.trigger, RuleTrigger::Custom);
    // One character longer means that '!' was added and nothing replaced. Where it went depends on
    // the spot clicked, so the next check looks for it anywhere in the text.
    EXPECT_EQ(editors.details->draft.text.size(), rule_interpretation_text(RuleTrigger::Approved).size() + 1);
    EXPECT_NE(editors.details->draft.text.find('!'), std::string::npos);
    // The pointer search reads the button's label through its id: the draft label must now be
    // found, and the automatic one must be gone.
    EXPECT_TRUE(find_item(20, id_of("Save draft")));
    EXPECT_FALSE(find_item(20, id_of("Save automatic rule")));
}

// The LINK DETAILS panel names each end: the candidate's name, else "Agent
// <id>", over the role's name in its colour, "Any role" muted.
TEST_F(CollaborationViewTest, RuleParticipantsShowTheirRoleColours) {
    const struct {
        std::optional<Specialty> role;
        std::uint32_t rgb;
    } table[] = {{Specialty::Orchestrator, 0xA78BFA}, {Specialty::Planner, 0x60A5FA}, {Specialty::Builder, 0xFB923C},
                 {Specialty::Writer, 0xF472B6},       {Specialty::Reviewer, 0x34D399}, {Specialty::Explorer, 0x22D3EE},
                 {Specialty::Watcher, 0x818CF8},      {Specialty::Advisor, 0xFBBF24},  {std::nullopt, 0xA0A0AA}};
    for (const auto& row : table) EXPECT_EQ(rule_participant_colour(row.role), ui::Color32::rgb(row.rgb));

    window_size_ = ImVec2(800, 600);
    CollaborationViewInput input;
    input.key = "local:5";
    input.revision = "r1";
    input.can_edit = true;
    input.candidates = {{"Ada", "Room", AgentId{11}, desk(100), storage::GroupId{6}}};
    // Agent 12 has no candidate row; the source has no role.
    const Link link{storage::AgentId{11}, storage::AgentId{12}, "", LinkKind::Handoff, std::nullopt, Specialty::Reviewer};
    input.graph.links = {link};
    CollaborationEditors editors;
    request_link_details(editors, input.key, link);
    CampusCollaborationOverlay overlay;
    const ui::Rect central{0, 0, 800, 600};
    int muted = 0;
    run_frame([&](ImDrawList&) {
        (void)draw_collaboration_editors(*frame_, central, editors, input, overlay);
        // The ends' row: under the heading at the panel's top (600 - 280),
        // in whichever window's list the panel paints.
        const ui::Rect ends{0, 320, 400, 440};
        // Which window holds the text is left open, so the muted vertices are added up over all
        // draw lists. The box keeps out the same colour used lower in the panel or in its right
        // half.
        for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
            if (w->DrawList) muted += vertices_in(*w->DrawList, ui::Color32::rgb(0xA0A0AA), ends);
    });
    EXPECT_GT(muted, 0) << "\"Any role\" in #A0A0AA";
    // No candidate row names agent 12, so the name is built from the id; for agent 11 the row's
    // own name wins.
    EXPECT_EQ(agent_display_name(input, AgentId{12}), "Agent 12");
    EXPECT_EQ(agent_display_name(input, AgentId{11}), "Ada");
}

}  // namespace
}  // namespace vantoril::campus::view

// The role picture and its texture: the built-in image's tiles, the part of
// the texture each role paints, the tint, and one decode per window memory.
#include <cmath>

#include "features/campus/view/campus_memory.h"
#include "ui/image.h"
#include "ui/palette.h"

namespace vantoril::campus::view {
namespace {

class RoleArtTest : public ui::testing::HeadlessPainters {
protected:
    // A stand-in texture handle, so that the picture's draw command is told
    // apart from the font's.
    static constexpr ui::Texture kFake{42, 2048, 256};
    using Quad = ui::testing::ImageQuad;
    // The images the painter holds with the stand-in texture, in order.
    static std::vector<Quad> images(const ImDrawList& painter) { return ui::testing::images_of(painter, kFake.id); }
};

// The hue of a colour in degrees.
float hue_of(float r, float g, float b) {
    // The usual hue formula: the strongest channel picks the sector and the other two the place in
    // it. For (0, 119, 128) blue is strongest, so h = 4 + (0 - 119) / 128 = 3.07, or about 184
    // degrees. A common factor cancels out, so sums of channels serve as well as averages.
    const float hi = std::max({r, g, b}), lo = std::min({r, g, b});
    // A grey has no hue, and the division below would be by zero; it is reported as 0.
    if (hi == lo) return 0.0f;
    float h = hi == r ? (g - b) / (hi - lo) : hi == g ? 2.0f + (b - r) / (hi - lo) : 4.0f + (r - g) / (hi - lo);
    h *= 60.0f;
    // A red with more blue than green comes out negative: (255, 0, 128) gives about -30, which
    // becomes 330.
    return h < 0 ? h + 360.0f : h;
}
float hue_distance(float a, float b) {
    // Hue is a circle, so the shorter way round counts: 350 and 10 differ by 340 directly and by
    // 20 across zero.
    const float d = std::fabs(a - b);
    return std::min(d, 360.0f - d);
}

// Decodes the built-in picture and checks that each 256 × 256 tile matches its role index. It ties
// the order of the tiles to the order of role_color, on which the texture lookup by role depends.
TEST_F(RoleArtTest, ThePictureHoldsEightRoundedTilesInTheRolesColours) {
    const Result<ui::RgbaImage> decoded = ui::decode_image(role_art_png());
    ASSERT_TRUE(decoded) << decoded.error();
    // The size is asserted first because the pixel lookup below assumes rows of 2048 and tiles of
    // 256; with another size it would read the wrong pixels or run past the end.
    ASSERT_EQ(decoded->width, 2048);
    ASSERT_EQ(decoded->height, 256);
    auto pixel = [&](int x, int y) { return &decoded->pixels[(static_cast<std::size_t>(y) * 2048 + x) * 4]; };
    for (int role = 0; role < 8; ++role) {
        const int left = role * 256;
        EXPECT_EQ(pixel(left + 1, 1)[3], 0) << role << ": the corner is rounded off";
        EXPECT_EQ(pixel(left + 254, 254)[3], 0) << role;
        EXPECT_EQ(pixel(left + 128, 30)[3], 255) << role << ": the tile is opaque inside";
        // The bright pixels (pictogram and line) take the role's hue.
        double sum[3] = {};
        int bright = 0;
        for (int y = 0; y < 256; ++y)
            for (int x = left; x < left + 256; ++x) {
                const std::uint8_t* p = pixel(x, y);
                // Leaves out the see-through corners and the dark ground of the tile, so that the
                // hue comes from the drawing. A pixel counts if it is fully opaque and its
                // strongest channel is above 120.
                if (p[3] != 255 || std::max({p[0], p[1], p[2]}) <= 120) continue;
                for (int c = 0; c < 3; ++c) sum[c] += p[c];
                ++bright;
            }
        ASSERT_GT(bright, 2000) << role << ": a pictogram is drawn";
        const float hue = hue_of(static_cast<float>(sum[0]), static_cast<float>(sum[1]), static_cast<float>(sum[2]));
        int nearest = 0;
        // Finds the role whose colour is closest in hue to this tile, which must be the tile's
        // own. Comparing with the other roles avoids a fixed tolerance: the picture may differ
        // from the colour, but not so far that another role is nearer.
        for (int other = 0; other < 8; ++other) {
            const ui::Color32 c = role_color(static_cast<std::size_t>(other));
            const ui::Color32 n = role_color(static_cast<std::size_t>(nearest));
            if (hue_distance(hue, hue_of(c.r, c.g, c.b)) < hue_distance(hue, hue_of(n.r, n.g, n.b))) nearest = other;
        }
        EXPECT_EQ(nearest, role) << "tile " << role << " has hue " << hue;
    }
}

TEST_F(RoleArtTest, EachRolePaintsItsEighthOfTheTextureWithTheTint) {
    // With a handle already in the memory, the call draws with that one, and its id is what
    // `images` looks for.
    store_cached_texture(memory_, role_art_texture_id(), kFake);
    const ui::Color32 dimmed{82, 82, 82, 82};
    struct Case {
        std::size_t role;
        float u0, u1;
        ui::Color32 tint;
    };
    // The picture is eight tiles wide, so role r covers u from r / 8 to (r + 1) / 8: role 3 gives
    // 0.375 to 0.5. Roles 0 and 7 test both ends of the texture.
    for (const Case c : {Case{0, 0.0f, 0.125f, ui::WHITE}, Case{7, 0.875f, 1.0f, ui::WHITE}, Case{3, 0.375f, 0.5f, dimmed}}) {
        run_frame([&](ImDrawList& painter) {
            load_role_art_texture(*frame_, painter, {20, 30, 68, 78}, c.role, c.tint);
            const std::vector<Quad> drawn = images(painter);
            ASSERT_EQ(drawn.size(), 1u) << c.role;
            EXPECT_FLOAT_EQ(drawn[0].uv_min.x, c.u0) << c.role;
            EXPECT_FLOAT_EQ(drawn[0].uv_max.x, c.u1) << c.role;
            EXPECT_FLOAT_EQ(drawn[0].uv_min.y, 0.0f);
            EXPECT_FLOAT_EQ(drawn[0].uv_max.y, 1.0f);
            EXPECT_EQ(drawn[0].min.x, 20.0f);
            EXPECT_EQ(drawn[0].max.y, 78.0f);
            EXPECT_EQ(drawn[0].colour, ui::to_toolkit_color(c.tint)) << c.role;
        });
    }
    run_frame([&](ImDrawList& painter) {
        // This call draws single tiles, so for no role it adds nothing. The mosaic for that case
        // comes from paint_role_icon, tested below.
        load_role_art_texture(*frame_, painter, {20, 30, 68, 78}, kNoRole, ui::WHITE);
        EXPECT_TRUE(images(painter).empty()) << "no tile for no role";
    });
}

// With no role the icon is put together from four role tiles, each drawn in a quarter of the
// icon's rectangle.
TEST_F(RoleArtTest, NoRoleIsAMosaicOfFourTiles) {
    store_cached_texture(memory_, role_art_texture_id(), kFake);
    run_frame([&](ImDrawList& painter) {
        paint_role_icon(*frame_, painter, {0, 0, 48, 48}, kNoRole, ui::WHITE);
        const std::vector<Quad> drawn = images(painter);
        ASSERT_EQ(drawn.size(), 4u);
        struct Quarter {
            float left, top;
            std::size_t role;
        };
        // The 48-wide icon splits into quarters of 24, drawn left to right and then down: Builder,
        // Explorer, Planner, Reviewer. The role shows in the texture coordinate, so Builder, 2,
        // starts at 2 / 8 = 0.25.
        const Quarter quarters[] = {{0, 0, 2}, {24, 0, 5}, {0, 24, 1}, {24, 24, 4}};
        for (std::size_t i = 0; i < 4; ++i) {
            EXPECT_EQ(drawn[i].min.x, quarters[i].left) << i;
            EXPECT_EQ(drawn[i].min.y, quarters[i].top) << i;
            EXPECT_EQ(drawn[i].max.x, quarters[i].left + 24) << i;
            EXPECT_FLOAT_EQ(drawn[i].uv_min.x, static_cast<float>(quarters[i].role) / 8) << i;
        }
    });
}

TEST_F(RoleArtTest, ThePictureIsDecodedOnceAndAgainAfterTheMemoryIsCleared) {
    // Each test starts with a memory of its own, so nothing is kept yet, and the handle found
    // after the first draw must come from that draw.
    EXPECT_FALSE(read_cached_texture(memory_, role_art_texture_id()));
    run_frame([&](ImDrawList& painter) { load_role_art_texture(*frame_, painter, {0, 0, 32, 32}, 1, ui::WHITE); });
    const std::optional<ui::Texture> kept = read_cached_texture(memory_, role_art_texture_id());
    ASSERT_TRUE(kept) << "the handle is kept under the fixed id";
    EXPECT_EQ(kept->width, 2048);
    EXPECT_EQ(kept->height, 256);
    // A kept handle is used as it is: nothing is decoded again.
    store_cached_texture(memory_, role_art_texture_id(), kFake);
    run_frame([&](ImDrawList& painter) {
        load_role_art_texture(*frame_, painter, {0, 0, 32, 32}, 1, ui::WHITE);
        EXPECT_EQ(images(painter).size(), 1u);
    });
    EXPECT_EQ(read_cached_texture(memory_, role_art_texture_id())->id, kFake.id);
    // Cleared memory: the next call loads the picture again.
    memory_ = ui::WidgetMemory{};
    run_frame([&](ImDrawList& painter) { load_role_art_texture(*frame_, painter, {0, 0, 32, 32}, 1, ui::WHITE); });
    ASSERT_TRUE(read_cached_texture(memory_, role_art_texture_id()));
    // The width alone would not tell the new handle from the swapped one, which is as wide; what
    // counts is that an entry exists again after the memory was emptied.
    EXPECT_EQ(read_cached_texture(memory_, role_art_texture_id())->width, 2048);
}

}  // namespace
}  // namespace vantoril::campus::view
