/*
 * Turns parsed JSON values into workspace and launch profile records through the shared record
 * reader; a workspace's array form is wrapped back into a value and read by the same record
 * declaration.
 */
#include "storage/settings_values.h"

#include <utility>

#include "storage/settings_json.h"

namespace vantoril::storage {

Result<Workspace> read_workspace_record_from_value(json::Value value) {
    if (value.is_array()) return read_workspace_record_from_array(std::move(value.as_array()));
    return json::read_from_value<Workspace>(std::move(value));
}


Result<Workspace> read_workspace_record_from_array(json::Array elements) {
    return json::read_from_value<Workspace>(json::Value(std::move(elements)));
}

Result<LaunchProfile> read_launch_profile_from_value(json::Value value) {
    return json::read_from_value<LaunchProfile>(std::move(value));
}



}  // namespace vantoril::storage
