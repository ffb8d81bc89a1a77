#pragma once
// Short digests of pending manager events for a manager's turn prompt.
#include <vector>

#include "json/value.h"
#include "manager/manager_records.h"

namespace vantoril::manager::control_center {

// A record longer than this, in its compact form, gets a shortened summary.
inline constexpr std::size_t kEventDigestRecordBytes = 3000;
inline constexpr std::size_t kEventDigestSummaryCharacters = 160;

// Appends {"id", "summary", "truncated"} per event, in order.
void summarise_pending_manager_events(const std::vector<const PendingManagerEvent*>& events, json::Array& out);

}  // namespace vantoril::manager::control_center
