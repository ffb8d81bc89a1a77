// The per-item steps: idle document views, unreferenced cache entries and
// channel spreads.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "base/selection_steps.h"

namespace vantoril::base {
namespace {

using namespace std::chrono_literals;
using Instant = std::chrono::steady_clock::time_point;

TEST(IdleDocumentView, MoreThanFourSecondsAndTheEarliestWins) {
    // Starts 100 s after the clock's zero point so the uses below, up to 20 s back, stay at
    // positive times.
    const Instant now = Instant{} + 100s;
    struct Case {
        const char* name;
        std::map<std::string, Instant> views;
        std::optional<std::string> picked;
    };
    // The limit is strict: 4 s stays and 4001 ms goes. The map orders its keys, so "a" comes first
    // in the tie although "b" is written first. A use 30 s ahead gives an idle time of zero, not a
    // large one.
    const Case cases[] = {
        {"exactly 4 s is not idle", {{"a", now - 4s}}, std::nullopt},
        {"4.001 s is", {{"a", now - 4001ms}}, "a"},
        {"earliest of the idle", {{"a", now - 10s}, {"b", now - 20s}, {"c", now - 1s}}, "b"},
        {"ties keep key order", {{"b", now - 9s}, {"a", now - 9s}}, "a"},
        {"a future use counts as now", {{"a", now + 30s}}, std::nullopt},
        {"none", {}, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(pick_idle_document_view(c.views, now), c.picked) << c.name;
}

TEST(UnreferencedCacheEntry, TheSmallestStampNoRowRefersTo) {
    using Key = std::pair<std::uint64_t, std::uint64_t>;
    struct Row {
        bool marked = false;
        Key key;
    };
    // Both parts are needed: a row with a matching key but no mark does not hold its entry.
    auto refers = [](const Row& row, const Key& key) { return row.marked && row.key == key; };
    auto stamp = [](std::uint64_t s) { return s; };
    // Keys {1,2} and {2,1} share the smallest stamp, 3, so the cases can show that key order
    // settles a tie.
    const std::map<Key, std::uint64_t> cache = {{{1, 1}, 7}, {{1, 2}, 3}, {{2, 1}, 3}, {{2, 2}, 9}};
    struct Case {
        const char* name;
        std::vector<Row> rows;
        std::optional<Key> picked;
    };
    // With {1,2} referred to, the answer is {2,1} at stamp 3 and not {1,1} at 7. When rows refer
    // to all four entries there is nothing to pick.
    const Case cases[] = {
        {"no rows: the smallest stamp, the first of a tie", {}, Key{1, 2}},
        {"a referred entry is skipped", {{true, {1, 2}}}, Key{2, 1}},
        {"an unmarked row refers to nothing", {{false, {1, 2}}}, Key{1, 2}},
        {"every entry referred to", {{true, {1, 1}}, {true, {1, 2}}, {true, {2, 1}}, {true, {2, 2}}}, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(pick_unreferenced_cache_entry(cache, c.rows, stamp, refers), c.picked) << c.name;
}

TEST(ChannelSpread, TheLargestOfTheChannelsAndTheStart) {
    // Red spreads 200 - 190 = 10 and blue 90 - 80 = 10. Green's minimum is above its maximum, so
    // its spread is 0; kept in eight bits, 90 - 95 would wrap to 251.
    const std::array<std::uint8_t, 3> maxima{200, 90, 90}, minima{190, 95, 80};
    const std::size_t green_blue[] = {1, 2}, green[] = {1}, all[] = {0, 1, 2};
    EXPECT_EQ(max_channel_spread(maxima, minima, green_blue, 10), 10) << "green gives 0, blue 10";
    // Green adds nothing, so the start value of 4 comes back.
    EXPECT_EQ(max_channel_spread(maxima, minima, green, 4), 4) << "a larger minimum gives 0";
    EXPECT_EQ(max_channel_spread(maxima, minima, all, 0), 10);
    // With no channels to look at, the start value is the result.
    EXPECT_EQ(max_channel_spread(maxima, minima, {}, 12), 12);
    EXPECT_EQ(max_channel_spread({255, 0, 0}, {0, 0, 0}, all, 0), 255);
}

}  // namespace
}  // namespace vantoril::base
