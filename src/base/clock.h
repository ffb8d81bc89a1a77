#pragma once
// The clock that record times come from.
#include <chrono>
#include <cstdint>

namespace vantoril::base {

// Whole milliseconds since the Unix epoch of a clock reading; 0 before the epoch.
std::uint64_t unix_ms_of(std::chrono::system_clock::time_point at);
// Unix time now: keys ending in `_ms` hold milliseconds; `recorded_at` and
// `retry_after` hold seconds.
std::uint64_t now_unix_ms();
inline std::uint64_t unix_seconds(std::uint64_t unix_ms) { return unix_ms / 1000; }
inline std::uint64_t now_unix_seconds() { return unix_seconds(now_unix_ms()); }

}  // namespace vantoril::base
