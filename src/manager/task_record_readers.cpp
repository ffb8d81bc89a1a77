#include "manager/task_record_readers.h"

#include <utility>

#include "json/record.h"

namespace vantoril::manager {

Result<ManagedTask> read_managed_task_from_value(json::Value value) {
    if (value.is_object()) return read_managed_task_from_object(std::move(value.as_object()));
    return json::read_from_value<ManagedTask>(std::move(value));
}
Result<ManagedTask> read_managed_task_from_object(json::Object members) {
    return json::read_from_value<ManagedTask>(json::Value(std::move(members)));
}

}  // namespace vantoril::manager
