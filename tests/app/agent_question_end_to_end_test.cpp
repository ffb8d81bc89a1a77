// A question answered by clicks in the real program's window on a virtual X
// server: a kept Claude Code agent (the real CLI against a scripted model on
// loopback that calls its "AskUserQuestion" tool) shows the question card on
// its desk; an option and "Send answers" are clicked, and the answer reaches
// the model as the tool's result.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "support/approval_model_server.h"
#include "agents/claude/claude_tools.h"
#include "json/text_reader.h"
#include "storage/settings_json.h"
#include "support/peers.h"
#include "shell/sidebar_layout.h"
#include "ui/palette.h"
#include "desks/view/agent_desk.h"
#include "desks/view/agent_inspector.h"
#include "desks/view/agent_desk_approvals.h"
#include "shell/window_chrome.h"
#include "window_drive.h"

namespace vantoril {
namespace {

namespace fs = std::filesystem;
using test::click;
using test::kScreen;
using test::press_key;


constexpr std::string_view kQuestion =
    R"({"questions":[{"question":"Which harbour?","header":"Harbour","multiSelect":false,)"
    R"("options":[{"label":"North","description":"the old one"},{"label":"South","description":"the new one"}]}]})";

class AgentQuestionEndToEnd : public test::WindowDriveTest {
protected:
    void SetUp() override {
        test::WindowDriveTest::SetUp();
        if (HasFatalFailure() || !test::require_peer(test::claude_cli.string())) return;
        fs::create_directories(home_ / "bin");
        fs::create_symlink(test::claude_cli, home_ / "bin" / "claude");
        env_["PATH"] = (home_ / "bin").string() + ":/usr/bin:/bin";
        // The program withholds inherited credentials from its children: the
        // CLI's own settings in the profile's Claude home give it the key and
        // the scripted endpoint.
        const fs::path claude_home = root_ / "profile" / "data" / "provider-defaults" / "claude-0";
        fs::create_directories(claude_home);
        std::ofstream(claude_home / "settings.json")
            << R"({"apiKeyHelper":"echo test-key-for-the-scripted-endpoint","env":{"ANTHROPIC_BASE_URL":"http://)"
            << model_.address()
            << R"(","CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC":"1","DISABLE_AUTOUPDATER":"1"}})";
        model_.use_claude_tool("AskUserQuestion", std::string(kQuestion));
        project_ = home_ / "projects" / "harbour";
        fs::create_directories(project_);
    }

    storage::Settings seeded() const {
        storage::Settings s = test::harbour_with_kept_agents(project_, {{7, "Claude 7"}});
        s.conversations[0].provider = providers::ProviderCli::ClaudeCode;
        return s;
    }

    ui::Vec2 agent_row(const storage::Settings& settings) const {
        return test::single_agent_row(settings, "Claude 7", providers::ProviderCli::ClaudeCode);
    }

    test::ToolCallModelServer model_{test::ToolCallModelServer::Wire::Messages, "Done"};
    fs::path project_;
};

TEST_F(AgentQuestionEndToEnd, AnOptionAndSendAnswersClickedOnTheDeskAnswerTheAgent) {
    if (HasFatalFailure()) return;
    test::TextMeasure measure;
    ASSERT_TRUE(measure.ok());
    seed_settings(storage::write_settings_text(seeded()));

    // Where the card and its form lie, as the program lays them out.
    window::ApprovalCard shown;
    shown.questions = agents::convert_claude_questions(*json::parse(kQuestion));
    shown.buttons = {{"Don't answer", {}, "reject_once"}};
    const ui::Rect central = test::agent_desk_area();
    const test::AgentDeskSpots console = test::agent_desk_spots(providers::ProviderCli::ClaudeCode);
    const ui::Rect card = window::view::agent_desk_approval_rect(central, shown, false);
    // The title and the buttons keep their places; the form scrolls between
    // them, its options one a row, each with its description under it.
    const window::view::ApprovalCardLayout parts = window::view::approval_card_layout(card, shown, false);
    const float font = measure.font_size();
    const float gap = 6.0f;  // the theme's item spacing
    const float width = parts.text.width();
    float y = parts.text.top;
    y += measure.wrapped_height("Harbour", 10.5f, width) + gap;
    y += measure.wrapped_height("Which harbour?", 13.0f, width) + gap;
    y += font + gap;  // "North"
    y += measure.wrapped_height("the old one", 11.0f, width - 16.0f) + gap;
    const ui::Vec2 south{parts.text.left + (measure.toolkit_width("South") + 16.0f) / 2, y + font / 2};
    ASSERT_LT(south.y + font / 2, parts.text.bottom) << "the second option shows without scrolling";
    const ui::Vec2 send = parts.send.center();
    const ui::Vec2 stop = window::view::agent_desk_layout(central).first_button.center();
    const ui::Color32 amber = ui::Color32::rgb(0xFFB20A);
    const ui::Color32 bubble = ui::Color32::rgb(0x2B2B2F);
    const ui::Rect region = window::view::inspector_region(central);
    const window::view::AgentDeskLayout desk = window::view::agent_desk_layout(central);
    const ui::Rect detail{desk.detail.x, desk.detail.y, desk.detail.x + desk.line_width, desk.detail.y + 18.0f};
    // The question's card below the person's message.
    auto asking = [&](const ui::RgbaImage& shot) {
        return test::count_near(shot, card, amber, 30) > 0 &&
               test::count_near(shot, {region.left, region.top, region.right, card.top - 2.0f}, bubble, 2) > 0;
    };
    // The card gone, the answer handed to the model and the turn over.
    auto went_on = [&](const ui::RgbaImage& shot) {
        return test::count_near(shot, card, amber, 30) == 0 && test::count_near(shot, detail, ui::WARN_AMBER, 30) == 0 &&
               model_.tool_results_seen() >= 1;
    };
    std::vector<test::Step> steps{click(agent_row(seeded()), "desk"), test::desk_idle("desk-settled"),
                                  click(console.composer, "field"), test::type_text("Run the approval probe", "typed"),
                                  press_key("Return", "sent"), test::watch_screen(asking, "asking"),
                                  test::handled(test::resize_window(960, 600, "asking-small")),
                                  test::handled(test::resize_window(static_cast<int>(kScreen.width()),
                                                                    static_cast<int>(kScreen.height()), "asking-restored")),
                                  click(south, "chosen"), click(send, "answered"),
                                  test::watch_screen(went_on, "going-on"), click(stop, "stopped")};
    test::Drive run = drive(steps, "agent-question");
    EXPECT_EQ(run.program_code, 0) << run.err;
    EXPECT_GE(model_.tool_results_seen(), 1) << "the agent went on with the answer";
    EXPECT_NE(model_.last_tool_result_body().find("South"), std::string::npos) << model_.last_tool_result_body();
    EXPECT_GT(test::count_near(run.shots["asking"], card, ui::Color32::rgb(0xFFB20A), 30), 0) << "the card";
    EXPECT_EQ(test::count_near(run.shots["going-on"], card, ui::Color32::rgb(0xFFB20A), 30), 0) << "no card";
    // The card takes its own place: the person's message stays in sight
    // above it.
    EXPECT_GT(test::count_near(run.shots["asking"], {region.left, region.top, region.right, card.top - 2.0f}, bubble, 2),
              0);
    // Once the turn is over the desk shows no activity of it.
    EXPECT_EQ(test::count_near(run.shots["going-on"], detail, ui::WARN_AMBER, 30), 0) << "no activity line";
}

}  // namespace
}  // namespace vantoril
