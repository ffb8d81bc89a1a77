// The short lists the Codex session takes from its environment, history,
// pending requests, transcript and tools.
#include <gtest/gtest.h>

#include "agents/codex/codex_session.h"
#include "support/json_text.h"

namespace vantoril::agents {
namespace {

using test::parse_json;

// Names are matched whole, and order and duplicates survive: CODEX_HOME_X is left out, while both
// CODEX_HOME entries stay in their places.
TEST(CodexListBuilders, EnvironmentSelections) {
    const platform::VariableList env{
        {"CODEX_HOME", "/a"},   {"OPENAI_API_KEY", "sk-1"}, {"BRINMARSH_ISOLATED_ACCOUNT", "1"},
        {"MY_TOKEN_FILE", "t"}, {"api_key", "lower"},       {"EMPTY_KEY", ""},
        {"CODEX_HOME_X", "/x"}, {"CODEX_HOME", "/b"}};
    EXPECT_EQ(
        select_isolation_variables(env),
        (platform::VariableList{{"CODEX_HOME", "/a"}, {"BRINMARSH_ISOLATED_ACCOUNT", "1"}, {"CODEX_HOME", "/b"}}));
    // MY_TOKEN_FILE counts although the telling word stands in the middle of its name. The
    // lower-case api_key and the empty value add nothing.
    EXPECT_EQ(collect_secret_values(env), (std::vector<std::string>{"sk-1", "t"}));
    EXPECT_TRUE(select_isolation_variables({}).empty());
}

TEST(CodexListBuilders, ItemTextsTakeEveryStringTextWhateverTheType) {
    // An entry without a type still gives its text, while a numeric text is skipped. An object in
    // place of the array gives an empty list.
    EXPECT_EQ(
        collect_item_texts(parse_json(R"([{"type":"text","text":"a"},{"type":"image"},{"text":"b"},{"text":1}])")),
        (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(collect_item_texts(parse_json(R"({"text":"a"})")).empty());
}

TEST(CodexListBuilders, TurnRequestIdsAscending) {
    // The map is ordered by id, so 2, 5, 9 come out ascending although 9 is written first. Id 7
    // shows that the method is compared whole: "turn/started" merely begins with "turn/start".
    const std::map<std::uint64_t, std::string> pending{
        {9, "turn/interrupt"}, {2, "turn/start"}, {3, "thread/start"}, {5, "turn/steer"}, {7, "turn/started"}};
    EXPECT_EQ(collect_turn_request_ids(pending), (std::vector<std::uint64_t>{2, 5, 9}));
}

TEST(CodexListBuilders, LastSpeakerEntry) {
    using Lines = std::deque<CodexDisplayLine>;
    struct Case {
        Lines lines;
        std::optional<std::string> speaker, text;
    };
    const Case cases[] = {
        {{}, std::nullopt, std::nullopt},
        {{{"You", "q", {}}, {"Codex", "r", {}}, {"Tool", "t", {}}}, "Codex", "r"},
        {{{"Codex", "old", {}}, {"You", "q", {}}, {"Status", "s", {}}}, "You", "q"},
        {{{"Tool", "t", {}}}, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        // The result points to a line of the deque, or is null when neither You nor Codex has
        // spoken; taking the cases by reference keeps that deque alive.
        const CodexDisplayLine* line = find_last_speaker_entry(c.lines);
        EXPECT_EQ(line ? std::optional(line->speaker) : std::nullopt, c.speaker);
        EXPECT_EQ(line ? std::optional(line->text) : std::nullopt, c.text);
    }
}

// Names are compared as JSON values: the number 1 differs from the text "1", and a missing name
// equals a null one.
TEST(CodexListBuilders, DynamicToolListKeepsTheLastToolOfEachName) {
    EXPECT_FALSE(tool_name_differs(parse_json(R"({"name":"a","description":"1"})"), parse_json(R"({"name":"a"})")));
    EXPECT_TRUE(tool_name_differs(parse_json(R"({"name":"a"})"), parse_json(R"({"name":"b"})")));
    EXPECT_TRUE(tool_name_differs(parse_json(R"({"name":1})"), parse_json(R"({"name":"1"})")));
    EXPECT_FALSE(tool_name_differs(parse_json(R"({})"), parse_json(R"({"name":null})")));

    CodexSession session;
    session.catalogue_tools = {parse_json(R"({"name":"a","description":"first"})"), parse_json(R"({"name":"b"})")};
    session.plugin_tools = {parse_json(R"({"name":"a","description":"second"})")};
    prepare_codex_dynamic_tools(session);
    // The catalogue's "a" gives way to the plugin's later one, which keeps its later place, so the
    // order is b, a.
    ASSERT_EQ(session.dynamic_tools.size(), 2u);
    EXPECT_EQ(test::compact(session.dynamic_tools[0]), R"({"name":"b"})");
    EXPECT_EQ(test::compact(session.dynamic_tools[1]), R"({"description":"second","name":"a"})");
}

}  // namespace
}  // namespace vantoril::agents
