/*
 * Checks the small searches and filters over stored records: what starts again with the program,
 * which config options a list shows, how an agent's tasks read, and which option or rule a lookup
 * settles on. The tests feed literal records to free functions, many of them near misses in letter
 * case, spacing or one member. The filters keep the input's order, and the lookups take the first
 * match.
 */
#include <gtest/gtest.h>

#include "core/record_finders.h"

namespace vantoril::window {
namespace {

TEST(RecordFinders, StartupSelections) {
    std::vector<storage::ConversationProfile> kept(4);
    // The pairs are restore and startup_disabled in their four combinations. Only the first,
    // restore without startup_disabled, is to come back.
    const std::pair<bool, bool> flags[] = {{true, false}, {true, true}, {false, false}, {false, true}};
    for (std::size_t i = 0; i < kept.size(); ++i) {
        kept[i].agent_id = i;
        kept[i].runtime.restore = flags[i].first;
        kept[i].runtime.startup_disabled = flags[i].second;
    }
    auto restored = collect_restorable_conversations(kept);
    ASSERT_EQ(restored.size(), 1u);
    EXPECT_EQ(restored[0], kept[0]);

    std::vector<storage::LaunchProfile> profiles(3);
    profiles[0].name = "a";
    profiles[1].name = "b";
    profiles[1].startup = true;
    profiles[2].name = "c";
    profiles[2].startup = true;
    auto started = collect_startup_launch_profiles(profiles);
    ASSERT_EQ(started.size(), 2u);
    EXPECT_EQ(started[0].name, "b");
    EXPECT_EQ(started[1].name, "c");
}

struct Choice {
    std::string value;
};
// find_reasoning_effort_option reads the choices too, so this Option has them; ListFilters
// declares a narrower one of its own that hides it.
struct Option {
    std::string id;
    std::string category;
    std::vector<Choice> choices;
};

TEST(RecordFinders, ListFilters) {
    struct Option {
        std::string id;
        std::string category;
    };
    // The categories model, mode and thought_level go, Mode and MODEL included, and with an empty
    // category the id decides. "mode " and "modes" stay, as neither trimmed text nor a prefix
    // counts.
    const std::vector<Option> options = {{"a", "model"}, {"b", "Mode"}, {"c", "mode "}, {"d", "modes"},
                                         {"e", "thought_level"}, {"reasoningEffort", ""}, {"f", "MODEL"}};
    std::vector<std::string> kept;
    for (const Option& o : keep_listed_config_options(options)) kept.push_back(o.id);
    EXPECT_EQ(kept, (std::vector<std::string>{"c", "d"}));

    // Effort-like by category, or else by id, any ASCII case, the whole text.
    struct Row {
        std::string_view id, category;
        bool listed;
    };
    const Row rows[] = {
        {"x", "effort", false},          {"x", "Reasoning", false},        {"x", "REASONING_EFFORT", false},
        {"x", "reasoningeffort", false}, {"x", "Thinking_Level", false},   {"effort", "speed", false},
        {"ThoughT_Level", "", false},    {"x", "effort ", true},           {" effort", "other", true},
        {"x", "efforts", true},          {"reasoning-effort", "x", true},  {"x", "other", true},
    };
    for (const Row& r : rows) {
        const std::vector<Option> one = {{std::string(r.id), std::string(r.category)}};
        EXPECT_EQ(keep_listed_config_options(one).size(), r.listed ? 1u : 0u) << r.id << " / " << r.category;
    }

    manager::ManagedTask task;
    task.id = 42;
    task.title = "Ship it";
    task.state = manager::ManagedTaskState::Running;
    task.assignee_id = 7;
    manager::ManagedTask unassigned = task;
    unassigned.assignee_id.reset();
    const std::vector<manager::ManagedTask> two = {task, unassigned};
    // Agent 7 is the assignee of the first task, so it reads Task; the second has no assignee and
    // reads Review. For agent 9 even the first one reads Review.
    EXPECT_EQ(format_agent_task_lines(two, 7, 12),
              (std::vector<std::string>{"Task #42 \u00B7 Running\nShip it", "Review #42 \u00B7 Running\nShip it"}));
    EXPECT_EQ(format_agent_task_lines(two, 9, 12)[0], "Review #42 \u00B7 Running\nShip it");
    // Fifteen tasks against a limit of 12 leave 12 lines.
    const std::vector<manager::ManagedTask> fifteen(15, task);
    EXPECT_EQ(format_agent_task_lines(fifteen, 7, 12).size(), 12u);
}

TEST(RecordFinders, ReasoningEffortOption) {
    struct Row {
        std::string_view category, id;
        bool want;
    };
    // Here the category is compared with its case, unlike in the list filter above: Reasoning
    // fails unless the id matches by itself, as reasoningEffort does. The bare word effort, which
    // the list filter does recognise, does not count here.
    const Row rows[] = {
        {"reasoning", "x", true},       {"reasoning_effort", "", true}, {"thought_level", "", true},
        {"Reasoning", "x", false},      {"Reasoning", "reasoningEffort", true}, {"", "thinking_level", true},
        {"", "reasoning_effort", true}, {"effort", "effort", false},   {"model", "Reasoning_effort", false},
    };
    for (const Row& r : rows) EXPECT_EQ(is_reasoning_effort_option(r.category, r.id), r.want) << r.category << r.id;

    std::vector<Option> options = {{"model", "model", {{"high"}}},
                                   {"a", "reasoning", {{"low"}, {"medium"}}},
                                   {"b", "Reasoning", {{"high"}}},
                                   {"c", "thought_level", {{"high"}}},
                                   {"d", "reasoning", {{"high"}}}};
    // The walk passes model for its category, a for lacking high, b for its capital R, and takes c
    // before d. The wanted value is matched with its case too, so HIGH finds nothing.
    auto found = find_reasoning_effort_option<Option>(options, "high");
    ASSERT_TRUE(found);
    EXPECT_EQ(found->id, "c");
    EXPECT_FALSE(find_reasoning_effort_option<Option>(options, "HIGH"));
}

TEST(RecordFinders, ALinksRuleMatchesItInEveryMember) {
    using storage::Link;
    const Link a{storage::AgentId{1}, storage::AgentId{2}, "a", storage::LinkKind::Handoff, std::nullopt, std::nullopt};
    const Link c{storage::AgentId{3}, storage::AgentId{1}, "c", storage::LinkKind::Handoff, std::nullopt, std::nullopt};
    Link a_with_role = a;
    a_with_role.to_role = storage::Specialty::Reviewer;
    std::vector<storage::LinkRule> rules = {{a_with_role, "not this", storage::RuleTrigger::Approved, std::nullopt},
                                            {c, "first of c", storage::RuleTrigger::Blocked, std::nullopt},
                                            {c, "second of c", storage::RuleTrigger::Custom, std::nullopt}};
    // Rules 1 and 2 both carry c and the earlier one wins. The result points into the vector
    // itself, hence the comparison of addresses, and it holds only until the vector changes its
    // storage.
    EXPECT_EQ(find_link_rule(c, rules), &rules[1]);
    EXPECT_EQ(find_link_rule(a_with_role, rules), &rules[0]);
    // a and a_with_role differ in to_role alone, which is enough to keep rule 0 from matching a.
    EXPECT_EQ(find_link_rule(a, rules), nullptr);
}

}  // namespace
}  // namespace vantoril::window
