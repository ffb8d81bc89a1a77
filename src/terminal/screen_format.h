#pragma once
// The formatted state of a screen copy: the bytes that, fed into an empty
// screen of the same size, reproduce its visible cells with their colours and
// rendition, the cursor with its visibility, and the cursor-key, bracketed-paste and
// mouse modes. A remote viewer replays it into its own emulator.
#include <string>

#include "terminal/terminal_screen.h"

namespace vantoril::terminal {

std::string format_screen_state(const TerminalScreenCopy& copy);

}  // namespace vantoril::terminal
