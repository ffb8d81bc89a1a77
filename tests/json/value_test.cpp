#include <gtest/gtest.h>

#include "json/value.h"

namespace vantoril::json {
namespace {

TEST(JsonObject, KeysStaySortedByBytesAndLaterWins) {
    Object object;
    object.set("ab", 1);
    object.set("a_b", 2);
    object.set("Z", 3);
    object.set("a", 4);
    object.set("ab", 5);
    std::vector<std::string> keys;
    for (const auto& [key, value] : object) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"Z", "a", "a_b", "ab"}));
    EXPECT_EQ(object.find("ab")->as_u64(), 5u);
    EXPECT_TRUE(object.erase("a"));
    EXPECT_FALSE(object.contains("a"));
}

TEST(JsonValue, IntegerClasses) {
    EXPECT_EQ(Value(7).kind(), Kind::Unsigned);
    EXPECT_EQ(Value(-7).kind(), Kind::Signed);
    EXPECT_EQ(Value(std::uint64_t{18446744073709551615u}).as_u64(), 18446744073709551615u);
    EXPECT_EQ(Value(2.0).kind(), Kind::Float);
    EXPECT_NE(Value(2.0), Value(2));
}

}  // namespace
}  // namespace vantoril::json
