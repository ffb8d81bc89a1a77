#pragma once
// Manager control turns: whether a manager may take a turn now, and its
// decision applied exactly once, a repeated decision answered from the stored
// outcomes.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "manager/command_records.h"
#include "manager/manager_state.h"
#include "manager/manager_validation.h"
#include "base/result.h"

namespace vantoril::manager {

inline constexpr std::size_t kControlTurnEvents = 8;
inline constexpr std::string_view kTurnBudgetReached = "Manager model-turn budget reached";

struct ControlTurn {
    std::string decision_id;
    std::vector<PendingManagerEvent> events;
    bool operator==(const ControlTurn&) const = default;
};

// None when the manager takes no turn now. The minute and day counters are
// brought to `minute` and `day` even then, and kept when the budget refuses.
Result<std::optional<ControlTurn>> begin_manager_control_turn(ManagerSnapshot& state, std::uint64_t manager_id,
                                                      std::uint64_t minute, std::int64_t day);

struct AppliedDecision {
    std::vector<CommandOutcome> outcomes;
    std::vector<CommandFollowUp> effects;
    DecisionNext next = DecisionNext::Wait;
    bool operator==(const AppliedDecision&) const = default;
};

// All or nothing at the decision level; a refused command is an outcome.
Result<AppliedDecision> apply_manager_decision(ManagerSnapshot& state, std::uint64_t manager_id,
                                               const ControlDecision& decision, const ManagerOperations& operations,
                                               const ManagerNeighbourChecks& neighbours);

// Drops the active decision unless an open control delivery still carries it.
bool release_stale_active_decision(ManagerSnapshot& state, std::uint64_t manager_id);

}  // namespace vantoril::manager
