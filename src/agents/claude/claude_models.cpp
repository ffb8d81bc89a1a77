// Claude model and effort choices.
#include "agents/claude/claude_models.h"
#include "base/text.h"

#include <algorithm>

namespace vantoril::agents {


// The test is one-way: the offered id is looked for inside the reported name, ignoring ASCII case,
// so "opus" matches "Claude-Opus-X" but not the reverse. "default" names no model and matches only
// a reported "default".
bool claude_model_matches(std::string_view value, std::string_view reported_model) {
    if (value == reported_model) return true;
    if (value == "default") return false;
    return base::ascii_lower(reported_model).find(base::ascii_lower(value)) != std::string::npos;
}

// Keeps the current choice while it still fits: "default" stays whatever model is reported, and
// another offered id stays if it matches, even when a longer id would match too.
std::string resolve_claude_model_choice(const std::vector<SessionChoice>& models, std::string_view current_value,
                                        std::string_view reported_model) {
    bool offered = std::any_of(models.begin(), models.end(), [&](const auto& m) { return m.id == current_value; });
    if (offered) {
        if (current_value == "default") return std::string(current_value);
        if (claude_model_matches(current_value, reported_model)) return std::string(current_value);
    }
    const SessionChoice* best = nullptr;
    // The longest matching id wins as the most specific, and a later one wins a tie. For
    // "claude-opus-x", "claude-opus" (11 characters) beats "opus" (4).
    for (const auto& m : models)
        if (claude_model_matches(m.id, reported_model) && (!best || m.id.size() >= best->id.size())) best = &m;
    if (best) return best->id;
    // With no match the reported name itself is returned, so the result need not be an offered id.
    return std::string(reported_model);
}

std::vector<ConfigChoice> claude_effort_choices(const std::map<std::string, std::vector<std::string>>& effort_levels,
                                                std::string_view model_value) {
    std::vector<std::string> levels;
    // A model that is unknown or has an empty list gets the union of all models' levels, in map
    // order without repeats: {low, high} and {high, max} give low, high, max.
    if (auto it = effort_levels.find(std::string(model_value)); it != effort_levels.end() && !it->second.empty()) {
        levels = it->second;
    } else {
        for (const auto& [model, list] : effort_levels)
            for (const auto& level : list)
                if (std::find(levels.begin(), levels.end(), level) == levels.end()) levels.push_back(level);
    }
    std::vector<ConfigChoice> choices{{"auto", "Model default", std::string(claude_auto_effort_description)}};
    for (auto& level : levels) choices.push_back({level, level, ""});
    return choices;
}

std::string claude_effort_override(std::string_view effort_value) {
    if (effort_value == "auto") return {};
    return std::string(effort_value);
}

}  // namespace vantoril::agents
