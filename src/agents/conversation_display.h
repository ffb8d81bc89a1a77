#pragma once
// What the window shows of an ACP or Claude Code conversation: the display-event
// queue, the transcript, recent activity, errors, usage and the permission
// requests that wait for the user. Every list is bounded. The protocol session
// that owns it updates it; touched only on the window thread.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agents/conversation.h"
#include "json/value.h"

namespace vantoril::agents {

// Limits.
inline constexpr std::size_t kept_transcript_messages = 500;
inline constexpr std::size_t kept_transcript_message_bytes = 524288;
// A single kept message larger than the byte bound is cut to this many bytes
// and marked, as a console row is.
inline constexpr std::size_t kept_single_message_bytes = 262144;
inline constexpr std::string_view kept_message_cut_marker = "\n[output truncated]";
inline constexpr std::size_t recent_activity_lines = 100;
inline constexpr std::size_t recent_activity_chars = 160;

// The title of a tool call whose own title is unknown.
inline constexpr std::string_view default_tool_label = "Tool";

struct TranscriptMessage {
    std::string speaker;
    std::string text;
    std::optional<std::string> message_id;
    bool operator==(const TranscriptMessage&) const = default;
};

struct PermissionOption {
    std::string option_id;
    std::string name;
    std::string kind;
};

// A permission request of the agent that waits for the user's answer.
struct PendingPermission {
    std::string title;
    std::vector<PermissionOption> options;
    json::Value request_id;
    std::optional<json::Value> tool_input;
};

struct ConversationDisplay {
    ConversationEntries entries;
    std::deque<TranscriptMessage> messages;
    std::size_t message_bytes = 0;  // text bytes of `messages`
    bool history_trimmed = false;
    // Consecutive chunks without a message id continue one message until
    // something else (a tool call, another speaker, a turn boundary) comes;
    // `unnamed_run` counts those messages so that their display key changes.
    bool unnamed_open = false;
    std::uint64_t unnamed_run = 0;
    bool transcript_reloaded = false;
    std::deque<std::string> recent_activity;
    std::string last_error;
    std::string fatal_error;  // set while the conversation takes no prompt
    std::optional<std::string> pending_notice;
    std::optional<std::uint64_t> context_used_tokens;
    std::optional<std::uint64_t> context_window_tokens;
    std::optional<double> context_percent;
    std::optional<double> metered_usage;
    json::Value rate_limits;
    std::deque<PendingPermission> pending_permissions;
    std::uint8_t permission_auto_mode = 0;

    // Queues a display event of `turn`, stamped with the conversation's session
    // and, where known, the time of the event in milliseconds.
    void push_acp_transcript_entry(ConversationEvent event, std::optional<std::uint64_t> turn,
                                   std::optional<std::string> session_id,
                                   std::optional<std::uint64_t> timestamp_ms = std::nullopt);
    // Every queued entry, oldest first; the queue is left empty.
    std::vector<ConversationEntry> take_acp_transcript_entries();
    // Appends to the speaker's latest message with `message_id`; a chunk
    // without an id continues the open message of the same speaker without
    // an id (agents stream a reply as id-less chunks; one message per chunk
    // would split every reply into fragments). Otherwise starts a message;
    // then trims.
    void append_acp_message_chunk(const std::string& speaker, std::string_view text,
                                  const std::optional<std::string>& message_id);
    // The next chunk without an id starts a new message.
    void end_unnamed_message();
    // Drops the oldest messages while more than 500 or 512 KiB are kept; a
    // single message over 512 KiB stays, cut to 256 KiB and marked, so the
    // newest reply is never lost from the transcript whole.
    void trim_acp_messages();
    // Adds a line cut to 160 characters; the last 100 lines are kept. The
    // text form copies a borrowed text, the line form takes a built one.
    void append_recent_activity_text(std::string_view text);
    void append_recent_activity_line(std::string line);
    // Forgets the context and metered usage of the previous session.
    void clear_usage();
};

// Drops control characters and keeps the first `limit` characters.
std::string cut_display_text(std::string_view text, std::size_t limit = recent_activity_chars);
// The first `limit` characters of a text.
std::string first_characters(std::string_view text, std::size_t limit);

}  // namespace vantoril::agents
