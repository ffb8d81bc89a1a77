// The task views' plans listing: the worker reads a plan again only when it
// changed or a refresh is asked, and the refresher hands over one snapshot per
// real change, never a late reply of another folder.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <filesystem>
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
    store.summary = [&](const fs::path& f, std::string_view n) {
        ++reads;
        return read_plan_summary(f, n);
    };
    PlanListingPass pass(store);
    const std::string d = ws.string();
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
    test::write_file(ws / "plans", "a file");
    PlanListingReply failed = pass.answer({d, false});
    EXPECT_EQ(failed.plans, first.plans);
    EXPECT_EQ(failed.error, (ws / "plans").string() + " is not a folder");
}

TEST(PlansRefresher, SnapshotsFollowTheShownFolder) {
    test::TempDir dir;
    const fs::path a = fs::path(dir.path()) / "a", b = fs::path(dir.path()) / "b";
    fs::create_directories(a);
    fs::create_directories(b);
    ASSERT_TRUE(write_plan(a, "one", "# One\n", std::nullopt).ok());
    ASSERT_TRUE(write_plan(b, "two", "# Two\n", std::nullopt).ok());

    PlansRefresher refresher;
    auto now = Clock::now();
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
    EXPECT_TRUE(refresher.loading);
    EXPECT_TRUE(refresher.snapshot->plans.empty());
    settle(b);
    EXPECT_EQ(snapshot_plan_revision(*refresher.snapshot, "two"), compute_plan_revision("# Two\n"));
    EXPECT_EQ(snapshot_plan_revision(*refresher.snapshot, "one"), std::nullopt);
}

// A listing that blocks until the test opens the gate, so the worker can be held mid-request.
struct ListingGate {
    std::mutex mutex;
    std::condition_variable changed;
    bool open = false;
    std::vector<std::string> listed;

    PlanListingStore store() {
        PlanListingStore s;
        s.list_names = [this](const fs::path& folder) {
            std::unique_lock lock(mutex);
            listed.push_back(folder.string());
            changed.notify_all();
            changed.wait(lock, [this] { return open; });
            return list_plan_names(folder);
        };
        return s;
    }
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
    struct OpenAtExit {
        ListingGate& gate;
        ~OpenAtExit() { gate.release(); }
    } open_at_exit{gate};
    const auto now = Clock::now();

    refresher.refresh_plans_snapshot(a, now);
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
    EXPECT_FALSE(refresher.request_outstanding);
    EXPECT_TRUE(refresher.force_refresh);
    EXPECT_EQ(refresher.last_request, now);

    gate.release();
    gate.wait_listed(2);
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
    for (std::size_t i = 0; i < snapshot.plans.size(); ++i) snapshot.name_index[snapshot.plans[i].name] = i;
    manager::PlanIndex index;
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
    EXPECT_EQ(rows[2].drift, (PlanLinkState{PlanLinkDrifted{pinned, 0}}));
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
    EXPECT_EQ(more[1].drift, (PlanLinkState{PlanLinkMissing{"", ""}}));
    EXPECT_EQ(more[2].drift, (PlanLinkState{PlanLinkCurrent{}}));
    EXPECT_EQ(more[3].link, other.plan_links[3]);
    // The index is per workspace: the same name elsewhere has no metadata.
    other.workspace_id = 2;
    EXPECT_EQ(linked_plan_rows(other, snapshot, index)[2].drift, (PlanLinkState{PlanLinkDrifted{pinned, 0}}));
    EXPECT_TRUE(linked_plan_rows(manager::ManagedTask{}, snapshot, index).empty());
}

}  // namespace
}  // namespace vantoril::plans
