#pragma once
// Dictation in the window: the frame's first step, and its last, which
// cancels an abandoned recording and shows the voice settings window while it
// is open.
#include "core/registry.h"

namespace vantoril::app {

void register_dictation(core::Registry& registry);

}  // namespace vantoril::app
