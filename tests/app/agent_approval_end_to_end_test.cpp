// An approval answered by a click in the real program's window on a virtual X
// server: a kept Codex agent (the real CLI against a scripted model server on
// loopback that asks to run a command) shows the approval card on its desk;
// "Approve once" is clicked and the agent runs the command and ends its turn.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "support/approval_model_server.h"
#include "storage/settings_json.h"
#include "support/peers.h"
#include "ui/palette.h"
#include "shell/sidebar_layout.h"
#include "desks/view/agent_desk.h"
#include "desks/view/agent_desk_approvals.h"
#include "desks/view/agent_inspector.h"
#include "desks/view/console_composer.h"
#include "desks/view/conversation_drawer.h"
#include "shell/window_chrome.h"
#include "window_drive.h"

namespace vantoril {
namespace {

namespace fs = std::filesystem;
using test::click;
using test::kScreen;
using test::press_key;

const fs::path codex_cli = fs::path(VANTORIL_SOURCE_DIR "/build/npm") / "node_modules/.bin/codex";

class AgentApprovalEndToEnd : public test::WindowDriveTest {
protected:
    void SetUp() override {
        test::WindowDriveTest::SetUp();
        drive_seconds_ = 540;  // a real turn stopped for an approval; the test's own limit is 600
        if (HasFatalFailure() || !test::require_peer(codex_cli.string())) return;
        fs::create_directories(home_ / "bin");
        fs::create_symlink(codex_cli, home_ / "bin" / "codex");
        env_["PATH"] = (home_ / "bin").string() + ":/usr/bin:/bin";
        const fs::path codex_home = root_ / "profile" / "data" / "provider-defaults" / "codex-0";
        fs::create_directories(codex_home);
        std::ofstream(codex_home / "config.toml")
            << "model = \"mock-model\"\nmodel_provider = \"mock_provider\"\n\n[model_providers.mock_provider]\n"
               "name = \"Mock\"\nbase_url = \"http://"
            << model_.address() << "/v1\"\nwire_api = \"responses\"\nrequest_max_retries = 0\nstream_max_retries = 0\n";
        project_ = home_ / "projects" / "harbour";
        fs::create_directories(project_);
    }

    storage::Settings seeded() const {
        storage::Settings s;
        s.next_identity = 20;
        storage::Workspace w;
        w.id = 10;
        w.name = "Harbour";
        w.directory = project_.string();
        w.groups = {"Docks"};
        w.group_ids = {11};
        w.seats = {4};
        s.workspaces = {w};
        storage::ConversationProfile kept;
        kept.agent_id = 7;
        kept.name = "Codex 7";
        kept.workspace_id = 10;
        kept.group_id = 11;
        kept.runtime.restore = true;
        s.conversations = {kept};
        return s;
    }

    ui::Vec2 agent_row(const storage::Settings& settings) const {
        return test::single_agent_row(settings, "Codex 7");
    }

    test::ToolCallModelServer model_{test::ToolCallModelServer::Wire::Responses, "Done"};
    fs::path project_;
};

TEST_F(AgentApprovalEndToEnd, AnApprovalClickedOnTheDeskLetsTheAgentGoOn) {
    if (HasFatalFailure()) return;
    seed_settings(storage::write_settings_text(seeded()));
    const ui::Rect central = window::frame_layout(kScreen, false).central;
    const ui::Vec2 field =
        window::view::composer_layout(
            window::view::conversation_drawer_layout(window::view::inspector_region(central), false).composer)
            .editor.center();
    const ui::Rect card = window::view::agent_desk_approval_rect(central);
    window::ApprovalCard shown;
    shown.buttons = {{"Approve once", {}, "0"}};
    const ui::Vec2 approve = window::view::approval_button_rects(card, shown, nullptr).front().center();
    const ui::Vec2 stop = window::view::agent_desk_layout(central).first_button.center();

    test::Drive run = drive({click(agent_row(seeded()), "desk"), press_key("shift", "desk-settled"),
                             click(field, "field"), test::type_text("Run the approval probe", "typed"),
                             press_key("Return", "sent"), press_key("shift", "asking-1"),
                             press_key("shift", "asking-2"), press_key("shift", "asking-3"),
                             click(approve, "approved"), press_key("shift", "going-on-1"),
                             press_key("shift", "going-on-2"), click(stop, "stopped")},
                            "agent-approval");
    EXPECT_EQ(run.program_code, 0) << run.err;
    EXPECT_TRUE(fs::exists(project_ / "approved.txt")) << "the approved command ran";
    EXPECT_GE(model_.tool_results_seen(), 1) << "the agent went on with the command's result";
    EXPECT_GT(test::count_near(run.shots["asking-3"], card, ui::Color32::rgb(0xFFB20A), 30), 0) << "the card";
    EXPECT_EQ(test::count_near(run.shots["going-on-2"], card, ui::Color32::rgb(0xFFB20A), 30), 0) << "no card";
}

}  // namespace
}  // namespace vantoril
