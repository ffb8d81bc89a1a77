/*
 * Turns system clock readings into unsigned Unix milliseconds, giving 0 for negative counts, which
 * the cast would wrap to huge values.
 */
#include "base/clock.h"

namespace vantoril::base {

std::uint64_t unix_ms_of(std::chrono::system_clock::time_point at) {
    using namespace std::chrono;
    auto ms = duration_cast<milliseconds>(at.time_since_epoch()).count();
    return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

std::uint64_t now_unix_ms() { return unix_ms_of(std::chrono::system_clock::now()); }

}  // namespace vantoril::base
