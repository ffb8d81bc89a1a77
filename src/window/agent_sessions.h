#pragma once
// Structured agents: what a session keeps beside its facts, and the starts,
// stops and upkeep of the window's agent sessions.
#include "window/desk_board.h"

namespace vantoril::window {

struct AgentSessionState {};

}  // namespace vantoril::window
