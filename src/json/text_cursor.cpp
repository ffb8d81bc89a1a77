#include "json/text_cursor.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

#include "base/utf8.h"
#include "json/text_reader.h"
#include "json/value_build.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vantoril::json {
namespace {

// The word-wise scans take the lowest set bit as the first byte.
static_assert(std::endian::native == std::endian::little);

bool is_digit(int c) { return c >= '0' && c <= '9'; }

// The value of each hex digit, -1 for other bytes.
struct HexDigits {
    std::int8_t value[256] = {};
    constexpr HexDigits() {
        for (int c = 0; c < 256; ++c) value[c] = -1;
        for (int c = 0; c < 10; ++c) value['0' + c] = static_cast<std::int8_t>(c);
        for (int c = 0; c < 6; ++c) {
            value['a' + c] = static_cast<std::int8_t>(10 + c);
            value['A' + c] = static_cast<std::int8_t>(10 + c);
        }
    }
};
constexpr HexDigits kHexDigits;

int hex_value(char c) { return kHexDigits.value[static_cast<unsigned char>(c)]; }

// Bytes that end a plain run inside a string: quote, backslash, control bytes.
struct StopTable {
    bool stop[256] = {};
    constexpr StopTable() {
        for (int i = 0; i < 0x20; ++i) stop[i] = true;
        stop[static_cast<unsigned char>('"')] = true;
        stop[static_cast<unsigned char>('\\')] = true;
    }
};
constexpr StopTable kStop;

#if defined(__SSE2__)
// Sixteen bytes of a string, a bit each: those that end a plain run (quote,
// backslash, control byte) and those past ASCII.
struct StringBlock {
    unsigned stops;
    unsigned wide;
};
StringBlock classify_string_block(const char* at) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    const __m128i hit = _mm_or_si128(
        _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('"')), _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\\'))),
        _mm_cmpeq_epi8(_mm_max_epu8(bytes, _mm_set1_epi8(0x1F)), _mm_set1_epi8(0x1F)));
    return {static_cast<unsigned>(_mm_movemask_epi8(hit)), static_cast<unsigned>(_mm_movemask_epi8(bytes))};
}
// The bits below the lowest set one; all of them when none is set.
unsigned below_first(unsigned mask) { return (mask & (0u - mask)) - 1; }
#endif

// Index of the first byte at or after pos that ends a plain string run: a quote,
// a backslash or a control byte. Sixteen or eight bytes at a time. Sets
// `wide` when a byte it passed over is not ASCII.
std::size_t scan_string_run(std::string_view text, std::size_t pos, bool& wide) {
    const std::size_t n = text.size();
#if defined(__SSE2__)
    unsigned high = 0;
    while (pos + 16 <= n) {
        const StringBlock block = classify_string_block(text.data() + pos);
        // Only the bytes before the stop count.
        high |= block.wide & below_first(block.stops);
        if (block.stops != 0) {
            wide = wide || high != 0;
            return pos + static_cast<std::size_t>(__builtin_ctz(block.stops));
        }
        pos += 16;
    }
    wide = wide || high != 0;
#endif
    constexpr std::uint64_t ones = 0x0101010101010101ull;
    constexpr std::uint64_t highs = 0x8080808080808080ull;
    while (pos + 8 <= n) {
        std::uint64_t word;
        std::memcpy(&word, text.data() + pos, 8);
        std::uint64_t quote = word ^ (ones * '"');
        std::uint64_t slash = word ^ (ones * '\\');
        std::uint64_t hit = ((quote - ones) & ~quote) | ((slash - ones) & ~slash) | ((word - ones * 0x20) & ~word);
        hit &= highs;
        if (hit) {
            const auto k = static_cast<std::size_t>(__builtin_ctzll(hit) >> 3);
            if (k > 0 && (word & highs & (~0ull >> (64 - 8 * k)))) wide = true;
            return pos + k;
        }
        if (word & highs) wide = true;
        pos += 8;
    }
    while (pos < n && !kStop.stop[static_cast<unsigned char>(text[pos])]) {
        if (static_cast<unsigned char>(text[pos]) >= 0x80) wide = true;
        ++pos;
    }
    return pos;
}

// Decimal magnitude of a finite, non-zero JSON number's text: the power of ten of
// its first significant digit plus one, saturated. Tells overflow from underflow.
long long decimal_magnitude(std::string_view number) {
    std::size_t i = 0;
    if (i < number.size() && number[i] == '-') ++i;
    long long int_digits = 0;
    long long first = std::numeric_limits<long long>::min();
    long long place = 0;
    for (; i < number.size() && is_digit(number[i]); ++i, ++int_digits) {
        if (number[i] != '0' && first == std::numeric_limits<long long>::min()) first = int_digits;
    }
    if (first != std::numeric_limits<long long>::min()) {
        place = int_digits - first;
    }
    if (i < number.size() && number[i] == '.') {
        ++i;
        long long fraction_index = 0;
        for (; i < number.size() && is_digit(number[i]); ++i, ++fraction_index) {
            if (number[i] != '0' && first == std::numeric_limits<long long>::min()) {
                first = 0;
                place = -fraction_index;
            }
        }
    }
    long long exponent = 0;
    if (i < number.size() && (number[i] == 'e' || number[i] == 'E')) {
        ++i;
        bool negative = false;
        if (i < number.size() && (number[i] == '+' || number[i] == '-')) negative = number[i++] == '-';
        for (; i < number.size() && is_digit(number[i]); ++i) {
            if (exponent < 1'000'000'000) exponent = exponent * 10 + (number[i] - '0');
        }
        if (negative) exponent = -exponent;
    }
    return place + exponent;
}

// Of eight bytes, first in the low byte: how many lead as decimal digits (8
// when all do), with every byte's value less '0' in `values`.
[[gnu::always_inline]] inline unsigned leading_digits(std::uint64_t word, std::uint64_t& values) {
    constexpr std::uint64_t highs = 0xF0F0F0F0F0F0F0F0ull;
    const std::uint64_t x = word ^ 0x3030303030303030ull;
    // Nonzero in each byte that is no digit: a high nibble, or a low one past 9.
    const std::uint64_t other = (x & highs) | (((x & 0x0F0F0F0F0F0F0F0Full) + 0x0606060606060606ull) & highs);
    const std::uint64_t stops =
        (((other & 0x7F7F7F7F7F7F7F7Full) + 0x7F7F7F7F7F7F7F7Full) | other) & 0x8080808080808080ull;
    values = x;
    return stops ? static_cast<unsigned>(__builtin_ctzll(stops)) >> 3 : 8;
}

// Eight digit values, the first in the low byte, as their number.
[[gnu::always_inline]] inline std::uint64_t digit_number(std::uint64_t x) {
    x = x * 10 + (x >> 8);
    constexpr std::uint64_t mask = 0x000000FF000000FFull;
    return (((x & mask) * 0x000F424000000064ull) + (((x >> 16) & mask) * 0x0000271000000001ull)) >> 32;
}

constexpr std::uint64_t kPowersOfTen[8] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000};

// The powers of ten that doubles hold exactly.
constexpr double kExactPowersOfTen[23] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                          1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// The end of the run at text[p..n) of decimal digits, or with `zeros` of '0'
// alone: sixteen bytes at a time, then eight.
template <bool zeros>
[[gnu::always_inline]] inline std::size_t digits_end(const char* text, std::size_t n, std::size_t p) {
#if defined(__SSE2__)
    while (p + 16 <= n) {
        const __m128i x = _mm_sub_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(text + p)), _mm_set1_epi8('0'));
        const __m128i in_run = zeros ? _mm_cmpeq_epi8(x, _mm_setzero_si128())
                                     : _mm_cmpeq_epi8(_mm_min_epu8(x, _mm_set1_epi8(9)), x);
        const unsigned other = ~static_cast<unsigned>(_mm_movemask_epi8(in_run)) & 0xFFFFu;
        if (other != 0) return p + static_cast<std::size_t>(__builtin_ctz(other));
        p += 16;
    }
#endif
    if constexpr (!zeros) {
        while (p + 8 <= n) {
            std::uint64_t word;
            std::memcpy(&word, text + p, 8);
            std::uint64_t values;
            const unsigned k = leading_digits(word, values);
            p += k;
            if (k < 8) return p;
        }
        while (p < n && is_digit(text[p])) ++p;
    } else {
        while (p < n && text[p] == '0') ++p;
    }
    return p;
}

// `value` followed by the `count` digits at text[p] (nineteen in all at most),
// eight at a time.
[[gnu::always_inline]] inline std::uint64_t digits_value(const char* text, std::size_t n, std::size_t p,
                                                        std::size_t count, std::uint64_t value) {
    while (count >= 8) {
        std::uint64_t word;
        std::memcpy(&word, text + p, 8);
        value = value * 100000000 + digit_number(word ^ 0x3030303030303030ull);
        p += 8;
        count -= 8;
    }
    if (count == 0) return value;
    if (p + 8 <= n) {
        std::uint64_t word;
        std::memcpy(&word, text + p, 8);
        // The digits moved to the top: the zeros below lead the number.
        return value * kPowersOfTen[count] + digit_number((word ^ 0x3030303030303030ull) << (64 - 8 * count));
    }
    for (; count > 0; --count, ++p) value = value * 10 + static_cast<std::uint64_t>(text[p] - '0');
    return value;
}

using u128 = unsigned __int128;

// The powers of five that 64 bits hold, up to 5^27, and their reciprocals:
// floor(2^(127 + L) / 5^k) for the bit length L of 5^k, each in [2^127, 2^128).
constexpr int kFivesUpTo = 27;
struct Fives {
    std::uint64_t power[kFivesUpTo + 1] = {};
    int length[kFivesUpTo + 1] = {};
    u128 reciprocal[kFivesUpTo + 1] = {};
    constexpr Fives() {
        std::uint64_t five = 1;
        for (int k = 0; k <= kFivesUpTo; ++k, five *= 5) {
            power[k] = five;
            int l = 0;
            while (l < 64 && (five >> l) != 0) ++l;
            length[k] = l;
            // Long division of 2^(127 + l) by five, a bit at a time.
            std::uint64_t rest = 0;
            u128 quotient = 0;
            for (int bit = 127 + l; bit >= 0; --bit) {
                rest = rest * 2 + (bit == 127 + l ? 1 : 0);
                if (rest >= five) {
                    rest -= five;
                    if (bit < 128) quotient |= u128{1} << bit;
                }
            }
            reciprocal[k] = quotient;
        }
    }
};
constexpr Fives kFives;

// The double m * 2^e for 2^52 <= m < 2^53 (normal).
double make_double(std::uint64_t m, int e) {
    const auto field = static_cast<std::uint64_t>(e + 52 + 1023);
    return std::bit_cast<double>((field << 52) | (m & ((std::uint64_t{1} << 52) - 1)));
}

// digits * 10^scale as the nearest double, when it is found without doubt;
// false for the text to be read by from_chars.
[[gnu::always_inline]] inline bool exact_value(std::uint64_t digits, long scale, double& out) {
    // Both operands exact doubles: the one rounding gives the nearest double.
    if (digits <= (std::uint64_t{1} << 53) && scale >= -22 && scale <= 22) {
        const double value = static_cast<double>(digits);
        out = scale < 0 ? value / kExactPowersOfTen[-scale] : value * kExactPowersOfTen[scale];
        return true;
    }
    if (digits == 0 || scale < -kFivesUpTo || scale > kFivesUpTo) return false;
    if (scale >= 0) {
        // digits * 5^k exactly, rounded to 53 bits half to even, times 2^k.
        const u128 x = u128{digits} * kFives.power[scale];
        const int bits = 128 - (static_cast<std::uint64_t>(x >> 64) != 0
                                    ? std::countl_zero(static_cast<std::uint64_t>(x >> 64))
                                    : 64 + std::countl_zero(static_cast<std::uint64_t>(x)));
        const int shift = bits - 53;  // > 0: digits > 2^53
        std::uint64_t m = static_cast<std::uint64_t>(x >> shift);
        const u128 rest = x & ((u128{1} << shift) - 1);
        const u128 half = u128{1} << (shift - 1);
        int e = shift + static_cast<int>(scale);
        m += static_cast<std::uint64_t>(rest > half || (rest == half && (m & 1)));
        if (m == (std::uint64_t{1} << 53)) m >>= 1, ++e;
        out = make_double(m, e);
        return true;
    }
    // digits / 5^k / 2^k: the normalised digits times the reciprocal, whose
    // top 128 bits fall short of the true product by less than two units.
    const int k = static_cast<int>(-scale);
    const int lz = std::countl_zero(digits);
    const std::uint64_t w = digits << lz;
    const u128 r = kFives.reciprocal[k];
    const u128 low = u128{w} * static_cast<std::uint64_t>(r);
    const u128 high = u128{w} * static_cast<std::uint64_t>(r >> 64) + (low >> 64);  // the product >> 64
    // The top 53 of its 127 or 128 bits, and the rest in two words.
    const auto hi = static_cast<std::uint64_t>(high >> 64);
    const auto lo = static_cast<std::uint64_t>(high);
    const int top = static_cast<int>(hi >> 63);
    const int shift = 10 + top;
    std::uint64_t m = hi >> shift;
    const std::uint64_t rest = hi & ((std::uint64_t{1} << shift) - 1);
    const std::uint64_t half = std::uint64_t{1} << (shift - 1);
    // Too near halfway to tell: the rest is half, or one unit short of it.
    if ((rest == half && lo == 0) || (rest == half - 1 && lo == ~std::uint64_t{0})) return false;
    int e = 64 + 64 + shift - lz - k - 127 - kFives.length[k];
    m += static_cast<std::uint64_t>(rest > half || (rest == half && lo != 0));
    if (m == (std::uint64_t{1} << 53)) m >>= 1, ++e;
    out = make_double(m, e);
    return true;
}

// The byte each one-letter escape stands for, 0 for other letters: looked up
// without a branch on the letter.
struct ShortEscapes {
    char byte[256] = {};
    constexpr ShortEscapes() {
        byte[static_cast<unsigned char>('"')] = '"';
        byte[static_cast<unsigned char>('\\')] = '\\';
        byte[static_cast<unsigned char>('/')] = '/';
        byte[static_cast<unsigned char>('b')] = '\b';
        byte[static_cast<unsigned char>('f')] = '\f';
        byte[static_cast<unsigned char>('n')] = '\n';
        byte[static_cast<unsigned char>('r')] = '\r';
        byte[static_cast<unsigned char>('t')] = '\t';
    }
};
constexpr ShortEscapes kShortEscapes;

// Decodes the escape at text[at] (a backslash) into out, which has room for
// four bytes; advances `at` past it and returns the bytes written, or 0 (and
// leaves `at`) when the escape is faulty or cut off.
std::size_t decode_escape(std::string_view text, std::size_t& at, char* out) {
    if (at + 1 >= text.size()) return 0;
    if (const char c = kShortEscapes.byte[static_cast<unsigned char>(text[at + 1])]) {
        *out = c;
        at += 2;
        return 1;
    }
    if (text[at + 1] != 'u') return 0;
    auto hex4 = [&text](std::size_t from, std::uint32_t& value) {
        if (from + 4 > text.size()) return false;
        value = 0;
        for (std::size_t i = from; i < from + 4; ++i) {
            const int h = hex_value(text[i]);
            if (h < 0) return false;
            value = (value << 4) | static_cast<std::uint32_t>(h);
        }
        return true;
    };
    std::uint32_t code = 0;
    if (!hex4(at + 2, code) || (code >= 0xDC00 && code <= 0xDFFF)) return 0;
    std::size_t consumed = 6;
    if (code >= 0xD800 && code <= 0xDBFF) {
        std::uint32_t low = 0;
        if (at + 8 > text.size() || text[at + 6] != '\\' || text[at + 7] != 'u' || !hex4(at + 8, low) ||
            low < 0xDC00 || low > 0xDFFF) {
            return 0;
        }
        code = 0x10000 + (((code - 0xD800) << 10) | (low - 0xDC00));
        consumed = 12;
    }
    const std::size_t n = base::encode_utf8(code, out);
    at += consumed;
    return n;
}

// The first eight bytes of a key kept in the arena, big-endian, zero-padded: keys
// in this order compare as their bytes do, ties broken by the whole key. Arena
// blocks are whole 8-byte words, so the load stays inside the key's block.
std::uint64_t key_prefix(std::string_view key) {
    if (key.empty()) return 0;
    std::uint64_t word;
    std::memcpy(&word, key.data(), 8);
    word = __builtin_bswap64(word);
    if (key.size() < 8) word &= ~std::uint64_t{0} << (8 * (8 - key.size()));
    return word;
}

}  // namespace

char short_escape(char letter) { return kShortEscapes.byte[static_cast<unsigned char>(letter)]; }

int TextCursor::skip_ws() {
    const char* p = text_.data();
    const std::size_t n = text_.size();
#if defined(__SSE2__)
    while (pos_ + 16 <= n) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + pos_));
        const __m128i ws = _mm_or_si128(
            _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(' ')), _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\n'))),
            _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('\t')), _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\r'))));
        const unsigned other = ~static_cast<unsigned>(_mm_movemask_epi8(ws)) & 0xFFFFu;
        if (other != 0) {
            pos_ += static_cast<std::size_t>(__builtin_ctz(other));
            return static_cast<unsigned char>(p[pos_]);
        }
        pos_ += 16;
    }
#endif
    while (pos_ < n) {
        const char c = p[pos_];
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r') break;
        ++pos_;
    }
    return peek();
}

bool TextCursor::fail_peek(std::string message) {
    if (!failed_) {
        failed_ = true;
        error_index_ = pos_ < text_.size() ? pos_ + 1 : text_.size();
        message_ = std::move(message);
    }
    return false;
}

bool TextCursor::fail_here(std::string message) {
    if (!failed_) {
        failed_ = true;
        error_index_ = pos_ < text_.size() ? pos_ : text_.size();
        message_ = std::move(message);
    }
    return false;
}

std::string TextCursor::error_text() const {
    std::size_t line = 1;
    std::size_t line_start = 0;
    for (std::size_t i = 0; i < error_index_; ++i) {
        if (text_[i] == '\n') {
            ++line;
            line_start = i + 1;
        }
    }
    return message_ + " at line " + std::to_string(line) + " column " +
           std::to_string(error_index_ - line_start);
}

// Reported at the opening bracket just consumed.
bool TextCursor::fail_too_deep() { return fail_here("recursion limit exceeded"); }

bool TextCursor::read_literal(std::string_view word) {
    ++pos_;
    for (std::size_t k = 1; k < word.size(); ++k) {
        if (at_end()) return fail_here("EOF while parsing a value");
        char c = text_[pos_++];
        if (c != word[k]) return fail_here("expected ident");
    }
    return true;
}

bool TextCursor::read_hex4(std::uint16_t& out) {
    std::uint16_t value = 0;
    for (int k = 0; k < 4; ++k) {
        if (at_end()) return fail_here("EOF while parsing a string");
        int h = hex_value(text_[pos_++]);
        if (h < 0) return fail_here("invalid escape");
        value = static_cast<std::uint16_t>((value << 4) | h);
    }
    out = value;
    return true;
}

bool TextCursor::read_escape(std::string& out) {
    if (at_end()) return fail_here("EOF while parsing a string");
    const char c = text_[pos_++];
    if (const char byte = short_escape(c)) {
        out.push_back(byte);
        return true;
    }
    if (c != 'u') return fail_here("invalid escape");
    std::uint16_t first = 0;
    if (!read_hex4(first)) return false;
    if (first >= 0xDC00 && first <= 0xDFFF) return fail_here("lone leading surrogate in hex escape");
    if (first < 0xD800 || first > 0xDBFF) {
        base::append_utf8(out, first);
        return true;
    }
    if (at_end()) return fail_here("EOF while parsing a string");
    if (text_[pos_++] != '\\') return fail_here("unexpected end of hex escape");
    if (at_end()) return fail_here("EOF while parsing a string");
    if (text_[pos_++] != 'u') return fail_here("unexpected end of hex escape");
    std::uint16_t second = 0;
    if (!read_hex4(second)) return false;
    if (second < 0xDC00 || second > 0xDFFF) return fail_here("lone leading surrogate in hex escape");
    base::append_utf8(out, 0x10000 + ((static_cast<std::uint32_t>(first - 0xD800) << 10) | (second - 0xDC00)));
    return true;
}

bool TextCursor::read_string(std::string_view& out) {
    ++pos_;
    std::size_t start = pos_;
    bool copied = false;
    // Escapes decode to valid UTF-8; only raw bytes past ASCII need the check.
    bool wide = false;
    const std::size_t n = text_.size();
    for (;;) {
        pos_ = scan_string_run(text_, pos_, wide);
        if (pos_ >= n) return fail_here("EOF while parsing a string");
        char c = text_[pos_];
        if (c == '"') {
            std::string_view run = text_.substr(start, pos_ - start);
            ++pos_;
            if (copied) {
                scratch_.append(run);
                out = scratch_;
            } else {
                out = run;
            }
            if (wide && !check_utf8(out)) return false;
            return true;
        }
        if (c == '\\') {
            if (!copied) {
                scratch_.clear();
                copied = true;
            }
            scratch_.append(text_.substr(start, pos_ - start));
            ++pos_;
            if (!read_escape(scratch_)) return false;
            start = pos_;
            continue;
        }
        ++pos_;
        return fail_here("control character (\\u0000-\\u001F) found while parsing a string");
    }
}

bool TextCursor::skip_string() {
    ++pos_;
    const std::size_t n = text_.size();
    bool wide = false;  // unchecked here
    for (;;) {
        pos_ = scan_string_run(text_, pos_, wide);
        if (pos_ >= n) return fail_here("EOF while parsing a string");
        char c = text_[pos_++];
        if (c == '"') return true;
        if (c != '\\') return fail_here("control character (\\u0000-\\u001F) found while parsing a string");
        if (at_end()) return fail_here("EOF while parsing a string");
        const char letter = text_[pos_++];
        if (short_escape(letter)) continue;
        if (letter != 'u') return fail_here("invalid escape");
        std::uint16_t ignored = 0;
        if (!read_hex4(ignored)) return false;
    }
}

bool TextCursor::read_number(Number& out) {
    const char* const text = text_.data();
    const std::size_t n = text_.size();
    const std::size_t start = pos_;
    std::size_t p = pos_;
    const bool negative = p < n && text[p] == '-';
    p += negative;
    if (p >= n) return pos_ = p, fail_here("EOF while parsing a value");
    const char lead = text[p++];
    const std::size_t int_begin = p - 1;
    if (lead == '0') {
        if (p < n && is_digit(text[p])) return pos_ = p, fail_peek("invalid number");
    } else if (lead >= '1' && lead <= '9') {
        p = digits_end<false>(text, n, p);
    } else {
        return pos_ = p, fail_here("invalid number");
    }
    const std::size_t int_count = p - int_begin;
    // The integer part, as long as it fits 64 bits.
    std::uint64_t significand = 0;
    bool overflow = int_count > 20;
    if (int_count <= 19) {
        significand = digits_value(text, n, int_begin, int_count, 0);
    } else if (int_count == 20) {
        significand = digits_value(text, n, int_begin, 19, 0);
        const auto digit = static_cast<std::uint64_t>(text[int_begin + 19] - '0');
        if (significand > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) overflow = true;
        else significand = significand * 10 + digit;
    }
    bool is_float = false;
    std::size_t frac_begin = p;
    std::size_t frac_count = 0;
    if (p < n && text[p] == '.') {
        ++p;
        if (p >= n || !is_digit(text[p])) return pos_ = p, fail_peek(p >= n ? "EOF while parsing a value" : "invalid number");
        frac_begin = p;
        p = digits_end<false>(text, n, p);
        frac_count = p - frac_begin;
        is_float = true;
    }
    long exponent = 0;
    if (p < n && (text[p] == 'e' || text[p] == 'E')) {
        ++p;
        bool below = false;
        if (p < n && (text[p] == '+' || text[p] == '-')) below = text[p++] == '-';
        if (p >= n) return pos_ = p, fail_here("EOF while parsing a value");
        if (!is_digit(text[p])) return pos_ = p + 1, fail_here("invalid number");
        while (p < n && is_digit(text[p])) {
            if (exponent < 100000) exponent = exponent * 10 + (text[p] - '0');
            ++p;
        }
        if (below) exponent = -exponent;
        is_float = true;
    }
    pos_ = p;
    if (!is_float && !overflow) {
        if (!negative) {
            out.kind = Kind::Unsigned;
            out.u = significand;
            return true;
        }
        if (significand != 0 && significand <= (std::uint64_t{1} << 63)) {
            out.kind = Kind::Signed;
            out.i = static_cast<std::int64_t>(0 - significand);
            return true;
        }
    }
    // All the significant digits as one integer and the power of ten that
    // scales it, when they are nineteen or fewer.
    double value = 0;
    bool done = false;
    {
        std::size_t skipped = 0;  // zeros of the fraction before its first significant digit
        const bool whole_zero = int_count == 1 && lead == '0';
        if (whole_zero) skipped = std::min(digits_end<true>(text, n, frac_begin), frac_begin + frac_count) - frac_begin;
        const std::size_t kept = (whole_zero ? 0 : int_count) + frac_count - skipped;
        if (kept <= 19) {
            std::uint64_t digits = whole_zero ? 0 : significand;  // exact: int_count <= 19
            digits = digits_value(text, n, frac_begin + skipped, frac_count - skipped, digits);
            const long scale = exponent - static_cast<long>(frac_count);
            done = exact_value(digits, scale, value);
        }
    }
    if (!done) {
        const std::string_view number = text_.substr(start, p - start);
        auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
        (void)end;
        if (ec == std::errc::result_out_of_range) {
            if (decimal_magnitude(number) > 0) return fail_here("number out of range");
            value = 0.0;
        } else if (ec != std::errc()) {
            return fail_here("invalid number");
        }
        if (!std::isfinite(value)) return fail_here("number out of range");
        value = std::fabs(value);
    }
    out.kind = Kind::Float;
    out.f = negative ? -value : value;
    return true;
}

bool TextCursor::skip_number() {
    if (peek() == '-') ++pos_;
    if (at_end()) return fail_here("EOF while parsing a value");
    char c = text_[pos_++];
    if (c == '0') {
        if (is_digit(peek())) return fail_peek("invalid number");
    } else if (c >= '1' && c <= '9') {
        while (is_digit(peek())) ++pos_;
    } else {
        return fail_here("invalid number");
    }
    if (peek() == '.') {
        ++pos_;
        if (!is_digit(peek())) return fail_peek(at_end() ? "EOF while parsing a value" : "invalid number");
        while (is_digit(peek())) ++pos_;
    }
    if (peek() == 'e' || peek() == 'E') {
        ++pos_;
        if (peek() == '+' || peek() == '-') ++pos_;
        if (at_end()) return fail_here("EOF while parsing a value");
        if (!is_digit(text_[pos_++])) return fail_here("invalid number");
        while (is_digit(peek())) ++pos_;
    }
    return true;
}

bool TextCursor::skip_value() {
    std::string closes;  // closing brackets of the open containers
    bool first = false;  // the container on top was just opened
    for (;;) {
        int c = peek_ws();
        switch (c) {
            case -1: return fail_peek("EOF while parsing a value");
            case 'n': if (!read_literal("null")) return false; break;
            case 't': if (!read_literal("true")) return false; break;
            case 'f': if (!read_literal("false")) return false; break;
            case '"': if (!skip_string()) return false; break;
            case '[':
            case '{':
                ++pos_;
                closes.push_back(c == '[' ? ']' : '}');
                first = true;
                break;
            default:
                if (c == '-' || is_digit(c)) {
                    if (!skip_number()) return false;
                    break;
                }
                return fail_peek("expected value");
        }
        // Separators and closings up to the next value.
        for (;;) {
            if (closes.empty()) return true;
            const char close = closes.back();
            bool more = false;
            if (!(close == ']' ? next_item(close, first, more) : next_member(first, more))) return false;
            first = false;
            if (!more) {
                closes.pop_back();
                continue;
            }
            if (close == '}' && (!skip_string() || !colon())) return false;
            break;
        }
    }
}

bool TextCursor::read_value(Value& out) {
    ++generation_;  // keys remembered from an earlier document are gone with it
    alignas(Value) unsigned char slot[sizeof(Value)];
    const bool ok = parse_into(slot);
    Arena* arena = std::exchange(arena_, nullptr);
    if (!ok) {
        values_.clear();
        members_.clear();
        prefixes_.clear();
        if (arena) Arena::destroy(arena);
        return false;
    }
    DocumentBuilder::adopt(out, *reinterpret_cast<Value*>(slot), arena);
    return true;
}

bool TextCursor::read_string_kept(std::string_view& out, bool key) {
#if defined(__SSE2__)
    // Plain strings are scanned and copied into the arena in one pass, sixteen
    // bytes at a time; anything else takes the general path below.
    const char* const text = text_.data();
    const std::size_t n = text_.size();
    std::size_t at = pos_ + 1;
    Arena& arena = this->arena();
    char* const to = arena.reserve(64);
    const std::size_t room = arena.room();
    std::size_t copied = 0;
    unsigned high = 0;  // raw bytes past ASCII, which alone need the UTF-8 check
    while (at + 16 <= n && copied + 16 <= room) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + at));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + copied), bytes);
        const __m128i quote = _mm_cmpeq_epi8(bytes, _mm_set1_epi8('"'));
        const __m128i slash = _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\\'));
        const unsigned stops = static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(
            _mm_or_si128(quote, slash),
            _mm_cmpeq_epi8(_mm_max_epu8(bytes, _mm_set1_epi8(0x1F)), _mm_set1_epi8(0x1F)))));
        const auto wide = static_cast<unsigned>(_mm_movemask_epi8(bytes));
        if (stops == 0) {
            high |= wide;
            at += 16;
            copied += 16;
            continue;
        }
        const unsigned first = stops & (0u - stops);
        high |= wide & (first - 1);
        const auto k = static_cast<std::size_t>(__builtin_ctz(stops));
        if (!(first & static_cast<unsigned>(_mm_movemask_epi8(quote)))) {
            if (!(first & static_cast<unsigned>(_mm_movemask_epi8(slash)))) break;
            // An escape is decoded where it stands; a faulty one is left to the general path.
            copied += k;
            at += k;
            if (copied + 4 > room) break;
            if (at + 6 <= n) {
                // A one-letter escape or \u00xx below 0x80, the form of control
                // bytes, chosen without a branch between them.
                const char letter = text[at + 1];
                const char byte = kShortEscapes.byte[static_cast<unsigned char>(letter)];
                const int h = kHexDigits.value[static_cast<unsigned char>(text[at + 4])];
                const int l = kHexDigits.value[static_cast<unsigned char>(text[at + 5])];
                const bool ascii = (letter == 'u') & (text[at + 2] == '0') & (text[at + 3] == '0') & (h >= 0) & (h < 8) &
                                   (l >= 0);
                if (byte != 0 || ascii) {
                    to[copied++] = byte != 0 ? byte : static_cast<char>(h * 16 + l);
                    at += byte != 0 ? 2 : 6;
                    continue;
                }
            }
            const std::size_t used = decode_escape(std::string_view(text, n), at, to + copied);
            if (used == 0) break;
            copied += used;
            continue;
        }
        const std::size_t length = copied + k;
        pos_ = at + k + 1;
        if (high != 0 && validate_utf8_) {
            // The arena's room after the copy may be read, so the check takes its last block in place.
            const std::string_view copy(to, length);
            if (!(length + 32 <= room ? valid_utf8_readable_past(copy) : valid_utf8(copy))) {
                return fail_here("invalid unicode code point");
            }
        }
        if (length == 0) {
            out = std::string_view();
        } else if (!key && length <= 16) {
            out = std::string_view(to, length);  // not committed: placed inline by the caller at once
        } else {
            arena.commit(length);
            out = std::string_view(to, length);
        }
        return true;
    }
#endif
    std::string_view s;
    if (!read_string(s)) return false;
    if (s.empty()) {
        out = std::string_view();
    } else if (!key && s.size() <= 16) {
        // Sixteen bytes readable for the caller, which places them inline at once.
        char* to = this->arena().reserve(64);
        std::memcpy(to, s.data(), s.size());
        out = std::string_view(to, s.size());
    } else {
        out = std::string_view(keep(s), s.size());
    }
    return true;
}

Arena& TextCursor::arena() {
    if (!arena_) arena_ = Arena::create(arena_chunk_);
    return *arena_;
}

const char* TextCursor::keep(std::string_view s) {
    auto* p = static_cast<char*>(arena().allocate(s.size()));
    std::memcpy(p, s.data(), s.size());
    return p;
}

template <std::size_t N>
[[gnu::always_inline]] inline bool TextCursor::literal_word(Scan& s, const char (&word)[N]) {
    // The last four bytes of the word compared as one number.
    static_assert(N == 5 || N == 6);
    constexpr std::size_t skip = N - 5;
    if (s.pos + (N - 1) <= s.n) {
        std::uint32_t have;
        std::uint32_t want;
        std::memcpy(&have, s.text + s.pos + skip, 4);
        std::memcpy(&want, word + skip, 4);
        if (have == want) {
            s.pos += N - 1;
            return true;
        }
    }
    pos_ = s.pos;
    const bool ok = read_literal(std::string_view(word, N - 1));
    s.pos = pos_;
    return ok;
}

#if defined(__SSE2__)
namespace {

// Sixteen bytes of a string, a bit each: its quotes, and the other bytes that
// end a plain ASCII run (escape, control byte, byte past ASCII).
struct PlainMasks {
    unsigned quote;
    unsigned other;
};
[[gnu::always_inline]] inline PlainMasks plain_masks(const char* at) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    const unsigned quote = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('"'))));
    const unsigned other =
        static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(
            _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\\')),
            _mm_cmpeq_epi8(_mm_max_epu8(bytes, _mm_set1_epi8(0x1F)), _mm_set1_epi8(0x1F))))) |
        static_cast<unsigned>(_mm_movemask_epi8(bytes));
    return {quote, other};
}

// The bytes before the first quote when one is among them and nothing else
// ends the run first; -1 otherwise.
[[gnu::always_inline]] inline int plain_run(PlainMasks m) {
    if (m.quote == 0 || (m.other & ((m.quote & (0u - m.quote)) - 1)) != 0) return -1;
    return __builtin_ctz(m.quote);
}

// The length of a string after its opening quote, at `from` with `readable`
// bytes there (sixteen or more), when it is plain and shorter than 32 bytes;
// -1 otherwise, or when it is longer than sixteen and only sixteen are readable.
[[gnu::always_inline]] inline int plain_short_string(const char* from, std::size_t readable) {
    const PlainMasks first = plain_masks(from);
    if (first.quote != 0) return plain_run(first);
    if (first.other != 0 || readable < 32) return -1;
    const int rest = plain_run(plain_masks(from + 16));
    return rest < 0 ? -1 : 16 + rest;
}

}  // namespace
#endif

[[gnu::always_inline]] inline bool TextCursor::quick_key(Scan& s, std::string_view& out, std::uint64_t& prefix) {
#if defined(__SSE2__)
    const std::size_t at = s.pos + 1;
    if (at + 16 > s.n) return false;
    const char* const from = s.text + at;
    const int length = plain_short_string(from, s.n - at);
    if (length <= 0) return false;
    Arena& arena = this->arena();
    char* const to = arena.reserve(32);
    std::memcpy(to, from, 16);
    if (length >= 16) std::memcpy(to + 16, from + 16, 16);
    arena.commit(static_cast<std::size_t>(length));
    out = std::string_view(to, static_cast<std::size_t>(length));
    // As key_prefix: the first eight bytes big-endian, zero past the key.
    std::uint64_t word;
    std::memcpy(&word, from, 8);
    word = __builtin_bswap64(word);
    if (length < 8) word &= ~std::uint64_t{0} << (8 * (8 - length));
    prefix = word;
    s.pos = at + static_cast<std::size_t>(length) + 1;
    return true;
#else
    (void)s;
    (void)out;
    (void)prefix;
    return false;
#endif
}

[[gnu::always_inline]] inline bool TextCursor::quick_string(Scan& s, void* slot) {
#if defined(__SSE2__)
    const std::size_t at = s.pos + 1;
    if (at + 16 > s.n) return false;
    const char* const from = s.text + at;
    const int length = plain_short_string(from, s.n - at);
    if (length < 0) return false;
    Value* const v = new (slot) Value();
    if (length <= 16) {
        // Sixteen bytes are readable at `from`.
        DocumentBuilder::borrowed_string(*v, from, static_cast<std::size_t>(length));
    } else {
        Arena& arena = this->arena();
        char* const to = arena.reserve(32);
        std::memcpy(to, from, 32);
        arena.commit(static_cast<std::size_t>(length));
        DocumentBuilder::borrowed_string(*v, to, static_cast<std::size_t>(length));
    }
    s.pos = at + static_cast<std::size_t>(length) + 1;
    return true;
#else
    (void)s;
    (void)slot;
    return false;
#endif
}

[[gnu::always_inline]] inline int TextCursor::ws_at(Scan& s) {
    if (s.pos < s.n) {
        const auto c = static_cast<unsigned char>(s.text[s.pos]);
        if (c > ' ') return c;
        if (c == ' ' && s.pos + 1 < s.n) {
            const auto d = static_cast<unsigned char>(s.text[s.pos + 1]);
            if (d > ' ') {
                ++s.pos;
                return d;
            }
        }
    }
    pos_ = s.pos;
    const int c = skip_ws();
    s.pos = pos_;
    return c;
}

bool TextCursor::parse_into(void* slot) {
    Scan s = scan();
    const bool ok = parse_value(s, ws_at(s), slot);
    pos_ = s.pos;
    return ok;
}

[[gnu::always_inline]] inline bool TextCursor::parse_value(Scan& s, int c, void* slot) {
    // Tested in the order values are most often met. The calls that read or
    // fail at pos_ take the scan's position and hand it back.
    bool ok;
    if (c == '"') {
        if (quick_string(s, slot)) return true;
        pos_ = s.pos;
        std::string_view kept;
        ok = read_string_kept(kept, false);
        if (ok) DocumentBuilder::borrowed_string(*new (slot) Value(), kept.data(), kept.size());
    } else if (is_digit(c) || c == '-') {
        if (read_plain_integer(s, slot)) return true;
        pos_ = s.pos;
        ok = read_number_value(slot);
    } else if (c == '{') {
        pos_ = s.pos;
        ok = read_object(slot);
    } else if (c == '[') {
        pos_ = s.pos;
        ok = read_array(slot);
    } else if (c == 't') {
        return new (slot) Value(true), literal_word(s, "true");
    } else if (c == 'f') {
        return new (slot) Value(false), literal_word(s, "false");
    } else if (c == 'n') {
        return new (slot) Value(), literal_word(s, "null");
    } else {
        pos_ = s.pos;
        return fail_peek(c == -1 ? "EOF while parsing a value" : "expected value");
    }
    s.pos = pos_;
    return ok;
}

bool TextCursor::read_number_value(void* slot) {
    Number number;
    if (!read_number(number)) return false;
    switch (number.kind) {
        case Kind::Unsigned: new (slot) Value(number.u); break;
        case Kind::Signed: new (slot) Value(number.i); break;
        default: new (slot) Value(number.f); break;
    }
    return true;
}

[[gnu::always_inline]] inline bool TextCursor::read_plain_integer(Scan& s, void* slot) {
    // Up to eighteen digits, not led by a zero unless alone, and then a byte
    // that no number goes on with: anything else takes the general path.
    const char* const start = s.text + s.pos;
    const char* const end = s.text + s.n;
    const char* p = start;
    const bool negative = *p == '-';
    p += negative;
    const char* const digits = p;
    std::uint64_t value = 0;
    bool counted = false;
    if (end - p >= 8) {
        // Eight bytes at a time; sixteen digits or more take the byte loop.
        std::uint64_t word;
        std::memcpy(&word, p, 8);
        std::uint64_t first = 0;
        const unsigned n = leading_digits(word, first);
        if (n < 8) {
            value = n ? digit_number(first << (64 - 8 * n)) : 0;
            p += n;
            counted = true;
        } else if (end - p >= 16) {
            std::memcpy(&word, p + 8, 8);
            std::uint64_t second = 0;
            const unsigned m = leading_digits(word, second);
            if (m < 8) {
                value = digit_number(first) * kPowersOfTen[m] + (m ? digit_number(second << (64 - 8 * m)) : 0);
                p += 8 + m;
                counted = true;
            }
        }
    }
    if (!counted) {
        while (p < end && p - digits < 19) {
            const auto d = static_cast<unsigned>(static_cast<unsigned char>(*p) - '0');
            if (d > 9) break;
            value = value * 10 + d;
            ++p;
        }
    }
    const std::ptrdiff_t count = p - digits;
    if (count == 0 || count > 18 || (*digits == '0' && count > 1)) return false;
    if (p < end && *p == '.') {
        // A fraction without exponent, of nineteen significant digits at most, is read here too.
        const std::size_t frac_begin = static_cast<std::size_t>(p + 1 - s.text);
        const std::size_t frac_end = digits_end<false>(s.text, s.n, frac_begin);
        if (frac_end == frac_begin || (frac_end < s.n && (s.text[frac_end] == 'e' || s.text[frac_end] == 'E'))) {
            return false;
        }
        const std::size_t frac_count = frac_end - frac_begin;
        const std::size_t skipped =
            value == 0 ? std::min(digits_end<true>(s.text, s.n, frac_begin), frac_end) - frac_begin : 0;
        if (static_cast<std::size_t>(value == 0 ? 0 : count) + frac_count - skipped > 19) return false;
        const std::uint64_t all = digits_value(s.text, s.n, frac_begin + skipped, frac_count - skipped, value);
        double d = 0;
        if (!exact_value(all, -static_cast<long>(frac_count), d)) return false;
        new (slot) Value(negative ? -d : d);
        s.pos = frac_end;
        return true;
    }
    if (p < end && (*p == 'e' || *p == 'E')) return false;
    if (negative) {
        if (value == 0) return false;
        new (slot) Value(-static_cast<std::int64_t>(value));
    } else {
        new (slot) Value(value);
    }
    s.pos += static_cast<std::size_t>(p - start);
    return true;
}

// Indented text puts the items of a container on lines of one indent: the
// white space after a comma is taken whole when the byte after as much of it
// as came before the last item is no white space and only white space comes
// before that byte. Returns that byte, or 0 with nothing taken.
[[gnu::always_inline]] inline int TextCursor::next_at_indent(Scan& s, std::size_t indent) {
#if defined(__SSE2__)
    if (indent == 0 || indent > 15 || s.pos + 16 > s.n) return 0;
    const char* const p = s.text + s.pos;
    const auto next = static_cast<unsigned char>(p[indent]);
    if (next <= ' ') return 0;
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i ws = _mm_or_si128(
        _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(' ')), _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\n'))),
        _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('\t')), _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\r'))));
    const unsigned leading = (1u << indent) - 1;
    if ((static_cast<unsigned>(_mm_movemask_epi8(ws)) & leading) != leading) return 0;
    s.pos += indent;
    return next;
#else
    (void)s;
    (void)indent;
    return 0;
#endif
}

bool TextCursor::read_array(void* slot) {
    ++pos_;
    if (!enter()) return false;
    const std::size_t base = values_.size();
    Scan s = scan();
    const std::size_t start = s.pos;
    int c = ws_at(s);
    // The white space before the last element.
    std::size_t indent = s.pos - start;
    if (c == ']') {
        ++s.pos;
    } else {
        if (c == -1) return pos_ = s.pos, fail_separator(']', c);
        for (;;) {
            if (c == '[' || c == '{') {
                // A nested container grows the stack itself: read it aside.
                RawValue element;
                if (!parse_value(s, c, element.bytes)) return false;
                *values_.push() = element;
            } else if (!parse_value(s, c, values_.push()->bytes)) {
                return false;
            }
            c = ws_at(s);
            if (c == ',') {
                ++s.pos;
                c = next_at_indent(s, indent);
                if (c == 0) {
                    const std::size_t before = s.pos;
                    c = ws_at(s);
                    indent = s.pos - before;
                }
                if (c == ']' || c == -1) return pos_ = s.pos, fail_after_comma(']', c);
                continue;
            }
            if (c == ']') {
                ++s.pos;
                break;
            }
            return pos_ = s.pos, fail_separator(']', c);
        }
    }
    pos_ = s.pos;
    leave();
    const std::size_t count = values_.size() - base;
    Value* v = new (slot) Value();
    if (count == 0) {
        DocumentBuilder::borrowed_array(*v, nullptr, 0);
        return true;
    }
    if (count > 0xFFFFFFFFu) return fail_here("array too large");
    void* elements = arena().allocate(count * sizeof(Value));
    std::memcpy(elements, values_.data() + base, count * sizeof(Value));
    values_.shrink(base);
    DocumentBuilder::borrowed_array(*v, static_cast<Value*>(elements), static_cast<std::uint32_t>(count));
    return true;
}

bool TextCursor::read_object(void* slot) {
    ++pos_;
    if (!enter()) return false;
    const std::size_t base = members_.size();
    bool ordered = true;  // keys strictly ascending so far
    std::string_view previous;
    std::uint64_t previous_prefix = 0;
    std::uint64_t shape = 0;  // the keys' prefixes in their order, hashed
    // While the keys repeat those of an earlier object, key for key: the
    // ordering and shape of the keys so far are left to settle() for when
    // they stop doing so.
    const KeyShape* predicted = nullptr;
    std::uint32_t predicted_stamp = 0;
    bool plain_keys = true;  // every key so far read by quick_key
    auto settle = [&](std::size_t upto) {
        for (std::size_t i = 0; i < upto; ++i) {
            const std::uint64_t p = prefixes_[base + i];
            const std::string_view key(reinterpret_cast<const Member*>(members_[base + i].bytes)->first);
            if (ordered && i > 0) ordered = p != previous_prefix ? p > previous_prefix : previous < key;
            previous = key;
            previous_prefix = p;
            shape = (shape ^ p) * 0x9E3779B97F4A7C15ull;
        }
    };
    Scan s = scan();
    const std::size_t start = s.pos;
    int c = ws_at(s);
    // The white space before the last key.
    std::size_t indent = s.pos - start;
    if (c == '}') {
        ++s.pos;
    } else {
        if (c == -1) return pos_ = s.pos, fail_separator('}', c);
        if (c != '"') return pos_ = s.pos, fail_peek("key must be a string");
        for (bool first = true;; first = false) {
            std::string_view stored;
            std::uint64_t prefix = 0;
            const std::size_t at = members_.size();
            bool repeated = false;
            if (predicted != nullptr) {
                const std::size_t index = at - base;
                if (predicted->stamp == predicted_stamp && index < predicted->count &&
                    same_key(s, predicted->keys[index])) {
                    stored = predicted->keys[index];
                    prefix = predicted->prefixes[index];
                    repeated = true;
                } else {
                    settle(index);
                    predicted = nullptr;
                }
            }
            if (!repeated) {
                if (!quick_key(s, stored, prefix)) {
                    plain_keys = false;
                    pos_ = s.pos;
                    if (!read_string_kept(stored, true)) return false;
                    s.pos = pos_;
                    prefix = key_prefix(stored);
                } else if (first && !key_shapes_.empty()) {
                    const KeyShape& known = key_shapes_[key_shape_index(prefix, stored.size())];
                    if (known.generation == generation_ && known.count != 0 &&
                        same_kept_key(known.keys[0], stored)) {
                        predicted = &known;
                        predicted_stamp = known.stamp;
                    }
                }
                if (predicted == nullptr) {
                    if (ordered && !first) {
                        ordered = prefix != previous_prefix ? prefix > previous_prefix : previous < stored;
                    }
                    previous = stored;
                    previous_prefix = prefix;
                    shape = (shape ^ prefix) * 0x9E3779B97F4A7C15ull;
                }
            }
            *prefixes_.push() = prefix;
            // The key alone is written here; the value is built in place by parse_value.
            Member* member = reinterpret_cast<Member*>(members_.push()->bytes);
            new (&member->first) Text(stored);
            c = ws_at(s);
            if (c != ':') return pos_ = s.pos, fail_colon(c);
            ++s.pos;
            c = ws_at(s);
            if (c == '[' || c == '{') {
                // A nested container grows the stack itself: read it aside.
                RawValue nested;
                if (!parse_value(s, c, nested.bytes)) return false;
                std::memcpy(static_cast<void*>(&reinterpret_cast<Member*>(members_[at].bytes)->second), nested.bytes,
                            sizeof(Value));
            } else if (!parse_value(s, c, &member->second)) {
                return false;
            }
            c = ws_at(s);
            if (c == ',') {
                ++s.pos;
                c = next_at_indent(s, indent);
                if (c == '"') continue;
                if (c == 0) {
                    const std::size_t before = s.pos;
                    c = ws_at(s);
                    indent = s.pos - before;
                    if (c == '"') continue;
                }
                if (c == '}' || c == -1) return pos_ = s.pos, fail_after_comma('}', c);
                return pos_ = s.pos, fail_peek("key must be a string");
            }
            if (c == '}') {
                ++s.pos;
                break;
            }
            return pos_ = s.pos, fail_separator('}', c);
        }
    }
    pos_ = s.pos;
    leave();
    const std::size_t count = members_.size() - base;
    Value* v = new (slot) Value();
    if (count == 0) {
        DocumentBuilder::borrowed_object(*v, nullptr, 0);
        return true;
    }
    if (count > 0xFFFFFFFFu) return fail_here("object too large");
    auto* placed = static_cast<RawMember*>(arena().allocate(count * sizeof(RawMember)));
    const RawMember* members = members_.data() + base;
    std::size_t kept = count;
    const std::uint8_t* known_order = nullptr;
    if (predicted != nullptr && (predicted->stamp != predicted_stamp || count != predicted->count)) {
        settle(count);
        predicted = nullptr;
    }
    if (predicted != nullptr) {
        // The same unique keys as before, so the same order sorts them.
        if (predicted->sorted || keep_text_order_) {
            std::memcpy(placed, members, count * sizeof(RawMember));
        } else {
            for (std::size_t i = 0; i < count; ++i) placed[i] = members[predicted->order[i]];
        }
    } else if (ordered || keep_text_order_) {
        // Sorted already, or kept as they stand.
        std::memcpy(placed, members, count * sizeof(RawMember));
        if (plain_keys && ordered) remember_keys(members, prefixes_.data() + base, count, nullptr);
    } else if (place_known_order(placed, members, prefixes_.data() + base, count, shape, known_order)) {
        if (plain_keys) remember_keys(members, prefixes_.data() + base, count, known_order);
    } else {
        // Sorted by key, then by position: of repeated keys the last one is kept.
        auto key_of = [members](std::uint32_t i) {
            return std::string_view(reinterpret_cast<const Member*>(members[i].bytes)->first);
        };
        // Insertion in arrival order keeps repeated keys in that order.
        auto less = [&key_of](const KeyOrder& a, const KeyOrder& b) {
            return a.prefix != b.prefix ? a.prefix < b.prefix : key_of(a.index) < key_of(b.index);
        };
        order_.resize(count);
        const std::uint64_t* prefixes = prefixes_.data() + base;
        if (count <= 32) {
            for (std::size_t i = 0; i < count; ++i) {
                const KeyOrder x{prefixes[i], static_cast<std::uint32_t>(i)};
                std::size_t j = i;
                for (; j > 0 && less(x, order_[j - 1]); --j) order_[j] = order_[j - 1];
                order_[j] = x;
            }
        } else {
            for (std::size_t i = 0; i < count; ++i) order_[i] = KeyOrder{prefixes[i], static_cast<std::uint32_t>(i)};
            std::stable_sort(order_.begin(), order_.end(), less);
        }
        kept = 0;
        bool unique = true;
        for (std::size_t i = 0; i < count; ++i) {
            if (i + 1 < count && order_[i].prefix == order_[i + 1].prefix &&
                key_of(order_[i].index) == key_of(order_[i + 1].index)) {
                unique = false;
                continue;
            }
            placed[kept++] = members[order_[i].index];
        }
        if (kept == count) remember_order(count, shape);
        if (unique && plain_keys && count <= kShapeKeys) {
            std::uint8_t order[kShapeKeys];
            for (std::size_t i = 0; i < count; ++i) order[i] = static_cast<std::uint8_t>(order_[i].index);
            remember_keys(members, prefixes_.data() + base, count, order);
        }
    }
    members_.shrink(base);
    prefixes_.shrink(base);
    DocumentBuilder::borrowed_object(*v, reinterpret_cast<Member*>(placed), static_cast<std::uint32_t>(kept));
    return true;
}

bool TextCursor::place_known_order(RawMember* placed, const RawMember* members, const std::uint64_t* prefixes,
                                   std::size_t count, std::uint64_t shape, const std::uint8_t*& order) {
    if (count < 3 || count > kShapeKeys) return false;
    if (shapes_.empty()) {
        // Made once a document shows that its objects come unsorted.
        if (++unsorted_ < 8) return false;
        shapes_.resize(kShapes);
    }
    const KnownOrder& known = shapes_[shape >> (64 - kShapeBits)];
    if (known.shape != shape || known.count != count) return false;
    // Taken only when it puts these keys strictly in order: then it is their order.
    auto key_of = [members](std::uint32_t i) {
        return std::string_view(reinterpret_cast<const Member*>(members[i].bytes)->first);
    };
    std::uint32_t last = known.order[0];
    placed[0] = members[last];
    for (std::size_t i = 1; i < count; ++i) {
        const std::uint32_t next = known.order[i];
        if (prefixes[next] != prefixes[last] ? prefixes[next] < prefixes[last] : !(key_of(last) < key_of(next))) {
            return false;
        }
        placed[i] = members[next];
        last = next;
    }
    order = known.order;
    return true;
}

void TextCursor::remember_keys(const RawMember* members, const std::uint64_t* prefixes, std::size_t count,
                               const std::uint8_t* order) {
    if (count < 2 || count > kShapeKeys) return;
    if (key_shapes_.empty()) key_shapes_.resize(std::size_t{1} << kKeyShapeBits);
    const std::string_view first(reinterpret_cast<const Member*>(members[0].bytes)->first);
    KeyShape& known = key_shapes_[key_shape_index(prefixes[0], first.size())];
    known.generation = generation_;
    ++known.stamp;
    known.count = static_cast<std::uint32_t>(count);
    known.sorted = order == nullptr;
    if (order != nullptr) std::memcpy(known.order, order, count);
    std::memcpy(known.prefixes, prefixes, count * sizeof(std::uint64_t));
    for (std::size_t i = 0; i < count; ++i) known.keys[i] = reinterpret_cast<const Member*>(members[i].bytes)->first;
}

// Two keys kept by quick_key, each with 32 readable bytes.
[[gnu::always_inline]] inline bool TextCursor::same_kept_key(std::string_view a, std::string_view b) {
#if defined(__SSE2__)
    if (a.size() != b.size()) return false;
    auto equal = [](const char* x, const char* y) {
        return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(x)), _mm_loadu_si128(reinterpret_cast<const __m128i*>(y)))));
    };
    const unsigned same = equal(a.data(), b.data()) | (equal(a.data() + 16, b.data() + 16) << 16);
    const unsigned need = (1u << a.size()) - 1;  // keys of 1 to 31 bytes
    return (same & need) == need;
#else
    return a == b;
#endif
}

[[gnu::always_inline]] inline bool TextCursor::same_key(Scan& s, std::string_view key) {
#if defined(__SSE2__)
    // Both the text and the key (kept by quick_key) have 32 readable bytes.
    const std::size_t at = s.pos + 1;
    if (at + 32 > s.n) return false;
    const char* const from = s.text + at;
    auto equal = [](const char* a, const char* b) {
        return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(a)), _mm_loadu_si128(reinterpret_cast<const __m128i*>(b)))));
    };
    const unsigned same = equal(from, key.data()) | (equal(from + 16, key.data() + 16) << 16);
    const std::size_t length = key.size();  // 1 to 31
    const unsigned need = (1u << length) - 1;
    if ((same & need) != need || from[length] != '"') return false;
    s.pos = at + length + 1;
    return true;
#else
    (void)s;
    (void)key;
    return false;
#endif
}

void TextCursor::remember_order(std::size_t count, std::uint64_t shape) {
    if (shapes_.empty() || count < 3 || count > kShapeKeys) return;
    KnownOrder& known = shapes_[shape >> (64 - kShapeBits)];
    known.shape = shape;
    known.count = static_cast<std::uint32_t>(count);
    for (std::size_t i = 0; i < count; ++i) known.order[i] = static_cast<std::uint8_t>(order_[i].index);
}

bool TextCursor::fail_separator(char close, int found) {
    if (found == -1) return fail_peek(close == ']' ? "EOF while parsing a list" : "EOF while parsing an object");
    return fail_peek(close == ']' ? "expected `,` or `]`" : "expected `,` or `}`");
}

bool TextCursor::fail_after_comma(char close, int found) {
    return fail_peek(found == close ? "trailing comma" : "EOF while parsing a value");
}

bool TextCursor::fail_colon(int found) { return fail_peek(found == -1 ? "EOF while parsing an object" : "expected `:`"); }

bool TextCursor::finish() {
    if (peek_ws() != -1) return fail_peek("trailing characters");
    return true;
}

bool TextCursor::end_container(char close) {
    const int c = peek_ws();
    if (c == close) {
        ++pos_;
        return true;
    }
    if (c == ',') {
        ++pos_;
        return fail_peek(peek_ws() == close ? "trailing comma" : "trailing characters");
    }
    if (c == -1) return fail_peek(close == ']' ? "EOF while parsing a list" : "EOF while parsing an object");
    return fail_peek("trailing characters");
}

}  // namespace vantoril::json
