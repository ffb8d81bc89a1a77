#include "manager/outcome_record_readers.h"

#include <utility>

#include "json/record.h"

namespace vantoril::manager {
namespace {

// By the value's kind; any other kind is refused by the record's own reader
// ("invalid type: …, expected struct …").
template <class T>
Result<T> by_kind(json::Value value, Result<T> (*object)(json::Object), Result<T> (*array)(json::Array)) {
    if (value.is_object()) return object(std::move(value.as_object()));
    if (value.is_array()) return array(std::move(value.as_array()));
    return json::read_from_value<T>(std::move(value));
}

template <class T> Result<T> read_entries(json::Object entries) {
    return json::read_from_value<T>(json::Value(std::move(entries)));
}
template <class T> Result<T> read_elements(json::Array elements) {
    return json::read_from_value<T>(json::Value(std::move(elements)));
}

}  // namespace

Result<ToolReceipt> read_tool_receipt_from_value(json::Value value) {
    return by_kind<ToolReceipt>(std::move(value), &read_tool_receipt_from_object, &read_tool_receipt_from_array);
}
Result<ToolReceipt> read_tool_receipt_from_object(json::Object entries) {
    return read_entries<ToolReceipt>(std::move(entries));
}
Result<ToolReceipt> read_tool_receipt_from_array(json::Array elements) {
    return read_elements<ToolReceipt>(std::move(elements));
}

Result<AuditRecord> read_audit_record_from_value(json::Value value) {
    return by_kind<AuditRecord>(std::move(value), &read_audit_record_from_object, &read_audit_record_from_array);
}
Result<AuditRecord> read_audit_record_from_object(json::Object entries) {
    return read_entries<AuditRecord>(std::move(entries));
}
Result<AuditRecord> read_audit_record_from_array(json::Array elements) {
    return read_elements<AuditRecord>(std::move(elements));
}

Result<CommandOutcome> read_command_outcome_from_value(json::Value value) {
    return by_kind<CommandOutcome>(std::move(value), &read_command_outcome_from_object,
                                   &read_command_outcome_from_array);
}
Result<CommandOutcome> read_command_outcome_from_object(json::Object entries) {
    return read_entries<CommandOutcome>(std::move(entries));
}
Result<CommandOutcome> read_command_outcome_from_array(json::Array elements) {
    return read_elements<CommandOutcome>(std::move(elements));
}

Result<CommandEffect::LaunchWorker> read_command_effect_launch_worker_from_object(json::Object entries) {
    return read_entries<CommandEffect::LaunchWorker>(std::move(entries));
}

Result<LaunchIntent> read_launch_intent_from_value(json::Value value) {
    return by_kind<LaunchIntent>(std::move(value), &read_launch_intent_from_object, &read_launch_intent_from_array);
}
Result<LaunchIntent> read_launch_intent_from_object(json::Object entries) {
    return read_entries<LaunchIntent>(std::move(entries));
}
Result<LaunchIntent> read_launch_intent_from_array(json::Array elements) {
    return read_elements<LaunchIntent>(std::move(elements));
}

}  // namespace vantoril::manager
