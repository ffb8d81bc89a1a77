/*
 * Turns clicks, the push key and frame events into session starts, stops and cancels, and carries
 * the session's text into the draft. One DictationUi holds at most one session and the target it
 * belongs to; other targets read as idle. Its mutex is recursive because many of these functions
 * lock it and then call each other. Within a frame, begin_dictation_frame clears the seen flag,
 * and end_dictation_frame drops the recording if nothing has set it since.
 */
#include "features/dictation/dictation_ui.h"

#include "base/text.h"

namespace vantoril::dictation {

namespace {
DictationStatus idle() { return make_dictation_status("idle", ""); }
bool is_target(const DictationUi& ui, const Target& target) { return ui.target && *ui.target == target; }
// The caller holds the lock. The session is cancelled before its reference is let go, since other
// holders may keep it alive.
void drop_session(DictationUi& ui) {
    if (ui.session) cancel_dictation_session(*ui.session);
    ui.session.reset();
    ui.installing = false;
}
}  // namespace

std::string resolve_push_key(const std::string& key) {
    if (key == "F6" || key == "F7" || key == "F8" || key == "F9" || key == "F10") return key;
    return "F8";
}

DictationStatus control_status(DictationUi& ui, const Target& target) {
    std::lock_guard guard(ui.lock);
    if (!ui.session || !is_target(ui, target)) return idle();
    return session_status_snapshot(*ui.session);
}

bool is_dictation_active_for_target(DictationUi& ui, const Target& target) {
    return is_dictation_activity_state(control_status(ui, target).state);
}

void start_dictation_recording(DictationUi& ui, const Target& target) {
    std::lock_guard guard(ui.lock);
    // Clears what the previous recording left behind, so that its text, error or held key cannot
    // reach the new one. If the start fails, the session stays empty and the error holds the
    // reason.
    ui.push_held = false;
    ui.send_ready = false;
    drop_session(ui);
    ui.error.clear();
    ui.insertion = LiveInsertion{};
    ui.reveal = DraftReveal{};
    ui.stopping = false;
    ui.target = target;
    // Counts the control as seen in this frame; otherwise end_dictation_frame could drop the
    // recording just started.
    ui.seen = true;
    auto session = start_local_dictation(ui.service);
    if (session) ui.session = *session;
    else ui.error = session.error();
}

void cancel_dictation_recording(DictationUi& ui) {
    std::lock_guard guard(ui.lock);
    ui.push_held = false;
    ui.send_ready = false;
    drop_session(ui);
}

// The session is kept, so its remaining text and its "done" state can still be read. The inner
// call is the overload that takes the session itself.
void stop_dictation_recording(DictationUi& ui) {
    std::lock_guard guard(ui.lock);
    ui.push_held = false;
    ui.stopping = true;
    if (ui.session) stop_dictation_recording(*ui.session);
}

bool submit_voice_preferences(DictationUi& ui, const Preferences& preferences) {
    std::lock_guard guard(ui.lock);
    ui.error.clear();
    auto applied = apply_voice_preferences(*ui.service, preferences);
    if (!applied) {
        ui.error = applied.error();
        return false;
    }
    return true;
}

void open_voice_settings(DictationUi& ui) {
    std::lock_guard guard(ui.lock);
    ui.settings_open = true;
    ui.settings_draft = current_voice_preferences(*ui.service);
}

void install_selected_model(DictationUi& ui, const Preferences& working_copy) {
    std::lock_guard guard(ui.lock);
    if (!submit_voice_preferences(ui, working_copy)) return;
    // The streaming engine has a model of its own, so the model field is ignored for it.
    const std::string model = working_copy.engine == "streaming-en" ? "streaming-en" : working_copy.model;
    auto session = start_model_installation(ui.service, model);
    if (!session) {
        ui.error = session.error();
        return;
    }
    ui.session = *session;  // the previous session is dropped without being cancelled
    ui.installing = true;
}

void push_key_pressed(DictationUi& ui, const Target& target) {
    std::lock_guard guard(ui.lock);
    const Preferences prefs = current_voice_preferences(*ui.service);
    if (!prefs.enabled) {
        open_voice_settings(ui);
        return;
    }
    const std::string state = ui.session ? session_status_snapshot(*ui.session).state : "idle";
    // A press during an activity state, such as a key repeat, changes nothing.
    if (is_dictation_activity_state(state)) return;
    start_dictation_recording(ui, target);
    // Set after the start, which clears it.
    ui.push_held = true;
}

void push_key_released(DictationUi& ui, const Target& target) {
    std::lock_guard guard(ui.lock);
    // Only a recording begun by the push key ends on release; one begun by a click has push_held
    // false.
    if (is_target(ui, target) && ui.push_held) stop_dictation_recording(ui);
}

// A click while recording stops it and keeps the text to come; in any other activity state it
// cancels. When idle it starts a recording, or opens the settings if dictation is disabled.
void control_clicked(DictationUi& ui, const Target& target) {
    std::lock_guard guard(ui.lock);
    const std::string state = control_status(ui, target).state;
    if (state == "recording") {
        stop_dictation_recording(ui);
    } else if (is_dictation_activity_state(state)) {
        ui.send_ready = false;
        ui.push_held = false;
        drop_session(ui);
    } else if (current_voice_preferences(*ui.service).enabled) {
        start_dictation_recording(ui, target);
    } else {
        open_voice_settings(ui);
    }
}

bool insert_live_text(DictationUi& ui, std::string& draft, const Target& target, bool enabled, double now) {
    std::lock_guard guard(ui.lock);
    if (!is_target(ui, target) || !enabled) return false;
    const std::string state = control_status(ui, target).state;
    if (state != "recording" && state != "transcribing" && state != "done") return false;
    std::optional<std::string> text;
    if (ui.session) text = take_session_text(*ui.session);
    if (text) set_target(ui.reveal, *text, now);
    // Without new text there is still work while the reveal has not caught up with its target.
    if (!text && ui.reveal.shown == ui.reveal.target) return false;
    // A draft that differs from what was last written here was changed by someone else, such as
    // the user typing. That edit wins: the text is finished around it and the recording cancelled.
    const bool edited = ui.insertion.before_recording && draft != ui.insertion.last_written;
    const bool animated = state == "recording" && !ui.stopping && !edited;
    const std::string shown = reveal_text(ui.reveal, now, !animated);
    const bool single_line = is_terminal_target(target);
    if (edited) {
        const std::string before = draft;
        finish_after_draft_edit(ui.insertion, draft, shown, single_line);
        cancel_dictation_recording(ui);
        return draft != before;
    }
    auto replaced = replace_live_transcription(ui.insertion, draft, shown, single_line);
    if (!replaced) {
        cancel_dictation_recording(ui);
        ui.error = replaced.error();
        return false;
    }
    ui.send_ready = !base::is_blank(shown);
    ui.error.clear();
    return true;
}

bool take_send_decision(DictationUi& ui, const std::string& draft, const Target& target, bool enabled) {
    std::lock_guard guard(ui.lock);
    if (control_status(ui, target).state != "done") return false;
    // The flag is consumed before the other conditions are tested, so a refused send is not tried
    // again in a later frame.
    const bool ready = std::exchange(ui.send_ready, false);
    const Preferences prefs = current_voice_preferences(*ui.service);
    // A draft edited since the last insertion is not sent by itself.
    return is_target(ui, target) && enabled && prefs.auto_send && ready && ui.error.empty() && !base::is_blank(draft) &&
           (!ui.insertion.before_recording || draft == ui.insertion.last_written);
}

void begin_dictation_frame(DictationUi& ui) {
    std::lock_guard guard(ui.lock);
    ui.seen = false;
}

bool end_dictation_frame(DictationUi& ui, bool window_focused) {
    std::lock_guard guard(ui.lock);
    // An installation keeps its session here, but the target is let go in both cases.
    if (ui.target && !(ui.seen && window_focused)) {
        ui.send_ready = false;
        ui.push_held = false;
        if (!ui.installing) drop_session(ui);
        ui.target.reset();
    }
    const std::string state = ui.session ? session_status_snapshot(*ui.session).state : "idle";
    return is_dictation_activity_state(state);
}

}  // namespace vantoril::dictation
