#pragma once
// The text of a managed task's assignment, and the check for placeholder tasks of
// the older launch path.
#include <cstdint>
#include <optional>
#include <string>

#include "manager/manager_records.h"

namespace vantoril::manager {

// Criteria of the placeholder tasks that the older launch path created.
inline constexpr std::string_view kLaunchPlaceholderCriteria = "Respond to the supplied prompt; manager reviews the result";

// The assignment brief of a task. It keeps the name of the text builder itself,
// which the manager core's callers share; they add their own lines and bound the
// whole text (64 KiB) themselves.
std::string compose_assignment_prompt(const ManagedTask& task, std::uint32_t attempt, std::uint64_t expected_revision,
                                      const std::optional<TaskStepJournal>& prior_journal);

bool is_legacy_launch_task(const ManagedTask& task);

}  // namespace vantoril::manager
