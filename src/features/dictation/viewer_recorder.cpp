/*
 * Carries one dictation at a time from a click to a transcript, with its whole progress kept in
 * ViewerDictationState. A click starts a thread that records and leaves its result under a lock.
 * The pump, called once a frame, turns that result into packets, sends them in order and lets the
 * host's replies move the state on. A transcript waits in the state until the input it belongs to
 * takes it. Each way out of a recording goes through one helper that cancels and joins the thread,
 * so no thread outlives the state it serves.
 */
#include "features/dictation/viewer_recorder.h"

#include <algorithm>

#include "features/dictation/capture.h"
#include "features/dictation/preferences.h"
#include "features/dictation/viewer_packets.h"

namespace vantoril::dictation {

namespace {

// Seconds one recording may last, as the host takes it.
constexpr std::uint64_t kViewerRecordingSeconds = 60;

// Cancelling comes before the join, because the window thread waits here until the recording
// function returns. With no recording under way this does nothing, so callers need not check
// first.
void end_recorder(ViewerDictationState& d) {
    if (d.session) cancel_dictation_session(*d.session);
    if (d.recorder.joinable()) d.recorder.join();
    d.session.reset();
    d.recorded.reset();
}

void refuse(ViewerDictationState& d, std::string detail) {
    d.state = "error";
    d.detail = std::move(detail);
    d.outgoing.clear();
}

void start(ViewerDictationState& d, const ViewerDictationPort& port, const AudioRecorder& record, const Target& target,
           const std::string& language) {
    // Assigning to a std::thread that is still joinable ends the program, so an earlier one is
    // joined before the assignment below.
    end_recorder(d);
    d.outgoing.clear();
    d.target = target;
    d.text.reset();
    d.insertion = LiveInsertion{};
    d.detail.clear();
    // While the identity is empty, read_reply ignores everything but capabilities, so late replies
    // to the previous recording cannot touch this one.
    d.id.clear();
    d.language = is_valid_language_code(language) ? language : std::string();
    d.decided = false;
    // An unanswered capabilities request does not hold the recording back; if the answer turns out
    // negative, read_reply ends it.
    if (d.available && !*d.available) return refuse(d, d.unavailable);
    if (!d.opened) {
        if (Result<void> opened = port.open(); !opened) return refuse(d, opened.error());
        // Set only on success, so a failed open is tried again at the next click.
        d.opened = true;
    }
    Result<std::string> id = new_recording_identity();
    if (!id) return refuse(d, id.error());
    d.id = std::move(id).value();
    d.state = "recording";
    d.session = make_dictation_session("recording", kViewerRecordingSeconds);
    d.recorded = std::make_shared<ViewerRecorded>();
    // The thread holds its own references and never touches the state. It takes the lock only
    // after recording has ended, so the pump's look at the result does not wait for the
    // microphone.
    d.recorder = std::thread([session = d.session, recorded = d.recorded, record] {
        Result<std::vector<float>> outcome = record(*session);
        std::lock_guard guard(recorded->lock);
        recorded->outcome = std::move(outcome);
    });
}

// The finished recording, when the recording thread has one.
void take_recording(ViewerDictationState& d) {
    if (d.state != "recording" || !d.recorded) return;
    std::optional<Result<std::vector<float>>> outcome;
    {
        // The guard's scope closes before end_recorder, which can release the last reference to
        // this mutex.
        std::lock_guard guard(d.recorded->lock);
        outcome = std::move(d.recorded->outcome);
        d.recorded->outcome.reset();
    }
    if (!outcome) return;
    // Read before end_recorder, which itself sets the cancel flag and then lets the session go;
    // read later, every recording would look cancelled.
    const bool cancelled = d.session->cancelled.load();
    end_recorder(d);
    if (cancelled) {
        d.state = "cancelled";
        return;
    }
    if (!*outcome) return refuse(d, outcome->error());
    std::vector<float>& samples = outcome->value();
    // 60 seconds at 16,000 samples a second allow 960,000 samples; a longer recording loses its
    // tail instead of being refused.
    if (samples.size() > kViewerRecordingSeconds * 16'000) samples.resize(kViewerRecordingSeconds * 16'000);
    std::vector<std::uint8_t> pcm = floats_to_pcm16(samples);
    std::fill(samples.begin(), samples.end(), 0.0f);
    for (std::string& packet : recording_packets(d.id, *d.target, d.language, pcm)) d.outgoing.push_back(std::move(packet));
    std::fill(pcm.begin(), pcm.end(), std::uint8_t{0});
    d.state = "uploading";
}

// Capabilities concern the host as a whole and are taken whatever the identity. Other replies must
// match the current recording, and an unknown phase leaves the state as it is.
void read_reply(ViewerDictationState& d, const HostDictationReply& reply) {
    if (reply.phase == "capabilities") {
        d.available = reply.available;
        d.unavailable = reply.available ? std::string() : reply.detail;
        // A recording made before the answer goes nowhere.
        if (!reply.available && is_dictation_activity_state(d.state)) {
            end_recorder(d);
            refuse(d, reply.detail);
        }
        return;
    }
    if (d.id.empty() || (reply.id != d.id && !reply.id.empty())) return;
    // A refusal of an unreadable packet carries no identity; only an upload can have caused it.
    if (reply.id.empty() && !(reply.phase == "error" && d.state == "uploading")) return;
    // A finished dictation stays finished: a "transcribing" that arrives after a cancel does not
    // revive it.
    if (d.state == "cancelled" || d.state == "done" || d.state == "error") return;
    if (reply.text) d.text = *reply.text;
    if (reply.phase == "error") {
        end_recorder(d);
        return refuse(d, reply.detail);
    }
    if (reply.phase == "cancelled") {
        end_recorder(d);
        d.state = "cancelled";
        d.outgoing.clear();
        return;
    }
    if (reply.phase == "done") {
        d.state = "done";
        d.detail.clear();
        return;
    }
    // The recording itself is still this computer's.
    if (d.state == "recording") return;
    if (reply.phase == "transcribing" || reply.phase == "uploading") d.state = reply.phase;
}

}  // namespace

AudioRecorder microphone_recorder(ServiceRef service) {
    return [service](DictationSession& session) -> Result<std::vector<float>> {
        // This runs on the recording thread, so the preferences are those in force when the
        // recording starts, not when the recorder was made.
        const Preferences preferences = current_voice_preferences(*service);
        LiveAudio audio;
        if (Result<void> captured = capture_microphone(preferences, session, audio); !captured)
            return fail(captured.error());
        std::lock_guard guard(audio.lock);
        return std::move(audio.samples);
    };
}

// Destroying a joinable std::thread ends the program, so the thread is joined here first.
ViewerDictationState::~ViewerDictationState() { end_recorder(*this); }

void viewer_dictation_clicked(ViewerDictationState& d, const ViewerDictationPort& port, const AudioRecorder& record,
                              const Target& target, const std::string& language) {
    // The state as this input sees it: with input A uploading, a click on B reads "idle" here
    // while d.state is "uploading", so A is cancelled and B starts.
    const std::string state = viewer_control_state(d, target);
    if (state == "recording") return stop_viewer_recording(d);
    if (is_dictation_activity_state(state)) return cancel_viewer_dictation(d, port);
    // A recording of another input ends first.
    if (is_dictation_activity_state(d.state)) cancel_viewer_dictation(d, port);
    start(d, port, record, target, language);
}

// Only asks the recorder to stop. The state stays "recording" until the pump finds the result.
void stop_viewer_recording(ViewerDictationState& d) {
    if (d.state == "recording" && d.session) stop_dictation_recording(*d.session);
}

namespace {

// Ends a recording under way; false when none was.
bool end_viewer_dictation(ViewerDictationState& d) {
    if (!is_dictation_activity_state(d.state)) return false;
    const bool sent = d.state != "recording";
    end_recorder(d);
    // Unsent packets are dropped before the cancel is queued, so the cancel is the only one left.
    d.outgoing.clear();
    // The host holds an upload or transcription only once a packet went out.
    if (sent && !d.id.empty()) d.outgoing.push_back(cancel_packet(d.id));
    d.state = "cancelled";
    return true;
}

}  // namespace

void cancel_viewer_dictation(ViewerDictationState& d, const ViewerDictationPort& port) {
    if (!end_viewer_dictation(d)) return;
    d.detail.clear();
    pump_viewer_dictation(d, port);
}

void pump_viewer_dictation(ViewerDictationState& d, const ViewerDictationPort& port) {
    // Taken first, so that a recording just finished starts uploading in this same call.
    take_recording(d);
    while (!d.outgoing.empty()) {
        // The packet leaves the queue only after a successful send, so a full link keeps the order
        // and the next pump resumes with the same packet.
        if (!port.send(d.outgoing.front())) break;
        d.outgoing.pop_front();
    }
    for (const json::Value& message : port.replies())
        if (std::optional<HostDictationReply> reply = read_host_dictation_reply(message)) read_reply(d, *reply);
}

bool insert_viewer_text(ViewerDictationState& d, std::string& draft, const Target& target) {
    if (!d.target || *d.target != target || !d.text) return false;
    // Taken out of the state, so each transcript is written once. The insertion record stays for
    // the next transcript of this recording and is renewed by start.
    const std::string text = std::move(*d.text);
    d.text.reset();
    if (Result<void> written = replace_live_transcription(d.insertion, draft, text, is_terminal_target(target));
        !written) {
        if (is_dictation_activity_state(d.state)) d.outgoing.push_back(cancel_packet(d.id));
        refuse(d, written.error());
        return false;
    }
    return true;
}

void abandon_viewer_dictation(ViewerDictationState& d) {
    if (end_viewer_dictation(d)) d.push_held = false;
}

void end_viewer_dictation_frame(ViewerDictationState& d, bool window_focused) {
    // The flag has to be set again in each frame the control is drawn. A dictation already done,
    // failed or cancelled is left as it is.
    if (d.target && (!d.seen || !window_focused)) abandon_viewer_dictation(d);
    d.seen = false;
}

std::string viewer_control_state(const ViewerDictationState& d, const Target& target) {
    if (!d.target || *d.target != target) return "idle";
    return d.state;
}

}  // namespace vantoril::dictation
