// Agent tool arguments, plugin tools and account switches read from parsed
// values: the texts of each failure and the defaults of each form.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "json/record.h"
#include "manager/tool_request_records.h"
#include "storage/conversation_profile.h"
#include "storage/plugin_records.h"
#include "storage/settings_json.h"
#include "support/json_text.h"
#include "support/read_rows.h"

namespace vantoril {
namespace {

using test::parse_json;

using test::expect_value_reads;
using test::ReadRow;

// Each row pairs an input with the text its reading must give, "ok" for success. The accepted
// objects name only six of the eight fields, so two may be left out; in the array form 8 elements
// read, 5 are too few and 9 too many. An unknown key such as `extra` is ignored.
TEST(WindowRecordReaders, AccountSwitch) {
    // The tail has no opening brace: each row puts its own leading fields in front of it.
    const std::string rest = R"("attempted":[],"handoff":"h","new_session_pending":false)";
    expect_value_reads<storage::AccountSwitch>({
        {R"({"automatic":true,"allow_paid":false,"eligible":[],)" + rest + "}", "ok"},
        {R"({"automatic":true,"allow_paid":false,"attempted":[],"new_session_pending":false})",
         "missing field `eligible`"},
        {R"({"allow_paid":false,"eligible":[],)" + rest + "}", "missing field `automatic`"},
        {R"({"automatic":true,"allow_paid":false,"eligible":[-1],)" + rest + "}",
         "invalid value: integer `-1`, expected u64"},
        {R"({"automatic":true,"allow_paid":false,"eligible":[],"extra":{"a":1},)" + rest + "}", "ok"},
        {"[]", "invalid length 1, expected struct AccountSwitch with 8 elements"},
        {R"([null,true,false,[],[]])", "invalid length 5, expected struct AccountSwitch with 8 elements"},
        {R"([null,true,false,[],[],null,"h",false])", "ok"},
        {R"([null,true,false,[],[],null,"h",false,1])", "invalid length 9, expected fewer elements in array"},
        {"\"s\"", "invalid type: string \"s\", expected struct AccountSwitch"},
    });
}

// Only `name` is required. A missing description reads as empty text, a missing schema as null,
// and the unknown key `other` is ignored.
TEST(WindowRecordReaders, ToolDescriptor) {
    auto only_name = json::read_from_value<storage::Tool>(parse_json(R"({"name":"t","other":[1]})"));
    ASSERT_TRUE(only_name.ok()) << only_name.error();
    EXPECT_EQ(only_name->description, "");
    EXPECT_TRUE(only_name->input_schema.is_null());
    // The defaults hold in the array form too: one element is enough, while a fourth is refused.
    expect_value_reads<storage::Tool>({
        {"[]", "invalid length 0, expected struct Tool with 3 elements"},
        {R"(["t"])", "ok"},
        {R"(["t","d",{},1])", "invalid length 4, expected fewer elements in array"},
        {R"({"description":"d"})", "missing field `name`"},
        {"1", "invalid type: integer `1`, expected struct Tool"},
    });
}

// This reader is strict where the two above are lenient: an unknown key is an error that lists the
// accepted ones. All four fields are required, but an empty reason counts as given.
TEST(WindowRecordReaders, MoveAgentRequest) {
    expect_value_reads<manager::MoveAgentRequest>({
        {R"({"agent":"a","from_room":"f","room":"r","reason":""})", "ok"},
        {R"({"agent":"a","from_room":"f","room":"r"})", "missing field `reason`"},
        {R"({"agent":"a","from_room":"f","room":"r","reason":"x","note":1})",
         "unknown field `note`, expected one of `agent`, `from_room`, `room`, `reason`"},
        {R"(["a","f","r"])", "invalid length 3, expected struct MoveAgent with 4 elements"},
        {"null", "invalid type: null, expected struct MoveAgent"},
    });
}

}  // namespace
}  // namespace vantoril
