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
#include "features/dictation/capture.h"
#include "features/dictation/dictation_ui.h"
#include "features/dictation/model.h"
#include "support/files.h"
#include "support/run_program.h"
#include "pipe_microphone.h"
#include "tiny_whisper_model.h"
#include "support/wait.h"

namespace vantoril::dictation {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Points the process's environment at a scratch directory before anything reads it, so the service
// started by the test finds the model, the preferences and the microphone prepared here.
class MicrophoneDictation : public ::testing::Test {
protected:
    void SetUp() override {
        ::signal(SIGPIPE, SIG_IGN);
        // The process id keeps test processes that run at the same time out of each other's
        // directories.
        root_ = fs::temp_directory_path() / ("microphone-dictation-" + std::to_string(::getpid()));
        // Clears what an earlier process with the same id may have left, so the test starts from
        // an empty tree.
        fs::remove_all(root_);
        fs::create_directories(root_ / "home");
        ::setenv("HOME", (root_ / "home").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
        test::limit_to_two_processors();

        // The generated model, installed and listed in the model source.
        const fs::path dir = root_ / "data" / "Brinmarsh" / "AgentQuarryden" / "data" / "dictation";
        // The directories must exist first, because an ofstream does not create them and would
        // fail without a message.
        fs::create_directories(dir);
        const std::string model = test::tiny_whisper_model();
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before anyone can open it.
        std::ofstream(dir / "ggml-base.bin", std::ios::binary) << model;
        // Size and digest are taken from the same bytes that were just written, so the listing
        // agrees with the installed file. The base address is the local machine, not an outside
        // host.
        std::ofstream(root_ / "source.json") << R"({"base_url":"https://127.0.0.1:1","models":[{"name":"base","size":)"
                                             << model.size() << R"(,"digest":")" << base::sha256_hex(model) << R"("}]})";
        ::setenv("BRINMARSH_VOICE_MODEL_SOURCE", (root_ / "source.json").c_str(), 1);
        Preferences p = default_voice_preferences();
        // Three seconds of silence end the recording, and the test relies on this because it never
        // asks for a stop itself.
        p.silence_seconds = 3;
        p.language = "en";
        // Must follow the environment changes above and precede the start of the service, which
        // reads the preferences when it loads.
        ASSERT_TRUE(save_voice_preferences(p));

        // The spoken phrase, and the ALSA file device that plays it as the default microphone.
        microphone_ = std::make_unique<test::PipeMicrophone>(root_);
        // An empty error means the device is ready. On anything else the assertion leaves SetUp
        // before the ALSA path is used.
        ASSERT_EQ(microphone_->error(), "");
        ::setenv("ALSA_CONFIG_PATH", microphone_->alsa_config_path().c_str(), 1);
    }
    void TearDown() override {
        // The microphone goes first, since its files lie in the directory removed below.
        microphone_.reset();
        ::unsetenv("BRINMARSH_VOICE_MODEL_SOURCE");
        fs::remove_all(root_);
    }
    fs::path root_;
    std::unique_ptr<test::PipeMicrophone> microphone_;
};

TEST_F(MicrophoneDictation, ASpokenPhraseBecomesTextInTheComposersDraft) {
    // Preferences are loaded in the background, so the service can be returned before they are
    // there. The loaded flag marks the point from which they may be read.
    ServiceRef service = start_dictation_service();
    DictationUi ui(service);
    // A loaded machine may take a while to read the preferences.
    vantoril::test::wait_until([&] { return bool(service->loaded); });
    // The condition is asserted again after the wait, so a machine that is too slow stops the test
    // here and not at a refused recording later.
    ASSERT_TRUE(service->loaded);
    ASSERT_TRUE(current_voice_preferences(*service).language == "en");

    conversation::ComposerState composer;
    // The draft already holds text, so the final check also covers the space put between it and
    // the dictated word.
    composer.draft = "Note:";
    // The two targets differ only in their generation, 1 and 2, so they show whether that field
    // takes part in the comparison.
    const Target target = make_dictation_target(0, 7, 1, "agent-prompt");
    const Target next_generation = make_dictation_target(0, 7, 2, "agent-prompt");
    {
        // The composer of the target, with no recording status yet, is not busy.
        DictationUi unstarted(service);
        // A second controller on the same service, which has a target but no session: a target
        // alone must not make a composer busy.
        unstarted.target = target;
        EXPECT_FALSE(is_dictation_active_for_target(unstarted, target));
    }
    start_dictation_recording(ui, target);
    ASSERT_TRUE(ui.error.empty()) << ui.error;

    // The window's frames: take the text as it comes, until the session ends.
    std::vector<std::string> states;
    const auto deadline = std::chrono::steady_clock::now() + 90s;
    std::string state;
    bool busy_while_recording = false, other_generation_busy = false;
    // A made-up frame clock that advances 0.05 s per pass, in step with the sleep below. The
    // reveal of live text depends on this value and not on the wall clock.
    double now = 0.0;
    while (std::chrono::steady_clock::now() < deadline) {
        now += 0.05;
        insert_live_text(ui, composer.draft, target, true, now);
        state = control_status(ui, target).state;
        // Only changes are stored, so the list reads as the sequence of states and stays short in
        // a failure message.
        if (states.empty() || states.back() != state) states.push_back(state);
        if (state == "recording") {
            // One sighting is enough for either flag: the first must become true at some point of
            // the recording, the second must not even once.
            busy_while_recording = busy_while_recording || is_dictation_active_for_target(ui, target);
            other_generation_busy = other_generation_busy || is_dictation_active_for_target(ui, next_generation);
        }
        // In these states the session makes no further progress, so the loop ends early. Otherwise
        // the 90-second deadline ends it and the state check below fails.
        if (state == "done" || state == "ready" || state == "error" || state == "cancelled") break;
        std::this_thread::sleep_for(50ms);
    }
    // One more frame, a full second later on the frame clock, completes a reveal that was still
    // under way when the loop ended.
    insert_live_text(ui, composer.draft, target, true, now + 1.0);
    std::string seen;
    for (const std::string& s : states) seen += s + " ";
    EXPECT_EQ(state, "done") << "states: " << seen << "; " << session_status_snapshot(*ui.session).message;
    // Reaching the end is not enough: the recording state must have been visible to the window on
    // the way.
    EXPECT_NE(std::find(states.begin(), states.end(), "recording"), states.end()) << seen;
    EXPECT_TRUE(busy_while_recording);
    EXPECT_FALSE(other_generation_busy) << "a composer differing only in generation is not busy";
    EXPECT_FALSE(is_dictation_active_for_target(ui, target)) << "done is not an activity";
    // The generated model says one word for whatever it hears.
    EXPECT_EQ(composer.draft, "Note: w3");
    // The service is stopped while the microphone and the directories still exist, before TearDown
    // removes them.
    stop_dictation_service(service);
}

// The capture alone, on the pipe microphone as the default device.
class MicrophoneCapture : public ::testing::Test {
protected:
    // Only the ALSA configuration is redirected here, because the preferences are passed to the
    // capture directly and no service or model takes part.
    void SetUp() override {
        ::signal(SIGPIPE, SIG_IGN);
        root_ = fs::temp_directory_path() / ("microphone-capture-" + std::to_string(::getpid()));
        fs::remove_all(root_);
        fs::create_directories(root_);
        microphone_ = std::make_unique<test::PipeMicrophone>(root_);
        ASSERT_EQ(microphone_->error(), "");
        ::setenv("ALSA_CONFIG_PATH", microphone_->alsa_config_path().c_str(), 1);
    }
    void TearDown() override {
        microphone_.reset();
        fs::remove_all(root_);
    }
    fs::path root_;
    std::unique_ptr<test::PipeMicrophone> microphone_;
};

TEST_F(MicrophoneCapture, RefusalsBeforeTheStreamRuns) {
    struct Case {
        const char* what;
        const char* device;
        bool stop, cancel;
        const char* sentence;
    };
    // An empty device name selects the default microphone, so the last three cases are refused
    // because of the session and not the device. In the last one both requests are set and the
    // cancel decides the sentence.
    const Case cases[] = {
        {"a named device that is not there", "No such microphone", false, false,
         "Microphone unavailable. Reconnect it or choose the default microphone"},
        {"a stop before the stream started", "", true, false, "Recording stopped before the microphone was ready"},
        {"a cancelled session", "", false, true, "Cancelled"},
        {"a cancelled session asked to stop", "", true, true, "Cancelled"},
    };
    for (const Case& c : cases) {
        Preferences p = default_voice_preferences();
        p.device = c.device;
        auto session = make_dictation_session("preparing", kNoLimit);
        // The requests are set before the capture is called, so the outcome does not depend on
        // timing.
        if (c.stop) stop_dictation_recording(*session);
        if (c.cancel) cancel_dictation_session(*session);
        LiveAudio audio;
        testing::internal::CaptureStderr();
        // Called on the test's own thread: each case is expected to be refused, so the call
        // returns by itself.
        run_capture_thread(p, *session, audio);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(audio.failure, std::optional<std::string>(c.sentence)) << c.what;
        // A refusal must set this flag too, so a reader of the buffer can tell that no more
        // samples will come.
        EXPECT_TRUE(audio.ended) << c.what;
        EXPECT_TRUE(audio.samples.empty()) << c.what;
        EXPECT_FALSE(session->capture_live) << c.what;
        EXPECT_EQ(err.find("Dictation capture: started"), std::string::npos) << c.what << ": " << err;
    }
}

// The recording ends on a stop request, or once the voice has been silent for
// the preference's whole seconds; each end writes its line.
TEST_F(MicrophoneCapture, EndsOnRequestOrSilenceWithItsLine) {
    for (const char* reason : {"requested", "silence"}) {
        Preferences p = default_voice_preferences();
        p.silence_seconds = 3;
        auto session = make_dictation_session("preparing", kNoLimit);
        LiveAudio audio;
        testing::internal::CaptureStderr();
        // The capture blocks until the recording ends, so it needs its own thread. The thread uses
        // local variables by reference and has to be joined before they go out of scope.
        std::thread capture([&] { run_capture_thread(p, *session, audio); });
        if (std::string(reason) == "requested") {
            // A stop sent before the stream is live would produce the refusal tested above, so the
            // request waits for the live flag.
            vantoril::test::wait_until([&] { return session->capture_live.load(); });
            EXPECT_EQ(session_status_snapshot(*session).state, "recording");
            stop_dictation_recording(*session);
        }
        // After the join the test is the only user of the buffer and the log text, so both are
        // read without a lock.
        capture.join();
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(audio.failure, std::nullopt) << reason << ": " << err;
        EXPECT_TRUE(audio.ended);
        EXPECT_FALSE(session->capture_live);
        EXPECT_NE(err.find("Dictation capture: started rate="), std::string::npos) << err;
        EXPECT_NE(err.find(" format=f32\n"), std::string::npos) << err;
        const std::size_t stopped = err.find(std::string("Dictation capture: stopped reason=") + reason + " audio_ms=");
        ASSERT_NE(stopped, std::string::npos) << err;
        // The milliseconds are those of the samples handed to the buffer.
        const std::string line = err.substr(stopped, err.find('\n', stopped) - stopped);
        // 9 is the length of "audio_ms=", so the position is that of the first digit. stoull then
        // reads up to the first character that is not a digit.
        const std::size_t ms_at = line.find("audio_ms=") + 9;
        const std::uint64_t ms = std::stoull(line.substr(ms_at));
        // Whole milliseconds, rounded down: 24,007 samples give 1,500 ms, the remaining 7 samples
        // being less than the 16 that make one.
        EXPECT_EQ(ms, audio.samples.size() * 1000 / 16'000) << line;
        EXPECT_NE(line.find(" peak="), std::string::npos) << line;
        // 6 is the length of " peak=". The 8 characters left are one digit, the point and six
        // decimals, as in 0.123456, so the peak must also be the last thing on the line.
        EXPECT_EQ(line.size() - line.find(" peak=") - 6, 8u) << "six decimal places: " << line;
        // The phrase was heard before the silence ended the recording.
        if (std::string(reason) == "silence") EXPECT_GT(ms, 0u) << line;
    }
}

}  // namespace
}  // namespace vantoril::dictation
