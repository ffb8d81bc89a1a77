#include "manager/role_record_readers.h"

#include <utility>

#include "json/record.h"

namespace vantoril::manager {

Result<ManagerRecord> read_manager_record_from_value(json::Value value) {
    if (value.is_array()) return read_manager_record_from_array(std::move(value.as_array()));
    return json::read_from_value<ManagerRecord>(std::move(value));
}
Result<ManagerRecord> read_manager_record_from_array(json::Array elements) {
    return json::read_from_value<ManagerRecord>(json::Value(std::move(elements)));
}


Result<WorkerTemplate> read_worker_template_from_value(json::Value value) {
    return json::read_from_value<WorkerTemplate>(std::move(value));
}

Result<PendingManagerEvent> read_pending_manager_event_from_value(json::Value value) {
    if (value.is_object()) return read_pending_manager_event_from_object(std::move(value.as_object()));
    if (value.is_array()) return read_pending_manager_event_from_array(std::move(value.as_array()));
    return json::read_from_value<PendingManagerEvent>(std::move(value));
}
Result<PendingManagerEvent> read_pending_manager_event_from_object(json::Object entries) {
    return json::read_from_value<PendingManagerEvent>(json::Value(std::move(entries)));
}
Result<PendingManagerEvent> read_pending_manager_event_from_array(json::Array elements) {
    return json::read_from_value<PendingManagerEvent>(json::Value(std::move(elements)));
}

Result<PlanMetadata> read_plan_metadata_from_value(json::Value value) {
    if (value.is_array()) return read_plan_metadata_from_array(std::move(value.as_array()));
    return json::read_from_value<PlanMetadata>(std::move(value));
}
Result<PlanMetadata> read_plan_metadata_from_array(json::Array elements) {
    return json::read_from_value<PlanMetadata>(json::Value(std::move(elements)));
}

Result<GroupRecord> read_group_record_from_value(json::Value value) {
    return json::read_from_value<GroupRecord>(std::move(value));
}

}  // namespace vantoril::manager
