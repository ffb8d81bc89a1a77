// The dictation control in an agent's composer and the "Voice dictation"
// window, in the real program's window on a virtual X server.
#include <gtest/gtest.h>

#include <filesystem>

#include "agents/codex/codex_model_server.h"
#include "storage/settings_json.h"
#include "support/peers.h"
#include "ui/color.h"
#include "desks/view/conversation_drawer.h"
#include "desks/view/console_composer.h"
#include "desks/view/agent_desk.h"
#include "desks/view/agent_inspector.h"
#include "shell/window_chrome.h"
#include "../app/window_drive.h"

namespace vantoril {
namespace {

namespace fs = std::filesystem;
using test::click;
using test::kScreen;
using test::press_key;
using test::right_click;

using vantoril::test::codex_cli;

class VoiceWindowEndToEnd : public test::WindowDriveTest {
protected:
    void SetUp() override {
        test::WindowDriveTest::SetUp();
        if (HasFatalFailure() || !test::require_peer(codex_cli.string())) return;
        project_ = use_scripted_codex("127.0.0.1:" + std::to_string(model_.port()),
                                      "approval_policy = \"never\"\nsandbox_mode = \"read-only\"\n");
    }
    vantoril::test::ScriptedModelServer model_{"unused"};
    fs::path project_;
};

TEST_F(VoiceWindowEndToEnd, TheComposerCarriesTheDictationControlAndItsMenuOpensVoiceSettings) {
    if (HasFatalFailure()) return;
    const storage::Settings seeded = test::harbour_with_kept_agents(project_, {{7, "Codex 7"}});
    seed_settings(storage::write_settings_text(seeded));
    const ui::Vec2 row = test::single_agent_row(seeded, "Codex 7");
    const ui::Rect central = test::agent_desk_area();
    const ui::Rect region = window::view::inspector_region(central);
    const ui::Rect editor =
        window::view::composer_layout(window::view::conversation_drawer_layout(region, false).composer).editor;
    // A 30 px square 3 px inside the editor's bottom-right corner.
    const ui::Rect control{editor.right - 33.0f, editor.bottom - 33.0f, editor.right - 3.0f, editor.bottom - 3.0f};
    // The menu opens at the pointer, kept inside the window: its first button is near the right edge.
    const ui::Vec2 menu_item{kScreen.right - 70.0f, control.center().y + 18.0f};
    const window::view::AgentDeskLayout desk = window::view::agent_desk_layout(central);

    test::Drive run = drive({click(row, "desk"), test::desk_idle("desk-settled"),
                             right_click(control.center(), "menu"), click(menu_item, "voice-settings"),
                             click(desk.first_button.center(), "agent-stopped")},
                            "voice-window");
    EXPECT_EQ(run.program_code, 0) << run.err;
    // The microphone glyph (#D7D7D7) is drawn inside the control.
    const ui::Color32 glyph = ui::Color32::rgb(0xD7D7D7);
    EXPECT_GT(test::count_near(run.shots["desk-settled"], control, glyph, 40), 6) << "the microphone control";
    // The window's cyan (#00EDFF: its 10.5 pt heading, the INPUT heading and the
    // ticks of its two checked boxes) shows once the window is open, less what
    // the window covers.
    const ui::Color32 cyan = ui::Color32::rgb(0x00EDFF);
    const int before = test::count_near(run.shots["desk-settled"], kScreen, cyan, 20);
    EXPECT_GT(test::count_near(run.shots["voice-settings"], kScreen, cyan, 20), before + 30) << "the Voice dictation window";
}

}  // namespace
}  // namespace vantoril
