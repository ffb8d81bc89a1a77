/*
 * Forwards the window's frame bracket and the settings button to the dictation view, which holds
 * the recording state; the end call readies the frame's widgets before it checks for a toolkit
 * context.
 */
#include "app/dictation_service.h"

#include <imgui.h>

#include "features/dictation/view/dictation_button.h"
#include "ui/frame.h"

namespace vantoril::app {

void begin_window_dictation_frame() { dictation::view::begin_dictation_frame_for_window(); }

void end_window_dictation_frame(ui::Frame& frame) {
    frame.begin_widgets();
    if (!ImGui::GetCurrentContext()) return;  // a frame run without the toolkit (model tests)
    dictation::view::end_dictation_frame_for_window(frame);
}

void draw_voice_settings_entry() {
    ImGui::Spacing();
    if (ImGui::Button("Voice dictation settings")) dictation::open_voice_settings(dictation::view::window_dictation_ui());
}

}  // namespace vantoril::app
