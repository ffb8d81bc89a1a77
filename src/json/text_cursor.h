#pragma once
// Streaming cursor over JSON text: white space, literals, strings, numbers,
// nesting depth, iterative skipping and positioned errors. The generic value
// reader and the record text readers are built on it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "json/value.h"
#include "base/result.h"
#include "base/utf8.h"
#include "json/utf8_check.h"

namespace vantoril::json {

class Arena;

struct Number {
    Kind kind = Kind::Unsigned;  // Unsigned, Signed or Float
    std::uint64_t u = 0;
    std::int64_t i = 0;
    double f = 0;
};

// A stack of trivially copyable items whose pushed slots are left unwritten
// for the caller to fill.
template <class T>
class RawStack {
public:
    RawStack() = default;
    RawStack(const RawStack&) = delete;
    RawStack& operator=(const RawStack&) = delete;
    ~RawStack() { std::free(data_); }

    std::size_t size() const { return size_; }
    T* data() { return data_; }
    T& operator[](std::size_t i) { return data_[i]; }
    T* push() {
        if (size_ == capacity_) grow();
        return data_ + size_++;
    }
    // Drops the items from `size` up.
    void shrink(std::size_t size) { size_ = size; }
    void clear() { size_ = 0; }

private:
    [[gnu::noinline]] void grow() {
        const std::size_t capacity = capacity_ ? capacity_ * 2 : 64;
        void* grown = std::realloc(static_cast<void*>(data_), capacity * sizeof(T));
        if (!grown) throw std::bad_alloc();
        data_ = static_cast<T*>(grown);
        capacity_ = capacity;
    }

    T* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

class TextCursor {
public:
    // With validate_utf8, the bytes of every string read must be valid UTF-8.
    TextCursor(std::string_view text, bool validate_utf8)
        : text_(text), validate_utf8_(validate_utf8) {}

    std::size_t pos() const { return pos_; }
    bool at_end() const { return pos_ >= text_.size(); }
    // Next byte or -1 at the end, not consumed.
    int peek() const { return at_end() ? -1 : static_cast<unsigned char>(text_[pos_]); }
    void bump() { ++pos_; }
    // Skips white space (space, tab, line feed, carriage return) and peeks.
    // One space alone (after a colon) is taken here.
    int peek_ws() {
        const std::size_t n = text_.size();
        if (pos_ < n) {
            const auto c = static_cast<unsigned char>(text_[pos_]);
            if (c > ' ') return c;
            if (c == ' ' && pos_ + 1 < n) {
                const auto d = static_cast<unsigned char>(text_[pos_ + 1]);
                if (d > ' ') {
                    ++pos_;
                    return d;
                }
            }
        }
        return skip_ws();
    }

    // Errors. All return false so callers can `return fail_...(...)`.
    // At the next unread byte (it is counted in the column).
    bool fail_peek(std::string message);
    // At the current position (the last consumed byte is counted in the column).
    bool fail_here(std::string message);
    bool failed() const { return failed_; }
    const std::string& message() const { return message_; }
    // "message at line L column C".
    std::string error_text() const;
    Failure failure() const { return fail(error_text()); }

    // Nesting: enter() right after an opening bracket is consumed, leave() after
    // its container is read.
    [[gnu::always_inline]] bool enter() {
        if (remaining_depth_ <= 1) return fail_too_deep();
        --remaining_depth_;
        return true;
    }
    void leave() { ++remaining_depth_; }

    // Expects white space then the given literal's first byte already peeked;
    // reads the whole literal ("expected ident" on a mismatch).
    bool read_literal(std::string_view word);
    // The opening quote is the next byte. The view stays valid until the next
    // string is read.
    bool read_string(std::string_view& out);
    // The next byte is '-' or a digit.
    bool read_number(Number& out);
    // Reads any value into a generic Value (depth counted). Its parts are carved
    // from one arena, whose first chunk has the given size.
    bool read_value(Value& out);
    void set_arena_chunk(std::size_t bytes) { arena_chunk_ = bytes; }
    // Objects read keep their members as they stand in the text, a repeated key
    // each time, unsorted: for the readers of held content, which visit members
    // in that order and refuse a repeat. Such an object is found by walking it.
    void keep_text_order(bool keep) { keep_text_order_ = keep; }
    bool keeps_text_order() const { return keep_text_order_; }
    // Checks the syntax of one value and skips it; no depth limit, no recursion.
    bool skip_value();
    // After the top-level value: only white space may remain.
    bool finish();

    // The separator before the next element (close ']') or member (close '}') of
    // an open container; first: right after its opening bracket. more=true: an item
    // follows at the next byte; more=false: the closing bracket was consumed.
    bool next_item(char close, bool first, bool& more) {
        int c = peek_ws();
        if (c == close) {
            ++pos_;
            more = false;
            return true;
        }
        if (c == ',' && !first) {
            ++pos_;
            c = peek_ws();
            if (c == close || c == -1) return fail_after_comma(close, c);
        } else if (c == -1 || !first) {
            return fail_separator(close, c);
        }
        more = true;
        return true;
    }
    // The same for a member, whose key (the next byte) must be a string.
    bool next_member(bool first, bool& more) {
        if (!next_item('}', first, more)) return false;
        if (more && peek() != '"') return fail_peek("key must be a string");
        return true;
    }
    // The colon after a member's key.
    bool colon() {
        const int c = peek_ws();
        if (c != ':') return fail_colon(c);
        ++pos_;
        return true;
    }
    // Closing a container whose reader took a fixed number of members or elements.
    bool end_container(char close);

    std::string_view text() const { return text_; }
    bool validates_utf8() const { return validate_utf8_; }

private:
    // The failures of next_item and colon, out of their way.
    bool fail_separator(char close, int found);
    bool fail_after_comma(char close, int found);
    bool fail_colon(int found);
    bool fail_too_deep();
    // peek_ws when the next byte may be white space: sixteen bytes at a time.
    int skip_ws();
    bool read_escape(std::string& out);
    bool check_utf8(std::string_view s) {
        return !validate_utf8_ || valid_utf8(s) || fail_here("invalid unicode code point");
    }
    bool read_hex4(std::uint16_t& out);
    bool skip_string();
    bool skip_number();
    // The text and read position of the value being built, held apart from
    // pos_ while a container is read: the stores that build its values go
    // through byte pointers, which could alias pos_ and force it through
    // memory at every step. pos_ is set from it before any call that uses pos_.
    struct Scan {
        const char* text;
        std::size_t n;
        std::size_t pos;
    };
    Scan scan() const { return {text_.data(), text_.size(), pos_}; }
    // peek_ws on a scan.
    int ws_at(Scan& s);
    // A value built into raw storage: its strings and containers borrowed from arena_.
    bool parse_into(void* slot);
    // The same with the next byte already peeked.
    bool parse_value(Scan& s, int c, void* slot);
    // A literal compared whole where the text is long enough.
    template <std::size_t N>
    bool literal_word(Scan& s, const char (&word)[N]);
    // A short integer in its plain form, or one with a fraction and no exponent whose
    // value is worked out exactly; false, with nothing consumed, for any other number.
    bool read_plain_integer(Scan& s, void* slot);
    // Any number, into a value.
    [[gnu::noinline]] bool read_number_value(void* slot);
    bool read_array(void* slot);
    bool read_object(void* slot);
    // After a comma: the next byte when `indent` bytes of white space come
    // before it, as before the last item, taking them; else 0, taking nothing.
    int next_at_indent(Scan& s, std::size_t indent);
    // The arena of the value being read, made on first use.
    Arena& arena();
    // Bytes copied into the arena.
    const char* keep(std::string_view s);
    // A string read into the arena; a value's short string (16 bytes or fewer)
    // is left uncommitted at the arena's cursor, for the caller to place inline.
    bool read_string_kept(std::string_view& out, bool key);
    // A key of one to 31 ASCII bytes without escapes, the common kind, copied
    // into the arena in one block with its prefix; false, with nothing
    // consumed, for any other.
    bool quick_key(Scan& s, std::string_view& out, std::uint64_t& prefix);
    // The same for a string value of up to 31 such bytes; up to sixteen are placed inline.
    bool quick_string(Scan& s, void* slot);

    std::string_view text_;
    std::size_t pos_ = 0;
    std::uint8_t remaining_depth_ = 128;
    bool validate_utf8_;
    bool failed_ = false;
    std::size_t error_index_ = 0;
    std::string message_;
    std::string scratch_;
    // Elements and members of the containers being read, innermost last, as raw
    // bytes: they move by copying until their container is placed in the arena.
    struct RawValue {
        alignas(8) unsigned char bytes[24];
    };
    struct RawMember {
        alignas(8) unsigned char bytes[40];
    };
    RawStack<RawValue> values_;
    RawStack<RawMember> members_;
    // Each member's first eight key bytes as a big-endian number, for ordering.
    RawStack<std::uint64_t> prefixes_;
    struct KeyOrder {
        std::uint64_t prefix;
        std::uint32_t index;
    };
    std::vector<KeyOrder> order_;  // sorting of an object's members
    // The orders of the last unsorted objects by the shape of their keys:
    // records of one kind repeat their keys in one order.
    static constexpr std::size_t kShapeKeys = 32;
    static constexpr unsigned kShapeBits = 6;
    static constexpr std::size_t kShapes = std::size_t{1} << kShapeBits;
    struct KnownOrder {
        std::uint64_t shape = 0;
        std::uint32_t count = 0;
        std::uint8_t order[kShapeKeys] = {};
    };
    std::vector<KnownOrder> shapes_;
    std::uint32_t unsorted_ = 0;
    // Places the members by the order last seen for their shape; false when none
    // is known or it does not sort these keys.
    bool place_known_order(RawMember* placed, const RawMember* members, const std::uint64_t* prefixes,
                           std::size_t count, std::uint64_t shape, const std::uint8_t*& order);
    void remember_order(std::size_t count, std::uint64_t shape);
    // The keys of the last object read with each first key, when they were all
    // plain (read by quick_key, so 32 bytes are readable at each) and unique, and
    // the order that sorts them. An object that repeats them, key for key, takes
    // its keys and its order from here: nothing copied, compared or sorted.
    // Entries hold keys of the document being read only (`generation`), and
    // `stamp` tells an object reading by an entry that an inner one replaced it.
    static constexpr unsigned kKeyShapeBits = 6;
    struct KeyShape {
        std::uint64_t generation = 0;
        std::uint32_t stamp = 0;
        std::uint32_t count = 0;
        bool sorted = false;
        std::uint8_t order[kShapeKeys] = {};
        std::uint64_t prefixes[kShapeKeys] = {};
        Text keys[kShapeKeys];
    };
    std::vector<KeyShape> key_shapes_;
    std::uint64_t generation_ = 0;
    static std::size_t key_shape_index(std::uint64_t prefix, std::size_t length) {
        return static_cast<std::size_t>(((prefix + length) * 0x9E3779B97F4A7C15ull) >> (64 - kKeyShapeBits));
    }
    // order: the members' places, or null when they came sorted.
    void remember_keys(const RawMember* members, const std::uint64_t* prefixes, std::size_t count,
                       const std::uint8_t* order);
    // The key at the next byte (its opening quote) when it is `key`, taken.
    bool same_key(Scan& s, std::string_view key);
    static bool same_kept_key(std::string_view a, std::string_view b);
    Arena* arena_ = nullptr;
    std::size_t arena_chunk_ = 4096;
    bool keep_text_order_ = false;
};

}  // namespace vantoril::json
