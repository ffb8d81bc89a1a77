#pragma once
// The one dictation service of the process: its gates open sessions, a single
// worker thread ("polvane-dictation") runs one job at a time for the whole
// computer, and a busy slot admits that one job.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "base/result.h"
#include "features/dictation/live.h"
#include "features/dictation/preferences.h"
#include "features/dictation/session.h"

namespace vantoril::dictation {

class DictationService;
using ServiceRef = std::shared_ptr<DictationService>;

// The busy slot, held while a job is reserved or runs. It is freed when the
// holder lets it go, however the reservation ends: the job finished, the
// command could not be queued, or a viewer's upload was cancelled, expired,
// failed or lost its connection before it became a job.
class DictationSlot {
public:
    DictationSlot() = default;
    explicit DictationSlot(ServiceRef service) : service_(std::move(service)) {}
    DictationSlot(DictationSlot&& other) noexcept : service_(std::move(other.service_)) {}
    DictationSlot& operator=(DictationSlot&& other) noexcept;
    DictationSlot(const DictationSlot&) = delete;
    DictationSlot& operator=(const DictationSlot&) = delete;
    ~DictationSlot() { release(); }
    void release();
    bool held() const { return service_ != nullptr; }

private:
    ServiceRef service_;
};

struct Reservation {
    ServiceRef service;
    SessionRef session;
    DictationSlot slot;
};

struct RecordJob {};
struct TranscribeJob {
    std::vector<float> samples;
    std::string language;
};
struct TranscribeLiveJob {
    LiveAudioRef audio;
    std::string language;
};
struct InstallJob {
    std::string model;
};
struct DictationCommand {
    std::variant<RecordJob, TranscribeJob, TranscribeLiveJob, InstallJob> job;
    SessionRef session;
    DictationSlot slot;
};

class CommandQueue {
public:
    // False when the worker is gone or the one place is taken.
    bool try_send(DictationCommand& command);
    enum class Wait { Command, Timeout, Closed };
    // Waits for a command, the close, a `wake` or the timeout (none: no timeout).
    Wait receive_for(std::optional<std::chrono::milliseconds> timeout, std::optional<DictationCommand>& out);
    // Ends the current or next wait early, as a timeout.
    void wake();
    void close();

private:
    std::mutex mutex_;
    std::condition_variable ready_;
    std::optional<DictationCommand> slot_;
    bool closed_ = false;
    bool woken_ = false;
};

class DictationService : public std::enable_shared_from_this<DictationService> {
public:
    ~DictationService();

    std::shared_ptr<CommandQueue> queue = std::make_shared<CommandQueue>();
    std::mutex preferences_lock;
    Preferences preferences = default_voice_preferences();
    std::atomic<std::uint64_t> generation{0};
    std::mutex current_lock;
    std::weak_ptr<DictationSession> current;
    std::mutex status_lock;
    DictationStatus status = make_dictation_status("preparing", "Loading Voice preferences");
    std::atomic<bool> busy{false};
    std::atomic<bool> loaded{false};
    std::thread worker;
    // Seconds without a command after which the worker frees its engines.
    std::chrono::milliseconds idle_release{30'000};
};

// The process's service, created with its worker on first use.
ServiceRef dictation_service();
// A new service with its own worker (the process's one, and tests).
ServiceRef start_dictation_service();
// Closes the queue and waits for the worker (tests; the process's service lives on).
void stop_dictation_service(const ServiceRef& service);

bool dictation_allowed(DictationService& service, bool remote);
Preferences current_voice_preferences(DictationService& service);
Result<void> apply_voice_preferences(DictationService& service, const Preferences& preferences);
DictationStatus dictation_service_status(DictationService& service);
void publish_service_status(DictationService& service, DictationStatus status);
void cancel_current_dictation(DictationService& service);

Result<Reservation> begin_dictation_session(const ServiceRef& service, const std::string& word, std::uint64_t limit);
Result<SessionRef> start_local_dictation(const ServiceRef& service);
Result<SessionRef> start_model_installation(const ServiceRef& service, const std::string& model);
Result<SessionRef> start_live_peer_transcription(Reservation reservation, LiveAudioRef audio, std::string language);
Result<SessionRef> submit_peer_recording(Reservation reservation, std::vector<float> samples, std::string language);

}  // namespace vantoril::dictation
