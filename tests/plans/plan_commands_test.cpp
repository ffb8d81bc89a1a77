// The plan file workspace command: refusals before any write are failed and
// change nothing; after a write, a failure to record it is uncertain.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "plans/plan_commands.h"
#include "plans/plan_lifecycle.h"
#include "support/files.h"
#include "support/run_program.h"

namespace vantoril::plans {
namespace {

namespace fs = std::filesystem;
using Kind = PlanCommandOutcome::Kind;

// The steps build on one file and one index, so their order matters: each call starts from the
// content and status the previous one left.
TEST(PlanFileCommand, WriteAppendDelete) {
    test::TempDir dir;
    const fs::path ws(dir.path());
    manager::PlanIndex index;
    PlanCommandEffects effects;
    // The command reaches the index only for reading; these two callbacks make the changes to it,
    // so the test decides whether recording succeeds.
    effects.record_observation = [&](std::uint64_t id, const PlanDocument& d) -> Result<void> {
        VANTORIL_TRY(observe_plan_metadata(index, id, d.name, d.title, d.revision));
        return {};
    };
    effects.flag_orphaned = [&](std::uint64_t id, std::string_view n) -> Result<void> {
        mark_plan_orphaned(index, id, n);
        return {};
    };
    // Everything is captured by reference, so a later change to `index` or `effects` is seen by
    // the next call.
    auto run = [&](PlanFileAction action, std::optional<std::string> expected, std::string content = "") {
        return execute_plan_file_command(ws, 3, index, "p", expected, action, content, effects);
    };
    const std::string r1 = compute_plan_revision("one\n");
    EXPECT_EQ(run(PlanFileAction::Write, std::nullopt, "one\n"),
              (PlanCommandOutcome{Kind::Applied, "Host plan saved at revision " + r1}));
    ASSERT_EQ(index.plans.size(), 1u);
    EXPECT_EQ(run(PlanFileAction::Append, std::nullopt, "two"), (PlanCommandOutcome{Kind::Failed, "Append requires a revision"}));
    // A well-formed but stale revision is refused, and the text names the current one so the
    // caller can retry.
    EXPECT_EQ(run(PlanFileAction::Write, "0000000000000000", "x"),
              (PlanCommandOutcome{Kind::Failed, "Plan changed; current revision " + r1}));
    // "one\n" already ends its line, so no separator is added; "two" gets the closing newline it
    // lacks.
    EXPECT_EQ(run(PlanFileAction::Append, r1, "two").kind, Kind::Applied);
    EXPECT_EQ(test::read_file(ws / "plans" / "p.md"), "one\ntwo\n");
    EXPECT_EQ(run(PlanFileAction::Delete, std::nullopt), (PlanCommandOutcome{Kind::Failed, "Plan changed; refresh before deleting"}));

    index.plans[0].status = manager::PlanStatus::Complete;
    // The record stays in place through the next steps, so only the status differs between the
    // refused write and the accepted append.
    index.plans[0].completion = manager::PlanCompletion{"user", 1, r1, "", {}, std::nullopt};
    EXPECT_EQ(run(PlanFileAction::Write, compute_plan_revision("one\ntwo\n"), "x"),
              (PlanCommandOutcome{Kind::Failed, "This plan is complete; reopen it before editing content"}));
    // The guard reads the status: an active entry that still carries a
    // completion record may be edited.
    index.plans[0].status = manager::PlanStatus::Active;
    EXPECT_EQ(run(PlanFileAction::Append, compute_plan_revision("one\ntwo\n"), "three"),
              (PlanCommandOutcome{Kind::Applied, "Host plan saved at revision " + compute_plan_revision("one\ntwo\nthree\n")}));
    index.plans[0].status = manager::PlanStatus::Complete;
    // Completion blocks edits to the content but not deletion. The index entry survives and is
    // only marked orphaned.
    EXPECT_EQ(run(PlanFileAction::Delete, compute_plan_revision("one\ntwo\nthree\n")),
              (PlanCommandOutcome{Kind::Applied, "Host plan deleted"}));
    EXPECT_TRUE(index.plans[0].orphaned);
    EXPECT_FALSE(fs::exists(ws / "plans" / "p.md"));

    // Written, but the manager could not record it: uncertain, not failed.
    index.plans[0].status = manager::PlanStatus::Active;
    index.plans[0].completion.reset();
    // An empty callback stands for a manager that cannot record. The file was deleted above, so
    // the write needs no revision.
    effects.record_observation = nullptr;
    const PlanCommandOutcome unrecorded = run(PlanFileAction::Write, std::nullopt, "again");
    EXPECT_EQ(unrecorded.kind, Kind::Uncertain);
    EXPECT_EQ(unrecorded.text, "uncertain, effect may exist: Wait for saving, or resolve the manager storage error");
    // The new content is on disk although the outcome is not Applied. A write also stores the text
    // exactly as given, with no newline added.
    EXPECT_EQ(test::read_file(ws / "plans" / "p.md"), "again");
}

}  // namespace
}  // namespace vantoril::plans
