#pragma once
// Provider task records: status names, elapsed time and the JSON sent to viewers.
#include <chrono>
#include <cstdint>
#include <string_view>
#include <vector>

#include "agents/claude/claude_records.h"
#include "json/value.h"

namespace vantoril::agents {

std::string_view provider_task_status_text(TaskStatus status);
// The status a provider's status text stands for; unknown texts count as completed.
TaskStatus classify_task_status_text(std::string_view text);
// `now` stands for the current wall-clock time while the task runs.
std::uint64_t provider_task_elapsed_ms(const ProviderTask& task,
                                       std::chrono::system_clock::time_point now = std::chrono::system_clock::now());
json::Value provider_task_to_json(const ProviderTask& task);
json::Value provider_tasks_to_json(const std::vector<ProviderTask>& tasks);

}  // namespace vantoril::agents
