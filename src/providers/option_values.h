#pragma once
// JSON values of the option records that provider adapters show.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "json/value.h"

namespace vantoril::providers {

struct ModelDisplayOption {
    std::string value;
    std::string display_name;
};
struct ModelEffortLevels {
    std::string value;
    std::vector<std::string> levels;
};
struct TaskItem {
    std::optional<std::string> id;
    std::string kind, title, text, state;
};

std::optional<ModelDisplayOption> read_model_display_option(const json::Value& value);
std::optional<ModelEffortLevels> read_model_effort_levels(const json::Value& value);
// A new object with exactly "label" and "description".
std::optional<json::Value> read_question_option_value(const json::Value& value);
json::Value write_task_item_value(const TaskItem& item);

}  // namespace vantoril::providers
