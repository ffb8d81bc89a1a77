#pragma once
// The manager's role records read from parsed JSON values: a value reader takes
// an object by its keys or an array by its positions; the object and array
// readers take the entries or elements over. Each gives the record or the
// first error, never a partial record.
#include "base/result.h"
#include "json/value.h"
#include "manager/manager_records.h"
#include "manager/plan_records.h"

namespace vantoril::manager {

// Closed: another key fails with "unknown field `…`, expected one of …".
Result<ManagerRecord> read_manager_record_from_value(json::Value value);
Result<ManagerRecord> read_manager_record_from_array(json::Array elements);

// Closed; every field required.
Result<WorkerTemplate> read_worker_template_from_value(json::Value value);

// Closed; the array form may stop after `acknowledged` (count 0, the rest absent).
Result<PendingManagerEvent> read_pending_manager_event_from_value(json::Value value);
Result<PendingManagerEvent> read_pending_manager_event_from_object(json::Object entries);
Result<PendingManagerEvent> read_pending_manager_event_from_array(json::Array elements);

// Closed; the array form may stop after `metadata_revision`.
Result<PlanMetadata> read_plan_metadata_from_value(json::Value value);
Result<PlanMetadata> read_plan_metadata_from_array(json::Array elements);

// Open: another key is skipped with its value; every field required.
Result<GroupRecord> read_group_record_from_value(json::Value value);

}  // namespace vantoril::manager
