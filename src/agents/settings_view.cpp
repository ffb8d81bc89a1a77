/*
 * Describes the provider settings types to the JSON layer and builds the view of a session that a
 * remote viewer reads. provider_settings_view copies a conversation's settings into a
 * SettingsView, and the write functions turn such a view, or a single option, into a JSON value
 * through the record tables that json_record returns.
 */
#include "agents/settings_view.h"

namespace vantoril::agents {

// The pointer is unnamed and never read; its type alone selects this overload, so no ConfigChoice
// has to exist.
const json::RecordDesc& json_record(ConfigChoice*) {
    using R = ConfigChoice;
    using json::field;
    static const json::FieldDesc fields[] = {field<&R::value>("value"), field<&R::name>("name"),
                                             field<&R::description>("description")};
    // Being function-local statics, both tables are built on the first call and last to the end of
    // the program, so the returned reference stays valid.
    static const json::RecordDesc desc{"struct ConfigChoice", fields, true};
    return desc;
}

// json_record(ConfigOption*) passes this function as a template argument, so its signature has to
// stay one that array_read_by accepts.
Result<std::vector<ConfigChoice>> read_config_choice_list_from_array(json::Array elements) {
    return json::read_list_elements<ConfigChoice>(std::move(elements));
}

const json::RecordDesc& json_record(ConfigOption*) {
    using R = ConfigOption;
    using json::field;
    static const json::FieldDesc fields[] = {field<&R::id>("id"), field<&R::name>("name"),
                                             field<&R::category>("category"), field<&R::current>("current"),
                                             json::array_read_by<&R::choices, &read_config_choice_list_from_array>(
                                                 field<&R::choices>("choices"))};
    static const json::RecordDesc desc{"struct ConfigOption", fields, true};
    return desc;
}

const json::RecordDesc& json_record(SettingsView*) {
    using R = SettingsView;
    using json::field;
    // The quoted keys are independent of the member names: renaming a member leaves the JSON as it
    // was, while editing a string changes what its readers meet.
    static const json::FieldDesc fields[] = {
        field<&R::busy>("busy"),
        field<&R::config_options>("config_options"),
        field<&R::models>("models"),
        field<&R::modes>("modes"),
        field<&R::current_model>("current_model"),
        field<&R::current_mode>("current_mode"),
        field<&R::pending_settings>("pending_settings"),
        field<&R::setting_error>("setting_error"),
    };
    static const json::RecordDesc desc{"struct SettingsView", fields, true};
    return desc;
}




json::Value write_settings_view_to_value(const SettingsView& view) { return json::write_to_value(view); }
json::Value write_config_option_to_value(const ConfigOption& option) { return json::write_to_value(option); }

SettingsView provider_settings_view(const ProviderConversation& c) {
    SettingsView view;
    view.busy = c.busy;
    view.config_options = c.config_options;
    // Order and duplicates are kept; a choice with id "a" and name "B" becomes the pair {"a",
    // "B"}, and nothing else of it enters the view.
    for (const SessionChoice& m : c.models) view.models.emplace_back(m.id, m.name);
    for (const SessionChoice& m : c.modes) view.modes.emplace_back(m.id, m.name);
    view.current_model = c.current_model;
    view.current_mode = c.current_mode;
    view.pending_settings = c.pending_settings;
    view.setting_error = c.setting_error;
    return view;
}

}  // namespace vantoril::agents
