#pragma once
// One piece of dictation work (a recording, a viewer's dictation, a model
// installation): its status, limit and flags, shared by the client that
// opened it and the dictation worker.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "base/result.h"

namespace vantoril::dictation {

inline constexpr std::uint64_t kNoLimit = UINT64_MAX;

struct DictationStatus {
    std::string state;
    std::string message;
    std::optional<std::string> text;
    float progress = 0.0f;
    float audio_seconds = 0.0f;
    bool operator==(const DictationStatus&) const = default;
};

DictationStatus make_dictation_status(std::string state, std::string message);

struct DictationSession {
    DictationSession(std::string state, std::uint64_t limit_seconds);
    const std::chrono::steady_clock::time_point started;
    const std::uint64_t limit;  // whole seconds; kNoLimit: never times out
    std::atomic<bool> cancelled{false};
    std::atomic<bool> stop_requested{false};
    std::atomic<bool> capture_live{false};

    mutable std::mutex lock;
    DictationStatus status;  // under `lock`
};

using SessionRef = std::shared_ptr<DictationSession>;

std::shared_ptr<DictationSession> make_dictation_session(std::string state, std::uint64_t limit_seconds);

void set_session_status(DictationSession& session, DictationStatus status);
DictationStatus session_status_snapshot(const DictationSession& session);
// "Cancelled", or "Dictation timed out; current draft kept", or nothing.
Result<void> check_session_deadline(const DictationSession& session);
// The same check at a given instant (tests and the abort callback).
Result<void> check_session_deadline_at(const DictationSession& session, std::chrono::steady_clock::time_point now);
void cancel_dictation_session(DictationSession& session);
// Ends the recording and keeps its audio for recognition: one atomic store,
// no lock. Only the capture loop reads it; decoding is never interrupted by it.
void stop_dictation_recording(DictationSession& session);
std::optional<std::string> take_session_text(DictationSession& session);
void report_model_progress(DictationSession& session, const std::string& word, std::uint64_t done, std::uint64_t total);
// The outcome: recognised text (possibly empty), none, or a failure sentence.
void finish_dictation_session(DictationSession& session, const Result<std::optional<std::string>>& outcome);

// The six states that count as activity.
bool is_dictation_activity_state(std::string_view state);

// The whisper abort callback: true (stop) for a null session, a cancelled one
// or one past its limit. Never throws into the library.
extern "C" bool dictation_engine_abort_callback(void* session) noexcept;

}  // namespace vantoril::dictation
