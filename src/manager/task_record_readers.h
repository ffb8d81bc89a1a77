#pragma once
// A managed task read from a parsed JSON value: an object by its members, an
// array by position, any other kind refused; the record or the first error.
#include "base/result.h"
#include "json/value.h"
#include "manager/manager_records.h"

namespace vantoril::manager {

// Closed: another member fails with "unknown field `…`, expected one of …".
Result<ManagedTask> read_managed_task_from_value(json::Value value);
Result<ManagedTask> read_managed_task_from_object(json::Object members);

}  // namespace vantoril::manager
