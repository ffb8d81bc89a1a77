#pragma once
// The manager's own operations: each of the twelve commands applied by its rule.
#include "json/value.h"
#include "manager/manager_state.h"
#include "manager/manager_validation.h"

namespace vantoril::manager {

class CoreManagerOperations final : public ManagerOperations {
public:
    // `plans` must outlive the operations.
    explicit CoreManagerOperations(const ManagerNeighbourChecks& plans) : plans_(plans) {}
    Result<AppliedCommand> apply_variant(ManagerSnapshot& state, ManagerActor actor,
                                         ManagerCommand&& command) const override;

private:
    const ManagerNeighbourChecks& plans_;
};

// One command through the transaction with the manager's own operations.
Result<AppliedCommand> apply_core_manager_command(ManagerSnapshot& state, ManagerActor actor, ManagerCommand command,
                                                  const ManagerNeighbourChecks& neighbours);

}  // namespace vantoril::manager
