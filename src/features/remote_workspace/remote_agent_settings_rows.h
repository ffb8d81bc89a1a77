#pragma once
// What the Conversation section's "Agent settings" shows of a host agent's
// settings view: (key, value) rows.
#include <string>
#include <utility>
#include <vector>

#include "agents/settings_view.h"

namespace vantoril::window {

// "Model" and, when the session has modes, "Mode" by their display names
// ("Not reported" when none is current); one row per configuration option
// with its current choice's name; "Session" "Busy" while busy; one
// "Awaiting acknowledgement" row per pending setting.
std::vector<std::pair<std::string, std::string>> remote_agent_settings_rows(const agents::SettingsView& view);

}  // namespace vantoril::window
