/*
 * Maps the model name a session reports back to one of the offered choices, and builds the effort
 * choices for a model. The resolver relies on the matching test declared beside it. The "auto"
 * effort heads each choice list and becomes an empty override, while other levels pass through
 * unchanged.
 */
#pragma once
// Which offered Claude model is current, and the effort choices of a model.
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "agents/provider_conversation.h"

namespace vantoril::agents {

inline constexpr std::string_view claude_auto_effort_description =
    "Clears the session override; Claude Code uses the model's default or your saved effort level.";

bool claude_model_matches(std::string_view value, std::string_view reported_model);
std::string resolve_claude_model_choice(const std::vector<SessionChoice>& models, std::string_view current_value,
                                        std::string_view reported_model);
std::vector<ConfigChoice> claude_effort_choices(const std::map<std::string, std::vector<std::string>>& effort_levels,
                                                std::string_view model_value);
std::string claude_effort_override(std::string_view effort_value);

}  // namespace vantoril::agents
