/*
 * Turns the options of a provider session into a JSON array, one object for each option in the
 * order given, with project_config_choices filling in the nested list of choices.
 */
#include "tools/handlers/provider_settings.h"

namespace vantoril::tools::handlers {

using json::Object;
using json::Value;

// No choices give an empty array, so an option's `choices` member is there even when it has none.
json::Value project_config_choices(const std::vector<agents::ConfigChoice>& choices) {
    json::Array out;
    for (const agents::ConfigChoice& c : choices)
        out.emplace_back(Object::from_entries({{"name", Value(c.name)}, {"value", Value(c.value)}}));
    return Value(std::move(out));
}

json::Value project_agent_config_options(const std::vector<agents::ConfigOption>& options) {
    json::Array out;
    for (const agents::ConfigOption& o : options)
        out.emplace_back(Object::from_entries({{"category", Value(o.category)},
                                               {"choices", project_config_choices(o.choices)},
                                               {"current", Value(o.current)},
                                               {"id", Value(o.id)}}));
    return Value(std::move(out));
}

}  // namespace vantoril::tools::handlers
