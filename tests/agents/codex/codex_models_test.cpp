/*
 * Reads one fixed page of provider models and checks what the session settings make of it: which
 * model is current, which may be chosen, which reasoning effort is kept and how the settings are
 * described. Where a test needs a catalogue, catalogue() fills the models and the choices but
 * leaves model and effort unset, so the default model gpt-a is current until a test names another.
 * A refused change must leave the old setting in place. The slash command and the settings a
 * provider reports are parsed without the catalogue.
 */
#include <gtest/gtest.h>

#include "agents/codex/codex_models.h"
#include "json/text_reader.h"
#include "support/json_text.h"

namespace vantoril::agents {
namespace {

// Both readers get the same page, so a difference between models and model_choices comes from
// their rules. Each entry covers a case: gpt-a is the default with two usable efforts among four,
// gpt-b has a string where isDefault wants a boolean, gpt-hidden lacks a display name, and the
// last entry lacks a model id.
CodexModelSettings catalogue() {
    CodexModelSettings settings;
    auto page = test::parse_json(R"({"data":[
        {"model":"gpt-a","displayName":"A","isDefault":true,"defaultReasoningEffort":"medium",
         "supportedReasoningEfforts":[{"reasoningEffort":"low","description":"Fast"},
                                      {"reasoningEffort":"medium"},{"reasoningEffort":""},{"description":"x"}]},
        {"model":"gpt-b","displayName":"B","isDefault":"true",
         "supportedReasoningEfforts":[{"reasoningEffort":"high","description":"Deep"}]},
        {"model":"gpt-hidden","supportedReasoningEfforts":[{"reasoningEffort":"low"}]},
        {"displayName":"no id"}
    ]})");
    settings.models = read_codex_model_page(page);
    settings.model_choices = read_codex_model_choice_page(page);
    return settings;
}

TEST(CodexModelCatalogue, ReadsModelsAndChoicesWithTheirOwnRules) {
    auto settings = catalogue();
    ASSERT_EQ(settings.models.size(), 3u);
    EXPECT_TRUE(settings.models[0].is_default);
    EXPECT_FALSE(settings.models[1].is_default);  // "true" as a string is not the boolean
    EXPECT_EQ(settings.models[0].default_effort, "medium");
    // Of the four efforts listed for gpt-a, the one with an empty name and the one with no name
    // are dropped, which leaves low and medium in page order.
    ASSERT_EQ(settings.models[0].efforts.size(), 2u);
    EXPECT_EQ(settings.models[0].efforts[1], (CodexEffortOption{"medium", ""}));
    // A model without a display name can be current but is not offered for choosing.
    EXPECT_EQ(settings.model_choices, (std::vector<CodexModelChoice>{{"gpt-a", "A"}, {"gpt-b", "B"}}));
    // An object where the data array belongs gives an empty list.
    EXPECT_TRUE(read_codex_model_page(test::parse_json(R"({"data":{}})")).empty());
}

TEST(CodexModelCatalogue, CurrentModelIgnoresCaseButChoosingNeedsTheExactId) {
    auto settings = catalogue();
    ASSERT_NE(current_codex_model(settings), nullptr);
    EXPECT_EQ(current_codex_model(settings)->model, "gpt-a");  // the default
    // The lookup trims and folds case, so "  GPT-B " finds gpt-b while the setting keeps its own
    // spelling.
    settings.model = "  GPT-B ";
    ASSERT_NE(current_codex_model(settings), nullptr);
    EXPECT_EQ(current_codex_model(settings)->model, "gpt-b");
    auto refused = set_codex_session_model(settings, "GPT-B");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "Model is not advertised by this provider");
    EXPECT_EQ(settings.model, "  GPT-B ");
    settings.model = "gpt-hidden";
    EXPECT_EQ(current_codex_model(settings)->model, "gpt-hidden");
    // Without a display name gpt-hidden is in models but not in model_choices, and choosing goes
    // by the latter.
    EXPECT_FALSE(set_codex_session_model(settings, "gpt-hidden"));
}

TEST(CodexModelCatalogue, ChoosingAModelKeepsOnlyAnEffortItOffers) {
    auto settings = catalogue();
    // gpt-a offers low, so both values survive the first choice. gpt-b offers high alone, so the
    // second choice clears effort to the empty string and reported_effort to no value.
    settings.effort = "low";
    settings.reported_effort = "low";
    ASSERT_TRUE(set_codex_session_model(settings, "gpt-a"));
    EXPECT_EQ(settings.effort, "low");
    EXPECT_EQ(settings.reported_effort, "low");
    ASSERT_TRUE(set_codex_session_model(settings, "gpt-b"));
    EXPECT_EQ(settings.effort, "");
    EXPECT_EQ(settings.reported_effort, std::nullopt);
}

TEST(CodexEffort, MatchingSentences) {
    std::vector<CodexEffortOption> options = {{"low", ""}, {"medium", ""}, {"high", ""}};
    struct Case {
        std::vector<CodexEffortOption> options;
        const char* level;
        const char* expected;
        bool ok;
    };
    // A match returns the advertised spelling, not the typed one: "HIGH" gives "high". A blank
    // level, an unknown level and an empty list of options each have their own sentence.
    std::vector<Case> cases = {
        {options, "HIGH", "high", true},
        {options, "  medium ", "medium", true},
        {options, "   ", "Name a level: low, medium, high. The setting is unchanged.", false},
        {options, "extreme", "extreme is not an advertised reasoning effort. Codex offers low, medium, high. The setting is unchanged.", false},
        {{}, "low", "Codex has not advertised reasoning efforts for this model. The setting is unchanged.", false},
    };
    for (const auto& c : cases) {
        auto matched = match_codex_effort(c.options, c.level);
        ASSERT_EQ(matched.ok(), c.ok) << c.level;
        EXPECT_EQ(c.ok ? *matched : matched.error(), c.expected);
    }
}

TEST(CodexEffort, SettingKeepsTheOldEffortOnFailure) {
    auto settings = catalogue();
    ASSERT_TRUE(set_codex_reasoning_effort(settings, "LOW"));
    EXPECT_EQ(settings.effort, "low");
    // The current model is the default gpt-a, so high is refused although gpt-b offers it.
    EXPECT_FALSE(set_codex_reasoning_effort(settings, "high"));
    EXPECT_EQ(settings.effort, "low");
}

TEST(CodexEffort, SlashCommandTable) {
    struct Case {
        const char* text;
        std::optional<EffortSlashCommand> expected;
    };
    // Three results are kept apart: no value means the text is not this command, a command without
    // a level is a bare /effort, and an empty level means that more than one word followed.
    std::vector<Case> cases = {
        {"/effort", EffortSlashCommand{}},
        {"/effort    ", EffortSlashCommand{}},
        {"  /effort high", EffortSlashCommand{std::string("high")}},
        {"/effort high low", EffortSlashCommand{std::string()}},
        {"/efforts high", std::nullopt},
        {"", std::nullopt},
        {"please /effort high", std::nullopt},
        {"/effort\u00a0high\u3000", EffortSlashCommand{std::string("high")}},  // Unicode white space
        {"/effort\thigh\n", EffortSlashCommand{std::string("high")}},
        {"/effort\u00e9", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_effort_slash_command(c.text), c.expected) << c.text;

    // Two further words give the empty level, refused with the list of efforts.
    auto settings = catalogue();
    auto command = parse_effort_slash_command("/effort a b");
    auto refused = set_codex_reasoning_effort(settings, *command->level);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "Name a level: low, medium. The setting is unchanged.");
}

TEST(CodexEffort, Descriptions) {
    auto settings = catalogue();
    EXPECT_EQ(describe_codex_model(settings),
              "Reasoning effort: provider default (medium). gpt-a advertises:\nlow \u2014 Fast\nmedium");
    settings.effort = "low";
    settings.reported_effort = "low";
    // The first 58 characters end inside "advertises", just far enough to cover the effort, its
    // source and the model.
    EXPECT_EQ(describe_codex_model(settings).substr(0, 58),
              "Reasoning effort: low (reported by this session). gpt-a ad");

    CodexModelSettings empty;
    EXPECT_EQ(describe_codex_model(empty),
              "Reasoning effort: provider default. the provider default model has advertised no effort choices, so "
              "/effort <level> cannot be applied.");
    empty.model = "custom";
    empty.effort = "high";
    EXPECT_EQ(describe_codex_model(empty),
              "Reasoning effort: high. custom has advertised no effort choices, so /effort <level> cannot be applied.");
}

TEST(CodexReportedSettings, ReadsTopLevelThenThreadMembers) {
    auto top = read_reported_model_and_effort(test::parse_json(R"({"model":" m1 ","reasoningEffort":"high","thread":{"model":"m2"}})"));
    EXPECT_EQ(top.model, "m1");
    EXPECT_EQ(top.effort, "high");
    // A model that is not a string falls through to the thread's member, and a blank effort counts
    // as none.
    auto nested = read_reported_model_and_effort(test::parse_json(R"({"model":7,"thread":{"model":"m2","reasoningEffort":"  "}})"));
    EXPECT_EQ(nested.model, "m2");
    EXPECT_EQ(nested.effort, std::nullopt);
}

}  // namespace
}  // namespace vantoril::agents
