#include "manager/runtime/existing_plan_links.h"

#include <string>

#include "base/clock.h"
#include "manager/manager_operations.h"
#include "plans/plan_files.h"
#include "plans/plan_lifecycle.h"
#include "plans/plans_index.h"

namespace vantoril::manager::runtime {

Result<void> link_existing_plan(ManagerRuntime& runtime, const std::filesystem::path& workspace,
                                std::uint64_t workspace_id, std::uint64_t task_id,
                                std::uint64_t expected_task_revision, std::string_view name, PlanLinkRole role,
                                std::optional<PlanLinkRequirement> requirement) {
    // A plan that is missing or whose folder cannot be read is not offered.
    auto summary = plans::read_plan_summary(workspace, name);
    if (!summary || !*summary) return fail("Choose an existing plan");
    const plans::PlanSummary plan = std::move(**summary);
    const std::uint64_t linked_at = base::now_unix_seconds();
    if (!plan.revision) return fail("Plan revision is unavailable");
    if (!storage_gate_open(runtime)) return fail(std::string(kGateClosed));
    return run_gated_mutation(runtime, [&](ManagerSnapshot& state) -> Result<void> {
        VANTORIL_TRY(plans::observe_plan_metadata(state.plans, workspace_id, plan.name, plan.title, *plan.revision));
        const PlanMetadata* entry = plans::find_plan_index_entry(state.plans, workspace_id, plan.name);
        if (!entry) return fail("Plan metadata missing");
        PlanLinkCommand link;
        link.action = PlanLinkAction::Add;
        link.task_id = task_id;
        link.expected_task_revision = expected_task_revision;
        link.name = plan.name;
        link.role = role;
        link.requirement = requirement;
        link.expected_content_revision = *plan.revision;
        link.expected_metadata_revision = entry->metadata_revision;
        link.recorded_at = linked_at;
        VANTORIL_TRY(apply_core_manager_command(state, std::nullopt, ManagerCommand{std::move(link)},
                                                runtime.neighbours()));
        return {};
    });
}

}  // namespace vantoril::manager::runtime
