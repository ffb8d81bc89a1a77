#pragma once
// Records only a Claude Code conversation keeps: provider tasks and the user
// messages written during a running turn.
#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>

#include "providers/option_values.h"

namespace vantoril::agents {

enum class TaskStatus : std::uint8_t { Running = 0, Completed, Failed, Stopped };

using ProviderTaskItem = providers::TaskItem;

struct ProviderTask {
    std::string id;
    std::optional<std::string> tool_use_id;
    std::string description;
    std::string kind;
    std::optional<std::string> subagent_type;
    bool backgrounded = false;
    TaskStatus status{};
    std::optional<std::string> last_tool;
    std::optional<std::string> summary;
    std::optional<std::uint64_t> total_tokens;
    std::optional<std::uint64_t> tool_uses;
    std::optional<std::uint64_t> duration_ms;
    std::uint64_t started_at_ms = 0;
    std::deque<ProviderTaskItem> items;
    std::chrono::system_clock::time_point started{};
    std::optional<std::chrono::system_clock::time_point> finished;
};

struct QueuedUserMessage {
    std::string uuid;
    std::string text;
    std::string state;  // "queued" or "started"
    bool operator==(const QueuedUserMessage&) const = default;
};

}  // namespace vantoril::agents
