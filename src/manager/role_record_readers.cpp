#include "manager/role_record_readers.h"

#include <utility>

#include "json/record.h"

namespace vantoril::manager {

Result<ManagerRecord> read_manager_record_from_value(json::Value value) {
    return json::read_from_value<ManagerRecord>(std::move(value));
}
Result<ManagerRecord> read_manager_record_from_object(json::Object entries) {
    return json::read_from_value<ManagerRecord>(json::Value(std::move(entries)));
}
Result<ManagerRecord> read_manager_record_from_array(json::Array elements) {
    return json::read_from_value<ManagerRecord>(json::Value(std::move(elements)));
}

Result<ManagerPolicy> read_manager_policy_from_value(json::Value value) {
    return json::read_from_value<ManagerPolicy>(std::move(value));
}
Result<ManagerPolicy> read_manager_policy_from_object(json::Object entries) {
    return json::read_from_value<ManagerPolicy>(json::Value(std::move(entries)));
}
Result<ManagerPolicy> read_manager_policy_from_array(json::Array elements) {
    return json::read_from_value<ManagerPolicy>(json::Value(std::move(elements)));
}

Result<WorkerTemplate> read_worker_template_from_value(json::Value value) {
    return json::read_from_value<WorkerTemplate>(std::move(value));
}
Result<WorkerTemplate> read_worker_template_from_object(json::Object entries) {
    return json::read_from_value<WorkerTemplate>(json::Value(std::move(entries)));
}
Result<WorkerTemplate> read_worker_template_from_array(json::Array elements) {
    return json::read_from_value<WorkerTemplate>(json::Value(std::move(elements)));
}

Result<GroupRecord> read_group_record_from_value(json::Value value) {
    return json::read_from_value<GroupRecord>(std::move(value));
}
Result<GroupRecord> read_group_record_from_object(json::Object entries) {
    return json::read_from_value<GroupRecord>(json::Value(std::move(entries)));
}
Result<GroupRecord> read_group_record_from_array(json::Array elements) {
    return json::read_from_value<GroupRecord>(json::Value(std::move(elements)));
}

}  // namespace vantoril::manager
