#pragma once
// What the ACP session section of an agent's inspector shows: where its
// "Mode" picker comes from, the labels of the other configuration options'
// pickers, the newest activity lines and whether the context note shows.
#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agents/provider_conversation.h"
#include "agents/settings_view.h"
#include "desks/agent_client.h"

namespace vantoril::window {

// The "Mode" picker: from the first option of category "mode" (any case),
// else from the session's modes; none when neither exists.
struct AcpModePicker {
    enum class Source { ConfigOption, SessionModes } source = Source::SessionModes;
    std::string option_id;                              // ConfigOption only
    std::string current;                                // the current value or mode id
    std::string shown;                                  // the closed text
    std::vector<std::pair<std::string, std::string>> choices;  // (value, name)
    bool operator==(const AcpModePicker&) const = default;
};
std::optional<AcpModePicker> acp_mode_picker(const agents::SettingsView& settings);

// "<name> · <category>".
std::string acp_option_label(const agents::ConfigOption& option);
// The current choice's name, or the raw current value.
std::string acp_option_shown(const agents::ConfigOption& option);

inline constexpr std::size_t kActivityTimelineShown = 20;
// The newest entries, newest first.
std::vector<std::string> newest_activity(const std::deque<std::string>& activity,
                                         std::size_t count = kActivityTimelineShown);

inline constexpr std::string_view kNoTokenTelemetry = "Context usage: provider has not reported token telemetry yet";
// The note shows unless both figures, or a percentage, are known.
bool context_usage_note_shown(std::optional<std::uint64_t> used, std::optional<std::uint64_t> size,
                              std::optional<double> percent);
// The same, from what the session reports.
bool context_usage_note_shown(const AgentUsage& usage);

}  // namespace vantoril::window
