// The laptop talks to the desk's Codex agent "Scout" from the shared
// workspace's Conversation section: a message typed into the composer and
// sent with Enter reaches the desk's agent, whose scripted model answers, and
// the laptop's transcript shows the host's reply; the click that follows the
// Enter at once, and the one that follows a second message's Enter once the
// window rested, each reach their control; then the Team section.
#include "remote_stages.h"

#include <gtest/gtest.h>

#include "shell/window_chrome.h"
#include "features/remote_workspace/view/remote_workspace_page.h"

namespace vantoril::test {

RemoteStage remote_conversation_stage() {
    RemoteStage stage;
    stage.name = "conversation";
    stage.steps = [] {
        const window::FrameLayout remote = window::frame_layout(kScreen, true);
        // The sections' bar over the campus: "Team", then "Conversation".
        const ui::Vec2 conversation{remote.central.left + 115, remote.central.top + 14};
        const ui::Vec2 team{remote.central.left + 34, remote.central.top + 14};
        const ui::Rect section{remote.central.left, remote.central.top + 34.0f, remote.central.right,
                               remote.central.bottom - 104.0f + window::kRemoteWindowTitleHeight -
                               app::kRemoteStripHeight};
        // The composer's editor stands above the settings under it, at the section's bottom, left of
        // the agent's inspector.
        const window::InspectorSplit split = remote_inspector_split();
        const ui::Rect editor{section.left + 20.0f, section.bottom - 250.0f, split.page.right - 20.0f,
                              section.bottom - 186.0f};
        const ui::Rect transcript{section.left + 20.0f, section.top + 100.0f, section.right - 20.0f,
                                  editor.top - 30.0f};
        // The host's rows, oldest first: the laptop's message on top, the reply below it.
        const ui::Rect below_message{transcript.left, transcript.top + 90.0f, transcript.right, transcript.bottom};
        const ui::Vec2 typing{editor.left + 200.0f, (editor.top + editor.bottom) / 2};
        // The draft's lines, clear of the microphone in the editor's corner.
        const ui::Rect draft{editor.left + 20.0f, editor.top + 6.0f, editor.right - 60.0f, editor.bottom - 6.0f};
        auto composer_shown = [editor](const ui::RgbaImage& image) {
            const ui::Rect border{editor.left + 40.0f, editor.top - 2.0f, editor.right - 40.0f, editor.top + 2.0f};
            return count_near(image, border, ui::Color32::rgb(0x404046), 40) > 200;
        };
        auto text_in = [](ui::Rect area, int least) {
            return [area, least](const ui::RgbaImage& image) {
                return count_near(image, area, ui::Color32::rgb(0xE4E4E7), 60) > least;
            };
        };
        // In the inspector, under the agent card and its room: the "Account-switch policy" header and,
        // once open, its body.
        const ui::Vec2 inspector = remote_inspector_origin();
        const ui::Vec2 policy{inspector.x + 108.0f, inspector.y + 181.0f};
        const ui::Rect policy_body{inspector.x, inspector.y + 195.0f, split.inspector.right - 20.0f,
                                   inspector.y + 279.0f};
        auto policy_open = [policy_body](const ui::RgbaImage& image) {
            int ink = 0;
            for (float y = policy_body.top; y < policy_body.bottom; y += 2)
                for (float x = policy_body.left; x < policy_body.right; x += 2) {
                    const Pixel p = pixel(image, x, y);
                    if (std::max({p.r, p.g, p.b}) > 150) ++ink;
                }
            return ink > 60;
        };
        return std::vector<Step>{click(conversation, "conversation-opened"),
                                 watch_screen(composer_shown, "conversation-composer"),
                                 click(typing, "conversation-focused"),
                                 type_text("Hello from the laptop", "conversation-typed"),
                                 press_key("Return", "conversation-sent"),
                                 // The first click after Enter reaches its control.
                                 click(policy, "conversation-policy"),
                                 watch_screen(policy_open, "conversation-policy-open"),
                                 watch_screen(text_in(transcript, 150), "conversation-message"),
                                 watch_screen(text_in(below_message, 150), "conversation-reply"),
                                 // The header closed again, a second message sent once the window
                                 // rested: the first click after its Enter opens the header.
                                 click(policy, "conversation-policy-closing"),
                                 watch_screen([policy_open](const ui::RgbaImage& image) { return !policy_open(image); },
                                              "conversation-policy-closed"),
                                 click(typing, "conversation-refocused"),
                                 type_text("And once more", "conversation-retyped"),
                                 watch_screen(text_in(draft, 20), "conversation-retyped-shown"),
                                 press_key("Return", "conversation-resent"),
                                 watch_screen([text_in, draft](const ui::RgbaImage& image) { return !text_in(draft, 20)(image); },
                                              "conversation-resent-cleared"),
                                 click(policy, "conversation-policy-again"),
                                 watch_screen(policy_open, "conversation-policy-reopened"),
                                 // Team replaces the composer.
                                 click(team, "conversation-team"),
                                 watch_screen([composer_shown](const ui::RgbaImage& image) {
                                     return !composer_shown(image);
                                 }, "conversation-left")};
    };
    stage.check = [](const RemoteStageRun& run) {
        const window::FrameLayout remote = window::frame_layout(kScreen, true);
        const ui::Rect section{remote.central.left, remote.central.top + 34.0f, remote.central.right,
                               remote.central.bottom - 104.0f + window::kRemoteWindowTitleHeight -
                               app::kRemoteStripHeight};
        const ui::Rect editor{section.left + 40.0f, section.bottom - 244.0f, remote_inspector_split().page.right - 60.0f,
                              section.bottom - 192.0f};
        const ui::Rect status{remote.central.left + 10.0f, remote.central.bottom - 90.0f + window::kRemoteWindowTitleHeight, remote.central.right - 10.0f,
                              remote.central.bottom};
        const auto reply = run.laptop.shots.find("conversation-reply");
        ASSERT_NE(reply, run.laptop.shots.end());
        // The sent draft left the composer, and the host refused nothing.
        EXPECT_LT(count_near(reply->second, editor, ui::Color32::rgb(0xE4E4E7), 40), 20);
        EXPECT_EQ(count_near(reply->second, status, ui::Color32::rgb(0xFF6A8A), 20), 0);
        // The desk's manager holds the laptop's message.
        const std::string manager = read_file(run.desk_root / "profile" / "config" / "manager-state.json");
        EXPECT_NE(manager.find("Hello from the laptop"), std::string::npos);
    };
    return stage;
}

}  // namespace vantoril::test
