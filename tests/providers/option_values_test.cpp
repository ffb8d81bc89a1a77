// The option values the protocol adapters read and write.
#include <gtest/gtest.h>

#include "json/text_reader.h"
#include "json/writer.h"
#include "providers/option_values.h"

namespace vantoril::providers {
namespace {

// Runs small JSON texts through the option readers, and task items through their writer, and
// compares the results with tables or exact text. Each text goes through this helper, which takes
// the parse result unchecked, so a case may have the wrong shape but must be valid JSON.
json::Value parsed(const char* text) { return json::parse(text).value(); }

TEST(OptionValues, ModelDisplayNamesAndEffortLevels) {
    struct Case {
        const char* option;
        std::optional<ModelDisplayOption> shown;
        std::optional<ModelEffortLevels> levels;
    };
    // Both readers see the same text but judge it separately: a display name of 7 falls back to
    // the value "m", while a value of 1 makes both give nothing. Levels that are not strings are
    // dropped, so ["low",3,"high"] keeps two. An empty list is still a result, unlike a missing
    // one.
    const Case cases[] = {
        {R"({"value":"m","displayName":"Model M"})", ModelDisplayOption{"m", "Model M"}, std::nullopt},
        {R"({"value":"m","displayName":7})", ModelDisplayOption{"m", "m"}, std::nullopt},
        {R"({"value":"m","supportedEffortLevels":["low",3,"high"]})", ModelDisplayOption{"m", "m"},
         ModelEffortLevels{"m", {"low", "high"}}},
        {R"({"value":"m","supportedEffortLevels":"low"})", ModelDisplayOption{"m", "m"}, std::nullopt},
        {R"({"value":"m","supportedEffortLevels":[]})", ModelDisplayOption{"m", "m"}, ModelEffortLevels{"m", {}}},
        {R"({"value":1,"displayName":"x","supportedEffortLevels":["low"]})", std::nullopt, std::nullopt},
        {R"("m")", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(read_model_display_option(parsed(c.option)), c.shown) << c.option;
        EXPECT_EQ(read_model_effort_levels(parsed(c.option)), c.levels) << c.option;
    }
}

TEST(OptionValues, QuestionOptionsAndTaskItems) {
    struct Case {
        const char* option;
        const char* kept;  // compact text, or "" when skipped
    };
    // Only a label that is a string is required; a missing or null description becomes empty text,
    // and other keys are dropped.
    const Case cases[] = {
        {R"({"label":"Yes","description":"Go on","extra":1})", R"({"description":"Go on","label":"Yes"})"},
        {R"({"label":"Yes"})", R"({"description":"","label":"Yes"})"},
        {R"({"label":"Yes","description":null})", R"({"description":"","label":"Yes"})"},
        {R"({"label":3})", ""},
        {R"({"description":"d"})", ""},
    };
    for (const Case& c : cases) {
        const auto kept = read_question_option_value(parsed(c.option));
        EXPECT_EQ(kept ? json::write_compact(*kept) : std::string(), c.kept) << c.option;
    }
    // A missing id is written as null, so the key is present either way.
    EXPECT_EQ(json::write_compact(write_task_item_value({std::nullopt, "todo", "T", "x", "pending"})),
              R"({"id":null,"kind":"todo","state":"pending","text":"x","title":"T"})");
    EXPECT_EQ(json::write_compact(write_task_item_value({"7", "todo", "T", "x", "done"})),
              R"({"id":"7","kind":"todo","state":"done","text":"x","title":"T"})");
}

}  // namespace
}  // namespace vantoril::providers
