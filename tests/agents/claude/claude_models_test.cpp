// Claude model and effort choices.
#include <gtest/gtest.h>

#include "agents/claude/claude_models.h"

namespace vantoril::agents {
namespace {

// First entry of every list the effort tests expect, even when no levels are known. It stands for
// no override at all.
const ConfigChoice auto_choice{"auto", "Model default",
                               "Clears the session override; Claude Code uses the model's default or your saved "
                               "effort level."};

TEST(ClaudeModelChoice, ResolvesReportedModel) {
    const std::vector<SessionChoice> models = {{"default", "Default"}, {"sonnet", "Sonnet"}, {"opus", "Opus"}};
    // "opus" and "opus-4" both occur in "claude-opus-4-20250514", so the longer one is chosen.
    // "opus[1m]" is longer still but does not occur there: length decides between matches, not
    // between all choices.
    const std::vector<SessionChoice> longer = {{"opus", "Opus"}, {"opus[1m]", "Opus 1M"}, {"opus-4", "Opus 4"}};
    struct Case {
        const char* name;
        std::vector<SessionChoice> models;
        std::string current;
        std::string reported;
        std::string expected;
    };
    // A current value is kept when it is offered and matches the report. "haiku" is not in the
    // list, so "claude-sonnet-4" moves the choice to "sonnet". A current "default" stays although
    // the reported name does not contain it.
    const std::vector<Case> cases = {
        {"contains sonnet in any case", models, "", "Claude-SONNET-4-5", "sonnet"},
        {"default stays default", models, "default", "claude-sonnet-4-5", "default"},
        {"current kept when it matches", models, "opus", "claude-opus-4", "opus"},
        {"current replaced when it does not match", models, "opus", "claude-sonnet-4", "sonnet"},
        {"an unoffered current value does not stick", models, "haiku", "claude-sonnet-4", "sonnet"},
        {"no match keeps the reported text", models, "", "mock-model", "mock-model"},
        {"longest value wins", longer, "", "claude-opus-4-20250514", "opus-4"},
        {"equal length: the later one wins", std::vector<SessionChoice>{{"a1", ""}, {"b1", ""}}, "", "x-a1-b1", "b1"},
        {"exact equality matches default too", models, "", "default", "default"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(resolve_claude_model_choice(c.models, c.current, c.reported), c.expected) << c.name;
}

// The choice comes first and the reported model second: the choice must occur in the report, in
// any case. "default" is the exception and needs equality, or a model with that word in its name
// would select it.
TEST(ClaudeModelChoice, MatchRule) {
    EXPECT_TRUE(claude_model_matches("default", "default"));
    EXPECT_FALSE(claude_model_matches("default", "the-default-model"));
    EXPECT_TRUE(claude_model_matches("", "anything"));
    EXPECT_TRUE(claude_model_matches("Opus", "claude-opus-4"));
    EXPECT_FALSE(claude_model_matches("haiku", "claude-opus-4"));
}

TEST(ClaudeEffortChoices, LevelsOfModelOrUnion) {
    const std::map<std::string, std::vector<std::string>> levels = {
        {"opus", {"low", "medium", "high", "max"}}, {"sonnet", {"low", "high"}}, {"haiku", {}}};
    // Builds the expected list: the auto entry, then each level as both id and label with no
    // description.
    auto of = [](std::vector<std::string> texts) {
        std::vector<ConfigChoice> out{auto_choice};
        for (auto& t : texts) out.push_back({t, t, ""});
        return out;
    };
    EXPECT_EQ(claude_effort_choices(levels, "sonnet"), of({"low", "high"}));
    // Empty list and unknown model: union in ascending key order (haiku, opus, sonnet).
    EXPECT_EQ(claude_effort_choices(levels, "haiku"), of({"low", "medium", "high", "max"}));
    // Key "a" comes before "b" and gives y and z; "b" then adds just x, because y is already
    // there. Levels keep the order of their first appearance.
    EXPECT_EQ(claude_effort_choices({{"b", {"x", "y"}}, {"a", {"y", "z"}}}, "c"), of({"y", "z", "x"}));
    EXPECT_EQ(claude_effort_choices({}, "opus"), of({}));
}

// An empty result means that no override is set, so "auto" must not come through as a level name.
TEST(ClaudeEffortOverride, AutoAndEmptyClear) {
    EXPECT_EQ(claude_effort_override("auto"), "");
    EXPECT_EQ(claude_effort_override(""), "");
    EXPECT_EQ(claude_effort_override("high"), "high");
}

}  // namespace
}  // namespace vantoril::agents
