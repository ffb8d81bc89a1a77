#pragma once
// Dictation in the window: the frame's first step, the control in every
// agent composer, and the frame's last step, which cancels an abandoned
// recording and shows the voice settings window while it is open.
#include "core/composer_control.h"
#include "core/registry.h"

namespace vantoril::app {

// `agent_composers` lists the agents' composers, whose targets a step sets
// in every frame; it outlives the registration.
void register_dictation(core::Registry& registry, core::AgentComposers agent_composers);

}  // namespace vantoril::app
