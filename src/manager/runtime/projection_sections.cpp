/*
 * Turns the section arrays of the projection document into typed collections. Each public function
 * names its container and record type, and read_section runs the matching element reader, so the
 * loop, the reservation limit and the error handling live in one place. Elements are consumed as
 * they are read and no state is shared between calls. A failed element discards what was already
 * collected, so a caller gets a whole section or an error.
 */
#include "manager/runtime/projection_sections.h"

#include <algorithm>
#include <utility>

#include "json/record.h"
#include "manager/outcome_record_readers.h"
#include "manager/role_record_readers.h"
#include "manager/state_record_readers.h"

namespace vantoril::manager::runtime {
namespace {

// Reserves at most 1 MiB of elements: for a 200-byte record that is 1048576 / 200 = 5242, and a
// longer array grows past it by the vector's normal reallocation.
template <class C> void reserve_bounded(C& out, std::size_t n) {
    using T = typename C::value_type;
    // The floor of 1 matters for a record larger than 1 MiB, where the division gives 0.
    constexpr std::size_t most = std::max<std::size_t>(1, kSectionReserveBytes / sizeof(T));
    // A deque has no reserve, so for it this line compiles to nothing.
    if constexpr (requires { out.reserve(n); }) out.reserve(std::min(n, most));
}

// Each element moves into its record's reader; the first failure ends the read.
template <class T> Result<T> read_record(json::Value value) { return json::read_from_value<T>(std::move(value)); }

// C takes a parameter pack because vector and deque also have an allocator parameter.
template <template <class...> class C, class T>
Result<C<T>> read_section(json::Array elements, Result<T> (*reader)(json::Value) = &read_record<T>) {
    C<T> out;
    reserve_bounded(out, elements.size());
    for (json::Value& element : elements) {
        // The element is left moved-from, so the array must not be read again after this loop.
        Result<T> record = reader(std::move(element));
        if (!record.ok()) return fail(record.error());
        out.push_back(std::move(record).value());
    }
    return out;
}

}  // namespace

Result<std::deque<AuditRecord>> read_audit_section(json::Array elements) {
    return read_section<std::deque, AuditRecord>(std::move(elements), &read_audit_record_from_value);
}
Result<std::vector<HandoffReceipt>> read_handoffs_section(json::Array elements) {
    return read_section<std::vector, HandoffReceipt>(std::move(elements), &read_handoff_receipt_from_value);
}
Result<std::deque<ToolReceipt>> read_tool_receipts_section(json::Array elements) {
    return read_section<std::deque, ToolReceipt>(std::move(elements), &read_tool_receipt_from_value);
}
Result<std::vector<ManagedTask>> read_tasks_section(json::Array elements) {
    return read_section<std::vector, ManagedTask>(std::move(elements), &read_managed_task_from_value);
}
Result<std::vector<AgentRecord>> read_agents_section(json::Array elements) {
    return read_section<std::vector, AgentRecord>(std::move(elements), &read_agent_record_from_value);
}
Result<std::vector<GroupRecord>> read_rooms_section(json::Array elements) {
    return read_section<std::vector, GroupRecord>(std::move(elements), &read_group_record_from_value);
}
Result<std::vector<ManagerRecord>> read_roles_section(json::Array elements) {
    return read_section<std::vector, ManagerRecord>(std::move(elements), &read_manager_record_from_value);
}
Result<std::vector<WorkerTemplate>> read_templates_section(json::Array elements) {
    return read_section<std::vector, WorkerTemplate>(std::move(elements), &read_worker_template_from_value);
}
// No reader is passed here, so the elements go through the default, read_record, and on to
// json::read_from_value.
Result<std::vector<Delivery>> read_deliveries_section(json::Array elements) {
    return read_section<std::vector, Delivery>(std::move(elements));
}
Result<std::vector<LaunchIntent>> read_launches_section(json::Array elements) {
    return read_section<std::vector, LaunchIntent>(std::move(elements), &read_launch_intent_from_value);
}
Result<std::deque<PendingManagerEvent>> read_events_section(json::Array elements) {
    return read_section<std::deque, PendingManagerEvent>(std::move(elements), &read_pending_manager_event_from_value);
}
Result<std::deque<CommandOutcome>> read_outcomes_section(json::Array elements) {
    return read_section<std::deque, CommandOutcome>(std::move(elements), &read_command_outcome_from_value);
}
Result<std::vector<PlanMetadata>> read_plans_section(json::Array elements) {
    return read_section<std::vector, PlanMetadata>(std::move(elements), &read_plan_metadata_from_value);
}

}  // namespace vantoril::manager::runtime
