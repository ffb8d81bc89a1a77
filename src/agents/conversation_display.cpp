/*
 * Turns streamed message chunks, display events and activity lines into the bounded lists that the
 * window shows. A chunk either extends a kept message or starts one, and trimming then brings the
 * message count and byte total back under their limits; this relies on message_bytes following
 * each change of a text. Chunks without an id depend on unnamed_open, which a chunk with an id
 * clears. Display events bypass the messages and wait in their own queue until taken. The cutting
 * functions count UTF-8 sequences instead of bytes, so they do not split a well-formed character.
 */
#include "agents/conversation_display.h"

#include <algorithm>

namespace vantoril::agents {

namespace {

// Length of the UTF-8 sequence that starts with `lead` (1 for stray bytes).
std::size_t sequence_length(unsigned char lead) {
    // Testing from the largest lead down means each test needs just a lower bound: 0xE2 fails the
    // first and gives 3. Continuation bytes, 0x80 to 0xBF, fall through to 1.
    if (lead >= 0xF0) return 4;
    if (lead >= 0xE0) return 3;
    if (lead >= 0xC0) return 2;
    return 1;
}

// Joins the payload bits without validating them: E2 82 AC gives 0x2000 | 0x80 | 0x2C = 0x20AC.
// The caller must keep at + len within `s`.
std::uint32_t decode(std::string_view s, std::size_t at, std::size_t len) {
    auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[at + i]); };
    switch (len) {
        case 2:
            return ((b(0) & 0x1Fu) << 6) | (b(1) & 0x3Fu);
        case 3:
            return ((b(0) & 0x0Fu) << 12) | ((b(1) & 0x3Fu) << 6) | (b(2) & 0x3Fu);
        case 4:
            return ((b(0) & 0x07u) << 18) | ((b(1) & 0x3Fu) << 12) | ((b(2) & 0x3Fu) << 6) | (b(3) & 0x3Fu);
        default:
            return b(0);
    }
}

}  // namespace

void ConversationDisplay::push_acp_transcript_entry(ConversationEvent event, std::optional<std::uint64_t> turn,
                                                    std::optional<std::string> session_id,
                                                    std::optional<std::uint64_t> timestamp_ms) {
    ConversationEntry entry;
    entry.turn = turn;
    entry.timestamp_ms = timestamp_ms;
    entry.session_id = std::move(session_id);
    entry.event = std::move(event);
    entries.push(std::move(entry));
}

std::vector<ConversationEntry> ConversationDisplay::take_acp_transcript_entries() { return entries.take(); }

void ConversationDisplay::append_acp_message_chunk(const std::string& speaker, std::string_view text,
                                                   const std::optional<std::string>& message_id) {
    if (text.empty()) return;
    bool appended = false;
    if (message_id) {
        // An id-less chunk that follows starts a fresh message, even from the same speaker.
        end_unnamed_message();
        // The search stops at the first message of another speaker, so an id last seen before such
        // an interruption starts a new message.
        for (auto it = messages.rbegin(); it != messages.rend() && it->speaker == speaker; ++it) {
            if (it->message_id == message_id) {
                it->text.append(text);
                appended = true;
                break;
            }
        }
    } else if (unnamed_open && !messages.empty() && messages.back().speaker == speaker &&
               !messages.back().message_id) {
        messages.back().text.append(text);
        appended = true;
    } else {
        end_unnamed_message();
        unnamed_open = true;
    }
    if (!appended) messages.push_back({speaker, std::string(text), message_id});
    // Extending and starting a message add the same bytes, so the total is raised once, before
    // trimming reads it.
    message_bytes += text.size();
    trim_acp_messages();
}

void ConversationDisplay::end_unnamed_message() {
    // Without this guard, repeated calls would raise unnamed_run although no message had ended.
    if (!unnamed_open) return;
    unnamed_open = false;
    ++unnamed_run;
}

void ConversationDisplay::trim_acp_messages() {
    while (messages.size() > 1 &&
           (messages.size() > kept_transcript_messages || message_bytes > kept_transcript_message_bytes)) {
        message_bytes -= messages.front().text.size();
        messages.pop_front();
        history_trimmed = true;
    }
    if (messages.size() == 1 && message_bytes > kept_transcript_message_bytes) {
        std::string& text = messages.front().text;
        // A sole message is larger than this cut here, so the index is in range. Stepping back
        // over continuation bytes drops a character that straddles the cut whole.
        std::size_t cut = kept_single_message_bytes;
        while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
        text.resize(cut);
        text.append(kept_message_cut_marker);
        // The marker is counted too, so dropping this message later subtracts exactly what was
        // added for it.
        message_bytes = text.size();
        history_trimmed = true;
    }
}

void ConversationDisplay::append_recent_activity_text(std::string_view text) {
    append_recent_activity_line(std::string(text));
}

void ConversationDisplay::append_recent_activity_line(std::string line) {
    recent_activity.push_back(cut_display_text(line, recent_activity_chars));
    while (recent_activity.size() > recent_activity_lines) recent_activity.pop_front();
}

// rate_limits is not reset here and keeps its value.
void ConversationDisplay::clear_usage() {
    context_used_tokens.reset();
    context_window_tokens.reset();
    context_percent.reset();
    metered_usage.reset();
}

// Control characters do not use up the limit: "a", newline, "bc" with limit 2 gives "ab". The
// dropped code points are those below 32 and 127 to 159, which includes stray bytes 0x80 to 0x9F.
std::string cut_display_text(std::string_view text, std::size_t limit) {
    std::string out;
    std::size_t kept = 0;
    for (std::size_t i = 0; i < text.size() && kept < limit;) {
        // A sequence cut off by the end of the text is shortened to the bytes left, which keeps
        // decode in bounds.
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

// Returns an unchanged prefix: unlike in cut_display_text, control characters stay and count
// towards the limit.
std::string first_characters(std::string_view text, std::size_t limit) {
    std::size_t i = 0;
    for (std::size_t kept = 0; i < text.size() && kept < limit; ++kept)
        i += std::min(sequence_length(static_cast<unsigned char>(text[i])), text.size() - i);
    return std::string(text.substr(0, i));
}

}  // namespace vantoril::agents
