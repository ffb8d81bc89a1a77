#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "json/text_reader.h"
#include "core/record_finders.h"

namespace vantoril::window {
namespace {

TEST(RecordFinders, PlanLinkDriftTextForm) {
    struct Row {
        PlanLinkDrift drift;
        std::string want;
    };
    const Row rows[] = {
        {PlanLinkCurrent{}, "current"},
        {PlanLinkDrifted{"ab", 7}, R"(drifted { current_content_revision: "ab", current_metadata_revision: 7 })"},
        {PlanLinkMissing{"Launch Plan", "AB12"},
         R"(missing { last_seen_title: "launch plan", last_seen_content_revision: "ab12" })"},
        {PlanLinkMissing{"say \"Hi\"\n", "x\\y"},
         R"(missing { last_seen_title: "say \"hi\"\n", last_seen_content_revision: "x\\y" })"},
        {PlanLinkMissing{"\x1B\u00C9", ""}, "missing { last_seen_title: \"\\u{1b}\u00C9\", last_seen_content_revision: \"\" }"},
    };
    for (const Row& r : rows) EXPECT_EQ(format_plan_link_drift(r.drift), r.want);
}

TEST(RecordFinders, StartupSelections) {
    std::vector<storage::ConversationProfile> kept(4);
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
    const std::vector<Option> options = {{"a", "model"}, {"b", "Mode"}, {"c", "mode "}, {"d", "modes"},
                                         {"e", "thought_level"}, {"reasoningEffort", ""}, {"f", "MODEL"}};
    std::vector<std::string> kept;
    for (const Option& o : keep_listed_config_options(options)) kept.push_back(o.id);
    EXPECT_EQ(kept, (std::vector<std::string>{"c", "d"}));

    auto tool = [](const char* name_json) { return json::parse(std::string(R"({"name":)") + name_json + "}").value(); };
    std::vector<json::Value> tools = {tool(R"("quarryden_plugin")"), tool(R"("quarryden_workspace")"),
                                      tool(R"("Quarryden_plugin")"), tool(R"("quarryden_plugins")"), tool("null")};
    const auto offered = keep_plugin_and_workspace_tools(tools);
    ASSERT_EQ(offered.size(), 2u);
    EXPECT_EQ(offered[1].find("name")->as_string(), "quarryden_workspace");

    manager::ManagedTask task;
    task.id = 42;
    task.title = "Ship it";
    task.state = manager::ManagedTaskState::Running;
    task.assignee_id = 7;
    manager::ManagedTask unassigned = task;
    unassigned.assignee_id.reset();
    const std::vector<manager::ManagedTask> two = {task, unassigned};
    EXPECT_EQ(format_agent_task_lines(two, 7, 12),
              (std::vector<std::string>{"Task #42 \u00B7 Running\nShip it", "Review #42 \u00B7 Running\nShip it"}));
    EXPECT_EQ(format_agent_task_lines(two, 9, 12)[0], "Review #42 \u00B7 Running\nShip it");
    const std::vector<manager::ManagedTask> fifteen(15, task);
    EXPECT_EQ(format_agent_task_lines(fifteen, 7, 12).size(), 12u);
}

TEST(RecordFinders, ReasoningEffortOption) {
    struct Row {
        std::string_view category, id;
        bool want;
    };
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
    auto found = find_reasoning_effort_option<Option>(options, "high");
    ASSERT_TRUE(found);
    EXPECT_EQ(found->id, "c");
    EXPECT_FALSE(find_reasoning_effort_option<Option>(options, "HIGH"));
}

TEST(RecordFinders, PendingApprovalsOfOneAgent) {
    std::map<std::string, Notice> pending;
    auto add = [&](std::string key, AgentIncarnation agent) {
        Notice n;
        n.key = key;
        n.source = RequestNoticeSource{agent, "", "", "", {}};
        pending[key] = n;
    };
    add("c", {1, 2});
    add("a", {1, 2});
    add("b", {1, 3});
    add("d", {2, 2});
    Notice task;
    task.source = TaskNoticeSource{1};
    pending["e"] = task;
    auto found = collect_pending_approvals_of_agent(pending, {1, 2});
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].key, "a");
    EXPECT_EQ(found[1].key, "c");
}

TEST(RecordFinders, CollaborationCandidates) {
    std::vector<CollaborationCandidate> candidates = {{1, 64, 10}, {2, 65, 10}, {3, 66, 10}};
    storage::Graph graph;
    graph.positions[1] = {10, 5, 6};
    graph.positions[2] = {11, 7, 8};  // placed in another room
    EXPECT_EQ(collect_room_candidate_positions(candidates, graph),
              (std::vector<std::pair<std::uint64_t, std::pair<std::uint16_t, std::uint16_t>>>{{64, {5, 6}}}));
    auto labels = collect_candidate_specialty_labels(
        candidates, [](std::uint64_t agent) { return agent == 2 ? std::string() : "Builder"; });
    EXPECT_EQ(labels, (std::vector<std::pair<std::uint64_t, std::string>>{{64, "Builder"}, {66, "Builder"}}));
    EXPECT_EQ(collect_other_candidate_ids(candidates, 2), (std::vector<std::uint64_t>{64, 66}));
}

TEST(RecordFinders, RoutedLinksCountOnlyLinksInsideTheRoom) {
    using storage::Link;
    std::vector<CollaborationCandidate> candidates = {{1, 64, 10}, {2, 65, 10}, {3, 66, 10}};
    const Link a{1, 2, "a", storage::LinkKind::Handoff, std::nullopt, std::nullopt};
    const Link outside{1, 9, "out", storage::LinkKind::Handoff, std::nullopt, std::nullopt};
    const Link b{2, 3, "b", storage::LinkKind::Collaborate, std::nullopt, std::nullopt};
    const Link c{3, 1, "c", storage::LinkKind::Handoff, std::nullopt, std::nullopt};
    Link a_with_role = a;
    a_with_role.to_role = storage::Specialty::Reviewer;
    std::vector<Link> links = {a, outside, b, c};
    std::vector<storage::LinkRule> rules = {{a_with_role, "not this", storage::RuleTrigger::Approved, std::nullopt},
                                            {c, "first of c", storage::RuleTrigger::Blocked, std::nullopt},
                                            {c, "second of c", storage::RuleTrigger::Custom, std::nullopt},
                                            {outside, "out", storage::RuleTrigger::Custom, std::nullopt}};
    auto routed = collect_routed_links_with_rules(links, candidates, rules);
    ASSERT_EQ(routed.size(), 1u);
    EXPECT_EQ(routed[0].first, 2u);  // a and b come before c; the outside link does not count
    EXPECT_EQ(routed[0].second, &rules[1]);
    EXPECT_EQ(find_link_rule(a_with_role, rules), &rules[0]);
    EXPECT_EQ(find_link_rule(a, rules), nullptr);
}

TEST(RecordFinders, CapabilityLists) {
    const std::string long_text(129, 'x');
    const std::string max_text(128, 'x');
    struct Row {
        std::string text;
        std::optional<std::vector<std::string>> want;
    };
    const std::vector<Row> rows = {
        {"[]", std::vector<std::string>{}},
        {R"(["read","write"])", std::vector<std::string>{"read", "write"}},
        {"[\"" + max_text + "\"]", std::vector<std::string>{max_text}},
        {"[\"ok\",\"" + long_text + "\"]", std::nullopt},
        {R"(["ok",""])", std::nullopt},
        {R"(["ok",5])", std::nullopt},
        {R"({"a":"b"})", std::nullopt},
    };
    for (const Row& r : rows) {
        auto value = json::parse(r.text);
        ASSERT_TRUE(value.ok());
        EXPECT_EQ(read_capability_list(*value), r.want) << r.text;
    }
}

TEST(RecordFinders, RotatesOffsetsAboutTheCentre) {
    const Vec2 offsets[] = {{-4, -2}, {0, 2}, {4, -2}};
    auto same = rotate_offsets_about_rect_center({0, 0, 20, 10}, 0.0f, offsets);
    ASSERT_EQ(same.size(), 3u);
    EXPECT_FLOAT_EQ(same[0].x, 6.0f);
    EXPECT_FLOAT_EQ(same[0].y, 3.0f);
    auto turned = rotate_offsets_about_rect_center({0, 0, 20, 10}, std::numbers::pi_v<float>, offsets);
    EXPECT_NEAR(turned[0].x, 14.0f, 1e-4);
    EXPECT_NEAR(turned[0].y, 7.0f, 1e-4);
    EXPECT_NEAR(turned[1].x, 10.0f, 1e-4);
    EXPECT_NEAR(turned[1].y, 3.0f, 1e-4);
    auto quarter = rotate_offsets_about_rect_center({0, 0, 20, 10}, std::numbers::pi_v<float> / 2, offsets);
    EXPECT_NEAR(quarter[2].x, 12.0f, 1e-4);  // (4, −2) turns to (2, 4)
    EXPECT_NEAR(quarter[2].y, 9.0f, 1e-4);
}

}  // namespace
}  // namespace vantoril::window
