/*
 * Picks the usable parts out of two kinds of raw text: absolute Windows directories from a stored
 * path list, and sign-in lines from command output. Both keep the input order and silently drop
 * what doesn't match.
 */
#include "manager/control_center/provider_text.h"

#include <clocale>
#include <cwctype>
#include <locale.h>

#include "base/text.h"
#include "base/utf8.h"

namespace vantoril::manager::control_center {

namespace {

bool is_separator(char c) { return c == '\\' || c == '/'; }

bool is_absolute_windows_path(std::string_view p) {
    // The size is tested first so that the indexing stays in range. A drive without a separator,
    // such as C:tools, is relative and fails.
    const bool drive = p.size() >= 3 && ((p[0] >= 'A' && p[0] <= 'Z') || (p[0] >= 'a' && p[0] <= 'z')) &&
                       p[1] == ':' && is_separator(p[2]);
    // UNC (\\server\share) and verbatim (\\?\...) prefixes both open with two separators.
    const bool prefixed = p.size() >= 2 && is_separator(p[0]) && is_separator(p[1]);
    return drive || prefixed;
}

// Unicode alphabetic from U+00AA upward, by the C library's UTF-8 classes.
bool is_alphabetic(char32_t cp) {
    if (cp < 0x80) return (cp >= 'a' && cp <= 'z') || (cp >= 'A' && cp <= 'Z');
    if (cp < 0xAA) return false;
    // Created on first use and kept afterwards. If it can't be created, no character from U+00AA
    // up counts as a letter.
    static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    return utf8 != static_cast<locale_t>(0) && iswalpha_l(static_cast<wint_t>(cp), utf8) != 0;
}

}  // namespace

std::vector<std::string> split_stored_path(std::string_view value) {
    std::vector<std::string> out;
    std::string entry;
    bool quoted = false;
    auto finish = [&] {
        if (is_absolute_windows_path(entry)) out.push_back(entry);
        entry.clear();
    };
    for (const char c : value) {
        // A quote switches the mode wherever it stands, so an unclosed one makes the later
        // semicolons part of the entry.
        if (c == '"') quoted = !quoted;
        else if (c == ';' && !quoted) finish();
        else entry += c;
    }
    // The last entry has no separator after it and would otherwise be lost.
    finish();
    return out;
}

bool is_status_line(std::string_view text) {
    // Lower-cases a copy, so the lines that status_lines returns keep their own case.
    std::string lower(text);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    for (std::string_view phrase :
         {"logged in", "logged out", "not logged in", "email:", "authenticated", "not authenticated"})
        if (std::string_view(lower).starts_with(phrase)) return true;
    return false;
}

std::vector<std::string> status_lines(std::string_view output) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start < output.size()) {
        std::size_t end = output.find('\n', start);
        const bool last = end == std::string_view::npos;
        std::string_view line = output.substr(start, last ? std::string_view::npos : end - start);
        start = last ? output.size() : end + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        line = base::trim_unicode_white_space(line);
        std::size_t at = 0;
        while (at < line.size()) {
            const base::DecodedCodePoint cp = base::decode_utf8(line, at);
            // Drops leading marks, digits and undecodable bytes: "* 1 Logged in" becomes "Logged
            // in". A line without letters ends up empty and matches no phrase.
            if (cp.valid && is_alphabetic(cp.code_point)) break;
            at += cp.length;
        }
        line.remove_prefix(at);
        if (is_status_line(line)) out.emplace_back(line);
    }
    return out;
}

}  // namespace vantoril::manager::control_center
