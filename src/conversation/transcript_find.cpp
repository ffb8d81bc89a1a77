/*
 * Searches console rows, finds the links in a row's text and tracks the pointer selection. The
 * search folds query and row text with the same helper and keeps its place in the console's
 * find_index, which goes back to 0 when the query changes. Link offsets count characters while the
 * scan walks bytes, so find_url_spans advances both together, and merge_link_spans compares media
 * path offsets directly with them.
 */
#include "conversation/transcript_find.h"

#include <algorithm>
#include <cwctype>
#include <locale.h>

#include "base/utf8.h"
#include "conversation/console_display.h"

namespace vantoril::conversation {

namespace {

// Bytes that don't decode are copied as they stand. Without a UTF-8 locale only A to Z fold, so
// other letters then match by exact case.
std::string lower(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    const locale_t utf8 = utf8_locale();
    for (std::size_t at = 0; at < text.size();) {
        const base::DecodedCodePoint cp = base::decode_utf8(text, at);
        char32_t c = cp.code_point;
        if (c < 0x80) {
            if (c >= 'A' && c <= 'Z') c = c - 'A' + 'a';
        } else if (utf8 != static_cast<locale_t>(0)) {
            c = static_cast<char32_t>(towlower_l(static_cast<wint_t>(c), utf8));
        }
        if (cp.valid) base::append_utf8(out, c);
        else out.append(text.substr(at, cp.length));
        at += cp.length;
    }
    return out;
}

bool is_white_space(char32_t c) {
    switch (c) {
        case '\t': case '\n': case 0x0B: case 0x0C: case '\r': case ' ': case 0x85: case 0xA0: case 0x1680:
        case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000: return true;
        default: return c >= 0x2000 && c <= 0x200A;
    }
}

bool ends_url(char32_t c) {
    return is_white_space(c) || c == '"' || c == '\'' || c == ')' || c == '<' || c == '>' || c == ']' || c == '`';
}

bool is_trailing_punctuation(char c) {
    return c == '.' || c == ',' || c == ':' || c == ';' || c == '!' || c == '?';
}

}  // namespace

std::optional<std::size_t> step_console_find(StructuredConsole& console, FindDirection direction) {
    if (console.find_query.empty() || console.rows.empty()) return std::nullopt;
    const std::string query = lower(console.find_query);
    const std::uint64_t n = console.rows.size();
    // The modulo brings a stored index back into range when the row list is shorter than it was.
    const std::uint64_t c = console.find_index % n;
    for (std::uint64_t j = 1; j <= n; ++j) {
        // Adding n before subtracting keeps the unsigned value from wrapping: with 5 rows and c =
        // 0, Previous visits 4, 3, 2, 1 and then, as j % n is 0, row 0.
        const std::uint64_t i = direction == FindDirection::Next ? (c + j) % n : (n + c - (j % n)) % n;
        const ConsoleEntry& row = console.rows[i];
        if (lower(row.display_text).find(query) == std::string::npos && lower(row.title).find(query) == std::string::npos)
            continue;
        console.find_index = i;
        console.following = false;
        return static_cast<std::size_t>(i);
    }
    return std::nullopt;
}

void set_console_find_query(StructuredConsole& console, std::string_view query) {
    if (console.find_query == query) return;
    console.find_query = std::string(query);
    console.find_index = 0;
}

std::vector<TextSpan> find_url_spans(std::string_view text) {
    std::vector<TextSpan> spans;
    std::uint64_t chars = 0;
    for (std::size_t at = 0; at < text.size();) {
        const std::string_view rest = text.substr(at);
        const std::size_t scheme = rest.starts_with("https://") ? 8 : rest.starts_with("http://") ? 7 : 0;
        if (scheme != 0) {
            std::size_t end = at + scheme;
            std::uint64_t end_chars = chars + scheme;
            while (end < text.size()) {
                const base::DecodedCodePoint cp = base::decode_utf8(text, end);
                if (ends_url(cp.code_point)) break;
                end += cp.length;
                ++end_chars;
            }
            while (end > at + scheme && is_trailing_punctuation(text[end - 1])) {
                --end;
                --end_chars;
            }
            // A shorter candidate falls through, and the scan goes on one character later.
            if (end - at >= 10) {
                spans.push_back({chars, end_chars, std::string(text.substr(at, end - at)), true});
                at = end;
                chars = end_chars;
                continue;
            }
        }
        at += base::decode_utf8(text, at).length;
        ++chars;
    }
    return spans;
}

std::vector<TextSpan> merge_link_spans(std::vector<TextSpan> urls, std::vector<TextSpan> media_paths) {
    std::vector<TextSpan> out = urls;
    for (TextSpan& path : media_paths) {
        // The ranges are half-open, so a path starting at 14 survives a URL ending at 14. Paths
        // are tested against URLs only, so two overlapping paths both stay.
        const bool inside_url = std::any_of(urls.begin(), urls.end(), [&](const TextSpan& url) {
            return path.start < url.end && url.start < path.end;
        });
        if (inside_url) continue;
        path.url = false;
        out.push_back(std::move(path));
    }
    std::stable_sort(out.begin(), out.end(), [](const TextSpan& a, const TextSpan& b) { return a.start < b.start; });
    return out;
}

bool update_console_selection(StructuredConsole& console, const SelectionInput& input) {
    if (!input.point) return false;
    if (input.pressed) {
        // Shift moves the focus and leaves the anchor; a plain press, or shift with no selection
        // yet, puts both ends at the point.
        if (input.shift && console.selection) console.selection->focus = *input.point;
        else console.selection = ConsoleSelection{*input.point, *input.point};
        return true;
    }
    if (input.held && console.selection) console.selection->focus = *input.point;
    return false;
}

}  // namespace vantoril::conversation
