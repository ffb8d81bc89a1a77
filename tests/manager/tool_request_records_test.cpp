// The readers of the launch, message and move tools' arguments: their forms,
// defaults, second keys and the readers' error texts.
#include "manager/tool_request_records.h"

#include <gtest/gtest.h>

#include "manager/manager_admin.h"
#include "support/json_text.h"

namespace vantoril::manager {
namespace {

// `room` and `group` fill one field, and so do `prompt` and `task`. Giving both spellings is a
// duplicate even when the values differ, and the error uses `group` or `task` whichever key came
// second: in the third row `prompt` follows `task`, yet the text still names `task`.
TEST(ToolRequestReaders, ReadTheirFormsWithTheReadersTexts) {
    struct Case {
        const char* name;
        std::string text;
        std::string error;  // empty: read
    };
    const Case cases[] = {
        {"launch second keys", R"({"room":"r","prompt":"p"})", ""},
        {"launch both group keys", R"({"group":"g","room":"r","task":"t"})", "duplicate field `group`"},
        {"launch both task keys", R"({"task":"t","prompt":"p","group":"g"})", "duplicate field `task`"},
        {"launch without room", R"({"task":"t"})", "missing field `group`"},
        {"launch without task", R"({"group":"g"})", "missing field `task`"},
        {"launch negative count", R"({"group":"g","task":"t","count":-1})",
         "invalid value: integer `-1`, expected usize"},
        {"launch unknown key", R"({"group":"g","task":"t","zz":1})",
         "unknown field `zz`, expected one of `provider`, `name`, `group`, `room`, `model`, `count`, `prompt`, "
         "`task`, `room_manager`, `expected_manager_revision`, `reasoning_effort`"},
        {"launch null model", R"({"group":"g","task":"t","model":null})",
         "invalid type: null, expected a string"},
    };
    // The error column is empty for a row that must read, so one loop serves both outcomes.
    for (const Case& c : cases) {
        auto read = read_launch_request_from_value(test::parse_json(c.text));
        if (c.error.empty()) {
            ASSERT_TRUE(read.ok()) << c.name << ": " << read.error();
        } else {
            // ASSERT ends the test at the first row that wrongly reads, so error() below is
            // reached only for a failed read.
            ASSERT_FALSE(read.ok()) << c.name;
            // A substring is enough here, so words added around the expected text would go
            // unnoticed. The tables further down compare the whole text.
            EXPECT_NE(read.error().find(c.error), std::string::npos) << c.name << ": " << read.error();
        }
    }
    // Dereferenced without a check because the first table row has already asserted that this same
    // text reads.
    const LaunchRequest defaults = *read_launch_request_from_value(test::parse_json(R"({"room":"r","prompt":"p"})"));
    // Left-out members become provider `codex`, name `Worker`, count 1, no room manager, revision
    // 0 and empty texts, while `room` and `prompt` land in the third and sixth members.
    EXPECT_EQ(defaults, (LaunchRequest{"codex", "Worker", "r", "", 1, "p", false, 0, ""}));
}

TEST(ToolRequestReaders, MessageAndMoveForms) {
    auto plain = read_message_request_from_value(test::parse_json(R"({"agent":"a","text":"t"})"));
    ASSERT_TRUE(plain.ok());
    // An explicit null for an optional member must equal leaving the key out. The launch `model`
    // above behaves differently: it has a default, but null is refused.
    auto with_null = read_message_request_from_value(
        test::parse_json(R"({"agent":"a","text":"t","correlation_id":null})"));
    ASSERT_TRUE(with_null.ok());
    EXPECT_EQ(*plain, *with_null);
    EXPECT_FALSE(plain->correlation_id);

    auto missing = read_message_request_from_value(test::parse_json(R"({"agent":"a"})"));
    ASSERT_FALSE(missing.ok());
    EXPECT_NE(missing.error().find("missing field `text`"), std::string::npos) << missing.error();
    auto unknown = read_message_request_from_value(test::parse_json(R"({"agent":"a","text":"t","zz":1})"));
    ASSERT_FALSE(unknown.ok());
    EXPECT_NE(unknown.error().find("unknown field `zz`, expected one of `agent`, `text`, `correlation_id`, "
                                   "`reply_to_delivery_id`"),
              std::string::npos)
        << unknown.error();

    // The array form takes agent, from_room, room and reason in that order, so swapping the two
    // rooms would reverse the move.
    auto move = read_move_agent_request_from_value(test::parse_json(R"(["w","a","b","why"])"));
    ASSERT_TRUE(move.ok()) << move.error();
    EXPECT_EQ(*move, (MoveAgentRequest{"w", "a", "b", "why"}));
    // The third element, the target room, has no default, so reading stops with the 2 elements
    // already taken as the reported length.
    auto short_move = read_move_agent_request_from_value(test::parse_json(R"(["w","a"])"));
    ASSERT_FALSE(short_move.ok());
    EXPECT_NE(short_move.error().find("invalid length 2, expected struct MoveAgent with 4 elements"),
              std::string::npos)
        << short_move.error();
}

// The last two positions are optional and may be null or left off, so two elements are enough. One
// element stops at the missing text with length 1, while a surplus element is reported with the
// full length given, here 5.
TEST(ToolRequestReaders, MessageByPosition) {
    const struct {
        const char* input;
        const char* result;
    } cases[] = {
        {R"(["a"])", "invalid length 1, expected struct Message with 4 elements"},
        {R"(["a","t"])", "ok"},
        {R"(["a","t",null,null])", "ok"},
        {R"(["a","t","c",-1])", "invalid value: integer `-1`, expected u64"},
        {R"(["a","t","c",4,5])", "invalid length 5, expected fewer elements in array"},
    };
    for (const auto& c : cases) {
        // The array reader is called directly, so the test itself unwraps the array; the value
        // reader below chooses the form on its own.
        auto r = read_message_request_from_array(test::parse_json(c.input).as_array());
        // Success and failure are folded into one string, so a single column holds either "ok" or
        // the exact error text.
        EXPECT_EQ(r ? "ok" : r.error(), std::string(c.result)) << c.input;
    }
    auto two = read_message_request_from_value(test::parse_json(R"(["a","t"])"));
    ASSERT_TRUE(two.ok()) << two.error();
    EXPECT_EQ(*two, (MessageRequest{"a", "t", std::nullopt, std::nullopt}));
    auto full = read_message_request_from_value(test::parse_json(R"(["a","t","c",4])"));
    ASSERT_TRUE(full.ok()) << full.error();
    EXPECT_EQ(*full, (MessageRequest{"a", "t", "c", 4}));
}

TEST(ToolRequestReaders, ManagerAndMoveRequestsByEntryAndObjectForm) {
    const std::string manager_fields = "expected one of `operation`, `room`, `expected_revision`, `agent`, `policy`";
    struct Case {
        const char* name;
        std::string text;
        std::string result;  // "ok" or the failure
    };
    // An operation without data may be a bare word or a one-member object whose value is null; a
    // value of 1 there is refused. Words are matched with their case. An unknown member wins over
    // missing ones: `{"note":"x"}` lacks the room too, but the error names `note`.
    const Case cases[] = {
        {"pause as a one-member object", R"({"operation":{"pause":null},"room":"R","expected_revision":3})", "ok"},
        {"policy null", R"({"operation":"configure","room":"R","expected_revision":3,"policy":null})", "ok"},
        {"unknown member before missing ones", R"({"note":"x"})", "unknown field `note`, " + manager_fields},
        {"capitalised operation", R"({"operation":"Pause","room":"R","expected_revision":3})",
         "unknown variant `Pause`, expected one of `assign`, `remove`, `pause`, `resume`, `configure`"},
        {"operation with data", R"({"operation":{"pause":1},"room":"R","expected_revision":3})",
         "invalid type: integer `1`, expected unit"},
        {"no revision", R"({"operation":"pause","room":"R"})", "missing field `expected_revision`"},
        {"revision as text", R"({"operation":"pause","room":"R","expected_revision":"3"})",
         "invalid type: string \"3\", expected u64"},
        {"short array", R"(["pause","R",3])", "invalid length 3, expected struct Request with 5 elements"},
        {"not a record", "true", "invalid type: boolean `true`, expected struct Request"},
    };
    for (const Case& c : cases) {
        auto r = read_manager_tool_request_from_value(test::parse_json(c.text));
        EXPECT_EQ(r ? "ok" : r.error(), c.result) << c.name;
    }
    // The same pause row goes through the object reader, which must turn the one-member form into
    // the plain operation value.
    auto paused = read_manager_tool_request_from_object(
        test::parse_json(R"({"operation":{"pause":null},"room":"R","expected_revision":3})").as_object());
    ASSERT_TRUE(paused.ok()) << paused.error();
    EXPECT_EQ(paused->operation, RoomManagerOperation::Pause);
    EXPECT_EQ(paused->expected_revision, 3u);
    // True if either optional is present, so one expectation shows that both left-out members stay
    // absent.
    EXPECT_FALSE(paused->agent || paused->policy);

    auto move = read_move_agent_request_from_object(
        test::parse_json(R"({"agent":"w","from_room":"a","room":"b","reason":""})").as_object());
    ASSERT_TRUE(move.ok()) << move.error();
    EXPECT_EQ(*move, (MoveAgentRequest{"w", "a", "b", ""}));
    // `reason` may be empty, as just read, but may not be left out.
    auto no_reason =
        read_move_agent_request_from_object(test::parse_json(R"({"agent":"w","from_room":"a","room":"b"})").as_object());
    EXPECT_EQ(no_reason ? "ok" : no_reason.error(), "missing field `reason`");
}

}  // namespace
}  // namespace vantoril::manager
