// An agent's summary in a shared workspace's campus entry: its forms, its
// defaults and the exact failures.
#include "workspace_net/agent_summary.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>

#include "json/text_reader.h"

namespace vantoril::workspace_net {
namespace {

// A text that does not parse fails the test here and yields a default value, so the caller can go
// on without touching a missing result.
json::Value value(std::string_view text) {
    auto v = json::parse(text);
    EXPECT_TRUE(v.ok()) << text;
    return v.ok() ? std::move(v).value() : json::Value();
}

TEST(AgentSummaryRecord, EveryFieldHasItsDefault) {
    // The empty array is the array form with no positions filled, and an unknown key is ignored.
    for (std::string_view text : {"{}", "[]", R"({"extra": [1, 2]})"}) {
        auto read = read_agent_summary_from_value(value(text));
        ASSERT_TRUE(read.ok()) << text << ": " << read.error();
        EXPECT_EQ(read.value(), AgentSummary{}) << text;
        EXPECT_TRUE(read.value().limits.is_null());
    }
}

// A field dropped by the writer or the reader comes back as its default, so the comparison catches
// it when the value set here differs from that.
TEST(AgentSummaryRecord, WrittenAndReadBackIsTheSame) {
    AgentSummary s;
    s.model = "gpt-5";
    s.provider = "Codex";
    s.effort = "high";
    s.room = "Docks";
    s.tasks = {"Task 3 \u00B7 Build", "Task 4 \u00B7 Review"};
    s.additional_tasks = 2;
    s.allow_edits = false;
    s.context_used = 1200;
    s.context_size = 200000;
    s.context_percent = 0.6;
    s.limits = value(R"({"primary": {"used_percent": 12.5}})");
    s.credits = 3.25;
    s.coordination = true;
    const json::Value written = write_agent_summary_to_value(s);
    // False has to be written out as a boolean and not left out as if it were absent.
    EXPECT_EQ(written.find("allow_edits")->as_bool(), false);
    auto read = read_agent_summary_from_value(written);
    ASSERT_TRUE(read.ok()) << read.error();
    EXPECT_EQ(read.value(), s);

    // Absent values are written as null and read back absent.
    const json::Value defaults = write_agent_summary_to_value(AgentSummary{});
    EXPECT_TRUE(defaults.find("context_used")->is_null());
    auto again = read_agent_summary_from_value(defaults);
    ASSERT_TRUE(again.ok()) << again.error();
    EXPECT_EQ(again.value(), AgentSummary{});
}

// JSON has no NaN or infinity, so the writer puts null, the same as for an absent number.
TEST(AgentSummaryRecord, NonFiniteNumbersAreWrittenAsNull) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        std::optional<double> percent, credits;
    } cases[] = {{nan, inf}, {-inf, nan}, {std::nullopt, -inf}};
    for (const auto& c : cases) {
        AgentSummary s;
        s.context_percent = c.percent;
        s.credits = c.credits;
        const json::Value written = write_agent_summary_to_value(s);
        // The key must be there with a null value, not missing. The check also stops the test
        // before the next lines use the pointer.
        ASSERT_NE(written.find("context_percent"), nullptr);
        ASSERT_NE(written.find("credits"), nullptr);
        EXPECT_TRUE(written.find("context_percent")->is_null());
        EXPECT_TRUE(written.find("credits")->is_null());
    }
    AgentSummary finite;
    finite.context_percent = 12.5;
    // A finite number still goes through, so the cases above cannot pass by writing null for
    // everything.
    EXPECT_EQ(*write_agent_summary_to_value(finite).find("context_percent"), json::Value(12.5));
}

TEST(AgentSummaryRecord, ReadsWhatEachFieldTakesAndSaysWhatIsWrong) {
    // The error texts are compared whole, so their wording is part of the contract. A wrong kind
    // of value is an invalid type, while -1 for a count is an invalid value: right kind, out of
    // range. Null is accepted for allow_edits and context_used but not for model, and limits takes
    // a list or a bare number alike. The array form has twelve positions: a shorter one is filled
    // up with defaults and a thirteenth fails. A bad coordination is passed over, yet an error in
    // another field beside it is still reported.
    const struct {
        std::string text;
        std::string error;  // empty: read
    } cases[] = {
        {R"({"context_percent": 42})", ""},
        {R"({"limits": [1, "two"]})", ""},
        {R"({"limits": 7})", ""},
        {R"({"allow_edits": null, "context_used": null})", ""},
        {R"({"credits": "3"})", "invalid type: string \"3\", expected f64"},
        {R"({"additional_tasks": -1})", "invalid value: integer `-1`, expected usize"},
        {R"({"context_used": -1})", "invalid value: integer `-1`, expected u64"},
        {R"({"tasks": "one"})", "invalid type: string \"one\", expected a sequence"},
        {R"({"tasks": [1]})", "invalid type: integer `1`, expected a string"},
        {R"({"model": null})", "invalid type: null, expected a string"},
        {R"({"allow_edits": "yes"})", "invalid type: string \"yes\", expected a boolean"},
        {"null", "invalid type: null, expected struct AgentSummary"},
        {"\"summary\"", "invalid type: string \"summary\", expected struct AgentSummary"},
        {R"(["m", "Codex"])", ""},
        {R"(["m", "p", "e", "r", [], 0, null, null, null, null, null, 1.5])", ""},
        // `coordination` is no position of the array form.
        {R"(["m", "p", "e", "r", [], 0, null, null, null, null, null, null, true])",
         "invalid length 13, expected fewer elements in array"},
        {R"({"coordination": "yes"})", ""},
        {R"({"coordination": 5, "model": null})", "invalid type: null, expected a string"},
    };
    for (const auto& c : cases) {
        auto read = read_agent_summary_from_value(value(c.text));
        // The text after << is built when the check fails, so error() is asked of a failed read
        // alone. In the other branch the word read stands in for the error when a bad text is
        // accepted.
        if (c.error.empty()) EXPECT_TRUE(read.ok()) << c.text << ": " << read.error();
        else EXPECT_EQ(read.ok() ? std::string("read") : read.error(), c.error) << c.text;
    }
    auto percent = read_agent_summary_from_value(value(R"({"context_percent": 42})"));
    ASSERT_TRUE(percent.ok());
    EXPECT_EQ(percent.value().context_percent, 42.0);
    // limits keeps the JSON as it came, with 7 as an unsigned integer.
    auto limits = read_agent_summary_from_value(value(R"({"limits": 7})"));
    ASSERT_TRUE(limits.ok());
    EXPECT_EQ(limits.value().limits, json::Value(std::uint64_t{7}));
    auto short_array = read_agent_summary_from_value(value(R"(["m", "Codex"])"));
    ASSERT_TRUE(short_array.ok());
    EXPECT_EQ(short_array.value().provider, "Codex");
    EXPECT_TRUE(short_array.value().tasks.empty());
}

TEST(AgentSummaryRecord, CoordinationIsReadInTheObjectFormOnlyAndDroppedWhenItDoesNotRead) {
    // There are three outcomes, true, false and absent, and a value of another kind counts as
    // absent instead of failing the summary. When the key is repeated the last one counts: false
    // then true gives true. In the array row the seventh position accepts true, but that is
    // another field.
    const struct {
        std::string text;
        std::optional<bool> coordination;
    } cases[] = {
        {R"({"coordination": true})", true},
        {R"({"coordination": false})", false},
        {R"({"coordination": null})", std::nullopt},
        {R"({"coordination": "yes"})", std::nullopt},
        {R"({"coordination": [true]})", std::nullopt},
        // A parsed object holds a repeated key once.
        {R"({"coordination": false, "coordination": true})", true},
        {R"(["m", "p", "e", "r", [], 0, true])", std::nullopt},
    };
    for (const auto& c : cases) {
        auto read = read_agent_summary_from_value(value(c.text));
        ASSERT_TRUE(read.ok()) << c.text << ": " << read.error();
        EXPECT_EQ(read.value().coordination, c.coordination) << c.text;
    }
    AgentSummary s;
    // False must come back as false; it is not the same as absent.
    s.coordination = false;
    const json::Value written = write_agent_summary_to_value(s);
    ASSERT_NE(written.find("coordination"), nullptr);
    EXPECT_EQ(written.find("coordination")->as_bool(), false);
    auto back = read_agent_summary_from_value(written);
    ASSERT_TRUE(back.ok()) << back.error();
    EXPECT_EQ(back.value(), s);
}

TEST(AgentSummaryRecord, ArrayReaderFillsPositionsAndDefaultsTheRest) {
    auto empty = read_agent_summary_from_array(json::Array{});
    ASSERT_TRUE(empty.ok()) << empty.error();
    EXPECT_EQ(empty.value(), AgentSummary{});
    // The third and fourth positions are effort and room; those after them keep their defaults.
    auto four = read_agent_summary_from_array(value(R"(["m", "p", "high", "Mill"])").as_array());
    ASSERT_TRUE(four.ok()) << four.error();
    EXPECT_EQ(four.value().effort, "high");
    EXPECT_EQ(four.value().room, "Mill");
    EXPECT_FALSE(four.value().context_percent);
    // A null in a text position is an error, unlike a position that is not there.
    auto null_text = read_agent_summary_from_array(value(R"(["m", null])").as_array());
    ASSERT_FALSE(null_text.ok());
    EXPECT_EQ(null_text.error(), "invalid type: null, expected a string");
}

}  // namespace
}  // namespace vantoril::workspace_net
