#pragma once
// Provider task records: status names, elapsed time and the JSON sent to viewers.
#include <cstdint>
#include <string_view>
#include <vector>

#include "agents/acp/acp_conversation.h"
#include "agents/claude/claude_records.h"
#include "json/value.h"

namespace vantoril::agents {

std::string_view provider_task_status_text(TaskStatus status);
// `now` stands for the current wall-clock time while the task runs.
std::uint64_t provider_task_elapsed_ms(const ProviderTask& task,
                                       std::chrono::system_clock::time_point now = std::chrono::system_clock::now());
json::Value provider_task_to_json(const ProviderTask& task);
json::Value provider_tasks_to_json(const std::vector<ProviderTask>& tasks);

}  // namespace vantoril::agents
