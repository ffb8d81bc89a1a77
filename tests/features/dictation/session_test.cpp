/*
 * Checks how a dictation session moves between states and when its work must end. The tests drive
 * it through free functions that take the session, then read the outcome from a status snapshot, a
 * returned error, the taken text, captured stderr or the session's own flags. Cancellation runs
 * through most of them: once set, it outranks later statuses, results, failures and the time
 * limit. Deadline cases pass in explicit time points, so limits can be tested to the nanosecond
 * without waiting.
 */
#include <gtest/gtest.h>

#include "features/dictation/session.h"

namespace vantoril::dictation {
namespace {

using namespace std::chrono_literals;

TEST(DictationSession, ACancelledSessionStaysCancelled) {
    auto s = make_dictation_session("preparing", kNoLimit);
    cancel_dictation_session(*s);
    // This status arrives after the cancellation and must be dropped whole, message included.
    set_session_status(*s, make_dictation_status("recording", "Listening"));
    const DictationStatus status = session_status_snapshot(*s);
    EXPECT_EQ(status.state, "cancelled");
    EXPECT_EQ(status.message, "Dictation cancelled; current draft kept");
    // Finishing with text does not turn a cancelled session into a done one; it only swaps the
    // message for the shorter final wording.
    finish_dictation_session(*s, std::optional<std::string>("text"));
    EXPECT_EQ(session_status_snapshot(*s).message, "Cancelled; current draft kept");
}

TEST(DictationSession, DeadlineCheckPutsCancellationFirstAndIsStrict) {
    auto limited = make_dictation_session("installing", 1'800);
    struct Case {
        const char* what;
        // Offset added to the session's own start time, so the result does not depend on when the
        // test runs.
        std::chrono::steady_clock::duration after;
        bool cancel;
        const char* sentence;  // nullptr: passes
    };
    // The limit is inclusive: 1,800 s passes and one nanosecond more fails. The last row breaks
    // both rules at once, and its "Cancelled" shows that cancellation is tested before time.
    const Case cases[] = {
        {"within the limit", 1'799s, false, nullptr},
        {"exactly at the limit", 1'800s, false, nullptr},
        {"just past the limit", 1'800s + 1ns, false, "Dictation timed out; current draft kept"},
        {"cancelled and past the limit", 1'900s, true, "Cancelled"},
    };
    for (const Case& c : cases) {
        auto s = make_dictation_session("installing", 1'800);
        if (c.cancel) cancel_dictation_session(*s);
        auto r = check_session_deadline_at(*s, s->started + c.after);
        if (c.sentence) {
            // An assertion that ends the test, because the next line reads an error that exists
            // only if the check failed.
            ASSERT_FALSE(r) << c.what;
            EXPECT_EQ(r.error(), c.sentence) << c.what;
        } else {
            EXPECT_TRUE(r) << c.what;
        }
    }
    auto unlimited = make_dictation_session("preparing", kNoLimit);
    EXPECT_TRUE(check_session_deadline_at(*unlimited, unlimited->started + std::chrono::hours(24 * 365 * 100)));
    EXPECT_TRUE(check_session_deadline_at(*unlimited, std::chrono::steady_clock::time_point::max()));
    cancel_dictation_session(*unlimited);
    // No time has elapsed and there is no limit, so the error can come from the cancellation
    // alone.
    EXPECT_EQ(check_session_deadline_at(*unlimited, unlimited->started).error(), "Cancelled");
    EXPECT_EQ(check_session_deadline(*unlimited).error(), "Cancelled");

    // A viewer's recording: 360 s, compared by whole seconds then nanoseconds.
    auto viewer = make_dictation_session("recording", 360);
    // At 360 s + 1 ns the whole seconds equal the limit, so only the nanosecond part reveals the
    // overrun; 359 s + 999,999,999 ns is one nanosecond short and passes.
    for (auto [after, over] : {std::pair{std::chrono::steady_clock::duration(360s), false}, std::pair{std::chrono::steady_clock::duration(360s) + 1ns, true},
                               std::pair{std::chrono::steady_clock::duration(359s) + 999'999'999ns, false},
                               std::pair{std::chrono::steady_clock::duration(361s), true}}) {
        EXPECT_EQ(check_session_deadline_at(*viewer, viewer->started + after).ok(), !over) << after.count();
    }
    // A clock that reads earlier than the start counts as no time at all.
    auto none = make_dictation_session("recording", 0);
    // Zero is a real limit, unlike kNoLimit: no elapsed time still passes, but a single nanosecond
    // is over.
    EXPECT_TRUE(check_session_deadline_at(*none, none->started - 1h));
    EXPECT_TRUE(check_session_deadline_at(*none, none->started));
    EXPECT_FALSE(check_session_deadline_at(*none, none->started + 1ns));
}

TEST(DictationSession, ModelProgressMessages) {
    struct Case {
        const char* word;
        std::uint64_t done, total;
        const char* message;
        float progress;
    };
    // The word becomes the state and picks the opening verb. 42 of 100 gives 42% and 0.42, while a
    // total of 0 must give 0 instead of dividing by zero.
    const Case cases[] = {
        {"installing", 42, 100, "Downloading speech model · 42%", 0.42f},
        {"verifying", 42, 100, "Verifying speech model · 42%", 0.42f},
        {"installing", 0, 0, "Downloading speech model · 0%", 0.0f},
    };
    for (const Case& c : cases) {
        auto s = make_dictation_session("installing", 1'800);
        report_model_progress(*s, c.word, c.done, c.total);
        const DictationStatus status = session_status_snapshot(*s);
        EXPECT_EQ(status.state, c.word);
        EXPECT_EQ(status.message, c.message);
        EXPECT_FLOAT_EQ(status.progress, c.progress);
    }
}

TEST(DictationSession, ALiveMicrophoneShowsPreparingAsRecording) {
    struct Case {
        const char* state;
        const char* shown;
    };
    for (const Case c : {Case{"preparing", "recording"}, Case{"verifying", "recording"}, Case{"installing", "installing"}}) {
        auto s = make_dictation_session(c.state, kNoLimit);
        // No status is set after this flag, so the changed state and message must come from taking
        // the snapshot. "installing" is shown as it is even with a live microphone.
        s->capture_live = true;
        const DictationStatus status = session_status_snapshot(*s);
        EXPECT_EQ(status.state, c.shown) << c.state;
        if (std::string(c.shown) == "recording") {
            EXPECT_EQ(status.message, "Listening · preparing speech recognition");
        }
    }
}

TEST(DictationSession, TakingTextAndFinishing) {
    auto s = make_dictation_session("preparing", kNoLimit);
    // An empty string still counts as a result and ends in "done"; an empty optional, further
    // down, means no text and ends in "ready".
    finish_dictation_session(*s, std::optional<std::string>(""));
    EXPECT_EQ(session_status_snapshot(*s).state, "done");
    EXPECT_EQ(take_session_text(*s), std::optional<std::string>(""));
    // Taking the text removes it, so a second call finds nothing.
    EXPECT_EQ(take_session_text(*s), std::nullopt);
    finish_dictation_session(*s, std::optional<std::string>());
    EXPECT_EQ(session_status_snapshot(*s).state, "ready");
    // Capture must start before the call that writes, and reading it back ends it, which lets the
    // second capture below begin.
    testing::internal::CaptureStderr();
    finish_dictation_session(*s, fail("Model not installed"));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Dictation failed: Model not installed\n");
    EXPECT_EQ(session_status_snapshot(*s), make_dictation_status("error", "Model not installed"));

    // A cancelled session's failure is no failure of its own: nothing is written.
    auto cancelled = make_dictation_session("preparing", kNoLimit);
    cancel_dictation_session(*cancelled);
    testing::internal::CaptureStderr();
    finish_dictation_session(*cancelled, fail("Model not installed"));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(session_status_snapshot(*cancelled), make_dictation_status("cancelled", "Cancelled; current draft kept"));
}

TEST(DictationSession, TextPastTheDeadlineIsDiscarded) {
    auto s = make_dictation_session("recording", 0);
    DictationStatus status = make_dictation_status("recording", "");
    status.text = "words";
    set_session_status(*s, status);
    // The text is taken against the real clock, so the sleep makes sure that more than the zero
    // limit has passed.
    std::this_thread::sleep_for(5ms);
    EXPECT_EQ(take_session_text(*s), std::nullopt);
    // Late text is also erased from the session, not just withheld from the caller.
    EXPECT_FALSE(session_status_snapshot(*s).text);
}

TEST(AbortCallback, AnswersFromCancellationAndLimitOnly) {
    // True tells the engine to abort, so a null session ends the work.
    EXPECT_TRUE(dictation_engine_abort_callback(nullptr));
    auto s = make_dictation_session("recording", 360);
    EXPECT_FALSE(dictation_engine_abort_callback(s.get()));
    stop_dictation_recording(*s);
    stop_dictation_recording(*s);  // the same as once
    EXPECT_TRUE(s->stop_requested.load());
    EXPECT_FALSE(s->cancelled.load());
    EXPECT_FALSE(dictation_engine_abort_callback(s.get()));  // a stop never interrupts decoding
    // Still well inside the 360 s limit, so the cancellation alone flips the answer.
    cancel_dictation_session(*s);
    EXPECT_TRUE(dictation_engine_abort_callback(s.get()));
}

}  // namespace
}  // namespace vantoril::dictation
