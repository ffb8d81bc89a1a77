#pragma once
// Tasks, agents and handoff receipts read from parsed JSON values: a value
// reader sends an array to the array reader, which fills the fields by
// position; a task's object goes to its object reader; any other value is
// read by the record's keys. Each gives the record or the first error, never
// a partial record.
#include "base/result.h"
#include "json/value.h"
#include "manager/manager_records.h"

namespace vantoril::manager {

// Closed: another member fails with "unknown field `…`, expected one of …";
// an array must reach `last_review` (position 17).
Result<ManagedTask> read_managed_task_from_value(json::Value value);
Result<ManagedTask> read_managed_task_from_object(json::Object members);
Result<ManagedTask> read_managed_task_from_array(json::Array elements);

// Open; an array of nine elements takes the default agent status.
Result<AgentRecord> read_agent_record_from_value(json::Value value);
Result<AgentRecord> read_agent_record_from_array(json::Array elements);

// Open; every field required, `rule` and `successor` may be null.
Result<HandoffReceipt> read_handoff_receipt_from_value(json::Value value);
Result<HandoffReceipt> read_handoff_receipt_from_array(json::Array elements);

}  // namespace vantoril::manager
