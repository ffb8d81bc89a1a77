#include "features/remote_workspace/remote_view_records.h"

#include <algorithm>

#include "json/record.h"
#include "json/record_core.h"

namespace vantoril::window {

Result<std::pair<std::uint16_t, std::uint16_t>> read_terminal_size_pair(json::Array elements) {
    return json::read_from_value<std::pair<std::uint16_t, std::uint16_t>>(json::Value(std::move(elements)));
}

Result<std::vector<applications::StatusEvent>> read_remote_connection_events_array(json::Array elements) {
    return applications::read_connection_status_event_list_from_value(json::Value(std::move(elements)));
}

Result<std::vector<applications::ConnectionView>> read_remote_connections_array(json::Array elements) {
    return applications::read_connection_view_list_from_value(json::Value(std::move(elements)));
}

Result<applications::ConnectionView> read_connection_view_from_array(json::Array elements) {
    return applications::read_connection_view_from_value(json::Value(std::move(elements)));
}

Result<std::vector<bool>> read_flag_list_from_array(json::Array elements) {
    std::vector<bool> flags;
    flags.reserve(std::min(elements.size(), kMaxRoomFlags));
    for (const json::Value& e : elements) {
        if (!e.is_bool()) return fail(json::record_core::invalid_type(json::record_core::describe(e, {}), "a boolean"));
        flags.push_back(e.as_bool());
    }
    return flags;
}

Result<std::pair<std::string, std::string>> read_text_pair_from_array(json::Array elements) {
    return json::read_from_value<std::pair<std::string, std::string>>(json::Value(std::move(elements)));
}

}  // namespace vantoril::window
