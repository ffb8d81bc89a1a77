// The connections page drawn headless: a card without workspace agents has no
// access part; "Explicitly regrant" does nothing until the agent was denied,
// then regrants it; "Forget…" only asks, and "Cancel" runs nothing; a card
// names its connection in the monospace face and wraps its rows of buttons.
#include <gtest/gtest.h>

#include <imgui.h>

#include <filesystem>

#include "features/connections/view/connections_page_view.h"
#include "support/run_program.h"
#include "support/wait.h"
#include "ui/fonts.h"
#include "ui/frame.h"
#include "ui/repaint.h"
#include "ui/shared_fonts.h"
#include "ui/widget_memory.h"

namespace vantoril::connections::view {
namespace {

namespace fs = std::filesystem;
// Serves as the page's area and as ImGui's display size.
constexpr ui::Rect kArea{0, 0, 1100, 760};

// Draws the page into an ImGui context without a window, over a real DesktopOwner holding "board"
// in workspace 3. Each drawn frame records in layout_ where the controls are, and click() uses
// those rectangles to aim the mouse. A control can therefore be clicked only after a frame that
// drew it.
class Page : public ::testing::Test {
protected:
    void SetUp() override {
        context_ = ImGui::CreateContext(&ui::testing::shared_fonts().atlas);
        ImGuiIO& io = ImGui::GetIO();
        // Keeps ImGui from reading or writing its settings file, which would carry state from one
        // run to the next.
        io.IniFilename = nullptr;
        io.DisplaySize = ImVec2(kArea.width(), kArea.height());
        // No platform backend supplies the time between frames, and ImGui needs a positive one.
        io.DeltaTime = 1.0f / 60.0f;
        ASSERT_TRUE(ui::testing::shared_fonts().built) << "DejaVu fonts (fonts-dejavu-core) are needed";
        fonts_ = ui::testing::shared_fonts().fonts;
        owner_ = std::make_unique<DesktopOwner>(fs::path(dir_.path()) / "registry.json",
                                                applications::RuntimeLocation{"node", "/x/a.mjs", "/x/r.mjs", "/x"},
                                                std::nullopt, false);
        owner_->sync_application_workspaces({3});
        ConnectionConfig board;
        board.workspace_id = 3;
        board.connection_id = "board";
        board.display_name = "Board";
        board.runner_key = "key";
        ASSERT_TRUE(owner_->add_application_connection(board));
    }
    void TearDown() override {
        // Background work ends first, then the owner goes, and the ImGui context is destroyed
        // last.
        settle();
        owner_.reset();
        ImGui::DestroyContext(context_);
    }
    // Outcomes are drained on each try and their contents dropped; the tests look at the owner's
    // state instead.
    void settle() {
        EXPECT_TRUE(test::wait_until([&] {
            (void)owner_->drain_owner_outcomes();
            return owner_->background_work_count() == 0;
        }));
    }
    // One frame, with the primary button down or up at `at`.
    void frame(ImVec2 at = {-1, -1}, bool down = false) {
        // The input has to be set before NewFrame(), which is where ImGui reads it. The default
        // position of -1, -1 lies outside the page, so nothing is hovered.
        ImGuiIO& io = ImGui::GetIO();
        io.MousePos = at;
        io.MouseDown[0] = down;
        ImGui::NewFrame();
        ui::Frame f(repaint_, fonts_, memory_);
        application_connections_page(f, area_, {owner_.get(), &state_, 3, agents_, &layout_});
        ImGui::Render();
    }
    void click(const std::string& control) {
        // Checked first because operator[] below would insert an empty rectangle for a missing
        // name.
        ASSERT_TRUE(layout_.controls.contains(control)) << control;
        const ui::Vec2 at = layout_.controls[control].center();
        // Hover, press and release each need a frame of their own, since ImGui finds a click by
        // comparing the button's state between frames. After the operation settles one more frame
        // redraws the page, so layout_ shows its effect and the next click can follow at once.
        frame({at.x, at.y}, false);
        frame({at.x, at.y}, true);
        frame({at.x, at.y}, false);
        settle();
        frame();
    }

    ui::Rect area_ = kArea;
    test::TempDir dir_;
    ImGuiContext* context_ = nullptr;
    ui::Fonts fonts_;
    ui::RepaintScheduler repaint_;
    ui::WidgetMemory memory_;
    std::unique_ptr<DesktopOwner> owner_;
    ConnectionsPageState state_;
    std::vector<WorkspaceAgentChoice> agents_;
    ConnectionsPageLayout layout_;
};

TEST_F(Page, ACardWithoutWorkspaceAgentsHasOnlyItsLifecycleRow) {
    frame();
    EXPECT_TRUE(layout_.controls.contains("Reconnect:board"));
    // The escaped bytes are the UTF-8 ellipsis of the label "Forget…"; the connection's id follows
    // the colon.
    EXPECT_TRUE(layout_.controls.contains("Forget\xE2\x80\xA6:board"));
    EXPECT_FALSE(layout_.controls.contains("agent:board"));
    EXPECT_FALSE(layout_.controls.contains("Deny access:board"));
}

TEST_F(Page, RegrantWaitsForADenialAndForgetWaitsForItsConfirmation) {
    agents_ = {{"Alma", 5, true}, {"Bo", 6, false}};
    frame();
    EXPECT_EQ(state_.selected_agents.at("board"), 5u) << "a new card starts with the first agent";
    // click() requires the control in the layout, so the disabled button must still be drawn; it
    // just starts nothing.
    click("Explicitly regrant:board");
    EXPECT_TRUE(owner_->status_events().empty()) << "a disabled regrant runs nothing";
    click("Deny access:board");
    // The denial falls on agent 5 because the card's selection still stands on the first agent.
    EXPECT_EQ(owner_->configs().at({3, "board"}).denied_agents, (std::set<std::uint64_t>{5}));
    click("Explicitly regrant:board");
    EXPECT_TRUE(owner_->configs().at({3, "board"}).denied_agents.empty());
    EXPECT_EQ(state_.notice, "");

    click("Forget\xE2\x80\xA6:board");
    EXPECT_TRUE(state_.forget_confirmations.contains("board"));
    EXPECT_TRUE(owner_->configs().contains({3, "board"}));
    click("Cancel:board");
    EXPECT_FALSE(state_.forget_confirmations.contains("board"));
    EXPECT_TRUE(owner_->configs().contains({3, "board"}));
    // Asks again after the cancel, since "Confirm forget" can be clicked only while the card is
    // asking.
    click("Forget\xE2\x80\xA6:board");
    click("Confirm forget:board");
    EXPECT_FALSE(owner_->configs().contains({3, "board"}));
}

TEST_F(Page, ACardNamesItsConnectionInMonospaceAndWrapsItsButtonRows) {
    ConnectionConfig narrow;
    narrow.workspace_id = 3;
    // A run of "i" is narrow in a proportional face but takes full cells in a monospace one, so
    // its width tells which face was used.
    narrow.connection_id = "iiiiiiii";
    narrow.display_name = "Narrow";
    narrow.runner_key = "key";
    ASSERT_TRUE(owner_->add_application_connection(narrow));
    agents_ = {{"Alma", 5, true}};
    frame();
    ImFont* mono = fonts_.font(ui::FontFamily::Monospace, 13.0f);
    ImFont* body = ImGui::GetIO().Fonts->Fonts[0];
    ASSERT_TRUE(mono && body);
    const float mono_width = mono->CalcTextSizeA(13.0f, FLT_MAX, 0.0f, "iiiiiiii").x;
    const float body_width = body->CalcTextSizeA(body->FontSize, FLT_MAX, 0.0f, "iiiiiiii").x;
    // The faces must differ by more than 10 pixels, so the tolerance of 1 below cannot accept the
    // body face.
    ASSERT_GT(mono_width, body_width + 10) << "the two faces must tell apart";
    ASSERT_TRUE(layout_.controls.contains("id:iiiiiiii"));
    EXPECT_NEAR(layout_.controls["id:iiiiiiii"].width(), mono_width, 1.0f);

    struct Case {
        float width;
        bool wrapped;
    };
    for (const Case c : {Case{1100, false}, Case{400, true}}) {
        SCOPED_TRACE(c.width);
        area_ = ui::Rect{0, 0, c.width, 760};
        // Removes the rectangles of the previous width, so that a button the page no longer draws
        // fails in at() instead of passing with its old place.
        layout_.controls.clear();
        frame();
        const ui::Rect first = layout_.controls.at("Close session:board");
        const ui::Rect last = layout_.controls.at("Explicitly regrant:board");
        // The row counts as wrapped when its last button starts lower than its first: not at 1100
        // wide, but at 400.
        EXPECT_EQ(last.top > first.top, c.wrapped);
        for (const std::string name : {"Close session:board", "Deny access:board", "Remove access:board",
                                       "Explicitly regrant:board", "Reconnect:board", "Disconnect:board",
                                       "Forget\xE2\x80\xA6:board"})
            EXPECT_LE(layout_.controls.at(name).right, c.width) << name;
    }
}

}  // namespace
}  // namespace vantoril::connections::view
