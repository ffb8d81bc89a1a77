// Dictation into a terminal's line input, in the real program's window on a
// virtual X server: the test microphone speaks while the control records,
// a second click stops it, and the transcript is sent to the terminal as
// its line.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>

#include "../app/window_drive.h"
#include "base/sha256.h"
#include "pipe_microphone.h"
#include "shell/window_chrome.h"
#include "tiny_whisper_model.h"

namespace vantoril {
namespace {

namespace fs = std::filesystem;
using test::kScreen;

class TerminalDictationEndToEnd : public test::WindowDriveTest {};

TEST_F(TerminalDictationEndToEnd, TheLineInputsControlRecordsAndItsTranscriptGoesToTheTerminal) {
    if (HasFatalFailure()) return;
    ::signal(SIGPIPE, SIG_IGN);
    // The generated model under the profile, listed by the model source beside it.
    const fs::path dir = root_ / "profile" / "data" / "dictation";
    fs::create_directories(dir);
    const std::string model = test::tiny_whisper_model();
    std::ofstream(dir / "ggml-base.bin", std::ios::binary) << model;
    std::ofstream(dir / "settings.json") << R"({"language":"en","silence_seconds":16})";
    std::ofstream(root_ / "voice-source.json") << R"({"base_url":"https://127.0.0.1:1","models":[{"name":"base","size":)"
                                               << model.size() << R"(,"digest":")" << base::sha256_hex(model)
                                               << R"("}]})";
    env_["BRINMARSH_VOICE_MODEL_SOURCE"] = (root_ / "voice-source.json").string();
    test::PipeMicrophone microphone(root_);
    ASSERT_EQ(microphone.error(), "");
    env_["ALSA_CONFIG_PATH"] = microphone.alsa_config_path();
    // The terminal writes each line it is sent into typed.txt; its desk is shown at start.
    seed_settings(R"({"version": 1, "workspaces": [{"name": "Harbour", "directory": ")" + home_.string() +
                  R"(", "groups": ["Docks"]}], "profiles": [{"name": "typist", "workspace": 0, "group": 0, )"
                  R"("executable": "/bin/sh", "args": ["-c", "cat > typed.txt"], "startup": true}]})");
    kill_at_end_ = true;  // the terminal still runs

    // The control: the square left of "Send line", at the bottom of the desk's card.
    const ui::Rect central = window::frame_layout(kScreen, false).central;
    const ui::Vec2 centre{central.right - 135.0f, central.bottom - 30.0f};
    const ui::Rect control{centre.x - 11.0f, centre.y - 11.0f, centre.x + 11.0f, centre.y + 11.0f};
    const ui::Color32 stop = ui::Color32::rgb(0xFF6E64);
    const ui::Color32 glyph = ui::Color32::rgb(0xD7D7D7);
    auto shown = [&](const ui::RgbaImage& image) { return test::count_near(image, control, glyph, 40) > 6; };
    auto recording = [&](const ui::RgbaImage& image) { return test::count_near(image, control, stop, 40) > 60; };
    test::Drive run = drive({test::watch_screen(shown, "desk"), test::click(centre, "started"),
                             test::watch_screen(recording, "recording"),
                             // The phrase plays from its start once the microphone opens.
                             test::wait_for_text("spoken", "spoken", "spoken"), test::click(centre, "stopped"),
                             test::wait_for_text("home/typed.txt", "w3", "sent"),
                             test::watch_screen([&](const ui::RgbaImage& image) {
                                 return test::count_near(image, control, stop, 40) == 0 && shown(image);
                             }, "settled")},
                            "terminal-dictation");
    ASSERT_TRUE(run.shots.count("settled")) << run.err;
    // The generated model says one word for whatever it hears; the line was sent once.
    EXPECT_EQ(test::read_file(home_ / "typed.txt"), "w3\n");
    EXPECT_GT(test::count_near(run.shots.at("recording"), control, stop, 40), 60);
}

}  // namespace
}  // namespace vantoril
