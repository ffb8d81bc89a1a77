#pragma once
// The "providerSettings" member of an agent entry: the options a provider
// session advertises, with their current values and choices.
#include <vector>

#include "agents/provider_conversation.h"
#include "json/value.h"

namespace vantoril::tools::handlers {

json::Value project_config_choices(const std::vector<agents::ConfigChoice>& choices);
json::Value project_agent_config_options(const std::vector<agents::ConfigOption>& options);

}  // namespace vantoril::tools::handlers
