#pragma once
// The transcript of a structured console: the layout control row and the
// scroll area with its rows, find bar and reading position.
#include "conversation/console_state.h"

namespace vantoril::ui {
class Frame;
}

namespace vantoril::window::view {

// The layout picker and the wrap, find, copy and live chips, in one row at
// the toolkit's cursor.
void draw_console_layout_controls(conversation::StructuredConsole& console, ui::Frame& frame);

// The transcript at the toolkit's cursor, as wide as the region allows and
// at most `available_height` high.
void draw_console_transcript(conversation::StructuredConsole& console, ui::Frame& frame, float available_height);

}  // namespace vantoril::window::view
