#include "json/float_text.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace vantoril::json {
namespace {

// Rewrites the shortest scientific text of to_chars ("d.ddde±XX") at [begin, end)
// in place into the final form and returns its new end. `plain_high` is the
// largest decimal exponent+1 written plainly, `plain_low` the smallest (exclusive).
char* lay_out(char* begin, char* end, int plain_high, int plain_low) {
    char* d = begin;
    if (*d == '-') ++d;
    // The exponent has a sign and two or three digits.
    char* e = end[-4] == 'e' ? end - 4 : end - 5;
    // Digits: d[0], then d[2..e) after the point.
    const int n = e - d == 1 ? 1 : static_cast<int>(e - d) - 1;
    const char* x = e + 1;
    bool negative = false;
    if (*x == '+' || *x == '-') negative = *x++ == '-';
    int exponent = 0;
    while (x < end) exponent = exponent * 10 + (*x++ - '0');
    if (negative) exponent = -exponent;
    if (n == 1 && d[0] == '0') {
        std::memcpy(d, "0.0", 3);
        return d + 3;
    }
    const int kk = exponent + 1;  // 10^(kk-1) <= |v| < 10^kk
    const int k = kk - n;         // v = digits * 10^k
    if (k >= 0 && kk <= plain_high) {
        // Digits, k zeros, ".0".
        if (n > 1) std::memmove(d + 1, d + 2, static_cast<std::size_t>(n - 1));
        std::memset(d + n, '0', static_cast<std::size_t>(k));
        std::memcpy(d + kk, ".0", 2);
        return d + kk + 2;
    }
    if (kk > 0 && kk <= plain_high) {
        // The point moves kk - 1 digits right; the digits after it stay.
        std::memmove(d + 1, d + 2, static_cast<std::size_t>(kk - 1));
        d[kk] = '.';
        return d + n + 1;
    }
    if (kk > plain_low && kk <= 0) {
        // "0.", -kk zeros, digits.
        const int zeros = -kk;
        if (n > 1) std::memmove(d + 3 + zeros, d + 2, static_cast<std::size_t>(n - 1));
        d[2 + zeros] = d[0];
        d[0] = '0';
        d[1] = '.';
        std::memset(d + 2, '0', static_cast<std::size_t>(zeros));
        return d + 2 + zeros + n;
    }
    // The digits stay as to_chars wrote them; the exponent loses "+" and leading zeros.
    return std::to_chars(e + 1, begin + float_text_room, kk - 1).ptr;
}

template <class F>
char* write_non_finite(char* out, F value) {
    if (std::isnan(value)) return static_cast<char*>(std::memcpy(out, "NaN", 3)) + 3;
    if (value < 0) return static_cast<char*>(std::memcpy(out, "-inf", 4)) + 4;
    return static_cast<char*>(std::memcpy(out, "inf", 3)) + 3;
}

}  // namespace

char* write_float_text(char* out, double value) {
    if (!std::isfinite(value)) return write_non_finite(out, value);
    auto r = std::to_chars(out, out + float_text_room, value, std::chars_format::scientific);
    return lay_out(out, r.ptr, 16, -5);
}

char* write_float_text(char* out, float value) {
    if (!std::isfinite(value)) return write_non_finite(out, value);
    auto r = std::to_chars(out, out + float_text_room, value, std::chars_format::scientific);
    return lay_out(out, r.ptr, 13, -6);
}

void append_float_text(std::string& out, double value) {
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
