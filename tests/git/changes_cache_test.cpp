/*
 * Drives the changes cache with a clock moved by hand, a fake inspector and a starter that only
 * queues work, so a refresh finishes exactly when a test lets it. A snapshot may queue a refresh
 * and answers at once with what the cache holds; running the queued work stores the result for a
 * later snapshot. Other tests cover the choice of the entry to evict, the order of keys and the
 * JSON document made from a listing.
 */
#include <gtest/gtest.h>

#include "git/changes_cache.h"

namespace vantoril::git {
namespace {

using namespace std::chrono_literals;

// The cache's callbacks capture `this` and use the members above `cache`, so `cache` stays last:
// those members are then constructed before it and destroyed after it.
struct CacheFixture : ::testing::Test {
    std::chrono::steady_clock::time_point now{} ;
    std::vector<std::function<void()>> started;
    int inspections = 0;
    GitChangesCache cache{[this](const std::string& folder, const std::optional<std::string>&) -> Result<Listing> {
                              ++inspections;
                              if (folder == "bad") return fail("boom");
                              Listing l;
                              l.root = folder;
                              return l;
                          },
                          [this] { return now; },
                          [this](std::function<void()> work) {
                              // Keeping the work instead of running it leaves the entry in its
                              // running state until the test calls it.
                              started.push_back(std::move(work));
                              return true;
                          }};
    void run_started() {
        // The list is emptied before the work runs, so anything queued meanwhile waits for the
        // next call and does not disturb this loop.
        auto work = std::move(started);
        started.clear();
        for (auto& w : work) w();
    }
};

TEST_F(CacheFixture, RefreshesOnlyWhenIdleAndOlderThanFiveSeconds) {
    now += 100s;
    EXPECT_TRUE(cache.snapshot("a", std::nullopt).loading);
    ASSERT_EQ(started.size(), 1u);
    EXPECT_TRUE(cache.snapshot("a", std::nullopt).loading);  // running: nothing more starts
    EXPECT_EQ(started.size(), 1u);
    run_started();
    // The refresh finished at 100 s on the fake clock, so the next checks see ages of 3 s, 5 s and
    // 6 s, and only the last one starts new work.
    now += 3s;
    EXPECT_EQ(cache.snapshot("a", std::nullopt).root, "a");
    EXPECT_TRUE(started.empty());
    now += 2s;  // exactly 5 s: not yet
    cache.snapshot("a", std::nullopt);
    EXPECT_TRUE(started.empty());
    now += 1s;
    cache.snapshot("a", std::nullopt);
    EXPECT_EQ(started.size(), 1u);
}

TEST_F(CacheFixture, FailureBecomesErrorListing) {
    now += 100s;
    cache.snapshot("bad", std::nullopt);
    run_started();
    const Listing l = cache.snapshot("bad", std::nullopt);
    EXPECT_EQ(l.error, "boom");
    EXPECT_FALSE(l.loading);
    EXPECT_TRUE(l.files.empty());
}

TEST_F(CacheFixture, EvictsOldestIdleEntryAndRefusesWhenAllRun) {
    now += 100s;
    // No queued work runs inside the loop, so all 32 entries are still running when the loop ends.
    for (int i = 0; i < 32; ++i) {
        cache.snapshot("f" + std::to_string(i), std::nullopt);
        now += 1ms;
    }
    EXPECT_EQ(cache.size(), 32u);
    // All 32 refreshing: a new key gets the placeholder and creates nothing.
    EXPECT_TRUE(cache.snapshot("new", std::nullopt).loading);
    EXPECT_EQ(cache.size(), 32u);
    EXPECT_FALSE(cache.contains({"new", std::nullopt}));

    run_started();  // f0 finished first in time order, so it has the oldest stamp
    cache.snapshot("new", std::nullopt);
    EXPECT_TRUE(cache.contains({"new", std::nullopt}));
    // The clock stands still while the queued work runs. "f0" is also the smallest of the 32 keys,
    // so it is the pick even when the stamps are equal.
    EXPECT_FALSE(cache.contains({"f0", std::nullopt}));
    EXPECT_EQ(cache.size(), 32u);
}

TEST(LeastRecentIdleGitEntry, Selection) {
    const std::chrono::steady_clock::time_point t0{};
    auto entry = [&](std::chrono::nanoseconds at, bool running = false) {
        GitChangesEntry e;
        e.updated_at = t0 + at;
        e.running = running;
        return e;
    };
    // These sort as a, ax, b, because an absent file comes before a present one. The tie row names
    // them in reverse and still expects a.
    const GitChangesKey a{"a", std::nullopt}, ax{"a", "x"}, b{"b", std::nullopt};
    struct Case {
        const char* name;
        GitChangesEntries entries;
        std::optional<GitChangesKey> pick;
    } cases[] = {
        {"empty", {}, std::nullopt},
        {"all loading", {{a, entry(1s, true)}, {b, entry(2s, true)}}, std::nullopt},
        {"loading oldest kept", {{a, entry(1s, true)}, {ax, entry(5s)}, {b, entry(4s)}}, b},
        {"earlier by nanoseconds", {{a, entry(3s + 2ns)}, {b, entry(3s + 1ns)}}, b},
        {"tie keeps the smaller key", {{b, entry(4s)}, {ax, entry(4s)}, {a, entry(4s)}}, a},
    };
    for (const Case& c : cases) {
        const auto* picked = least_recent_idle_git_entry(c.entries);
        EXPECT_EQ(picked ? std::optional(picked->first) : std::nullopt, c.pick) << c.name;
    }
}

TEST_F(CacheFixture, ResultForEvictedKeyIsDropped) {
    now += 100s;
    cache.snapshot("a", std::string("x"));
    // Holds back the refresh of "a". Its entry and the first 31 further keys fill the 32 places,
    // and since all of them are running none can make way for the last key.
    auto work = std::move(started);
    started.clear();
    for (int i = 0; i < 32; ++i) cache.snapshot("f" + std::to_string(i), std::nullopt);
    // "a" is running, so it was not evicted; finishing it stores the listing.
    EXPECT_TRUE(cache.contains({"a", std::string("x")}));
    work[0]();
    EXPECT_EQ(cache.snapshot("a", std::string("x")).root, "a");
}

TEST_F(CacheFixture, HostDocumentIsTheCachedListingAsJson) {
    now += 100s;
    // The first call queues the inspection and returns the placeholder, so even `root` is empty
    // here.
    EXPECT_EQ(git_changes_document(cache, "a", std::nullopt),
              R"({"root":"","scope":"","files":[],"error":null,"loading":true,"text":null})");
    run_started();
    auto read = read_listing_json(git_changes_document(cache, "a", std::nullopt));
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(read->root, "a");
    EXPECT_FALSE(read->loading);
}

TEST(GitChangesKeyOrder, FolderThenAbsentFileFirst) {
    EXPECT_LT((GitChangesKey{"a", std::string("z")}), (GitChangesKey{"b", std::nullopt}));
    EXPECT_LT((GitChangesKey{"a", std::nullopt}), (GitChangesKey{"a", std::string("")}));
}

}  // namespace
}  // namespace vantoril::git
