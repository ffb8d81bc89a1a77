#pragma once
// The settings of a provider session as a remote viewer sees them: whether the
// session is busy, its configuration options, the models and modes it offers
// (identifier, display name), the current model and mode, the settings sent
// and not yet acknowledged, and the last settings error (empty when none).
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "agents/provider_conversation.h"
#include "base/result.h"
#include "json/record.h"
#include "json/value.h"

namespace vantoril::agents {

struct SettingsView {
    bool busy = false;
    std::vector<ConfigOption> config_options;
    std::vector<std::pair<std::string, std::string>> models;
    std::vector<std::pair<std::string, std::string>> modes;
    std::string current_model;
    std::string current_mode;
    std::map<std::string, std::string> pending_settings;
    std::string setting_error;
    bool operator==(const SettingsView&) const = default;
};

const json::RecordDesc& json_record(ConfigChoice*);
const json::RecordDesc& json_record(ConfigOption*);
// An option's "choices" given as an array.
Result<std::vector<ConfigChoice>> read_config_choice_list_from_array(json::Array elements);
const json::RecordDesc& json_record(SettingsView*);

// The object or array form of each; any other kind fails as "expected struct SettingsView" and the like.
json::Value write_settings_view_to_value(const SettingsView& view);
json::Value write_config_option_to_value(const ConfigOption& option);

// The view of a conversation's session settings.
SettingsView provider_settings_view(const ProviderConversation& c);

}  // namespace vantoril::agents
