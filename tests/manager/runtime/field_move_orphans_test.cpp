// Journal plans no task references: the start-up scan lists them; re-link and
// removal each prove the file first and change nothing when they refuse.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "../state_test_support.h"
#include "manager/runtime/field_move_orphans.h"
#include "manager/runtime/task_field_moves.h"
#include "runtime_support.h"
#include "support/files.h"

namespace vantoril::manager::runtime {
namespace {

namespace fs = std::filesystem;

// Two lines, 16 + 1 + 10 = 27 bytes. The inner line feed shows that a body is not cut at its first
// line.
constexpr const char* kBody = "Ship the release\nwith notes";

// Workspace 1 with task 42 at revision 7 whose move was written but not admitted.
struct OrphanFixture : testing::FieldPlanFixture {
    std::string body = kBody;
    // Leaves each test with one listed orphan: the file is on disk while the task still holds its
    // description at revision 7.
    OrphanFixture() : FieldPlanFixture(kBody) {
        rt->save_in_flight = 1;  // the admission fails: the file stays behind
        EXPECT_FALSE(
            move_task_field_to_plan_file(*rt, workspace, std::nullopt, 42, 7, TaskField::Description, "Release").ok());
        // Reopens the gate. Left closed, it would refuse the recoveries in the tests as well.
        rt->save_in_flight.reset();
        scan();
    }
    // A scan rebuilds the list and does not add to it: tests scan twice and still find one entry,
    // or none once a task names the plan.
    void scan() { scan_field_move_orphans(*rt, {{1, workspace}}); }
    fs::path file() const { return workspace / "plans" / "release.md"; }
};

TEST(FieldMoveOrphans, AnUnadmittedMoveIsListedAndReLinked) {
    OrphanFixture f;
    ASSERT_EQ(f.rt->field_move_orphans.size(), 1u);
    // A copy, because a successful recovery drops the entry from the list while the test still
    // needs its plan revision.
    const FieldMoveOrphan orphan = f.rt->field_move_orphans[0];
    EXPECT_EQ(orphan.workspace_id, 1u);
    EXPECT_EQ(orphan.name, "release");
    EXPECT_EQ(orphan.task_id, 42u);
    EXPECT_EQ(orphan.task_revision, 7u);
    EXPECT_EQ(orphan.field, TaskField::Description);
    EXPECT_EQ(orphan.excerpt, f.body);
    EXPECT_EQ(orphan.content_bytes, f.body.size());

    // The last argument picks the way out: true links the file to the task again, false deletes
    // it.
    ASSERT_TRUE(recover_field_move_orphan(*f.rt, f.workspace, 1, orphan, true).ok());
    EXPECT_TRUE(f.rt->field_move_orphans.empty());
    // Re-linking finishes the interrupted move: the inline text goes, the reference takes its
    // place, and the task revision steps from 7 to 8.
    EXPECT_TRUE(f.task().description.empty());
    ASSERT_TRUE(f.task().description_ref);
    EXPECT_EQ(f.task().description_ref->revision, orphan.plan_revision);
    EXPECT_EQ(f.task().revision, 8u);
    // A referenced plan is not listed again.
    f.scan();
    EXPECT_TRUE(f.rt->field_move_orphans.empty());
}

TEST(FieldMoveOrphans, AnEditedTaskRefusesReLinkAndTheFileIsRemoved) {
    OrphanFixture f;
    ASSERT_EQ(f.rt->field_move_orphans.size(), 1u);
    const FieldMoveOrphan orphan = f.rt->field_move_orphans[0];
    // The orphan recorded revision 7, so a task at 9 counts as edited since the move and its text
    // must not be replaced by the older file.
    f.task().revision = 9;
    f.rt->durable_state = f.rt->state;
    EXPECT_EQ(recover_field_move_orphan(*f.rt, f.workspace, 1, orphan, true).error(),
              "Task revision changed; the plan file may be an orphan and must be re-linked or removed explicitly");
    // The refusal keeps the entry listed, which is what lets the user still choose removal below.
    EXPECT_EQ(f.rt->field_move_orphans.size(), 1u);
    // The orphan belongs to workspace 1, so a call made for workspace 2 is refused and the file
    // stays for the removal that follows.
    EXPECT_EQ(remove_field_move_orphan(*f.rt, f.workspace, 2, orphan).error(), "Orphan belongs to another workspace");
    ASSERT_TRUE(recover_field_move_orphan(*f.rt, f.workspace, 1, orphan, false).ok());
    EXPECT_FALSE(fs::exists(f.file()));
    EXPECT_TRUE(f.rt->field_move_orphans.empty());
}

TEST(FieldMoveOrphans, ChangedFilesAreRefusedByBoth) {
    struct Case {
        std::string name;
        std::string file;  // written after the scan; empty: the file as moved
        // True puts the changed file in place and scans again, so the orphan carries the revision
        // of the changed text. False changes the file behind a scan already made, so the revision
        // itself is out of date.
        bool before_scan;
        // Empty means that the re-link is expected to succeed.
        std::string relink_error;
        std::string remove_error;
    };
    // Built from the same task, revision, field and body as the fixture's move, so each case
    // departs from the moved file only in what follows the header.
    const std::string header = field_move_header(42, 7, TaskField::Description, "Ship the release\nwith notes");
    // "with NOTES" keeps the length at 27 bytes, so a size check alone would miss it. "Ship the"
    // leaves 8 bytes where the journal promises 27. The carriage return spoils the header line but
    // leaves the body whole, so removal refuses where re-link accepts.
    const Case cases[] = {
        {"edited after the scan", header + "\nShip the release\nwith NOTES", false,
         "Orphan plan changed; rescan before re-linking",
         "Pinned plan revision drifted; re-link explicitly before re-inlining"},
        {"body cut short before the scan", header + "\nShip the", true,
         "Orphan journal body does not match its size/digest", "Pinned field plan body does not match its journal"},
        {"carriage return after the header", header + "\r\nShip the release\nwith notes", true, "",
         "Pinned field plan has an invalid Quarryden journal header"},
    };
    for (const Case& c : cases) {
        OrphanFixture f;
        if (c.before_scan) {
            test::write_file(f.file(), c.file);
            f.scan();
        }
        // The scan lists a file with a damaged body too. Judging the body is left to re-link and
        // removal.
        ASSERT_EQ(f.rt->field_move_orphans.size(), 1u) << c.name;
        const FieldMoveOrphan orphan = f.rt->field_move_orphans[0];
        if (!c.before_scan) test::write_file(f.file(), c.file);
        const ManagerSnapshot before = f.rt->state;
        // Removal goes first because it must refuse in each case, leaving the file in place for
        // the re-link to judge.
        EXPECT_EQ(remove_field_move_orphan(*f.rt, f.workspace, 1, orphan).error(), c.remove_error) << c.name;
        EXPECT_TRUE(fs::exists(f.file())) << c.name;
        auto relinked = relink_field_move_orphan(*f.rt, f.workspace, std::nullopt, orphan);
        if (c.relink_error.empty()) {
            // Re-link judges only the body after the first line feed.
            EXPECT_TRUE(relinked.ok()) << c.name << ": " << relinked.error();
        } else {
            EXPECT_EQ(relinked.error(), c.relink_error) << c.name;
            EXPECT_EQ(f.rt->state, before) << c.name;
            EXPECT_EQ(f.rt->field_move_orphans.size(), 1u) << c.name;
        }
    }
}

TEST(FieldMoveOrphans, PlansNamedByAnyTaskOrWithoutAHeaderAreNotListed) {
    OrphanFixture f;
    // Sits in the same folder as the orphan but has no journal header, so the scan must pass over
    // it as an ordinary plan.
    test::write_file(f.workspace / "plans" / "notes.md", "# Notes\n\nplain plan\n");
    ManagedTask other = manager::testing::valid_task(50, 2, 3);
    // Shares only the name with the orphan; the revision is a different one. A name match is
    // enough to keep a plan off the list, which errs towards leaving a file alone.
    other.description_ref = PlanFieldReference{"release", "0000000000000000", 1, 1, ""};
    f.rt->state.tasks.push_back(other);
    f.scan();
    EXPECT_TRUE(f.rt->field_move_orphans.empty()) << "named by a task of another workspace";
    f.rt->state.tasks.pop_back();
    FieldMoveOrphan listed;
    f.scan();
    ASSERT_EQ(f.rt->field_move_orphans.size(), 1u);
    listed = f.rt->field_move_orphans[0];
    // The reference appears after the scan, so the listed entry is out of date. Removal has to
    // look at the tasks again and not trust the list, or it would delete a plan in use.
    f.rt->state.tasks.push_back(other);
    EXPECT_EQ(remove_field_move_orphan(*f.rt, f.workspace, 1, listed).error(),
              "Plan is now linked to a task; stale orphan removal refused");
    EXPECT_TRUE(fs::exists(f.file()));
}

TEST(FieldMoveOrphans, RemovingMatchesWorkspaceAndNameAndKeepsTheRestInOrder) {
    // The revision works as a label for each entry, so the expected results can tell r1 from r4,
    // which share workspace and name.
    const auto entry = [](std::uint64_t workspace, std::string name, std::string revision) {
        FieldMoveOrphan o;
        o.workspace_id = workspace;
        o.name = std::move(name);
        o.plan_revision = std::move(revision);
        return o;
    };
    // r1 and r4 are duplicates that must go together, r2 has the same name in another workspace,
    // and "ab" catches a match by prefix.
    const std::vector<FieldMoveOrphan> listed = {entry(1, "a", "r1"), entry(2, "a", "r2"), entry(1, "b", "r3"),
                                                 entry(1, "a", "r4"), entry(1, "ab", "r5"), entry(3, "c", "r6")};
    struct Case {
        std::uint64_t workspace;
        std::string name;
        std::vector<std::string> left;  // revisions of the entries kept
    };
    const Case cases[] = {
        {1, "a", {"r2", "r3", "r5", "r6"}},
        {2, "a", {"r1", "r3", "r4", "r5", "r6"}},
        {1, "c", {"r1", "r2", "r3", "r4", "r5", "r6"}},
        {3, "c", {"r1", "r2", "r3", "r4", "r5"}},
    };
    for (const Case& c : cases) {
        std::vector<FieldMoveOrphan> orphans = listed;
        remove_matching_field_move_orphans(orphans, c.workspace, c.name);
        std::vector<std::string> left;
        for (const FieldMoveOrphan& o : orphans) left.push_back(o.plan_revision);
        EXPECT_EQ(left, c.left) << c.workspace << " " << c.name;
    }
    // The name may be that of an entry the call removes.
    std::vector<FieldMoveOrphan> orphans = listed;
    // Both arguments come from the first entry, which the call itself erases. A name read through
    // a reference after that erasure would be wrong, and r4 might then survive. Six entries less
    // r1 and r4 leave four, with r2 in front.
    remove_matching_field_move_orphans(orphans, orphans[0].workspace_id, orphans[0].name);
    ASSERT_EQ(orphans.size(), 4u);
    EXPECT_EQ(orphans[0].plan_revision, "r2");
}

TEST(FieldMoveOrphans, AWorkspacesOrphansAreCollectedInStoredOrder) {
    const auto entry = [](std::uint64_t workspace, std::string revision) {
        FieldMoveOrphan o;
        o.workspace_id = workspace;
        o.plan_revision = std::move(revision);
        return o;
    };
    const std::vector<FieldMoveOrphan> listed = {entry(1, "r1"), entry(2, "r2"), entry(1, "r3"), entry(3, "r4")};
    // Workspace 1 has entries on both sides of another workspace's, so r1 before r3 shows that the
    // order is kept. Workspace 9 has none and yields an empty list.
    const std::pair<std::uint64_t, std::vector<std::string>> cases[] = {
        {1, {"r1", "r3"}}, {2, {"r2"}}, {9, {}}};
    for (const auto& [workspace, want] : cases) {
        std::vector<std::string> got;
        for (const FieldMoveOrphan& o : collect_workspace_field_move_orphans(listed, workspace))
            got.push_back(o.plan_revision);
        EXPECT_EQ(got, want) << workspace;
    }
    EXPECT_TRUE(collect_workspace_field_move_orphans({}, 1).empty());
}

TEST(FieldMoveOrphans, AResolvedPlanTakesEveryEntryOfItsWorkspaceAndNameAlong) {
    for (const bool relink : {true, false}) {
        OrphanFixture f;
        ASSERT_EQ(f.rt->field_move_orphans.size(), 1u);
        const FieldMoveOrphan orphan = f.rt->field_move_orphans[0];
        // The twin differs from the orphan only in its plan revision, so it must go along with it.
        // The other copy differs only in its workspace, so it must stay.
        FieldMoveOrphan twin = orphan;
        twin.plan_revision = "0000000000000000";
        FieldMoveOrphan elsewhere = orphan;
        elsewhere.workspace_id = 2;
        f.rt->field_move_orphans = {twin, orphan, elsewhere};
        // The orphan is passed as an element of the very list that the call shrinks, so the callee
        // must not depend on that element once it has started to remove entries.
        ASSERT_TRUE(recover_field_move_orphan(*f.rt, f.workspace, 1, f.rt->field_move_orphans[1], relink).ok())
            << relink;
        EXPECT_EQ(f.rt->field_move_orphans, std::vector<FieldMoveOrphan>{elsewhere}) << relink;
        // The file outlives a re-link, since the task now refers to it, and is gone after a
        // removal.
        EXPECT_EQ(fs::exists(f.file()), relink);
    }
}

}  // namespace
}  // namespace vantoril::manager::runtime
