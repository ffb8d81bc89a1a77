#pragma once
// The window's dictation state and the steps of the dictation control that
// need no drawing: starting, stopping and cancelling a recording, revealing
// its text into the draft, the send decision and the end-of-frame check.
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "features/dictation/insertion.h"
#include "features/dictation/preferences.h"
#include "features/dictation/service.h"
#include "features/dictation/session.h"

namespace vantoril::dictation {

struct DictationUi {
    explicit DictationUi(ServiceRef service) : service(std::move(service)) {}
    ServiceRef service;
    std::recursive_mutex lock;

    std::string error;
    LiveInsertion insertion;
    DraftReveal reveal;
    std::optional<Target> target;
    std::optional<Preferences> settings_draft;
    SessionRef session;
    bool seen = false;
    bool push_held = false;
    bool stopping = false;
    bool send_ready = false;
    bool settings_open = false;
    bool installing = false;  // `session` is a model installation
};

// "F6".."F10"; anything else counts as F8.
std::string resolve_push_key(const std::string& key);

// The status a control shows: its session's when it is the control of the
// recording's target, else "idle".
DictationStatus control_status(DictationUi& ui, const Target& target);
// True while the recording of this very target (all four texts) is in an
// activity state; a target with none recorded yet counts as idle.
bool is_dictation_active_for_target(DictationUi& ui, const Target& target);

void start_dictation_recording(DictationUi& ui, const Target& target);
void cancel_dictation_recording(DictationUi& ui);
void stop_dictation_recording(DictationUi& ui);
bool submit_voice_preferences(DictationUi& ui, const Preferences& preferences);
void open_voice_settings(DictationUi& ui);
// Installs the working copy's model after applying the copy.
void install_selected_model(DictationUi& ui, const Preferences& working_copy);

// The push key went down in the focused, enabled input.
void push_key_pressed(DictationUi& ui, const Target& target);
// The push key is no longer held.
void push_key_released(DictationUi& ui, const Target& target);
// A primary click on the enabled control.
void control_clicked(DictationUi& ui, const Target& target);

// Takes the session's newest text into the draft (live insertion); true when
// the draft changed. `now` is the input clock in seconds.
bool insert_live_text(DictationUi& ui, std::string& draft, const Target& target, bool enabled, double now);
// Whether the finished dictation is sent now (read once per "done").
bool take_send_decision(DictationUi& ui, const std::string& draft, const Target& target, bool enabled);

void begin_dictation_frame(DictationUi& ui);
// Cancels a recording whose control was not drawn or whose window lost the
// focus. A model installation is spared: it survives the window losing focus.
// True while an activity state wants repaints.
bool end_dictation_frame(DictationUi& ui, bool window_focused);

}  // namespace vantoril::dictation
