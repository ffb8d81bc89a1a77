/*
 * Splits a path written through the WSL network share into a distribution name and an absolute
 * Linux path. An unmatched prefix gives an empty optional, a matched prefix with a malformed rest
 * gives a failure, and only text is examined, so the folder need not exist.
 */
#include "providers/wsl_path.h"

namespace vantoril::providers {
namespace {

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Folds only A to Z, independent of the locale; other bytes must match exactly.
bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (ascii_lower(text[i]) != ascii_lower(prefix[i])) return false;
    return true;
}

// A name with a space or a non-ASCII letter is refused, as is one that starts with '-'.
bool valid_distribution(std::string_view name) {
    if (name.empty() || name.front() == '-') return false;
    for (char c : name) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                  c == '.' || c == '_';
        if (!ok) return false;
    }
    return true;
}

// Decodes UTF-8 leniently: any code point in C0, DEL or C1 counts.
bool has_control_character(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c == 0x7f) return true;
        // U+0080..U+009F is encoded as C2 80..C2 9F.
        if (c == 0xc2 && i + 1 < text.size()) {
            auto n = static_cast<unsigned char>(text[i + 1]);
            if (n >= 0x80 && n <= 0x9f) return true;
        }
    }
    return false;
}

}  // namespace

Result<std::optional<WslLocation>> parse_wsl_unc_path(std::string_view path) {
    // The views below point into this copy, so it must outlive them; the result takes its own
    // strings.
    std::string copy(path);
    for (char& c : copy)
        if (c == '/') c = '\\';
    static constexpr std::string_view prefixes[] = {"\\\\wsl$\\", "\\\\wsl.localhost\\", "\\\\?\\UNC\\wsl$\\",
                                                    "\\\\?\\UNC\\wsl.localhost\\"};
    std::size_t prefix_length = 0;
    for (auto prefix : prefixes) {
        if (starts_with_ignoring_case(copy, prefix)) {
            prefix_length = prefix.size();
            break;
        }
    }
    // Each prefix ends in a separator, so a bare "\\wsl$" matches none and counts as a plain path.
    if (prefix_length == 0) return std::optional<WslLocation>{};
    std::string_view rest = std::string_view(copy).substr(prefix_length);
    std::string_view distribution = rest, remainder;
    if (auto slash = rest.find('\\'); slash != std::string_view::npos) {
        distribution = rest.substr(0, slash);
        remainder = rest.substr(slash + 1);
    }
    if (!valid_distribution(distribution) || has_control_character(remainder))
        return fail(std::string(invalid_wsl_path_sentence));
    // Compares whole components, so "..a" passes while "a\..\b" fails.
    std::size_t start = 0;
    while (start <= remainder.size()) {
        auto end = remainder.find('\\', start);
        if (end == std::string_view::npos) end = remainder.size();
        auto piece = remainder.substr(start, end - start);
        if (piece == "." || piece == "..") return fail(std::string(invalid_wsl_path_sentence));
        start = end + 1;
    }
    // For "\\wsl$\Ubuntu\home\me\" the remainder "home\me\" becomes "/home/me/" and then
    // "/home/me"; an empty remainder stays "/".
    std::string linux_path = "/";
    for (char c : remainder) linux_path.push_back(c == '\\' ? '/' : c);
    while (linux_path.size() > 1 && linux_path.back() == '/') linux_path.pop_back();
    return std::optional<WslLocation>{WslLocation{std::string(distribution), std::move(linux_path)}};
}

}  // namespace vantoril::providers
