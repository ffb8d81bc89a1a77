/*
 * Checks how a changed-file record is read from parsed JSON in two spellings, an object with named
 * members and an array by position. Each row's text is parsed once, read through the value entry
 * point, then read again through the object or array entry point, and the two must agree on
 * success. A final list mixes both spellings.
 */
#include <gtest/gtest.h>

#include "git/changes.h"
#include "support/json_text.h"

namespace vantoril::git {
namespace {

TEST(ChangedFileRecords, ObjectAndArrayForms) {
    struct Case {
        const char* text;
        const char* error;  // empty: reads as `expected`
        // Compared only when `error` is empty, so the failing rows leave it as `{}`.
        File expected;
    };
    const Case cases[] = {
        {R"({"path":"a","status":" M","note":[1,{"x":2}]})", "", {"a", " M", std::nullopt}},
        {R"({"path":"a","status":"R ","old_path":null})", "", {"a", "R ", std::nullopt}},
        {R"({"path":"b","status":"R ","old_path":"a"})", "", {"b", "R ", "a"}},
        {R"({"path":"a"})", "missing field `status`", {}},
        {R"(["a","??"])", "invalid length 2, expected struct File with 3 elements", {}},
        {R"(["a","??",null])", "", {"a", "??", std::nullopt}},
        {R"(["a","??",null,1])", "invalid length 4, expected fewer elements in array", {}},
        {R"({"path":"a","status":" M","path":"b"})", "", {"b", " M", std::nullopt}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const json::Value value = test::parse_json(c.text);
        const Result<File> read = read_changed_file_from_value(value);
        if (*c.error == '\0') {
            ASSERT_TRUE(read.ok()) << read.error();
            EXPECT_EQ(*read, c.expected);
        } else {
            ASSERT_FALSE(read.ok());
            EXPECT_EQ(read.error(), c.error);
        }
        // These two readers take the container already unwrapped, so the form has to be tested
        // before choosing one.
        const Result<File> again = value.is_object() ? read_changed_file_from_object(value.as_object())
                                                     : read_changed_file_from_array(value.as_array());
        EXPECT_EQ(again.ok(), read.ok());
    }
    const Result<std::vector<File>> list =
        read_changed_file_list_from_value(test::parse_json(R"([{"path":"a","status":"??"},["b"," D",null]])"));
    ASSERT_TRUE(list.ok()) << list.error();
    EXPECT_EQ(list->size(), 2u);
}

}  // namespace
}  // namespace vantoril::git
