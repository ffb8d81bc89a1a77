#pragma once
// Shared services of the live manager state: the id and audit counters, the
// actor's audit text, saturating steps, step summaries and native tool use.
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "json/value.h"
#include "manager/manager_records.h"

namespace vantoril::manager {

inline constexpr std::uint64_t kCounterMax = std::numeric_limits<std::uint64_t>::max();
inline constexpr std::size_t kAuditCapacity = 2000;
// The command outcomes of manager decisions and tool receipts: the newest 2000
// are kept, so a decision stays replayable while its outcomes are among them.
inline constexpr std::size_t kOutcomeCapacity = 2000;

inline std::uint64_t saturating_next(std::uint64_t value) { return value == kCounterMax ? value : value + 1; }
inline std::uint32_t saturating_next(std::uint32_t value) {
    return value == std::numeric_limits<std::uint32_t>::max() ? value : value + 1;
}

// The identifier `next_id` gives (0 counts as 1); the counter then stops at its maximum.
std::uint64_t allocate_id(ManagerSnapshot& state);

// "User" for none, Agent(AgentId(7)) for agent 7.
std::string actor_audit_text(std::optional<std::uint64_t> actor);

// Appends one record with the next audit sequence; keeps the 2000 newest.
void append_audit_record(ManagerSnapshot& state, std::string_view actor, std::string_view action,
                         std::string_view detail);

// Appends one command outcome; keeps the 2000 newest.
void append_command_outcome(ManagerSnapshot& state, CommandOutcome outcome);

struct TaskStepSummary {
    std::uint32_t attempt = 0;
    std::size_t total = 0;
    std::size_t done = 0;
    std::size_t in_progress = 0;
    std::size_t failed = 0;
    std::size_t skipped = 0;
    std::size_t timed = 0;
    std::optional<std::uint64_t> first_changed_at_ms;
    std::optional<std::uint64_t> last_changed_at_ms;
    bool claims_verified = false;
    bool operator==(const TaskStepSummary&) const = default;
};

// The `progress` object of the report tool's reply.
json::Value write_task_step_summary_to_value(const TaskStepSummary& summary);

// One journal's steps counted by state, with the first and last change times.
TaskStepSummary summarise_step_journal(const TaskStepJournal& journal);

// The summary of the first journal of the task's current attempt; none without
// the task or that journal.
std::optional<TaskStepSummary> task_step_summary(const ManagerSnapshot& state, std::uint64_t task_id);

// Codex always; other providers when their status says native tools are present.
bool agent_uses_native_tools(const ManagerSnapshot& state, std::uint64_t agent_id);

}  // namespace vantoril::manager
