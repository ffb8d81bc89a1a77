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
#include "ui/image.h"
#include "ui/palette.h"
#include "shell/sidebar_layout.h"
#include "desks/view/agent_desk.h"
#include "desks/view/agent_inspector.h"
#include "desks/view/console_composer.h"
#include "desks/view/conversation_drawer.h"
#include "desks/view/media_preview.h"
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

// A media path in the transcript opens the media viewer: the image's size and
// weight beside one button for the other display mode. The picture is fitted
// first; the button shows it at its own size, which fills the viewer.
TEST_F(AgentConsoleEndToEnd, AMediaPathInTheTranscriptOpensTheViewerAndItsButtonSwitchesTheSize) {
    if (HasFatalFailure()) return;
    const int w = 1600, h = 1200;
    ui::RgbaImage image{w, h, std::vector<std::uint8_t>(static_cast<std::size_t>(w) * h * 4, 180)};
    for (std::size_t i = 3; i < image.pixels.size(); i += 4) image.pixels[i] = 255;
    ASSERT_TRUE(ui::write_png_file(project_ / "shot.png", image).ok());
    const std::string info =
        window::view::media_info_label(w, h, static_cast<std::uint64_t>(fs::file_size(project_ / "shot.png")));
    test::TextMeasure measure;
    ASSERT_TRUE(measure.ok());
    seed_settings(storage::write_settings_text(seeded()));
    const ui::Rect central = test::agent_desk_area();
    const ui::Vec2 field = test::agent_desk_spots().composer;
    const ui::Vec2 stop = window::view::agent_desk_layout(central).first_button.center();
    // The path is the sent row's text, the first row of the transcript, under
    // the collaboration section's row and the toolkit's 4-point item spacing;
    // the viewer opens at the toolkit's first place for a window, (60, 60).
    const ui::Vec2 link{1062.0f, 356.0f + window::view::kInspectorCollaborationHeight + 4.0f};
    // The button follows the info label (row from x 74, 8 points apart).
    const ui::Vec2 toggle{74.0f + measure.width(info, 11.5f) + 8.0f + 12.0f, 124.0f};
    const ui::Rect picture{62.0f, 150.0f, 918.0f, 698.0f};
    const ui::Color32 grey = ui::Color32::rgb(0xB4B4B4);
    auto shown = [&](const ui::RgbaImage& shot) { return test::count_near(shot, picture, grey, 4) > 1000; };
    test::Drive run = drive({click(agent_row(seeded()), "desk"), test::desk_idle("desk-settled"),
                             click(field, "field"), test::type_text("shot.png", "typed"),
                             press_key("Return", "sent"),
                             test::desk_idle("reply", [&] { return model_.responses_served() >= 1; }),
                             click(link, "opened"), test::watch_screen(shown, "fitted"),
                             click(toggle, "actual"), test::desk_idle("actual-settled"), click(stop, "stopped")},
                            "agent-media");
    EXPECT_EQ(run.program_code, 0) << run.err;
    const int fitted = test::count_near(run.shots["fitted"], picture, grey, 4);
    const int actual = test::count_near(run.shots["actual-settled"], picture, grey, 4);
    // Fitted, 1600 × 1200 keeps its shape inside the viewer's width; at its
    // own size it covers the whole picture area.
    EXPECT_GT(fitted, 200000) << "the fitted picture";
    EXPECT_LT(fitted, static_cast<int>(picture.width() * picture.height() * 0.8f)) << "fitted, not cropped";
    EXPECT_GT(actual, fitted + 50000) << "the picture at its own size fills the viewer";
    EXPECT_GT(test::count_near(run.shots["fitted"], ui::Rect{70.0f, 116.0f, 170.0f, 132.0f}, ui::TEXT_MUTED, 30), 20)
        << "the size and weight of the image, muted";
}
}  // namespace
}  // namespace vantoril
