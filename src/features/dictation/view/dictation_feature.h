#pragma once
// Dictation in the window: the frame's first step, the control in every
// agent composer, and the frame's last step, which cancels an abandoned
// recording and shows the voice settings window while it is open.
#include "core/registry.h"

namespace vantoril::app {

void register_dictation(core::Registry& registry);

}  // namespace vantoril::app
