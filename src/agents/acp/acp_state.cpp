// Bounded display data of an ACP conversation.
#include <algorithm>

#include "agents/acp/acp_conversation.h"

namespace vantoril::agents {

namespace {

// Length of the UTF-8 sequence that starts with `lead` (1 for stray bytes).
std::size_t sequence_length(unsigned char lead) {
    // Checked from the highest lead value down: 0xE2 fails the first test and gives 3.
    // Continuation bytes, 0x80 to 0xBF, fall through to 1.
    if (lead >= 0xF0) return 4;
    if (lead >= 0xE0) return 3;
    if (lead >= 0xC0) return 2;
    return 1;
}

// Does not validate; the caller guarantees that `len` bytes exist from `at`. The bytes C2 85 give
// (2 << 6) | 5 = 133, a control character that cut_display_text drops.
std::uint32_t decode(std::string_view s, std::size_t at, std::size_t len) {
    auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[at + i]); };
    switch (len) {
        case 2: return ((b(0) & 0x1Fu) << 6) | (b(1) & 0x3Fu);
        case 3: return ((b(0) & 0x0Fu) << 12) | ((b(1) & 0x3Fu) << 6) | (b(2) & 0x3Fu);
        case 4: return ((b(0) & 0x07u) << 18) | ((b(1) & 0x3Fu) << 12) | ((b(2) & 0x3Fu) << 6) | (b(3) & 0x3Fu);
        default: return b(0);
    }
}

// The longest prefix of at most `limit` bytes that ends on a character boundary.
std::string_view cut_at_boundary(std::string_view s, std::size_t limit) {
    if (s.size() <= limit) return s;
    // s[end] is the first byte left out. While it is a continuation byte, the cut would split a
    // character, so it moves back to the lead byte: a three-byte character with a limit of 2
    // yields an empty prefix.
    std::size_t end = limit;
    while (end > 0 && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80) --end;
    return s.substr(0, end);
}

bool has_non_whitespace(std::string_view s) {
    return std::any_of(s.begin(), s.end(), [](char ch) {
        return !(ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r' || ch == '\f' || ch == '\v');
    });
}

// Walks nested output depth first. The limits on depth, number of texts and array items bound the
// work for large or deeply nested values.
void collect(const json::Value& value, std::vector<std::string>& out, int depth) {
    if (depth >= 7 || out.size() >= 32) return;
    if (value.is_object()) {
        if (const auto* type = value.find("type"); type && type->is_string()) {
            const auto& t = type->as_string();
            if (t == "resource" || t == "image" || t == "audio" || t == "resource_link") return;
        }
        // The key order decides the output order, with errors ahead of ordinary text, whatever
        // order the object has.
        for (const char* key : {"error", "message", "reason", "detail", "stderr", "stdout", "text", "content", "output"}) {
            if (const auto* member = value.find(key)) collect(*member, out, depth + 1);
        }
    } else if (value.is_array()) {
        const auto& items = value.as_array();
        for (std::size_t i = 0; i < items.size() && i < 32; ++i) collect(items[i], out, depth + 1);
    } else if (value.is_string()) {
        const auto& s = value.as_string();
        if (!has_non_whitespace(s)) return;
        std::string text(cut_at_boundary(s, 8192));
        // Duplicates are compared after the cut, so two texts that differ only beyond 8192 bytes
        // are kept once.
        if (std::find(out.begin(), out.end(), text) == out.end()) out.push_back(std::move(text));
    }
}

}  // namespace

std::optional<std::uint64_t> running_turn(const AcpConversation& c) {
    if (c.active_turn) return c.active_turn->seq;
    return std::nullopt;
}

void push_acp_transcript_entry(AcpConversation& c, ConversationEvent event, std::optional<std::uint64_t> turn) {
    ConversationEntry entry;
    entry.turn = turn;
    entry.session_id = c.session_id;
    entry.event = std::move(event);
    c.entries.push(std::move(entry));
}

std::vector<ConversationEntry> take_acp_transcript_entries(AcpConversation& c) { return c.entries.take(); }

void append_acp_message_chunk(AcpConversation& c, const std::string& speaker, std::string_view text,
                              const std::optional<std::string>& message_id) {
    if (text.empty()) return;
    bool appended = false;
    if (message_id) {
        // Searches back only through the latest unbroken run of this speaker. With A:m1, A:m2 a
        // chunk for m1 still joins the first; once another speaker follows, it starts a new
        // message.
        for (auto it = c.messages.rbegin(); it != c.messages.rend() && it->speaker == speaker; ++it) {
            if (it->message_id == message_id) {
                it->text.append(text);
                appended = true;
                break;
            }
        }
    }
    if (!appended) c.messages.push_back({speaker, std::string(text), message_id});
    // Has to grow by exactly the bytes stored, because trim_acp_messages subtracts whole message
    // sizes from it.
    c.message_bytes += text.size();
    trim_acp_messages(c);
}

// Drops whole messages from the oldest end. A single message above the byte limit is removed too,
// leaving the list empty.
void trim_acp_messages(AcpConversation& c) {
    while (!c.messages.empty() &&
           (c.messages.size() > acp_kept_messages || c.message_bytes > acp_kept_message_bytes)) {
        c.message_bytes -= c.messages.front().text.size();
        c.messages.pop_front();
        c.history_trimmed = true;
    }
}

// The limit counts kept characters, not bytes. Control characters, line breaks and tabs included,
// are removed without using it up.
std::string cut_display_text(std::string_view text, std::size_t limit) {
    std::string out;
    std::size_t kept = 0;
    for (std::size_t i = 0; i < text.size() && kept < limit;) {
        std::size_t len = std::min(sequence_length(static_cast<unsigned char>(text[i])), text.size() - i);
        std::uint32_t cp = decode(text, i, len);
        if (!(cp < 32 || (cp >= 127 && cp <= 159))) {
            out.append(text.substr(i, len));
            ++kept;
        }
        i += len;
    }
    return out;
}

// Also counts characters, but keeps control characters, so the result is an unchanged prefix of
// the text.
std::string first_characters(std::string_view text, std::size_t limit) {
    std::size_t i = 0;
    for (std::size_t kept = 0; i < text.size() && kept < limit; ++kept)
        i += std::min(sequence_length(static_cast<unsigned char>(text[i])), text.size() - i);
    return std::string(text.substr(0, i));
}

void append_recent_activity_text(AcpConversation& c, std::string_view text) {
    c.recent_activity.push_back(cut_display_text(text, acp_activity_chars));
    while (c.recent_activity.size() > acp_activity_lines) c.recent_activity.pop_front();
}

// Any unlisted word, the empty text included, counts as completed.
TaskStatus classify_task_status_text(std::string_view text) {
    if (text == "running" || text == "pending" || text == "started") return TaskStatus::Running;
    if (text == "failed") return TaskStatus::Failed;
    if (text == "cancelled" || text == "stopped") return TaskStatus::Stopped;
    return TaskStatus::Completed;
}

void collect_tool_output_texts(const json::Value& value, std::vector<std::string>& out) { collect(value, out, 0); }

// The message is built before the map is cleared, as it needs the count: with a mode and a model
// change open it reports 2. Resetting c.initialized makes new sessions, loads and prompts fail
// from here on.
void cancel_pending_settings_on_stop(AcpConversation& c) {
    if (!c.pending_settings.empty())
        c.setting_error = std::to_string(c.pending_settings.size()) +
                          " pending provider setting request(s) were cancelled because the session stopped";
    c.pending_settings.clear();
    c.pending_notice.reset();
    c.reported_effort.reset();
    c.initialized = false;
    c.busy = false;
}

}  // namespace vantoril::agents
