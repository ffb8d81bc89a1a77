/*
 * Checks small rules behind the menus: how an edited number is forced into an integer, how tall a
 * menu may grow and when dictation can be cancelled. The inputs sit on and around the limits.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "window/menus.h"

namespace vantoril::window {
namespace {

TEST(Menus, U64BindingTruncatesAndSaturates) {
    struct Row {
        double shown;
        std::uint64_t want;
    };
    const Row rows[] = {
        {-3.5, 0},
        {std::nan(""), 0},
        {41.9, 41},
        {0.0, 0},
        {std::pow(2.0, 70), std::numeric_limits<std::uint64_t>::max()},
        {std::numeric_limits<double>::infinity(), std::numeric_limits<std::uint64_t>::max()},
        {9007199254740992.0, 9007199254740992u},
    };
    for (const Row& r : rows) {
        // 7 is wanted by no row, so a set() that leaves the value alone is caught.
        std::uint64_t stored = 7;
        auto binding = bind_u64_value(stored);
        binding.set(r.shown);
        EXPECT_EQ(stored, r.want) << r.shown;
        // Compared as doubles: the largest 64-bit value rounds up to 2^64 there.
        EXPECT_EQ(binding.get(), static_cast<double>(r.want));
    }
}

TEST(Menus, U8BindingClamps) {
    struct Row {
        double shown;
        std::uint8_t want;
    };
    const Row rows[] = {{300.0, 255}, {-1.0, 0}, {254.9, 254}, {std::nan(""), 0}, {12.0, 12}};
    for (const Row& r : rows) {
        std::uint8_t stored = 7;
        auto binding = bind_u8_value(stored);
        binding.set(r.shown);
        EXPECT_EQ(stored, r.want) << r.shown;
        EXPECT_EQ(binding.get(), r.want);
    }
}

TEST(Menus, TallMenuHeight) {
    // 40 less than the given height, but at least 80: 800 gives 760, while 100 would give 60 and
    // is raised.
    EXPECT_FLOAT_EQ(tall_menu_max_height(100.0f), 80.0f);
    EXPECT_FLOAT_EQ(tall_menu_max_height(800.0f), 760.0f);
    EXPECT_FLOAT_EQ(tall_menu_max_height(120.0f), 80.0f);
}

TEST(Menus, DictationCancelOnlyWhileAJobRuns) {
    for (std::string_view phase : {"preparing", "recording", "uploading", "verifying", "transcribing", "installing"})
        EXPECT_TRUE(dictation_phase_cancellable(phase)) << phase;
    // Matching is by exact case, so Recording is refused.
    for (std::string_view phase : {"ready", "error", "", "Recording", "cancelled"})
        EXPECT_FALSE(dictation_phase_cancellable(phase)) << phase;
}

}  // namespace
}  // namespace vantoril::window
