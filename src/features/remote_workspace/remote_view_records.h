#pragma once
// The reader of the application-connections page's connection list as a viewer
// receives it; it takes the array's elements over and returns nothing partial.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "applications/connection_records.h"
#include "base/result.h"
#include "json/value.h"

namespace vantoril::window {

Result<std::vector<applications::ConnectionView>> read_remote_connections_array(json::Array elements);

}  // namespace vantoril::window
