#pragma once
// Worker reports on an assignment: the identity check every report passes, the
// step journal of a task attempt, and the one assignment a report may omit.
#include <cstdint>
#include <string>
#include <vector>

#include "manager/manager_audit.h"
#include "manager/manager_records.h"
#include "base/result.h"

namespace vantoril::manager {

inline constexpr std::size_t kJournalStepLimit = 16;
inline constexpr std::size_t kStepLabelLimit = 120;

// The task's position when the caller is its assignee at that attempt and
// revision and the task is queued or running.
Result<std::size_t> check_worker_report(const ManagerSnapshot& state, std::uint64_t task_id, std::uint64_t caller,
                                        std::uint32_t attempt, std::uint64_t revision);
Result<std::uint64_t> worker_report_task_revision(const ManagerSnapshot& state, std::uint64_t task_id,
                                                  std::uint64_t caller, std::uint32_t attempt,
                                                  std::uint64_t revision);

Result<TaskStepSummary> declare_task_steps(ManagerSnapshot& state, std::uint64_t caller, std::uint64_t task_id,
                                           std::uint32_t attempt, std::uint64_t revision,
                                           const std::vector<std::string>& labels);
Result<TaskStepSummary> update_task_step(ManagerSnapshot& state, std::uint64_t caller, std::uint64_t task_id,
                                         std::uint32_t attempt, std::uint64_t revision, std::uint64_t step_index,
                                         TaskStepState new_state, std::uint64_t now_ms);

struct ReportableAssignment {
    std::uint64_t task_id = 0;
    std::uint32_t attempt = 0;
    std::uint64_t revision = 0;
    bool operator==(const ReportableAssignment&) const = default;
};
// The caller's only queued or running assignment.
Result<ReportableAssignment> current_reportable_assignment(const ManagerSnapshot& state, std::uint64_t caller);

const TaskStepJournal* find_task_journal(const ManagerSnapshot& state, std::uint64_t task_id, std::uint32_t attempt);

}  // namespace vantoril::manager
