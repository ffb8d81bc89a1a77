#include "json/writer.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <memory>

#include "json/float_text.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vantoril::json {

// The word-wise scans take the lowest set bit as the first byte.
static_assert(std::endian::native == std::endian::little);

// Writing position in a string whose size runs ahead of the text: room(n) makes n
// bytes past the position writable, done() moves the position. The position is
// kept in `size` when this ends; the owner cuts the string to it.
class TextOut {
public:
    // Room taken may grow the string, and each byte of it is cleared.
    static constexpr bool kWholeRoom = false;
    // `slack`: the text goes on, so the string grows to its whole capacity at once;
    // otherwise by what is asked.
    TextOut(std::string& s, std::size_t& size, bool slack)
        : s_(s), size_(size), p_(s.data() + size), end_(s.data() + s.size()), slack_(slack) {}
    TextOut(const TextOut&) = delete;
    TextOut& operator=(const TextOut&) = delete;
    ~TextOut() { size_ = pos(); }

    [[gnu::always_inline]] char* room(std::size_t n) {
        if (static_cast<std::size_t>(end_ - p_) < n) [[unlikely]] grow(n);
        return p_;
    }
    void done(char* p) { p_ = p; }
    void put(char c) {
        *room(1) = c;
        ++p_;
    }
    void put(std::string_view t) {
        std::memcpy(room(t.size()), t.data(), t.size());
        p_ += t.size();
    }
    std::size_t pos() const { return static_cast<std::size_t>(p_ - s_.data()); }

private:
    [[gnu::noinline]] void grow(std::size_t n) {
        const std::size_t used = pos();
        const std::size_t need = used + n;
        if (need > s_.capacity()) {
            s_.resize(used);  // the bytes past the text need no copy
            s_.reserve(slack_ ? std::max({need, 2 * s_.capacity(), std::size_t{256}}) : need);
        }
        s_.resize(slack_ ? s_.capacity() : need);
        p_ = s_.data() + used;
        end_ = s_.data() + s_.size();
    }

    std::string& s_;
    std::size_t& size_;
    char* p_;
    char* end_;
    bool slack_;
};

namespace {

// After the backslash: the letter of a short escape, 'u' for \u00xx, 0 for a byte written raw.
struct EscapeTable {
    char code[256] = {};
    constexpr EscapeTable() {
        for (int c = 0; c < 0x20; ++c) code[c] = 'u';
        code[static_cast<unsigned char>('"')] = '"';
        code[static_cast<unsigned char>('\\')] = '\\';
        code[static_cast<unsigned char>('\b')] = 'b';
        code[static_cast<unsigned char>('\t')] = 't';
        code[static_cast<unsigned char>('\n')] = 'n';
        code[static_cast<unsigned char>('\f')] = 'f';
        code[static_cast<unsigned char>('\r')] = 'r';
    }
};
constexpr EscapeTable kEscape;

// High bit of each of the eight bytes below 0x20, a double quote or a backslash.
// Borrows run upwards only from a marked byte, so the lowest mark is exact.
inline std::uint64_t escape_marks(std::uint64_t w) {
    constexpr std::uint64_t ones = 0x0101010101010101ull;
    constexpr std::uint64_t highs = 0x8080808080808080ull;
    const std::uint64_t q = w ^ (ones * '"');
    const std::uint64_t b = w ^ (ones * '\\');
    return (((w - ones * 0x20) & ~w) | ((q - ones) & ~q) | ((b - ones) & ~b)) & highs;
}

// The 1 to 7 bytes at p as a word, zeros above them.
inline std::uint64_t load_short(const char* p, std::size_t n) {
    if (n >= 4) {
        std::uint32_t lo, hi;
        std::memcpy(&lo, p, 4);
        std::memcpy(&hi, p + n - 4, 4);
        return lo | (static_cast<std::uint64_t>(hi) << (8 * (n - 4)));
    }
    const std::uint64_t a = static_cast<unsigned char>(p[0]);
    const std::uint64_t b = static_cast<unsigned char>(p[n / 2]);
    const std::uint64_t c = static_cast<unsigned char>(p[n - 1]);
    return a | (b << (8 * (n / 2))) | (c << (8 * (n - 1)));
}

// Copies a block of kBlock bytes from in to q and returns how many of them come
// before the first that needs an escape (kBlock when none does).
#if defined(__SSE2__)
constexpr std::size_t kBlock = 16;
inline std::size_t copy_block(const char* in, char* q) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(q), bytes);
    const __m128i hit = _mm_or_si128(
        _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('"')), _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\\'))),
        _mm_cmpeq_epi8(_mm_max_epu8(bytes, _mm_set1_epi8(0x1F)), _mm_set1_epi8(0x1F)));
    const unsigned marks = static_cast<unsigned>(_mm_movemask_epi8(hit)) | (1u << kBlock);
    return static_cast<std::size_t>(std::countr_zero(marks));
}
#endif

// The same for eight bytes.
inline std::size_t copy_word(const char* in, char* q) {
    std::uint64_t w;
    std::memcpy(&w, in, 8);
    std::memcpy(q, &w, 8);
    const std::uint64_t marks = escape_marks(w);
    return marks == 0 ? 8 : static_cast<std::size_t>(std::countr_zero(marks)) / 8;
}

#if !defined(__SSE2__)
constexpr std::size_t kBlock = 8;
inline std::size_t copy_block(const char* in, char* q) { return copy_word(in, q); }
#endif

// The same for the last 1 to 7 bytes: how many come before an escape, at most n.
inline std::size_t copy_short(const char* in, char* q, std::size_t n) {
    const std::uint64_t w = load_short(in, n);
    std::memcpy(q, &w, 8);
    // The zeros above the bytes are marked, so there is a mark.
    return std::min(n, static_cast<std::size_t>(std::countr_zero(escape_marks(w))) / 8);
}

// Blocks are stored whole before they are looked at, so the room asked for
// covers one block past the text.
constexpr std::size_t kBlockSlack = 16;

// Strings up to this size have room for every byte escaped made before they
// are written, where the writer's room costs nothing to take (Out::kWholeRoom).
constexpr std::size_t kWholeRoomBelow = 16 * 1024;

// `before`, then s quoted and escaped, then `after` (each 0 for none). Plain runs
// are copied a block at a time as they are scanned.
template <class Out>
void put_string(Out& out, std::string_view s, char before = 0, char after = 0) {
    static constexpr char hex[] = "0123456789abcdef";
    const char* in = s.data();
    const char* const end = in + s.size();
    const bool whole = Out::kWholeRoom && s.size() < kWholeRoomBelow;
    char* q = out.room((whole ? 6 * s.size() : s.size()) + 4 + kBlockSlack);
    if (before) *q++ = before;
    *q++ = '"';
    while (in != end) {
        const std::size_t left = static_cast<std::size_t>(end - in);
        std::size_t plain;  // bytes before the next escape
        std::size_t scanned;
        if (left >= kBlock) {
            plain = copy_block(in, q);
            scanned = kBlock;
        } else if (left >= 8) {
            plain = copy_word(in, q);
            scanned = 8;
        } else {
            plain = copy_short(in, q, left);
            scanned = left;
        }
        in += plain;
        q += plain;
        if (plain == scanned) continue;
        if (!whole) {
            out.done(q);
            q = out.room(static_cast<std::size_t>(end - in) + 8 + kBlockSlack);
        }
        // Six bytes written for either form; a short escape keeps two of them.
        const unsigned char c = static_cast<unsigned char>(*in++);
        const char code = kEscape.code[c];
        q[0] = '\\';
        q[1] = code;
        q[2] = '0';
        q[3] = '0';
        q[4] = hex[c >> 4];
        q[5] = hex[c & 0xf];
        q += code == 'u' ? 6 : 2;
    }
    *q++ = '"';
    if (after) *q++ = after;
    out.done(q);
}

template <class Out>
void put_u64(Out& out, std::uint64_t v) {
    char* p = out.room(20);
    out.done(std::to_chars(p, p + 20, v).ptr);
}

template <class Out>
void put_i64(Out& out, std::int64_t v) {
    char* p = out.room(20);
    out.done(std::to_chars(p, p + 20, v).ptr);
}

template <class Out, class F>
void put_float(Out& out, F v) {
    if (!std::isfinite(v)) {
        out.put("null");
        return;
    }
    out.done(write_float_text(out.room(float_text_room), v));
}

template <class Out>
void put_scalar(Out& out, const Value& v) {
    switch (v.kind()) {
        case Kind::Null: out.put("null"); break;
        case Kind::Bool: out.put(v.as_bool() ? std::string_view("true") : std::string_view("false")); break;
        case Kind::Unsigned: put_u64(out, v.as_u64()); break;
        case Kind::Signed: put_i64(out, v.as_i64()); break;
        case Kind::Float: put_float(out, v.as_f64()); break;
        case Kind::String: put_string(out, v.as_string()); break;
        case Kind::Array:
        case Kind::Object: break;
    }
}

template <class Out>
void write_compact_into(Out& out, const Value& v) {
    switch (v.kind()) {
        case Kind::Array: {
            const Array& a = v.as_array();
            out.put('[');
            for (std::size_t i = 0; i < a.size(); ++i) {
                if (i) out.put(',');
                write_compact_into(out, a[i]);
            }
            out.put(']');
            break;
        }
        case Kind::Object: {
            const Object& o = v.as_object();
            if (o.empty()) {
                out.put("{}");
                break;
            }
            char before = '{';
            for (const auto& [k, e] : o) {
                put_string(out, k, before, ':');
                before = ',';
                write_compact_into(out, e);
            }
            out.put('}');
            break;
        }
        default: put_scalar(out, v);
    }
}

// Writing position in a text built whole and handed over once: blocks of
// doubling size that are never moved as the text grows, copied once into the
// string at the end. The interface is TextOut's.
class BlockOut {
public:
    // Room taken is left uninitialised.
    static constexpr bool kWholeRoom = true;
    BlockOut() = default;
    BlockOut(const BlockOut&) = delete;
    BlockOut& operator=(const BlockOut&) = delete;

    [[gnu::always_inline]] char* room(std::size_t n) {
        if (static_cast<std::size_t>(end_ - p_) < n) [[unlikely]] next_block(n);
        return p_;
    }
    void done(char* p) { p_ = p; }
    void put(char c) {
        *room(1) = c;
        ++p_;
    }
    void put(std::string_view t) {
        std::memcpy(room(t.size()), t.data(), t.size());
        p_ += t.size();
    }

    std::string take() {
        close_block();
        std::size_t total = 0;
        for (const Block& b : blocks_) total += b.used;
        std::string text;
        text.reserve(total);
        for (const Block& b : blocks_) text.append(b.bytes.get(), b.used);
        return text;
    }

private:
    struct Block {
        std::unique_ptr<char[]> bytes;
        std::size_t used = 0;
    };

    void close_block() {
        if (!blocks_.empty()) blocks_.back().used = static_cast<std::size_t>(p_ - blocks_.back().bytes.get());
    }
    [[gnu::noinline]] void next_block(std::size_t n) {
        close_block();
        size_ = std::max(n, std::min(2 * size_, kLargestBlock));
        // Left uninitialised: only what is written is read.
        blocks_.push_back({std::unique_ptr<char[]>(new char[size_]), 0});
        p_ = blocks_.back().bytes.get();
        end_ = p_ + size_;
    }

    static constexpr std::size_t kLargestBlock = std::size_t{1} << 20;
    std::vector<Block> blocks_;
    std::size_t size_ = 128;
    char* p_ = nullptr;
    char* end_ = nullptr;
};

// Appends to a string that holds only its text.
template <class Write>
void append_exact(std::string& s, Write write) {
    std::size_t size = s.size();
    {
        TextOut out(s, size, false);
        write(out);
    }
    s.resize(size);
}

}  // namespace

void append_json_string(std::string& out, std::string_view s) {
    append_exact(out, [&](TextOut& o) { put_string(o, s); });
}

void append_float(std::string& out, double value) {
    append_exact(out, [&](TextOut& o) { put_float(o, value); });
}

void append_float32(std::string& out, float value) {
    append_exact(out, [&](TextOut& o) { put_float(o, value); });
}

void append_u64(std::string& out, std::uint64_t value) {
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, value);
    out.append(buf, r.ptr);
}

void append_i64(std::string& out, std::int64_t value) {
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, value);
    out.append(buf, r.ptr);
}

std::string write_compact(const Value& value) {
    BlockOut out;
    write_compact_into(out, value);
    return out.take();
}

std::string write_pretty(const Value& value) {
    TextWriter w(TextForm::Pretty);
    w.value(value);
    return w.take();
}

void TextWriter::new_line(TextOut& out) {
    const std::size_t indent = 2 * has_value_.size();
    char* p = out.room(1 + indent);
    *p = '\n';
    std::memset(p + 1, ' ', indent);
    out.done(p + 1 + indent);
}

void TextWriter::before_value(TextOut& out) {
    if (after_key_) {
        after_key_ = false;
        return;
    }
    if (has_value_.empty()) return;
    if (has_value_.back()) out.put(',');
    has_value_.back() = true;
    if (form_ == TextForm::Pretty) new_line(out);
}

void TextWriter::key(TextOut& out, std::string_view name) {
    char before = 0;
    if (!has_value_.empty()) {
        if (has_value_.back()) before = ',';
        has_value_.back() = true;
    }
    if (form_ == TextForm::Pretty) {
        if (before) out.put(before);
        new_line(out);
        put_string(out, name, 0, ':');
        out.put(' ');
    } else {
        put_string(out, name, before, ':');
    }
    after_key_ = true;
}

void TextWriter::open(TextOut& out, char bracket) {
    before_value(out);
    out.put(bracket);
    has_value_.push_back(false);
}

void TextWriter::close(TextOut& out, char bracket) {
    const bool had = has_value_.empty() ? false : has_value_.back();
    if (!has_value_.empty()) has_value_.pop_back();
    if (had && form_ == TextForm::Pretty) new_line(out);
    out.put(bracket);
}

void TextWriter::value(TextOut& out, const Value& v) {
    switch (v.kind()) {
        case Kind::Array:
            open(out, '[');
            for (const Value& e : v.as_array()) value(out, e);
            close(out, ']');
            break;
        case Kind::Object:
            open(out, '{');
            for (const auto& [k, e] : v.as_object()) {
                key(out, k);
                value(out, e);
            }
            close(out, '}');
            break;
        default:
            before_value(out);
            put_scalar(out, v);
    }
}

void TextWriter::begin_object() {
    TextOut out(out_, size_, true);
    open(out, '{');
}

void TextWriter::end_object() {
    TextOut out(out_, size_, true);
    close(out, '}');
}

void TextWriter::append_elements(std::string_view text) {
    if (text.empty() || has_value_.empty()) return;
    TextOut out(out_, size_, true);
    // The first element of the array has no separator before it.
    out.put(has_value_.back() ? text : text.substr(1));
    has_value_.back() = true;
}

void TextWriter::begin_array() {
    TextOut out(out_, size_, true);
    open(out, '[');
}

void TextWriter::end_array() {
    TextOut out(out_, size_, true);
    close(out, ']');
}

void TextWriter::key(std::string_view name) {
    TextOut out(out_, size_, true);
    key(out, name);
}

void TextWriter::null() {
    TextOut out(out_, size_, true);
    before_value(out);
    out.put("null");
}

void TextWriter::boolean(bool b) {
    TextOut out(out_, size_, true);
    before_value(out);
    out.put(b ? std::string_view("true") : std::string_view("false"));
}

void TextWriter::u64(std::uint64_t v) {
    TextOut out(out_, size_, true);
    before_value(out);
    put_u64(out, v);
}

void TextWriter::i64(std::int64_t v) {
    TextOut out(out_, size_, true);
    before_value(out);
    put_i64(out, v);
}

void TextWriter::f64(double v) {
    TextOut out(out_, size_, true);
    before_value(out);
    put_float(out, v);
}

void TextWriter::f32(float v) {
    TextOut out(out_, size_, true);
    before_value(out);
    put_float(out, v);
}

void TextWriter::string(std::string_view s) {
    TextOut out(out_, size_, true);
    before_value(out);
    put_string(out, s);
}

void TextWriter::value(const Value& v) {
    TextOut out(out_, size_, true);
    value(out, v);
}

}  // namespace vantoril::json
