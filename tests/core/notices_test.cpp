/*
 * Checks how notices are made, kept and chosen for the strip. Differences between two snapshots of
 * task states become review events, events become notices, and the store keeps those under their
 * keys while remembering which keys were dismissed. A selection step then picks one owner's
 * notices, one for each key. Notices about unread files are built straight from a list, and
 * approval cards get a one-line summary from their parameters.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "json/text_reader.h"
#include "core/notices.h"
#include "core/text_fit.h"
#include "support/json_text.h"

namespace vantoril::window {
namespace {

// The defaults give a review notice of workspace 1, so the store tests need to name only the key,
// which is what the store works by.
Notice notice(std::string key, std::uint64_t owner = 1, NoticeKind kind = NoticeKind::TaskReview) {
    Notice n;
    n.key = std::move(key);
    n.owner = owner;
    n.kind = kind;
    return n;
}

TEST(NoticeStore, SixtyFifthNoticeEvictsTheOldestNotTheSmallestKey) {
    NoticeStore store;
    // This key sorts after "a00" to "a63". A store that evicted from the front of a key-ordered
    // map would drop "a00" at the 65th push and keep this one, which is the oldest.
    store.push(notice("zz-first"));
    for (int i = 0; i < 64; ++i) store.push(notice(fmt::format("a{:02}", i)));
    EXPECT_EQ(store.size(), 64u);
    EXPECT_EQ(store.find("zz-first"), nullptr);
    EXPECT_NE(store.find("a00"), nullptr);
    EXPECT_NE(store.find("a63"), nullptr);
}

TEST(NoticeStore, ReplacingAKeyMakesItNewest) {
    NoticeStore store;
    store.push(notice("first"));
    store.push(notice("second"));
    Notice again = notice("first");
    again.title = "renewed";
    store.push(again);
    // Two keys plus 63 new ones make 65, one over the limit of 64. "second" is evicted because the
    // renewed "first" now counts as newer than it.
    for (int i = 0; i < 63; ++i) store.push(notice(fmt::format("n{:02}", i)));
    ASSERT_NE(store.find("first"), nullptr);
    EXPECT_EQ(store.find("first")->title, "renewed");
    EXPECT_EQ(store.find("second"), nullptr);
}

TEST(NoticeStore, DismissalRules) {
    NoticeStore store;
    // A key with no stored notice is not remembered.
    store.dismiss("never-stored");
    EXPECT_FALSE(store.is_dismissed("never-stored"));
    store.push(notice("never-stored"));
    EXPECT_NE(store.find("never-stored"), nullptr);

    // A dismissed review notice does not come back when made again.
    store.push(notice("task:1:accepted:2"));
    // Dismissing removes the notice and remembers its key; a later push under that key is then
    // dropped without a trace.
    store.dismiss("task:1:accepted:2");
    EXPECT_EQ(store.find("task:1:accepted:2"), nullptr);
    store.push(notice("task:1:accepted:2"));
    EXPECT_EQ(store.find("task:1:accepted:2"), nullptr);
    EXPECT_TRUE(store.is_dismissed("task:1:accepted:2"));
}

TEST(NoticeStore, OnlyTheOldestDismissedKeysAreForgotten) {
    NoticeStore store;
    for (int i = 0; i < 257; ++i) {
        // The keys run from k300 down to k044 (300 - 256), so the order of dismissal is the
        // reverse of the key order. Forgetting the smallest key instead of the oldest would lose
        // k044 and keep k300.
        std::string key = fmt::format("k{:03}", 300 - i);  // later keys sort first
        store.push(notice(key));
        store.dismiss(key);
    }
    // 257 keys were dismissed and 256 are remembered, so exactly one, the first, is free to be
    // posted again.
    EXPECT_EQ(store.dismissed_count(), 256u);
    EXPECT_FALSE(store.is_dismissed("k300"));  // dismissed first: may come back
    EXPECT_TRUE(store.is_dismissed("k299"));
    EXPECT_TRUE(store.is_dismissed("k044"));
    store.push(notice("k300"));
    EXPECT_NE(store.find("k300"), nullptr);
}

TEST(NoticeStore, SelectsOneWorkspaceFirstOfEachKeySortedByKey) {
    // Workspace 2's "a" stands before workspace 1's. The owner has to be checked before repeated
    // keys are dropped, or the foreign "a" would push out the right one.
    std::vector<Notice> candidates = {notice("b", 1), notice("a", 2), notice("c", 1), notice("a", 1),
                                      notice("b", 1), notice("a", 1)};
    // The titles tell the two "b" notices apart. The first in the list must win, so sorting by key
    // may not swap equal keys before the repeats are dropped.
    candidates[0].title = "first b";
    candidates[4].title = "second b";
    auto chosen = select_owner_notices(candidates, 1);
    ASSERT_EQ(chosen.size(), 3u);
    EXPECT_EQ(chosen[0].key, "a");
    EXPECT_EQ(chosen[0].owner, 1u);
    EXPECT_EQ(chosen[1].key, "b");
    EXPECT_EQ(chosen[1].title, "first b");
    EXPECT_EQ(chosen[2].key, "c");
    EXPECT_TRUE(select_owner_notices(candidates, 9).empty());
}

TEST(UnreadFileNotices, OneNoticePerFileWithItsPathAndReasonWhileItStaysUnread) {
    // Each entry holds a name, a path and a reason. The name goes into the title, the path and
    // reason into the body.
    std::vector<UnreadFile> files = {
        {"Settings", "/home/p/.config/workspaces.json", "expected value at line 1 column 1"},
        {"Manager state", "/home/p/.local/share/manager-state.json", "Manager snapshot exceeds 8 MiB"}};
    std::vector<Notice> shown = unread_file_notices(files, 7);
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].title, "Settings not read");
    EXPECT_EQ(shown[0].body, "/home/p/.config/workspaces.json: expected value at line 1 column 1");
    EXPECT_EQ(shown[1].title, "Manager state not read");
    EXPECT_EQ(shown[1].body, "/home/p/.local/share/manager-state.json: Manager snapshot exceeds 8 MiB");
    // The selection keeps one notice for each key, so two unread files sharing a key would show as
    // one.
    EXPECT_NE(shown[0].key, shown[1].key);
    for (const Notice& n : shown) {
        EXPECT_EQ(n.kind, NoticeKind::UnreadFile);
        EXPECT_EQ(n.owner, 7u) << "shown whichever workspace is selected";
        EXPECT_FALSE(notice_awaits_answer(n.kind));
    }
    // Both survive the strip's selection, each under its own key.
    EXPECT_EQ(select_owner_notices(shown, 7).size(), 2u);
    // The details are the title, the body and the fixed note, each on a line of its own.
    EXPECT_EQ(unread_file_details(shown[1]),
              "Manager state not read\n/home/p/.local/share/manager-state.json: Manager snapshot exceeds 8 MiB\n" +
                  std::string(kUnreadFileNote));

    // The settings file was read again: only the manager state's notice is left.
    files.erase(files.begin());
    // The notices are made anew from the list at each call, so one disappears when its file leaves
    // the list and needs no dismissal.
    shown = unread_file_notices(files, 7);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].title, "Manager state not read");
    EXPECT_TRUE(unread_file_notices({}, 7).empty());
}

// The arguments come in a different order from the fields: the state is given before the revision
// here. The two flags say whether the assignee submitted a result and whether a review accepted
// it.
TaskSummary task(std::uint64_t id, ManagedTaskState state, std::uint64_t revision = 3, bool submitted = false,
                 bool accepted = false) {
    return TaskSummary{"Title", id, revision, state, submitted, accepted};
}

TEST(TaskReviews, TransitionsGiveEventsWithKeys) {
    using S = ManagedTaskState;
    struct Row {
        const char* name;
        std::optional<S> previous;
        TaskSummary now;
        std::vector<std::pair<std::string, TaskReviewKind>> want;
        bool reviewed = false;
    };
    // An event needs a known earlier state that differs from the present one. A task not seen
    // before gives none, and neither does a new revision in an unchanged state. The key is
    // "task:", the id, a word for the outcome and the revision, so a second submission at a later
    // revision gets its own notice. Completion uses the word "accepted" even without a review;
    // only the reviewed flag tells the two apart.
    const std::vector<Row> rows = {
        {"new task", std::nullopt, task(7, S::AwaitingReview, 3, true), {}},
        {"submitted", S::Running, task(7, S::AwaitingReview, 3, true),
         {{"task:7:submitted:3", TaskReviewKind::Submitted}}},
        {"awaiting without a submitted result", S::Running, task(7, S::AwaitingReview, 3, false), {}},
        {"awaiting again at a new revision", S::AwaitingReview, task(7, S::AwaitingReview, 9, true), {}},
        {"changes requested", S::AwaitingReview, task(7, S::ChangesRequested),
         {{"task:7:changes:3", TaskReviewKind::ChangesRequested}}},
        {"accepted", S::AwaitingReview, task(7, S::Done, 4, true, true),
         {{"task:7:accepted:4", TaskReviewKind::Completed}}, true},
        {"completed without review", S::Running, task(7, S::Done), {{"task:7:accepted:3", TaskReviewKind::Completed}}},
        {"still done", S::Done, task(7, S::Done), {}},
        {"running", S::Queued, task(7, S::Running), {}},
    };
    for (const Row& r : rows) {
        TaskStateSnapshot snapshot;
        // Without an earlier state the snapshot stays empty, because a missing entry is what marks
        // a task as new.
        if (r.previous) snapshot[7] = *r.previous;
        std::vector<TaskSummary> tasks = {r.now};
        auto events = collect_task_review_events(snapshot, tasks);
        ASSERT_EQ(events.size(), r.want.size()) << r.name;
        for (std::size_t i = 0; i < events.size(); ++i) {
            EXPECT_EQ(events[i].key, r.want[i].first) << r.name;
            EXPECT_EQ(events[i].kind, r.want[i].second) << r.name;
            EXPECT_EQ(events[i].task_id, 7u);
            EXPECT_EQ(events[i].revision, r.now.revision);
            EXPECT_EQ(events[i].reviewed, r.reviewed) << r.name;
        }
    }
}

TEST(TaskReviews, EventsFollowTheTaskListAndTheSnapshotIsReplaced) {
    using S = ManagedTaskState;
    // Task 3 is Done but new, so it gives no event. Task 5 is known but no longer listed, so it
    // gives none either and is gone from the next snapshot.
    TaskStateSnapshot snapshot = {{1, S::Running}, {2, S::AwaitingReview}, {5, S::Todo}};
    std::vector<TaskSummary> tasks = {task(2, S::Done), task(1, S::Done), task(3, S::Done)};
    auto events = collect_task_review_events(snapshot, tasks);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].task_id, 2u);
    EXPECT_EQ(events[1].task_id, 1u);
    auto next = snapshot_task_states(tasks);
    EXPECT_EQ(next, (TaskStateSnapshot{{1, S::Done}, {2, S::Done}, {3, S::Done}}));
    // Comparing the same tasks with their own snapshot gives nothing, so a change is reported
    // once, provided the caller stores the new snapshot.
    EXPECT_TRUE(collect_task_review_events(next, tasks).empty());
}

TEST(TaskReviews, NoticeIconsSentencesAndAccents) {
    struct Row {
        TaskReviewKind kind;
        bool reviewed;
        std::string_view icon, body;
        Color32 accent;
    };
    const Row rows[] = {
        {TaskReviewKind::Submitted, false, "\u25D4", "Implementation submitted", Color32::rgb(0x00EDFF)},
        {TaskReviewKind::Completed, true, "\u2714", "Review completed \u2014 accepted", Color32::rgb(0x00F5A0)},
        {TaskReviewKind::Completed, false, "\u2714", "Task completed", Color32::rgb(0x00F5A0)},
        {TaskReviewKind::ChangesRequested, false, "\u21A9", "Review completed \u2014 changes requested",
         Color32::rgb(0x2D7AFF)},
    };
    for (const Row& r : rows) {
        // The key is passed through as it stands: its made-up word "x" matches no outcome, and the
        // icon, sentence and accent come from the kind and the reviewed flag.
        TaskReviewEvent e{"task:4:x:1", 4, "Short", 1, r.kind, r.reviewed};
        Notice n = make_review_notice(e, 12);
        EXPECT_EQ(n.icon, r.icon);
        EXPECT_EQ(n.body, r.body);
        EXPECT_EQ(n.accent, r.accent);
        EXPECT_EQ(n.key, "task:4:x:1");
        EXPECT_EQ(n.owner, 12u);
        EXPECT_EQ(n.kind, NoticeKind::TaskReview);
        EXPECT_EQ(n.source, (decltype(n.source){TaskNoticeSource{4}}));
        // Each of these icons is a single character that takes three bytes in UTF-8. A larger size
        // would mean something was added, such as a variation selector.
        EXPECT_EQ(n.icon.size(), 3u);
    }
}

TEST(TaskReviews, NoticeTitleIsCutToFortyTwoCharacters) {
    std::string title;
    // This letter takes two bytes in UTF-8, so 42 characters are 84 bytes. A cut at 42 bytes would
    // leave only 21 of them.
    for (int i = 0; i < 50; ++i) title += "\u00E9";
    TaskReviewEvent e{"k", 1, title, 1, TaskReviewKind::Submitted, false};
    EXPECT_EQ(make_review_notice(e, 0).title, std::string(first_chars(title, 42)));
    EXPECT_EQ(count_chars(make_review_notice(e, 0).title), 42u);
}

TEST(ApprovalCards, SummaryTakesFirstStringMemberFirstLine) {
    std::string long_text(100, 'x');
    struct Row {
        std::string params;
        std::string want;
    };
    // "command" wins over "reason" whatever their order in the object, but a member that is not a
    // string is passed over, so a command of 5 gives way to the reason. The first line ends at
    // "\n", and a "\r" just before it goes too, while a "\r" with no "\n" after it stays. The text
    // is cut to 96 characters. An unknown member, or a value that is not an object, gives an empty
    // summary.
    const std::vector<Row> rows = {
        {R"({"command":5,"reason":"needs network"})", "needs network"},
        {R"({"reason":"why","command":"ls -la"})", "ls -la"},
        {R"({"cwd":"/work\r\nsecond"})", "/work"},
        {R"({"grantRoot":"a\nb"})", "a"},
        {R"({"cwd":"tail\r"})", "tail\r"},
        {R"({"command":")" + long_text + R"("})", std::string(96, 'x')},
        {R"({"command":null,"other":"x"})", ""},
        {R"(["command"])", ""},
        {R"({})", ""},
    };
    for (const Row& r : rows) EXPECT_EQ(approval_summary(test::parse_json(r.params)), r.want) << r.params;
}

}  // namespace
}  // namespace vantoril::window
