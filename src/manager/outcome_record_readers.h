#pragma once
// A tool call's receipt, an audit entry, a command's outcome and a launch
// intent read from parsed JSON values: a value reader sends an object to the
// object reader and an array to the array reader and refuses any other kind; the object and array readers
// take the entries or elements over. Each gives the record or the first error.
#include "base/result.h"
#include "json/value.h"
#include "manager/manager_records.h"

namespace vantoril::manager {

// Open: another key is skipped with its value; `body` may be absent or null.
Result<ToolReceipt> read_tool_receipt_from_value(json::Value value);
Result<ToolReceipt> read_tool_receipt_from_object(json::Object entries);
Result<ToolReceipt> read_tool_receipt_from_array(json::Array elements);

// Closed; every field required.
Result<AuditRecord> read_audit_record_from_value(json::Value value);
Result<AuditRecord> read_audit_record_from_object(json::Object entries);
Result<AuditRecord> read_audit_record_from_array(json::Array elements);

// Closed; every field required.
Result<CommandOutcome> read_command_outcome_from_value(json::Value value);
Result<CommandOutcome> read_command_outcome_from_object(json::Object entries);
Result<CommandOutcome> read_command_outcome_from_array(json::Array elements);

// Open; `initial_prompt` comes first and may be left out of an array, which
// then still needs `id`, `effect`, `state` and `error` (5 to 11 elements).
Result<LaunchIntent> read_launch_intent_from_value(json::Value value);
Result<LaunchIntent> read_launch_intent_from_object(json::Object entries);
Result<LaunchIntent> read_launch_intent_from_array(json::Array elements);

// The body of a launch intent's {"LaunchWorker": {...}} effect. Open;
// `task_id` may be absent or null.
Result<CommandEffect::LaunchWorker> read_command_effect_launch_worker_from_object(json::Object entries);

}  // namespace vantoril::manager
