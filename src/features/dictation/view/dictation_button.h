#pragma once
// The dictation control beside a text input, the push-to-talk row and the
// "Voice dictation" settings window.
#include <string>
#include <string_view>

#include "features/dictation/dictation_ui.h"
#include "features/dictation/viewer_recorder.h"
#include "ui/geometry.h"

namespace vantoril::ui {
class Frame;
}

namespace vantoril::dictation::view {

struct ButtonOutcome {
    bool changed = false;  // the draft changed, or the control is busy
    bool send = false;     // the finished dictation is to be sent now
};

// The window's one dictation state, over the process's dictation service.
// The control's menu, inside its open popup: "Voice settings" opens the voice
// settings dialog on a copy of the preferences; "Cancel dictation", shown only
// while `phase` is an activity, returns true for the caller to cancel the job.
// Either click closes the menu.
bool draw_dictation_menu(DictationUi& s, std::string_view phase);

DictationUi& window_dictation_ui();

// Draws the control in the bottom-right corner of `input`, right after the input.
ButtonOutcome draw_dictation_button(ui::Frame& frame, DictationUi& state, std::string& draft, const Target& target,
                                    bool enabled, bool focused, ui::Rect input);
ButtonOutcome draw_dictation_button(ui::Frame& frame, std::string& draft, const Target& target, bool enabled,
                                    bool focused, ui::Rect input);

// The viewer's one dictation into a host's inputs.
ViewerDictationState& window_viewer_dictation();
// The control of a host's input on a viewer: it records on this computer and
// the host transcribes; `port` is the input's viewer link in this frame.
ButtonOutcome draw_viewer_dictation_button(ui::Frame& frame, ViewerDictationState& d, const ViewerDictationPort& port,
                                           const AudioRecorder& record, std::string& draft, const Target& target,
                                           bool enabled, bool focused, ui::Rect input);

// The frame bracket: before any panel, and after all of them.
void begin_dictation_frame_for_window();
void end_dictation_frame_for_window(ui::Frame& frame);

// The push-to-talk keys of the key combo's list, "F6" to "F10"; the one equal
// to `key` is selected, and a chosen one becomes `key`.
void push_key_choices(std::string& key);
// The push-to-talk row of the settings: the key choice and three modifiers.
void draw_push_key_row(std::string& key, bool& ctrl, bool& shift, bool& alt);
// The rows of the settings' "INPUT" and "TRANSCRIPTION" grids, inside a
// two-column table the caller began; edits land in `values` at once.
void draw_dictation_enable_rows(Preferences& values);
void draw_speech_recognition_rows(Preferences& values);
// The faces of the engine and model choosers.
std::string_view engine_face(std::string_view engine);
std::string_view model_face(std::string_view model);
// Shows the "Voice dictation" window while it is open.
void draw_voice_settings_window(ui::Frame& frame, DictationUi& state);

}  // namespace vantoril::dictation::view
