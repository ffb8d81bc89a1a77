// Dictation from the laptop into the desk's agent: the desk allows
// "Allow dictation from authenticated workspace viewers" and has the
// generated speech model; on the laptop the microphone control of the
// remote agent's composer is clicked, the test microphone speaks, a second
// click stops it; the recording goes to the desk, which transcribes it, and
// the text lands in the laptop's composer.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <memory>
#include <algorithm>

#include "core/inspector_card.h"
#include "base/sha256.h"
#include "json/writer.h"
#include "features/dictation/pipe_microphone.h"
#include "features/dictation/tiny_whisper_model.h"
#include "sharing_fixture.h"
#include "shell/window_chrome.h"
#include "storage/settings_json.h"
#include "support/approval_model_server.h"
#include "support/files.h"
#include "support/peers.h"
#include "support/secret_service.h"
#include "ui/palette.h"
#include "window_drive.h"
#include "features/remote_workspace/view/remote_workspace_page.h"

namespace vantoril {
namespace {

namespace fs = std::filesystem;

class RemoteDictationEndToEnd : public test::WorkspaceSharingTest {
protected:
    // The laptop records from the test microphone; it has no model of its
    // own, and keeps a transcript in the draft instead of sending it.
    std::unique_ptr<test::PipeMicrophone> laptop_microphone() {
        auto microphone = std::make_unique<test::PipeMicrophone>(root_);
        env_["ALSA_CONFIG_PATH"] = microphone->alsa_config_path();
        const fs::path voice = root_ / "profile" / "data" / "dictation";
        fs::create_directories(voice);
        std::ofstream(voice / "settings.json") << R"({"language":"en","silence_seconds":16,"auto_send":false})";
        return microphone;
    }

    // The generated model installed in the profile, with its voice settings;
    // the model source that lists it is kept beside the profile.
    void install_speech_model(const fs::path& profile, const std::string& settings) {
        const fs::path dir = profile / "data" / "dictation";
        fs::create_directories(dir);
        const std::string model = test::tiny_whisper_model();
        std::ofstream(dir / "ggml-base.bin", std::ios::binary) << model;
        std::ofstream(dir / "settings.json") << settings;
        std::ofstream(root_ / "voice-source.json")
            << R"({"base_url":"https://127.0.0.1:1","models":[{"name":"base","size":)" << model.size()
            << R"(,"digest":")" << base::sha256_hex(model) << R"("}]})";
        env_["BRINMARSH_VOICE_MODEL_SOURCE"] = (root_ / "voice-source.json").string();
    }
};

TEST_F(RemoteDictationEndToEnd, TheLaptopsRecordingIsTranscribedOnTheDeskAndLandsInItsComposer) {
    ::signal(SIGPIPE, SIG_IGN);
    ASSERT_TRUE(test::require_secret_service());
    ASSERT_TRUE(test::require_peer(test::claude_cli.string()));
    use_stand_ins();
    // The desk's kept agent runs (the real Claude CLI against a scripted model on loopback).
    test::ToolCallModelServer model{test::ToolCallModelServer::Wire::Messages, "Done"};
    fs::create_directories(home_ / "bin");
    fs::create_symlink(test::claude_cli, home_ / "bin" / "claude");
    env_["PATH"] = (home_ / "bin").string() + ":/usr/bin:/bin";
    const fs::path claude_home = root_ / "profile" / "data" / "provider-defaults" / "claude-0";
    fs::create_directories(claude_home);
    std::ofstream(claude_home / "settings.json")
        << R"({"apiKeyHelper":"echo test-key-for-the-scripted-endpoint","env":{"ANTHROPIC_BASE_URL":"http://)"
        << model.address() << R"(","CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC":"1","DISABLE_AUTOUPDATER":"1"}})";
    install_speech_model(root_ / "profile", R"({"allow_remote":true,"language":"en"})");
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
    const auto microphone = laptop_microphone();
    ASSERT_EQ(microphone->error(), "");

    const window::FrameLayout remote = window::frame_layout(test::kScreen, true);
    const ui::Vec2 conversation{remote.central.left + 115, remote.central.top + 14};
    const ui::Rect section{remote.central.left, remote.central.top + 34.0f, remote.central.right,
                           remote.central.bottom - 104.0f + window::kRemoteWindowTitleHeight -
                               app::kRemoteStripHeight};
    // The agent's inspector takes the section's right.
    const ui::Rect editor{section.left + 20.0f, section.bottom - 250.0f, section.right - window::kChatInspectorWidth - 20.0f,
                          section.bottom - 186.0f};
    // The control: a 30 px square 3 px inside the editor's bottom-right corner.
    const ui::Rect control{editor.right - 33.0f, editor.bottom - 33.0f, editor.right - 3.0f, editor.bottom - 3.0f};
    // Where the draft's text is written, left of the control.
    const ui::Rect written{editor.left + 2.0f, editor.top + 2.0f, editor.right - 40.0f, editor.bottom - 2.0f};
    auto composer_shown = [editor](const ui::RgbaImage& image) {
        const ui::Rect border{editor.left + 40.0f, editor.top - 2.0f, editor.right - 40.0f, editor.top + 2.0f};
        return test::count_near(image, border, ui::Color32::rgb(0x404046), 40) > 200;
    };
    // The stop square (#FF6E64, 11 px) drawn while the laptop records.
    const ui::Color32 stop = ui::Color32::rgb(0xFF6E64);
    auto recording = [&](const ui::RgbaImage& image) { return test::count_near(image, control, stop, 40) > 60; };
    // The microphone glyph (#D7D7D7) is back and the draft holds text in the
    // text's own colour (the hint is dimmer).
    const ui::Color32 glyph = ui::Color32::rgb(0xD7D7D7);
    auto landed = [&](const ui::RgbaImage& image) {
        return test::count_near(image, control, stop, 40) == 0 && test::count_near(image, control, glyph, 40) > 6 &&
               test::count_near(image, written, ui::TEXT, 40) > 12;
    };
    std::vector<test::Step> steps = test::open_shared_harbour();
    steps.push_back(test::click(conversation, "dictation-conversation"));
    steps.push_back(test::watch_screen(composer_shown, "dictation-composer"));
    steps.push_back(test::click(control.center(), "dictation-started"));
    steps.push_back(test::watch_screen(recording, "dictation-recording"));
    // The phrase plays from its start once the laptop's microphone opens.
    steps.push_back(test::wait_for_text("spoken", "spoken", "dictation-spoken"));
    steps.push_back(test::click(control.center(), "dictation-stopped"));
    steps.push_back(test::watch_screen(landed, "dictation-landed"));
    const test::Drive laptop = drive(std::move(steps), "remote-dictation");
    const std::string host_err = host->stop();
    EXPECT_EQ(laptop.program_code, 0) << laptop.err;
    ASSERT_TRUE(laptop.shots.count("dictation-landed")) << laptop.err << host_err;
    // Nothing was written before the recording; the stop square showed while it ran.
    EXPECT_LE(test::count_near(laptop.shots.at("dictation-composer"), written, ui::TEXT, 40), 2);
    EXPECT_GT(test::count_near(laptop.shots.at("dictation-recording"), control, stop, 40), 60);
    EXPECT_GT(test::count_near(laptop.shots.at("dictation-landed"), written, ui::TEXT, 40), 12);
}

TEST_F(RemoteDictationEndToEnd, TheLaptopsRecordingLandsInTheDesksTerminalLineAndIsSentFromIt) {
    ::signal(SIGPIPE, SIG_IGN);
    ASSERT_TRUE(test::require_secret_service());
    use_stand_ins();
    // The desk's terminal "Ledger" copies the lines it reads into typed.txt.
    const fs::path typed = root_ / "typed.txt";
    install_speech_model(root_ / "profile", R"({"allow_remote":true,"language":"en"})");
    test::Drive desk;
    auto host = start_sharing_desk(
        R"({"version": 1, "workspaces": [{"name": "Harbour", "directory": "/tmp", "groups": ["Docks"]}]})", desk,
        test::ledger_copying_into(typed));
    EXPECT_EQ(desk.program_code, 0) << desk.err;
    ASSERT_TRUE(host);

    become_laptop();
    const auto microphone = laptop_microphone();
    ASSERT_EQ(microphone->error(), "");

    // The Terminals section as the terminal typing run lays it out: the line
    // field, the microphone control in the field's corner, then "Send line".
    const test::RemoteTerminalSpots spots = test::remote_terminal_spots();
    const float left = spots.left, line_top = spots.line_top, frame_height = spots.frame_height;
    const ui::Vec2 terminals_label = spots.terminals_label, ledger_label = spots.ledger_label;
    const ui::Vec2 send_line = spots.send_line;
    const float side = std::clamp(frame_height, 18.0f, 30.0f);
    const ui::Rect control{left + spots.field_width - 3.0f - side, line_top + frame_height - 3.0f - side,
                           left + spots.field_width - 3.0f, line_top + frame_height - 3.0f};
    const ui::Rect written{left + 2.0f, line_top + 2.0f, control.left - 12.0f, line_top + frame_height - 2.0f};
    const ui::Color32 stop = ui::Color32::rgb(0xFF6E64);
    const ui::Color32 glyph = ui::Color32::rgb(0xD7D7D7);
    auto shown = [&](const ui::RgbaImage& image) { return test::count_near(image, control, glyph, 40) > 6; };
    auto recording = [&](const ui::RgbaImage& image) { return test::count_near(image, control, stop, 40) > 60; };
    auto landed = [&](const ui::RgbaImage& image) {
        return test::count_near(image, control, stop, 40) == 0 && shown(image) &&
               test::count_near(image, written, ui::TEXT, 40) > 12;
    };
    std::vector<test::Step> steps = test::open_shared_harbour();
    steps.push_back(test::click(terminals_label, "terminals"));
    steps.push_back(test::click(ledger_label, "ledger"));
    steps.push_back(test::click(ledger_label, "chosen"));
    steps.push_back(test::watch_screen(shown, "line-control"));
    steps.push_back(test::click(control.center(), "line-dictation-started"));
    steps.push_back(test::watch_screen(recording, "line-recording"));
    steps.push_back(test::wait_for_text("spoken", "spoken", "line-spoken"));
    steps.push_back(test::click(control.center(), "line-dictation-stopped"));
    steps.push_back(test::watch_screen(landed, "line-landed"));
    steps.push_back(test::click(send_line, "line-sent"));
    steps.push_back(test::wait_for_text("../typed.txt", "w3", "line-written"));
    const test::Drive laptop = drive(std::move(steps), "remote-terminal-dictation");
    const std::string host_err = host->stop();
    EXPECT_EQ(laptop.program_code, 0) << laptop.err;
    ASSERT_TRUE(laptop.shots.count("line-landed")) << laptop.err << host_err;
    // The line was empty before the recording; the host's transcript went into
    // it, and "Send line" wrote it to the desk's process once.
    EXPECT_LE(test::count_near(laptop.shots.at("line-control"), written, ui::TEXT, 40), 2);
    EXPECT_GT(test::count_near(laptop.shots.at("line-recording"), control, stop, 40), 60);
    EXPECT_EQ(test::read_file(typed), "w3\n") << host_err;
}

}  // namespace
}  // namespace vantoril
