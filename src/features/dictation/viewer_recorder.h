#pragma once
// A viewer's dictation into a host's input: this computer's microphone
// records, the recording goes to the host over the viewer link in pieces,
// and the host's replies bring back its state and the transcript, which is
// written into the viewer's draft. Window thread only, apart from the
// recording thread, which shares nothing but its session and its result.
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/result.h"
#include "features/dictation/insertion.h"
#include "features/dictation/service.h"
#include "features/dictation/session.h"
#include "json/value.h"

namespace vantoril::dictation {

// The viewer link as a recording uses it.
struct ViewerDictationPort {
    std::function<Result<void>()> open;                 // asks the host's capabilities
    std::function<Result<void>(std::string)> send;      // fails while the link's queue is full
    std::function<std::vector<json::Value>()> replies;  // the host's replies since the last call
};

// Records until the session is asked to stop or is cancelled.
using AudioRecorder = std::function<Result<std::vector<float>>(DictationSession& session)>;
// This computer's microphone with its voice preferences.
AudioRecorder microphone_recorder(ServiceRef service);

struct ViewerRecorded {
    std::mutex lock;
    std::optional<Result<std::vector<float>>> outcome;
};

struct ViewerDictationState {
    ViewerDictationState() = default;
    ViewerDictationState(const ViewerDictationState&) = delete;
    ViewerDictationState& operator=(const ViewerDictationState&) = delete;
    ~ViewerDictationState();

    // "idle", "recording", "uploading", "transcribing", "done", "error", "cancelled".
    std::string state = "idle";
    std::string detail;  // the host's or the link's sentence
    std::optional<Target> target;
    std::string id;  // the recording's identity
    std::string language;
    LiveInsertion insertion;
    std::optional<std::string> text;  // the newest transcript not yet written
    bool opened = false;              // the capabilities were asked for
    std::optional<bool> available;    // the host's answer
    std::string unavailable;          // its sentence when it takes no dictation
    SessionRef session;               // the recording's stop and cancel flags
    std::shared_ptr<ViewerRecorded> recorded;
    std::thread recorder;
    std::deque<std::string> outgoing;  // packets the link's queue had no room for yet
    // The window's control.
    bool seen = false;       // the control of `target` was drawn in this frame
    bool push_held = false;  // started with the push-to-talk key, still held
    bool decided = false;    // the send decision of this "done" was made
};

// A primary click on the control of `target`: starts a recording, stops the
// one running, or cancels the upload or transcription.
void viewer_dictation_clicked(ViewerDictationState& d, const ViewerDictationPort& port, const AudioRecorder& record,
                              const Target& target, const std::string& language);
// Stops the recording of `target`, whose text then goes to the host.
void stop_viewer_recording(ViewerDictationState& d);
void cancel_viewer_dictation(ViewerDictationState& d, const ViewerDictationPort& port);
// Once a frame: the finished recording becomes packets, queued packets go
// out, and the host's replies are read.
void pump_viewer_dictation(ViewerDictationState& d, const ViewerDictationPort& port);
// Writes the newest transcript for `target` into its draft; true when the draft changed.
bool insert_viewer_text(ViewerDictationState& d, std::string& draft, const Target& target);
// Ends the recording without its link (another input's recording starts);
// the host hears of it once the link is drawn again.
void abandon_viewer_dictation(ViewerDictationState& d);
// The end of a frame: a recording whose control was not drawn, or whose
// window lost the focus, is cancelled; the host hears of it once the link
// is drawn again.
void end_viewer_dictation_frame(ViewerDictationState& d, bool window_focused);
// The state a control of `target` shows.
std::string viewer_control_state(const ViewerDictationState& d, const Target& target);

}  // namespace vantoril::dictation
