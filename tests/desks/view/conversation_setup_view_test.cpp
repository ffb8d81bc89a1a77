// The setup forms drawn headless: which buttons a session's state offers and
// enables, found by clicking down the form.
#include "desks/view/conversation_setup.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <functional>
#include <string>
#include <vector>

#include "desks/view/card_controls.h"
#include "ui/painters_headless.h"

namespace vantoril::window::view {
namespace {

class ConversationSetupViewTest : public ui::testing::HeadlessPainters {
protected:
    void frame(const std::function<void()>& body, ImVec2 pointer = ImVec2(-1, -1), bool down = false) {
        run_frame([&](ImDrawList&) { body(); }, pointer, down);
    }
};

// Records each button the form would draw by hovering the column of the form.
struct FormRun {
    bool initialised = true, turn_active = false, has_thread = false, has_saved = false, stopped = false;
    bool coordination_active = false;
    std::string model;
    bool allow_edits = false, coordination = false;
    std::optional<ProviderSessionAction> action;
    void codex() {
        action = draw_codex_setup_form(initialised, turn_active, has_thread, has_saved, stopped, coordination_active,
                                       {{"gpt-test", "Test"}}, model, allow_edits, coordination);
    }
};

// Clicks every point down the column at x and returns the first action given.
std::optional<ProviderSessionAction> click_down_the_form(FormRun& run,
                                                         const std::function<void(ImVec2, bool)>& frame_at) {
    for (float y = 12; y < 480; y += 4) {
        frame_at(ImVec2(40, y), false);
        frame_at(ImVec2(40, y), true);
        frame_at(ImVec2(40, y), false);
        if (run.action) return run.action;
    }
    return std::nullopt;
}

TEST_F(ConversationSetupViewTest, CreateConversationIsOfferedOnlyWhenTheProviderCanTakeIt) {
    struct Case {
        bool turn_active, has_thread, stopped, coordination_active;
        std::optional<ProviderSessionAction::Kind> clicked;
    } cases[] = {
        {false, false, false, false, ProviderSessionAction::Kind::Create},
        {true, false, false, false, std::nullopt},   // a turn runs before the thread exists: disabled
        {false, false, true, false, std::nullopt},   // stopped: no form
        {false, true, false, false, std::nullopt},   // a thread without coordination: nothing
        {false, true, false, true, ProviderSessionAction::Kind::DisableCoordination},
    };
    for (const Case& c : cases) {
        FormRun run;
        run.turn_active = c.turn_active;
        run.has_thread = c.has_thread;
        run.stopped = c.stopped;
        run.coordination_active = c.coordination_active;
        const auto clicked = click_down_the_form(run, [&](ImVec2 at, bool down) {
            run.action.reset();
            frame([&] { run.codex(); }, at, down);
        });
        ASSERT_EQ(clicked.has_value(), c.clicked.has_value()) << c.turn_active << c.has_thread << c.stopped;
        if (clicked) {
            EXPECT_EQ(clicked->kind, *c.clicked);
        }
    }
}

// In a flow too short for the whole form, the form's button is scrolled into
// view while the pointer is elsewhere; a flow that holds it is not scrolled,
// and the pointer over the flow leaves its scrolling to the person.
TEST_F(ConversationSetupViewTest, TheSetupButtonStaysInViewOfAShortFlow) {
    struct Case {
        const char* what;
        float height;
        ImVec2 pointer;
        bool scrolled;
    } cases[] = {
        {"a short flow", 90.0f, ImVec2(-1, -1), true},
        {"a flow that holds the form", 420.0f, ImVec2(-1, -1), false},
        {"a short flow under the pointer", 90.0f, ImVec2(40, 40), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FormRun run;
        float scroll = 0.0f, button_bottom = 0.0f, flow_bottom = 0.0f;
        for (int i = 0; i < 5; ++i)
            frame([&] {
                ImGui::SetCursorScreenPos(ImVec2(0, 0));
                ImGui::BeginChild(("##flow-" + std::string(c.what)).c_str(), ImVec2(320, c.height));
                // Under the pointer the person wheels the flow back to its top.
                if (i == 2 && c.pointer.x >= 0) ImGui::SetScrollY(0.0f);
                run.codex();
                const ImGuiStyle& style = ImGui::GetStyle();
                // The button, then the separator's line between two spacings.
                button_bottom = ImGui::GetCursorScreenPos().y - 2.0f * style.ItemSpacing.y - 1.0f;
                flow_bottom = ImGui::GetWindowPos().y + ImGui::GetWindowHeight();
                scroll = ImGui::GetScrollY();
                ImGui::EndChild();
            }, c.pointer);
        EXPECT_EQ(scroll > 0.0f, c.scrolled) << scroll;
        if (c.scrolled) EXPECT_LE(button_bottom, flow_bottom + 0.5f) << "the button lies in the flow";
    }
}

TEST_F(ConversationSetupViewTest, TheAcpFormIsHiddenForAStoppedSessionAndOffersRetryForASavedOne) {
    struct Case {
        bool has_session, has_saved, stopped;
        std::optional<ProviderSessionAction::Kind> clicked;
    } cases[] = {
        {false, false, false, ProviderSessionAction::Kind::AcpCreate},
        {false, true, false, ProviderSessionAction::Kind::AcpRetry},
        {false, false, true, std::nullopt},
        {true, false, false, std::nullopt},
    };
    for (const Case& c : cases) {
        FormRun run;
        const auto clicked = click_down_the_form(run, [&](ImVec2 at, bool down) {
            run.action.reset();
            frame([&] { run.action = draw_acp_setup_form(true, false, c.has_session, c.has_saved, c.stopped); }, at,
                  down);
        });
        ASSERT_EQ(clicked.has_value(), c.clicked.has_value());
        if (clicked) {
            EXPECT_EQ(clicked->kind, *c.clicked);
        }
    }
}

// Both checkboxes of the Codex setup form show their box's frame while
// unchecked: two square outlines in the frame colour, one per box.
TEST_F(ConversationSetupViewTest, TheSetupFormsCheckboxesShowTheirFramesWhileUnchecked) {
    FormRun run;
    ui::testing::Bounds frames;
    run_frame([&](ImDrawList& painter) {
        run.codex();
        frames = ui::testing::bounds_of(painter, kFramedCheckboxBorder);
    });
    ASSERT_FALSE(run.allow_edits);
    ASSERT_FALSE(run.coordination);
    EXPECT_GE(frames.count, 8) << "two outlines";
    const float box = ImGui::GetFrameHeight();
    EXPECT_GE(frames.bottom - frames.top, 2 * box) << "one box under the other";
    EXPECT_LE(frames.right - frames.left, box + 1.0f) << "boxes, not the labels";
}

}  // namespace
}  // namespace vantoril::window::view
