/*
 * Keeps one dictation session consistent while its client, the worker and an engine callback use
 * it at once. The flags are atomics read without the lock; the status is copied or changed under
 * it. Status writers here give cancellation priority, so a late result cannot replace a cancelled
 * status. Progress and outcomes arrive as whole new statuses, readers take snapshots, and
 * recognised text is handed out once.
 */
#include "features/dictation/session.h"

#include <cmath>
#include <cstdio>

#include <fmt/format.h>

namespace vantoril::dictation {
namespace {
constexpr const char* kCancelledMessage = "Dictation cancelled; current draft kept";
}

DictationStatus make_dictation_status(std::string state, std::string message) {
    return DictationStatus{std::move(state), std::move(message), std::nullopt, 0.0f, 0.0f};
}

DictationSession::DictationSession(std::string state, std::uint64_t limit_seconds)
    : started(std::chrono::steady_clock::now()), limit(limit_seconds), status(make_dictation_status(std::move(state), "")) {}

std::shared_ptr<DictationSession> make_dictation_session(std::string state, std::uint64_t limit_seconds) {
    return std::make_shared<DictationSession>(std::move(state), limit_seconds);
}

void set_session_status(DictationSession& session, DictationStatus status) {
    // The flag is tested under the lock. If a cancel lands after the test, its own call here waits
    // for the lock and overwrites this status, so both orders end as cancelled.
    std::lock_guard guard(session.lock);
    // A cancelled session's status never changes to anything else.
    if (session.cancelled.load(std::memory_order_acquire)) status = make_dictation_status("cancelled", kCancelledMessage);
    session.status = std::move(status);
}

DictationStatus session_status_snapshot(const DictationSession& session) {
    DictationStatus copy;
    {
        std::lock_guard guard(session.lock);
        copy = session.status;
    }
    // Only the copy changes. Once capture is live, preparing or verifying is shown as recording;
    // transcribing and the final states pass through as stored.
    if (session.capture_live.load(std::memory_order_acquire) &&
        (copy.state == "preparing" || copy.state == "verifying")) {
        copy.state = "recording";
        copy.message = "Listening · preparing speech recognition";
    }
    return copy;
}

Result<void> check_session_deadline_at(const DictationSession& session, std::chrono::steady_clock::time_point now) {
    // Cancellation is tested before the limit, so a session without a limit can still fail here.
    if (session.cancelled.load(std::memory_order_acquire)) return fail("Cancelled");
    if (session.limit == kNoLimit) return {};
    // An instant before the start counts as zero elapsed time.
    const auto elapsed = now > session.started ? now - session.started : std::chrono::steady_clock::duration::zero();
    // (seconds, nanoseconds) against (limit, 0), strictly: an elapsed time equal
    // to the limit is not over it.
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(elapsed);
    const auto whole = static_cast<std::uint64_t>(seconds.count());
    // With a limit of 60, exactly 60 s passes and 60 s plus 1 ns fails: the cast to seconds drops
    // the fraction, which the second half of the test looks for.
    if (whole > session.limit || (whole == session.limit && elapsed > seconds))
        return fail("Dictation timed out; current draft kept");
    return {};
}

Result<void> check_session_deadline(const DictationSession& session) {
    // A cancelled session is answered without reading the clock.
    if (session.cancelled.load(std::memory_order_acquire)) return fail("Cancelled");
    return check_session_deadline_at(session, std::chrono::steady_clock::now());
}

void cancel_dictation_session(DictationSession& session) {
    // The flag must be set first, because set_session_status reads it to turn any competing status
    // into the cancelled one.
    session.cancelled.store(true, std::memory_order_release);
    set_session_status(session, make_dictation_status("cancelled", kCancelledMessage));
}

void stop_dictation_recording(DictationSession& session) { session.stop_requested.store(true, std::memory_order_release); }

std::optional<std::string> take_session_text(DictationSession& session) {
    std::lock_guard guard(session.lock);
    // The check takes no lock, so it can run while this one is held. A cancelled or overdue
    // session loses its text here; after a success the text is gone, and a second call returns
    // none.
    if (!check_session_deadline(session)) {
        session.status.text.reset();
        return std::nullopt;
    }
    return std::exchange(session.status.text, std::nullopt);
}

void report_model_progress(DictationSession& session, const std::string& word, std::uint64_t done, std::uint64_t total) {
    // Avoids a division by zero. With done 1 and total 4, progress is 0.25 and the message says
    // 25%.
    if (total == 0) total = 1;
    const float progress = static_cast<float>(static_cast<double>(done) / static_cast<double>(total));
    const char* label = word == "installing" ? "Downloading" : "Verifying";
    const double percent = static_cast<double>(done) * 100.0 / static_cast<double>(total);
    DictationStatus status = make_dictation_status(word, fmt::format("{} speech model · {:.0f}%", label, percent));
    status.progress = progress;
    set_session_status(session, std::move(status));
}

void finish_dictation_session(DictationSession& session, const Result<std::optional<std::string>>& outcome) {
    // A cancelled session drops its outcome, text included. A cancel arriving after this test is
    // still caught in set_session_status.
    if (session.cancelled.load(std::memory_order_acquire)) {
        std::lock_guard guard(session.lock);
        session.status = make_dictation_status("cancelled", "Cancelled; current draft kept");
        return;
    }
    if (!outcome) {
        std::fprintf(stderr, "Dictation failed: %s\n", outcome.error().c_str());
        set_session_status(session, make_dictation_status("error", outcome.error()));
        return;
    }
    // An empty string still ends as done; only an absent value ends as ready.
    if (outcome.value()) {
        DictationStatus status = make_dictation_status("done", "");
        status.text = *outcome.value();
        set_session_status(session, std::move(status));
    } else {
        set_session_status(session, make_dictation_status("ready", ""));
    }
}

bool is_dictation_activity_state(std::string_view state) {
    return state == "preparing" || state == "recording" || state == "uploading" || state == "verifying" ||
           state == "installing" || state == "transcribing";
}

extern "C" bool dictation_engine_abort_callback(void* session) noexcept {
    if (!session) return true;
    // The pointer is cast unchecked, so it must be a live DictationSession. The result is inverted
    // because true means stop.
    return !check_session_deadline(*static_cast<const DictationSession*>(session)).ok();
}

}  // namespace vantoril::dictation
