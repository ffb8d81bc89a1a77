// The readers of a host page's array members, against the texts a viewer receives.
#include "features/remote_workspace/remote_view_records.h"

#include <gtest/gtest.h>

#include "json/text_reader.h"

namespace vantoril::window {
namespace {

// Turns literal text into the array the readers take. Text that does not parse, or is not an
// array, is reported with the text itself, and an empty array is returned so that the calling test
// goes on to its own checks.
json::Array array(std::string_view text) {
    auto v = json::parse(text);
    EXPECT_TRUE(v.ok() && v->is_array()) << text;
    return v.ok() && v->is_array() ? v->as_array() : json::Array{};
}

// Element 0 of the connection view arrays below, which the tests build by joining this object to
// the remaining positions as text.
const std::string kConfig = R"({"workspaceId":5,"connectionId":"c","displayName":"Name","runnerKey":"r"})";

TEST(RemoteViewRecords, ReadTheFixedPairsOrSayWhatIsWrong) {
    const struct {
        std::string text;
        std::string error;  // empty: read
    } sizes[] = {
        {"[24, 80]", ""},
        {"[24]", "invalid length 1, expected a tuple of size 2"},
        {"[24, 80, 1]", "invalid length 3, expected fewer elements in array"},
        {"[24, 70000]", "invalid value: integer `70000`, expected u16"},
    };
    for (const auto& c : sizes) {
        // 70000 lies above 65535, the largest u16, so it is refused instead of being wrapped to
        // 4464.
        auto read = read_terminal_size_pair(array(c.text));
        EXPECT_EQ(read.ok() ? "" : read.error(), c.error) << c.text;
        if (read.ok()) {
            EXPECT_EQ(read.value(), (std::pair<std::uint16_t, std::uint16_t>{24, 80}));
        }
    }
    auto pair = read_text_pair_from_array(array(R"(["a", "b"])"));
    ASSERT_TRUE(pair.ok());
    EXPECT_EQ(pair.value(), (std::pair<std::string, std::string>{"a", "b"}));
    EXPECT_EQ(read_text_pair_from_array(array(R"(["a", null])")).error(), "invalid type: null, expected a string");
}

TEST(RemoteViewRecords, ReadConnectionViewsByPositionAndTheirLists) {
    // The five positions are config, phase, active sessions, eligible and last error; a null in
    // the last one reads as no error.
    auto view = read_connection_view_from_array(array("[" + kConfig + R"(, "connected", 2, true, null])"));
    ASSERT_TRUE(view.ok()) << view.error();
    EXPECT_EQ(view->phase, applications::ConnectionPhase::Connected);
    EXPECT_EQ(view->active_sessions, 2u);
    EXPECT_TRUE(view->eligible);
    EXPECT_FALSE(view->last_error);
    // Leaving the last element out is not the same as null: four elements fail on the count.
    EXPECT_EQ(read_connection_view_from_array(array("[" + kConfig + R"(, "connected", 2, true])")).error(),
              "invalid length 4, expected struct ConnectionView with 5 elements");
    EXPECT_TRUE(read_connection_view_from_array(array("[" + kConfig + R"(, "failed", 0, false, "down"])")).ok());
    auto empty = read_remote_connections_array({});
    ASSERT_TRUE(empty.ok());
    EXPECT_TRUE(empty->empty());
    // The first element alone reads as an object, but one bad neighbour fails the whole list.
    EXPECT_FALSE(read_remote_connections_array(array("[" + kConfig + R"(, 3])")).ok());
    EXPECT_TRUE(read_remote_connection_events_array({}).ok());
}

TEST(RemoteViewRecords, ReadRoomFlagsOnlyAsBooleans) {
    auto flags = read_flag_list_from_array(array("[true, false, true]"));
    ASSERT_TRUE(flags.ok());
    EXPECT_EQ(flags.value(), (std::vector<bool>{true, false, true}));
    EXPECT_EQ(read_flag_list_from_array(array("[true, 1]")).error(), "invalid type: integer `1`, expected a boolean");
}

}  // namespace
}  // namespace vantoril::window
