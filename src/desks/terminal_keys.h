#pragma once
// The frame's keyboard input as a terminal program expects it from an
// xterm-compatible terminal: the bytes of keys, text and pastes, the copy
// gestures, and the two scrollback page keys. Pointer and other input stays
// in the frame for the window's widgets.
#include <string>
#include <vector>

#include "base/input_events.h"

namespace vantoril::window {

// Consumes one Shift+PageUp press (+1, a page further back) or else one
// Shift+PageDown press (-1, a page towards the live screen); 0 and nothing
// consumed when there is neither. Ctrl must not be held; Alt is not looked at.
int take_scrollback_page_key(EventList& events);

struct TerminalKeyInput {
    std::vector<std::string> chunks;  // one per event that produced bytes, in order
    bool copy_requested = false;
};

// Takes every keyboard event of the frame (keys, text, pastes, copy and cut)
// and returns their bytes; every other event, and the presses and releases of
// the modifier keys, is put back in its order. In newline mode (LNM) Return
// sends CR LF.
TerminalKeyInput encode_terminal_keys(EventList& events, bool bracketed_paste, bool has_selection,
                                              bool newline_mode = false);

// Takes the frame's copy command for a terminal's armed selection: copy and
// cut events and Ctrl+C or Ctrl+Shift+C presses; every other event stays in
// its order. True when there was one.
bool take_copy_requests(EventList& events);

// In application cursor mode a cursor, Home or End sequence ESC [ X is sent
// as ESC O X; everything else unchanged.
std::string apply_application_cursor_keys(std::string chunk, bool application_cursor_keys);

}  // namespace vantoril::window
