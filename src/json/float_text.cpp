/*
 * Turns a floating-point value into its shortest text in two stages. write_finite takes the sign
 * off and gets the shortest digits and a power of ten from fmt, then lay_out decides from the size
 * of the number whether to place a point, pad with zeros or add an exponent. Both public overloads
 * share these steps and differ only in the limits they pass. The text goes into a caller's buffer
 * without a terminating zero; the append and string forms are built on that.
 */
#include "json/float_text.h"

#include <fmt/format.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace vantoril::json {
namespace {

// Two characters for each number from 00 to 99, so the pair for x starts at 2 * x: 42 is found at
// offset 84.
constexpr char kPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// Decimal digits of v (1 to 20).
int digit_count(std::uint64_t v) {
    // Entry i is 10^i; the last, 10^19, is the largest power of ten that fits in 64 bits.
    static constexpr std::uint64_t kPowers[] = {1ull,
                                                10ull,
                                                100ull,
                                                1000ull,
                                                10000ull,
                                                100000ull,
                                                1000000ull,
                                                10000000ull,
                                                100000000ull,
                                                1000000000ull,
                                                10000000000ull,
                                                100000000000ull,
                                                1000000000000ull,
                                                10000000000000ull,
                                                100000000000000ull,
                                                1000000000000000ull,
                                                10000000000000000ull,
                                                100000000000000000ull,
                                                1000000000000000000ull,
                                                10000000000000000000ull};
    // floor(log2) * 1233 / 4096 is floor(log10) or one below it.
    const int guess = ((63 - std::countl_zero(v | 1)) * 1233) >> 12;
    // Corrects the low guesses: for 1000 the guess is 2 and v reaches 10^3, giving 4 digits, while
    // 999 also guesses 2 but stays at 3. Setting the lowest bit above makes 0 count as one digit.
    return guess + 1 + (guess + 1 < 20 && v >= kPowers[guess + 1]);
}

// Eight digits of v (below 10^8) at p.
inline void put_eight(char* p, std::uint32_t v) {
    // Splits 12345678 into 1234 and 5678 and each of these into two pairs. Leading zeros are
    // written, so 42 becomes 00000042, as a group inside a longer number needs.
    const std::uint32_t high = v / 10000;
    const std::uint32_t low = v % 10000;
    std::memcpy(p, kPairs + 2 * (high / 100), 2);
    std::memcpy(p + 2, kPairs + 2 * (high % 100), 2);
    std::memcpy(p + 4, kPairs + 2 * (low / 100), 2);
    std::memcpy(p + 6, kPairs + 2 * (low % 100), 2);
}

// The n digits of v at p[0, n).
void put_digits(char* p, std::uint64_t v, int n) {
    // Works backwards from the end, so n has to be exactly the digit count of v; otherwise the
    // text would start at the wrong place.
    char* q = p + n;
    while (v >= 100000000) {
        q -= 8;
        put_eight(q, static_cast<std::uint32_t>(v % 100000000));
        v /= 100000000;
    }
    // Less than 10^8 is left, so 32-bit division is enough from here.
    auto w = static_cast<std::uint32_t>(v);
    while (w >= 100) {
        q -= 2;
        std::memcpy(q, kPairs + 2 * (w % 100), 2);
        w /= 100;
    }
    if (w >= 10) {
        std::memcpy(q - 2, kPairs + 2 * w, 2);
    } else {
        q[-1] = static_cast<char>('0' + w);
    }
}

// Lays out the shortest digits of |value| (digits * 10^exponent, no trailing
// zeros) after the sign. `plain_high` is the largest decimal exponent+1 written
// plainly, `plain_low` the smallest (exclusive).
char* lay_out(char* d, std::uint64_t digits, int exponent, int plain_high, int plain_low) {
    if (digits == 0) {
        std::memcpy(d, "0.0", 3);
        return d + 3;
    }
    const int n = digit_count(digits);
    // For 1.5 the digits are 15 and the exponent is -1, so n is 2 and kk is 1: one digit stands
    // before the point.
    const int kk = exponent + n;  // 10^(kk-1) <= |v| < 10^kk
    // 100 arrives as digits 1 with exponent 2; kk is 3 and two zeros are added, giving "100.0".
    // For a double, 1e16 has kk 17, above the limit of 16, and goes on to the exponent form.
    if (exponent >= 0 && kk <= plain_high) {
        // Digits, exponent zeros, ".0".
        put_digits(d, digits, n);
        std::memset(d + n, '0', static_cast<std::size_t>(exponent));
        std::memcpy(d + kk, ".0", 2);
        return d + kk + 2;
    }
    if (kk > 0 && kk <= plain_high) {
        // The point after kk digits.
        put_digits(d + 1, digits, n);
        // The digits were written one place to the right; moving the first kk back opens the gap
        // for the point. For 1.5 the "1" moves and the point takes its place. The ranges overlap,
        // hence memmove.
        std::memmove(d, d + 1, static_cast<std::size_t>(kk));
        d[kk] = '.';
        return d + n + 1;
    }
    // 0.00123 is 123 with exponent -5, so kk is -2 and two zeros follow the point.
    if (kk > plain_low && kk <= 0) {
        // "0.", -kk zeros, digits.
        const int zeros = -kk;
        d[0] = '0';
        d[1] = '.';
        std::memset(d + 2, '0', static_cast<std::size_t>(zeros));
        put_digits(d + 2 + zeros, digits, n);
        return d + 2 + zeros + n;
    }
    // One digit, the rest after a point, "e" and the exponent without "+" or leading zeros.
    put_digits(d + 1, digits, n);
    // The first digit moves one place left, and the point overwrites its old place. With a single
    // digit no point is written and "e" goes there instead, as in "1e300".
    d[0] = d[1];
    char* e = d + 1;
    if (n > 1) {
        d[1] = '.';
        e = d + n + 1;
    }
    *e++ = 'e';
    int x = kk - 1;
    if (x < 0) {
        *e++ = '-';
        x = -x;
    }
    // A double's exponent can have three digits. The last two come from the pair table, so 308
    // keeps its inner zero.
    if (x >= 100) {
        *e++ = static_cast<char>('0' + x / 100);
        x %= 100;
        std::memcpy(e, kPairs + 2 * x, 2);
        return e + 2;
    }
    if (x >= 10) {
        std::memcpy(e, kPairs + 2 * x, 2);
        return e + 2;
    }
    *e = static_cast<char>('0' + x);
    return e + 1;
}

template <class F>
char* write_non_finite(char* out, F value) {
    // NaN is tested first because it compares false with 0 and would otherwise be written as
    // "inf".
    if (std::isnan(value)) return static_cast<char*>(std::memcpy(out, "NaN", 3)) + 3;
    if (value < 0) return static_cast<char*>(std::memcpy(out, "-inf", 4)) + 4;
    return static_cast<char*>(std::memcpy(out, "inf", 3)) + 3;
}

// The shortest digits that read back to |value| and the one nearest to it
// among them (Dragonbox, as fmt ships it).
template <class F>
char* write_finite(char* out, F value, int plain_high, int plain_low) {
    // Tests the sign bit and not value < 0, so negative zero becomes "-0.0".
    if (std::signbit(value)) *out++ = '-';
    if (value == 0) return lay_out(out, 0, 0, plain_high, plain_low);
    const auto shortest = fmt::detail::dragonbox::to_decimal(value);
    return lay_out(out, shortest.significand, shortest.exponent, plain_high, plain_low);
}

}  // namespace

char* write_float_text(char* out, double value) {
    if (!std::isfinite(value)) return write_non_finite(out, value);
    // With these limits 1e-5 has kk -4 and is written "0.00001", while 1e-6 has kk -5 and becomes
    // "1e-6".
    return write_finite(out, value, 16, -5);
}

char* write_float_text(char* out, float value) {
    if (!std::isfinite(value)) return write_non_finite(out, value);
    // Kept apart from the double version because widening first would give 0.1f the extra digits a
    // double needs.
    return write_finite(out, value, 13, -6);
}

void append_float_text(std::string& out, double value) {
    // The longest double text, a sign, 17 digits, a point and "e-308", takes 24 bytes and fits.
    char buf[float_text_room];
    out.append(buf, write_float_text(buf, value));
}

void append_float_text(std::string& out, float value) {
    char buf[float_text_room];
    out.append(buf, write_float_text(buf, value));
}

std::string float_text(double value) {
    std::string out;
    append_float_text(out, value);
    return out;
}

std::string float_text(float value) {
    std::string out;
    append_float_text(out, value);
    return out;
}

}  // namespace vantoril::json
