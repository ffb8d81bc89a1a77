#pragma once
// Cutting a provider's standard output into JSON-lines frames, bounded in
// memory, with a structural description of every line that could not be used.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "json/value.h"
#include "base/result.h"

namespace vantoril::providers {

inline constexpr std::uint64_t frame_limit = 33554432;            // 32 MiB
inline constexpr std::uint64_t frame_line_limit = frame_limit + 1;  // a 32 MiB frame plus its newline
inline constexpr std::uint64_t frame_skip_chunk = 65536;
inline constexpr std::uint64_t frame_skip_bound = 67108864;       // 64 MiB
inline constexpr std::chrono::seconds resume_recovery_deadline{30};
inline constexpr std::size_t retained_line_capacity = 1048577;
inline constexpr std::uint64_t unusable_frames_tolerated = 16;

// The id of an outstanding resume request plus 1 (the largest id as it is); 0: none.
using AwaitedReply = std::atomic<std::uint64_t>;

// Reads bytes from somewhere: an fd, or a generated stream in tests.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    // Bytes read (0 at the end) or the error text.
    virtual Result<std::size_t> read(char* buffer, std::size_t size) = 0;
};

class FdSource final : public ByteSource {
public:
    explicit FdSource(int fd) : fd_(fd) {}
    Result<std::size_t> read(char* buffer, std::size_t size) override;

private:
    int fd_;
};

// A buffered reader over a source (8,192 bytes for provider output).
class BufferedReader {
public:
    explicit BufferedReader(ByteSource& source, std::size_t capacity = 8192);
    // Appends up to and including the next newline, at most `limit` bytes.
    // Returns the count appended (0 at the end of the stream) or the error text.
    Result<std::size_t> read_line(std::string& out, std::uint64_t limit);

private:
    ByteSource& source_;
    std::string buffer_;
    std::size_t begin_ = 0, end_ = 0;
};

struct FrameId {
    enum class Kind { Absent, Number, Text, Unreadable };
    Kind kind = Kind::Absent;
    std::uint64_t number = 0;
    std::string text;
    bool operator==(const FrameId&) const = default;
};

struct DiscardedFrame {
    std::optional<std::string> method;
    std::optional<std::string> parse_error;
    FrameId id;
    std::uint64_t limit = 0;
    std::uint64_t bytes = 0;
    bool complete = false;
    bool ambiguous = false;
    bool started_object = false;
    bool has_method = false;
    bool has_result = false;
    bool has_error = false;
    bool within_limit = false;
};

struct ClosedFrame {
    std::string reason;
    bool ended = false;  // the output ended between frames: the stream's own end
};
// The frame of an output that ended between frames.
inline ClosedFrame stream_end_frame() { return {"Provider protocol stream closed", true}; }

using ProviderFrame = std::variant<json::Value, DiscardedFrame, ClosedFrame>;

struct RequestFrame {
    std::optional<std::string> method;
    FrameId id;
};
struct NotificationFrame {
    std::optional<std::string> method;
};
struct ReplyFrame {
    std::uint64_t id;
};
struct UnknownFrame {};
using FrameClass = std::variant<RequestFrame, NotificationFrame, ReplyFrame, UnknownFrame>;

// The bounded structural scanner for lines that are not usable JSON.
class FrameScanner {
public:
    // Where the scanner stands in the line's top-level object.
    enum class State {
        BeforeObject,   // blanks before the opening brace
        BeforeKey,      // after '{' or ',': a key or '}' comes next
        InKey,          // inside a key's string
        BeforeColon,    // after a key
        BeforeValue,    // after ':'
        InStringValue,  // inside a string value
        InBareValue,    // inside a number or literal
        InNestedValue,  // inside an array or object value
        AfterValue,     // a ',' or '}' comes next
        AfterObject,    // after the closing brace: only blanks may follow
        Malformed,      // not an object, or broken past reading
    };

    void feed(std::string_view bytes);
    // The frame's fields as seen so far.
    DiscardedFrame result() const;
    std::uint64_t bytes() const { return bytes_; }
    State state() const { return state_; }
    bool ambiguous() const { return ambiguous_; }
    bool started_object() const { return started_object_; }
    bool has_method() const { return has_method_; }
    bool has_result() const { return has_result_; }
    bool has_error() const { return has_error_; }
    const FrameId& id() const { return id_; }

private:
    enum class KeyKind { Other, Id, Method, Result, Error };
    void byte(unsigned char c);
    bool text_byte(unsigned char c);  // escape handling; true when the byte closed the text
    std::optional<std::string> readable_text() const;
    void end_bare_value();
    void end_string_value();

    std::string stack_;
    std::string text_;
    std::optional<std::string> method_;
    FrameId id_;
    std::uint64_t bytes_ = 0;
    unsigned unicode_ = 0;
    int unicode_digits_ = 0;
    bool in_string_ = false, escape_ = false, bad_escape_ = false, overflow_ = false;
    bool started_object_ = false, ambiguous_ = false, has_method_ = false, has_result_ = false, has_error_ = false;
    KeyKind key_ = KeyKind::Other;
    State state_ = State::BeforeObject;
};

struct FrameReader {
    std::string line;
    std::shared_ptr<AwaitedReply> awaited_reply;
    std::uint64_t unusable_in_row = 0;
    // The monotonic clock; replaceable in tests.
    std::function<std::chrono::steady_clock::time_point()> now = [] { return std::chrono::steady_clock::now(); };
};

// Blocks until one frame is available.
ProviderFrame read_provider_frame(FrameReader& reader, BufferedReader& stream);
FrameClass classify_partial_provider_frame(const DiscardedFrame& frame);
std::string describe_discarded_provider_frame(const DiscardedFrame& frame, bool within_limit);

}  // namespace vantoril::providers
