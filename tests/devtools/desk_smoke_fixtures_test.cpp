/*
 * Checks the canned manager state and the provider command lines that the desk smoke run is built
 * from. The state is made from a small two-room workspace and compared field by field, then passed
 * to the manager's own snapshot validation. The command lines are checked by provider, because the
 * flags after the name depend on it.
 */
#include "devtools/desk_smoke_fixtures.h"

#include <gtest/gtest.h>

#include "manager/manager_validation.h"
#include "plans/plan_lifecycle.h"

namespace vantoril::app {
namespace {

// Names, ids and seats are parallel lists: position 0 is Docks with id 11 and 4 seats, position 1
// is Lighthouse with id 12. A change to one list needs the same change in the others.
storage::Workspace harbour() {
    storage::Workspace w;
    w.id = storage::WorkspaceId{10};
    w.name = "Harbour";
    w.groups = {"Docks", "Lighthouse"};
    w.group_ids = {storage::GroupId{11}, storage::GroupId{12}};
    w.seats = {4, 4};
    return w;
}

TEST(ManagerSmokeState, TwoManagersAndOneTaskOfTheFirstRoom) {
    auto state = manager_smoke_state(harbour());
    ASSERT_TRUE(state.ok()) << state.error();
    ASSERT_EQ(state->agents.size(), 2u);
    EXPECT_EQ(state->agents[0].display_name, "Workspace coordinator");
    EXPECT_EQ(state->agents[0].provider, providers::ProviderCli::Codex);
    EXPECT_EQ(state->agents[1].display_name, "Build coordinator");
    EXPECT_EQ(state->agents[1].provider, providers::ProviderCli::KiroCli);
    for (const manager::AgentRecord& a : state->agents) {
        EXPECT_EQ(a.workspace_id, 10u);
        // 11 is the first entry of group_ids; nothing is put in the second room, 12.
        EXPECT_EQ(a.group_id, 11u);
        EXPECT_EQ(a.session_id, "local-layout-fixture");
    }
    ASSERT_EQ(state->managers.size(), 2u);
    ASSERT_EQ(state->tasks.size(), 1u);
    EXPECT_EQ(state->tasks[0].title, "Review the workspace changes");
    EXPECT_EQ(state->tasks[0].description, "Fixture only: no provider process or model call.");
    EXPECT_EQ(state->tasks[0].acceptance_criteria, "Explicit reviewer acceptance");
    EXPECT_EQ(state->tasks[0].group_id, 11u);
    // The state passes the manager's own checks as a whole.
    const plans::PlanNeighbourChecks checks;
    EXPECT_TRUE(manager::validate_manager_snapshot(*state, checks).ok());
}

TEST(ManagerSmokeState, AWorkspaceWithoutRoomsIsRefused) {
    storage::Workspace w = harbour();
    // The three lists are emptied together so that they stay the same length and the lack of a
    // room is the only thing wrong.
    w.groups.clear();
    w.group_ids.clear();
    w.seats.clear();
    auto state = manager_smoke_state(w);
    ASSERT_FALSE(state.ok());
    EXPECT_EQ(state.error(), "The manager fixture needs a room");
}

TEST(FixtureProvider, CodexSpeaksAppServerOthersAcp) {
    struct Case {
        providers::ProviderCli provider;
        bool hold;
        // The arguments expected after the script path, in order.
        std::vector<std::string> tail;
    };
    const Case cases[] = {
        {providers::ProviderCli::Codex, false, {"Astra"}},
        {providers::ProviderCli::KiroCli, false, {"Astra", "--acp"}},
        {providers::ProviderCli::OpenCode, true, {"Astra", "--acp", "--hold-turn"}},
    };
    for (const Case& c : cases) {
        const providers::Command command = fixture_provider_command("Astra", c.provider, c.hold);
        // One more than the tail because args[0] is the script. The size is asserted first, since
        // the lines below index and iterate from args[0] on.
        ASSERT_EQ(command.args.size(), c.tail.size() + 1);
        EXPECT_TRUE(command.args[0].ends_with("/tests/fixture_promo_provider.py"));
        EXPECT_EQ(std::vector<std::string>(command.args.begin() + 1, command.args.end()), c.tail);
    }
}

}  // namespace
}  // namespace vantoril::app
