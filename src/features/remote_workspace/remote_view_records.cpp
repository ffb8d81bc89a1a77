/*
 * Wraps the moved elements in one JSON value, so the applications list reader does the checking
 * and reports the errors.
 */
#include "features/remote_workspace/remote_view_records.h"

#include <algorithm>

#include "json/record.h"
#include "json/record_core.h"

namespace vantoril::window {

Result<std::vector<applications::ConnectionView>> read_remote_connections_array(json::Array elements) {
    return applications::read_connection_view_list_from_value(json::Value(std::move(elements)));
}

}  // namespace vantoril::window
