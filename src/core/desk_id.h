#pragma once
// The window's key of a desk, terminal or agent: handed out by the desk board
// when the desk is set up and never handed out again while the program runs.
#include "base/id.h"

namespace vantoril::window {

struct DeskTag;
using DeskId = Id<DeskTag>;

}  // namespace vantoril::window
