/*
 * Turns an agent's reported settings, activity and usage into the values its session section
 * displays. Nothing here keeps state: each result is computed from the arguments alone, and
 * acp_mode_picker relies on acp_option_shown when its picker comes from a configuration option.
 */
#include "desks/acp_session_section.h"

#include "base/text.h"

namespace vantoril::window {

std::optional<AcpModePicker> acp_mode_picker(const agents::SettingsView& c) {
    for (const agents::ConfigOption& option : c.config_options) {
        // The first match returns at once, even with an empty choice list, so the session's modes
        // are not consulted then.
        if (!base::equal_ignoring_ascii_case(option.category, "mode")) continue;
        AcpModePicker picker;
        picker.source = AcpModePicker::Source::ConfigOption;
        picker.option_id = option.id;
        picker.current = option.current;
        picker.shown = acp_option_shown(option);
        for (const agents::ConfigChoice& choice : option.choices) picker.choices.emplace_back(choice.value, choice.name);
        return picker;
    }
    if (c.modes.empty()) return std::nullopt;
    AcpModePicker picker;
    picker.current = c.current_mode;
    // The raw id stands in until a mode with that id turns up, so a current mode missing from the
    // list still shows as text.
    picker.shown = c.current_mode;
    for (const auto& [id, name] : c.modes) {
        picker.choices.emplace_back(id, name);
        if (id == c.current_mode) picker.shown = name;
    }
    return picker;
}


std::string acp_option_label(const agents::ConfigOption& option) { return option.name + " \u00B7 " + option.category; }

std::string acp_option_shown(const agents::ConfigOption& option) {
    for (const agents::ConfigChoice& choice : option.choices)
        if (choice.value == option.current) return choice.name;
    return option.current;
}

std::vector<std::string> newest_activity(const std::deque<std::string>& activity, std::size_t count) {
    std::vector<std::string> out;
    // Entries a, b, c with a count of 2 give c, b; an empty deque gives an empty list.
    for (auto it = activity.rbegin(); it != activity.rend() && out.size() < count; ++it) out.push_back(*it);
    return out;
}

bool context_usage_note_shown(std::optional<std::uint64_t> used, std::optional<std::uint64_t> size,
                              std::optional<double> percent) {
    // One figure alone is not enough: a used count without a size or a percentage still shows the
    // note.
    return !((used && size) || percent);
}

bool context_usage_note_shown(const AgentUsage& usage) {
    return context_usage_note_shown(usage.context_used, usage.context_window, usage.context_percent);
}

}  // namespace vantoril::window
