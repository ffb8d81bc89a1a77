#pragma once
// The texts of the provider task panel: a task's name, its facts, the first
// line of its summary and the bounded lines of an item's detail.
#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "agents/claude/claude_records.h"
#include "core/inspector_state.h"

namespace vantoril::window {

// The subagent type, else "Subagent" or "Shell" for the two known types,
// else the type itself ("task" without one).
std::string provider_task_name(const agents::ProviderTask& task);
// "Name · description" ("Task" without a description).
std::string provider_task_title(const agents::ProviderTask& task);
// "12s · 300 tokens · 4 tool calls · background", each part only when known.
std::string provider_task_facts(const agents::ProviderTask& task, std::chrono::system_clock::time_point now);
// The first line that is not blank, line ends removed.
std::string first_summary_line(std::string_view summary);
// At most `limit` lines, then "…" when more remain.
std::vector<std::string> bounded_detail_lines(std::string_view text, std::size_t limit);
// The tasks still running, as the panel lists them: a stopped or finished
// task leaves it.
std::vector<agents::ProviderTask> running_provider_tasks(const std::vector<agents::ProviderTask>* tasks);
// Keeps only the expanded ids of tasks still listed.
void keep_listed_expanded(ProviderTaskPanelState& state, const std::vector<agents::ProviderTask>& tasks);
void toggle_expanded(ProviderTaskPanelState& state, const std::string& id);

}  // namespace vantoril::window
