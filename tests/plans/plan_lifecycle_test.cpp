// The plans index rules and lifecycle, and the manager's plan commands with
// the real plan checks: a worker's submission needs its implementation plan.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <limits>
#include <utility>
#include <vector>
#include <string>

#include "manager/manager_operations.h"
#include "manager/manager_state.h"
#include "manager/state_test_support.h"
#include "plans/plan_files.h"
#include "plans/plan_lifecycle.h"
#include "plans/plans_index.h"
#include "support/files.h"
#include "support/run_program.h"

namespace vantoril::plans {
namespace {

using manager::PlanLinkRequirement;
using manager::PlanStatus;

// It only needs the shape of a revision, 16 hexadecimal digits. The lifecycle functions receive
// revisions as text, so most tests here need no plan file behind it.
const std::string kRev = "0123456789abcdef";

// Every entry made this way belongs to workspace 1, is active and starts at metadata revision 1,
// the number the calls below pass as expected.
PlanIndex one_plan() {
    PlanIndex index;
    EXPECT_TRUE(observe_plan_metadata(index, 1, "p", "P", kRev).ok());
    return index;
}

TEST(PlanLifecycle, CompletionRules) {
    auto link = [](std::uint64_t id, const char* title, PlanLinkRequirement r, bool done,
                   PlanLinkRole role = PlanLinkRole::ImplementationSpec) {
        return PlanCompletionLink{title, id, r, done, role};
    };
    // Only A (3) and B (7) can block completion: S is supporting and D is already done.
    const std::vector<PlanCompletionLink> links = {link(3, "A", PlanLinkRequirement::Required, false),
                                                   link(5, "S", PlanLinkRequirement::Supporting, false),
                                                   link(7, "B", PlanLinkRequirement::Required, false),
                                                   link(9, "D", PlanLinkRequirement::Required, true)};
    auto waiver = [](std::uint64_t id, const char* reason = "ok") {
        return PlanWaiver{id, PlanLinkRole::ImplementationSpec, reason, "user", 1};
    };
    struct Row {
        const char* name;
        std::vector<PlanWaiver> waivers;
        std::string error;
    };
    // A single waiver for 3 leaves B (7) to report. Waiving D (9) is allowed although it is done,
    // because a waiver only has to name a required link; S (5) is refused since it is supporting.
    const std::vector<Row> rows = {
        {"unfinished", {}, "Required linked tasks are unfinished: A (3), B (7)"},
        {"blank waiver", {waiver(3, " ")}, "A waiver requires a bounded reason and actor"},
        {"twice", {waiver(3), waiver(3)}, "Duplicate plan completion waiver"},
        {"supporting", {waiver(5)}, "A waiver must name an existing required link"},
        {"one left", {waiver(3)}, "Required linked tasks are unfinished: B (7)"},
        {"all waived, done one too", {waiver(3), waiver(7), waiver(9)}, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A fresh index for each row keeps an accepted completion from affecting the rows after
        // it.
        PlanIndex index = one_plan();
        const PlanIndex before = index;
        // After the plan name come the expected metadata revision, the expected content revision
        // and the content revision that is current now.
        auto r = complete_plan(index, 1, "p", 1, kRev, kRev, "user", 10, "", links, row.waivers);
        if (row.error.empty()) {
            ASSERT_TRUE(r.ok()) << r.error();
            // The return value is the new metadata revision, here 1 + 1.
            EXPECT_EQ(*r, 2u);
            EXPECT_EQ(index.plans[0].status, PlanStatus::Complete);
        } else {
            ASSERT_FALSE(r.ok());
            EXPECT_EQ(r.error(), row.error);
            // A refusal leaves the whole index as it was, so a caller need not undo anything.
            EXPECT_EQ(index, before);
        }
    }
    PlanIndex index = one_plan();
    EXPECT_EQ(complete_plan(index, 1, "p", 2, kRev, kRev, "user", 10, "", {}, {}).error(),
              "Plan revision conflict: current metadata=1 content=0123456789abcdef; expected metadata=2 "
              "content=0123456789abcdef");
    // The revisions match and the reason is given, so the refusal comes from the active status.
    EXPECT_EQ(reopen_plan(index, 1, "p", 1, kRev, kRev, "user", 1, "why").error(), "Only a complete plan can be reopened");
    for (int i = 0; i < 17; ++i) {
        // Completing and reopening each advance the metadata revision by one, so a round starts at
        // m, reopens from m + 1 and ends at m + 2.
        const std::uint64_t m = index.plans[0].metadata_revision;
        ASSERT_TRUE(complete_plan(index, 1, "p", m, kRev, kRev, "user", 10, "", {}, {}).ok());
        ASSERT_TRUE(reopen_plan(index, 1, "p", m + 1, kRev, kRev, "user", i, "why").ok());
    }
    // The history is bounded at 16 and drops its oldest record: rounds 0 to 16 make 17 records,
    // round 0 goes, and the first one left has time 1.
    EXPECT_EQ(index.plans[0].reopen_history.size(), 16u);
    EXPECT_EQ(index.plans[0].reopen_history.front().reopened_at, 1u);
    // Sixteen characters are not enough; each must be a hexadecimal digit, and "g" is not.
    // Capitals are accepted.
    EXPECT_EQ(observe_plan_metadata(index, 1, "p", "P", "0123456789abcdeg").error(), "Observed plan metadata is invalid");
    EXPECT_TRUE(observe_plan_metadata(index, 1, "p", "P", "0123456789ABCDEF").ok());
}

TEST(PlanLifecycle, ObservingKeepsTheLifecycleAndChecksItsInput) {
    PlanIndex index = one_plan();
    // The fields are set by hand, so the observation below meets a state that differs from the
    // defaults everywhere it might reset something.
    index.plans[0].orphaned = true;
    index.plans[0].status = PlanStatus::Complete;
    index.plans[0].metadata_revision = 4;
    // An observation refreshes what was seen of the file, title and content revision, and clears
    // the orphaned mark. The metadata revision stays at 4, so watching a file change does not make
    // a pending expected revision stale.
    ASSERT_TRUE(observe_plan_metadata(index, 1, "p", "Renamed", "fedcba9876543210").ok());
    EXPECT_EQ(index.plans[0].last_seen_title, "Renamed");
    EXPECT_EQ(index.plans[0].last_seen_content_revision, "fedcba9876543210");
    EXPECT_EQ(index.plans[0].metadata_revision, 4u);
    EXPECT_EQ(index.plans[0].status, PlanStatus::Complete);
    EXPECT_FALSE(index.plans[0].orphaned);

    struct Row {
        std::uint64_t workspace;
        std::string title;
        std::string revision;
        bool ok;
    };
    // The bounds are checked from both sides: 500 and 501 title bytes, 15, 16 and 17 digits.
    // Workspace 0 is no workspace.
    const std::vector<Row> rows = {
        {1, "T", "0123456789ABCDEF", true},
        {1, "T", "0123456789aBcDeF", true},
        {1, std::string(500, 't'), kRev, true},
        {1, std::string(501, 't'), kRev, false},
        {1, "T", "0123456789abcde", false},
        {1, "T", "0123456789abcdef0", false},
        {1, "T", "0123456789abcdeg", false},
        {1, "T", "", false},
        {0, "T", kRev, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.revision + " " + std::to_string(row.title.size()) + " " + std::to_string(row.workspace));
        PlanIndex fresh;
        auto r = observe_plan_metadata(fresh, row.workspace, "q", row.title, row.revision);
        if (row.ok) {
            ASSERT_TRUE(r.ok()) << r.error();
            ASSERT_EQ(fresh.plans.size(), 1u);
            // The first observation creates the entry; its revision starts at 1 because 0 is not a
            // valid metadata revision.
            EXPECT_EQ(fresh.plans[0].metadata_revision, 1u);
            EXPECT_EQ(fresh.plans[0].status, PlanStatus::Active);
            EXPECT_FALSE(fresh.plans[0].completion);
        } else {
            EXPECT_EQ(r.error(), "Observed plan metadata is invalid");
            EXPECT_TRUE(fresh.plans.empty());
        }
    }
    // The name's own refusal comes back unchanged.
    const std::string bad_name = validate_plan_name("../x").error();
    EXPECT_EQ(observe_plan_metadata(index, 1, "../x", "T", kRev).error(), bad_name);
    // The revision check validates the name before it looks for an entry, so a bad name is not
    // reported as a missing plan.
    EXPECT_EQ(check_plan_revisions(index, 1, "../x", 4, kRev, kRev).error(), bad_name);

    // Marking orphaned changes nothing else.
    const std::uint64_t revision = index.plans[0].metadata_revision;
    mark_plan_orphaned(index, 1, "p");
    // Marking a plan that has no entry does nothing: no error, and no entry is created, as the
    // size below shows.
    mark_plan_orphaned(index, 1, "absent");
    EXPECT_TRUE(index.plans[0].orphaned);
    EXPECT_EQ(index.plans[0].metadata_revision, revision);
    EXPECT_EQ(index.plans.size(), 1u);

    // The index may grow past its bound here; the caller's re-validation refuses it.
    PlanIndex full;
    for (std::size_t i = 0; i < kPlansIndexEntryLimit; ++i)
    {
        // Entries are built directly with the fields validation needs: a workspace, a valid unique
        // name and a metadata revision above 0.
        PlanMetadata& entry = full.plans.emplace_back();
        entry.workspace_id = 1;
        entry.name = "p" + std::to_string(i);
        entry.metadata_revision = 1;
    }
    // An index holding exactly the limit is still valid, so the refusal further down comes from
    // the one added entry.
    ASSERT_TRUE(validate_plans_index(full).ok());
    ASSERT_TRUE(observe_plan_metadata(full, 1, "one-more", "T", kRev).ok());
    EXPECT_EQ(full.plans.size(), kPlansIndexEntryLimit + 1);
    EXPECT_EQ(validate_plans_index(full).error(), "Unsupported or oversized plans index");
}

TEST(PlanLifecycle, CompletionBoundsAndRenewal) {
    // The first two links are alike on purpose: one task linked twice in the same role. The third
    // differs in task and role, so waivers can be tested against both.
    const std::vector<PlanCompletionLink> links = {
        {"A", 3, PlanLinkRequirement::Required, false, PlanLinkRole::ImplementationSpec},
        {"A", 3, PlanLinkRequirement::Required, false, PlanLinkRole::ImplementationSpec},
        {"E", 4, PlanLinkRequirement::Required, false, PlanLinkRole::Evidence},
    };
    auto waiver = [](std::uint64_t id, PlanLinkRole role, std::string reason = "ok", std::string actor = "user") {
        return PlanWaiver{id, role, std::move(reason), std::move(actor), 1};
    };
    struct Row {
        const char* name;
        std::string actor;
        std::string note;
        std::vector<PlanWaiver> waivers;
        std::string error;
    };
    // The checks run in stages. The bounds of all waivers come before duplicates, so a blank
    // reason in the third waiver wins over the repeat in the first two. A waiver matches by task
    // and role together: task 3 in the Evidence role matches nothing. In the last row the single
    // waiver for task 3 clears both of its links, and a note of 4000 bytes still fits.
    const std::vector<Row> rows = {
        {"a task linking twice is named twice", "user", "", {}, "Required linked tasks are unfinished: A (3), A (3), E (4)"},
        {"blank actor", " \t", "", {}, "Plan completion actor or note exceeds bounds"},
        {"long actor", std::string(201, 'a'), "", {}, "Plan completion actor or note exceeds bounds"},
        {"long note", "user", std::string(4001, 'n'), {}, "Plan completion actor or note exceeds bounds"},
        {"waiver reason too long", "user", "", {waiver(3, PlanLinkRole::ImplementationSpec, std::string(2001, 'r'))},
         "A waiver requires a bounded reason and actor"},
        {"waiver actor blank", "user", "", {waiver(3, PlanLinkRole::ImplementationSpec, "ok", " ")},
         "A waiver requires a bounded reason and actor"},
        {"bounds of every waiver before duplicates", "user", "",
         {waiver(3, PlanLinkRole::ImplementationSpec), waiver(3, PlanLinkRole::ImplementationSpec),
          waiver(4, PlanLinkRole::Evidence, "")},
         "A waiver requires a bounded reason and actor"},
        {"task and role no link has", "user", "", {waiver(3, PlanLinkRole::Evidence)},
         "A waiver must name an existing required link"},
        {"task no link has", "user", "", {waiver(11, PlanLinkRole::ImplementationSpec)},
         "A waiver must name an existing required link"},
        {"one waiver covers both links of a task and role", "user", std::string(4000, 'n'),
         {waiver(3, PlanLinkRole::ImplementationSpec), waiver(4, PlanLinkRole::Evidence)}, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        PlanIndex index = one_plan();
        const PlanIndex before = index;
        auto r = complete_plan(index, 1, "p", 1, kRev, kRev, row.actor, 10, row.note, links, row.waivers);
        if (row.error.empty()) {
            ASSERT_TRUE(r.ok()) << r.error();
            ASSERT_TRUE(index.plans[0].completion);
            // The waivers are kept in the completion record, so it stays visible which links were
            // passed over.
            EXPECT_EQ(index.plans[0].completion->waivers, row.waivers);
            EXPECT_EQ(index.plans[0].completion->note, row.note);
        } else {
            EXPECT_EQ(r.error(), row.error);
            EXPECT_EQ(index, before);
        }
    }
    // Bounds come before the lookup.
    PlanIndex empty;
    // An empty actor is reported even though the index has no entry; with a valid actor the same
    // call reaches the lookup and fails there.
    EXPECT_EQ(complete_plan(empty, 1, "p", 1, kRev, kRev, "", 10, "", {}, {}).error(),
              "Plan completion actor or note exceeds bounds");
    EXPECT_EQ(complete_plan(empty, 1, "p", 1, kRev, kRev, "user", 10, "", {}, {}).error(),
              "Plan metadata not found; refresh the plan list first");

    // Without links a plan completes; the completion records what was current.
    PlanIndex index = one_plan();
    const std::string now = "00000000000000aa";
    // Here the metadata matches and only the content differs: the caller expects kRev while the
    // current content is at `now`. Either mismatch alone is a conflict.
    EXPECT_EQ(complete_plan(index, 1, "p", 1, kRev, now, "user", 10, "n", {}, {}).error(),
              "Plan revision conflict: current metadata=1 content=00000000000000aa; expected metadata=1 "
              "content=0123456789abcdef");
    ASSERT_EQ(*complete_plan(index, 1, "p", 1, now, now, "user", 10, "n", {}, {}), 2u);
    EXPECT_EQ(index.plans[0].completion, (manager::PlanCompletion{"user", 10, now, "n", {}, std::nullopt}));

    // Invalidation: an active plan reports no change, the first reason stays.
    PlanIndex active = one_plan();
    // False means that nothing had to change; it is not an error, so callers can invalidate
    // without looking at the status first.
    EXPECT_EQ(*invalidate_plan_completion(active, 1, "p", "why", 5), false);
    EXPECT_EQ(active, one_plan());
    EXPECT_EQ(invalidate_plan_completion(active, 1, "q", "why", 5).error(), "Plan metadata not found");
    EXPECT_EQ(invalidate_plan_completion(index, 1, "p", " ", 5).error(), "Completion invalidation requires a bounded reason");
    EXPECT_EQ(invalidate_plan_completion(index, 1, "p", std::string(2001, 'r'), 5).error(),
              "Completion invalidation requires a bounded reason");
    // A real invalidation returns true and advances the metadata revision from 2 to 3. The second
    // call returns false, so the revision stays at 3 and the reason and time remain those of the
    // first.
    EXPECT_EQ(*invalidate_plan_completion(index, 1, "p", "first", 5), true);
    EXPECT_EQ(*invalidate_plan_completion(index, 1, "p", "second", 6), false);
    EXPECT_EQ(index.plans[0].metadata_revision, 3u);
    EXPECT_EQ(index.plans[0].completion->invalidated, (manager::CompletionInvalidation{"first", 5}));
    // Completing again renews the completion and drops the invalidation.
    EXPECT_EQ(*complete_plan(index, 1, "p", 3, now, now, "user", 20, "", {}, {}), 4u);
    EXPECT_EQ(index.plans[0].status, PlanStatus::Complete);
    EXPECT_FALSE(index.plans[0].completion->invalidated);
    EXPECT_EQ(index.plans[0].completion->completed_at, 20u);

    PlanIndex broken = one_plan();
    // Only the status is set, so the entry claims to be complete without a record. That state is
    // reported as an error rather than treated as nothing to do.
    broken.plans[0].status = PlanStatus::Complete;
    EXPECT_EQ(invalidate_plan_completion(broken, 1, "p", "why", 5).error(), "Complete plan is missing completion metadata");
}

TEST(PlanLifecycle, ReopenOwnerAndStaleRevisions) {
    PlanIndex index = one_plan();
    ASSERT_TRUE(complete_plan(index, 1, "p", 1, kRev, kRev, "user", 10, "", {}, {}).ok());
    ASSERT_EQ(index.plans[0].metadata_revision, 2u);
    // The guard takes a pointer to the entry, and an absent entry is passed as null.
    EXPECT_EQ(ensure_plan_editable(&index.plans[0]).error(), "This plan is complete; reopen it before editing content");

    // Both texts list the current pair first and the expected pair second, so a caller can see
    // which half is stale: the metadata in this one, the content in the next.
    const std::string conflict =
        "Plan revision conflict: current metadata=2 content=0123456789abcdef; expected metadata=1 content=0123456789abcdef";
    const std::string content_conflict =
        "Plan revision conflict: current metadata=2 content=00000000000000aa; expected metadata=2 content=0123456789abcdef";
    const PlanIndex before = index;
    // The functions that change an entry share this revision check, so the same stale pair must
    // give the same text from each of them.
    EXPECT_EQ(check_plan_revisions(index, 1, "p", 1, kRev, kRev).error(), conflict);
    EXPECT_EQ(check_plan_revisions(index, 1, "p", 2, kRev, "00000000000000aa").error(), content_conflict);
    EXPECT_EQ(check_plan_revisions(index, 1, "q", 2, kRev, kRev).error(), "Plan metadata not found; refresh the plan list first");
    EXPECT_EQ(complete_plan(index, 1, "p", 1, kRev, kRev, "user", 11, "", {}, {}).error(), conflict);
    EXPECT_EQ(reopen_plan(index, 1, "p", 1, kRev, kRev, "user", 11, "why").error(), conflict);
    // Even a change that does not touch the content needs both revisions to be current.
    EXPECT_EQ(set_plan_owner_group(index, 1, "p", 1, kRev, kRev, 5).error(), conflict);
    EXPECT_EQ(set_plan_owner_group(index, 1, "p", 2, kRev, "00000000000000aa", 5).error(), content_conflict);
    EXPECT_EQ(index, before);

    // Reopen bounds come first, then the revisions, then the status.
    for (const auto& [actor, reason] : std::vector<std::pair<std::string, std::string>>{
             {" ", "why"}, {std::string(201, 'a'), "why"}, {"user", ""}, {"user", std::string(2001, 'r')}})
        EXPECT_EQ(reopen_plan(index, 1, "p", 1, kRev, kRev, actor, 11, reason).error(),
                  "Plan reopen requires a bounded actor and reason");
    // The calls in the loop also passed the stale metadata revision 1 and were still refused for
    // their bounds, which fixes the order of the checks.
    EXPECT_EQ(index, before);
    // Reopening moves the revision from 2 to 3 and removes the completion. What remains is a
    // history record with the actor, the time, the reason and the content revision.
    EXPECT_EQ(*reopen_plan(index, 1, "p", 2, kRev, kRev, "user", 11, "more to do"), 3u);
    EXPECT_EQ(index.plans[0].status, PlanStatus::Active);
    EXPECT_FALSE(index.plans[0].completion);
    ASSERT_EQ(index.plans[0].reopen_history.size(), 1u);
    EXPECT_EQ(index.plans[0].reopen_history[0], (manager::PlanReopenRecord{"user", 11, "more to do", kRev}));
    EXPECT_TRUE(ensure_plan_editable(&index.plans[0]).ok());
    // A plan without an entry has no status that could block it, so null is editable.
    EXPECT_TRUE(ensure_plan_editable(nullptr).ok());

    // The owner group: the same value keeps the revision, a change advances it.
    EXPECT_EQ(*set_plan_owner_group(index, 1, "p", 3, kRev, kRev, std::nullopt), 3u);
    EXPECT_EQ(*set_plan_owner_group(index, 1, "p", 3, kRev, kRev, 5), 4u);
    EXPECT_EQ(*set_plan_owner_group(index, 1, "p", 4, kRev, kRev, 5), 4u);
    EXPECT_EQ(*set_plan_owner_group(index, 1, "p", 4, kRev, kRev, 6), 5u);
    EXPECT_EQ(*set_plan_owner_group(index, 1, "p", 5, kRev, kRev, std::nullopt), 6u);
    EXPECT_EQ(index.plans[0].owner_group_id, std::nullopt);
    EXPECT_EQ(index.plans[0].status, PlanStatus::Active);

    // The revision saturates instead of wrapping.
    index.plans[0].metadata_revision = std::numeric_limits<std::uint64_t>::max();
    // Adding one to the maximum would wrap to 0, which is not a valid metadata revision and would
    // make the index impossible to save.
    EXPECT_EQ(*set_plan_owner_group(index, 1, "p", std::numeric_limits<std::uint64_t>::max(), kRev, kRev, 7),
              std::numeric_limits<std::uint64_t>::max());
}

TEST(PlansIndexFile, SaveLoadAndRules) {
    test::TempDir dir;
    const std::filesystem::path path = std::filesystem::path(dir.path()) / "config" / "plans-index.json";
    // Neither the file nor its folder exists yet: that loads as an empty index of version 1, not
    // as an error. The save below creates the folder.
    auto empty = load_plans_index(path);
    ASSERT_TRUE(empty.ok()) << empty.error();
    EXPECT_EQ(empty->version, 1u);
    PlanIndex index = one_plan();
    ASSERT_TRUE(save_plans_index(path, index).ok());
    EXPECT_EQ(*load_plans_index(path), index);
    // The start of the text is pinned, so the field order and the two-space indentation of the
    // file cannot change unnoticed.
    EXPECT_TRUE(test::read_file(path).starts_with("{\n  \"version\": 1,\n  \"plans\": [\n    {\n      \"workspace_id\": 1,"));
    PlanIndex bad = index;
    // The same workspace and plan name twice is a duplicate. The index is checked before anything
    // is written, so the earlier file still loads.
    bad.plans.push_back(bad.plans[0]);
    EXPECT_EQ(save_plans_index(path, bad).error(), "Plans index contains invalid or duplicate metadata");
    EXPECT_EQ(*load_plans_index(path), index);
    test::write_file(path, R"({"version": 2})");
    EXPECT_EQ(load_plans_index(path).error(), "Unsupported or oversized plans index");
    // One byte over 2 MiB, which is 2097152. The content is only spaces and no valid JSON, yet the
    // size is the error given.
    test::write_file(path, std::string(2097153, ' '));
    EXPECT_EQ(load_plans_index(path).error(), "Plans index exceeds 2 MiB");
}

TEST(TaskPlanLinks, AddRemoveClassify) {
    std::vector<PlanLink> links;
    const PlanLink spec{"p", PlanLinkRole::ImplementationSpec, PlanLinkRequirement::Required, kRev, 1, 5};
    // The dereferenced result tells whether the list changed: true when the link was added, false
    // when it was already there.
    EXPECT_TRUE(*add_task_plan_link(links, spec));
    PlanLink again = spec;
    // The time of linking is not a setting, so a link that differs only in it counts as the same.
    // A different pinned revision does not.
    again.linked_at = 9;
    EXPECT_FALSE(*add_task_plan_link(links, again));
    again.pinned_metadata_revision = 2;
    EXPECT_EQ(add_task_plan_link(links, again).error(), "That plan and role are already linked with different settings");
    // With the first link these seven fill the list to its limit of 8.
    for (int i = 0; i < 7; ++i)
        ASSERT_TRUE(add_task_plan_link(links, {"q" + std::to_string(i), PlanLinkRole::Evidence,
                                               PlanLinkRequirement::Supporting, kRev, 1, 0})
                        .ok());
    EXPECT_EQ(add_task_plan_link(links, {"z", PlanLinkRole::Evidence, PlanLinkRequirement::Supporting, kRev, 1, 0})
                  .error(),
              "A task may link at most 8 plans");
    // The plan is linked, but as an implementation spec; name and role have to match together.
    EXPECT_EQ(remove_task_plan_link(links, "p", PlanLinkRole::Evidence).error(), "Task plan link not found");
    // Without an index entry even unchanged content counts as drifted, with 0 for the metadata
    // revision. Without a file the link is missing, and with both in place it is current.
    EXPECT_EQ(classify_plan_link(PlanIndex{}, 1, spec, kRev), (PlanLinkState{PlanLinkDrifted{kRev, 0}}));
    EXPECT_EQ(classify_plan_link(PlanIndex{}, 1, spec, std::nullopt), (PlanLinkState{PlanLinkMissing{}}));
    EXPECT_EQ(classify_plan_link(one_plan(), 1, spec, kRev), (PlanLinkState{PlanLinkCurrent{}}));
}

TEST(TaskPlanLinks, OneLinkAndAStoredListAreChecked) {
    const std::string revisions = "Plan link requires valid pinned content and metadata revisions";
    const std::string bad_name =
        "Plan names use lowercase letters, digits and hyphens, start with a letter or digit, and are at most 64 "
        "characters: got \"Bad Name\"";
    struct Case {
        const char* name;
        PlanLink link;
        std::string error;  // empty: valid
    };
    const PlanLink good{"p", PlanLinkRole::Deliverable, PlanLinkRequirement::Supporting, kRev, 1, 0};
    // Copies the valid link and applies one change, so each case differs from it only where its
    // name says.
    auto with = [&](auto change) {
        PlanLink l = good;
        change(l);
        return l;
    };
    // The last case breaks both the name and the metadata revision, and the name's text must be
    // the one reported.
    const Case cases[] = {
        {"valid", good, ""},
        {"upper-case digits", with([](PlanLink& l) { l.pinned_content_revision = "0123456789ABCDEF"; }), ""},
        {"15 digits", with([](PlanLink& l) { l.pinned_content_revision = "0123456789abcde"; }), revisions},
        {"17 digits", with([](PlanLink& l) { l.pinned_content_revision = "0123456789abcdef0"; }), revisions},
        {"not hexadecimal", with([](PlanLink& l) { l.pinned_content_revision = "0123456789abcdeg"; }), revisions},
        {"metadata revision 0", with([](PlanLink& l) { l.pinned_metadata_revision = 0; }), revisions},
        {"bad name first", with([](PlanLink& l) {
             l.name = "Bad Name";
             l.pinned_metadata_revision = 0;
         }),
         bad_name},
    };
    for (const Case& c : cases) {
        // One link is put through the single check, the adding and the check of a stored list. All
        // three must give the same text, so a link that can be added can also be loaded again.
        auto checked = validate_plan_link(c.link);
        EXPECT_EQ(checked.ok() ? "" : checked.error(), c.error) << c.name;
        std::vector<PlanLink> links;
        auto added = add_task_plan_link(links, c.link);
        EXPECT_EQ(added.ok() ? "" : added.error(), c.error) << c.name;
        // A refused link must not be left in the list.
        EXPECT_EQ(links.size(), c.error.empty() ? 1u : 0u) << c.name;
        auto stored = validate_task_plan_links({c.link});
        EXPECT_EQ(stored.ok() ? "" : stored.error(), c.error) << c.name;
    }

    // A stored list: at most 8 links, unique by name and role, each valid.
    std::vector<PlanLink> eight;
    // The names differ, since links with equal name and role would break the uniqueness rule
    // before the limit matters.
    for (int i = 0; i < 8; ++i) eight.push_back(with([&](PlanLink& l) { l.name = "q" + std::to_string(i); }));
    EXPECT_TRUE(validate_task_plan_links(eight).ok());
    std::vector<PlanLink> nine = eight;
    nine.push_back(with([](PlanLink& l) { l.name = "z"; }));
    EXPECT_EQ(validate_task_plan_links(nine).error(), "A task may link at most 8 plans");
    // The first and third share name and role and differ only in time, which still makes them a
    // repeat. The second has another role and is allowed.
    std::vector<PlanLink> twice = {good, with([](PlanLink& l) { l.role = PlanLinkRole::Evidence; }),
                                   with([](PlanLink& l) { l.linked_at = 7; })};
    EXPECT_EQ(validate_task_plan_links(twice).error(), "Task plan links must be unique by plan name and role");
    // A bad link before the repeat is the error given.
    twice.insert(twice.begin() + 1, with([](PlanLink& l) {
                     l.name = "r";
                     l.pinned_metadata_revision = 0;
                 }));
    // The list is now good, bad, other role, repeat. The checks go link by link, so the bad
    // revision at position 1 is met before the repeat at position 3.
    EXPECT_EQ(validate_task_plan_links(twice).error(), revisions);
}

TEST(TaskPlanLinks, AddingAndRemovingKeepTheListOnFailure) {
    const PlanLink spec{"p", PlanLinkRole::ImplementationSpec, PlanLinkRequirement::Required, kRev, 1, 5};
    std::vector<PlanLink> links;
    ASSERT_TRUE(*add_task_plan_link(links, spec));
    // The same plan in another role is another link, kept in the order added.
    PlanLink evidence = spec;
    evidence.role = PlanLinkRole::Evidence;
    ASSERT_TRUE(*add_task_plan_link(links, evidence));
    ASSERT_EQ(links.size(), 2u);
    EXPECT_EQ(links[1].role, PlanLinkRole::Evidence);

    // Same name and role with other settings: refused, nothing changes.
    struct Change {
        const char* name;
        std::function<void(PlanLink&)> apply;
    };
    const Change changes[] = {
        {"requirement", [](PlanLink& l) { l.requirement = PlanLinkRequirement::Supporting; }},
        {"content revision", [](PlanLink& l) { l.pinned_content_revision = "fedcba9876543210"; }},
        {"metadata revision", [](PlanLink& l) { l.pinned_metadata_revision = 2; }},
    };
    const std::vector<PlanLink> before = links;
    for (const Change& c : changes) {
        PlanLink other = spec;
        c.apply(other);
        EXPECT_EQ(add_task_plan_link(links, other).error(),
                  "That plan and role are already linked with different settings")
            << c.name;
        EXPECT_EQ(links, before) << c.name;
    }
    // The name is matched byte for byte.
    PlanLink suffixed = spec;
    // Link names are not normalised: "p.md" passes the name check but stays distinct from "p", so
    // it is added beside it and must be removed under the same spelling.
    suffixed.name = "p.md";
    EXPECT_TRUE(*add_task_plan_link(links, suffixed));
    EXPECT_TRUE(*remove_task_plan_link(links, "p.md", PlanLinkRole::ImplementationSpec));

    // Filled to 8: a ninth is refused, an unchanged one still adds nothing.
    for (int i = 0; links.size() < 8; ++i)
        ASSERT_TRUE(*add_task_plan_link(links, {"q" + std::to_string(i), PlanLinkRole::Deliverable,
                                                PlanLinkRequirement::Supporting, kRev, 3, 0}));
    // The list now holds p in two roles followed by q0 to q5.
    const std::vector<PlanLink> full = links;
    EXPECT_EQ(add_task_plan_link(links, {"z", PlanLinkRole::Evidence, PlanLinkRequirement::Supporting, kRev, 1, 0})
                  .error(),
              "A task may link at most 8 plans");
    // Adding an existing link again has to work on a full list, so the search for a match comes
    // before the limit.
    PlanLink unchanged = spec;
    unchanged.linked_at = 99;
    auto again = add_task_plan_link(links, unchanged);
    ASSERT_TRUE(again.ok()) << again.error();
    EXPECT_FALSE(*again);
    EXPECT_EQ(links, full);
    // The stored link keeps its first time, 5, and does not take the 99 of the repeated request.
    EXPECT_EQ(links[0].linked_at, 5u);

    // Removing: the name is checked first, then name and role must both match.
    EXPECT_EQ(remove_task_plan_link(links, "p", PlanLinkRole::Deliverable).error(), "Task plan link not found");
    EXPECT_FALSE(remove_task_plan_link(links, "Bad Name", PlanLinkRole::Evidence).ok());
    EXPECT_EQ(links, full);
    EXPECT_TRUE(*remove_task_plan_link(links, "p", PlanLinkRole::Evidence));
    // Removal keeps the order of the rest: the spec link stays first and q0 moves up from position
    // 2 to 1.
    ASSERT_EQ(links.size(), 7u);
    EXPECT_EQ(links[0].role, PlanLinkRole::ImplementationSpec);
    EXPECT_EQ(links[1].name, "q0");
}

TEST(TaskPlanLinks, ClassifiedAgainstTheIndexAndTheListedFile) {
    const std::string other = "fedcba9876543210";
    PlanIndex index = one_plan();
    const std::uint64_t metadata = find_plan_index_entry(index, 1, "p")->metadata_revision;
    // The pinned metadata revision takes no part.
    const PlanLink link{"p", PlanLinkRole::Deliverable, PlanLinkRequirement::Required, kRev, metadata + 40, 1};
    // A case holds a reference to its index and a view of the revision text, so both must outlive
    // the table; here they are locals or constants.
    struct Case {
        const char* name;
        const PlanIndex& index;
        std::uint64_t workspace;
        std::optional<std::string_view> current;
        PlanLinkState state;
    };
    const PlanIndex empty;
    // With a file present, the content must equal the pin and the index must have an entry for
    // that workspace; otherwise the link has drifted. An entry of workspace 1 does not count for
    // workspace 2, so 0 is reported. With the file gone, the last observed title and revision are
    // given, or empty texts if there are none.
    const Case cases[] = {
        {"current", index, 1, kRev, PlanLinkCurrent{}},
        {"file changed", index, 1, other, PlanLinkDrifted{other, metadata}},
        {"no entry, same file", empty, 1, kRev, PlanLinkDrifted{kRev, 0}},
        {"entry of another workspace", index, 2, kRev, PlanLinkDrifted{kRev, 0}},
        {"file gone", index, 1, std::nullopt, PlanLinkMissing{"P", kRev}},
        {"file gone, never observed", empty, 1, std::nullopt, PlanLinkMissing{"", ""}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(classify_plan_link(c.index, c.workspace, link, c.current), c.state) << c.name;
}

// A worker's submit, through the manager command with the real plan checks:
// refused until the worker links its implementation plan, accepted after.
TEST(WorkerSubmission, NeedsTheLinkedImplementationPlan) {
    using namespace manager;
    test::TempDir dir;
    const std::filesystem::path ws(dir.path());
    ASSERT_TRUE(write_plan(ws, "spec", "# Spec\n", std::nullopt).ok());
    const PlanDocument doc = *read_plan(ws, "spec");

    // The shared base state is adjusted until only the missing plan link can stop a submission:
    // the task is running, has an assignee and a reviewer, and its one step is done.
    ManagerSnapshot s = testing::base_state();
    ManagedTask& t = s.tasks[0];
    t.assignee_id = 10;
    t.reviewer_id = 9;
    t.state = ManagedTaskState::Running;
    t.revision = 3;
    s.task_step_journals = {TaskStepJournal{1, 1, 10, 3, {TaskStep{"a", TaskStepState::Done, 5}}, false}};
    // The link command below names metadata revision 1, so the plan must have an index entry
    // first.
    ASSERT_TRUE(observe_plan_metadata(s.plans, 1, doc.name, doc.title, doc.revision).ok());
    const PlanNeighbourChecks checks;
    // Confirms that the hand-made state passes the checks for a loaded one, so a later refusal is
    // not caused by the setup.
    ASSERT_TRUE(check_loaded_manager_state(s, checks).ok());

    // The command is issued by agent 10, the assignee of the task.
    auto submit = [&](std::uint64_t revision) {
        return apply_core_manager_command(s, 10, ManagerCommand{SubmitResultCommand{1, 1, revision, "Done", {}}}, checks);
    };
    auto refused = submit(3);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), "Submit refused: task has no linked implementation_spec plan");
    // The refusal must leave the task running, so the worker can link the plan and submit again.
    EXPECT_EQ(s.tasks[0].state, ManagedTaskState::Running);

    // Neither role nor requirement is set here. The defaults have to produce a required link that
    // the submission accepts as its implementation plan.
    PlanLinkCommand link;
    link.task_id = 1;
    link.expected_task_revision = 3;
    link.name = "spec";
    link.expected_content_revision = doc.revision;
    link.expected_metadata_revision = 1;
    auto linked = apply_core_manager_command(s, 10, ManagerCommand{link}, checks);
    ASSERT_TRUE(linked.ok()) << linked.error();
    ASSERT_EQ(s.tasks[0].plan_links.size(), 1u);
    EXPECT_EQ(s.tasks[0].plan_links[0].requirement, PlanLinkRequirement::Required);
    // A link to a name that is no plan is refused by the plan rules.
    link.name = "Bad Name";
    EXPECT_FALSE(apply_core_manager_command(s, 10, ManagerCommand{link}, checks).ok());

    // The revision is read from the state again instead of reusing 3, because the commands in
    // between may have advanced it.
    auto accepted = submit(s.tasks[0].revision);
    ASSERT_TRUE(accepted.ok()) << accepted.error();
    EXPECT_EQ(s.tasks[0].state, ManagedTaskState::AwaitingReview);
}

}  // namespace
}  // namespace vantoril::plans

namespace vantoril::plans {
namespace {

// The manager's persistence with the real plan services: the index is saved
// beside the state and loaded back; an index that cannot be saved keeps the
// previous state file.
TEST(ManagerPersistenceWithPlans, IndexBesideTheStateFile) {
    using namespace manager;
    test::TempDir dir;
    const std::filesystem::path path = std::filesystem::path(dir.path()) / "manager-state.json";
    // The manager reaches the plans only through these two services, one for the checks and one
    // for the index file.
    PersistenceServices services{std::make_shared<PlanNeighbourChecks>(), std::make_shared<PlansIndexFileStore>()};
    ManagerSnapshot s = default_manager_state();
    ASSERT_TRUE(observe_plan_metadata(s.plans, 1, "spec", "Spec", kRev).ok());
    auto written = write_manager_state_file(path, s, services);
    ASSERT_TRUE(written.ok()) << written.error();
    // The index file lies in the folder of the state file under its own fixed name, so the caller
    // passes only the state path.
    EXPECT_TRUE(test::read_file(path.parent_path() / "plans-index.json").find("\"spec\"") != std::string::npos);
    auto loaded = load_manager_state(path, services);
    ASSERT_TRUE(loaded.ok()) << loaded.error();
    // The plans come back through the separate index file and must equal what was saved.
    EXPECT_EQ(loaded->plans, s.plans);

    const std::string before = test::read_file(path);
    ManagerSnapshot bad = s;
    // Metadata revision 0 makes the index invalid, and the changed next id makes the state differ
    // too, so a state file written by mistake would show up in the comparison.
    bad.plans.plans[0].metadata_revision = 0;
    bad.next_id += 1;
    EXPECT_EQ(write_manager_state_file(path, bad, services).error(), "Plans index contains invalid or duplicate metadata");
    EXPECT_EQ(test::read_file(path), before);

    // The index's move fails: the state file keeps its content, and no temporary file stays.
    const std::filesystem::path index_path = path.parent_path() / "plans-index.json";
    const std::string index_before = test::read_file(index_path);
    std::filesystem::remove(index_path);
    // A folder that is not empty stands where the index file belongs, so moving a file onto that
    // name fails after the temporary file was written.
    std::filesystem::create_directories(index_path / "held");
    ManagerSnapshot next = s;
    next.next_id += 1;
    auto refused = write_manager_state_file(path, next, services);
    ASSERT_FALSE(refused.ok());
    EXPECT_TRUE(refused.error().starts_with("failed to persist temporary file: ")) << refused.error();
    // The index goes first, and its failure has to stop the save. Otherwise the state file would
    // be newer than the index it belongs with.
    EXPECT_EQ(test::read_file(path), before);
    EXPECT_EQ(test::names_in(path.parent_path()), (std::vector<std::string>{"manager-state.json", "plans-index.json"}));
    std::filesystem::remove_all(index_path);

    // The version is right, but the unknown field makes the index unreadable. Loading the state
    // must then fail with the index's own text instead of going on without plans.
    test::write_file(index_path, R"({"version": 1, "plans": [], "extra": 1})");
    const std::string index_error = load_plans_index(index_path).error();
    EXPECT_EQ(load_manager_state(path, services).error(), index_error);
    test::write_file(index_path, index_before);
    // With the saved index text back in place the same state file loads again, so the failures
    // above left it intact.
    EXPECT_EQ(load_manager_state(path, services)->plans, s.plans);
}

}  // namespace
}  // namespace vantoril::plans
