#pragma once
// The option values the protocol adapters show: a model with its display name,
// a model's effort levels, a question's option, and a task item.
#include <optional>
#include <string>
#include <vector>

#include "json/value.h"

namespace vantoril::providers {

struct ModelDisplayOption {
    std::string value;
    std::string display_name;  // the value when none is given
    bool operator==(const ModelDisplayOption&) const = default;
};

struct ModelEffortLevels {
    std::string value;
    std::vector<std::string> levels;  // the string elements, in order
    bool operator==(const ModelEffortLevels&) const = default;
};

struct TaskItem {
    std::optional<std::string> id;
    std::string kind;
    std::string title;
    std::string text;
    std::string state;
    bool operator==(const TaskItem&) const = default;
};

// {"value", "displayName"}; none without a string "value".
std::optional<ModelDisplayOption> read_model_display_option(const json::Value& option);
// {"value", "supportedEffortLevels"}; none without a string "value" and an array of levels.
std::optional<ModelEffortLevels> read_model_effort_levels(const json::Value& option);
// {"label", "description"} with both strings; none without a string "label".
std::optional<json::Value> read_question_option_value(const json::Value& option);
// {"id" (null when none), "kind", "title", "text", "state"}.
json::Value write_task_item_value(const TaskItem& item);

}  // namespace vantoril::providers
