#include "manager/state_record_readers.h"

#include <utility>

#include "json/record.h"

namespace vantoril::manager {

Result<ManagedTask> read_managed_task_from_value(json::Value value) {
    if (value.is_object()) return read_managed_task_from_object(std::move(value.as_object()));
    if (value.is_array()) return read_managed_task_from_array(std::move(value.as_array()));
    return json::read_from_value<ManagedTask>(std::move(value));
}
Result<ManagedTask> read_managed_task_from_object(json::Object members) {
    return json::read_from_value<ManagedTask>(json::Value(std::move(members)));
}
Result<ManagedTask> read_managed_task_from_array(json::Array elements) {
    return json::read_from_value<ManagedTask>(json::Value(std::move(elements)));
}

Result<AgentRecord> read_agent_record_from_value(json::Value value) {
    if (value.is_array()) return read_agent_record_from_array(std::move(value.as_array()));
    return json::read_from_value<AgentRecord>(std::move(value));
}
Result<AgentRecord> read_agent_record_from_array(json::Array elements) {
    return json::read_from_value<AgentRecord>(json::Value(std::move(elements)));
}

Result<HandoffReceipt> read_handoff_receipt_from_value(json::Value value) {
    if (value.is_array()) return read_handoff_receipt_from_array(std::move(value.as_array()));
    return json::read_from_value<HandoffReceipt>(std::move(value));
}
Result<HandoffReceipt> read_handoff_receipt_from_array(json::Array elements) {
    return json::read_from_value<HandoffReceipt>(json::Value(std::move(elements)));
}

}  // namespace vantoril::manager
