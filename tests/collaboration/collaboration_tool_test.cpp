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

std::string revision_of(const storage::Workspace& w) {
    return "rev-" + std::to_string(w.collaboration.links.size()) + "-" + std::to_string(w.collaboration.specialties.size());
}

json::Value args(const std::string& text) { return json::parse(text).value(); }

struct Case {
    const char* name;
    CollaborationToolCaller caller;
    std::string arguments;  // expected_revision is added
    std::string expected;   // "" applies
};

// A manager edits any agent and route of its scope; a room manager's names
// resolve only in its room.
TEST(CollaborationTool, AManagerEditsTheAgentsAndRoutesOfItsScope) {
    const CollaborationToolCaller workspace_manager{AgentId{1}, std::nullopt};
    const CollaborationToolCaller room_manager{AgentId{1}, storage::GroupId{10}};
    const std::string unresolved =
        "Agent name must identify exactly one active agent in this manager's scope; call quarryden_inspect";
    const std::vector<Case> cases = {
        {"own roles", workspace_manager, R"("operation":"set_roles","agent":"Ada","roles":["reviewer","builder"])",
         ""},
        {"a worker's roles", workspace_manager, R"("operation":"set_roles","agent":"Bo","roles":["builder"])", ""},
        {"a worker's roles in the managed room", room_manager,
         R"("operation":"set_roles","agent":"Bo","roles":[])", ""},
        {"roles of an agent out of the managed room", room_manager,
         R"("operation":"set_roles","agent":"Cy","roles":[])", unresolved},
        {"collaborate link between two workers", workspace_manager,
         R"("operation":"add_link","from_agent":"Bo","to_agent":"Cy","kind":"collaborate","label":"pair")", ""},
        {"handoff by the room's manager", room_manager,
         R"("operation":"add_link","from_agent":"Ada","to_agent":"Bo","kind":"handoff")", ""},
        {"handoff out of the managed room", room_manager,
         R"("operation":"add_link","from_agent":"Ada","to_agent":"Cy","kind":"handoff")", unresolved},
        {"handoff by the workspace manager", workspace_manager,
         R"("operation":"add_link","from_agent":"Bo","to_agent":"Cy","kind":"handoff")", ""},
        {"label with a control character", workspace_manager,
         R"("operation":"add_link","from_agent":"Ada","to_agent":"Bo","kind":"collaborate","label":"a\u001bb")",
         "Link labels must be at most 100 bytes without control characters"},
        {"label over 100 bytes", workspace_manager,
         R"("operation":"add_link","from_agent":"Ada","to_agent":"Bo","kind":"collaborate","label":")" +
             std::string(101, 'x') + "\"",
         "Link labels must be at most 100 bytes without control characters"},
        {"an unavailable agent", workspace_manager,
         R"("operation":"add_link","from_agent":"Ada","to_agent":"Dee","kind":"collaborate")", unresolved},
        {"names match exactly", workspace_manager, R"("operation":"set_roles","agent":"ada","roles":[])",
         unresolved},
        {"trailing spaces do not match", workspace_manager,
         R"("operation":"add_link","from_agent":"Ada ","to_agent":"Bo","kind":"collaborate")", unresolved},
        {"removing a route that does not exist", workspace_manager,
         R"("operation":"remove_link","from_agent":"Bo","to_agent":"Cy","kind":"collaborate")",
         "Collaboration route not found"},
    };
    for (const Case& c : cases) {
        storage::Workspace w;
        const std::string text = "{" + c.arguments + R"(,"expected_revision":")" + revision_of(w) + "\"}";
        auto result = run_collaboration_tool_call(w, agents(), c.caller, args(text), revision_of);
        EXPECT_EQ(result.ok() ? std::string() : result.error(), c.expected) << c.name;
        if (!result) {
            EXPECT_EQ(w, storage::Workspace{}) << c.name << ": a refusal changes nothing";
        }
    }
}

TEST(CollaborationTool, LabelsKeepTheirAuthorAndRevisionsFence) {
    storage::Workspace w;
    const CollaborationToolCaller ada{AgentId{1}, std::nullopt};
    auto call = [&](const std::string& body) {
        return run_collaboration_tool_call(
            w, agents(), ada, args("{" + body + R"(,"expected_revision":")" + revision_of(w) + "\"}"), revision_of);
    };
    auto added = call(R"("operation":"add_link","from_agent":"Ada","to_agent":"Bo","kind":"collaborate","label":"pair")");
    ASSERT_TRUE(added.ok()) << added.error();
    EXPECT_EQ(added->as_object().find("workspace_configuration_revision")->as_string(), "rev-1-0");
    ASSERT_EQ(w.label_authors.size(), 1u);
    EXPECT_EQ(label_author_of(w.label_authors, w.collaboration.links[0]), std::optional<AgentId>(1));

    auto stale = run_collaboration_tool_call(
        w, agents(), ada, args(R"({"operation":"set_roles","agent":"Ada","roles":[],"expected_revision":"rev-0-0"})"),
        revision_of);
    EXPECT_EQ(stale.error(),
              "Workspace changed; call quarryden_inspect and retry with its current workspace_configuration_revision");

    auto removed = call(R"("operation":"remove_link","from_agent":"Bo","to_agent":"Ada","kind":"collaborate")");
    ASSERT_TRUE(removed.ok()) << removed.error();
    EXPECT_EQ(removed->as_object().find("result")->as_object().find("link")->as_object().find("label")->as_string(),
              "pair")
        << "the stored label, although the request has none";
    EXPECT_TRUE(w.collaboration.links.empty());
    EXPECT_TRUE(w.label_authors.empty());

    auto roles = call(R"("operation":"set_roles","agent":"Ada","roles":["reviewer","builder"])");
    ASSERT_TRUE(roles.ok());
    EXPECT_EQ(json::write_compact(*roles->as_object().find("result")),
              R"({"agent":"Ada","agent_id":1,"operation":"set_roles","roles":["builder","reviewer"]})");
}

// Twins in the scope fail every request that names them, before any change;
// empty roles clear the agent's specialties.
TEST(CollaborationTool, TwinNamesFailAndEmptyRolesClear) {
    const std::string unresolved =
        "Agent name must identify exactly one active agent in this manager's scope; call quarryden_inspect";
    auto twins = agents();
    twins.push_back({AgentId{5}, "Bo", storage::GroupId{20}, true});
    Graph graph;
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
    EXPECT_EQ(json::write_compact(*cleared), R"({"agent":"Ada","agent_id":1,"operation":"set_roles","roles":[]})");
    EXPECT_FALSE(graph.specialties.contains(storage::AgentId{1}));
}

TEST(CollaborationTool, RoomScopeFindsOnlyItsRoom) {
    EXPECT_EQ(resolve_agent_by_name(agents(), storage::GroupId{10}, "Cy").error(),
              "Agent name must identify exactly one active agent in this manager's scope; call quarryden_inspect");
    EXPECT_EQ(resolve_agent_by_name(agents(), std::nullopt, "Cy").value(), AgentId{3});
    auto twins = agents();
    twins.push_back({AgentId{5}, "Bo", storage::GroupId{20}, true});
    EXPECT_FALSE(resolve_agent_by_name(twins, std::nullopt, "Bo").ok());
}

}  // namespace
}  // namespace vantoril::campus
