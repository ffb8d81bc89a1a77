#pragma once
// Readers of the manager projection document's sections: each takes the
// elements of one section's array and gives the whole collection, in array
// order, or the first element's error.
#include <deque>
#include <vector>

#include "base/result.h"
#include "json/value.h"
#include "manager/manager_records.h"
#include "manager/plan_records.h"

namespace vantoril::manager::runtime {

// Room reserved up front for a collection, whatever the array's length.
inline constexpr std::size_t kSectionReserveBytes = 1024 * 1024;

Result<std::deque<AuditRecord>> read_audit_section(json::Array elements);
Result<std::vector<HandoffReceipt>> read_handoffs_section(json::Array elements);
Result<std::deque<ToolReceipt>> read_tool_receipts_section(json::Array elements);
Result<std::vector<ManagedTask>> read_tasks_section(json::Array elements);
Result<std::vector<AgentRecord>> read_agents_section(json::Array elements);
Result<std::vector<GroupRecord>> read_rooms_section(json::Array elements);
Result<std::vector<ManagerRecord>> read_roles_section(json::Array elements);
Result<std::vector<WorkerTemplate>> read_templates_section(json::Array elements);
Result<std::vector<Delivery>> read_deliveries_section(json::Array elements);
Result<std::vector<LaunchIntent>> read_launches_section(json::Array elements);
Result<std::deque<PendingManagerEvent>> read_events_section(json::Array elements);
Result<std::deque<CommandOutcome>> read_outcomes_section(json::Array elements);
Result<std::vector<PlanMetadata>> read_plans_section(json::Array elements);

}  // namespace vantoril::manager::runtime
