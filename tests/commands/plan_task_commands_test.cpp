// A viewer's task field move on the host: refused before the plan file is
// written while the manager's storage gate is closed, run once it is open.
#include "commands/plan_task_commands.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "../manager/runtime/runtime_support.h"

namespace vantoril::window {
namespace {

namespace fs = std::filesystem;

TEST(RunTaskField, AClosedGateRefusesBeforeThePlanFileIsWritten) {
    manager::runtime::testing::FieldPlanFixture f("Two coats on the hull");
    const workspace_net::Action::TaskField move{42, 7, manager::TaskField::Description, "Hull notes"};
    f.rt->save_in_flight = 1;  // a save not yet answered
    const WorkspaceCommandOutcome refused = run_task_field(f.rt.get(), f.workspace, 1, move);
    EXPECT_EQ(refused.kind, OutcomeClass::Refused);
    EXPECT_EQ(refused.text, manager::runtime::kGateClosed);
    EXPECT_FALSE(fs::exists(f.workspace / "plans" / "hull-notes.md"));
    EXPECT_EQ(f.task().description, "Two coats on the hull");

    f.rt->save_in_flight.reset();
    const WorkspaceCommandOutcome moved = run_task_field(f.rt.get(), f.workspace, 1, move);
    EXPECT_EQ(moved.kind, OutcomeClass::Applied) << moved.text;
    EXPECT_TRUE(fs::exists(f.workspace / "plans" / "hull-notes.md"));
    EXPECT_TRUE(f.task().description_ref);
}

}  // namespace
}  // namespace vantoril::window
