#include "json/float_text.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace vantoril::json {
namespace {

// Lays out the shortest scientific text of to_chars ("d.ddde±XX") in the final form.
// `plain_high` is the largest decimal exponent+1 written plainly, `plain_low` the
// smallest (exclusive).
void lay_out(std::string& out, const char* text, size_t size, int plain_high, int plain_low) {
    const char* p = text;
    const char* end = text + size;
    if (p < end && *p == '-') {
        out.push_back('-');
        ++p;
    }
    char digits[32];
    int n = 0;
    while (p < end && *p != 'e') {
        if (*p != '.') digits[n++] = *p;
        ++p;
    }
    int exponent = 0;
    if (p < end) {
        ++p;  // 'e'
        bool negative = false;
        if (*p == '+' || *p == '-') negative = *p++ == '-';
        while (p < end) exponent = exponent * 10 + (*p++ - '0');
        if (negative) exponent = -exponent;
    }
    if (n == 1 && digits[0] == '0') {
        out.append("0.0");
        return;
    }
    const int kk = exponent + 1;  // 10^(kk-1) <= |v| < 10^kk
    const int k = kk - n;         // v = digits * 10^k
    if (k >= 0 && kk <= plain_high) {
        out.append(digits, n);
        out.append(static_cast<size_t>(k), '0');
        out.append(".0");
    } else if (kk > 0 && kk <= plain_high) {
        out.append(digits, kk);
        out.push_back('.');
        out.append(digits + kk, n - kk);
    } else if (kk > plain_low && kk <= 0) {
        out.append("0.");
        out.append(static_cast<size_t>(-kk), '0');
        out.append(digits, n);
    } else {
        out.push_back(digits[0]);
        if (n > 1) {
            out.push_back('.');
            out.append(digits + 1, n - 1);
        }
        out.push_back('e');
        char buf[8];
        auto r = std::to_chars(buf, buf + sizeof buf, kk - 1);
        out.append(buf, r.ptr);
    }
}

template <class F>
bool append_non_finite(std::string& out, F value) {
    if (std::isnan(value)) {
        out.append("NaN");
        return true;
    }
    if (std::isinf(value)) {
        out.append(value < 0 ? "-inf" : "inf");
        return true;
    }
    return false;
}

}  // namespace

void append_float_text(std::string& out, double value) {
    if (append_non_finite(out, value)) return;
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    lay_out(out, buf, static_cast<size_t>(r.ptr - buf), 16, -5);
}

void append_float_text(std::string& out, float value) {
    if (append_non_finite(out, value)) return;
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    lay_out(out, buf, static_cast<size_t>(r.ptr - buf), 13, -6);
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
