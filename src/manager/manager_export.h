#pragma once
// One workspace's share of the manager records.
#include <cstdint>

#include "manager/manager_records.h"

namespace vantoril::manager {

// A launch belongs to the workspace of the room it launches into.
bool launch_in_workspace(const ManagerSnapshot& state, const LaunchIntent& launch, std::uint64_t workspace_id);

}  // namespace vantoril::manager
