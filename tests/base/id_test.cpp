/*
 * Pins the contract of an id type: compile-time checks keep ids of different tags and raw numbers
 * from converting into each other, and a run-time test covers comparison, the zero default and use
 * as a hash key.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <type_traits>
#include <unordered_map>

#include "base/id.h"

namespace vantoril {
namespace {

// The tags are declared but not defined here, so Id has to work with an incomplete tag type.
struct DeskTag;
struct RoomTag;
using DeskId = Id<DeskTag>;
using RoomId = Id<RoomTag>;

static_assert(!std::is_convertible_v<std::uint64_t, DeskId>, "construction is explicit");
static_assert(!std::is_convertible_v<DeskId, RoomId> && !std::is_constructible_v<RoomId, DeskId>,
              "ids of different kinds do not mix");
static_assert(!std::is_convertible_v<DeskId, std::uint64_t>, "the number is reached through value()");

TEST(Id, ComparesAndHashesByItsValue) {
    EXPECT_EQ(DeskId(7), DeskId(7));
    EXPECT_NE(DeskId(7), DeskId(8));
    EXPECT_LT(DeskId(7), DeskId(8));
    EXPECT_EQ(DeskId().value(), 0u);
    EXPECT_EQ(DeskId(UINT64_MAX).value(), UINT64_MAX);

    std::unordered_map<DeskId, int> desks;
    desks[DeskId(7)] = 1;
    desks[DeskId(UINT64_MAX)] = 2;
    // This must find the entry made above, so 1 + 10 gives 11 and the map stays at two entries.
    desks[DeskId(7)] += 10;
    EXPECT_EQ(desks.size(), 2u);
    EXPECT_EQ(desks.at(DeskId(7)), 11);
    EXPECT_EQ(desks.count(DeskId(8)), 0u);
    EXPECT_EQ(std::hash<DeskId>{}(DeskId(5)), std::hash<DeskId>{}(DeskId(5)));
}

}  // namespace
}  // namespace vantoril
