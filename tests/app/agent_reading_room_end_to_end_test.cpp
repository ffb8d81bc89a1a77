// The transcript a person reads beside a card, in the real program's window
// on a virtual X server at the default size and at the smallest: a kept Codex
// agent (the real CLI against a scripted model on loopback that asks to run a
// command) shows its approval card; above it the person's long message stays
// in view for six lines at 1380 × 850. At 960 × 600 the desk's card and the
// drawer's rows leave the transcript one line beside the card, which scrolls.
#include <gtest/gtest.h>

#include <filesystem>

#include "core/inspector_card.h"
#include "desks/view/agent_desk.h"
#include "desks/view/agent_desk_approvals.h"
#include "desks/view/agent_inspector.h"
#include "desks/view/console_composer.h"
#include "desks/view/conversation_drawer.h"
#include "shell/window_chrome.h"
#include "storage/settings_json.h"
#include "support/approval_model_server.h"
#include "support/peers.h"
#include "ui/palette.h"
#include "window_drive.h"

namespace vantoril {
namespace {

namespace fs = std::filesystem;

constexpr ui::Color32 kAmber = ui::Color32::rgb(0xFFB20A);

// Bands of pixel rows holding text in the area: lines of text as a person
// counts them.
int text_lines(const ui::RgbaImage& shot, ui::Rect area) {
    int lines = 0;
    bool in_line = false;
    for (float y = area.top; y < area.bottom; ++y) {
        int lit = 0;
        for (float x = area.left; x < area.right; ++x)
            if (test::near(test::pixel(shot, x, y), ui::TEXT, 60)) ++lit;
        if (lit >= 3 && !in_line) ++lines;
        in_line = lit >= 3;
    }
    return lines;
}

struct Size {
    const char* name;
    ui::Rect screen;
    int lines;  // what the transcript keeps beside the card at least
    float head;  // the toolbar's room, left out of the count
};

class AgentReadingRoomEndToEnd : public test::WindowDriveTest, public ::testing::WithParamInterface<Size> {
protected:
    void SetUp() override {
        test::WindowDriveTest::SetUp();
        drive_seconds_ = 540;
        if (HasFatalFailure() || !test::require_peer(test::codex_cli.string())) return;
        project_ = use_scripted_codex(model_.address(), "");
        open_size_ = shot_size_ = {GetParam().screen.width(), GetParam().screen.height()};
    }

    test::ToolCallModelServer model_{test::ToolCallModelServer::Wire::Responses, "Done"};
    fs::path project_;
};

TEST_P(AgentReadingRoomEndToEnd, TheTranscriptKeepsItsLinesBesideAnApprovalCard) {
    if (HasFatalFailure()) return;
    const Size size = GetParam();
    const storage::Settings seeded = test::harbour_with_kept_agents(project_, {{7, "Codex 7"}});
    seed_settings(storage::write_settings_text(seeded));
    const ui::Rect area = window::split_for_inspector(window::frame_layout(size.screen, false).central,
                                                      window::kChatInspectorWidth, window::kChatInspectorMinWidth)
                              .inspector;
    const ui::Rect region = window::view::inspector_region(area);
    const ui::Vec2 field =
        window::view::composer_layout(window::view::conversation_drawer_layout(region, false).composer).editor.center();
    const ui::Vec2 dot = window::view::agent_desk_layout(area).status_dot;
    auto idle = [dot](const ui::RgbaImage& shot) {
        return test::near(test::pixel(shot, dot.x, dot.y), window::identity_state_color(window::IdentityState::Idle), 40);
    };
    auto asking = [&](const ui::RgbaImage& shot) { return test::count_near(shot, region, kAmber, 30) > 200; };
    // A message of many wrapped lines: the transcript shows its last lines.
    const std::string message =
        "Run the approval probe after reading these notes about the harbour: the north quay is closed for repairs "
        "until spring, the south quay takes the ferries, the west pier is for fishing boats only, the east basin "
        "is dredged every autumn, the lighthouse keeper logs each arrival, and the customs office opens at eight.";
    test::Drive run = drive({test::click(test::single_agent_row(seeded, "Codex 7"), "desk"),
                             test::watch_screen(idle, "desk-settled"), test::click(field, "field"),
                             test::type_text(message, "typed"), test::press_key("Return", "sent"),
                             test::watch_screen(asking, "asking"), test::press_key("shift", "asking-settled"),
                             test::click(window::view::agent_desk_layout(area).first_button.center(), "stopped")},
                            std::string("agent-reading-") + size.name);
    EXPECT_EQ(run.program_code, 0) << run.err;
    const ui::RgbaImage& shot = run.shots["asking-settled"];
    // Codex's command card, as the drawer places it.
    window::ApprovalCard card;
    card.method = "item/commandExecution/requestApproval";
    card.buttons = {{"Approve once", {}, "0"}, {"Always approve matching commands", {}, "1"}, {"Cancel turn", {}, "2"}};
    const window::view::DrawerLayout l = window::view::conversation_drawer_layout(
        region, true, 0.0f, window::view::approval_card_height(card, region.width()), true,
        window::view::drawer_card_least(card, region.width(), false));
    EXPECT_GT(test::count_near(shot, l.card, kAmber, 30), 100) << "the card in its place";
    const ui::Rect above{region.left, region.top + size.head, region.right - 12.0f, l.drawer.top - 4.0f};
    EXPECT_GE(text_lines(shot, above), size.lines) << "lines of the conversation above the card";
}

INSTANTIATE_TEST_SUITE_P(Sizes, AgentReadingRoomEndToEnd,
                         ::testing::Values(Size{"default", test::kScreen, 6, window::view::kInspectorHeadHeight},
                                           // The flow scrolls to its end: the toolbar is out of view.
                                           Size{"smallest", {0, 0, 960, 600}, 1, 0.0f}),
                         [](const ::testing::TestParamInfo<Size>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vantoril
