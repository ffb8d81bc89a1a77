/*
 * Turns version text into a SemanticVersion and back, and ranks two of them. Parsing peels the
 * text from the right: build after '+', pre-release after the first '-', then exactly three
 * numbers. The rules enforced there let compare_precedence order numeric identifiers as strings
 * and let text() give back the parsed input unchanged.
 */
#include "providers/semver.h"

#include <charconv>

namespace vantoril::providers {
namespace {

bool is_digits(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

bool is_identifier(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-')) return false;
    return true;
}

// "0" passes but "01" does not. from_chars reports overflow, so 18446744073709551615 is accepted
// and 18446744073709551616 fails.
Result<std::uint64_t> number(std::string_view s, const char* part) {
    if (!is_digits(s)) return fail(std::string("invalid ") + part + " version number");
    if (s.size() > 1 && s[0] == '0') return fail(std::string("invalid leading zero in ") + part + " version number");
    std::uint64_t value = 0;
    auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (error != std::errc() || end != s.data() + s.size())
        return fail(std::string("value of ") + part + " version number exceeds u64::MAX");
    return value;
}

// Empty pieces are kept: "1..2" gives "1", "" and "2", and an empty string gives one empty piece.
// The callers' checks rely on this to reject stray dots. The views point into s.
std::vector<std::string_view> split(std::string_view s, char by) {
    std::vector<std::string_view> parts;
    for (std::size_t start = 0;;) {
        std::size_t at = s.find(by, start);
        parts.push_back(s.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
        if (at == std::string_view::npos) break;
        start = at + 1;
    }
    return parts;
}

}  // namespace

std::string SemanticVersion::text() const {
    std::string out = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
    for (std::size_t i = 0; i < pre_release.size(); ++i) out += (i ? "." : "-") + pre_release[i];
    if (!build.empty()) out += "+" + build;
    return out;
}

Result<SemanticVersion> parse_semantic_version(std::string_view text) {
    if (text.empty()) return fail("empty string, expected a semver version");
    SemanticVersion version;
    std::string_view rest = text;
    // Build comes off first because it may contain '-': in "1.0.0+a-b" that hyphen does not start
    // a pre-release part.
    if (auto plus = rest.find('+'); plus != std::string_view::npos) {
        std::string_view build = rest.substr(plus + 1);
        for (auto id : split(build, '.'))
            if (!is_identifier(id)) return fail("invalid build metadata");
        version.build = std::string(build);
        rest = rest.substr(0, plus);
    }
    // Only the first hyphen separates, so "1.0.0-x-y" has the single identifier "x-y".
    if (auto dash = rest.find('-'); dash != std::string_view::npos) {
        for (auto id : split(rest.substr(dash + 1), '.')) {
            if (!is_identifier(id)) return fail("invalid pre-release identifier");
            if (is_digits(id) && id.size() > 1 && id[0] == '0') return fail("invalid leading zero in pre-release identifier");
            version.pre_release.emplace_back(id);
        }
        rest = rest.substr(0, dash);
    }
    auto parts = split(rest, '.');
    if (parts.size() != 3) return fail("unexpected end of input while parsing version: expected major.minor.patch");
    version.major = VANTORIL_TRY(number(parts[0], "major"));
    version.minor = VANTORIL_TRY(number(parts[1], "minor"));
    version.patch = VANTORIL_TRY(number(parts[2], "patch"));
    return version;
}

// An equal result does not imply operator==: 1.0.0+a and 1.0.0+b rank equal, yet the defaulted
// operator also compares build.
std::strong_ordering compare_precedence(const SemanticVersion& a, const SemanticVersion& b) {
    if (auto c = a.major <=> b.major; c != 0) return c;
    if (auto c = a.minor <=> b.minor; c != 0) return c;
    if (auto c = a.patch <=> b.patch; c != 0) return c;
    // A version without a pre-release part ranks above one with it.
    if (a.pre_release.empty() && b.pre_release.empty()) return std::strong_ordering::equal;
    if (a.pre_release.empty()) return std::strong_ordering::greater;
    if (b.pre_release.empty()) return std::strong_ordering::less;
    for (std::size_t i = 0; i < a.pre_release.size() && i < b.pre_release.size(); ++i) {
        const std::string& x = a.pre_release[i];
        const std::string& y = b.pre_release[i];
        bool xn = is_digits(x), yn = is_digits(y);
        if (xn && yn) {
            // Parsed numeric identifiers have no leading zeros, so the longer one is the larger
            // number: "9" ranks below "10". Nothing is converted, so identifiers too large for 64
            // bits still compare.
            if (x.size() != y.size()) return x.size() <=> y.size();
            if (auto c = x <=> y; c != 0) return c;
        } else if (xn != yn) {
            return xn ? std::strong_ordering::less : std::strong_ordering::greater;  // numeric ranks lower
        } else if (auto c = x.compare(y) <=> 0; c != 0) {
            return c;
        }
    }
    // The shared identifiers are all equal here, so the longer list ranks higher: "rc" comes
    // before "rc.1".
    return a.pre_release.size() <=> b.pre_release.size();
}

}  // namespace vantoril::providers
