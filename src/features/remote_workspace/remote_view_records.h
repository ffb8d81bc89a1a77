#pragma once
// Readers of the array-valued members of a host's pages as a viewer receives
// them: a terminal's size pair, the application-connections page's event and
// connection lists (and the array form of a connection view), the room flags
// of the workspace page, and text pairs. Each takes the array's elements
// over; nothing partial is returned.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "applications/connection_records.h"
#include "base/result.h"
#include "json/value.h"

namespace vantoril::window {

inline constexpr std::size_t kMaxRoomFlags = 1048576;

// (rows, columns); the ranges are the screen decoder's business.
Result<std::pair<std::uint16_t, std::uint16_t>> read_terminal_size_pair(json::Array elements);
Result<std::vector<applications::StatusEvent>> read_remote_connection_events_array(json::Array elements);
Result<std::vector<applications::ConnectionView>> read_remote_connections_array(json::Array elements);
Result<applications::ConnectionView> read_connection_view_from_array(json::Array elements);
Result<std::vector<bool>> read_flag_list_from_array(json::Array elements);
Result<std::pair<std::string, std::string>> read_text_pair_from_array(json::Array elements);

}  // namespace vantoril::window
