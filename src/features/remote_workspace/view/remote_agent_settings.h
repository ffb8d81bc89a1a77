#pragma once
// The host agent's provider settings in the Conversation section, after its
// card: a collapsible "Agent settings" drawn from the settings view of the
// agent's Provider document (ACP agents), as rows; its pickers are in the
// agent's "Provider state".
#include <memory>

#include "core/remote_sections.h"

namespace vantoril::window::view {

std::unique_ptr<RemoteSectionView> make_remote_agent_settings_view();

}  // namespace vantoril::window::view
