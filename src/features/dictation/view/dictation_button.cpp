/*
 * Draws the dictation control in the corner of a text input and turns clicks and the push key into
 * dictation actions. Two versions share the same square, tooltip and menu: one records for this
 * computer's service, the other drives a viewer's dictation through a port. Each draw handles a
 * disabled input first, then key press and release, text insertion, painting and clicks, and last
 * decides whether the draft is to be sent. Both hold the local interface lock throughout and check
 * the other's activity, so that one recording runs at a time. The frame functions at the end close
 * the round for both states.
 */
#include "features/dictation/view/dictation_button.h"

#include <imgui.h>

#include <algorithm>
#include <cctype>

#include "ui/frame.h"
#include "ui/repaint.h"

namespace vantoril::dictation::view {

namespace {

// Takes 0xRRGGBB and makes it opaque: 0xFF6E64 becomes 255, 110, 100 with alpha 255.
ImU32 rgb(std::uint32_t hex) {
    return IM_COL32((hex >> 16) & 0xFF, (hex >> 8) & 0xFF, hex & 0xFF, 0xFF);
}

// GLFW key codes of F6..F10, the toolkit's key indices.
int push_key_code(const std::string& name) {
    if (name == "F6") return 295;
    if (name == "F7") return 296;
    if (name == "F9") return 298;
    if (name == "F10") return 299;
    // F8, and also any name not listed above.
    return 297;
}

// The match is exact, so an extra modifier counts as a mismatch: with plain F8 chosen, Ctrl+F8
// does nothing here.
bool modifiers_match(const Preferences& p) {
    const ImGuiIO& io = ImGui::GetIO();
    return io.KeyCtrl == p.ctrl && io.KeyShift == p.shift && io.KeyAlt == p.alt;
}

// The push key pressed in this frame with the chosen modifiers; its press is
// taken from the frame's events, so no later consumer (a terminal) gets it.
bool take_push_key(ui::Frame& frame, int key, const Preferences& p) {
    // The false argument turns key repeat off, so holding the key gives one press and not a series
    // of starts.
    if (!ImGui::IsKeyPressed(key, false) || !modifiers_match(p)) return false;
    const unsigned modifiers =
        (p.ctrl ? ui::mods::CTRL : 0u) | (p.shift ? ui::mods::SHIFT : 0u) | (p.alt ? ui::mods::ALT : 0u);
    (void)frame.input().consume_key(key, modifiers);
    return true;
}

// The toolkit's input clock of this frame, in seconds.
double input_time() { return ImGui::GetTime(); }

void paint_microphone(ImDrawList& painter, ImVec2 centre) {
    const ImU32 color = rgb(0xD7D7D7);
    // Capsule 7 px wide, then the cradle and the stem.
    painter.AddRect(ImVec2(centre.x - 3.5f, centre.y - 7.0f), ImVec2(centre.x + 3.5f, centre.y + 2.0f), color, 4.0f, 0,
                    1.6f);
    // With y growing downwards, the angles 0 to pi draw the lower half circle. Its lowest point is
    // at -0.5 + 5.5 = 5 below the centre, where the stem begins.
    painter.PathArcTo(ImVec2(centre.x, centre.y - 0.5f), 5.5f, 0.0f, 3.14159265f, 12);
    painter.PathStroke(color, 0, 1.5f);
    painter.AddLine(ImVec2(centre.x, centre.y + 5.0f), ImVec2(centre.x, centre.y + 7.5f), color, 1.5f);
}

// Recording replaces the microphone with a filled square; the other activity states keep the
// microphone and add a ring. The error dot is independent of both and can appear over either.
void paint_control(ImDrawList& painter, ImVec2 min, float side, const std::string& state, bool error) {
    const ImVec2 centre(min.x + side / 2, min.y + side / 2);
    if (state == "recording") {
        painter.AddRectFilled(ImVec2(centre.x - 5.5f, centre.y - 5.5f), ImVec2(centre.x + 5.5f, centre.y + 5.5f),
                              rgb(0xFF6E64), 2.0f);
    } else {
        paint_microphone(painter, centre);
        if (is_dictation_activity_state(state)) painter.AddCircle(centre, 0.48f * side, rgb(0xEBB446), 0, 2.0f);
    }
    if (error) painter.AddCircleFilled(ImVec2(min.x + side - 3.0f - 3.0f, min.y + 3.0f + 3.0f), 3.0f, rgb(0xFF8080));
}


// Only reports what was chosen. The callers act on it, because local and viewer dictation are
// started and cancelled through different functions.
struct ControlClick {
    bool primary = false;  // a primary click on the enabled control
    bool cancel = false;   // "Cancel dictation" in its menu
};

// The square in the input's corner, its tooltip and its context menu.
ControlClick draw_control_square(DictationUi& s, const Target& target, bool enabled, ui::Rect input,
                                 const std::string& state, bool error, const std::string& message,
                                 const std::string& key_name) {
    ControlClick out;
    // The side follows the input's height within 18 to 30 px: a 24 px input gives 24, an 80 px one
    // gives 30. The square sits 3 px from the right and bottom edges, so in a tall input it stays
    // at the lower corner.
    const float side = std::clamp(input.height(), 18.0f, 30.0f);
    const ImVec2 min(input.right - 3.0f - side, input.bottom - 3.0f - side);
    // The target's three names go into the ID so that controls of several inputs in one window
    // stay distinct. The popup is opened and begun under the same IDs, which it needs to be found
    // again; the four pops below match these pushes.
    ImGui::PushID("dictation-control");
    ImGui::PushID(target.input.c_str());
    ImGui::PushID(target.entity.c_str());
    ImGui::PushID(target.workspace.c_str());
    // The square lies over the input, so the layout cursor is put back at the end and the widgets
    // after it do not move.
    const ImVec2 saved = ImGui::GetCursorScreenPos();
    ImGui::SetCursorScreenPos(min);
    // The disabled scope covers the button alone. Hover is still reported through the flag below,
    // so the tooltip and the menu keep working on a disabled control.
    ImGui::BeginDisabled(!enabled);
    const bool clicked = ImGui::InvisibleButton("##dictate", ImVec2(side, side),
                                                ImGuiButtonFlags_MouseButtonLeft | ImGuiButtonFlags_MouseButtonRight);
    const bool right = clicked && ImGui::IsMouseReleased(ImGuiMouseButton_Right);
    const bool hovered = ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled);
    ImGui::EndDisabled();
    ImDrawList& painter = *ImGui::GetWindowDrawList();
    painter.AddRectFilled(min, ImVec2(min.x + side, min.y + side),
                          hovered ? IM_COL32(255, 255, 255, 24) : IM_COL32(255, 255, 255, 10), 6.0f);
    paint_control(painter, min, side, state, error);

    if (hovered) {
        // The message is passed as an argument and not as the format, since it can contain a
        // percent sign, as in the download progress text.
        if (!message.empty()) ImGui::SetTooltip("%s\nRight-click for Voice settings", message.c_str());
        else ImGui::SetTooltip("Dictate · %s · right-click for Voice settings", key_name.c_str());
    }
    // The second condition serves the disabled control, whose button never reports a click.
    if (right || (hovered && ImGui::IsMouseClicked(ImGuiMouseButton_Right))) ImGui::OpenPopup("dictation-menu");
    if (ImGui::BeginPopup("dictation-menu")) {
        out.cancel = draw_dictation_menu(s, state);
        ImGui::EndPopup();
    }
    out.primary = clicked && !right && enabled;
    ImGui::PopID();
    ImGui::PopID();
    ImGui::PopID();
    ImGui::PopID();
    ImGui::SetCursorScreenPos(saved);
    return out;
}

}  // namespace

bool draw_dictation_menu(DictationUi& s, std::string_view phase) {
    if (ImGui::Button("Voice settings")) {
        open_voice_settings(s);
        ImGui::CloseCurrentPopup();
    }
    // The order matters: outside an activity state the first test returns before the cancel button
    // is drawn. True means cancel was pressed, and the caller does the cancelling.
    if (!is_dictation_activity_state(phase) || !ImGui::Button("Cancel dictation")) return false;
    ImGui::CloseCurrentPopup();
    return true;
}

DictationUi& window_dictation_ui() {
    // Allocated once and never deleted, so no destructor runs at exit while something may still
    // use it. The first call also obtains the dictation service.
    static DictationUi* state = new DictationUi(dictation_service());
    return *state;
}

ButtonOutcome draw_dictation_button(ui::Frame& frame, DictationUi& s, std::string& draft, const Target& target,
                                    bool enabled, bool focused, ui::Rect input) {
    std::lock_guard guard(s.lock);
    ButtonOutcome out;
    const bool mine = s.target && *s.target == target;
    if (mine) {
        s.seen = true;
        // Disabling the input that owns the recording cancels it, before a key or click of this
        // frame is looked at.
        if (!enabled) cancel_dictation_recording(s);
    }
    const Preferences prefs = current_voice_preferences(*s.service);
    const std::string key_name = resolve_push_key(prefs.push_key);
    const int key = push_key_code(key_name);

    // One recording at a time, here or for a host.
    ViewerDictationState& viewer = window_viewer_dictation();
    // The key is consumed even when a viewer's dictation is active; only the start is skipped
    // then.
    if (focused && enabled && take_push_key(frame, key, prefs)) {
        out.changed = true;
        if (!is_dictation_activity_state(viewer.state)) push_key_pressed(s, target);
    }
    // Release is tested without focus or enabled, so a recording held by the key still ends if the
    // input lost focus meanwhile. The target is compared again because the press above may have
    // changed it.
    if (s.target && *s.target == target && s.push_held && !ImGui::IsKeyDown(key)) push_key_released(s, target);

    if (is_dictation_active_for_target(s, target)) out.changed = true;
    if (insert_live_text(s, draft, target, enabled, input_time())) out.changed = true;
    // The shown part of the text still trails its goal, so another frame is asked for in 16 ms,
    // about 60 a second, without waiting for input.
    if (s.target && *s.target == target && s.reveal.shown != s.reveal.target)
        frame.repaint().request_after(std::chrono::milliseconds(16));
    const DictationStatus status = control_status(s, target);

    const ControlClick click = draw_control_square(s, target, enabled, input, status.state,
                                                   status.state == "error" || !s.error.empty(),
                                                   !s.error.empty() ? s.error : status.message, key_name);
    if (click.cancel) cancel_dictation_recording(s);
    if (click.primary) {
        out.changed = true;
        // Runs before control_clicked, so a viewer's dictation is given up before local work
        // begins. When this control is already active, the click concerns its own work and the
        // viewer's state is left alone.
        if (!is_dictation_activity_state(status.state)) abandon_viewer_dictation(viewer);
        control_clicked(s, target);
    }
    // Progress comes from another thread and does not wake the interface by itself, so an active
    // control is redrawn every 100 ms.
    if (is_dictation_active_for_target(s, target))
        frame.repaint().request_after(std::chrono::milliseconds(100));
    // Comes last so that it sees the draft after this frame's insertion.
    out.send = take_send_decision(s, draft, target, enabled);
    return out;
}

ViewerDictationState& window_viewer_dictation() {
    static ViewerDictationState* state = new ViewerDictationState();
    return *state;
}

ButtonOutcome draw_viewer_dictation_button(ui::Frame& frame, ViewerDictationState& d, const ViewerDictationPort& port,
                                           const AudioRecorder& record, std::string& draft, const Target& target,
                                           bool enabled, bool focused, ui::Rect input) {
    DictationUi& local = window_dictation_ui();
    // The viewer's state is separate, but the settings, the menu and the local session read below
    // belong to the local interface state, hence its lock.
    std::lock_guard guard(local.lock);
    ButtonOutcome out;
    const bool mine = d.target && *d.target == target;
    if (mine) {
        d.seen = true;
        if (!enabled) {
            d.push_held = false;
            cancel_viewer_dictation(d, port);
        }
    }
    // Runs whichever target owns the dictation, and ahead of the key, insertion and drawing steps,
    // which read d.
    pump_viewer_dictation(d, port);
    const Preferences prefs = current_voice_preferences(*local.service);
    const std::string key_name = resolve_push_key(prefs.push_key);
    const int key = push_key_code(key_name);

    if (focused && enabled && take_push_key(frame, key, prefs)) {
        out.changed = true;
        // No local session counts as idle. The key starts a recording only if neither the viewer
        // nor this computer is busy, while a click further down cancels the local one.
        const std::string here = local.session ? session_status_snapshot(*local.session).state : "idle";
        if (!is_dictation_activity_state(d.state) && !is_dictation_activity_state(here)) {
            viewer_dictation_clicked(d, port, record, target, prefs.language);
            // Held only if the recording really began; after a failed start, letting go of the key
            // must not stop anything.
            d.push_held = d.state == "recording";
            d.seen = true;
        }
    }
    if (d.target && *d.target == target && d.push_held && !ImGui::IsKeyDown(key)) {
        d.push_held = false;
        stop_viewer_recording(d);
    }
    if (enabled && insert_viewer_text(d, draft, target)) out.changed = true;

    std::string state = viewer_control_state(d, target);
    if (is_dictation_activity_state(state)) out.changed = true;
    // Compared afresh, since the key press above may have moved the dictation to this target.
    // Other inputs pass an empty message and show the key hint.
    const bool mine_now = d.target && *d.target == target;
    const ControlClick click = draw_control_square(local, target, enabled, input, state, state == "error",
                                                   mine_now ? d.detail : std::string(), key_name);
    if (click.cancel) {
        d.push_held = false;
        cancel_viewer_dictation(d, port);
    }
    if (click.primary) {
        out.changed = true;
        // A click takes over from the held key, so a later key release no longer stops the
        // recording.
        d.push_held = false;
        // A recording of another input on this computer ends first.
        if (!is_dictation_activity_state(state)) cancel_dictation_recording(local);
        viewer_dictation_clicked(d, port, record, target, prefs.language);
        d.seen = true;
    }
    // Read again because the cancel or click above may have changed it.
    state = viewer_control_state(d, target);
    if (is_dictation_activity_state(state)) frame.repaint().request_after(std::chrono::milliseconds(100));
    // Once per finished dictation, as for a local one.
    if (state == "done" && !d.decided) {
        // Set whether or not the draft is sent, so a later change to the draft or the settings
        // cannot send the same dictation.
        d.decided = true;
        // Sending needs the draft to be exactly what dictation last wrote, so any edit by the user
        // holds it back. A draft of only spaces or line breaks fails the next test, whose cast
        // keeps bytes above 127 valid for isspace.
        const bool written = draft == d.insertion.last_written;
        const bool words = std::any_of(draft.begin(), draft.end(), [](char c) { return !std::isspace(static_cast<unsigned char>(c)); });
        out.send = enabled && prefs.auto_send && written && words && !d.insertion.last_written.empty();
    }
    return out;
}

ButtonOutcome draw_dictation_button(ui::Frame& frame, std::string& draft, const Target& target, bool enabled,
                                    bool focused, ui::Rect input) {
    return draw_dictation_button(frame, window_dictation_ui(), draft, target, enabled, focused, input);
}

void begin_dictation_frame_for_window() { begin_dictation_frame(window_dictation_ui()); }

// Call after the frame's dictation controls are drawn, since they set the seen marks. Both states
// get the same flag, true while the application has focus.
void end_dictation_frame_for_window(ui::Frame& frame) {
    DictationUi& s = window_dictation_ui();
    // Once a frame, whichever control or page opened it.
    if (s.settings_open) draw_voice_settings_window(frame, s);
    if (end_dictation_frame(s, !ImGui::GetIO().AppFocusLost)) frame.repaint().request_after(std::chrono::milliseconds(100));
    end_viewer_dictation_frame(window_viewer_dictation(), !ImGui::GetIO().AppFocusLost);
}

// Any other setting selects none.
void push_key_choices(std::string& key) {
    static const char* kKeys[] = {"F6", "F7", "F8", "F9", "F10"};
    for (const char* k : kKeys)
        if (ImGui::Selectable(k, key == k)) key = k;
}

// Edits the caller's values in place. The combo shows the stored name as it is, even one that is
// not among the choices.
void draw_push_key_row(std::string& key, bool& ctrl, bool& shift, bool& alt) {
    ImGui::SetNextItemWidth(84.0f);
    if (ImGui::BeginCombo("##voice-push-key", key.c_str())) {
        push_key_choices(key);
        ImGui::EndCombo();
    }
    ImGui::SameLine();
    ImGui::Checkbox("Ctrl", &ctrl);
    ImGui::SameLine();
    ImGui::Checkbox("Shift", &shift);
    ImGui::SameLine();
    ImGui::Checkbox("Alt", &alt);
}

}  // namespace vantoril::dictation::view
