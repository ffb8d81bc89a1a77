#pragma once
// The one judge of a valid manager state: a fixed list of invariants checked in
// a fixed order; the first broken one gives the refusal.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "manager/manager_records.h"
#include "base/result.h"

namespace vantoril::manager {

// Checks that neighbouring subsystems own (plans, the remote command ledger);
// their texts are passed through unchanged.
class ManagerNeighbourChecks {
public:
    virtual ~ManagerNeighbourChecks() = default;
    // The normalised name, or the plan-name refusal.
    virtual Result<std::string> validate_plan_name(std::string_view name) const = 0;
    virtual Result<void> check_plans_index(const PlanIndex& index) const = 0;
    virtual Result<void> check_task_plan_links(const std::vector<PlanLink>& links) const = 0;
    virtual Result<void> check_remote_command_ledger(const std::vector<Receipt>& ledger) const = 0;
};

Result<void> validate_manager_snapshot(const ManagerSnapshot& state, const ManagerNeighbourChecks& neighbours);

// No ID 0 and no ID twice; `kind` names the section in the refusal.
Result<void> check_unique_record_ids(const std::vector<std::uint64_t>& ids, std::string_view kind);
// Anything but 1 to 128 ASCII characters.
bool correlation_id_out_of_bounds(std::string_view text);
Result<void> check_task_dependency_graph(const std::vector<ManagedTask>& tasks);
Result<void> check_peer_inbox_batches(const std::vector<PeerInboxBatch>& batches,
                                      const std::vector<Delivery>& deliveries);
Result<void> check_handoff_journal(const HandoffJournal& journal);
// Live: status revision 0 and the active flag, or a phase before `stopped`.
bool is_live_agent(const AgentRecord& agent);

}  // namespace vantoril::manager
