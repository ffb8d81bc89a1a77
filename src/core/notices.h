#pragma once
// Notices of the notification strip: the store with its limits, the notices
// made from task reviews, and the texts and answers of request cards.
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "json/value.h"
#include "base/color.h"
#include "base/geometry.h"
#include "core/manager_filters.h"

namespace vantoril::window {

enum class NoticeKind : std::uint8_t { TaskReview, Approval, Permission, Question, UnreadFile };

// Whether a notice of this kind waits for the user's answer.
bool notice_awaits_answer(NoticeKind kind);

// One running agent process: the agent's identity and its process generation.
struct AgentIncarnation {
    std::uint64_t agent_id = 0;
    std::uint64_t generation = 0;
    bool operator==(const AgentIncarnation&) const = default;
};

struct TaskNoticeSource {
    std::uint64_t task_id = 0;
    bool operator==(const TaskNoticeSource&) const = default;
};

struct PermissionOption {
    std::string id;
    std::string name;
    bool operator==(const PermissionOption&) const = default;
};

// The provider request a card speaks for.
struct RequestNoticeSource {
    AgentIncarnation agent;
    std::string session_id;   // the provider session the request came in
    std::string request_id;   // the request's JSON-RPC id as compact text
    std::string fingerprint;  // ties the card to one exact request
    std::vector<PermissionOption> options;
    std::string question_id;  // set when `options` are the labels answering this question
    bool operator==(const RequestNoticeSource&) const = default;
};

// The notices a plugin posts while its launch waits for the person's approval;
// their answers go to the plugins feature, not to an agent.
inline constexpr std::string_view kPluginApprovalNoticePrefix = "plugin-approval/";

// The launch such a notice asks about.
struct PluginApprovalTarget {
    std::uint64_t workspace = 0;
    std::uint64_t plugin = 0;
    std::string digest;  // of the launch shown
    bool operator==(const PluginApprovalTarget&) const = default;
};

struct Notice {
    std::string key;  // at most one notice per key is shown
    NoticeKind kind = NoticeKind::TaskReview;
    std::variant<std::monostate, TaskNoticeSource, RequestNoticeSource> source;
    std::string title;
    std::string body;
    std::string detail;  // approval summary or note, may be empty
    std::string icon;    // one symbol
    Color32 accent;
    std::uint64_t owner = 0;  // workspace id, 0 for none
    std::optional<PluginApprovalTarget> plugin_approval;  // set on a plugin's approval notice
    bool operator==(const Notice&) const = default;
};

// Stored notices by key with their sequence numbers, and the dismissed keys.
class NoticeStore {
public:
    static constexpr std::size_t kNoticeLimit = 64;
    static constexpr std::size_t kDismissedLimit = 256;

    // Dropped when its key was dismissed; else stored (replacing the same key)
    // under the next sequence number, the oldest evicted past the limit.
    void push(Notice notice);
    // Removes the notice and remembers its key; a key with no notice is not remembered.
    void dismiss(std::string_view key);

    bool is_dismissed(std::string_view key) const { return dismissed_.find(key) != dismissed_.end(); }
    const Notice* find(std::string_view key) const;
    // The stored notices in key order.
    std::vector<Notice> notices() const;
    std::size_t size() const { return notices_.size(); }
    std::size_t dismissed_count() const { return dismissed_.size(); }

private:
    struct Stored {
        Notice notice;
        std::uint64_t sequence = 0;
    };
    std::map<std::string, Stored, std::less<>> notices_;
    std::map<std::string, std::uint64_t, std::less<>> dismissed_;
    std::uint64_t next_sequence_ = 0;
};

inline void push_notice(NoticeStore& store, Notice notice) { store.push(std::move(notice)); }
inline void dismiss_notice(NoticeStore& store, std::string_view key) { store.dismiss(key); }

// The candidates of one workspace, the first of each key, sorted by key.
std::vector<Notice> select_owner_notices(std::span<const Notice> candidates, std::uint64_t owner);

// ---- task reviews

enum class TaskReviewKind : std::uint8_t { Submitted, Completed, ChangesRequested };

struct TaskReviewEvent {
    std::string key;
    std::uint64_t task_id = 0;
    std::string task_title;
    std::uint64_t revision = 0;
    TaskReviewKind kind = TaskReviewKind::Submitted;
    bool reviewed = false;
    bool operator==(const TaskReviewEvent&) const = default;
};

// Each task's state as seen in the previous frame.
using TaskStateSnapshot = std::map<std::uint64_t, ManagedTaskState>;

// Transitions since the snapshot; tasks new to the snapshot give nothing.
std::vector<TaskReviewEvent> collect_task_review_events(const TaskStateSnapshot& snapshot,
                                                        std::span<const TaskSummary> tasks);
// The snapshot for the next frame.
TaskStateSnapshot snapshot_task_states(std::span<const TaskSummary> tasks);

Notice make_review_notice(const TaskReviewEvent& event, std::uint64_t owner);

// ---- state files the program could not read

// A file that was read and refused at start: it is kept as it is and the
// window works without it.
struct UnreadFile {
    std::string what;  // "Settings", "Manager state"
    std::string path;
    std::string reason;
    bool operator==(const UnreadFile&) const = default;
};
inline constexpr std::string_view kUnreadFileNote = "The file is kept as it is; changes made now are not saved to it.";
// One notice per file still unread, keyed by its path, for whichever
// workspace is shown: "<what> not read", then "<path>: <reason>". Built afresh
// from the files' present state, so a file read again has none.
std::vector<Notice> unread_file_notices(std::span<const UnreadFile> files, std::uint64_t owner);
// The notice's whole text, for reading and copying.
std::string unread_file_details(const Notice& notice);

// ---- request cards

// The first of "command", "reason", "cwd", "grantRoot" that is a string: its
// first line, at most 96 characters; empty when there is none.
std::string approval_summary(const json::Value& params);

// What a click on a card body asks for.
struct OpenTask {
    std::uint64_t task_id = 0;
    std::uint64_t workspace_id = 0;
    bool operator==(const OpenTask&) const = default;
};
struct OpenRequestSource {
    AgentIncarnation agent;
    std::uint64_t workspace_id = 0;
    bool operator==(const OpenRequestSource&) const = default;
};

}  // namespace vantoril::window
