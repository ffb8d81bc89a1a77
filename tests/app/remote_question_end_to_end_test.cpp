// A question of the desk's agent answered from the laptop: the desk's kept
// Claude Code agent (the real CLI against a scripted model on loopback that
// calls its "AskUserQuestion" tool) waits on a question after the laptop's
// prompt; the laptop's Conversation section shows the question form, the
// answer is chosen and typed into the form's field, "Send answers" is
// clicked, and the answer reaches the model as the tool's result.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>

#include "core/inspector_card.h"
#include "desks/view/agent_inspector.h"
#include "sharing_fixture.h"
#include "shell/window_chrome.h"
#include "storage/settings_json.h"
#include "support/approval_model_server.h"
#include "support/files.h"
#include "support/peers.h"
#include "support/secret_service.h"
#include "window_drive.h"
#include "features/remote_workspace/view/remote_workspace_page.h"

namespace vantoril {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kRemoteQuestion =
    R"({"questions":[{"question":"Which harbour?","header":"Harbour","multiSelect":false,)"
    R"("options":[{"label":"North","description":"the old one"},{"label":"South","description":"the new one"}]}]})";

class RemoteQuestionEndToEnd : public test::WorkspaceSharingTest {};

TEST_F(RemoteQuestionEndToEnd, TheLaptopAnswersTheDesksAgentInTheQuestionForm) {
    ASSERT_TRUE(test::require_secret_service());
    ASSERT_TRUE(test::require_peer(test::claude_cli.string()));
    use_stand_ins();
    test::ToolCallModelServer model{test::ToolCallModelServer::Wire::Messages, "Done"};
    model.use_claude_tool("AskUserQuestion", std::string(kRemoteQuestion));
    fs::create_directories(home_ / "bin");
    fs::create_symlink(test::claude_cli, home_ / "bin" / "claude");
    env_["PATH"] = (home_ / "bin").string() + ":/usr/bin:/bin";
    // The desk's Claude home gives the CLI its key and the scripted endpoint.
    const fs::path claude_home = root_ / "profile" / "data" / "provider-defaults" / "claude-0";
    fs::create_directories(claude_home);
    std::ofstream(claude_home / "settings.json")
        << R"({"apiKeyHelper":"echo test-key-for-the-scripted-endpoint","env":{"ANTHROPIC_BASE_URL":"http://)"
        << model.address() << R"(","CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC":"1","DISABLE_AUTOUPDATER":"1"}})";
    const fs::path project = home_ / "projects" / "harbour";
    fs::create_directories(project);
    storage::Settings settings = test::harbour_with_kept_agents(project, {{7, "Claude 7"}});
    settings.conversations[0].provider = providers::ProviderCli::ClaudeCode;
    settings.remote_administration = true;
    storage::Settings signing_in = settings;
    signing_in.conversations.clear();
    test::Drive desk;
    auto host = start_sharing_desk(storage::write_settings_text(signing_in), desk, storage::write_settings_text(settings));
    EXPECT_EQ(desk.program_code, 0) << desk.err;
    ASSERT_TRUE(host);

    become_laptop();
    const window::FrameLayout remote = window::frame_layout(test::kScreen, true);
    const ui::Vec2 conversation{remote.central.left + 115, remote.central.top + 14};
    const ui::Rect section{remote.central.left, remote.central.top + 34.0f, remote.central.right,
                           remote.central.bottom - 104.0f + window::kRemoteWindowTitleHeight -
                               app::kRemoteStripHeight};
    // The agent's inspector takes the section's right.
    const ui::Rect editor{section.left + 20.0f, section.bottom - 250.0f, section.right - window::kChatInspectorWidth - 20.0f,
                          section.bottom - 186.0f};
    const ui::Vec2 typing{editor.left + 200.0f, (editor.top + editor.bottom) / 2};
    auto composer_shown = [editor](const ui::RgbaImage& image) {
        const ui::Rect border{editor.left + 40.0f, editor.top - 2.0f, editor.right - 40.0f, editor.top + 2.0f};
        return test::count_near(image, border, ui::Color32::rgb(0x404046), 40) > 200;
    };
    std::vector<test::Step> steps = test::open_shared_harbour();
    steps.push_back(test::click(conversation, "question-conversation"));
    steps.push_back(test::watch_screen(composer_shown, "question-composer"));
    steps.push_back(test::click(typing, "question-focused"));
    steps.push_back(test::type_text("Run the approval probe", "question-typed"));
    steps.push_back(test::press_key("Return", "question-sent"));
    // Under the composer, the model and context rows, then the request's
    // card (the agent's card stands in the inspector at the right): its title, the question's header and text, the options
    // one a row, each with its description under it, the typed answer and "Send answers".
    // The form's rows take the room, so the transcript keeps only its floor under the rows above it
    // (the heading, the History / File changes switch, the history's header, the agents' row and the
    // layout controls) and the composer stands under that floor.
    const float composer_top = section.top + 176.0f + window::view::kTranscriptMinHeight + 4.0f;
    const float options = composer_top + 202.0f;  // the row of "North"
    const ui::Rect form{remote.central.left + 16.0f, options - 63.0f, remote.central.left + 420.0f, options + 130.0f};
    const ui::Vec2 south{remote.central.left + 40.0f, options + 37.0f};  // under "North" and its description
    const ui::Vec2 typed{remote.central.left + 300.0f, options + 78.0f};
    const ui::Vec2 send{remote.central.left + 72.0f, options + 116.0f};
    const ui::Color32 text = ui::Color32::rgb(0xE6E6E6);
    // The form's text and its "Send answers" button: the model and provider
    // rows drawn there before the request arrives have text but no button.
    const ui::Rect send_button{send.x - 50.0f, send.y - 12.0f, send.x + 50.0f, send.y + 12.0f};
    // The body's notification strip, under the section and left of the inspector, with the question's
    // card and its amber mark.
    const ui::Rect strip{section.left, section.bottom, section.right - window::kChatInspectorWidth,
                         section.bottom + app::kRemoteStripHeight};
    // The mark is a thin glyph, so its pixels are amber blended into the card's fill: amber's hue
    // (green about 0.7 of red, little blue) at half its brightness or more.
    auto amber_marks = [strip](const ui::RgbaImage& shot) {
        int marks = 0;
        for (float y = strip.top; y < strip.bottom; ++y)
            for (float x = strip.left; x < strip.right; ++x) {
                const test::Pixel p = test::pixel(shot, x, y);
                marks += p.r >= 0x70 && p.g * 10 >= p.r * 6 && p.g * 10 <= p.r * 8 && p.b * 4 <= p.r;
            }
        return marks;
    };
    auto asking = [&](const ui::RgbaImage& shot) {
        // The button's fill, plain or under the pointer.
        return test::count_near(shot, form, text, 50) > 150 && amber_marks(shot) > 3 &&
               test::count_near(shot, send_button, ui::Color32::rgb(0x111113), 4) +
                       test::count_near(shot, send_button, ui::Color32::rgb(0x1E1E21), 4) >
                   800;
    };
    auto answered = [&](const ui::RgbaImage&) { return model.tool_results_seen() >= 1; };
    steps.push_back(test::watch_screen(asking, "question-asked"));
    steps.push_back(test::click(south, "question-chosen"));
    steps.push_back(test::click(typed, "question-field"));
    steps.push_back(test::type_text("South", "question-typed-answer"));
    steps.push_back(test::click(send, "question-answered"));
    steps.push_back(test::watch_screen(answered, "question-going-on"));
    // The body at the window's smallest size, for a person to look at.
    steps.push_back(test::handled(test::resize_window(960, 600, "question-small")));
    // Back to the first size, where the drive's close click finds the close button.
    steps.push_back(test::handled(test::resize_window(static_cast<int>(test::kScreen.width()),
                                                      static_cast<int>(test::kScreen.height()), "question-restored")));
    const test::Drive laptop = drive(std::move(steps), "remote-question");
    const std::string host_err = host->stop();
    EXPECT_EQ(laptop.program_code, 0) << laptop.err;
    ASSERT_TRUE(laptop.shots.count("question-going-on")) << laptop.err << host_err;
    // The desk's agent went on with the laptop's answer.
    EXPECT_GE(model.tool_results_seen(), 1);
    EXPECT_NE(model.last_tool_result_body().find("South"), std::string::npos) << model.last_tool_result_body();
    // The form showed the question, and left once the host answered it.
    EXPECT_GT(test::count_near(laptop.shots.at("question-asked"), form, text, 50), 150);
    // The body's notification strip, under the section and left of the inspector, had the question's card
    // with its amber mark.
    EXPECT_GT(amber_marks(laptop.shots.at("question-asked")), 3);
}

}  // namespace
}  // namespace vantoril
