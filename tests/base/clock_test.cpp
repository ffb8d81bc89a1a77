/*
 * Checks the conversion of clock times to unsigned Unix milliseconds and seconds, where fractions
 * are cut off.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "base/clock.h"

namespace vantoril::base {
namespace {

TEST(Clock, MillisecondsAndSeconds) {
    EXPECT_EQ(unix_seconds(1700000000999ULL), 1700000000u);
    std::uint64_t ms = now_unix_ms();
    EXPECT_GT(ms, 1600000000000ULL);
    EXPECT_LE(now_unix_seconds(), unix_seconds(now_unix_ms()));
}

TEST(Clock, WholeMillisecondsAndNeverBeforeTheEpoch) {
    using namespace std::chrono;
    EXPECT_EQ(unix_ms_of(system_clock::time_point{}), 0u);
    // 1234.999 ms gives 1234, not the nearer 1235.
    EXPECT_EQ(unix_ms_of(system_clock::time_point{} + milliseconds(1234) + microseconds(999)), 1234u);
    // The result is unsigned and would wrap for a negative time, so it is held at 0.
    EXPECT_EQ(unix_ms_of(system_clock::time_point{} - milliseconds(5)), 0u);
}

}  // namespace
}  // namespace vantoril::base
