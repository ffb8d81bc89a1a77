// An agent's question in the real program's notification strip on a virtual X
// server, at the default window and at its least size: a kept Claude Code
// agent (the real CLI against a scripted model on loopback that calls its
// "AskUserQuestion" tool) asks, and the strip's card shows "OK" and "Open",
// each half the card's content, not one button per answer.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "agents/claude/claude_tools.h"
#include "json/text_reader.h"
#include "shell/notification_strip.h"
#include "shell/window_chrome.h"
#include "storage/settings_json.h"
#include "support/approval_model_server.h"
#include "support/peers.h"
#include "window_drive.h"

namespace vantoril {
namespace {

namespace fs = std::filesystem;
using test::click;
using test::kScreen;
using test::press_key;

constexpr std::string_view kThreeHarbours =
    R"({"questions":[{"question":"Which harbour?","header":"Harbour","multiSelect":false,)"
    R"("options":[{"label":"North","description":"the old one"},{"label":"South","description":"the new one"},)"
    R"({"label":"East","description":"the far one"}]}]})";

class StripQuestionCardEndToEnd : public test::WindowDriveTest {
protected:
    void SetUp() override {
        test::WindowDriveTest::SetUp();
        if (HasFatalFailure() || !test::require_peer(test::claude_cli.string())) return;
        fs::create_directories(home_ / "bin");
        fs::create_symlink(test::claude_cli, home_ / "bin" / "claude");
        env_["PATH"] = (home_ / "bin").string() + ":/usr/bin:/bin";
        const fs::path claude_home = root_ / "profile" / "data" / "provider-defaults" / "claude-0";
        fs::create_directories(claude_home);
        std::ofstream(claude_home / "settings.json")
            << R"({"apiKeyHelper":"echo test-key-for-the-scripted-endpoint","env":{"ANTHROPIC_BASE_URL":"http://)"
            << model_.address()
            << R"(","CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC":"1","DISABLE_AUTOUPDATER":"1"}})";
        model_.use_claude_tool("AskUserQuestion", std::string(kThreeHarbours));
        project_ = home_ / "projects" / "harbour";
        fs::create_directories(project_);
    }

    storage::Settings seeded() const {
        storage::Settings s = test::harbour_with_kept_agents(project_, {{7, "Claude 7"}});
        s.conversations[0].provider = providers::ProviderCli::ClaudeCode;
        return s;
    }

    test::ToolCallModelServer model_{test::ToolCallModelServer::Wire::Messages, "Done"};
    fs::path project_;
};

// Where the first card's two buttons lie in a `screen` window's strip: each
// half of the card's content, side by side.
std::vector<ui::Rect> first_card_buttons(ui::Rect screen) {
    using namespace window;
    const ui::Rect strip = *frame_layout(screen, false).strip;
    const StripLayout layout = layout_notification_strip(strip.width() - 2 * kStripMarginX, 0, false, false);
    const StripAreas areas = strip_areas(strip, layout);
    const std::vector<ui::Vec2> labels(2, ui::Vec2{10, kStripDecisionLabelSize});
    const StripDecisionLayout d = strip_decision_card_layout({areas.list.left, areas.list.top}, layout.item_width, labels);
    std::vector<ui::Rect> out;
    for (const ui::Rect& b : d.buttons) out.push_back({b.left, d.body_line.bottom, b.right, d.card.bottom});
    return out;
}

TEST_F(StripQuestionCardEndToEnd, TheCardOffersOkAndOpenAtHalfTheCardEachAtBothSizes) {
    if (HasFatalFailure()) return;
    kill_at_end_ = true;  // the agent still waits for its answer
    seed_settings(storage::write_settings_text(seeded()));
    const test::AgentDeskSpots console = test::agent_desk_spots(providers::ProviderCli::ClaudeCode);
    // Both buttons' fill reaches their outer quarter: a button cut to its
    // label ("OK", "Open") would not.
    auto halves_at = [](ui::Rect screen) {
        return [screen](const ui::RgbaImage& shot) {
            for (const ui::Rect& b : first_card_buttons(screen)) {
                const ui::Rect outer{b.right - b.width() * 0.25f, b.top, b.right - 2.0f, b.bottom};
                if (test::count_near(shot, outer, window::kChipFill, 3) < 20) return false;
            }
            return true;
        };
    };
    const ui::Rect least{0, 0, 960, 600};
    test::Drive run = drive({click(test::single_agent_row(seeded(), "Claude 7", providers::ProviderCli::ClaudeCode), "desk"),
                             test::desk_idle("desk-settled"), click(console.composer, "field"),
                             test::type_text("Run the approval probe", "typed"), press_key("Return", "sent"),
                             test::watch_screen(halves_at(kScreen), "asking-default"),
                             test::resize_window(960, 600, "small"), test::watch_screen(halves_at(least), "asking-least")},
                            "strip-question");
    ASSERT_TRUE(run.shots.contains("asking-least")) << run.err;
    EXPECT_EQ(model_.tool_results_seen(), 0) << "nothing answered the question";
    for (const ui::Rect& b : first_card_buttons(kScreen))
        EXPECT_GE(test::count_near(run.shots["asking-default"], b, window::kChipFill, 3), 20);
}

}  // namespace
}  // namespace vantoril
