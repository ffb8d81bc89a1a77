// The "New tab" body's model: starting texts, the default builder, the
// builder options and the request.
#include "shell/new_tab_dialog.h"

#include <algorithm>

#include <gtest/gtest.h>

#include <vector>

namespace vantoril::window {
namespace {

using Agent = TabBuilderChoice::Agent;
using NewAgent = TabBuilderChoice::NewAgent;

// The provider name is fixed, so each label built from these entries has "Codex" after the agent's
// name.
NewTabAgentEntry entry(std::string name, std::size_t session, bool busy) {
    return {std::move(name), "Codex", session, busy};
}

// The rows pin an order of preference: an idle agent, then the first provider in the given order,
// then no builder. A busy agent is passed over even when it is the only one.
TEST(NewTabDialog, DefaultBuilderOnlyWhileNoneIsChosen) {
    struct Case {
        const char* name;
        std::vector<NewTabAgentEntry> agents;
        std::vector<providers::ProviderCli> providers;
        TabBuilderChoice expected;
    };
    const Case cases[] = {
        {"first idle agent", {entry("A", 3, true), entry("B", 5, false)}, {providers::ProviderCli::KiroCli}, {Agent{5}}},
        {"all busy: first provider",
         {entry("A", 3, true)},
         {providers::ProviderCli::Cursor, providers::ProviderCli::Codex},
         {NewAgent{providers::ProviderCli::Cursor}}},
        {"all busy, no provider", {entry("A", 3, true)}, {}, {}},
        {"nothing at all", {}, {}, {}},
    };
    for (const Case& c : cases) {
        // Each row needs a fresh dialog: a builder left from the row before would count as chosen
        // and would not be replaced.
        NewTabDialog d;
        choose_default_builder(d, c.agents, c.providers);
        EXPECT_EQ(d.builder, c.expected) << c.name;
    }
    NewTabDialog chosen;
    chosen.builder.value = Agent{3};  // a busy agent, chosen explicitly
    // Agent 5 is idle and would be the default, so keeping the busy agent 3 shows that an existing
    // choice wins.
    choose_default_builder(chosen, std::vector{entry("A", 3, true), entry("B", 5, false)}, {});
    EXPECT_EQ(chosen.builder, TabBuilderChoice{Agent{3}});
}

TEST(NewTabDialog, OptionsAndRequest) {
    // Ada has session 0, which is a real session: Agent{0} further down must count as a chosen
    // builder, not as none.
    const std::vector<NewTabAgentEntry> agents = {entry("Ada", 0, false), entry("Bo", 2, true)};
    const std::vector<providers::ProviderCli> providers = {providers::ProviderCli::ClaudeCode};
    const std::vector<BuilderOption> options = builder_options(agents, providers);
    ASSERT_EQ(options.size(), 3u);
    EXPECT_EQ(options[0].label, "Ada \u00B7 Codex");
    EXPECT_EQ(options[1].label, "Bo \u00B7 Codex \u00B7 busy");
    EXPECT_EQ(options[2].label, "New Claude Code agent");
    EXPECT_EQ(options[2].value, TabBuilderChoice{NewAgent{providers::ProviderCli::ClaudeCode}});
    EXPECT_TRUE(builder_options({}, {}).empty());
    // Every kind in its stored order, by its builder name.
    const std::vector<providers::ProviderCli> every = {providers::ProviderCli::Codex, providers::ProviderCli::KiroCli,
                                                      providers::ProviderCli::Cursor, providers::ProviderCli::OpenCode,
                                                      providers::ProviderCli::ClaudeCode};
    std::vector<std::string> labels;
    // With no agents the options are the providers alone, so a label's position is its provider's
    // position in the input; Cursor stands third in both.
    for (const BuilderOption& o : builder_options({}, every)) labels.push_back(o.label);
    EXPECT_EQ(labels, (std::vector<std::string>{"New Codex agent", "New Kiro agent", "New Cursor agent",
                                                "New OpenCode agent", "New Claude Code agent"}));

    NewTabDialog d;
    d.description = " \n\t ";
    // A builder is set, so only the blank description can disable the button here; the next block
    // swaps the two conditions.
    d.builder.value = Agent{0};
    EXPECT_FALSE(build_tab_enabled(d)) << "blanks only";
    EXPECT_FALSE(build_tab_request(d).has_value());
    d.description = "  a log tab \n";
    d.builder = {};
    EXPECT_FALSE(build_tab_enabled(d)) << "no builder";
    d.builder.value = Agent{0};
    // The request carries the description with blanks cut from both ends, while the spaces inside
    // it stay.
    EXPECT_EQ(build_tab_request(d), (NewTabRequest{"a log tab", TabBuilderChoice{Agent{0}}}));
    EXPECT_EQ(d.description, "  a log tab \n") << "the field keeps what was typed";

    const auto& texts = new_tab_starting_texts();
    EXPECT_EQ(texts[0].name, "Log viewer");
    EXPECT_EQ(texts[5].name, "Dashboard page");
    // Only the words around the port are compared; the number between them can change without
    // breaking the test.
    EXPECT_TRUE(std::string_view(texts[4].text).starts_with("Make a tab called \"preview\" that shows http://127.0.0.1:"));
    EXPECT_TRUE(std::string_view(texts[4].text).ends_with(" as a page, and tell me how to change the address later."));
}

// Three paragraphs one empty line apart, ending in a line feed; "<name>" as
// written; the request follows with nothing between.
TEST(NewTabDialog, TheTabBuildingInstructionAndTheRequestAfterIt) {
    const std::string_view text = tab_building_instruction();
    EXPECT_TRUE(text.starts_with("You are building a custom tab for this Polvane workspace. A tab is a workspace "
                                 "plugin: either an MCP server over stdio"));
    EXPECT_TRUE(text.ends_with("or whichever interpreter the workspace already uses.\n\nThe user's request:\n"));
    std::size_t breaks = 0;
    // The search goes on two characters past each hit, so the two line feeds of one break are
    // counted once.
    for (std::size_t at = text.find("\n\n"); at != std::string_view::npos; at = text.find("\n\n", at + 2)) ++breaks;
    EXPECT_EQ(breaks, 2u);
    // Two breaks of two line feeds and the one at the end make 2 * 2 + 1 = 5, so no paragraph has
    // a line feed inside it.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 5);
    EXPECT_NE(text.find("Views are JSON: {\"title\", \"blocks\": [...], \"refresh_every\": seconds}"), std::string_view::npos);
    EXPECT_NE(text.find("(1) create the folder .polvane/tabs/<name>/ in the workspace;"), std::string_view::npos);
    EXPECT_NE(text.find("call quarryden_plugin with {\"operation\": \"scan\"}"), std::string_view::npos);
    // The two texts are simply joined: the instruction's last line feed is what puts the request
    // on a line of its own.
    EXPECT_EQ(tab_request_prompt("a log tab"), std::string(text) + "a log tab");
    EXPECT_EQ(tab_request_sent("Ada"), "Tab request sent to Ada. The tab appears in the strip when the agent registers it.");
}

}  // namespace
}  // namespace vantoril::window
