// The plan tool's arguments read from parsed values: defaults, widths and the
// refusal texts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plans/plan_tool.h"
#include "support/json_text.h"

namespace vantoril::plans {
namespace {

// Reading and validation are separate steps. This test covers only the reading, so `{"name":"p"}`
// fails for its missing operation, while a list call with limit 0 still reads as ok.
TEST(PlanRequestValues, DefaultsAndRefusals) {
    struct Case {
        std::string input, result;
    };
    // The seven names stand in the order the array form takes them: in `["list","","","",null]`
    // the null lands on expected_revision and is refused as a string.
    const std::string fields =
        "expected one of `operation`, `name`, `title`, `content`, `expected_revision`, `offset`, `limit`";
    // Rows that break two rules pin the order of the checks. `{"name":"p","note":1}` lacks an
    // operation as well, yet the unknown field is what gets reported.
    const Case cases[] = {
        {R"({"operation":"list"})", "ok"},
        {R"(["list"])", "ok"},
        {R"({"operation":"list","limit":null})", "ok"},
        {R"({"operation":"list","limit":0})", "ok"},
        {R"({"operation":"list","offset":-1})", "invalid value: integer `-1`, expected usize"},
        {R"({"operation":"list","limit":-1})", "invalid value: integer `-1`, expected usize"},
        {R"({"operation":"list","expected_revision":3})", "invalid type: integer `3`, expected a string"},
        // A defaulted text: null is a value of the wrong kind, not an absent member.
        {R"({"operation":"list","expected_revision":null})", "invalid type: null, expected a string"},
        {R"(["list","","","",null])", "invalid type: null, expected a string"},
        {R"(["list","","","","",0,null])", "ok"},
        {R"({"operation":"list","name":null})", "invalid type: null, expected a string"},
        {R"({"operation":"list","offset":null})", "invalid type: null, expected usize"},
        {R"({"name":"p","note":1})", "unknown field `note`, " + fields},
        {R"({"operation":"list","note":1})", "unknown field `note`, " + fields},
        {R"({"name":"p"})", "missing field `operation`"},
        {"[]", "invalid length 0, expected struct Plan with 7 elements"},
        {R"(["list","","","","",0,null,1])", "invalid length 8, expected fewer elements in array"},
        {"\"list\"", "invalid type: string \"list\", expected struct Plan"},
    };
    for (const Case& c : cases) {
        auto r = read_plan_tool_request_from_value(test::parse_json(c.input));
        EXPECT_EQ(r ? "ok" : r.error(), c.result) << c.input;
    }
    auto only = read_plan_tool_request_from_value(test::parse_json(R"({"operation":"list"})"));
    auto array = read_plan_tool_request_from_value(test::parse_json(R"(["list"])"));
    // The comparisons below dereference both results, so the test has to stop here if either
    // reading failed.
    ASSERT_TRUE(only.ok() && array.ok());
    // A one-element array leaves six positions unfilled, and they must take the same defaults as
    // absent object members.
    EXPECT_EQ(only.value(), array.value());
    EXPECT_EQ(only->name, "");
    EXPECT_EQ(only->title, "");
    EXPECT_EQ(only->content, "");
    EXPECT_EQ(only->expected_revision, "");
    EXPECT_EQ(only->offset, 0u);
    EXPECT_FALSE(only->limit);
    auto by_position = read_plan_tool_request_from_array(test::parse_json(R"(["list"])").as_array());
    ASSERT_TRUE(by_position.ok()) << by_position.error();
    EXPECT_EQ(by_position.value(), only.value());
    // The operation has no default, so an array without elements is refused, although a
    // one-element array is enough.
    auto empty = read_plan_tool_request_from_array(json::Array{});
    ASSERT_FALSE(empty.ok());
    EXPECT_EQ(empty.error(), "invalid length 0, expected struct Plan with 7 elements");
    auto zero = read_plan_tool_request_from_value(test::parse_json(R"({"operation":"list","limit":0})"));
    ASSERT_TRUE(zero.ok());
    // Zero stays a present value, distinct from the empty optional of an absent limit. The list
    // rules depend on this, because they refuse a limit of 0 as an extra argument.
    EXPECT_EQ(zero->limit, std::optional<std::uint64_t>(0));
    auto members = read_plan_tool_request_from_object(
        test::parse_json(R"({"operation":"append","name":"p","content":"x","expected_revision":"r1"})").as_object());
    ASSERT_TRUE(members.ok()) << members.error();
    EXPECT_EQ(members->expected_revision, "r1");
    // Member names are compared with their case, so `Operation` counts as unknown and is not taken
    // for the operation.
    auto unknown = read_plan_tool_request_from_object(test::parse_json(R"({"Operation":"list"})").as_object());
    EXPECT_EQ(unknown ? "ok" : unknown.error(), "unknown field `Operation`, " + fields);
}

}  // namespace
}  // namespace vantoril::plans
