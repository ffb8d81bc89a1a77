#pragma once
// Terminal desks: what a desk keeps beside its facts, and the launches,
// restarts and removals of the window's terminal desks.
#include "window/desk_board.h"

namespace vantoril::window {

struct TerminalDeskState {};

struct PendingStartState {};

}  // namespace vantoril::window
