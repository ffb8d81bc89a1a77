/*
 * Turns one agent settings view into display rows in a fixed order, putting names in place of ids:
 * a matching entry gives its name, or its raw value when the name is blank, and an id that matches
 * nothing is shown as it is.
 */
#include "features/remote_workspace/remote_agent_settings_rows.h"

namespace vantoril::window {
namespace {

std::string settings_choice_name(const std::vector<std::pair<std::string, std::string>>& pairs, const std::string& id) {
    // Tested before the search, so an entry with an empty value is never matched here;
    // option_choice_name searches first, so there it can be.
    if (id.empty()) return "Not reported";
    for (const auto& [value, name] : pairs)
        if (value == id) return name.empty() ? value : name;
    return id;
}

std::string option_choice_name(const agents::ConfigOption& option) {
    for (const agents::ConfigChoice& choice : option.choices)
        if (choice.value == option.current) return choice.name.empty() ? choice.value : choice.name;
    return option.current.empty() ? std::string("Not reported") : option.current;
}

}  // namespace

std::vector<std::pair<std::string, std::string>> remote_agent_settings_rows(const agents::SettingsView& view) {
    std::vector<std::pair<std::string, std::string>> out;
    out.emplace_back("Model", settings_choice_name(view.models, view.current_model));
    // A current mode without any listed modes still gets its row, showing the raw id.
    if (!view.modes.empty() || !view.current_mode.empty())
        out.emplace_back("Mode", settings_choice_name(view.modes, view.current_mode));
    for (const agents::ConfigOption& option : view.config_options)
        out.emplace_back(option.name.empty() ? option.id : option.name, option_choice_name(option));
    if (view.busy) out.emplace_back("Session", "Busy");
    for (const auto& [key, value] : view.pending_settings)
        out.emplace_back("Awaiting acknowledgement", key + " \u2192 " + value);
    return out;
}

}  // namespace vantoril::window
