#pragma once
// What a viewer reads of a host's "connections" document: its connections,
// with each one's eligibility worked out for the viewer's agent, and its
// outcome events. A document of another workspace, or a list that does not
// read whole, gives an empty list.
#include <cstdint>
#include <vector>

#include "applications/connection_records.h"
#include "base/result.h"
#include "json/value.h"

namespace vantoril::applications {

// The page's "connections" and "events" arrays. Each
// takes the elements over and gives the whole list or the first error.
Result<std::vector<ConnectionView>> read_remote_connections_array(json::Array elements);
Result<std::vector<StatusEvent>> read_remote_connection_events_array(json::Array elements);

std::vector<ConnectionView> read_remote_connections_value(const json::Value* document, std::uint64_t workspace,
                                                          std::uint64_t page_workspace, std::uint64_t agent);
std::vector<StatusEvent> read_remote_connection_events_value(const json::Value* document, std::uint64_t workspace,
                                                             std::uint64_t page_workspace);

}  // namespace vantoril::applications
