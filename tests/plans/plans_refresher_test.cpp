// The task views' plans listing: the worker reads a plan again only when it
// changed or a refresh is asked, and the refresher hands over one snapshot per
// real change, never a late reply of another folder.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <filesystem>
#include <map>
#include <optional>
#include <utility>
#include <string>
#include <thread>
#include <vector>

#include "plans/plan_files.h"
#include "plans/plan_lifecycle.h"
#include "plans/plans_refresher.h"
#include "support/files.h"
#include "support/run_program.h"

namespace vantoril::plans {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

TEST(PlanListingPass, ReadsUnchangedPlansOnce) {
    test::TempDir dir;
    const fs::path ws(dir.path());
    ASSERT_TRUE(write_plan(ws, "a", "# A\n", std::nullopt).ok());
    ASSERT_TRUE(write_plan(ws, "b", "# B\n", std::nullopt).ok());
    int reads = 0;
    PlanListingStore store;
    // Only the summary call is replaced, to count it before passing it on to the real one. The
    // store's other calls keep their defaults, which work on the plans written above.
    store.summary = [&](const fs::path& f, std::string_view n) {
        ++reads;
        return read_plan_summary(f, n);
    };
    PlanListingPass pass(store);
    const std::string d = ws.string();
    // The second member of the request forces a refresh. With false, unchanged plans may come from
    // the cache. With true, both files are read again, which takes the count from 2 to 4.
    PlanListingReply first = pass.answer({d, false});
    EXPECT_EQ(reads, 2);
    ASSERT_EQ(first.plans.size(), 2u);
    EXPECT_EQ(first.plans[0].title, "A");
    EXPECT_EQ(pass.answer({d, false}), first);
    EXPECT_EQ(reads, 2);
    pass.answer({d, true});
    EXPECT_EQ(reads, 4);

    // A listing that fails keeps the previous plans and tells why.
    fs::rename(ws / "plans", ws / "gone");
    // A plain file now stands where the plans folder was, which makes the listing itself fail. The
    // rename before it frees the name.
    test::write_file(ws / "plans", "a file");
    PlanListingReply failed = pass.answer({d, false});
    EXPECT_EQ(failed.plans, first.plans);
    EXPECT_EQ(failed.error, (ws / "plans").string() + " is not a folder");
}

// A plan store in memory: each folder's files with their stamps and
// summaries, and which calls the pass made.
struct MemoryStore {
    // The defaults describe an ordinary readable plan, so a test names only what is unusual about
    // a file. Size and modified time form the stamp that decides whether a cached summary still
    // holds.
    struct File {
        std::uint64_t size = 1, modified = 1;
        std::optional<std::string> revision = "r";
        std::optional<std::string> error;  // reading its summary fails
        // When false, reading the summary succeeds but yields nothing, which is how a file that is
        // not a plan appears to the pass.
        bool plan = true;
    };
    // The files are a vector of pairs and not a map, so they are listed in the order the test
    // wrote them. The tests use names out of alphabetical order to show that the pass keeps this
    // order.
    std::map<std::string, std::vector<std::pair<std::string, File>>> folders;
    std::optional<std::string> listing_error;
    std::vector<std::string> reads, stats;

    // The three calls capture this object, so it must outlive any pass that uses the store. The
    // tests declare it before the pass for that reason.
    PlanListingStore store() {
        PlanListingStore s;
        s.list_names = [this](const fs::path& f) -> Result<PlanListing<std::string>> {
            if (listing_error) return fail(*listing_error);
            PlanListing<std::string> out;
            for (const auto& [name, file] : folders[f.string()]) out.entries.push_back(name);
            // The folder name "cut" is the switch for a truncated listing. A test uses that name
            // when it wants the flag set.
            out.truncated = f.string() == "cut";
            return out;
        };
        s.stat = [this](const fs::path& f, std::string_view n) -> Result<std::optional<PlanFileStamp>> {
            // The call is logged before the lookup, so a stat for a missing file is recorded as
            // well. A missing file gives an empty value inside a successful result, not an error.
            stats.push_back(f.string() + "/" + std::string(n));
            for (const auto& [name, file] : folders[f.string()])
                if (name == n) return std::optional<PlanFileStamp>{PlanFileStamp{file.size, file.modified}};
            return std::optional<PlanFileStamp>{};
        };
        s.summary = [this](const fs::path& f, std::string_view n) -> Result<std::optional<PlanSummary>> {
            reads.push_back(f.string() + "/" + std::string(n));
            for (const auto& [name, file] : folders[f.string()])
                if (name == n) {
                    if (file.error) return fail(*file.error);
                    if (!file.plan) return std::optional<PlanSummary>{};
                    // The summary carries the same size and time that stat reports. A cached entry
                    // therefore matches its file until the test changes one of them.
                    return std::optional<PlanSummary>{PlanSummary{name, "T " + name, file.revision, file.size,
                                                                  file.modified}};
                }
            return std::optional<PlanSummary>{};
        };
        return s;
    }
    // Hands over the log and leaves it empty, so each expectation covers only the reads since the
    // last one. The stats log has no such helper and is cleared by hand.
    std::vector<std::string> take_reads() { return std::exchange(reads, {}); }
};

TEST(PlanListingPass, ReuseOnlyForTheSameFolderUnchangedFilesWithARevision) {
    MemoryStore m;
    // One file for each way the cache can behave: "a" and "b" can be reused, "norev" is a plan
    // without a revision, and "notes" is no plan at all. "b" comes last to show that the order
    // survives the gap left by "notes".
    m.folders["w"] = {{"a", {}}, {"norev", {.revision = std::nullopt}}, {"notes", {.plan = false}}, {"b", {}}};
    m.folders["v"] = {{"c", {}}};
    PlanListingPass pass(m.store());
    using Reads = std::vector<std::string>;

    const PlanListingReply first = pass.answer({"w", false});
    // The extra parentheses around the braced lists in these checks are needed: the preprocessor
    // would otherwise split the macro's arguments at the commas inside the braces.
    EXPECT_EQ(m.take_reads(), (Reads{"w/a", "w/norev", "w/notes", "w/b"})) << "a first request reuses nothing";
    EXPECT_TRUE(m.stats.empty());
    ASSERT_EQ(first.plans.size(), 3u);
    EXPECT_EQ(first.plans[1].name, "norev");
    EXPECT_EQ(first.plans[2].name, "b") << "a file that is not a plan is left out, the order kept";
    EXPECT_EQ(first.error, "");
    EXPECT_FALSE(first.truncated);

    EXPECT_EQ(pass.answer({"w", false}), first);
    EXPECT_EQ(m.take_reads(), (Reads{"w/norev", "w/notes"})) << "a cached plan without a revision is read again";
    // Only files with a reusable cached summary are worth a stat. "norev" and "notes" are read
    // again in any case, so no stat is made for them.
    EXPECT_EQ(m.stats, (Reads{"w/a", "w/b"}));

    // Entry 0 is "a", whose time goes from 1 to 2. Entry 3 is "b", whose size goes from 1 to 7.
    // Each file changes in one respect only, so either difference alone must cause a new read.
    m.folders["w"][0].second.modified = 2;  // a changed time
    m.folders["w"][3].second.size = 7;      // a changed size
    const PlanListingReply changed = pass.answer({"w", false});
    EXPECT_EQ(m.take_reads(), (Reads{"w/a", "w/norev", "w/notes", "w/b"}));
    EXPECT_EQ(changed.plans[0].modified, 2u);
    // "b" is the fourth file but the third plan, because "notes" is left out of the reply.
    EXPECT_EQ(changed.plans[2].size, 7u);

    // Asking for another folder replaces the cache. The later return to "w" makes no stat at all,
    // since nothing remembered about "w" is left to compare.
    pass.answer({"v", false});
    EXPECT_EQ(m.take_reads(), (Reads{"v/c"}));
    m.stats.clear();
    pass.answer({"w", false});
    EXPECT_EQ(m.take_reads(), (Reads{"w/a", "w/norev", "w/notes", "w/b"})) << "back to a folder reads it afresh";
    EXPECT_TRUE(m.stats.empty());
}

TEST(PlanListingPass, ErrorsKeepTheLastGoodListAndOnlyTheFirstOfAPass) {
    MemoryStore m;
    m.folders["w"] = {{"a", {}}, {"bad1", {.error = "first fault"}}, {"bad2", {.error = "second fault"}}, {"b", {}}};
    m.folders["cut"] = {{"a", {}}};
    PlanListingPass pass(m.store());
    // One faulty file does not spoil the listing: both readable plans are returned. Of the two
    // faults only the one met first, in listing order, is reported.
    const PlanListingReply reply = pass.answer({"w", false});
    ASSERT_EQ(reply.plans.size(), 2u);
    EXPECT_EQ(reply.plans[0].name, "a");
    EXPECT_EQ(reply.plans[1].name, "b");
    EXPECT_EQ(reply.error, "first fault");

    m.listing_error = "The plans folder cannot be read";
    // Now the listing itself fails, so no new names are known. The reply carries the plans of the
    // last good pass with the new error in place of the old one.
    const PlanListingReply failed = pass.answer({"w", false});
    EXPECT_EQ(failed.plans, reply.plans);
    EXPECT_EQ(failed.error, "The plans folder cannot be read");
    EXPECT_FALSE(failed.truncated);
    EXPECT_EQ(pass.answer({"w", true}).plans, reply.plans) << "the cache outlives a failed listing";

    m.listing_error.reset();
    EXPECT_TRUE(pass.answer({"cut", false}).truncated);
}

TEST(PlansSnapshot, RevisionLookup) {
    PlansSnapshot snapshot;
    snapshot.plans = {PlanSummary{"a", "A", "ra", 1, 1}, PlanSummary{"n", "N", std::nullopt, 1, 1}};
    EXPECT_EQ(snapshot_plan_revision(snapshot, "a"), std::nullopt) << "an empty index finds nothing";
    // The position 2 given to "past" lies one beyond the two plans. The lookup must check it
    // against the list instead of reading past the end.
    snapshot.name_index = {{"a", 0}, {"n", 1}, {"past", 2}};
    EXPECT_EQ(snapshot_plan_revision(snapshot, "a"), "ra");
    EXPECT_EQ(snapshot_plan_revision(snapshot, "A"), std::nullopt) << "names are case-sensitive";
    // A plan that is listed without a revision gives the same answer as a name that is not listed.
    // A caller cannot tell the two apart from this result.
    EXPECT_EQ(snapshot_plan_revision(snapshot, "n"), std::nullopt);
    EXPECT_EQ(snapshot_plan_revision(snapshot, "past"), std::nullopt);
    EXPECT_EQ(snapshot_plan_revision(snapshot, "missing"), std::nullopt);
}

TEST(PlansRefresher, SnapshotsFollowTheShownFolder) {
    test::TempDir dir;
    const fs::path a = fs::path(dir.path()) / "a", b = fs::path(dir.path()) / "b";
    fs::create_directories(a);
    fs::create_directories(b);
    ASSERT_TRUE(write_plan(a, "one", "# One\n", std::nullopt).ok());
    ASSERT_TRUE(write_plan(b, "two", "# Two\n", std::nullopt).ok());

    PlansRefresher refresher;
    // The test supplies the time itself, so the interval between requests depends on this variable
    // and not on how fast the test runs. The helper below captures it by reference and sees later
    // changes.
    auto now = Clock::now();
    // Repeats the refresh call until the worker's reply has been taken in. It waits up to 12000 ×
    // 5 ms, one minute, and then returns without failing, so callers check the state afterwards.
    // The time stays fixed meanwhile, so waiting does not make another periodic request due.
    auto settle = [&](const fs::path& folder) {
        for (int i = 0; i < 12000 && (refresher.loading || refresher.request_outstanding); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            refresher.refresh_plans_snapshot(folder.string(), now);
        }
    };
    refresher.refresh_plans_snapshot(a.string(), now);
    EXPECT_TRUE(refresher.loading);
    EXPECT_TRUE(refresher.request_outstanding);
    settle(a);
    ASSERT_FALSE(refresher.loading);
    EXPECT_EQ(refresher.snapshot->directory, a.string());
    EXPECT_EQ(snapshot_plan_revision(*refresher.snapshot, "one"), compute_plan_revision("# One\n"));
    // The generation tells whether a new snapshot was published. It must stay the same when a
    // later reply brings nothing new.
    const std::uint64_t generation = refresher.snapshot->generation;

    // Within the second nothing is sent; after it, an unchanged reply keeps the snapshot.
    refresher.refresh_plans_snapshot(a.string(), now + std::chrono::milliseconds(500));
    EXPECT_FALSE(refresher.request_outstanding);
    now += std::chrono::seconds(2);
    refresher.refresh_plans_snapshot(a.string(), now);
    EXPECT_TRUE(refresher.request_outstanding);
    settle(a);
    EXPECT_EQ(refresher.snapshot->generation, generation);

    // Switching folders drops the old snapshot at once and asks for the new one.
    refresher.refresh_plans_snapshot(b.string(), now);
    // The time is the same as for the last request, so a change of folder does not wait for the
    // interval to pass.
    EXPECT_TRUE(refresher.loading);
    EXPECT_TRUE(refresher.snapshot->plans.empty());
    settle(b);
    EXPECT_EQ(snapshot_plan_revision(*refresher.snapshot, "two"), compute_plan_revision("# Two\n"));
    EXPECT_EQ(snapshot_plan_revision(*refresher.snapshot, "one"), std::nullopt);
}

// A listing that blocks until the test opens the gate, so the worker can be held mid-request.
struct ListingGate {
    // Guards both the flag and the list, which the worker and the test use from different threads.
    std::mutex mutex;
    // Serves both directions: the worker announces that a listing has begun, and the test
    // announces that the gate is open. Each waiter has its own predicate, so a wake-up meant for
    // the other one does no harm.
    std::condition_variable changed;
    bool open = false;
    std::vector<std::string> listed;

    PlanListingStore store() {
        PlanListingStore s;
        // Runs on the worker's thread. The folder is recorded before the wait, so the test can
        // learn that a request has been taken up while it is still being held. Once open, the gate
        // stays open and later listings pass straight through.
        s.list_names = [this](const fs::path& folder) {
            std::unique_lock lock(mutex);
            listed.push_back(folder.string());
            changed.notify_all();
            changed.wait(lock, [this] { return open; });
            return list_plan_names(folder);
        };
        return s;
    }
    // Waits until n listings have begun, counted from the start of the test. It does not mean that
    // they have finished.
    void wait_listed(std::size_t n) {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return listed.size() >= n; });
    }
    void release() {
        std::lock_guard lock(mutex);
        open = true;
        changed.notify_all();
    }
};

TEST(PlansRefresher, SlowWorkerLateRepliesAndAFullChannel) {
    test::TempDir dir;
    std::vector<fs::path> folders;
    for (const char* name : {"a", "b", "c"}) {
        folders.push_back(fs::path(dir.path()) / name);
        fs::create_directories(folders.back());
        ASSERT_TRUE(write_plan(folders.back(), name, "# Plan\n", std::nullopt).ok());
    }
    const std::string a = folders[0].string(), b = folders[1].string(), c = folders[2].string();
    ListingGate gate;
    PlansRefresher refresher(gate.store());
    // Declared last, so it is destroyed first. Any way out of the test, a failed assertion
    // included, opens the gate before the refresher and the gate itself go away. Without it the
    // worker could still be waiting inside the listing at that moment.
    struct OpenAtExit {
        ListingGate& gate;
        ~OpenAtExit() { gate.release(); }
    } open_at_exit{gate};
    const auto now = Clock::now();

    refresher.refresh_plans_snapshot(a, now);
    // Makes sure the worker has taken the request for a out of the queue. Only then is the rest
    // predictable: the request for b fills the queue and the one for c finds no room.
    gate.wait_listed(1);
    // While the request is outstanding nothing is sent, however late the call.
    refresher.refresh_plans_snapshot(a, now + std::chrono::seconds(5));
    EXPECT_TRUE(refresher.request_outstanding);
    EXPECT_EQ(refresher.last_request, now);

    // Another folder is asked for in the same call; it queues behind the slow one.
    refresher.refresh_plans_snapshot(b, now);
    EXPECT_TRUE(refresher.loading);
    EXPECT_TRUE(refresher.request_outstanding);
    EXPECT_TRUE(refresher.snapshot->plans.empty());

    // The queue is full: the forced refresh waits for the next request that gets through.
    refresher.force_refresh = true;
    refresher.refresh_plans_snapshot(c, now);
    // The request for c was not sent, so nothing is outstanding for the folder now shown. The
    // force flag stays set because it is cleared only once a request gets through.
    EXPECT_FALSE(refresher.request_outstanding);
    EXPECT_TRUE(refresher.force_refresh);
    EXPECT_EQ(refresher.last_request, now);

    gate.release();
    // When the listing of b begins, its place in the queue is free again and the request for c can
    // be accepted.
    gate.wait_listed(2);
    // One second after the last request that was sent, so the next attempt is not held back by the
    // interval.
    const auto later = now + std::chrono::seconds(1);
    refresher.refresh_plans_snapshot(c, later);
    for (int i = 0; i < 12000 && refresher.force_refresh; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        refresher.refresh_plans_snapshot(c, later);
    }
    EXPECT_FALSE(refresher.force_refresh);
    for (int i = 0; i < 12000 && (refresher.loading || refresher.request_outstanding); ++i) {
        // The late replies for a and b never show.
        EXPECT_TRUE(refresher.snapshot->plans.empty());
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        refresher.refresh_plans_snapshot(c, later);
    }
    ASSERT_FALSE(refresher.loading);
    EXPECT_EQ(refresher.snapshot->directory, c);
    ASSERT_EQ(refresher.snapshot->plans.size(), 1u);
    EXPECT_EQ(refresher.snapshot->plans[0].name, "c");
    // The worker writes the list under this mutex, so reading it needs the lock too. Exactly three
    // entries show that neither the refused request nor the early repeat for a reached the worker.
    std::lock_guard lock(gate.mutex);
    EXPECT_EQ(gate.listed, (std::vector<std::string>{a, b, c}));
}

}  // namespace
}  // namespace vantoril::plans

namespace vantoril::plans {
namespace {

TEST(LinkedPlanRows, DriftFromTheSnapshotAndIndex) {
    const std::string pinned = "0123456789abcdef", moved = "1111111111111111";
    PlansSnapshot snapshot;
    snapshot.plans = {PlanSummary{"kept", "Kept", pinned, 1, 1}, PlanSummary{"moved", "Moved", moved, 1, 1},
                      PlanSummary{"untracked", "U", pinned, 1, 1}};
    // The lookup goes through name_index alone, so a snapshot built by hand must map each name to
    // its position in the list.
    for (std::size_t i = 0; i < snapshot.plans.size(); ++i) snapshot.name_index[snapshot.plans[i].name] = i;
    manager::PlanIndex index;
    // The index knows "kept", "moved" and "gone", while the snapshot lists "kept", "moved" and
    // "untracked". Together they cover a plan in both, in the snapshot only and in the index only.
    ASSERT_TRUE(observe_plan_metadata(index, 1, "kept", "Kept", pinned).ok());
    ASSERT_TRUE(observe_plan_metadata(index, 1, "moved", "Moved", pinned).ok());
    ASSERT_TRUE(observe_plan_metadata(index, 1, "gone", "Gone Plan", pinned).ok());
    manager::ManagedTask task;
    task.workspace_id = 1;
    for (const char* name : {"kept", "moved", "untracked", "gone"})
        task.plan_links.push_back(
            {name, manager::PlanLinkRole::Evidence, manager::PlanLinkRequirement::Supporting, pinned, 1, 0});
    const auto rows = linked_plan_rows(task, snapshot, index);
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0].drift, (PlanLinkState{PlanLinkCurrent{}}));
    EXPECT_EQ(rows[1].drift, (PlanLinkState{PlanLinkDrifted{moved, 1}}));
    // The content equals the pinned revision, yet the plan counts as drifted because the index has
    // no entry for it. The 0 stands where "moved" above has the 1 from its entry.
    EXPECT_EQ(rows[2].drift, (PlanLinkState{PlanLinkDrifted{pinned, 0}}));
    // The plan is no longer listed, so the title and the last revision shown for it come from the
    // index.
    EXPECT_EQ(rows[3].drift, (PlanLinkState{PlanLinkMissing{"Gone Plan", pinned}}));
    for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i].link, task.plan_links[i]);

    // Neither listed nor in the index; listed without a revision; linked twice.
    snapshot.plans.push_back(PlanSummary{"unreadable", "R", std::nullopt, 1, 1});
    snapshot.name_index["unreadable"] = snapshot.plans.size() - 1;
    manager::ManagedTask other;
    other.workspace_id = 1;
    for (const char* name : {"nowhere", "unreadable", "kept", "kept"})
        other.plan_links.push_back(
            {name, manager::PlanLinkRole::ImplementationSpec, manager::PlanLinkRequirement::Required, pinned, 4, 9});
    const auto more = linked_plan_rows(other, snapshot, index);
    ASSERT_EQ(more.size(), 4u);
    EXPECT_EQ(more[0].drift, (PlanLinkState{PlanLinkMissing{"", ""}}));
    // A listed plan without a revision cannot be compared with the pin and is treated as missing.
    // It is not in the index either, so both texts are empty.
    EXPECT_EQ(more[1].drift, (PlanLinkState{PlanLinkMissing{"", ""}}));
    // Still current although this link ends in 4 and 9 where the first task's ended in 1 and 0, so
    // those two numbers do not decide the outcome.
    EXPECT_EQ(more[2].drift, (PlanLinkState{PlanLinkCurrent{}}));
    EXPECT_EQ(more[3].link, other.plan_links[3]);
    // The index is per workspace: the same name elsewhere has no metadata.
    other.workspace_id = 2;
    EXPECT_EQ(linked_plan_rows(other, snapshot, index)[2].drift, (PlanLinkState{PlanLinkDrifted{pinned, 0}}));
    EXPECT_TRUE(linked_plan_rows(manager::ManagedTask{}, snapshot, index).empty());
}

}  // namespace
}  // namespace vantoril::plans
