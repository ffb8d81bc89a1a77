#pragma once
// Keeps the saved state small: evicts older settled payloads beyond a budget
// and drops the oldest settled deliveries beyond the history limit.
#include <cstdint>
#include <string>
#include <string_view>

#include "manager/manager_records.h"

namespace vantoril::manager {

inline constexpr std::uint64_t kPayloadBudget = 524288;
inline constexpr std::size_t kDeliveryHistoryLimit = 4096;

// "[delivery payload evicted; original_bytes=N digest=D]", D the FNV-1a hex digest.
std::string eviction_note(std::string_view payload);

void evict_delivery_payloads(ManagerSnapshot& state);

}  // namespace vantoril::manager
