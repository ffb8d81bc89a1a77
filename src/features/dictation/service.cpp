/*
 * Runs dictation and model installation on one worker thread, one job at a time. A caller takes
 * the busy flag as a slot, gets a session with it, and sends both with a job through a one-place
 * queue; the worker does the job, records the outcome in the session and then frees the slot.
 * Preferences live under a lock, and a generation counter tells the worker to drop its loaded
 * engine and save them. An engine otherwise stays loaded between jobs until its idle time is up.
 * Sessions are refused until the loaded flag is set.
 */
#include "features/dictation/service.h"

#include <pthread.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "features/dictation/audio.h"
#include "features/dictation/capture.h"
#include "features/dictation/engine.h"
#include "features/dictation/model.h"
#include "features/dictation/sherpa.h"

namespace vantoril::dictation {

using Clock = std::chrono::steady_clock;

// The slot held so far is released first, or its service would stay busy with nobody left to free
// it. The self-check keeps an object from giving up its own slot.
DictationSlot& DictationSlot::operator=(DictationSlot&& other) noexcept {
    if (this != &other) {
        release();
        service_ = std::move(other.service_);
    }
    return *this;
}

// Clearing service_ makes a second call do nothing, so a stale slot can't clear a busy flag that
// another caller has taken since. The release store pairs with the exchange in
// begin_dictation_session.
void DictationSlot::release() {
    if (service_) service_->busy.store(false, std::memory_order_release);
    service_.reset();
}

// Never waits: a closed queue or a filled place gives false. The command is moved from only on
// success, so after a refusal the caller still owns it and its slot.
bool CommandQueue::try_send(DictationCommand& command) {
    {
        std::lock_guard guard(mutex_);
        if (closed_ || slot_) return false;
        slot_ = std::move(command);
    }
    ready_.notify_one();
    return true;
}

// Without a timeout this waits until something happens. A wake() is reported as Timeout, which
// sends the worker back to the top of its loop to look at the preferences again.
CommandQueue::Wait CommandQueue::receive_for(std::optional<std::chrono::milliseconds> timeout,
                                             std::optional<DictationCommand>& out) {
    std::unique_lock guard(mutex_);
    // The predicate reads stored flags, so a wake or close that arrives while the worker is busy
    // with a job is still seen at the next wait.
    const auto arrived = [&] { return slot_.has_value() || closed_ || woken_; };
    if (timeout) ready_.wait_for(guard, *timeout, arrived);
    else ready_.wait(guard, arrived);
    woken_ = false;
    if (slot_) {
        out = std::move(slot_);
        // A moved-from optional still counts as holding a value. Without the reset, try_send would
        // find the place taken for good.
        slot_.reset();
        return Wait::Command;
    }
    return closed_ ? Wait::Closed : Wait::Timeout;
}

void CommandQueue::wake() {
    {
        std::lock_guard guard(mutex_);
        woken_ = true;
    }
    ready_.notify_one();
}

void CommandQueue::close() {
    // Declared outside the locked block, so a command that was still waiting is destroyed after
    // the mutex is released.
    std::optional<DictationCommand> dropped;
    {
        std::lock_guard guard(mutex_);
        closed_ = true;
        dropped = std::move(slot_);
        slot_.reset();
    }
    ready_.notify_all();
}

DictationService::~DictationService() {
    // Destroying a joinable std::thread ends the process. Joining is no option here, because the
    // worker holds a reference itself and may be the thread that drops the last one.
    if (worker.joinable()) worker.detach();
}

namespace {

// Belongs to the worker's loop and is used on that thread only, so it needs no lock. Each
// recognition path drops the other engine before loading its own, which keeps at most one in
// memory.
struct WorkerCaches {
    std::optional<std::string> whisper_model;
    WhisperContext whisper;
    std::unique_ptr<StreamingRecognizer> streaming;
    void drop_whisper() {
        whisper_model.reset();
        whisper.reset();
    }
    void drop_streaming() { streaming.reset(); }
    bool empty() const { return !whisper_model && !whisper && !streaming; }
    void drop_all() {
        drop_whisper();
        drop_streaming();
    }
};

// Returns a copy made under the lock, so the caller works with one consistent set while
// apply_voice_preferences may be storing another.
Preferences copy_preferences(DictationService& service) {
    std::lock_guard guard(service.preferences_lock);
    return service.preferences;
}

// Gets the chosen model loaded, then takes the audio from the place the job type implies. A local
// recording reads capture_audio, which must not be null for it, and uses the language in the
// preferences; peer jobs bring their own audio and language.
Result<std::optional<std::string>> run_whisper_job(DictationCommand& command, const Preferences& prefs,
                                                   WorkerCaches& caches, LiveAudio* capture_audio) {
    DictationSession& session = *command.session;
    caches.drop_streaming();
    // A context already loaded for the same model is reused. With "base" loaded and "small" now
    // chosen, the block runs and replaces it.
    if (!caches.whisper || caches.whisper_model != prefs.model) {
        const auto path = VANTORIL_TRY(whisper_model_path(prefs.model));
        const ModelFile entry = VANTORIL_TRY(find_whisper_model(prefs.model));
        VANTORIL_TRY(verify_model_file(path, entry, session));
        // The deadline is checked again between verifying and loading, so a session that ran out
        // meanwhile doesn't start the load.
        VANTORIL_TRY(check_session_deadline(session));
        set_session_status(session, make_dictation_status("preparing", "Microphone starting · loading speech model"));
        WhisperContext context = VANTORIL_TRY(load_whisper_model(path.string()));
        // Context and name change only after a successful load. A failed one leaves the earlier
        // pair in place, still matching.
        caches.whisper = std::move(context);
        caches.whisper_model = prefs.model;
    }
    VANTORIL_TRY(check_session_deadline(session));
    auto state = create_decoding_state(caches.whisper);
    if (!state) return fail("Cannot allocate transcription state: " + state.error());
    Result<std::string> text = std::string();
    if (std::holds_alternative<RecordJob>(command.job)) {
        text = run_live_whisper(*capture_audio, session, **state, prefs.language);
    } else if (auto* live = std::get_if<TranscribeLiveJob>(&command.job)) {
        text = run_live_whisper(*live->audio, session, **state, live->language);
    } else if (auto* whole = std::get_if<TranscribeJob>(&command.job)) {
        set_session_status(session, make_dictation_status("transcribing", "Transcribing on this desktop (" +
                                                                              recognizer_backend_label() + ")"));
        text = transcribe_samples(**state, session, whole->samples, whole->language);
        // Comes before the result is examined, so the samples are wiped after a failed
        // transcription too.
        wipe(whole->samples);
    }
    if (!text) return text.failure();
    return std::optional<std::string>(std::move(*text));
}

Result<std::optional<std::string>> run_streaming_job(DictationCommand& command, const Preferences& prefs,
                                                     WorkerCaches& caches, LiveAudio* capture_audio) {
    DictationSession& session = *command.session;
    std::string language = prefs.language;
    if (auto* whole = std::get_if<TranscribeJob>(&command.job)) language = whole->language;
    if (auto* live = std::get_if<TranscribeLiveJob>(&command.job)) language = live->language;
    // An empty language and "en" pass; "pt" is refused. The check stands before drop_whisper, so a
    // refused job doesn't cost a loaded Whisper model.
    if (!language.empty() && language != "en")
        return fail("Streaming English is selected. Choose Whisper multilingual in Voice settings for this language");
    caches.drop_whisper();
    if (!caches.streaming) {
        std::fprintf(stderr, "Dictation streaming: preparing model\n");
        VANTORIL_TRY(install_streaming_model(session, false));
        const auto directory = VANTORIL_TRY(resolve_dictation_directory());
        caches.streaming = VANTORIL_TRY(create_streaming_recognizer(directory, session));
        std::fprintf(stderr, "Dictation streaming: model ready\n");
    }
    set_session_status(session, make_dictation_status("recording", "Listening · streaming recognition ready"));
    Result<std::string> text = std::string();
    if (std::holds_alternative<RecordJob>(command.job)) {
        text = run_streaming_recognition(*caches.streaming, *capture_audio, session);
    } else if (auto* live = std::get_if<TranscribeLiveJob>(&command.job)) {
        text = run_streaming_recognition(*caches.streaming, *live->audio, session);
    } else if (auto* whole = std::get_if<TranscribeJob>(&command.job)) {
        // A complete recording goes through the live path: its samples are pushed in one go and
        // the audio is marked finished, so the recogniser reads a stream that has already ended.
        LiveAudio audio;
        auto pushed = push_live_samples(audio, whole->samples);
        // The push result is held back until the samples are wiped; returning on it first would
        // leave them in memory.
        wipe(whole->samples);
        VANTORIL_TRY(pushed);
        finish_live_audio(audio, std::nullopt);
        text = run_streaming_recognition(*caches.streaming, audio, session);
    }
    if (!text) return text.failure();
    return std::optional<std::string>(std::move(*text));
}

void run_recognition_job(DictationService& service, DictationCommand& command, WorkerCaches& caches,
                         Clock::time_point& last_activity) {
    DictationSession& session = *command.session;
    // One snapshot serves the whole job, so a change of settings midway can't switch the engine
    // between steps.
    const Preferences prefs = copy_preferences(service);
    const bool streaming = prefs.engine == "streaming-en";
    const bool record = std::holds_alternative<RecordJob>(command.job);
    Result<std::optional<std::string>> outcome = std::optional<std::string>();
    std::shared_ptr<LiveAudio> capture_audio;
    std::thread capture;
    std::atomic<bool> capture_failed{false};

    // The steps sit in a lambda so that an early failure return still passes through the join, the
    // wipe and the session's finish below.
    auto job = [&]() -> Result<std::optional<std::string>> {
        // With streaming, the model is installed before the microphone thread starts. With
        // Whisper, capture starts first and the model is loaded while it runs.
        if (record && streaming && !caches.streaming) VANTORIL_TRY(install_streaming_model(session, false));
        if (record) {
            capture_audio = std::make_shared<LiveAudio>();
            try {
                // Preferences and the failure flag are captured by reference. That holds only
                // because the thread is joined below, before this function returns.
                capture = std::thread([&prefs, session_ref = command.session, audio = capture_audio, &capture_failed] {
                    pthread_setname_np(pthread_self(), "polvane-capture");
                    try {
                        run_capture_thread(prefs, *session_ref, *audio);
                    } catch (...) {
                        // An exception leaving a thread function would end the process. It becomes
                        // a flag instead, and the audio is marked finished with an error for the
                        // recogniser reading it.
                        capture_failed = true;
                        finish_live_audio(*audio, "Microphone capture thread failed");
                    }
                });
            } catch (...) {
                return fail("Cannot start microphone capture");
            }
        }
        VANTORIL_TRY(check_session_deadline(session));
        // Settings may have changed between queueing and now, so the worker checks again. This
        // covers peer jobs and local ones alike.
        if (!prefs.enabled) return fail("Dictation was disabled");
        if (streaming) return run_streaming_job(command, prefs, caches, capture_audio.get());
        return run_whisper_job(command, prefs, caches, capture_audio.get());
    };
    outcome = job();
    if (capture.joinable()) {
        // After an early failure the microphone may still be recording, so it is told to stop
        // before the join; otherwise the join could wait for the recording to end by itself.
        stop_dictation_recording(session);
        capture.join();
        // Replaces even a successful text, since the recording behind it may be incomplete.
        if (capture_failed) outcome = fail("Microphone capture thread failed");
    }
    if (capture_audio) {
        std::lock_guard guard(capture_audio->lock);
        wipe(capture_audio->samples);
    }
    // Idle time counts from the end of a job, so a long recording doesn't use up the engine's time
    // in memory.
    last_activity = Clock::now();
    finish_dictation_session(session, outcome);
    const std::string message =
        streaming ? "CPU · stateful English streaming" : recognizer_backend_label() + " · multilingual Whisper";
    publish_service_status(service, make_dictation_status(prefs.enabled ? "ready" : "disabled", message));
    // Freed last: whoever finds the busy flag clear also finds this job's outcome and status
    // already written.
    command.slot.release();
}

void run_install_job(DictationService& service, DictationCommand& command, WorkerCaches& caches) {
    // Loaded engines go first, so the next recognition loads from the files as they are after the
    // installation.
    caches.drop_all();
    const auto& install = std::get<InstallJob>(command.job);
    Result<void> done = install.model == kStreamingModelId ? install_streaming_model(*command.session, true)
                                                           : install_whisper_model(install.model, *command.session);
    // A successful installation has no text, so the session finishes with an empty optional; a
    // failure passes its error on.
    finish_dictation_session(*command.session,
                             done ? Result<std::optional<std::string>>(std::optional<std::string>())
                                  : Result<std::optional<std::string>>(done.failure()));
    publish_service_status(service, session_status_snapshot(*command.session));
    command.slot.release();
}

void run_dictation_worker(const ServiceRef& service_ref, std::shared_ptr<CommandQueue> queue) {
    DictationService& service = *service_ref;
    install_whisper_log_callback();
    {
        // The file is read before the lock is taken, so nobody waits on the disk for the
        // preferences.
        Preferences loaded = load_voice_preferences();
        std::lock_guard guard(service.preferences_lock);
        service.preferences = std::move(loaded);
    }
    // Set only once the file's values are stored. apply_voice_preferences refuses to run before
    // this, so its values can't be overwritten by the initial load.
    service.loaded.store(true, std::memory_order_release);
    publish_service_status(service, make_dictation_status("ready", "Speech recognition ready"));
    Clock::time_point last_activity = Clock::now();
    std::uint64_t seen_generation = 0;
    WorkerCaches caches;
    for (;;) {
        // The generation must be read before the preferences. If a change lands between the two
        // reads, the next round sees a newer number and saves again; in the reverse order, old
        // values could be saved and the change marked as seen.
        const std::uint64_t generation = service.generation.load(std::memory_order_acquire);
        const Preferences prefs = copy_preferences(service);
        if (generation != seen_generation) {
            caches.drop_all();
            if (auto saved = save_voice_preferences(prefs); !saved)
                publish_service_status(service, make_dictation_status("error", saved.error()));
            // Marked as seen even when saving failed, so the error is published once and the save
            // isn't tried again until the next change. Several changes made during one job lead to
            // a single save.
            seen_generation = generation;
        }
        if (!prefs.enabled) caches.drop_all();
        // Asleep until a command, new preferences (`apply_voice_preferences`
        // wakes it) or the close; with an engine loaded, until its idle time is
        // up. Same outcome as polling every 100 ms, without waking an idle window.
        std::optional<std::chrono::milliseconds> timeout;
        if (!caches.empty()) {
            const auto left = last_activity + service.idle_release - Clock::now();
            // Rounding up and adding 1 ms makes the wait end past the limit, as the strict
            // comparison below needs. With 250.3 ms left the wait is 252 ms; with the limit
            // already 40 ms past it is 1 ms.
            timeout = std::max(std::chrono::ceil<std::chrono::milliseconds>(left), std::chrono::milliseconds(0)) +
                      std::chrono::milliseconds(1);
        }
        std::optional<DictationCommand> command;
        const auto wait = queue->receive_for(timeout, command);
        if (wait == CommandQueue::Wait::Closed) break;
        if (wait == CommandQueue::Wait::Timeout) {
            // A wake also arrives here, so the elapsed time is tested again before anything is
            // dropped. Once the caches are empty, the next wait has no time limit.
            if (Clock::now() - last_activity > service.idle_release) caches.drop_all();
            continue;
        }
        if (std::holds_alternative<InstallJob>(command->job)) run_install_job(service, *command, caches);
        else run_recognition_job(service, *command, caches, last_activity);
    }
}

Result<SessionRef> queue_command(const Reservation& r, DictationCommand command) {
    // Copied before sending, because a successful send moves the command away. If the send is
    // refused, the command still holds the slot and frees it on return.
    SessionRef session = command.session;
    if (!r.service->queue->try_send(command)) return fail("Dictation worker unavailable");
    return session;
}

}  // namespace

ServiceRef start_dictation_service() {
    auto service = std::make_shared<DictationService>();
    try {
        // The thread keeps its own reference to the service, so dropping the other references
        // doesn't stop the worker; closing the queue does.
        service->worker = std::thread([service, queue = service->queue] {
            pthread_setname_np(pthread_self(), "polvane-dictation");
            run_dictation_worker(service, queue);
        });
    } catch (...) {
        publish_service_status(*service, make_dictation_status("error", "Cannot start dictation worker"));
        service->queue->close();
        // With no worker to set it, the flag is set here. Callers then get past the loading
        // message, and the closed queue refuses their commands with "Dictation worker
        // unavailable".
        service->loaded.store(true);
    }
    return service;
}

ServiceRef dictation_service() {
    // Lives as long as the process, with its worker.
    static ServiceRef* service = new ServiceRef(start_dictation_service());
    return *service;
}

void stop_dictation_service(const ServiceRef& service) {
    service->queue->close();
    // A thread can't join itself, hence the id check. A job already running isn't cancelled here,
    // so the join waits for it to finish.
    if (service->worker.joinable() && service->worker.get_id() != std::this_thread::get_id()) service->worker.join();
}

// Remote use needs both switches: with enabled on and allow_remote off, a local user may dictate
// and a viewer may not.
bool dictation_allowed(DictationService& service, bool remote) {
    if (!service.loaded.load(std::memory_order_acquire)) return false;
    const Preferences p = copy_preferences(service);
    return p.enabled && (!remote || p.allow_remote);
}

Preferences current_voice_preferences(DictationService& service) { return copy_preferences(service); }

Result<void> apply_voice_preferences(DictationService& service, const Preferences& preferences) {
    VANTORIL_TRY(validate_voice_preferences(preferences));
    if (!service.loaded.load(std::memory_order_acquire)) return fail("Voice settings are still loading");
    // Cancels the current session, so that a job begun under the old settings doesn't carry on
    // under the new ones.
    cancel_current_dictation(service);
    {
        std::lock_guard guard(service.preferences_lock);
        service.preferences = preferences;
    }
    // Raised after the preferences are stored and before the wake, so the woken worker finds both.
    // Success here doesn't mean saved: the worker writes the file, and a failure appears as the
    // service status.
    service.generation.fetch_add(1, std::memory_order_acq_rel);
    service.queue->wake();
    return {};
}

DictationStatus dictation_service_status(DictationService& service) {
    std::lock_guard guard(service.status_lock);
    return service.status;
}

void publish_service_status(DictationService& service, DictationStatus status) {
    std::lock_guard guard(service.status_lock);
    service.status = std::move(status);
}

void cancel_current_dictation(DictationService& service) {
    std::lock_guard guard(service.current_lock);
    // The service doesn't keep the session alive; if it is already gone, there is nothing to
    // cancel.
    if (auto session = service.current.lock()) cancel_dictation_session(*session);
}

Result<Reservation> begin_dictation_session(const ServiceRef& service, const std::string& word, std::uint64_t limit) {
    if (!service->loaded.load(std::memory_order_acquire)) return fail("Voice settings are still loading; retry");
    bool expected = false;
    // Test and set are one step, so of two callers arriving together exactly one gets the slot and
    // the other is told to retry.
    if (!service->busy.compare_exchange_strong(expected, true, std::memory_order_acq_rel))
        return fail("The host already has a dictation or installation in progress; retry when it finishes");
    Reservation r{service, make_dictation_session(word, limit), DictationSlot(service)};
    {
        std::lock_guard guard(service->current_lock);
        service->current = r.session;
    }
    return r;
}

Result<SessionRef> start_local_dictation(const ServiceRef& service) {
    if (!dictation_allowed(*service, false)) return fail("Enable dictation in Voice settings");
    Reservation r = VANTORIL_TRY(begin_dictation_session(service, "preparing", kNoLimit));
    // Only the slot is moved out of r, so queue_command can still read r.service.
    return queue_command(r, DictationCommand{RecordJob{}, r.session, std::move(r.slot)});
}

Result<SessionRef> start_model_installation(const ServiceRef& service, const std::string& model) {
    // Dictation need not be enabled for this, so a model can be installed while it is switched
    // off.
    Reservation r = VANTORIL_TRY(begin_dictation_session(service, "installing", 1'800));
    return queue_command(r, DictationCommand{InstallJob{model}, r.session, std::move(r.slot)});
}

// Takes over a reservation made earlier, so the busy flag isn't claimed a second time here.
Result<SessionRef> start_live_peer_transcription(Reservation r, LiveAudioRef audio, std::string language) {
    return queue_command(r, DictationCommand{TranscribeLiveJob{std::move(audio), std::move(language)}, r.session,
                                             std::move(r.slot)});
}

Result<SessionRef> submit_peer_recording(Reservation r, std::vector<float> samples, std::string language) {
    // A recording of exactly the limit is accepted. A longer one is wiped before the refusal.
    if (samples.size() > kMaxRecordingSamples) {
        wipe(samples);
        return fail("Audio exceeds the 60-second limit");  // the slot is freed as `r` goes
    }
    return queue_command(r, DictationCommand{TranscribeJob{std::move(samples), std::move(language)}, r.session,
                                             std::move(r.slot)});
}

}  // namespace vantoril::dictation
