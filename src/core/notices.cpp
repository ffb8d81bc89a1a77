/*
 * Stores the notification strip's notices and builds their contents. Task summaries are compared
 * with an earlier state snapshot, the transitions become review events, and each event becomes a
 * notice whose key carries the task's revision. The store numbers pushes with one counter, and
 * both of its limits evict the entry with the lowest number. Unread-file notices and approval
 * texts are made straight from their input, without the store.
 */
#include "core/notices.h"

#include <algorithm>
#include <set>

#include <fmt/format.h>

#include "core/text_fit.h"

namespace vantoril::window {

bool notice_awaits_answer(NoticeKind kind) {
    return kind == NoticeKind::Approval || kind == NoticeKind::Permission || kind == NoticeKind::Question;
}

void NoticeStore::push(Notice notice) {
    if (is_dismissed(notice.key)) return;
    // The key is copied first because the notice is moved into the entry below. Pushing an
    // existing key gives it a new sequence, so a refreshed notice is evicted later.
    std::string key = notice.key;
    notices_[key] = Stored{std::move(notice), next_sequence_++};
    while (notices_.size() > kNoticeLimit) {
        auto oldest = std::min_element(notices_.begin(), notices_.end(),
                                       [](const auto& a, const auto& b) { return a.second.sequence < b.second.sequence; });
        notices_.erase(oldest);
    }
}

void NoticeStore::dismiss(std::string_view key) {
    auto it = notices_.find(key);
    if (it == notices_.end()) return;
    // The sequence remembered is that of the notice's last push, not of its dismissal. Past the
    // limit, the key whose notice was pushed earliest is forgotten, and a notice with that key can
    // be stored again. The key must be copied before the erase destroys it.
    dismissed_[it->first] = it->second.sequence;
    notices_.erase(it);
    while (dismissed_.size() > kDismissedLimit) {
        auto oldest = std::min_element(dismissed_.begin(), dismissed_.end(),
                                       [](const auto& a, const auto& b) { return a.second < b.second; });
        dismissed_.erase(oldest);
    }
}

// The pointer refers into the store: it dangles once the notice is dismissed or evicted, and a
// push of the same key changes what it shows.
const Notice* NoticeStore::find(std::string_view key) const {
    auto it = notices_.find(key);
    return it == notices_.end() ? nullptr : &it->second.notice;
}

std::vector<Notice> NoticeStore::notices() const {
    std::vector<Notice> out;
    out.reserve(notices_.size());
    for (const auto& [key, stored] : notices_) out.push_back(stored.notice);
    return out;
}

std::vector<Notice> select_owner_notices(std::span<const Notice> candidates, std::uint64_t owner) {
    std::vector<Notice> out;
    std::set<std::string_view> seen;
    for (const Notice& n : candidates) {
        // The owner is tested first, so another workspace's notice cannot use up a key. The views
        // in the set point into the candidates, which outlive it.
        if (n.owner == owner && seen.insert(n.key).second) out.push_back(n);
    }
    std::stable_sort(out.begin(), out.end(), [](const Notice& a, const Notice& b) { return a.key < b.key; });
    return out;
}

std::vector<TaskReviewEvent> collect_task_review_events(const TaskStateSnapshot& snapshot,
                                                        std::span<const TaskSummary> tasks) {
    std::vector<TaskReviewEvent> out;
    for (const TaskSummary& task : tasks) {
        auto previous = snapshot.find(task.id);
        // A task without an earlier state has no transition to report, so an empty snapshot yields
        // no events even when tasks are already done.
        if (previous == snapshot.end()) continue;
        auto event = [&](TaskReviewKind kind, std::string key) {
            TaskReviewEvent e;
            e.key = std::move(key);
            e.task_id = task.id;
            e.task_title = task.title;
            e.revision = task.revision;
            e.kind = kind;
            e.reviewed = kind == TaskReviewKind::Completed && task.accepted_review;
            out.push_back(std::move(e));
        };
        if (task.state == ManagedTaskState::AwaitingReview && previous->second != ManagedTaskState::AwaitingReview &&
            task.submitted_result)
            event(TaskReviewKind::Submitted, fmt::format("task:{}:submitted:{}", task.id, task.revision));
        if (task.state == previous->second) continue;
        if (task.state == ManagedTaskState::ChangesRequested)
            event(TaskReviewKind::ChangesRequested, fmt::format("task:{}:{}:{}", task.id, "changes", task.revision));
        if (task.state == ManagedTaskState::Done)
            event(TaskReviewKind::Completed, fmt::format("task:{}:{}:{}", task.id, "accepted", task.revision));
    }
    return out;
}

// Take this after collecting events from the previous snapshot; taken before, old and new states
// would be equal and no transition would show. If an id repeats, the last state wins.
TaskStateSnapshot snapshot_task_states(std::span<const TaskSummary> tasks) {
    TaskStateSnapshot out;
    for (const TaskSummary& t : tasks) out[t.id] = t.state;
    return out;
}

Notice make_review_notice(const TaskReviewEvent& event, std::uint64_t owner) {
    Notice n;
    n.key = event.key;
    n.kind = NoticeKind::TaskReview;
    n.source = TaskNoticeSource{event.task_id};
    n.title = std::string(first_chars(event.task_title, 42));
    n.owner = owner;
    switch (event.kind) {
    case TaskReviewKind::Submitted:
        n.icon = "\u25D4";
        n.body = "Implementation submitted";
        n.accent = Color32::rgb(0x00EDFF);
        break;
    case TaskReviewKind::Completed:
        n.icon = "\u2714";
        // Done can be reached without an accepted review, and the text then makes no mention of
        // one.
        n.body = event.reviewed ? "Review completed \u2014 accepted" : "Task completed";
        n.accent = Color32::rgb(0x00F5A0);
        break;
    case TaskReviewKind::ChangesRequested:
        n.icon = "\u21A9";
        n.body = "Review completed \u2014 changes requested";
        n.accent = Color32::rgb(0x2D7AFF);
        break;
    }
    return n;
}

std::vector<Notice> unread_file_notices(std::span<const UnreadFile> files, std::uint64_t owner) {
    std::vector<Notice> out;
    for (const UnreadFile& file : files) {
        Notice n;
        n.key = "unread-file:" + file.path;
        n.kind = NoticeKind::UnreadFile;
        n.title = file.what + " not read";
        n.body = file.path + ": " + file.reason;
        n.detail = std::string(kUnreadFileNote);
        n.icon = "\u26A0";
        n.accent = Color32::rgb(0xFFB20A);
        n.owner = owner;
        out.push_back(std::move(n));
    }
    return out;
}

std::string unread_file_details(const Notice& notice) {
    return notice.title + "\n" + notice.body + "\n" + notice.detail;
}

std::string approval_summary(const json::Value& params) {
    for (std::string_view member : {"command", "reason", "cwd", "grantRoot"}) {
        // The first member holding a string decides, even if that string is empty; later members
        // are not tried then.
        const json::Value* value = params.find(member);
        if (!value || !value->is_string()) continue;
        std::string_view line = value->as_string();
        line = line.substr(0, line.find('\n'));
        // A carriage return is dropped only when a newline was cut off after it: "ls\r\npwd" gives
        // "ls", while a lone trailing one stays.
        if (!line.empty() && line.back() == '\r' && line.size() < value->as_string().size()) line.remove_suffix(1);
        return std::string(first_chars(line, 96));
    }
    return {};
}

}  // namespace vantoril::window
