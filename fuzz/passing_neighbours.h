/*
 * Implements the manager's neighbour interface with fixed successes: no method fails, and none
 * changes the plan links or plan index it is given. A failure seen by a target that uses it
 * therefore comes from elsewhere.
 */
#pragma once
// Neighbour checks that always pass, so the manager's own checks are the ones
// a target exercises.
#include "manager/manager_persistence.h"

namespace vantoril::fuzz {

using namespace vantoril::manager;

// Holds no state and has only const methods, so one instance can serve every input of a run.
struct PassingNeighbours final : ManagerNeighbourChecks {
    // Hands the name back unchanged, so even an empty one passes.
    Result<std::string> validate_plan_name(std::string_view name) const override { return std::string(name); }
    Result<void> check_plans_index(const PlanIndex&) const override { return {}; }
    Result<void> check_task_plan_links(const std::vector<PlanLink>&) const override { return {}; }
    Result<void> check_remote_command_ledger(const std::vector<Receipt>&) const override { return {}; }
    // Plans never change.
    Result<bool> add_plan_link(std::vector<PlanLink>&, const PlanLink&) const override { return false; }
    Result<void> remove_plan_link(std::vector<PlanLink>&, std::string_view, PlanLinkRole) const override { return {}; }
    // Success with false: the call passes, yet the index stays as it was.
    Result<bool> invalidate_plan_completion(PlanIndex&, std::uint64_t, std::string_view, std::string_view,
                                            std::uint64_t) const override {
        return false;
    }
    // This and the two calls below return 0 whatever plan or revision is asked for.
    Result<std::uint64_t> complete_plan(PlanIndex&, const PlanCompletionRequest&) const override { return 0; }
    Result<std::uint64_t> reopen_plan(PlanIndex&, const PlanRevisionTarget&, std::string_view, std::string_view,
                                      std::uint64_t) const override {
        return 0;
    }
    Result<std::uint64_t> set_plan_owner(PlanIndex&, const PlanRevisionTarget&,
                                         std::optional<std::uint64_t>) const override {
        return 0;
    }
};

}  // namespace vantoril::fuzz
