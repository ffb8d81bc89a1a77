/*
 * Reads newline-ended JSON messages from a provider stream and hands back a parsed document, a
 * summary of a discarded frame, or the end or closing of the stream. read_provider_frame takes a
 * line from BufferedReader and tries the JSON parser; a line that fails to parse or is too long
 * goes through FrameScanner, a byte-by-byte state machine that recovers the top-level id, method,
 * result and error without keeping the frame. Each outcome passes through finish, which keeps the
 * count of unreadable frames and shrinks the line buffer. The awaited reply is an atomic on the
 * reader that is set to zero once its answer is seen.
 */
#include "providers/frames.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <limits>

#include "base/text.h"
#include "json/text_reader.h"
#include "platform/environment.h"

namespace vantoril::providers {

namespace {

constexpr std::uint64_t u64_max = std::numeric_limits<std::uint64_t>::max();

// Whether a reply id answers the awaited value v: v holds id + 1, and the
// largest id is stored as it is, so the largest v stands for both top ids.
bool answers_awaited(std::uint64_t id, std::uint64_t v) {
    // Zero means nothing is awaited, and testing it first keeps v - 1 from wrapping round to the
    // largest id. Awaiting id 7 stores 8, and a reply with id 7 matches because 8 - 1 is 7.
    return v != 0 && (id == v - 1 || (v == u64_max && id == u64_max));
}

bool is_hex(unsigned char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
// Expects a byte that is_hex accepted. The order of the tests relies on digits coming before
// capitals and capitals before small letters in ASCII, so both B and b give 11.
unsigned hex_value(unsigned char c) {
    if (c <= '9') return c - '0';
    if (c >= 'a') return c - 'a' + 10;
    return c - 'A' + 10;
}

ProviderFrame closed(std::string reason) { return ClosedFrame{std::move(reason)}; }

}  // namespace

Result<std::size_t> FdSource::read(char* buffer, std::size_t size) {
    for (;;) {
        ssize_t n = ::read(fd_, buffer, size);
        if (n >= 0) return static_cast<std::size_t>(n);
        // A read interrupted by a signal is tried again; any other error is returned as text. A
        // count of zero is passed on and means end of file.
        if (errno != EINTR) return fail(platform::os_error_text(errno));
    }
}

BufferedReader::BufferedReader(ByteSource& source, std::size_t capacity) : source_(source), buffer_(capacity, '\0') {}

// Appends to out up to and including a line feed, or until limit bytes are taken. With a limit of
// 5, the line abcdefg comes as abcde and then as fg with its line feed. Zero means the stream
// ended before any byte, given a limit above zero. A result without a line feed means the limit or
// the end was reached, which callers tell apart by length. Bytes appended before a read error stay
// in out.
Result<std::size_t> BufferedReader::read_line(std::string& out, std::uint64_t limit) {
    std::size_t taken = 0;
    while (taken < limit) {
        // The buffer is refilled only once it is used up, so bytes after a line feed wait there
        // for the next call.
        if (begin_ == end_) {
            const std::size_t n = VANTORIL_TRY(source_.read(buffer_.data(), buffer_.size()));
            if (n == 0) return taken;
            begin_ = 0;
            end_ = n;
        }
        std::size_t available = std::min<std::uint64_t>(end_ - begin_, limit - taken);
        const char* start = buffer_.data() + begin_;
        const void* newline = std::memchr(start, '\n', available);
        std::size_t count = newline ? static_cast<const char*>(newline) - start + 1 : available;
        out.append(start, count);
        begin_ += count;
        taken += count;
        if (newline) break;
    }
    return taken;
}

// ---- Scanner ----

bool FrameScanner::text_byte(unsigned char c) {
    if (unicode_digits_ > 0) {
        if (is_hex(c)) unicode_ = unicode_ * 16 + hex_value(c);
        else bad_escape_ = true;
        if (--unicode_digits_ == 0 && !bad_escape_) {
            if (unicode_ < 128) {
                // Text is capped at 96 bytes so an enormous string costs no memory. Going past the
                // cap sets overflow_, and the text is then reported as unreadable instead of cut
                // short.
                if (text_.size() < 96) text_.push_back(static_cast<char>(unicode_));
                else overflow_ = true;
            } else {
                bad_escape_ = true;
            }
        }
        return false;
    }
    if (escape_) {
        escape_ = false;
        if (c == 'u') {
            unicode_ = 0;
            unicode_digits_ = 4;
            return false;
        }
        const char stored = json::short_escape(static_cast<char>(c));
        if (!stored) {
            bad_escape_ = true;
            return false;
        }
        if (text_.size() < 96) text_.push_back(stored);
        else overflow_ = true;
        return false;
    }
    if (c == '\\') {
        escape_ = true;
        return false;
    }
    if (c == '"') return true;
    if (text_.size() < 96) text_.push_back(static_cast<char>(c));
    else overflow_ = true;
    return false;
}

std::optional<std::string> FrameScanner::readable_text() const {
    if (bad_escape_ || overflow_ || unicode_digits_ > 0 || !base::is_valid_utf8(text_)) return std::nullopt;
    return text_;
}

void FrameScanner::end_string_value() {
    auto text = readable_text();
    switch (key_) {
        case KeyKind::Id: {
            bool ok = text && !text->empty() && text->size() <= 64;
            // An id is kept only as 1 to 64 visible ASCII characters without quote or backslash,
            // because describe_discarded_provider_frame prints it as it stands. Anything else is
            // marked Unreadable, which is not the same as Absent.
            if (ok)
                for (unsigned char c : *text)
                    if (c < '!' || c > '~' || c == '"' || c == '\\') ok = false;
            id_ = ok ? FrameId{FrameId::Kind::Text, 0, *text} : FrameId{FrameId::Kind::Unreadable, 0, {}};
            break;
        }
        case KeyKind::Method: {
            // Set even when the name proves unreadable, so that the frame is still classed as a
            // request or notification and not as a reply.
            has_method_ = true;
            bool ok = text && !text->empty() && text->size() <= 64;
            if (ok)
                for (unsigned char c : *text)
                    if (!std::isalnum(c) && c != '-' && c != '.' && c != '/' && c != ':' && c != '_') ok = false;
            method_ = ok ? text : std::nullopt;
            break;
        }
        case KeyKind::Result: has_result_ = true; break;
        case KeyKind::Error: has_error_ = true; break;
        case KeyKind::Other: break;
    }
}

// Handles numbers and literals, whose text is complete only when the following delimiter arrives.
// An id must be decimal digits after an optional plus sign, so -1, 1.5 and null all become
// Unreadable.
void FrameScanner::end_bare_value() {
    switch (key_) {
        case KeyKind::Id: {
            std::string_view t = text_;
            if (!t.empty() && t.front() == '+') t.remove_prefix(1);
            bool ok = !overflow_ && !t.empty();
            std::uint64_t value = 0;
            for (char c : t) {
                if (!ok) break;
                if (c < '0' || c > '9') ok = false;
                else if (value > (u64_max - (c - '0')) / 10) ok = false;
                else value = value * 10 + (c - '0');
            }
            id_ = ok ? FrameId{FrameId::Kind::Number, value, {}} : FrameId{FrameId::Kind::Unreadable, 0, {}};
            break;
        }
        case KeyKind::Method: has_method_ = true; method_.reset(); break;
        case KeyKind::Result: has_result_ = true; break;
        case KeyKind::Error: has_error_ = true; break;
        case KeyKind::Other: break;
    }
}

// Advances the state machine by one byte. Only keys of the outermost object are interpreted;
// nested values are followed just far enough to find their end.
void FrameScanner::byte(unsigned char c) {
    ++bytes_;
    switch (state_) {
        case State::BeforeObject:
            if (base::is_ascii_white_space(c)) return;
            if (c == '{') {
                started_object_ = true;
                state_ = State::BeforeKey;
            } else {
                state_ = State::Malformed;
            }
            return;
        case State::BeforeKey:
            if (base::is_ascii_white_space(c)) return;
            if (c == '"') {
                text_.clear();
                escape_ = bad_escape_ = overflow_ = false;
                unicode_digits_ = 0;
                state_ = State::InKey;
            } else if (c == '}') {
                state_ = State::AfterObject;
            } else {
                state_ = State::Malformed;
            }
            return;
        case State::InKey:
            if (!text_byte(c)) return;
            key_ = KeyKind::Other;
            // A key that cannot be read might be any of the four that matter, so the whole frame
            // becomes ambiguous and can no longer count as complete.
            if (bad_escape_ || overflow_) {
                ambiguous_ = true;
            } else if (text_ == "id") {
                key_ = KeyKind::Id;
            } else if (text_ == "method") {
                key_ = KeyKind::Method;
            } else if (text_ == "result") {
                key_ = KeyKind::Result;
            } else if (text_ == "error") {
                key_ = KeyKind::Error;
            }
            state_ = State::BeforeColon;
            return;
        case State::BeforeColon:
            if (base::is_ascii_white_space(c)) return;
            if (c == ':') {
                text_.clear();
                state_ = State::BeforeValue;
            } else {
                state_ = State::Malformed;
            }
            return;
        case State::BeforeValue:
            if (base::is_ascii_white_space(c)) return;
            if (c == '"') {
                text_.clear();
                escape_ = bad_escape_ = overflow_ = false;
                unicode_digits_ = 0;
                state_ = State::InStringValue;
            } else if (c == ',' || c == ':' || c == ']' || c == '}') {
                state_ = State::Malformed;
            } else if (c == '[' || c == '{') {
                // The opening bracket already settles what this key contributes, because keys
                // inside are not looked at: {"result":{"id":5}} has a result and an absent id.
                stack_.push_back(static_cast<char>(c));
                switch (key_) {
                    case KeyKind::Id: id_ = FrameId{FrameId::Kind::Unreadable, 0, {}}; break;
                    case KeyKind::Result: has_result_ = true; break;
                    case KeyKind::Error: has_error_ = true; break;
                    case KeyKind::Method: has_method_ = true; method_.reset(); break;
                    case KeyKind::Other: break;
                }
                in_string_ = escape_ = false;
                state_ = State::InNestedValue;
            } else {
                text_.assign(1, static_cast<char>(c));
                overflow_ = false;
                state_ = State::InBareValue;
            }
            return;
        case State::InStringValue:
            if (!text_byte(c)) return;
            end_string_value();
            state_ = State::AfterValue;
            return;
        case State::InBareValue:
            // A bare value has no closing mark of its own, so this byte ends the value and also
            // does its work as separator or closing brace.
            if (base::is_ascii_white_space(c) || c == ',' || c == '}') {
                end_bare_value();
                state_ = base::is_ascii_white_space(c) ? State::AfterValue : c == ',' ? State::BeforeKey : State::AfterObject;
                return;
            }
            if (text_.size() < 96) text_.push_back(static_cast<char>(c));
            else overflow_ = true;
            return;
        case State::InNestedValue:
            // Brackets inside strings must not change the depth, and an escaped quote must not end
            // the string, so both are tracked even though the content is dropped.
            if (in_string_) {
                if (escape_) escape_ = false;
                else if (c == '\\') escape_ = true;
                else if (c == '"') in_string_ = false;
                return;
            }
            if (c == '"') {
                in_string_ = true;
            } else if (c == '[' || c == '{') {
                // Depth is capped at 64. Beyond that the stack no longer mirrors the input, so the
                // end found may be wrong; ambiguous_ is never cleared in the scanner's steps,
                // which keeps such a frame from being complete.
                if (stack_.size() >= 64) ambiguous_ = true;
                else stack_.push_back(static_cast<char>(c));
            } else if (c == ']' || c == '}') {
                if (stack_.empty()) {
                    ambiguous_ = true;
                } else {
                    char open = stack_.back();
                    stack_.pop_back();
                    if ((open == '[') != (c == ']')) ambiguous_ = true;
                }
                if (stack_.empty()) state_ = State::AfterValue;
            }
            return;
        case State::AfterValue:
            if (base::is_ascii_white_space(c)) return;
            if (c == ',') state_ = State::BeforeKey;
            else if (c == '}') state_ = State::AfterObject;
            else state_ = State::Malformed;
            return;
        case State::AfterObject:
            if (!base::is_ascii_white_space(c)) ambiguous_ = true;
            return;
        case State::Malformed:
            // The byte that led here only changed the state; this flag comes with the next one.
            // That is why skip_over_long tests for Malformed as well as for ambiguity.
            ambiguous_ = true;
            return;
    }
}

void FrameScanner::feed(std::string_view bytes) {
    for (unsigned char c : bytes) byte(c);
}

DiscardedFrame FrameScanner::result() const {
    DiscardedFrame f;
    f.method = method_;
    f.id = id_;
    f.bytes = bytes_;
    f.ambiguous = ambiguous_;
    // Complete means the outer brace closed and nothing was doubtful. Classification relies on
    // this flag alone before it trusts the other fields. The limit, the parse error and
    // within_limit are for the caller to fill in.
    f.complete = state_ == State::AfterObject && !ambiguous_;
    f.started_object = started_object_;
    f.has_method = has_method_;
    f.has_result = has_result_;
    f.has_error = has_error_;
    return f;
}

// ---- Reading ----

namespace {

// Last step for each frame returned by read_provider_frame. A discarded frame that can still be
// recognised as a reply clears the awaited value, so the waiting side is not left expecting an
// answer that was thrown away.
ProviderFrame finish(FrameReader& reader, ProviderFrame frame) {
    if (reader.awaited_reply)
        if (auto* d = std::get_if<DiscardedFrame>(&frame)) {
            FrameClass cls = classify_partial_provider_frame(*d);
            if (auto* reply = std::get_if<ReplyFrame>(&cls)) {
                std::uint64_t expected = reply->id == u64_max ? u64_max : reply->id + 1;
                // Swaps to zero only if the value still belongs to this reply. With 8 awaited, a
                // reply to id 7 clears it, while a reply to id 5 expects 6 and leaves it alone, as
                // it does a value another thread has just stored.
                reader.awaited_reply->compare_exchange_strong(expected, 0);
            }
        }
    if (reader.line.capacity() > retained_line_capacity) {
        // Clearing a string normally keeps its capacity, so after one huge line the buffer is
        // replaced by a fresh one of the retained size.
        std::string().swap(reader.line);
        reader.line.reserve(retained_line_capacity);
    }
    if (std::holds_alternative<json::Value>(frame)) {
        // Only a parsed document resets the run. Discarded frames add to it, and one more than the
        // tolerated number closes the stream.
        reader.unusable_in_row = 0;
    } else if (std::holds_alternative<DiscardedFrame>(frame)) {
        if (++reader.unusable_in_row > unusable_frames_tolerated)
            return closed(std::to_string(reader.unusable_in_row) +
                          " provider frames in a row could not be read; the stream is not usable");
    }
    return frame;
}

// Entered with reader.line holding a full limit's worth of bytes and no line feed. Reads on in
// chunks, keeping only the scanner's findings, until the line ends or the stream is given up. The
// value seen is the awaited one loaded before skipping began.
ProviderFrame skip_over_long(FrameReader& reader, BufferedReader& stream, std::uint64_t seen) {
    FrameScanner scanner;
    scanner.feed(reader.line);
    const auto started = reader.now();
    std::string chunk;
    for (;;) {
        chunk.clear();
        auto n = stream.read_line(chunk, frame_skip_chunk);
        if (!n) return closed("Provider protocol read failed while skipping an over-long frame: " + n.error());
        if (*n == 0)
            return closed("Provider protocol stream closed inside an over-long frame after " +
                          std::to_string(scanner.bytes()) + " bytes");
        scanner.feed(chunk);
        if (chunk.back() == '\n') {
            DiscardedFrame d = scanner.result();
            d.limit = frame_limit;
            d.within_limit = false;
            return d;
        }
        // Up to this bound any frame may run on. Past it, reading continues only while the frame
        // still looks like the awaited reply, judged again after each chunk. An id not met so far
        // is accepted, since it may follow a very large result.
        if (scanner.bytes() <= frame_skip_bound) continue;
        const auto& id = scanner.id();
        bool awaited = reader.awaited_reply && seen != 0 && reader.awaited_reply->load() == seen &&
                       scanner.started_object() && !scanner.ambiguous() &&
                       scanner.state() != FrameScanner::State::Malformed && scanner.has_result() &&
                       !scanner.has_method() && !scanner.has_error() &&
                       (id.kind == FrameId::Kind::Absent ||
                        (id.kind == FrameId::Kind::Number && answers_awaited(id.number, seen)));
        if (!awaited)
            return closed("Provider stream is not newline-framed: no frame boundary in " +
                          std::to_string(scanner.bytes()) + " bytes");
        // Checked only past the bound and between chunks, so it does not interrupt a read that
        // blocks. A chunk that ends the line has already returned above, even if it arrives late.
        if (reader.now() - started > resume_recovery_deadline)
            return closed("Provider resume frame exceeded the 30-second streaming recovery deadline");
    }
}

}  // namespace

ProviderFrame read_provider_frame(FrameReader& reader, BufferedReader& stream) {
    for (;;) {
        reader.line.clear();
        auto n = stream.read_line(reader.line, frame_line_limit);
        if (!n) return finish(reader, closed("Provider protocol read failed: " + n.error()));
        if (*n == 0) return finish(reader, stream_end_frame());
        const std::uint64_t seen = reader.awaited_reply ? reader.awaited_reply->load() : 0;
        // Without a line feed, a length below the limit means the stream ended inside the frame,
        // and a length at the limit means the line goes on. A line whose line feed is exactly the
        // last permitted byte is handled as a normal one.
        if (reader.line.back() != '\n') {
            if (reader.line.size() < frame_line_limit)
                return finish(reader, closed("Provider protocol stream closed inside a frame after " +
                                             std::to_string(reader.line.size()) + " bytes"));
            return finish(reader, skip_over_long(reader, stream, seen));
        }
        const std::string_view text = base::trim_ascii_white_space(reader.line);
        // Blank lines are skipped without passing through finish, so they neither add to nor reset
        // the run of unreadable frames.
        if (text.empty()) continue;
        auto document = json::parse_bytes(text);
        if (document) {
            if (reader.awaited_reply) {
                std::uint64_t v = reader.awaited_reply->load();
                const json::Value* id = document->find("id");
                // A message with a method is the provider's own request, whose id may happen to
                // equal the awaited one, so it must not clear the value. The exchange leaves a
                // value that changed since the load.
                if (!document->find("method") && id && id->kind() == json::Kind::Unsigned &&
                    answers_awaited(id->as_u64(), v))
                    reader.awaited_reply->compare_exchange_strong(v, 0);
            }
            return finish(reader, std::move(document.value()));
        }
        FrameScanner scanner;
        // The untrimmed line is scanned, so the reported byte count includes surrounding white
        // space and the line feed.
        scanner.feed(reader.line);
        DiscardedFrame d = scanner.result();
        d.parse_error = document.error();
        d.limit = frame_limit;
        d.within_limit = true;
        return finish(reader, std::move(d));
    }
}

// The method is tested first: with one, an absent id means a notification, and any other id, even
// an unreadable one, means a request. Without one, only a numeric id together with a result or
// error makes a reply, so {"id":7,"result":{}} is the reply to 7 and the same frame with a text id
// is unknown.
FrameClass classify_partial_provider_frame(const DiscardedFrame& frame) {
    if (!frame.complete) return UnknownFrame{};
    if (frame.has_method) {
        if (frame.id.kind == FrameId::Kind::Absent) return NotificationFrame{frame.method};
        return RequestFrame{frame.method, frame.id};
    }
    if (frame.id.kind == FrameId::Kind::Number && (frame.has_result || frame.has_error))
        return ReplyFrame{frame.id.number};
    return UnknownFrame{};
}

// The within_limit argument picks the opening sentence. What the frame was comes next, then the
// doubts about its structure and the parser's message, each only where it applies.
std::string describe_discarded_provider_frame(const DiscardedFrame& frame, bool within_limit) {
    std::string out;
    if (within_limit) {
        out = "Provider sent " + std::to_string(frame.bytes) + " bytes that are not a JSON document; the frame was skipped";
    } else {
        // A limit of zero means none was recorded in the frame, so the general frame limit is
        // printed.
        out = "Provider frame of " + std::to_string(frame.bytes) + " bytes exceeds the " +
              std::to_string(frame.limit == 0 ? frame_limit : frame.limit) + " byte frame limit and was skipped";
    }
    auto cls = classify_partial_provider_frame(frame);
    if (auto* r = std::get_if<RequestFrame>(&cls)) {
        out += "; it was a request";
        if (r->method) out += " for " + *r->method;
        if (r->id.kind == FrameId::Kind::Number) out += " with id " + std::to_string(r->id.number);
        else if (r->id.kind == FrameId::Kind::Text) out += " with id " + r->id.text;
        else out += " whose id could not be read";
    } else if (auto* n = std::get_if<NotificationFrame>(&cls)) {
        out += n->method ? "; it was a " + *n->method + " notification" : "; it was a notification whose method could not be read";
    } else if (auto* reply = std::get_if<ReplyFrame>(&cls)) {
        out += "; it was the reply to request " + std::to_string(reply->id);
    } else {
        out += "; what it was could not be established, so any request or turn it carried is uncertain";
    }
    if (!frame.started_object) out += "; the line did not start a JSON object";
    if (frame.ambiguous) out += "; its structure was ambiguous";
    if (frame.parse_error) out += "; " + *frame.parse_error;
    out += ". Reading continues at the next frame.";
    return out;
}

}  // namespace vantoril::providers
