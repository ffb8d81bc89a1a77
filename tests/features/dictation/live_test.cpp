// The live audio buffer and the sliding-window whisper loop, with a stand-in
// for the transcription of each window.
#include "features/dictation/live.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "features/dictation/audio.h"

namespace vantoril::dictation {
namespace {

std::vector<float> live_tone(std::size_t count, float level = 0.1f) { return std::vector<float>(count, level); }

TEST(LiveAudioBuffer, PushesAreRefusedPastSixtySecondsAfterTheEndOrWithANonFiniteSample) {
    constexpr std::string_view kCannotKeepUp = "Speech decoder cannot keep up with incoming audio";
    {
        LiveAudio audio;
        // A slice is taken whole or not at all: one sample too many refuses it all, even though
        // the buffer is empty.
        EXPECT_EQ(push_live_samples(audio, live_tone(kMaxRecordingSamples + 1)).error(), kCannotKeepUp);
        EXPECT_TRUE(audio.samples.empty()) << "a refused push leaves the buffer unchanged";
        EXPECT_TRUE(push_live_samples(audio, live_tone(kMaxRecordingSamples)).ok());
        // An empty slice fits into a full buffer; the limit is an exact maximum, and the single
        // sample on the next line goes past it.
        EXPECT_TRUE(push_live_samples(audio, {}).ok());
        EXPECT_EQ(push_live_samples(audio, live_tone(1)).error(), kCannotKeepUp);
        EXPECT_EQ(audio.samples.size(), kMaxRecordingSamples);
    }
    for (float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                      -std::numeric_limits<float>::infinity()}) {
        LiveAudio audio;
        std::vector<float> slice = live_tone(100);
        // One bad sample in the middle is enough to refuse the other 99.
        slice[50] = bad;
        EXPECT_EQ(push_live_samples(audio, slice).error(), kCannotKeepUp) << bad;
        EXPECT_TRUE(audio.samples.empty());
    }
    LiveAudio audio;
    ASSERT_TRUE(push_live_samples(audio, live_tone(10)).ok());
    finish_live_audio(audio, std::nullopt);
    EXPECT_EQ(push_live_samples(audio, live_tone(1)).error(), "Recording already ended");
    EXPECT_EQ(audio.samples.size(), 10u);
}

TEST(LiveAudioBuffer, SnapshotsWaitForHalfASecondAndCapTheWindowAtEightSeconds) {
    LiveAudio audio;
    // The second argument of the snapshot is the number of samples already seen. With 1,000 seen,
    // 7,999 new ones are one short of the 8,000 that make half a second.
    ASSERT_TRUE(push_live_samples(audio, live_tone(1'000 + 7'999)).ok());
    EXPECT_TRUE(std::holds_alternative<WindowNotReady>(snapshot_live_window(audio, 1'000)));
    ASSERT_TRUE(push_live_samples(audio, live_tone(1)).ok());
    auto window = snapshot_live_window(audio, 1'000);
    ASSERT_TRUE(std::holds_alternative<Window>(window));
    // The window starts at the front of the buffer and includes the 1,000 samples seen before, so
    // the new speech is transcribed along with what came before it.
    EXPECT_EQ(std::get<Window>(window).samples.size(), 9'000u);
    EXPECT_FALSE(std::get<Window>(window).complete);

    // The buffer now holds 137,000 samples. The window is capped at 128,000, which leaves 9,000
    // behind, so it is not complete although the recording has ended.
    ASSERT_TRUE(push_live_samples(audio, live_tone(kLiveWindow)).ok());
    finish_live_audio(audio, std::nullopt);
    window = snapshot_live_window(audio, 0);
    EXPECT_EQ(std::get<Window>(window).samples.size(), kLiveWindow);
    EXPECT_FALSE(std::get<Window>(window).complete) << "samples remain beyond the window";

    // Draining moves the rest to the front; an ended buffer always answers.
    std::vector<float> rest(audio.samples.begin() + kLiveWindow, audio.samples.end());
    drain_live_window(audio, kLiveWindow);
    EXPECT_EQ(audio.samples, rest);
    // No sample is new here, which in a running recording would mean waiting. Because the audio
    // has ended, the remainder is returned and marked complete.
    window = snapshot_live_window(audio, rest.size());
    EXPECT_EQ(std::get<Window>(window).samples, rest);
    EXPECT_TRUE(std::get<Window>(window).complete);
}

TEST(LiveAudioBuffer, TheProducersFailureWinsOverUnreadSamples) {
    LiveAudio audio;
    ASSERT_TRUE(push_live_samples(audio, live_tone(20'000)).ok());
    // 20,000 samples are more than enough for a window, so the failure must be checked before the
    // amount of audio.
    finish_live_audio(audio, std::string("Microphone disconnected"));
    auto snapshot = snapshot_live_window(audio, 0);
    ASSERT_TRUE(std::holds_alternative<WindowFailure>(snapshot));
    EXPECT_EQ(std::get<WindowFailure>(snapshot).text, "Microphone disconnected");

    auto session = make_dictation_session("recording", kNoLimit);
    int calls = 0;
    // The callback counts its calls: the failure has to end the loop before any window reaches the
    // transcriber.
    auto result = run_live_whisper(audio, *session, [&](std::span<const float>) -> Result<std::string> {
        ++calls;
        return std::string("never");
    });
    EXPECT_EQ(result.error(), "Microphone disconnected");
    EXPECT_EQ(calls, 0);
}

// What one run of the loop leaves behind, gathered so that tests can check result, windows and
// published status together.
struct LiveRun {
    Result<std::string> result;
    std::vector<std::size_t> windows;  // the sample count of each transcribed window
    DictationStatus status;
};

// A whole recording pushed and ended, then the loop; each window is named by its size.
LiveRun run_recording(const std::vector<float>& samples,
                      std::function<Result<std::string>(std::size_t)> answer = nullptr) {
    LiveAudio audio;
    EXPECT_TRUE(push_live_samples(audio, samples).ok());
    finish_live_audio(audio, std::nullopt);
    auto session = make_dictation_session("recording", kNoLimit);
    // The result starts as a failure, so a run that never assigned it could not pass for a
    // success.
    LiveRun run{fail("not run"), {}, {}};
    run.result = run_live_whisper(audio, *session, [&](std::span<const float> window) -> Result<std::string> {
        // Recorded before the answer is given, so a window whose transcription fails is listed
        // too.
        run.windows.push_back(window.size());
        if (answer) return answer(window.size());
        return "w" + std::to_string(window.size());
    });
    // Read after the loop has returned, so it holds the last status published.
    run.status = session_status_snapshot(*session);
    return run;
}

TEST(LiveWhisper, ShortQuietOrSilentRecordingsAreNeverTranscribed) {
    constexpr std::string_view kNoSpeech = "No speech recognized. Check your microphone and try again";
    const struct Case {
        const char* name;
        std::vector<float> samples;
    } cases[] = {
        {"0.2 seconds", live_tone(3'200)},
        {"quiet: mean square under 0.000004", live_tone(40'000, 0.0019f)},
        {"silence", live_tone(40'000, 0.0f)},
    };
    for (const Case& c : cases) {
        const LiveRun run = run_recording(c.samples);
        ASSERT_FALSE(run.result.ok()) << c.name;
        EXPECT_EQ(run.result.error(), kNoSpeech) << c.name;
        EXPECT_TRUE(run.windows.empty()) << c.name;
    }
}

TEST(LiveWhisper, EightSecondsAreCommittedAndTheNextWindowIsAppended) {
    // Nine seconds of sound: the first window is full at 128,000 samples, so its text is committed
    // and its samples drained. The remaining 16,000 form a second window, and the two texts are
    // joined with one space.
    const LiveRun run = run_recording(live_tone(kLiveWindow + 16'000));
    ASSERT_TRUE(run.result.ok()) << run.result.error();
    EXPECT_EQ(*run.result, "w128000 w16000");
    EXPECT_EQ(run.windows, (std::vector<std::size_t>{kLiveWindow, 16'000}));
    EXPECT_EQ(run.status.state, "transcribing") << "the last window of an ended recording";
    EXPECT_EQ(run.status.message, "Live dictation · text may be corrected as you speak");
    EXPECT_EQ(run.status.text, "w128000 w16000");
    // The seconds refer to the window being worked on, 16,000 samples or one second, and not to
    // the nine seconds recorded.
    EXPECT_FLOAT_EQ(run.status.audio_seconds, 1.0f);
    EXPECT_EQ(run.status.progress, 0.0f);

    // A silent first window is not transcribed, but it is still committed and drained.
    std::vector<float> samples = live_tone(kLiveWindow, 0.0f);
    const std::vector<float> loud = live_tone(16'000);
    samples.insert(samples.end(), loud.begin(), loud.end());
    const LiveRun quiet_start = run_recording(samples);
    ASSERT_TRUE(quiet_start.result.ok()) << quiet_start.result.error();
    EXPECT_EQ(*quiet_start.result, "w16000");
    EXPECT_EQ(quiet_start.windows, (std::vector<std::size_t>{16'000}));
}

TEST(LiveWhisper, FailuresEndTheLoopWithTheirSentence) {
    const LiveRun failed = run_recording(live_tone(16'000), [](std::size_t) -> Result<std::string> {
        return fail("Speech recognition failed");
    });
    EXPECT_EQ(failed.result.error(), "Speech recognition failed");

    // The committed eight seconds and the next window together pass 16,384 bytes.
    const LiveRun full = run_recording(live_tone(kLiveWindow + 16'000), [](std::size_t) -> Result<std::string> {
        return std::string(10'000, 'a');
    });
    EXPECT_EQ(full.result.error(), "Dictation draft is full; send or edit it before continuing");
    EXPECT_EQ(full.windows.size(), 2u);

    // This buffer is never marked as ended, so it is the cancellation that makes the loop return.
    LiveAudio audio;
    ASSERT_TRUE(push_live_samples(audio, live_tone(16'000)).ok());
    auto session = make_dictation_session("recording", kNoLimit);
    cancel_dictation_session(*session);
    auto cancelled = run_live_whisper(audio, *session, [](std::span<const float>) -> Result<std::string> {
        return std::string("never");
    });
    EXPECT_EQ(cancelled.error(), "Cancelled");
}

}  // namespace
}  // namespace vantoril::dictation

#include <dlfcn.h>

#include "features/dictation/sherpa.h"

namespace vantoril::dictation {
namespace {

// The streaming loop against the stand-in library (tests/…/fake_sherpa.cpp).
class StreamingRecognition : public ::testing::Test {
protected:
    void SetUp() override {
        // The library's table is kept for the life of the process: load it once.
        static const Result<const SherpaApi*> api = load_sherpa_api_from(VANTORIL_FAKE_SHERPA);
        // A fatal failure in SetUp keeps the test body from running, so the tests may use these
        // pointers without checking them.
        ASSERT_TRUE(api.ok()) << api.error();
        api_ = *api;
        // The library is already loaded, so opening the same path again gives the same instance
        // with one more reference. The helper functions found below therefore see the same log and
        // counters that the recognizer calls change.
        handle_ = ::dlopen(VANTORIL_FAKE_SHERPA, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(handle_, nullptr);
        reset_ = reinterpret_cast<void (*)(int)>(::dlsym(handle_, "FakeSherpaReset"));
        log_ = reinterpret_cast<const char* (*)()>(::dlsym(handle_, "FakeSherpaLog"));
        config_ = reinterpret_cast<const char* (*)()>(::dlsym(handle_, "FakeSherpaConfig"));
        streams_ = reinterpret_cast<int (*)()>(::dlsym(handle_, "FakeSherpaLiveStreams"));
        // The log and the null-result switch live in the library and outlast a test, so each test
        // starts by clearing them.
        reset_(0);
    }
    void TearDown() override {
        // TearDown also runs after a failed SetUp, when the handle may still be null.
        if (handle_) ::dlclose(handle_);
    }
    std::unique_ptr<StreamingRecognizer> recognizer() {
        auto r = StreamingRecognizer::create(api_, {"enc.onnx", "dec.onnx", "join.onnx", "tokens.txt"});
        EXPECT_TRUE(r.ok());
        // A failed creation is reported but does not stop the test; the caller gets a null
        // pointer.
        return r.ok() ? std::move(*r) : nullptr;
    }
    // A whole recording pushed and ended, then the loop.
    Result<std::string> run(const std::vector<float>& samples, DictationSession& session) {
        LiveAudio audio;
        EXPECT_TRUE(push_live_samples(audio, samples).ok());
        finish_live_audio(audio, std::nullopt);
        // The recognizer lives until this function returns, so it outlasts the loop that borrows
        // it.
        auto r = recognizer();
        return run_streaming_recognition(*r, audio, session);
    }

    const SherpaApi* api_ = nullptr;
    void* handle_ = nullptr;
    void (*reset_)(int) = nullptr;
    const char* (*log_)() = nullptr;
    const char* (*config_)() = nullptr;
    int (*streams_)() = nullptr;
};

std::vector<float> speech_pause_speech() {
    std::vector<float> samples = live_tone(16'000);
    const std::vector<float> pause = live_tone(8'000, 0.0f), more = live_tone(16'000);
    samples.insert(samples.end(), pause.begin(), pause.end());
    samples.insert(samples.end(), more.begin(), more.end());
    return samples;
}

TEST_F(StreamingRecognition, AfterAnEndpointTheNextUtteranceIsAppendedAndTheEndFeedsHalfASecondOfSilence) {
    auto session = make_dictation_session("recording", kNoLimit);
    // At the endpoint the stream is reset and "word0" is kept. The rest of the pause then counts
    // as leading silence, so it does not start another utterance and the next word is "word1".
    const auto result = run(speech_pause_speech(), *session);
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(*result, "word0 word1");
    const DictationStatus status = session_status_snapshot(*session);
    // The last pass changed no text, so nothing was published after the "recording" one.
    EXPECT_EQ(status.state, "recording");
    EXPECT_EQ(status.message, "");
    EXPECT_EQ(status.text, "word0 word1");
    EXPECT_EQ(status.audio_seconds, 0.0f);

    const std::string log = log_();
    EXPECT_NE(log.find("reset\n"), std::string::npos);
    // Tenths of a second at 16 kHz, then exactly 8,000 zeros just before the input ends.
    EXPECT_EQ(log.find("accept 16000 1601"), std::string::npos);
    const std::string ending = "accept 16000 8000 zeros\nfinished\n";
    // Checked first because the subtraction below would wrap around if the log were shorter than
    // the expected ending.
    ASSERT_GE(log.size(), ending.size());
    // The silence must come before the end mark, since it is there to push the last words through
    // the recognizer.
    EXPECT_EQ(log.substr(log.size() - ending.size()), ending);
    EXPECT_EQ(streams_(), 0) << "the stream is destroyed";

    // A tenth of a second that ends the recording is published as "transcribing".
    auto short_session = make_dictation_session("recording", kNoLimit);
    // 1,600 samples are a single decoding step, so the pass that finds the word is also the one
    // that ends the recording.
    EXPECT_EQ(run(live_tone(1'600), *short_session).value(), "word0");
    EXPECT_EQ(session_status_snapshot(*short_session).state, "transcribing");
}

TEST_F(StreamingRecognition, FailuresEndTheLoopAndDestroyTheStream) {
    {
        auto session = make_dictation_session("recording", kNoLimit);
        // Silence is fed and decoded like sound, but no text ever comes out, and that is reported
        // as an error and not as an empty success.
        EXPECT_EQ(run(live_tone(16'000, 0.0f), *session).error(), "No speech recognized");
    }
    {
        // Makes the library answer null instead of JSON. The switch affects every stream, so it is
        // set back before the next block.
        reset_(1);
        auto session = make_dictation_session("recording", kNoLimit);
        EXPECT_EQ(run(live_tone(16'000), *session).error(), "Streaming recognizer returned no result");
        reset_(0);
    }
    {
        LiveAudio audio;
        ASSERT_TRUE(push_live_samples(audio, live_tone(16'000)).ok());
        // The recording ends with an error after a full second of speech, and the producer's
        // sentence has to win over that audio.
        finish_live_audio(audio, std::string("Microphone disconnected"));
        auto session = make_dictation_session("recording", kNoLimit);
        auto r = recognizer();
        EXPECT_EQ(run_streaming_recognition(*r, audio, *session).error(), "Microphone disconnected");
        EXPECT_EQ(audio.samples.size(), 16'000u) << "nothing is taken past the producer's failure";
    }
    {
        auto session = make_dictation_session("recording", kNoLimit);
        // The session is cancelled before the loop starts, so even a complete recording gives no
        // text.
        cancel_dictation_session(*session);
        EXPECT_EQ(run(live_tone(16'000), *session).error(), "Cancelled");
    }
    // The counter is not cleared by the reset function, so 0 proves that every stream created so
    // far was destroyed, on the failure paths as well.
    EXPECT_EQ(streams_(), 0);
}

TEST_F(StreamingRecognition, TheRecognizerIsConfiguredForTheEnglishTransducer) {
    // Creating the recognizer is enough to fill the recorded configuration; the object itself is
    // dropped right away.
    ASSERT_NE(recognizer(), nullptr);
    // The text starts with the four model paths in the order they were given, then the thread
    // count 2, the provider, debugging off, the decoding method, endpoint detection on, 16,000
    // samples per second and 80 features.
    EXPECT_EQ(std::string(config_()),
              "enc.onnx|dec.onnx|join.onnx|tokens.txt|2|cpu|0|greedy_search|1|16000|80|4|0");
    auto refused = StreamingRecognizer::create(api_, {"unloadable.onnx", "d", "j", "t"});
    EXPECT_EQ(refused.error(), "Cannot initialize streaming speech recognition");
}

}  // namespace
}  // namespace vantoril::dictation
