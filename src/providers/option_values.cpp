/*
 * Turns JSON option objects into plain values and writes a task item as JSON. A reader returns
 * none when a member it requires cannot be read, and fills in or skips the optional parts.
 */
#include "providers/option_values.h"

namespace vantoril::providers {

std::optional<ModelDisplayOption> read_model_display_option(const json::Value& option) {
    const json::TextRef value = json::member_string(option, "value");
    if (!value) return std::nullopt;
    const json::TextRef name = json::member_string(option, "displayName");
    // {"value": "m1"} alone gives "m1" for both fields.
    return ModelDisplayOption{std::string(*value), std::string(name ? *name : *value)};
}

std::optional<ModelEffortLevels> read_model_effort_levels(const json::Value& option) {
    const json::TextRef value = json::member_string(option, "value");
    const json::Value* levels = option.find("supportedEffortLevels");
    // An empty array is accepted and gives no levels; in ["low", 3, "high"] the number is skipped.
    if (!value || !levels || !levels->is_array()) return std::nullopt;
    ModelEffortLevels out{std::string(*value), {}};
    for (const json::Value& level : levels->as_array())
        if (level.is_string()) out.levels.emplace_back(level.as_string());
    return out;
}

std::optional<json::Value> read_question_option_value(const json::Value& option) {
    const json::TextRef label = json::member_string(option, "label");
    if (!label) return std::nullopt;
    const json::TextRef description = json::member_string(option, "description");
    // Built afresh, so other members of the option are dropped.
    json::Object kept;
    kept.set("description", description ? std::string(*description) : std::string());
    kept.set("label", std::string(*label));
    return json::Value(std::move(kept));
}

json::Value write_task_item_value(const TaskItem& item) {
    json::Object o;
    // The key is set even without an id, so each written object has the same five keys.
    o.set("id", item.id ? json::Value(*item.id) : json::Value());
    o.set("kind", item.kind);
    o.set("title", item.title);
    o.set("text", item.text);
    o.set("state", item.state);
    return json::Value(std::move(o));
}

}  // namespace vantoril::providers
