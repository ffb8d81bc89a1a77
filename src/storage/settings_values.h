#pragma once
// Settings records read from parsed JSON values, as a viewer receives them from
// a host: an object by its keys, an array by its positions. Each reader takes
// its input over and gives the record or the first error.
#include "base/result.h"
#include "json/value.h"
#include "storage/launch_profile.h"
#include "storage/workspace.h"

namespace vantoril::storage {

// An object or an array; any other value fails with "invalid type: …, expected struct Workspace".
Result<Workspace> read_workspace_record_from_value(json::Value value);
Result<Workspace> read_workspace_record_from_array(json::Array elements);

// An object or an array; any other value fails with "invalid type: …, expected struct LaunchProfile".
Result<LaunchProfile> read_launch_profile_from_value(json::Value value);

}  // namespace vantoril::storage
