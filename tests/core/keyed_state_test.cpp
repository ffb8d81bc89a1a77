/*
 * Checks the helpers that keep per-key state from outliving what it belongs to. The removing
 * helpers take an ordered map by reference, erase the entries that no longer qualify and return
 * the erased pairs, so the tests look at both the returned entries and what the map still holds.
 * The age and size rules are also checked on their own, on both sides of their limits. The last
 * test covers the opposite direction, where an entry is made at its first use and then left alone.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "json/text_reader.h"
#include "commands/drafts.h"
#include "core/keyed_state.h"
#include "support/json_text.h"

namespace vantoril::window {
namespace {

TEST(KeyedState, PrunePassesRemoveInKeyOrder) {
    std::map<std::string, int> rows = {{"c", 3}, {"a", 1}, {"b", 2}, {"d", 4}};
    // "zz" has no entry in the map; a present key without state must be ignored, neither added nor
    // reported.
    const std::string present[] = {"b", "zz"};
    auto removed = prune_row_state_of_missing_rows(rows, present);
    EXPECT_EQ(removed, (std::vector<std::pair<std::string, int>>{{"a", 1}, {"c", 3}, {"d", 4}}));
    EXPECT_EQ(rows, (std::map<std::string, int>{{"b", 2}}));
    EXPECT_EQ(prune_row_state_of_missing_rows(rows, {}).size(), 1u);  // no rows: everything goes
    EXPECT_TRUE(rows.empty());
    EXPECT_TRUE(prune_row_state_of_missing_rows(rows, present).empty());

    // "row-1" is a prefix of "row-10", so this fails if keys are matched by prefix instead of as a
    // whole. The upper-case lookup further down shows that case counts too.
    std::map<std::string, int> state = {{"row-1", 1}, {"row-10", 2}};
    EXPECT_EQ(remove_entries_with_key(state, "row-1"), (std::vector<std::pair<std::string, int>>{{"row-1", 1}}));
    EXPECT_EQ(state.size(), 1u);
    EXPECT_TRUE(remove_entries_with_key(state, "ROW-10").empty());
}

TEST(KeyedState, SnapshotAges) {
    struct Row {
        std::uint64_t stamp, now;
        bool expired;
    };
    // The limit is an age of 60,000 ms, reached inclusively: 60999 - 1000 = 59999 stays, 61000 -
    // 1000 = 60000 goes. With a stamp of 5000 and a clock of 1000, a plain unsigned subtraction
    // would wrap to a huge age, yet the snapshot has to stay.
    const Row rows[] = {{1000, 60999, false}, {1000, 61000, true}, {5000, 1000, false}, {0, 0, false}};
    for (const Row& r : rows) EXPECT_EQ(document_snapshot_expired(r.stamp, r.now), r.expired) << r.now;

    // At 100100 the ages are 100000 and 50100, and the third stamp lies in the future, so only {1,
    // 1} goes.
    std::map<std::pair<int, int>, std::uint64_t> stamps = {{{1, 1}, 100}, {{1, 2}, 50000}, {{2, 1}, 200000}};
    auto expired = expire_document_snapshots(stamps, 100100);
    ASSERT_EQ(expired.size(), 1u);
    EXPECT_EQ(expired[0].first, (std::pair<int, int>{1, 1}));
}

TEST(KeyedState, IdleDocumentSourcesGoAfterWholeSeconds) {
    struct Row {
        std::uint64_t last_use, now;
        bool expired;
    };
    // 119.9 s idle is 119 whole seconds; a use stamped after now is no idleness.
    const Row rows[] = {{1000, 120900, false}, {1000, 121000, true}, {1000, 121999, true}, {9000, 1000, false}};
    // The limit is 120 whole seconds: 121000 - 1000 gives exactly 120, and 121999 - 1000 = 120999
    // ms still counts as 120.
    for (const Row& r : rows) EXPECT_EQ(base::document_source_idle_expired(r.last_use, r.now), r.expired) << r.now;

    struct Source {
        std::uint64_t last_use_ms;
        int id;
    };
    // The helper reads the time through this callable, so the map's value can be any record that
    // carries a stamp.
    auto last_use = [](const Source& s) { return s.last_use_ms; };
    std::map<std::string, Source> sources = {{"b", {0, 2}}, {"a", {0, 1}}, {"c", {100000, 3}}};
    auto removed = base::expire_idle_document_sources(sources, 120000, last_use);
    ASSERT_EQ(removed.size(), 2u);
    EXPECT_EQ(removed[0].first, "a") << "in key order";
    EXPECT_EQ(removed[1].second.id, 2);
    EXPECT_EQ(sources.size(), 1u);

    std::map<std::string, Source> none;
    EXPECT_TRUE(base::expire_idle_document_sources(none, 500000, last_use).empty());
    EXPECT_TRUE(none.empty());
}

TEST(KeyedState, SnapshotsStampedInsideTheirRecords) {
    struct Snapshot {
        std::uint64_t created_ms;
    };
    std::map<std::string, Snapshot> snapshots = {{"old", {0}}, {"new", {1}}, {"later", {90000}}};
    // The same 60,000 ms limit applies when a callable supplies the stamp: "old" is exactly 60,000
    // ms old and goes.
    auto removed =
        expire_document_snapshots(snapshots, 60000, [](const Snapshot& s) { return s.created_ms; });
    ASSERT_EQ(removed.size(), 1u);
    EXPECT_EQ(removed[0].first, "old");
    EXPECT_EQ(snapshots.size(), 2u) << "59,999 ms old and stamped in the future both stay";
}

TEST(KeyedState, CollapsedItemSizes) {
    struct Row {
        bool laid_out;
        float size;
        bool forgotten;
    };
    // A size is forgotten only when the item is not laid out and the size is at most 0.001 or not
    // a number. NaN makes every ordered comparison false, so a bare "size <= limit" would keep it
    // for good.
    const Row rows[] = {{true, 0.0f, false},  {false, 0.5f, false}, {false, 0.0011f, false},
                        {false, 0.001f, true}, {false, 0.0f, true},  {false, std::nanf(""), true}};
    for (const Row& r : rows) EXPECT_EQ(item_size_forgotten(r.laid_out, r.size), r.forgotten) << r.size;

    std::map<std::uint64_t, float> sizes = {{1, 0.0f}, {2, 0.0f}, {3, 40.0f}};
    // The set names the items that are laid out. Item 1 stays although its size is zero, item 3
    // stays for its size of 40, and item 2 has neither reason.
    auto removed = prune_collapsed_item_sizes(sizes, std::set<std::uint64_t>{1});
    ASSERT_EQ(removed.size(), 1u);
    EXPECT_EQ(removed[0].first, 2u);
    EXPECT_EQ(sizes.size(), 2u);
}

TEST(KeyedState, EntriesOfOneIdentifier) {
    // Only the first half of the key is compared: {2, "a"} shares its second half with a removed
    // entry and must stay.
    std::map<std::pair<std::uint64_t, std::string>, int> map = {{{1, "a"}, 1}, {{2, "a"}, 2}, {{1, "b"}, 3}};
    auto removed = remove_entries_of_id(map, std::uint64_t{1});
    ASSERT_EQ(removed.size(), 2u);
    EXPECT_EQ(removed[1].second, 3);
    EXPECT_EQ(map.size(), 1u);
}

TEST(KeyedState, CreatedOnFirstUseOnly) {
    std::map<std::uint64_t, AmendmentDraft> drafts;
    manager::ManagedTask task;
    task.description = "old";
    task.acceptance_criteria = "crit";
    task.revision = 4;
    int made = 0;
    // The task is captured by reference, so a second call would build a draft with the host's
    // later text and revision 5. The counter and the final comparison both catch that.
    auto make = [&] {
        ++made;
        return AmendmentDraft::from_task(task);
    };
    get_or_create(drafts, std::uint64_t{9}, make).description = "edited";
    task.description = "changed on the host";
    task.revision = 5;
    // The returned reference points at the stored draft, which is why the "edited" written through
    // the first call is seen here.
    AmendmentDraft& again = get_or_create(drafts, std::uint64_t{9}, make);
    EXPECT_EQ(made, 1);
    EXPECT_EQ(again, (AmendmentDraft{"edited", "crit", 4}));
}

}  // namespace
}  // namespace vantoril::window
