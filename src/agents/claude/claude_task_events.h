#pragma once
// What Claude Code reports beside the main turn: tasks and their subagents'
// steps, context size, plan usage and rate-limit windows.
#include <cstddef>

#include "agents/claude/claude_conversation.h"
#include "json/value.h"

namespace vantoril::agents {

inline constexpr std::size_t claude_tasks_kept = 32;
inline constexpr std::size_t claude_task_items_kept = 48;
inline constexpr std::size_t claude_task_text_chars = 160;
inline constexpr std::size_t claude_task_summary_bytes = 4096;
inline constexpr std::size_t claude_subagent_text_bytes = 4096;
inline constexpr std::size_t claude_subagent_blocks = 32;

void push_provider_task_item(ProviderTask& task, ProviderTaskItem item);

// System lines "task_started", "task_updated", "task_progress" and "task_notification".
void add_claude_task(ClaudeConversation& c, const json::Value& line);
void update_claude_task(ClaudeConversation& c, const json::Value& line);
void record_claude_task_progress(ClaudeConversation& c, const json::Value& line);
void finish_claude_task(ClaudeConversation& c, const json::Value& line);
void read_claude_task_usage(ProviderTask& task, const json::Value& usage);
// An assistant or user line of a subagent (a non-null "parent_tool_use_id").
void record_claude_subagent_message(ClaudeConversation& c, const json::Value& line);
// A "rate_limit_event" line.
void read_claude_rate_limit_event(ClaudeConversation& c, const json::Value& line);
// Replies to get_context_usage and get_usage.
void apply_claude_context_usage(ClaudeConversation& c, const json::Value& reply);
void apply_claude_plan_usage(ClaudeConversation& c, const json::Value& reply);

}  // namespace vantoril::agents
