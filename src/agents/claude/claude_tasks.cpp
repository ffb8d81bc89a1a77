// Provider task records.
#include "agents/claude/claude_tasks.h"

namespace vantoril::agents {

namespace {

// An absent value is written as null, so viewers find the same keys in each task object.
json::Value text_or_null(const std::optional<std::string>& text) { return text ? json::Value(*text) : json::Value(); }
json::Value count_or_null(const std::optional<std::uint64_t>& n) { return n ? json::Value(*n) : json::Value(); }

}  // namespace

std::string_view provider_task_status_text(TaskStatus status) {
    switch (status) {
        case TaskStatus::Running: return "running";
        case TaskStatus::Completed: return "completed";
        case TaskStatus::Failed: return "failed";
        case TaskStatus::Stopped: return "stopped";
    }
    // Reached only by a value outside the four named ones.
    return "running";
}

// The four texts written by provider_task_status_text read back as the same status. Other
// spellings are merged: "cancelled" is shown as "stopped" afterwards.
TaskStatus classify_task_status_text(std::string_view text) {
    if (text == "running" || text == "pending" || text == "started") return TaskStatus::Running;
    if (text == "failed") return TaskStatus::Failed;
    if (text == "cancelled" || text == "stopped") return TaskStatus::Stopped;
    return TaskStatus::Completed;
}

// Once the task has a finish time, `now` no longer matters and the result stays fixed.
std::uint64_t provider_task_elapsed_ms(const ProviderTask& task, std::chrono::system_clock::time_point now) {
    auto end = task.finished.value_or(now);
    // The wall clock can be set back while a task runs. Returning 0 keeps a negative span away
    // from the unsigned casts below.
    if (end <= task.started) return 0;
    auto span = std::chrono::duration_cast<std::chrono::nanoseconds>(end - task.started).count();
    // Whole seconds and the rest are converted apart, and parts of a millisecond are dropped:
    // 2.345678901 s gives 2 * 1000 + 345 = 2345.
    auto whole_seconds = static_cast<std::uint64_t>(span / 1000000000);
    auto rest = static_cast<std::uint64_t>(span % 1000000000);
    return whole_seconds * 1000 + rest / 1000000;
}

// "duration_ms" is the count the provider reported, not the time from provider_task_elapsed_ms,
// and is null until one arrives.
json::Value provider_task_to_json(const ProviderTask& task) {
    json::Array items;
    for (const auto& item : task.items) items.push_back(providers::write_task_item_value(item));
    json::Object o;
    o.set("id", task.id);
    o.set("tool_use_id", text_or_null(task.tool_use_id));
    o.set("description", task.description);
    o.set("kind", task.kind);
    o.set("subagent_type", text_or_null(task.subagent_type));
    o.set("backgrounded", task.backgrounded);
    o.set("status", std::string(provider_task_status_text(task.status)));
    o.set("last_tool", text_or_null(task.last_tool));
    o.set("summary", text_or_null(task.summary));
    o.set("total_tokens", count_or_null(task.total_tokens));
    o.set("tool_uses", count_or_null(task.tool_uses));
    o.set("duration_ms", count_or_null(task.duration_ms));
    o.set("started_at_ms", task.started_at_ms);
    o.set("items", std::move(items));
    return o;
}

json::Value provider_tasks_to_json(const std::vector<ProviderTask>& tasks) {
    json::Array out;
    for (const auto& task : tasks) out.push_back(provider_task_to_json(task));
    return out;
}

}  // namespace vantoril::agents
