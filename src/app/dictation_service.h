#pragma once
// Dictation in the window: the per-frame bracket that cancels an abandoned
// recording, and the settings page's way into the voice settings.
namespace vantoril::ui {
class Frame;
}

namespace vantoril::app {

// Before any panel is drawn.
void begin_window_dictation_frame();
// After all panels: cancels a recording whose input was not drawn or whose
// window lost the focus, and shows the voice settings window while it is open.
void end_window_dictation_frame(ui::Frame& frame);
// The settings page's row that opens the "Voice dictation" window.
void draw_voice_settings_entry();

}  // namespace vantoril::app
