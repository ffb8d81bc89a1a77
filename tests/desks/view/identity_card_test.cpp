// The identity card without a window: what it paints for an agent's environment.
#include "desks/view/identity_card.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ui/keyboard_headless.h"
#include "ui/painters_headless.h"
#include "ui/palette.h"

namespace vantoril::window::view {
namespace {

class IdentityCardTest : public ui::testing::HeadlessPainters {
protected:
    // The vertices of one frame's card painted in `colour`.
    int vertices_in(const IdentityCardView& view, ui::Color32 colour) {
        const ImU32 wanted = IM_COL32(colour.r, colour.g, colour.b, 255);
        int count = 0;
        run_frame([&](ImDrawList&) {
            IdentityCardInputs in;
            in.view = &view;
            draw_identity_card(*frame_, kIdentityCardId, in);
        });
        // The card and the child windows it draws in.
        for (const ImGuiWindow* w : GImGui->Windows)
            if (w->WasActive)
                for (const ImDrawVert& v : w->DrawList->VtxBuffer) count += v.col == wanted;
        return count;
    }
};

// The header is 92 points high. Beside the avatar the details region is at
// least 66 high but not cut there: in a 340-point card the actions row wraps
// "Update CLI" onto its second line, below 66, and it still shows.
TEST_F(IdentityCardTest, AWrappedActionsRowShowsBelowTheDetailsRegionsHeight) {
    IdentityCardView view;
    view.provider_label = "Codex";
    view.agent_name = "Scout";
    const ImU32 text = IM_COL32(kCardStyleText.r, kCardStyleText.g, kCardStyleText.b, 255);
    float card_top = 0.0f;
    auto text_vertices_below = [&](const providers::ProviderControls& controls, float depth) {
        ProviderControlRequests requests;
        IdentityCardRequests card;
        run_frame([&](ImDrawList&) {
            IdentityCardInputs in;
            in.view = &view;
            in.requests = &card;
            in.controls = &controls;
            in.control_requests = &requests;
            card_top = draw_identity_card(*frame_, kIdentityCardId, in, 340.0f).top;
        });
        int count = 0;
        for (const ImGuiWindow* w : GImGui->Windows)
            if (w->WasActive)
                for (const ImDrawVert& v : w->DrawList->VtxBuffer)
                    count += v.col == text && v.pos.y > card_top + 14.0f + depth;
        return count;
    };
    const providers::ProviderControls off;
    (void)text_vertices_below(off, 0.0f);  // the card's columns show from its second frame
    providers::ProviderControls update;
    update.can_update = true;
    EXPECT_EQ(text_vertices_below(update, 66.0f) - text_vertices_below(off, 66.0f), 4 * 9)
        << "\"Update CLI\" on the second line, below the details region's 66 points";
    const ImGuiWindow* identity = nullptr;
    for (const ImGuiWindow* w : GImGui->Windows)
        if (std::string_view(w->Name).find("/identity-column_") != std::string_view::npos) identity = w;
    ASSERT_TRUE(identity);
    EXPECT_FLOAT_EQ(identity->Size.y, 92.0f);
}

TEST_F(IdentityCardTest, AWslEnvironmentCarriesTheCyanWslBadge) {
    IdentityCardView view;
    view.provider_label = "Codex";
    view.agent_name = "Scout";
    const int without = vertices_in(view, ui::ACCENT_CYAN);
    view.environment_label = "WSL · Ubuntu";
    EXPECT_GT(vertices_in(view, ui::ACCENT_CYAN), without + 8) << "the three cyan letters of \"wsl\"";
    view.environment_label = "Local";
    EXPECT_EQ(vertices_in(view, ui::ACCENT_CYAN), without);
}


// The session actions' buttons as the card's text colour shows them: enabled
// ones only, each visible glyph four vertices.
TEST_F(IdentityCardTest, ProviderButtonsFollowTheirControls) {
    window_size_ = ImVec2(800, 500);
    IdentityCardView view;
    view.provider_label = "Codex";
    view.agent_name = "Scout";
    const ImU32 text = IM_COL32(kCardStyleText.r, kCardStyleText.g, kCardStyleText.b, 255);
    auto text_vertices = [&](const providers::ProviderControls* controls) {
        ProviderControlRequests requests;
        IdentityCardRequests card;
        run_frame([&](ImDrawList&) {
            IdentityCardInputs in;
            in.view = &view;
            in.requests = &card;
            in.controls = controls;
            in.control_requests = &requests;
            draw_identity_card(*frame_, kIdentityCardId, in);
        });
        int count = 0;
        for (const ImGuiWindow* w : GImGui->Windows)
            if (w->WasActive)
                for (const ImDrawVert& v : w->DrawList->VtxBuffer) count += v.col == text;
        return count;
    };
    // Controls whose buttons are all off; the card's columns show from its second frame.
    const providers::ProviderControls off;
    (void)text_vertices(&off);
    const int without = text_vertices(&off);
    struct Case {
        const char* label;
        bool can_update, restart_required, can_restart;
        int glyphs;  // of the enabled provider buttons
    } cases[] = {
        {"", true, false, true, 9},                   // "Update CLI"; no restart button
        {"Update to 1.2", true, false, false, 11},
        {"", false, true, false, 0},                  // both disabled: dimmed
        {"", true, true, true, 9 + 16},               // and "Restart and resume"
        {"", true, true, false, 9},
    };
    for (const Case& c : cases) {
        providers::ProviderControls controls;
        controls.update_label = c.label;
        controls.can_update = c.can_update;
        controls.restart_required = c.restart_required;
        controls.can_restart = c.can_restart;
        EXPECT_EQ(text_vertices(&controls) - without, 4 * c.glyphs)
            << c.label << " " << c.can_update << c.restart_required << c.can_restart;
    }
}

// The provider's status wraps: one row, two rows, or more that scroll in two,
// and the card keeps one height for all of them, the height the desk's layout
// gives it.
TEST_F(IdentityCardTest, TheProviderStatusWrapsWithoutGrowingTheCard) {
    IdentityCardView view;
    view.provider_label = "Claude Code";
    view.agent_name = "Scout";
    const std::string failed =
        "Version check failed: Failed to connect to registry.npmjs.org port 443 after 3 ms: Couldn't connect to server";
    struct Case {
        const char* name;
        std::string status;
        bool scrolls;
    };
    const Case cases[] = {
        {"one row", "Up to date · 2.1.4", false},
        {"two rows", failed, false},
        {"more rows", "Update failed: npm exited with code 1\n" + failed + "\n" + failed, true},
    };
    std::optional<float> height;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        providers::ProviderControls controls;
        controls.status = c.status;
        ProviderControlRequests requests;
        IdentityCardRequests card;
        ui::Rect drawn;
        for (int frame = 0; frame < 2; ++frame)
            run_frame([&](ImDrawList&) {
                IdentityCardInputs in;
                in.view = &view;
                in.requests = &card;
                in.controls = &controls;
                in.control_requests = &requests;
                drawn = draw_identity_card(*frame_, kIdentityCardId, in, 426.0f);
            });
        if (!height) height = drawn.height();
        EXPECT_FLOAT_EQ(drawn.height(), *height);
        const ImGuiWindow* scroller = nullptr;
        for (const ImGuiWindow* w : GImGui->Windows)
            if (w->Active && std::string_view(w->Name).find("##provider-status") != std::string_view::npos) scroller = w;
        EXPECT_EQ(scroller != nullptr, c.scrolls);
        if (scroller) {
            EXPECT_FLOAT_EQ(scroller->Size.y, kProviderStatusRows * kProviderStatusSize);
            EXPECT_GT(scroller->ScrollMax.y, kProviderStatusSize) << "the rows beyond two scroll";
            EXPECT_LE(scroller->Rect().Max.y, drawn.bottom) << "inside the card";
        }
    }
}

// A click on the disabled Retire button asks for nothing; on the enabled one it
// asks once.
TEST_F(IdentityCardTest, RetireReportsOnlyEnabledClicks) {
    for (const bool enabled : {false, true}) {
        IdentityCardView view;
        view.agent_name = "Scout";
        view.can_retire = enabled;
        IdentityCardRequests requests;
        ImVec2 retire;
        auto frame = [&](ImVec2 pointer, bool down) {
            run_frame(
                [&](ImDrawList&) {
                    IdentityCardInputs in;
                    in.view = &view;
                    in.requests = &requests;
                    draw_identity_card(*frame_, kIdentityCardId, in);
                    for (const ImGuiWindow* w : GImGui->Windows)
                        if (std::string_view(w->Name).find("retire-column") != std::string_view::npos)
                            retire = ImVec2(w->Pos.x + w->Size.x * 0.5f, w->Pos.y + 15.0f);
                },
                pointer, down);
        };
        frame(ImVec2(-1, -1), false);
        frame(retire, false);
        frame(retire, true);
        frame(retire, false);
        EXPECT_EQ(requests.retire_requested, enabled ? 1 : 0) << enabled;
    }
}

// The name field reports focus when it gains it, Escape as a cancel only, and
// a click elsewhere as one commit.
TEST_F(IdentityCardTest, TheNameFieldReportsFocusCancelAndCommit) {
    ImGuiIO& io = ui::testing::enable_keyboard_navigation();
    for (const bool escape : {true, false}) {
        IdentityCardView view;
        view.agent_name = "Scout";
        std::string pending = "Scout";
        IdentityCardRequests requests;
        ImVec2 field;
        int focus_frames = 0, commits = 0;
        auto frame = [&](ImVec2 pointer, bool down) {
            run_frame(
                [&](ImDrawList&) {
                    IdentityCardInputs in;
                    in.view = &view;
                    in.pending_name = &pending;
                    in.requests = &requests;
                    draw_identity_card(*frame_, kIdentityCardId, in);
                    // The details region follows the 48-point avatar and a gap of 10.
                    for (const ImGuiWindow* w : GImGui->Windows)
                        if (std::string_view(w->Name).find("/identity-column_") != std::string_view::npos)
                            field = ImVec2(w->Pos.x + 58.0f + 60.0f, w->Pos.y + 14.0f);
                },
                pointer, down);
            focus_frames += requests.name_focus_gained;
            commits += std::exchange(requests.name_committed, 0);
        };
        frame(ImVec2(-1, -1), false);
        frame(field, false);
        frame(field, true);
        frame(field, false);
        EXPECT_EQ(focus_frames, 1) << "focus gained once";
        pending = "Scout 2";
        if (escape) {
            io.KeysDown[ui::key::ESCAPE] = true;
            frame(field, false);
            io.KeysDown[ui::key::ESCAPE] = false;
            frame(field, false);
            EXPECT_EQ(requests.name_cancelled, 1);
            EXPECT_EQ(commits, 0) << "Escape never commits";
        } else {
            const ImVec2 elsewhere(700.0f, 450.0f);
            frame(elsewhere, true);
            frame(elsewhere, false);
            frame(elsewhere, false);
            EXPECT_EQ(requests.name_cancelled, 0);
            EXPECT_EQ(commits, 1) << "one commit, in the frame focus is lost";
        }
        EXPECT_EQ(focus_frames, 1);
    }
}

// The update output's scroll area is as high as its text, up to 140 points;
// an empty output still has its (empty) area.
TEST_F(IdentityCardTest, UpdateOutputIsAsHighAsItsTextUpTo140Points) {
    auto height_of = [&](const std::string& output) {
        providers::ProviderControls controls;
        controls.updating = true;
        controls.output = output;
        ProviderControlRequests requests;
        float height = 0.0f;
        run_frame([&](ImDrawList&) {
            draw_provider_update_output(*frame_, controls, requests);
            height = ImGui::GetItemRectSize().y;
        });
        return height;
    };
    std::string many;
    for (int i = 0; i < 40; ++i) many += "npm http fetch GET 200 line " + std::to_string(i) + "\n";
    const float one = height_of("added 1 package");
    EXPECT_GT(one, 8.0f);
    EXPECT_LT(one, 30.0f) << "one line of output, not the full 140 points";
    EXPECT_FLOAT_EQ(height_of("first\nsecond"), 2.0f * one);
    EXPECT_FLOAT_EQ(height_of(many), 140.0f);
    EXPECT_GT(height_of(""), 0.0f);
}

// The running spinner turns and asks for a frame every 33 ms; with the
// toolkit's animations off it is drawn still at angle 0 and asks for none.
TEST_F(IdentityCardTest, TheSpinnerHonoursAnimationsOff) {
    const ui::Color32 arc = identity_state_color(IdentityState::Running);
    auto arc_at = [&](double seconds) {
        GImGui->Time = seconds - ImGui::GetIO().DeltaTime;  // the frame adds one step
        std::vector<ImVec2> points;
        run_frame([&](ImDrawList& painter) {
            const int from = painter.VtxBuffer.Size;
            draw_status_indicator(*frame_, IdentityState::Running);
            const ImU32 c = ui::to_toolkit_color(arc);
            for (int i = from; i < painter.VtxBuffer.Size; ++i)
                if (painter.VtxBuffer[i].col == c) points.push_back(painter.VtxBuffer[i].pos);
        });
        return points;
    };
    auto same = [](const std::vector<ImVec2>& a, const std::vector<ImVec2>& b) {
        if (a.size() != b.size()) return false;
        for (std::size_t i = 0; i < a.size(); ++i)
            if (std::abs(a[i].x - b[i].x) > 0.01f || std::abs(a[i].y - b[i].y) > 0.01f) return false;
        return true;
    };
    (void)repaint_.take_wait(ui::RepaintScheduler::Clock::now());
    const std::vector<ImVec2> on = arc_at(0.0);
    ASSERT_FALSE(on.empty());
    EXPECT_TRUE(repaint_.deadline().has_value()) << "animations on: the spinner asks for its next frame";
    EXPECT_FALSE(same(on, arc_at(0.5))) << "and turns";

    frame_->set_animation_time(0.0f);
    (void)repaint_.take_wait(ui::RepaintScheduler::Clock::now());
    const std::vector<ImVec2> still = arc_at(0.5);
    EXPECT_FALSE(repaint_.deadline().has_value()) << "animations off: no repaint";
    EXPECT_TRUE(same(still, arc_at(3.0))) << "drawn still";
    EXPECT_TRUE(same(still, on)) << "at angle 0, where a running clock starts";
}

// The running arc at phase 0 starts at the right and turns 1.4π clockwise
// (y down) through the bottom: the upper right stays open.
TEST_F(IdentityCardTest, TheRunningArcLeavesItsUpperRightOpen) {
    GImGui->Time = -ImGui::GetIO().DeltaTime;
    frame_->set_animation_time(0.0f);
    const ImU32 c = ui::to_toolkit_color(identity_state_color(IdentityState::Running));
    ImVec2 centre;
    std::vector<ImVec2> points;
    run_frame([&](ImDrawList& painter) {
        const ImVec2 at = ImGui::GetCursorScreenPos();
        centre = ImVec2(at.x + 7.0f, at.y + std::max(ImGui::GetFrameHeight(), 14.0f) * 0.5f);
        const int from = painter.VtxBuffer.Size;
        draw_status_indicator(*frame_, IdentityState::Running);
        for (int i = from; i < painter.VtxBuffer.Size; ++i)
            if (painter.VtxBuffer[i].col == c) points.push_back(painter.VtxBuffer[i].pos);
    });
    ASSERT_FALSE(points.empty());
    bool right = false, bottom = false, left = false;
    for (const ImVec2& p : points) {
        const float dx = p.x - centre.x, dy = p.y - centre.y;
        if (dx >= 7.0f) continue;  // the word after the 14-point icon
        EXPECT_LT(std::hypot(dx, dy), 4.5f + 2.0f) << "on the ring of radius 4.5";
        EXPECT_FALSE(dx > 2.0f && dy < -2.0f) << "in the open upper right: " << dx << ", " << dy;
        right |= dx > 4.0f;
        bottom |= dy > 4.0f;
        left |= dx < -4.0f;
    }
    EXPECT_TRUE(right && bottom && left);
}

}  // namespace
}  // namespace vantoril::window::view
