// A spoken phrase (espeak-ng) reaches the microphone through an ALSA file
// device fed from a pipe in real time; the dictation service records it, runs
// live recognition with the generated model and the text lands in a
// composer's draft.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <thread>

#include "base/sha256.h"
#include "conversation/console_instructions.h"
#include "features/dictation/dictation_ui.h"
#include "features/dictation/model.h"
#include "support/files.h"
#include "support/run_program.h"
#include "tiny_whisper_model.h"

namespace vantoril::dictation {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The PCM samples of a 16-bit mono WAV file, and its rate.
std::pair<std::string, int> wav_pcm(const std::string& wav) {
    if (wav.size() < 44) return {};
    int rate = 0;
    std::memcpy(&rate, wav.data() + 24, 4);
    for (std::size_t at = 12; at + 8 <= wav.size();) {
        std::uint32_t size = 0;
        std::memcpy(&size, wav.data() + at + 4, 4);
        if (wav.compare(at, 4, "data") == 0) return {wav.substr(at + 8, size), rate};
        at += 8 + size;
    }
    return {};
}

// Writes the speech and then silence into the pipe at about real time; the
// capture side may open and close the pipe (device probing), so it reopens.
class PipeFeeder {
public:
    PipeFeeder(fs::path fifo, std::string speech, int rate) : fifo_(std::move(fifo)), speech_(std::move(speech)) {
        step_ = static_cast<std::size_t>(rate / 10) * 2;  // a tenth of a second
        thread_ = std::thread([this] { run(); });
    }
    ~PipeFeeder() {
        stop_ = true;
        thread_.join();
    }

private:
    void run() {
        std::size_t at = 0;
        int fd = -1;
        const std::string silence(step_, '\0');
        while (!stop_) {
            if (fd < 0) {
                fd = ::open(fifo_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                if (fd < 0) {
                    std::this_thread::sleep_for(20ms);
                    continue;
                }
                ::fcntl(fd, F_SETFL, 0);
            }
            const std::string piece = at < speech_.size() ? speech_.substr(at, step_) : silence;
            const ssize_t n = ::write(fd, piece.data(), piece.size());
            if (n < 0) {
                ::close(fd);
                fd = -1;
                continue;
            }
            at += static_cast<std::size_t>(n);
            std::this_thread::sleep_for(100ms);
        }
        if (fd >= 0) ::close(fd);
    }
    fs::path fifo_;
    std::string speech_;
    std::size_t step_ = 4'410;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

class MicrophoneDictation : public ::testing::Test {
protected:
    void SetUp() override {
        ::signal(SIGPIPE, SIG_IGN);
        root_ = fs::temp_directory_path() / ("microphone-dictation-" + std::to_string(::getpid()));
        fs::remove_all(root_);
        fs::create_directories(root_ / "home");
        ::setenv("HOME", (root_ / "home").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
        test::limit_to_two_processors();

        // The generated model, installed and listed in the model source.
        const fs::path dir = root_ / "data" / "Brinmarsh" / "AgentQuarryden" / "data" / "dictation";
        fs::create_directories(dir);
        const std::string model = test::tiny_whisper_model();
        std::ofstream(dir / "ggml-base.bin", std::ios::binary) << model;
        std::ofstream(root_ / "source.json") << R"({"base_url":"https://127.0.0.1:1","models":[{"name":"base","size":)"
                                             << model.size() << R"(,"digest":")" << base::sha256_hex(model) << R"("}]})";
        ::setenv("BRINMARSH_VOICE_MODEL_SOURCE", (root_ / "source.json").c_str(), 1);
        Preferences p = default_voice_preferences();
        p.silence_seconds = 3;
        p.language = "en";
        ASSERT_TRUE(save_voice_preferences(p));

        // The spoken phrase, and the ALSA file device that plays it as the default microphone.
        const test::ProgramRun spoke = test::run_program(
            {"/usr/bin/espeak-ng", "-w", (root_ / "speech.wav").string(), "write this down please"});
        ASSERT_EQ(spoke.exit_code, 0) << "espeak-ng is needed: " << spoke.err;
        auto [pcm, rate] = wav_pcm(vantoril::test::read_file(root_ / "speech.wav"));
        ASSERT_FALSE(pcm.empty());
        ASSERT_EQ(::mkfifo((root_ / "mic.raw").c_str(), 0600), 0);
        std::ofstream(root_ / "asoundrc") << "pcm.capfile { type file slave.pcm \"null\" file \"/dev/null\" infile \""
                                          << (root_ / "mic.raw").string() << "\" format \"raw\" }\n"
                                          << "pcm.!default { type plug slave { pcm \"capfile\" format S16_LE rate "
                                          << rate << " channels 1 } }\n";
        ::setenv("ALSA_CONFIG_PATH", ("/usr/share/alsa/alsa.conf:" + (root_ / "asoundrc").string()).c_str(), 1);
        feeder_ = std::make_unique<PipeFeeder>(root_ / "mic.raw", pcm, rate);
    }
    void TearDown() override {
        feeder_.reset();
        ::unsetenv("BRINMARSH_VOICE_MODEL_SOURCE");
        fs::remove_all(root_);
    }
    fs::path root_;
    std::unique_ptr<PipeFeeder> feeder_;
};

TEST_F(MicrophoneDictation, ASpokenPhraseBecomesTextInTheComposersDraft) {
    ServiceRef service = start_dictation_service();
    DictationUi ui(service);
    // A loaded machine may take a while to read the preferences.
    for (int i = 0; i < 1500 && !service->loaded; ++i) std::this_thread::sleep_for(20ms);
    ASSERT_TRUE(service->loaded);
    ASSERT_TRUE(current_voice_preferences(*service).language == "en");

    conversation::ComposerState composer;
    composer.draft = "Note:";
    const Target target = make_dictation_target(0, 7, 1, "agent-prompt");
    start_dictation_recording(ui, target);
    ASSERT_TRUE(ui.error.empty()) << ui.error;

    // The window's frames: take the text as it comes, until the session ends.
    std::vector<std::string> states;
    const auto deadline = std::chrono::steady_clock::now() + 90s;
    std::string state;
    double now = 0.0;
    while (std::chrono::steady_clock::now() < deadline) {
        now += 0.05;
        insert_live_text(ui, composer.draft, target, true, now);
        state = control_status(ui, target).state;
        if (states.empty() || states.back() != state) states.push_back(state);
        if (state == "done" || state == "ready" || state == "error" || state == "cancelled") break;
        std::this_thread::sleep_for(50ms);
    }
    insert_live_text(ui, composer.draft, target, true, now + 1.0);
    std::string seen;
    for (const std::string& s : states) seen += s + " ";
    EXPECT_EQ(state, "done") << "states: " << seen << "; " << session_status_snapshot(*ui.session).message;
    EXPECT_NE(std::find(states.begin(), states.end(), "recording"), states.end()) << seen;
    // The generated model says one word for whatever it hears.
    EXPECT_EQ(composer.draft, "Note: w3");
    stop_dictation_service(service);
}

}  // namespace
}  // namespace vantoril::dictation
