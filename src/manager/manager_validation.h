#pragma once
// The one judge of a valid manager state: a fixed list of invariants checked in
// a fixed order; the first broken one gives the refusal.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "manager/manager_records.h"
#include "base/result.h"

namespace vantoril::manager {

// A plan of a workspace as the writer saw it.
struct PlanRevisionTarget {
    std::uint64_t workspace_id = 0;
    std::string name;
    std::string expected_content_revision;
    std::uint64_t expected_metadata_revision = 0;
};

// One link of a task of the plan's workspace that names the plan.
struct PlanCompletionLink {
    std::string task_title;
    std::uint64_t task_id = 0;
    PlanLinkRequirement requirement = PlanLinkRequirement::Required;
    bool task_done = false;  // the task's state is done
    PlanLinkRole role = PlanLinkRole::ImplementationSpec;
};

struct PlanCompletionRequest {
    PlanRevisionTarget target;
    std::string actor;
    std::string note;
    std::uint64_t recorded_at = 0;
    std::vector<PlanCompletionLink> links;
    std::vector<PlanWaiver> waivers;  // actor and time already stamped
};

// Checks that neighbouring services own (plans, the remote command ledger);
// their texts are passed through unchanged.
class ManagerNeighbourChecks {
public:
    virtual ~ManagerNeighbourChecks() = default;
    // The normalised name, or the plan-name refusal.
    virtual Result<std::string> validate_plan_name(std::string_view name) const = 0;
    virtual Result<void> check_plans_index(const PlanIndex& index) const = 0;
    virtual Result<void> check_task_plan_links(const std::vector<PlanLink>& links) const = 0;
    virtual Result<void> check_remote_command_ledger(const std::vector<Receipt>& ledger) const = 0;

    // The plan operations of the plans index the state carries; each changes
    // the index or the links in place and returns the owner's refusal unchanged.
    // True when a link was added.
    virtual Result<bool> add_plan_link(std::vector<PlanLink>& links, const PlanLink& link) const = 0;
    virtual Result<void> remove_plan_link(std::vector<PlanLink>& links, std::string_view name,
                                          PlanLinkRole role) const = 0;
    // True when a completion was marked invalidated.
    virtual Result<bool> invalidate_plan_completion(PlanIndex& index, std::uint64_t workspace_id,
                                                    std::string_view name, std::string_view reason,
                                                    std::uint64_t recorded_at) const = 0;
    // Each returns the plan's metadata revision after the change.
    virtual Result<std::uint64_t> complete_plan(PlanIndex& index, const PlanCompletionRequest& request) const = 0;
    virtual Result<std::uint64_t> reopen_plan(PlanIndex& index, const PlanRevisionTarget& target,
                                              std::string_view actor, std::string_view reason,
                                              std::uint64_t recorded_at) const = 0;
    virtual Result<std::uint64_t> set_plan_owner(PlanIndex& index, const PlanRevisionTarget& target,
                                                 std::optional<std::uint64_t> owner_group_id) const = 0;
};

Result<void> validate_manager_snapshot(const ManagerSnapshot& state, const ManagerNeighbourChecks& neighbours);

// No ID 0 and no ID twice; `kind` names the section in the refusal.
Result<void> check_unique_record_ids(const std::vector<std::uint64_t>& ids, std::string_view kind);
// Anything but 1 to 128 ASCII characters.
bool correlation_id_out_of_bounds(std::string_view text);
Result<void> check_task_dependency_graph(const std::vector<ManagedTask>& tasks);
Result<void> check_peer_inbox_batches(const std::vector<PeerInboxBatch>& batches,
                                      const base::SharedList<Delivery>& deliveries);
Result<void> validate_handoff_journal(const HandoffJournal& journal);
// Live: status revision 0 and the active flag, or a phase before `stopped`.
bool is_live_agent(const AgentRecord& agent);

}  // namespace vantoril::manager
