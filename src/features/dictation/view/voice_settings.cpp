/*
 * Draws the voice settings window anew in each frame. draw_voice_settings_window takes the state's
 * lock, makes sure a draft of the preferences exists and lets draw_voice_settings lay out the
 * sections, whose widgets write straight into that draft. Edits stay in the draft until the Save
 * button or the install button hands it on. The Save click is only noted while drawing; the check
 * and the submission follow once the window is ended. The row functions outside the anonymous
 * namespace work on whatever Preferences they are given, but need an open two-column table.
 */
#include <imgui.h>

#include <algorithm>
#include <string>
#include <string_view>

#include "features/dictation/engine.h"
#include "features/dictation/view/dictation_button.h"
#include "ui/frame.h"
#include "ui/menus.h"
#include "ui/repaint.h"
#include "ui/text_layout.h"
#include "ui/widgets.h"

namespace vantoril::dictation::view {

namespace {

// Splits 0xRRGGBB into floats from 0 to 1 with full opacity: 0xFF8080 gives 1.0, about 0.502,
// about 0.502 and alpha 1.0.
ImVec4 rgb_floats(std::uint32_t hex) {
    return ImVec4(((hex >> 16) & 0xFF) / 255.0f, ((hex >> 8) & 0xFF) / 255.0f, (hex & 0xFF) / 255.0f, 1.0f);
}

void small_text(const char* text) {
    ImGui::PushStyleColor(ImGuiCol_Text, rgb_floats(0xA0A0AA));
    // The text goes through "%s" because TextWrapped takes a format string; a percent sign in the
    // text would otherwise be read as a conversion.
    ImGui::TextWrapped("%s", text);
    ImGui::PopStyleColor();
}

// `value` is what gets stored in the preferences, `label` is what the open list shows, and a null
// `hover` means no tooltip.
struct Choice {
    const char* value;
    const char* label;
    const char* hover;
};
constexpr Choice engine_choices[] = {{"streaming-en", "Live streaming · English", nullptr},
                               {"whisper", "Whisper · multilingual", nullptr}};
constexpr Choice model_choices[] = {
    {"base", "base · 148 MB download", nullptr},
    {"small", "small · 488 MB download", nullptr},
    {"large-v3-turbo-q8_0", "large-v3-turbo · most accurate · 874 MB download",
     "Needs a GPU to keep up with live dictation; on a CPU it is slow."},
};

// `shown` is the closed box's text and is independent of `choices`, so a stored value that matches
// no entry still has a face; the list then simply has no selected row.
void choice_box(const char* id, const char* shown, std::string& value, std::span<const Choice> choices) {
    ImGui::SetNextItemWidth(210.0f);
    if (ImGui::BeginCombo(id, shown)) {
        for (const Choice& c : choices) {
            if (ImGui::Selectable(c.label, value == c.value)) value = c.value;
            // IsItemHovered asks about the last item drawn, so this test has to stay directly
            // after the entry's Selectable.
            if (c.hover && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", c.hover);
        }
        // EndCombo may be called only when BeginCombo returned true, hence inside the if.
        ImGui::EndCombo();
    }
}

// Edits a std::string through a fixed buffer: at most 599 bytes plus the terminator fit, and the
// string is written back only in a frame where the user changed the field.
bool text_field(const char* id, std::string& text, const char* hint) {
    char buffer[600];
    const std::size_t n = std::min(text.size(), sizeof buffer - 1);
    text.copy(buffer, n);
    // std::string::copy adds no terminator, and ImGui reads the buffer as a C string.
    buffer[n] = '\0';
    const bool changed = hint ? ImGui::InputTextWithHint(id, hint, buffer, sizeof buffer)
                              : ImGui::InputText(id, buffer, sizeof buffer);
    if (changed) text = buffer;
    return changed;
}

// A text at its own size, wrapped to the width left, as one item.
void sized_text(ui::Frame& frame, std::string_view text, float size, std::uint32_t colour) {
    ui::LayoutJob job;
    job.sections.push_back({std::string(text), {ui::FontFamily::Proportional, size}, ui::Color32::rgb(colour), false});
    // Keeps the wrap width positive when the window leaves no room to the right of the cursor.
    job.wrap_width = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
    const ui::Galley galley = ui::layout_text(job, frame.fonts());
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ui::paint_galley(*ImGui::GetWindowDrawList(), {at.x, at.y}, galley, frame.fonts());
    // Painting to the draw list does not move ImGui's cursor. The Dummy claims the text's area, so
    // the next item lands below it.
    ImGui::Dummy(ImVec2(galley.size.x, galley.size.y));
}

// The same beside a button: centred on the button's height.
void sized_text_beside(ui::Frame& frame, std::string_view text, float size, std::uint32_t colour) {
    ui::LayoutJob job;
    job.sections.push_back({std::string(text), {ui::FontFamily::Proportional, size}, ui::Color32::rgb(colour), false});
    const ui::Galley galley = ui::layout_text(job, frame.fonts());
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const float height = ImGui::GetFrameHeight();
    // Half the spare height goes above the text: a 12 pixel text beside a 20 pixel button starts 4
    // pixels down.
    ui::paint_galley(*ImGui::GetWindowDrawList(), {at.x, at.y + (height - galley.size.y) * 0.5f}, galley,
                     frame.fonts());
    // The item is as tall as a button, and it is what an IsItemHovered call right after this
    // function tests.
    ImGui::Dummy(ImVec2(galley.size.x, height));
}

// Starts a row, writes the label and leaves the cursor in the second column, so the widget drawn
// next becomes the row's value.
void row_label(const char* label) {
    ImGui::TableNextRow();
    ImGui::TableSetColumnIndex(0);
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(label);
    ImGui::TableSetColumnIndex(1);
}

}  // namespace

// Anything other than "streaming-en" shows the Whisper face, an unknown engine name included.
std::string_view engine_face(std::string_view engine) {
    return engine == "streaming-en" ? "Live streaming · English" : "Whisper · multilingual";
}

// Only the long turbo name is shortened. Other names come back as a view into the argument, so the
// result lives no longer than the string passed in.
std::string_view model_face(std::string_view model) {
    return model == "large-v3-turbo-q8_0" ? "large-v3-turbo" : model;
}

void draw_dictation_enable_rows(Preferences& values) {
    row_label("Dictation");
    ImGui::Checkbox("Enable voice dictation", &values.enabled);
    row_label("Push-to-talk");
    draw_push_key_row(values.push_key, values.ctrl, values.shift, values.alt);
}

void draw_speech_recognition_rows(Preferences& values) {
    row_label("Speech recognition");
    // The temporary std::string lasts until choice_box returns. It supplies the terminator that a
    // string_view does not promise, and for the model below it keeps the face intact while
    // choice_box assigns a new value to the string the view points into.
    choice_box("##voice-engine", std::string(engine_face(values.engine)).c_str(), values.engine, engine_choices);
    // Only Whisper has models; the model value is kept while another engine is chosen.
    if (values.engine == "whisper") {
        row_label("Model");
        choice_box("##voice-model", std::string(model_face(values.model)).c_str(), values.model, model_choices);
    }
    row_label("Language");
    ImGui::SetNextItemWidth(210.0f);
    text_field("##voice-language", values.language, "blank = engine default");
    row_label("Microphone");
    ImGui::SetNextItemWidth(210.0f);
    // Like Language, the empty field says what an empty value means.
    text_field("##voice-device", values.device, "blank = system default");
}

namespace {

// A two-column grid, labels on the left, for the rows `draw_rows` gives it.
template <typename Rows>
void voice_grid(const char* id, Rows draw_rows) {
    // EndTable is paired with a BeginTable that returned true; when the table is not visible,
    // neither the rows nor EndTable run.
    if (ImGui::BeginTable(id, 2)) {
        ImGui::TableSetupColumn("label", ImGuiTableColumnFlags_WidthFixed, 140.0f);
        ImGui::TableSetupColumn("value", ImGuiTableColumnFlags_WidthStretch);
        draw_rows();
        ImGui::EndTable();
    }
}

void draw_voice_input_grid(Preferences& p) {
    voice_grid("voice-input-grid", [&] { draw_dictation_enable_rows(p); });
}

void draw_voice_transcription_grid(Preferences& p) {
    voice_grid("voice-transcription-grid", [&] { draw_speech_recognition_rows(p); });
}

void draw_voice_settings(ui::Frame& frame, Preferences& p, DictationUi& s, bool& save_request) {
    sized_text(frame, "VOICE DICTATION", 10.5f, 0x00EDFF);
    sized_text(frame, "Dictate into the selected input. Audio is transcribed on this device.", 12.0f, 0xD4D4DA);

    ui::draw_section_heading(frame, "INPUT", ui::Color32::rgb(0x00EDFF));
    draw_voice_input_grid(p);
    small_text("Hold the shortcut while the draft has focus. Leaving the input, changing selection, hiding the page or "
               "disconnecting cancels the recording.");

    ui::draw_section_heading(frame, "SENDING", ui::Color32::rgb(0xB653FF));
    ImGui::Checkbox("Send automatically when dictation finishes", &p.auto_send);
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted("Silence before auto-send");
    ImGui::SameLine();
    // The slider works on an int while the preference is a small unsigned number, so the value is
    // read out, edited as a local and written back only when the slider reports a change.
    const ui::ValueBinding silence_value = ui::bind_u8_value(p.silence_seconds);
    int silence = static_cast<int>(silence_value.get());
    ImGui::SetNextItemWidth(160.0f);
    if (ImGui::SliderInt("##voice-silence", &silence, 3, 16, "%d s", ImGuiSliderFlags_AlwaysClamp))
        silence_value.set(std::clamp(silence, 3, 16));
    // Built after the slider, from the preference itself. std::to_string takes the small number as
    // an integer, so 5 reads "5" and not a control character.
    const std::string silence_text = "Recording ends after " + std::to_string(p.silence_seconds) +
                                     " seconds without speech, then sends when automatic sending is on. Turn it off to "
                                     "review the draft first.";
    small_text(silence_text.c_str());

    ui::draw_section_heading(frame, "TRANSCRIPTION", ui::Color32::rgb(0x00F5A0));
    // Read before the grid is drawn, so in the frame where another engine is chosen the help text
    // and backend label below still describe the previous one; the next frame catches up.
    const bool streaming = p.engine == "streaming-en";
    draw_voice_transcription_grid(p);
    small_text(streaming ? "Streaming processes audio continuously and supports English only. The model downloads "
                           "automatically on first use (73 MB)."
                         : "Whisper detects the language automatically, or use en, pt, ja, es, de, fr, zh. Setting your "
                           "language avoids misheard sentences on short clips. Larger models are more accurate; "
                           "large-v3-turbo needs a GPU to keep up.");

    // Applying the copy checks it first: an invalid copy installs nothing.
    if (ImGui::Button("Install / reinstall selected model")) install_selected_model(s, p);
    ImGui::SameLine();
    const std::string backend =
        streaming ? "Backend: CPU (streaming engine)" : "Backend: " + recognizer_backend_label();
    sized_text_beside(frame, backend, 11.0f, 0xA0A0AA);
    if (ImGui::IsItemHovered())
        ImGui::SetTooltip("Whisper runs on the GPU when this PC has a Vulkan-capable graphics driver, and on the CPU "
                          "otherwise. The backend is confirmed when a model loads.");

    const DictationStatus service_status = dictation_service_status(*s.service);
    if (service_status.state == "error") ImGui::TextColored(rgb_floats(0xFF8080), "%s", service_status.message.c_str());
    if (s.session) {
        // One status copy serves the message, the state and the progress, so the three lines drawn
        // from it agree with each other.
        const DictationStatus st = session_status_snapshot(*s.session);
        ImGui::TextWrapped("%s", st.message.c_str());
        if (is_dictation_activity_state(st.state)) {
            // A negative width stretches the bar to the right edge, and a height of zero takes the
            // default.
            ImGui::ProgressBar(st.progress, ImVec2(-1.0f, 0.0f));
            if (ImGui::Button("Cancel download")) cancel_dictation_session(*s.session);
        } else {
            ImGui::TextUnformatted(st.state.c_str());
        }
    }
    small_text("Reconnect or change the default microphone before retrying a failed recording.");

    ui::draw_section_heading(frame, "REMOTE VIEWERS", ui::Color32::rgb(0xFFB20A));
    ImGui::Checkbox("Allow dictation from authenticated workspace viewers", &p.allow_remote);
    small_text("Viewers send audio to this desktop and receive text only. No recording files or transcript logs are "
               "created.");

    ImGui::Dummy(ImVec2(0.0f, 6.0f));
    ImGui::Separator();
    ImGui::Dummy(ImVec2(0.0f, 6.0f));
    // Only raises a flag; draw_voice_settings_window acts on it after the window has ended.
    if (ImGui::Button("Save voice preferences")) save_request = true;
    if (!s.error.empty()) {
        ImGui::SameLine();
        ImGui::TextColored(rgb_floats(0xFF8080), "%s", s.error.c_str());
    }
}

}  // namespace

void draw_voice_settings_window(ui::Frame& frame, DictationUi& s) {
    // The frame's first step may already hold this lock on the same thread; the mutex is
    // recursive, so taking it again does not block.
    std::lock_guard guard(s.lock);
    if (!s.settings_open) return;
    // Filled from the service only when there is no draft, so unsaved edits survive from one frame
    // to the next.
    if (!s.settings_draft) s.settings_draft = current_voice_preferences(*s.service);
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    // The pivot of 0.5 puts the window's centre on the display's centre each time it appears;
    // after that the user may move it.
    ImGui::SetNextWindowPos(ImVec2(display.x * 0.5f, display.y * 0.5f), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowSize(ImVec2(440.0f, 0.0f), ImGuiCond_FirstUseEver);
    // The height limit leaves 40 pixels of the display free but never drops below 200: a display
    // 900 high allows 860, one 220 high allows 200.
    ImGui::SetNextWindowSizeConstraints(ImVec2(340.0f, 0.0f), ImVec2(720.0f, std::max(200.0f, display.y - 40.0f)));
    bool open = true;
    bool save_request = false;
    // ImGui identifies the window by the part after "###", so the visible title can change without
    // losing its remembered size.
    if (ImGui::Begin("Voice dictation###voice-dictation-settings", &open, ImGuiWindowFlags_NoCollapse))
        draw_voice_settings(frame, *s.settings_draft, s, save_request);
    // Unlike EndTable, End is due even when Begin returned false.
    ImGui::End();
    if (save_request) {
        // A draft that fails the check is not submitted. Its error is kept in the state and
        // appears beside the Save button from the next frame.
        if (auto valid = validate_voice_preferences(*s.settings_draft); !valid) s.error = valid.error();
        else submit_voice_preferences(s, *s.settings_draft);
    }
    s.settings_open = open;
    // Service status and download progress change without any user input, so an open window asks
    // for another frame in 150 ms.
    frame.repaint().request_after(std::chrono::milliseconds(150));
}

}  // namespace vantoril::dictation::view
