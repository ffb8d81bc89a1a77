// The conversation at an agent's desk in the real program's window on a
// virtual X server: a kept Codex agent (the real CLI, found on the program's
// PATH, against a scripted model server on loopback) takes a prompt typed into
// its desk's composer and sent with Enter; the transcript shows the
// instruction and the streamed reply.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "agents/codex/codex_model_server.h"
#include "storage/settings_json.h"
#include "support/peers.h"
#include "ui/palette.h"
#include "shell/sidebar_layout.h"
#include "desks/view/agent_desk.h"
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

using vantoril::test::codex_cli;

class AgentConsoleEndToEnd : public test::WindowDriveTest {
protected:
    void SetUp() override {
        test::WindowDriveTest::SetUp();
        if (HasFatalFailure() || !test::require_peer(codex_cli.string())) return;
        project_ = use_scripted_codex("127.0.0.1:" + std::to_string(model_.port()),
                                      "approval_policy = \"never\"\nsandbox_mode = \"read-only\"\n");
    }

    storage::Settings seeded() const { return test::harbour_with_kept_agents(project_, {{7, "Codex 7"}}); }

    ui::Vec2 agent_row(const storage::Settings& settings) const {
        return test::single_agent_row(settings, "Codex 7");
    }

    test::ScriptedModelServer model_{"Hello from the scripted model"};
    fs::path project_;
};

TEST_F(AgentConsoleEndToEnd, APromptTypedAtTheDeskIsAnsweredInItsConsole) {
    if (HasFatalFailure()) return;
    seed_settings(storage::write_settings_text(seeded()));
    const ui::Rect central = test::agent_desk_area();
    const ui::Rect region = window::view::inspector_region(central);
    const window::view::DrawerLayout drawer = window::view::conversation_drawer_layout(region, false);
    const ui::Vec2 field = window::view::composer_layout(drawer.composer).editor.center();
    const ui::Rect transcript{region.left, region.top + 40.0f, region.right, drawer.drawer.top - 12.0f};
    const ui::Vec2 stop = window::view::agent_desk_layout(central).first_button.center();

    // The instruction and the streamed reply stand in the transcript.
    const ui::Rect editor = window::view::composer_layout(drawer.composer).editor;
    int before_reply = -1;
    auto replied = [&](const ui::RgbaImage& shot) {
        return before_reply >= 0 && test::count_near(shot, transcript, ui::TEXT, 40) > before_reply + 50;
    };
    auto typed = [&](const ui::RgbaImage& shot) {
        if (test::count_near(shot, editor, ui::TEXT, 40) == 0) return false;
        before_reply = test::count_near(shot, transcript, ui::TEXT, 40);
        return true;
    };
    test::Drive run = drive({click(agent_row(seeded()), "desk"), test::desk_idle("desk-settled"),
                             click(field, "field"), test::type_text("Say hello", "typed"),
                             test::watch_screen(typed, "typed-seen"), press_key("Return", "sent"),
                             test::desk_idle("reply-1", [&] { return model_.responses_served() >= 1; }),
                             test::watch_screen(replied, "reply-2"), click(stop, "stopped")},
                            "agent-console");
    EXPECT_EQ(run.program_code, 0) << run.err;
    EXPECT_GE(model_.responses_served(), 1) << "the prompt reached the model";

    // The typed text stands in the composer until Enter; then the transcript
    // gains the instruction's row and the streamed reply.
    const ui::RgbaImage& before = run.shots["typed"];
    const ui::RgbaImage& after = run.shots["reply-2"];
    EXPECT_GT(test::count_near(before, editor, ui::TEXT, 40), 0) << "the typed text in the composer";
    EXPECT_GT(test::count_near(after, transcript, ui::TEXT, 40), test::count_near(before, transcript, ui::TEXT, 40) + 50)
        << "the instruction and the reply in the transcript";
    // The desk is an inspector on the right: the campus, its room's frame in
    // the room's colour, stays in sight beside it.
    EXPECT_GT(test::count_near(run.shots["desk-settled"], test::page_beside_agent_desk(), ui::ACCENT_CYAN, 60), 200)
        << "the campus beside the inspector";
}

// Enter sends the text as typed wherever the caret stands: no line break is
// put in at the caret first, in the model's request or in the editor.
TEST_F(AgentConsoleEndToEnd, EnterSendsTheTextAsTypedAtEveryCaretPosition) {
    if (HasFatalFailure()) return;
    seed_settings(storage::write_settings_text(seeded()));
    const ui::Rect central = test::agent_desk_area();
    const ui::Vec2 field = test::agent_desk_spots().composer;
    const ui::Vec2 stop = window::view::agent_desk_layout(central).first_button.center();
    struct Row {
        std::string text;
        int left;  // caret places back from the end
    };
    const std::vector<Row> rows = {{"first hello alpha beta", 0}, {"second hello alpha beta", 1},
                                   {"third hello alpha beta", 5}, {"fourth hello alpha beta", 10},
                                   {"fifth hello alpha beta", 22}};
    std::vector<test::Step> steps = {click(test::single_agent_row(seeded(), "Codex 7"), "desk"),
                                     test::desk_idle("desk-settled"), click(field, "field")};
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const std::string n = std::to_string(i);
        steps.push_back(test::type_text(rows[i].text, "typed-" + n));
        for (int k = 0; k < rows[i].left; ++k)
            steps.push_back(test::handled(press_key("Left", "left-" + n + "-" + std::to_string(k))));
        steps.push_back(press_key("Return", "sent-" + n));
        steps.push_back(test::desk_idle("answered-" + n, [this, i] { return model_.responses_served() >= int(i) + 1; }));
    }
    steps.push_back(click(stop, "stopped"));
    test::Drive run = drive(steps, "agent-enter");
    EXPECT_EQ(run.program_code, 0) << run.err;
    const std::vector<std::string> bodies = model_.bodies();
    ASSERT_GE(bodies.size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(rows[i].text + ", caret " + std::to_string(rows[i].left) + " back");
        EXPECT_NE(bodies[i].find("\"" + rows[i].text + "\""), std::string::npos)
            << "the text as typed reached the model: " << bodies[i].substr(0, 2000);
    }
}

}  // namespace
}  // namespace vantoril
