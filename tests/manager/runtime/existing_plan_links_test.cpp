// The user links a plan file that exists to a task: a missing or unreadable
// plan, a closed gate or a refusal of the link leave the state unchanged.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "../state_test_support.h"
#include "base/clock.h"
#include "base/digests.h"
#include "manager/runtime/existing_plan_links.h"
#include "plans/plans_index.h"
#include "runtime_support.h"
#include "support/files.h"

namespace vantoril::manager::runtime {
namespace {

namespace fs = std::filesystem;

// Holds workspace id 1, task 42 and the Evidence role fixed, so a test varies just the expected
// task revision, the plan name and the requirement.
struct LinkFixture : testing::FieldPlanFixture {
    Result<void> link(std::uint64_t revision, std::string_view name = "release",
                      std::optional<PlanLinkRequirement> requirement = PlanLinkRequirement::Supporting) {
        return link_existing_plan(*rt, workspace, 1, 42, revision, name, PlanLinkRole::Evidence, requirement);
    }
};

TEST(ExistingPlanLinks, RefusalsLeaveTheStateAsItWas) {
    struct Case {
        std::string name;
        std::function<void(LinkFixture&)> arrange;
        std::uint64_t revision;
        // Empty means that the case checks the refusal alone and not its wording.
        std::string error;
        // Tells whether anything exists at the plans path afterwards, a plain file included. It is
        // false for the case that starts without a folder: a refused link must not create one.
        bool plans_folder_after;
    };
    const auto plan = [](LinkFixture& f) {
        fs::create_directories(f.workspace / "plans");
        test::write_file(f.workspace / "plans" / "release.md", "# Release\n");
    };
    const Case cases[] = {
        {"no plans folder", [](LinkFixture&) {}, 7, "Choose an existing plan", false},
        {"no such plan", [](LinkFixture& f) { fs::create_directories(f.workspace / "plans"); }, 7,
         "Choose an existing plan", true},
        {"plans folder cannot be opened", [](LinkFixture& f) { test::write_file(f.workspace / "plans", "x"); }, 7,
         "Choose an existing plan", true},
        {"save in flight",
         [&](LinkFixture& f) {
             plan(f);
             // The plan itself is readable here, so the refusal can come only from the closed
             // gate.
             f.rt->save_in_flight = 1;
         },
         7, "Wait for saving, or resolve the manager storage error", true},
        {"stale task revision", plan, 6, "", true},
    };
    for (const Case& c : cases) {
        LinkFixture f;
        c.arrange(f);
        // Taken after the arrangement, so the comparison below covers the link call alone.
        const ManagerSnapshot before = f.rt->state;
        const std::uint64_t generation = f.rt->generation;
        auto linked = f.link(c.revision);
        ASSERT_FALSE(linked.ok()) << c.name;
        if (!c.error.empty()) {
            EXPECT_EQ(linked.error(), c.error) << c.name;
        }
        EXPECT_EQ(f.rt->state, before) << c.name << ": the plan metadata goes with the refused link";
        EXPECT_FALSE(f.rt->dirty) << c.name;
        // These cases are refused for the plan itself, before any mutation counts. The stale
        // revision is left out because a mutation that fails inside the gate restores the state
        // but still moves the generation.
        if (c.error == "Choose an existing plan") {
            EXPECT_EQ(f.rt->generation, generation) << c.name;
        }
        EXPECT_EQ(fs::exists(f.workspace / "plans"), c.plans_folder_after) << c.name;
    }
}

TEST(ExistingPlanLinks, TheLinkPinsTheCurrentRevisions) {
    LinkFixture f;
    fs::create_directories(f.workspace / "plans");
    test::write_file(f.workspace / "plans" / "release.md", "# Release\n\nSteps\n");
    // This reading and a second one after the call bracket linked_at, so the check holds however
    // long the link takes.
    const std::uint64_t before = base::now_unix_seconds();
    // The name is given with its extension, while the index entry and the link below both carry
    // plain "release". The absent requirement must be accepted too.
    auto linked = f.link(7, "release.md", std::nullopt);
    ASSERT_TRUE(linked.ok()) << linked.error();
    EXPECT_TRUE(f.rt->dirty);
    const PlanMetadata* entry = plans::find_plan_index_entry(f.rt->state.plans, 1, "release");
    ASSERT_NE(entry, nullptr);
    // The digest covers the whole file text, heading and last line feed included.
    EXPECT_EQ(entry->last_seen_content_revision, base::fnv1a_hex_digest("# Release\n\nSteps\n"));
    ASSERT_EQ(f.task().plan_links.size(), 1u);
    const PlanLink& link = f.task().plan_links[0];
    EXPECT_EQ(link.name, "release");
    EXPECT_EQ(link.role, PlanLinkRole::Evidence);
    // Both pins are compared with the index entry made by the same call, so link and entry must
    // agree on one revision of the plan.
    EXPECT_EQ(link.pinned_content_revision, entry->last_seen_content_revision);
    EXPECT_EQ(link.pinned_metadata_revision, entry->metadata_revision);
    EXPECT_GE(link.linked_at, before);
    EXPECT_LE(link.linked_at, base::now_unix_seconds());
}

}  // namespace
}  // namespace vantoril::manager::runtime
