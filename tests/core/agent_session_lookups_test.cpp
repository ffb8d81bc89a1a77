/*
 * Checks the lookups that pick a desk from a list of AgentDeskFacts by agent, generation and
 * workspace, and the row and name lists built from the same data. The tests build desks with
 * `session` and then set flags such as exited, closed or coordination by index. Finders return
 * pointers into the vector and position functions return indexes, so the expected values name a
 * place in the list and the vector must not grow between building it and comparing.
 */
#include "core/agent_session_lookups.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vantoril::window {
namespace {

// An agent id of 0 stands for a desk without an identity. The flags keep their defaults, under
// which a desk counts as running.
AgentDeskFacts session(std::string name, std::uint64_t agent, std::uint64_t generation, std::uint64_t workspace) {
    AgentDeskFacts s;
    s.name = std::move(name);
    s.agent_id = agent;
    s.generation = generation;
    s.workspace_id = storage::WorkspaceId{workspace};
    return s;
}

TEST(AgentSessionLookups, FindersMatchIdentityGenerationAndWorkspaceAndOnlySomeTakeExitedSessions) {
    std::vector<AgentDeskFacts> sessions = {
        session("a", 7, 1, 10),  // same incarnation, other workspace
        session("b", 7, 1, 20),
        session("c", 8, 1, 20),
        session("d", 8, 2, 20),
    };
    sessions[2].exited = true;
    sessions[3].closed = true;
    const storage::WorkspaceId w{20};

    // The first desk has the same agent and generation, so the workspace alone decides. Comparing
    // addresses shows that the desk itself was found and not an equal one.
    EXPECT_EQ(find_running_agent_session_in_workspace(sessions, 7, 1, w), &sessions[1]);
    EXPECT_EQ(find_running_agent_session_for_provider_setting(sessions, 7, 1, storage::WorkspaceId{10}), &sessions[0]);
    EXPECT_EQ(position_agent_session_in_workspace(sessions, 7, 1, w), std::optional<std::size_t>(1));

    // An exited session is there for policy and workspace changes, not for the running finders.
    EXPECT_EQ(find_running_agent_session_in_workspace(sessions, 8, 1, w), nullptr);
    EXPECT_EQ(find_running_agent_session_for_provider_setting(sessions, 8, 1, w), nullptr);
    EXPECT_EQ(find_agent_session_for_policy_update(sessions, 8, 1, w), &sessions[2]);
    EXPECT_EQ(find_agent_session_for_workspace_change(sessions, 8, 1, w), &sessions[2]);
    // The position lookup accepts exited desks too, so its index may point to a desk that the
    // running finder of the same arguments does not return.
    EXPECT_EQ(position_agent_session_in_workspace(sessions, 8, 1, w), std::optional<std::size_t>(2));

    // Another generation, another workspace, or a closed desk: none.
    EXPECT_EQ(find_agent_session_for_policy_update(sessions, 7, 2, w), nullptr);
    EXPECT_EQ(find_agent_session_for_policy_update(sessions, 7, 1, storage::WorkspaceId{30}), nullptr);
    // The fourth desk matches agent, generation and workspace but is closed, and that rules it out
    // even for the finders that accept exited desks.
    EXPECT_EQ(find_agent_session_for_policy_update(sessions, 8, 2, w), nullptr);
}

TEST(AgentSessionLookups, AnOptedInRecipientIsRunningAndNamedExactly) {
    std::vector<AgentDeskFacts> sessions = {
        session("Ann", 1, 1, 10), session("Bob", 2, 1, 20), session("Bob", 3, 1, 10), session("Cy", 4, 1, 10),
        session("Bob", 5, 1, 10),
    };
    sessions[0].coordination = true;
    sessions[1].coordination = true;
    sessions[2].coordination = false;
    sessions[3].coordination = true;
    sessions[3].exited = true;
    sessions[4].coordination = true;
    const storage::WorkspaceId w{10};
    struct Case {
        const char* name;
        std::optional<std::size_t> position;
    };
    // Names are compared exactly, without folding case or trimming spaces. For "Bob" the search
    // must pass over position 1, in another workspace, and position 2, not opted in, to reach 4.
    // Cy opted in but has exited.
    for (const Case& c : {Case{"Ann", 0}, Case{"ann", std::nullopt}, Case{"Ann ", std::nullopt}, Case{"Bob", 4},
                          Case{"Cy", std::nullopt}, Case{"Dee", std::nullopt}})
        EXPECT_EQ(position_opted_in_recipient(sessions, w, c.name), c.position) << c.name;
}

TEST(AgentSessionLookups, ANameIsTakenByAnyAgentOfTheWorkspaceExitedOrNot) {
    std::vector<AgentDeskFacts> sessions = {session("Ann", 1, 1, 10), session("Bob", 2, 1, 20)};
    sessions[0].exited = true;
    struct Case {
        std::vector<std::string> names;
        std::uint64_t workspace;
        bool taken;
    };
    // One taken name among the candidates is enough, and an empty list takes none. Ann has exited
    // and still holds her name; Bob's is taken in his own workspace and free in the other.
    const Case cases[] = {
        {{"Ann"}, 10, true},
        {{"x", "Ann"}, 10, true},
        {{"ann"}, 10, false},
        {{"Bob"}, 10, false},
        {{"Bob"}, 20, true},
        {{}, 10, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(agent_name_taken_in_workspace(c.names, sessions, storage::WorkspaceId{c.workspace}), c.taken)
            << (c.names.empty() ? "" : c.names.back()) << " in " << c.workspace;
}

TEST(AgentSessionLookups, RowListsLeaveOutDesksWithoutIdentityAndDesksOfGoneWorkspaces) {
    std::vector<AgentDeskFacts> sessions = {session("Ann", 1, 3, 10), session("New", 0, 1, 10), session("Bob", 2, 4, 20),
                                            session("Old", 5, 1, 30)};
    sessions[2].exited = true;
    std::vector<storage::Workspace> workspaces(2);
    workspaces[0].id = storage::WorkspaceId{10};
    workspaces[1].id = storage::WorkspaceId{20};

    // The desk "New" has agent id 0 and is left out. The last field tells whether the desk is
    // running, so Bob below is listed with false instead of being dropped.
    EXPECT_EQ(list_live_sessions_of_workspace(sessions, storage::WorkspaceId{10}),
              (std::vector<LiveSessionRow>{{"Ann", 1, true}}));
    EXPECT_EQ(list_live_sessions_of_workspace(sessions, storage::WorkspaceId{20}),
              (std::vector<LiveSessionRow>{{"Bob", 2, false}}));
    // A row holds workspace, agent, generation and running state. "Old" belongs to workspace 30,
    // which is not in the workspace list, so it has no row.
    EXPECT_EQ(list_live_sessions_for_connections(sessions, workspaces),
              (std::vector<ConnectionSessionRow>{{10, 1, 3, true}, {20, 2, 4, false}}));
}

// Every session of the workspace is listed, in all rooms and without an
// identity too, numbered by its place in the whole list.
TEST(AgentSessionLookups, WorkspaceSessionNamesListEverySessionWithItsReferenceAndRoom) {
    storage::Workspace w;
    w.id = storage::WorkspaceId{20};
    w.groups = {"Docks"};
    // The id list is longer than the name list, so a room's name must be looked up with a bounds
    // check; the row for "b" expects no name.
    w.group_ids = {storage::GroupId{5}, storage::GroupId{6}};  // the second room has no name
    std::vector<AgentDeskFacts> sessions = {
        session("other", 1, 1, 10),
        session("a", 7, 1, 20),
        session("unnamed", 0, 0, 20),
        session("b", 8, 1, 20),
    };
    sessions[1].room_id = storage::GroupId{5};
    sessions[2].room_id = storage::GroupId{5};
    sessions[3].room_id = storage::GroupId{6};
    sessions[3].exited = true;
    // References are 64 plus the index in the whole list. The desk of the other workspace uses up
    // index 0, so the first row here gets 65.
    const std::vector<WorkspaceSessionName> expected = {
        {"a", "Docks", 7, 65, storage::GroupId{5}},
        {"unnamed", "Docks", 0, 66, storage::GroupId{5}},
        {"b", std::nullopt, 8, 67, storage::GroupId{6}},
    };
    EXPECT_EQ(collect_workspace_session_names(sessions, w), expected);
    // The live list drops the desk without an identity and keeps the exited one, so it has two
    // rows where the name list has three.
    EXPECT_TRUE(list_live_sessions_of_workspace(sessions, w.id).size() == 2u);
}

TEST(AgentSessionLookups, BusyWhileAModelIsUnconfirmedOrATurnOrPromptIsUnderWay) {
    const struct {
        // Either condition is enough: an unconfirmed model counts as busy with no turn under way.
        bool model_confirmed, busy, expected;
    } cases[] = {{true, false, false}, {false, false, true}, {true, true, true}};
    for (const auto& c : cases) {
        AgentDeskFacts s = session("a", 7, 1, 20);
        s.model_confirmed = c.model_confirmed;
        s.busy = c.busy;
        EXPECT_EQ(agent_session_busy(s), c.expected) << c.model_confirmed << c.busy;
    }
}

}  // namespace
}  // namespace vantoril::window
