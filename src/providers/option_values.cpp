#include "providers/option_values.h"

namespace vantoril::providers {

namespace {
}  // namespace

std::optional<ModelDisplayOption> read_model_display_option(const json::Value& value) {
    json::TextRef v = json::member_string(value, "value");
    if (!v) return std::nullopt;
    json::TextRef name = json::member_string(value, "displayName");
    return ModelDisplayOption{*v, name ? *name : *v};
}

std::optional<ModelEffortLevels> read_model_effort_levels(const json::Value& value) {
    json::TextRef v = json::member_string(value, "value");
    const json::Value* levels = value.find("supportedEffortLevels");
    if (!v || !levels || !levels->is_array()) return std::nullopt;
    ModelEffortLevels out{*v, {}};
    for (const auto& level : levels->as_array())
        if (level.is_string()) out.levels.push_back(level.as_string());
    return out;
}

std::optional<json::Value> read_question_option_value(const json::Value& value) {
    json::TextRef label = json::member_string(value, "label");
    if (!label) return std::nullopt;
    json::TextRef description = json::member_string(value, "description");
    json::Object out;
    out.set("label", json::Value(*label));
    out.set("description", json::Value(description ? *description : std::string()));
    return json::Value(std::move(out));
}

json::Value write_task_item_value(const TaskItem& item) {
    json::Object out;
    out.set("id", item.id ? json::Value(*item.id) : json::Value(nullptr));
    out.set("kind", json::Value(item.kind));
    out.set("title", json::Value(item.title));
    out.set("text", json::Value(item.text));
    out.set("state", json::Value(item.state));
    return json::Value(std::move(out));
}

}  // namespace vantoril::providers
