/*
 * Checks how an agent name is turned into exactly one agent, first through whole role and link
 * requests and then through resolve_agent_by_name alone. A request starts as JSON text, passes
 * through the manager's reader and is then applied to a Graph held by the test. The refused
 * requests and the accepted one share that graph, so the last step relies on the refusals having
 * left it untouched.
 */
#include "collaboration/collaboration_tool.h"

#include <gtest/gtest.h>

#include "json/text_reader.h"
#include "json/writer.h"

namespace vantoril::campus {
namespace {

// Ada (1) and Bo (2) in room 10, Cy (3) in room 20, Dee (4) in room 10 unavailable.
std::vector<ToolAgent> agents() {
    return {{AgentId{1}, "Ada", storage::GroupId{10}, true}, {AgentId{2}, "Bo", storage::GroupId{10}, true}, {AgentId{3}, "Cy", storage::GroupId{20}, true}, {AgentId{4}, "Dee", storage::GroupId{10}, false}};
}

json::Value args(const std::string& text) { return json::parse(text).value(); }

// Twins in the scope fail every request that names them, before any change;
// empty roles clear the agent's specialties.
TEST(CollaborationTool, TwinNamesFailAndEmptyRolesClear) {
    const std::string unresolved =
        "Agent name must identify exactly one active agent in this manager's scope; call quarryden_inspect";
    auto twins = agents();
    // This Bo is in room 20 and the other in room 10. The manager below carries no room, so both
    // are in reach and the name fits two agents.
    twins.push_back({AgentId{5}, "Bo", storage::GroupId{20}, true});
    Graph graph;
    // Seeded so that the graph is not empty: a refused request that wiped specialties would show
    // against the copy, and the clearing request has an entry to remove.
    graph.specialties[storage::AgentId{1}] = SpecialtySet{Specialty::Builder};
    const Graph before = graph;
    std::vector<storage::LabelAuthor> authors;
    const CollaborationToolCaller manager{AgentId{1}, std::nullopt};
    for (const char* text : {R"({"operation":"set_roles","agent":"Bo","roles":["builder"],"expected_revision":"r"})",
                             R"({"operation":"add_link","from_agent":"Ada","to_agent":"Bo","kind":"handoff","expected_revision":"r"})",
                             R"({"operation":"remove_link","from_agent":"Bo","to_agent":"Ada","kind":"collaborate","expected_revision":"r"})"}) {
        auto request = manager::read_collaboration_request_from_value(args(text));
        ASSERT_TRUE(request.ok()) << request.error();
        auto result = apply_collaboration_request(twins, manager, graph, authors, *request);
        EXPECT_EQ(result.ok() ? std::string() : result.error(), unresolved) << text;
        EXPECT_EQ(graph, before) << text;
    }
    auto clear = manager::read_collaboration_request_from_value(
        args(R"({"operation":"set_roles","agent":"Ada","roles":[],"expected_revision":"r"})"));
    ASSERT_TRUE(clear.ok());
    auto cleared = apply_collaboration_request(twins, manager, graph, authors, *clear);
    ASSERT_TRUE(cleared.ok()) << cleared.error();
    // The reply is compared as exact text, so a change in key order or spacing fails here too.
    EXPECT_EQ(json::write_compact(*cleared), R"({"agent":"Ada","agent_id":1,"operation":"set_roles","roles":[]})");
    // The key itself must be gone. An empty set left under agent 1 would still make contains
    // return true.
    EXPECT_FALSE(graph.specialties.contains(storage::AgentId{1}));
}

TEST(CollaborationTool, RoomScopeFindsOnlyItsRoom) {
    EXPECT_EQ(resolve_agent_by_name(agents(), storage::GroupId{10}, "Cy").error(),
              "Agent name must identify exactly one active agent in this manager's scope; call quarryden_inspect");
    // The same name that fails for room 10 resolves to agent 3 once no room narrows the search.
    EXPECT_EQ(resolve_agent_by_name(agents(), std::nullopt, "Cy").value(), AgentId{3});
    auto twins = agents();
    twins.push_back({AgentId{5}, "Bo", storage::GroupId{20}, true});
    EXPECT_FALSE(resolve_agent_by_name(twins, std::nullopt, "Bo").ok());
}

}  // namespace
}  // namespace vantoril::campus
