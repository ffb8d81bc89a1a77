#pragma once
// The transcript of a structured console: the layout control row and the
// scroll area with its rows, find bar and reading position.
#include <cstdint>
#include <optional>
#include <string>

#include "conversation/console_state.h"
#include "ui/text_field.h"
#include "ui/widgets.h"

namespace vantoril::ui {
class Frame;
}

namespace vantoril::window::view {

// The layout picker and the wrap, find, copy and live chips, in one row at
// the toolkit's cursor.
// "Console", "Chat" and "Assistant", the current one selected; a click stores its layout.
void draw_console_layout_choices(conversation::ConsoleLayout& layout);
void draw_console_layout_controls(conversation::StructuredConsole& console, ui::Frame& frame);
// How wide the layout controls draw in the current font and spacing.
float console_layout_controls_width(const conversation::StructuredConsole& console);

// The transcript at the toolkit's cursor, as wide as the region allows and
// at most `available_height` high.
void draw_console_transcript(conversation::StructuredConsole& console, ui::Frame& frame, float available_height);

// The find bar: the query field and "Next" and "Previous"; returns the row a
// search found, for the transcript to bring into view.
std::optional<std::size_t> draw_console_find_bar(ui::Frame& frame, conversation::StructuredConsole& console);
// The bar's query field, with its hint.
ui::TextFieldResponse draw_console_find_field(ui::Frame& frame, std::string& query);

// The scroll area's body: lays out the rows the view meets (at most three
// passes) and draws them; `char_width` is one monospace character.
ui::Response draw_transcript_viewport(ui::Frame& frame, conversation::StructuredConsole& console, float layout_width,
                                      float char_width, float viewport_height);

inline constexpr const char* kTrimmedNote = "Older display history trimmed; provider context unchanged.";

}  // namespace vantoril::window::view
