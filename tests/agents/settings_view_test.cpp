// A provider session's settings view as a remote viewer reads it: both forms,
// the nested options, choices and pairs, and the exact failures.
#include "agents/settings_view.h"

#include <gtest/gtest.h>

#include "json/record.h"
#include "json/text_reader.h"

namespace vantoril::agents {
namespace {

// A text that does not parse is recorded as a failure, but the caller still gets a default value
// and runs on. EXPECT is needed here because ASSERT returns without a value, which a function
// returning one cannot do.
json::Value value(std::string_view text) {
    auto v = json::parse(text);
    EXPECT_TRUE(v.ok()) << text;
    return v.ok() ? std::move(v).value() : json::Value();
}

// A whole view whose members from "modes" on are `rest`.
std::string view_text(std::string_view rest = R"("modes": [], "pending_settings": {}, "setting_error": "")") {
    // The fixed part ends in a comma, so `rest` has to start with a member and must not be empty.
    // Leaving a member out of `rest` is how a case makes it missing.
    return std::string(R"({"busy": false, "config_options": [], "current_mode": "", "current_model": "m", "models": [["m", "Model M"]], )") +
           std::string(rest) + "}";
}

// Every field is given a value, so one dropped or swapped by the writer or the reader shows in the
// final comparison. The checks in between pin the written shape, which a round trip alone would
// not notice if both sides changed together.
TEST(SettingsViewRecord, WrittenAndReadBackIsTheSame) {
    SettingsView v;
    v.busy = true;
    v.config_options = {ConfigOption{"effort", "Effort", "thought_level", "high",
                                     {ConfigChoice{"low", "Low", "Fast"}, ConfigChoice{"high", "High", ""}}}};
    v.models = {{"m1", "Model one"}, {"m2", "Model two"}};
    v.modes = {{"code", "Code"}};
    v.current_model = "m1";
    v.current_mode = "code";
    v.pending_settings = {{"model", "m2"}, {"mode", "code"}};
    v.setting_error = "Provider refused the mode";
    const json::Value written = write_settings_view_to_value(v);
    // This stops the test before the next line indexes into something that is not an array.
    ASSERT_TRUE(written.find("models")->is_array());
    EXPECT_EQ(written.find("models")->as_array()[0], value(R"(["m1", "Model one"])"));
    // Pending settings are written as an object keyed by setting, unlike the models, which are
    // arrays of two strings.
    EXPECT_EQ(*written.find("pending_settings"), value(R"({"mode": "code", "model": "m2"})"));
    auto read = json::read_from_value<SettingsView>(written);
    ASSERT_TRUE(read.ok()) << read.error();
    EXPECT_EQ(read.value(), v);

    // The option is also written and read by itself, with both of its choices, one of them with an
    // empty description.
    auto option = json::read_from_value<ConfigOption>(write_config_option_to_value(v.config_options[0]));
    ASSERT_TRUE(option.ok()) << option.error();
    EXPECT_EQ(option.value(), v.config_options[0]);
}

// The object form goes by exact member names and ignores unknown ones: "Busy" beside "busy" does
// no harm, but "Busy" alone leaves `busy` missing. The array form goes by position and takes
// exactly eight elements, so seven and nine both fail, each with its own message. A wrong type is
// reported ahead of members that are absent: with "models" set to 5 and most others left out, the
// error is about the integer.
TEST(SettingsViewRecord, ReadsEachFormAndSaysWhatIsWrong) {
    const struct {
        std::string text;
        // The texts are compared whole, so a change of wording in the reader fails here too.
        std::string error;  // empty: read
    } cases[] = {
        {view_text(), ""},
        {view_text(R"("modes": [], "pending_settings": {}, "setting_error": "", "revision": 3, "Busy": 1)"), ""},
        {view_text(R"("modes": [], "pending_settings": {})"), "missing field `setting_error`"},
        {view_text(R"("modes": [], "pending_settings": {}, "setting_error": null)"),
         "invalid type: null, expected a string"},
        {view_text(R"("modes": [], "pending_settings": {"model": 5}, "setting_error": "")"),
         "invalid type: integer `5`, expected a string"},
        {view_text(R"("modes": [], "pending_settings": [], "setting_error": "")"),
         "invalid type: sequence, expected a map"},
        {view_text(R"("modes": [["a"]], "pending_settings": {}, "setting_error": "")"),
         "invalid length 1, expected a tuple of size 2"},
        {view_text(R"("modes": [["a", "b", "c"]], "pending_settings": {}, "setting_error": "")"),
         "invalid length 3, expected fewer elements in array"},
        {view_text(R"("modes": ["a"], "pending_settings": {}, "setting_error": "")"),
         "invalid type: string \"a\", expected a tuple of size 2"},
        {R"({"Busy": true, "config_options": [], "current_mode": "", "current_model": "", "models": [], "modes": [], "pending_settings": {}, "setting_error": ""})",
         "missing field `busy`"},
        {R"({"busy": true, "models": 5})", "invalid type: integer `5`, expected a sequence"},
        {R"({"busy": false, "config_options": [["id", "Name", "cat", "cur", []]], "current_mode": "", "current_model": "", "models": [], "modes": [], "pending_settings": {}, "setting_error": ""})",
         ""},
        {R"({"busy": false, "config_options": [{"id": "e", "name": "E", "category": "c", "current": "x", "choices": [{"value": "x", "name": "X"}]}], "current_mode": "", "current_model": "", "models": [], "modes": [], "pending_settings": {}, "setting_error": ""})",
         "missing field `description`"},
        {R"([false, [], [], [], "", "", {}, ""])", ""},
        {R"([false, [], [], [], "", "", {}])", "invalid length 7, expected struct SettingsView with 8 elements"},
        {R"([false, [], [], [], "", "", {}, "", 1])", "invalid length 9, expected fewer elements in array"},
        {R"([false, [], [], [], "", "", null, ""])", "invalid type: null, expected a map"},
        {R"([false, [], [], [], "", "", [], ""])", "invalid type: sequence, expected a map"},
        {R"([false, null, [], [], "", "", {}, ""])", "invalid type: null, expected a sequence"},
        {R"([false, [], [], [], "", "", {}, null])", "invalid type: null, expected a string"},
        {"null", "invalid type: null, expected struct SettingsView"},
    };
    for (const auto& c : cases) {
        auto read = json::read_from_value<SettingsView>(value(c.text));
        // The streamed message is evaluated only when the check fails, so error() is not called on
        // a good result. In the other branch the word "read" takes the place of an error, so an
        // unexpected success shows up as a plain mismatch.
        if (c.error.empty()) EXPECT_TRUE(read.ok()) << c.text << ": " << read.error();
        else EXPECT_EQ(read.ok() ? std::string("read") : read.error(), c.error) << c.text;
    }
}

// The form is chosen separately at each level: the last row is an option written as an object
// whose choice is an array. That choice has two elements, and the error that comes out names
// ConfigChoice, not the option around it.
TEST(SettingsViewRecord, OptionsAndChoicesReadBothForms) {
    const struct {
        std::string text;
        std::string error;
    } options[] = {
        {R"(["id", "Name", "cat", "cur", [["v", "n", "d"]]])", ""},
        {R"(["id", "Name", "cat"])", "invalid length 3, expected struct ConfigOption with 5 elements"},
        {"7", "invalid type: integer `7`, expected struct ConfigOption"},
        {R"({"id": "e", "name": "E", "category": "c", "current": "x", "choices": [["x", "X"]]})",
         "invalid length 2, expected struct ConfigChoice with 3 elements"},
    };
    for (const auto& c : options) {
        auto read = json::read_from_value<ConfigOption>(value(c.text));
        if (c.error.empty()) EXPECT_TRUE(read.ok()) << c.text << ": " << read.error();
        else EXPECT_EQ(read.ok() ? std::string("read") : read.error(), c.error) << c.text;
    }
    // The extra member "x" is ignored in a choice as well, and the comparison below shows that the
    // three known ones land in their own fields.
    auto choice = json::read_from_value<ConfigChoice>(value(R"({"value": "v", "name": "n", "description": "d", "x": 1})"));
    ASSERT_TRUE(choice.ok()) << choice.error();
    EXPECT_EQ(choice.value(), (ConfigChoice{"v", "n", "d"}));
    auto wrong = json::read_from_value<ConfigChoice>(value("null"));
    EXPECT_EQ(wrong.ok() ? std::string("read") : wrong.error(), "invalid type: null, expected struct ConfigChoice");
}

// In the last row the second element is too short and the third is a bare 7. The expected error is
// the one about length 2, so reading stops at the first bad element and the valid choice before it
// is not handed back.
TEST(SettingsViewRecord, ChoiceListsInOrderUntilOneFails) {
    const struct {
        std::string text, result;
        // Compared only when the list was read; the 0 in the failing row is not looked at.
        std::size_t count;
    } lists[] = {
        {"[]", "ok", 0},
        {R"([["v", "n", "d"], {"value": "w", "name": "m", "description": "e", "x": 1}])", "ok", 2},
        {R"([["v", "n", "d"], ["w", "m"], 7])", "invalid length 2, expected struct ConfigChoice with 3 elements", 0},
    };
    for (const auto& c : lists) {
        // The parsed value is a temporary that is gone after this statement, so the list checked
        // below must not refer into it.
        auto read = read_config_choice_list_from_array(value(c.text).as_array());
        EXPECT_EQ(read.ok() ? std::string("ok") : read.error(), c.result) << c.text;
        if (read.ok()) EXPECT_EQ(read->size(), c.count) << c.text;
    }
    // The values are given as b before a, so a reader that sorted them would fail here.
    auto ordered = read_config_choice_list_from_array(value(R"([["b", "B", ""], ["a", "A", ""]])").as_array());
    ASSERT_TRUE(ordered.ok()) << ordered.error();
    EXPECT_EQ(ordered->at(0).value, "b");
    EXPECT_EQ(ordered->at(1).value, "a");
}

}  // namespace
}  // namespace vantoril::agents
