// The agent inspector panel drawn headless: while its provider is still
// launched only the environment, a turning arc and "Starting provider…" are
// shown; afterwards the identity card's interrupt and retire requests, the
// retire confirmation's card and the diagnostics state.
#include "desks/view/agent_inspector.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <limits>
#include <string>

#include "agents/codex/codex_start_worker.h"
#include "desks/agent_client.h"
#include "desks/conversation_status.h"
#include "desks/view/agent_desk.h"
#include "desks/view/media_preview.h"
#include "desks/view/retire_confirmation.h"
#include "support/quiet_agent_client.h"
#include "ui/painters_headless.h"
#include "ui/palette.h"

namespace vantoril::window::view {
namespace {

// An ACP-like session whose stop is counted and whose interrupt can be refused.
class ScriptedClient final : public vantoril::test::QuietAgentClient {
public:
    void stop() override { ++stops; }
    Result<void> interrupt() override {
        // A refused call returns before the count, so `interrupts` holds accepted interrupts
        // alone.
        if (!refusal.empty()) return fail(refusal);
        ++interrupts;
        return {};
    }
    int stops = 0;
    int interrupts = 0;
    // Empty means interrupts are accepted; any other text is returned as the failure's message.
    std::string refusal;
};

// Vertices of exactly this colour at or below `top`, in every window drawn.
ui::testing::Bounds bounds_below(ui::Color32 color, float top) {
    // With no match the edges are never written, so callers check `count` before they read them.
    ui::testing::Bounds b;
    const ImU32 c = ui::to_toolkit_color(color);
    for (const ImGuiWindow* w : GImGui->Windows) {
        // ImGui keeps a window in this list after it stops being submitted, along with its last
        // vertices. Without this check a card from an earlier frame would still be found.
        if (!w->Active) continue;
        for (const ImDrawVert& v : w->DrawList->VtxBuffer) {
            // The packed colours must be equal, alpha included, so the transparent outer vertices
            // of ImGui's anti-aliased edges don't widen the bounds. The test is made for each
            // vertex: a shape that crosses `top` counts with its lower vertices.
            if (v.col != c || v.pos.y < top) continue;
            ++b.count;
            b.left = std::min(b.left, v.pos.x);
            b.top = std::min(b.top, v.pos.y);
            b.right = std::max(b.right, v.pos.x);
            b.bottom = std::max(b.bottom, v.pos.y);
        }
    }
    return b;
}

// Draws the panel over one session whose client is scripted. The card's inputs point into the
// fixture's own members, so a test changes `view_`, `name_` or `requests_` and the next draw sees
// it, and what the panel writes to `requests_` can be read back afterwards.
class InspectorPanelTest : public ui::testing::HeadlessPainters {
protected:
    void SetUp() override {
        // The base is set up first, because the IO used below needs a current ImGui context.
        ui::testing::HeadlessPainters::SetUp();
        window_size_ = ImVec2(area_.right, area_.bottom);
        ImGui::GetIO().DisplaySize = window_size_;
        session_.state = std::make_unique<AgentSessionState>();
        auto client = std::make_unique<ScriptedClient>();
        // The raw pointer is taken before the client moves into the session, which owns it from
        // then on.
        client_ = client.get();
        session_.state->client = std::move(client);
        session_.facts.provider = providers::ProviderCli::KiroCli;
        view_.provider_label = "Kiro";
        view_.agent_name = "Scout";
        view_.can_retire = true;
        view_.can_interrupt = true;
        card_.view = &view_;
        card_.pending_name = &name_;
        card_.requests = &requests_;
        // Counting calls to the avatar painter tells whether the identity card was drawn without
        // looking at any vertices.
        card_.avatar = [this](ImDrawList&, ui::Rect) { ++avatars_; };
    }

    // The default pointer lies outside the area, so a plain draw hovers nothing.
    InspectorOutcome draw(ImVec2 pointer = ImVec2(-1, -1), bool down = false) {
        InspectorOutcome outcome;
        run_frame([&](ImDrawList&) { outcome = inspector_panel(*frame_, area_, session_, card_, nullptr, media_, true); },
                  pointer, down);
        return outcome;
    }
    // Presses and lets go at `at`, drawing a frame for each.
    InspectorOutcome click(ui::Vec2 at) {
        // The pointer rests on the spot for a frame before the press, so the item there is already
        // hovered when the button goes down.
        draw(ImVec2(at.x, at.y), false);
        draw(ImVec2(at.x, at.y), true);
        // ImGui's buttons act by default on release, so the last frame's outcome is the one
        // returned. Those of the hover and press frames are dropped; a test that needs the press
        // frame calls `draw` itself.
        return draw(ImVec2(at.x, at.y), false);
    }
    // A point of the confirmation's first (`first`) or second button: their
    // labels are the only muted text in the inspector's region.
    ui::Vec2 answer_button(bool first) {
        // Reads the vertices of the last frame drawn, so the confirmation must already be on
        // screen. The bounds span both labels: 8 pixels in from the left edge falls on the first,
        // 8 in from the right edge on the second.
        const ui::testing::Bounds b = bounds_below(ui::TEXT_MUTED, inspector_region(area_).top);
        // An EXPECT and not an ASSERT, as gtest's ASSERT macros can't be used in a function that
        // returns a value.
        EXPECT_GT(b.count, 0);
        return {first ? b.left + 8.0f : b.right - 8.0f, (b.top + b.bottom) / 2};
    }

    const ui::Rect area_{0, 0, 900, 700};
    AgentSession session_;
    // Not owned. It dangles once a test replaces or resets the session's client, so the tests that
    // do so leave it alone.
    ScriptedClient* client_ = nullptr;
    IdentityCardView view_;
    std::string name_ = "Scout";
    IdentityCardRequests requests_;
    IdentityCardInputs card_;
    MediaPreviewSlot media_;
    // Adds up over all frames of a test; it is not reset between draws.
    int avatars_ = 0;
};

TEST_F(InspectorPanelTest, AStartingProviderShowsItsEnvironmentAndStartingNoteWithoutTheIdentityCard) {
    // The start function ignores its sender, so no result arrives and the client stays in its
    // starting state for the whole test.
    session_.state->client =
        make_starting_codex_client(std::make_unique<agents::CodexSessionStart>([](agents::CodexStartChannel::Sender) {}));
    session_.state->project_dir = "/work/harbour";
    ASSERT_TRUE(session_.state->client->starting());
    EXPECT_EQ(inspector_environment_label(*session_.state), "Local \u00b7 /work/harbour");
    const ui::Rect region = inspector_region(area_);
    InspectorOutcome outcome;
    ui::testing::Bounds arc, environment;
    // Calls `run_frame` directly because the painter's vertices are measured inside the same
    // frame, right after the panel has drawn.
    run_frame([&](ImDrawList& painter) {
        outcome = inspector_panel(*frame_, area_, session_, card_, nullptr, media_, true);
        arc = ui::testing::bounds_of(painter, ui::ACCENT_CYAN);
        environment = ui::testing::bounds_of(painter, ui::TEXT_MUTED);
    });
    EXPECT_FALSE(outcome.answer);
    EXPECT_FALSE(outcome.account_switching);
    EXPECT_EQ(avatars_, 0) << "no identity card while the provider starts";
    ASSERT_GT(environment.count, 0) << "the environment label";
    ASSERT_GT(arc.count, 0) << "the turning arc";
    const float line = ImGui::GetTextLineHeight();
    EXPECT_GE(environment.top, region.top);
    EXPECT_GE(arc.top, environment.bottom - 1.0f) << "the arc under the environment";
    EXPECT_GE(arc.left, region.left);
    // The arc may be at most one text line wide, with a pixel to spare for its stroke.
    EXPECT_LE(arc.right, region.left + line + 1.0f);
    EXPECT_LE(arc.bottom, region.top + 4 * line) << "at the top, under the environment";
}

// The identity card names the environment the session's provider runs in,
// from its project folder, not from a location text: a Codex session in a
// WSL distribution gets the chip's name and its Linux path; an ACP session
// names none.
TEST_F(InspectorPanelTest, TheCardsEnvironmentComesFromTheSessionsProjectFolder) {
    struct Case {
        const char* folder;
        AgentEnvironment environment;
        // Whether the environment's name earns the WSL chip.
        bool chip;
    };
    const Case cases[] = {
        {"/work/harbour", {"Local", "/work/harbour"}, false},
        {"//wsl.localhost/Ubuntu-22.04/home/me/harbour", {"WSL \u00b7 Ubuntu-22.04", "/home/me/harbour"}, true},
        // A folder whose name reads "WSL" is still a local one.
        {"/WSL/harbour", {"Local", "/WSL/harbour"}, false},
    };
    // One Codex client serves all the cases; just the project folder changes between them.
    session_.state->client =
        make_starting_codex_client(std::make_unique<agents::CodexSessionStart>([](agents::CodexStartChannel::Sender) {}));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        session_.state->project_dir = c.folder;
        const AgentEnvironment environment = agent_runtime_environment(*session_.state);
        EXPECT_EQ(environment, c.environment);
        EXPECT_EQ(shows_wsl_chip(environment.name), c.chip);
    }
    // The folder is again a WSL one, yet the environment comes out empty: the kind of client
    // decides before the folder is looked at.
    session_.state->client = std::make_unique<ScriptedClient>();
    session_.state->project_dir = "//wsl.localhost/Ubuntu/home/me";
    EXPECT_EQ(agent_runtime_environment(*session_.state), AgentEnvironment{}) << "ACP providers run here";
}

// The collaboration section gets the row under the card, the width of the
// panel; the command it builds waits in the session for the desk, replacing
// one still there, and a frame that builds none leaves it.
TEST_F(InspectorPanelTest, TheCollaborationSectionsCommandWaitsInThePendingCommandSlot) {
    const ui::Rect region = inspector_region(area_);
    std::vector<ui::Rect> rows;
    // The command the section will hand over in the next frame; empty means it builds none.
    std::optional<workspace_net::Action> next;
    InspectorInputs inputs;
    // The third value comes back as `revision` in the callback, which is how the test knows that
    // this workspace reached the section.
    inputs.workspace = window::InspectedWorkspace{"local:4", {}, "digest-4", {}, 7, true};
    std::vector<std::string> revisions;
    inputs.collaboration = [&](ui::Rect row, const window::InspectedWorkspace& inspected) {
        rows.push_back(row);
        revisions.push_back(inspected.revision);
        // The exchange empties `next`, so each command is returned in one frame and the frame
        // after it returns nothing.
        return std::exchange(next, std::nullopt);
    };
    auto frame = [&] {
        // The fixture's `draw` passes no `InspectorInputs`, so the panel is called here with them.
        run_frame([&](ImDrawList&) { inspector_panel(*frame_, area_, session_, card_, nullptr, media_, true, inputs); });
    };
    frame();
    ASSERT_EQ(rows.size(), 1u) << "drawn once a frame";
    EXPECT_EQ(revisions, std::vector<std::string>{"digest-4"}) << "from the workspace the desk gathered";
    EXPECT_NEAR(rows[0].left, region.left, 1.0f);
    EXPECT_NEAR(rows[0].right, region.right, 1.0f);
    EXPECT_NEAR(rows[0].top, region.top, 1.0f) << "first under the card";
    EXPECT_FLOAT_EQ(rows[0].height(), kInspectorCollaborationHeight);
    EXPECT_FALSE(session_.state->pending_command);

    next = workspace_net::Action{workspace_net::Action::AgentSpecialties{7, {storage::Specialty::Planner}, "rev-1"}};
    frame();
    ASSERT_TRUE(session_.state->pending_command);
    // Set while "rev-1" still waits in the slot, so the next frame has to choose between keeping
    // the old command and taking the new one.
    next = workspace_net::Action{workspace_net::Action::AgentSpecialties{7, {}, "rev-2"}};
    frame();
    ASSERT_TRUE(session_.state->pending_command);
    const auto* roles = std::get_if<workspace_net::Action::AgentSpecialties>(&session_.state->pending_command->value);
    ASSERT_NE(roles, nullptr);
    EXPECT_EQ(roles->expected_revision, "rev-2") << "the later command replaced the earlier one";
    // `next` is empty by now, so this frame builds no command and must not clear the slot.
    frame();
    EXPECT_TRUE(session_.state->pending_command) << "left for the desk to take";

    // A paused agent's notice comes first; the section follows it.
    session_.state->dispatch_paused = true;
    frame();
    // Without a notice the row starts within a pixel of the region's top, so a shift of more than
    // 10 pixels shows that something stands above it.
    EXPECT_GT(rows.back().top, region.top + 10.0f);
}

// The name field's events come back as flags: bit 0 the focus, bit 8 an
// edit to show, bit 16 an edit that ended.
TEST(InspectorNameFlags, FollowTheNameFieldsEvents) {
    struct Case {
        const char* what;
        std::uint8_t focused, cancelled, committed;
        // Whether the rename was already shown before this frame's events.
        bool renaming;
        std::uint32_t flags;
    };
    // Focus asks for the rename to be shown unless it already is. An end hides it if it was shown
    // before or began in this very frame, and then the hide replaces the show: focus and commit
    // together give focused and hidden, without shown. A commit with neither gives no flags at
    // all.
    const Case cases[] = {
        {"nothing happened", 0, 0, 0, false, 0},
        {"the field took the focus", 1, 0, 0, false, kInspectorNameFocused | kInspectorRenameShown},
        {"focus again while the rename is shown", 1, 0, 0, true, kInspectorNameFocused},
        {"committed", 0, 0, 1, true, kInspectorRenameHidden},
        {"cancelled", 0, 1, 0, true, kInspectorRenameHidden},
        {"an end without a rename shown", 0, 0, 1, false, 0},
        {"begun and ended in one frame", 1, 0, 1, false, kInspectorNameFocused | kInspectorRenameHidden},
    };
    for (const Case& c : cases) {
        IdentityCardRequests r;
        r.name_focus_gained = c.focused;
        r.name_cancelled = c.cancelled;
        r.name_committed = c.committed;
        EXPECT_EQ(inspector_name_flags(r, c.renaming), c.flags) << c.what;
    }
}

// A press on the name field gives the focus and the show request in its frame.
TEST_F(InspectorPanelTest, APressOnTheNameFieldAsksForTheRename) {
    const ui::Vec2 name = agent_desk_layout(area_).name;
    // A point well inside the field, given from its top left corner.
    const ImVec2 at(name.x + 30.0f, name.y + 12.0f);
    EXPECT_EQ(draw(at, false).flags, 0u);
    // The flags belong to the press frame, whose outcome `click` would throw away, so the three
    // frames are drawn one by one.
    EXPECT_EQ(draw(at, true).flags, kInspectorNameFocused | kInspectorRenameShown);
    EXPECT_EQ(draw(at, false).flags, 0u) << "the field keeps the focus: nothing new";
}

// The sides are the overlap of parent and panel, while top and bottom stay the parent's. For a
// parent of 0 to 1000 and a panel of 100 to 600 the sides become 100 and 600, but the height stays
// 0 to 800 although the panel covers 50 to 700. With a panel that ends at 400, left of a parent
// that starts at 500, both sides become 500: the clip is empty and not turned inside out.
TEST(BoundedContentClip, NarrowsTheParentsClipToThePanelsSides) {
    struct Case {
        const char* what;
        ui::Rect parent, panel, clip;
    };
    const Case cases[] = {
        {"a wider parent", {0, 0, 1000, 800}, {100, 50, 600, 700}, {100, 0, 600, 800}},
        {"a parent narrower than the panel", {200, 10, 400, 300}, {100, 50, 600, 700}, {200, 10, 400, 300}},
        {"a panel left of the parent", {500, 0, 900, 800}, {100, 50, 400, 700}, {500, 0, 500, 800}},
    };
    for (const Case& c : cases) {
        const ui::Rect clip = bounded_content_clip(c.parent, c.panel);
        EXPECT_EQ(clip.left, c.clip.left) << c.what;
        EXPECT_EQ(clip.right, c.clip.right) << c.what;
        EXPECT_EQ(clip.top, c.clip.top) << c.what;
        EXPECT_EQ(clip.bottom, c.clip.bottom) << c.what;
    }
}

// The inspector draws in the desk's bounded child area: what it paints beside
// the panel is clipped at the panel's sides.
TEST_F(InspectorPanelTest, TheDeskDrawsItsContentInTheBoundedChildArea) {
    // Set in from the window's left edge, so a clip that merely followed the window would start
    // too far left and fail.
    const ui::Rect area{100, 40, 700, 600};
    AgentDeskContent content;
    content.name = "Scout";
    std::string window;
    ImVec2 clip_min, clip_max;
    run_frame([&](ImDrawList&) {
        draw_agent_desk(*frame_, area, content, card_, [&] {
            // Name and clip are copied while the content callback runs, since the current window
            // and its clip belong to that moment of the frame.
            window = ImGui::GetCurrentWindow()->Name;
            clip_min = ImGui::GetWindowDrawList()->GetClipRectMin();
            clip_max = ImGui::GetWindowDrawList()->GetClipRectMax();
        });
    });
    // Searched for as a part of the name, because ImGui builds a child window's full name from its
    // parent's name, its own and an id.
    EXPECT_NE(window.find("inspector-bounded-content"), std::string::npos) << window;
    EXPECT_GE(clip_min.x, area.left);
    EXPECT_LE(clip_max.x, area.right);
}

TEST_F(InspectorPanelTest, AProviderThatCouldNotStartShowsOnlyItsError) {
    // The session has no client at all here, so the panel must draw without reaching for one.
    session_.state->client.reset();
    session_.state->setup_error = "codex: not found";
    draw();
    EXPECT_EQ(avatars_, 0) << "nothing but the error";
    // Drawing shows the error and leaves it in the session, so later frames can show it too.
    EXPECT_EQ(session_.state->setup_error, "codex: not found");
}

TEST_F(InspectorPanelTest, TheIdentityCardStandsAtTheDeskCardPlace) {
    ui::Rect avatar;
    // Replaces the fixture's painter with one that also keeps the box it was given; it still
    // counts, so the test can tell that the box was set.
    card_.avatar = [&](ImDrawList&, ui::Rect box) { avatar = box, ++avatars_; };
    draw();
    ASSERT_EQ(avatars_, 1);
    const ui::Rect place = agent_desk_layout(area_).identity;
    EXPECT_GE(avatar.left, place.left);
    EXPECT_GE(avatar.top, place.top);
    EXPECT_LE(avatar.bottom, place.bottom);
}

TEST_F(InspectorPanelTest, AnInterruptRefusedBySessionBecomesTheSetupError) {
    client_->refusal = "Turn not yet acknowledged";
    // Set by hand in place of a press on the card's button; the panel acts on the request when it
    // next draws.
    requests_.interrupt_requested = 1;
    draw();
    EXPECT_EQ(session_.state->setup_error, "Turn not yet acknowledged");
    EXPECT_EQ(requests_.interrupt_requested, 0) << "the panel took the request";

    client_->refusal.clear();
    // Cleared by hand, so an error found after the second draw could only come from that draw.
    session_.state->setup_error.clear();
    requests_.interrupt_requested = 1;
    draw();
    // One and not two: the refused attempt was not counted.
    EXPECT_EQ(client_->interrupts, 1);
    EXPECT_TRUE(session_.state->setup_error.empty());
}

// Retire asks in a rose-tinted card at the top of the panel; "Keep running"
// closes it with no effect, "Retire agent" stops the provider and marks the
// session stopped and retired.
TEST_F(InspectorPanelTest, RetireAsksInItsCardThenStopsAndMarksTheSession) {
    const ui::Rect region = inspector_region(area_);
    requests_.retire_requested = 1;
    draw();
    EXPECT_EQ(requests_.retire_requested, 0) << "the panel took the request";
    ASSERT_TRUE(session_.state->inspector.retire_confirming);

    // Another frame is drawn after the one that took the request, and the card is measured in this
    // one.
    draw();
    const ui::testing::Bounds fill = bounds_below(retire_card_fill(), region.top);
    ASSERT_GT(fill.count, 0) << "the confirmation's card";
    EXPECT_NEAR(fill.left, region.left, 1.0f);
    EXPECT_NEAR(fill.top, region.top, 1.0f);
    EXPECT_NEAR(fill.right, region.right, 1.0f) << "as wide as the panel";
    // The question is found by its text colour, looked for from the region's top downwards so that
    // the identity card above it doesn't count.
    const ui::testing::Bounds question = bounds_below(ui::Color32::rgb(0xF4F4F5), region.top);
    ASSERT_GT(question.count, 0);
    EXPECT_GE(question.left, region.left + kRetireCardMarginX - 1.0f) << "inside the card's margins";
    EXPECT_GE(question.top, region.top + kRetireCardMarginY - 1.0f);

    InspectorOutcome kept = click(answer_button(false));  // "Keep running"
    EXPECT_FALSE(kept.retired);
    EXPECT_FALSE(session_.state->inspector.retire_confirming);
    EXPECT_EQ(client_->stops, 0);
    EXPECT_FALSE(session_.state->removal);

    requests_.retire_requested = 1;
    draw();
    // The second draw puts the confirmation on screen again, since `answer_button` finds the
    // buttons by what the last frame painted.
    draw();
    InspectorOutcome retired = click(answer_button(true));  // "Retire agent"
    EXPECT_TRUE(retired.retired);
    EXPECT_FALSE(session_.state->inspector.retire_confirming);
    // The count runs over the whole test, so one stop also confirms that "Keep running" added
    // none.
    EXPECT_EQ(client_->stops, 1);
    EXPECT_TRUE(session_.facts.exited);
    EXPECT_TRUE(session_.state->removal);
    EXPECT_TRUE(session_.state->effort_confirmed);
}

TEST_F(InspectorPanelTest, WhileRetireIsAskedTheRestOfThePanelWaits) {
    auto flow_drawn = [] {
        // An inactive window stays in ImGui's list, so the name alone would still match in the
        // second half of the test.
        for (const ImGuiWindow* w : GImGui->Windows)
            if (w->Active && std::string_view(w->Name).find("##inspector-flow") != std::string_view::npos) return true;
        return false;
    };
    draw();
    EXPECT_TRUE(flow_drawn()) << "the conversation under the card";
    // Set directly, without a retire request, so that the next draw starts with the question
    // already open.
    session_.state->inspector.retire_confirming = true;
    draw();
    EXPECT_FALSE(flow_drawn()) << "only the confirmation until it is answered";
}

// A reported error wins whether or not there is output. Without one, output counts only if
// something is left after trimming, so spaces, tabs and line breaks alone are the same as nothing.
TEST(DiagnosticsState, FollowsTheErrorThenTheTrimmedStandardError) {
    struct Case {
        bool error;
        const char* stderr_text;
        DiagnosticsState expected;
    };
    const Case cases[] = {
        {true, "", DiagnosticsState::ErrorReported},
        {true, "warning: slow", DiagnosticsState::ErrorReported},
        {false, "warning: slow", DiagnosticsState::OutputAvailable},
        {false, " \n\t ", DiagnosticsState::NothingReceived},
        {false, "", DiagnosticsState::NothingReceived},
    };
    for (const Case& c : cases)
        EXPECT_EQ(diagnostics_state(c.error, c.stderr_text), c.expected) << c.error << " '" << c.stderr_text << "'";
}

TEST(SignInNote, NamesTheProvider) {
    EXPECT_EQ(sign_in_note("Kiro"),
              "Kiro uses its provider-owned local sign-in. ACP agents execute their own tools; Vantoril does not claim "
              "client filesystem or terminal capabilities.");
}

}  // namespace
}  // namespace vantoril::window::view
