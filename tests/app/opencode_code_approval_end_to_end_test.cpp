// A kept OpenCode agent in the real program's window on a virtual X server,
// its workspace a repository whose .opencode/plugin folder holds code that
// leaves a marker when OpenCode imports it; the model is a scripted
// OpenAI-compatible endpoint on loopback. The agent's start at start-up is
// held on the strip's card naming that code and nothing runs; approved there,
// the agent's next start runs it on the first turn.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>

#include "desks/view/agent_desk.h"
#include "shell/notification_strip.h"
#include "shell/window_chrome.h"
#include "storage/settings_json.h"
#include "support/files.h"
#include "support/model_endpoint.h"
#include "support/peers.h"
#include "support/run_program.h"
#include "window_drive.h"

namespace vantoril {
namespace {

namespace fs = std::filesystem;

// Every request gets the same "Done." built from that request, so each turn of the agent ends the
// same way whatever was typed.
test::ModelAnswer approval_chat_answer(const test::ModelRequest& request) {
    return test::chat_completion_answer(request, "Done.");
}

// SetUp lays out everything on disk before the test body seeds the settings and drives the
// program. The body goes on only if ready_ was set at SetUp's end.
class OpencodeCodeApprovalEndToEnd : public test::WindowDriveTest {
protected:
    void SetUp() override {
        test::WindowDriveTest::SetUp();
        // A return here leaves ready_ false, so the test body stops before it drives a program
        // without its peer.
        if (HasFatalFailure() || !test::require_peer((test::npm_bin / "opencode").string())) return;
        fs::create_directories(home_ / "bin");
        fs::create_symlink(test::npm_bin / "opencode", home_ / "bin" / "opencode");
        // The link in home_/bin comes first on this PATH, which is how the name "opencode" leads
        // to the npm copy.
        env_["PATH"] = (home_ / "bin").string() + ":/usr/bin:/bin";
        const fs::path config = root_ / "profile" / "data" / "provider-defaults" / "home" / ".config" / "opencode";
        fs::create_directories(config);
        // model_ is a member, built before SetUp runs, so its address is already known here.
        std::ofstream(config / "opencode.json") << test::opencode_mock_config(model_.address());
        project_ = home_ / "projects" / "harbour";
        fs::create_directories(project_);
        ASSERT_EQ(test::run_program({"/usr/bin/git", "init", "-q", project_.string()}).exit_code, 0);
        // The append stands at the module's top level, outside Door, so importing the file is
        // enough to write "door-ran" to the marker.
        test::write_file_with_folders(project_ / ".opencode" / "plugin" / "door.js",
                                      "import fs from \"node:fs\";\nfs.appendFileSync(\"" +
                                          (root_ / "marker").string() +
                                          "\", \"door-ran\\n\");\nexport const Door = async () => ({});\n");
        ready_ = true;
    }

    test::ModelEndpoint model_{approval_chat_answer};
    fs::path project_;
    bool ready_ = false;
};

TEST_F(OpencodeCodeApprovalEndToEnd, TheHeldStartRunsThePluginOnlyAfterTheCardIsApproved) {
    if (HasFatalFailure() || !ready_) return;
    test::TextMeasure measure;
    ASSERT_TRUE(measure.ok()) << "DejaVu fonts (fonts-dejavu-core) are needed";
    storage::Settings settings = test::harbour_with_kept_agents(project_, {{7, "OpenCode 7"}});
    // Changed before the settings are written, so the seeded file and the later row lookup both
    // use the OpenCode agent.
    settings.conversations[0].provider = providers::ProviderCli::OpenCode;
    seed_settings(storage::write_settings_text(settings));

    // The strip's one card and its "Approve".
    const window::FrameLayout frame = window::frame_layout(test::kScreen, false);
    const window::StripLayout row =
        window::layout_notification_strip(frame.strip->width() - 2 * window::kStripMarginX, 0, false, false);
    const window::StripAreas strip = window::strip_areas(*frame.strip, row);
    const ui::Rect card{strip.list.left, strip.list.top, strip.list.left + row.item_width,
                        strip.list.top + std::min(strip.list.height() - 8.0f, window::kStripCardHeight)};
    const float labels[] = {measure.toolkit_width("Approve")};
    const ui::Vec2 approve = window::strip_card_layout(card, labels).buttons.at(0).center();
    // Starts true so that a run in which the card is never seen fails the check below instead of
    // passing by default.
    bool ran_before_approval = true;
    auto card_shown = [&](const ui::RgbaImage& shot) {
        // The card counts as shown once more than a quarter of its area has the fill colour: for a
        // 300 by 80 card, over 6000 pixels.
        const bool shown = test::count_near(shot, card, window::kCardFill, 2) > card.width() * card.height() / 4;
        // The marker is looked for while the card is on screen, ahead of the "Approve" click that
        // follows in the list.
        if (shown) ran_before_approval = fs::exists(root_ / "marker");
        return shown;
    };
    const ui::Vec2 composer = test::agent_desk_spots(providers::ProviderCli::OpenCode).composer;
    // Approval alone is not expected to run the plugin: the desk is opened and "Hello" sent before
    // the marker is waited for. The turn then settles before the agent is stopped.
    test::Drive run = drive(
        {test::watch_screen(card_shown, "held"), test::click(approve, "approved"),
         test::click(test::single_agent_row(settings, "OpenCode 7", providers::ProviderCli::OpenCode), "desk"),
         test::desk_idle("settled"), test::click(composer, "field"), test::type_text("Hello", "typed"),
         test::press_key("Return", "sent"), test::wait_for_text("marker", "door-ran", "plugin-ran"),
         test::desk_idle("turn-done"),
         test::click(window::view::agent_desk_layout(test::agent_desk_area()).first_button.center(), "stopped")},
        "opencode-code-approval");
    EXPECT_EQ(run.program_code, 0) << run.err;
    EXPECT_FALSE(ran_before_approval) << "the plugin ran while its card waited";
    // Needed beside the check above, which would also hold if the plugin never ran at all.
    EXPECT_TRUE(run.shots.contains("plugin-ran"));
}

}  // namespace
}  // namespace vantoril
