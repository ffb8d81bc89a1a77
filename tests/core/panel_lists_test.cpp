#include <gtest/gtest.h>

#include "json/text_reader.h"
#include "core/panel_lists.h"

namespace vantoril::window {
namespace {

AgentDeskFacts desk(std::string name, storage::WorkspaceId workspace, storage::GroupId room, std::uint64_t handle = 0) {
    AgentDeskFacts d;
    d.name = std::move(name);
    d.workspace_id = workspace;
    d.room_id = room;
    d.live_handle = handle;
    d.desk = DeskId{handle + 100};
    return d;
}

TEST(PanelLists, WorkspaceAgentRows) {
    storage::Workspace w;
    w.id = 1;
    w.groups = {"Build"};
    w.group_ids = {10, 11};
    std::vector<AgentDeskFacts> desks = {desk("other", 0, 10), desk("x", 1, 15), desk("Ada", 1, 10, 7),
                                         desk("Bo", 1, 11, 8)};
    auto rows = collect_workspace_agent_rows(desks, w);
    EXPECT_EQ(rows, (std::vector<WorkspaceAgentRow>{{"Ada", "Build", 7, DeskId{107}, 10}, {"Bo", "", 8, DeskId{108}, 11}}));
}

TEST(PanelLists, AccountChoiceLabels) {
    std::vector<storage::ProviderAccount> accounts = {
        {true, 1, "Work", storage::ProviderKind::Codex},  {false, 2, "Work", storage::ProviderKind::Codex},
        {false, 3, "Home", storage::ProviderKind::Claude}, {false, 4, "Blocked", storage::ProviderKind::Codex}};
    auto labels = collect_account_choice_labels(accounts, storage::ProviderKind::Codex,
                                                [](const storage::ProviderAccount& a) { return a.id != 4; });
    EXPECT_EQ(labels, (std::vector<std::pair<std::uint64_t, std::string>>{{1, "Work \u00B7 API billing"}, {2, "Work"}}));
}

TEST(PanelLists, ScopeStrings) {
    auto limits = json::parse(R"({"a":{"scope":"x"},"b":{},"c":{"scope":5},"d":{"scope":"y"},"e":"scope"})");
    ASSERT_TRUE(limits.ok());
    const std::string listed_a[] = {"a"};
    EXPECT_EQ(collect_scope_strings(*limits, listed_a), (std::vector<std::string>{"d"}));
    EXPECT_EQ(collect_scope_strings(*limits, {}), (std::vector<std::string>{"a", "d"}));
    auto only = json::parse(R"({"a":{"scope":"x"},"b":{},"c":{"scope":5}})");
    EXPECT_TRUE(collect_scope_strings(*only, listed_a).empty());
}

TEST(PanelLists, ToolCallSessionSkipsClosedDesks) {
    std::vector<AgentDeskFacts> desks = {desk("closed", 0, 0, 7), desk("open", 0, 0, 7), desk("bare", 0, 0, 8)};
    for (auto& d : desks) d.agent_id = 3;
    desks[0].closed = true;
    desks[0].provider_session_id = "old";
    desks[1].provider_session_id = "thread-1";
    EXPECT_EQ(provider_session_of_tool_call(desks, {{7, 3}, "call"}),
              (std::optional<ToolCallSession>{{"thread-1", 7, "call"}}));
    EXPECT_FALSE(provider_session_of_tool_call(desks, {{8, 3}, "call"}));  // no session id
    EXPECT_FALSE(provider_session_of_tool_call(desks, {{7, 4}, "call"}));
    desks[1].closed = true;
    EXPECT_FALSE(provider_session_of_tool_call(desks, {{7, 3}, "call"}));
}

TEST(PanelLists, RoomNamesIgnoreAsciiCaseOnly) {
    WorkspaceRoom room{"Build \u00C9quipe", 10, 7};
    struct Row {
        std::uint64_t workspace;
        std::string_view name;
        bool want;
    };
    const Row rows[] = {{7, "build \u00C9quipe", true}, {7, "BUILD \u00C9QUIPE", true}, {7, "build \u00E9quipe", false},
                        {8, "Build \u00C9quipe", false}, {7, "Build", false}};
    for (const Row& r : rows) EXPECT_EQ(room_name_matches(room, r.workspace, r.name), r.want) << r.name;
}

}  // namespace
}  // namespace vantoril::window
