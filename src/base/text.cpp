/*
 * Classifies, trims, folds, compares and cleans text held as bytes. The Unicode white space
 * functions all go through unicode_white_space_length, which decodes UTF-8, while the ASCII ones
 * test single bytes. The trimming functions return views into the caller's buffer, so that buffer
 * must outlive the result; functions that change text return a new string. No state is shared, so
 * calls may come in any order.
 */
#include "base/text.h"

#include "base/utf8.h"

namespace vantoril::base {

bool is_unicode_white_space(char32_t cp) {
    return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
           (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F ||
           cp == 0x3000;
}

// `at` must lie before the end of `text`, since the decoder reads the byte there without a check;
// the callers here test that first.
std::size_t unicode_white_space_length(std::string_view text, std::size_t at) {
    const DecodedCodePoint c = decode_utf8(text, at);
    return c.valid && is_unicode_white_space(c.code_point) ? c.length : 0;
}

std::string_view trim_unicode_white_space(std::string_view text) {
    while (!text.empty()) {
        const std::size_t n = unicode_white_space_length(text, 0);
        if (n == 0) break;
        text.remove_prefix(n);
    }
    while (!text.empty()) {
        // The last character starts at most three continuation bytes back.
        std::size_t start = text.size() - 1;
        // Steps back over continuation bytes (10xxxxxx) to the lead byte. For U+3000, stored as E3
        // 80 80, start moves from the last 80 over the middle one to E3.
        while (start > 0 && text.size() - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80)
            --start;
        const std::size_t n = unicode_white_space_length(text, start);
        // The character found must reach exactly to the end. In 20 80 the walk back stops at the
        // space, whose length 1 leaves the stray 80 uncovered, so nothing is trimmed.
        if (n == 0 || start + n != text.size()) break;
        text.remove_suffix(n);
    }
    return text;
}

bool is_blank(std::string_view text) { return trim_unicode_white_space(text).empty(); }

bool is_ascii_white_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

std::string_view trim_ascii_white_space(std::string_view text) {
    while (!text.empty() && is_ascii_white_space(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_ascii_white_space(text.back())) text.remove_suffix(1);
    return text;
}

bool is_ascii_alnum(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = ascii_lower(c);
    return out;
}

std::string ascii_upper(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
    // ASCII folding never changes a length, so texts of different sizes cannot be equal.
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
    return true;
}

std::size_t utf8_char_count(std::string_view text) {
    std::size_t n = 0;
    // The loop ends on any input because decode_utf8 takes at least one byte even from an invalid
    // sequence.
    for (std::size_t at = 0; at < text.size(); ++n) at += decode_utf8(text, at).length;
    return n;
}

// The padding character '=' gives -1 as well, so a caller has to deal with padding itself.
int base64_digit(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

std::string collapse_whitespace(std::string_view text) {
    std::string out;
    bool pending_space = false;
    for (std::size_t i = 0; i < text.size();) {
        if (std::size_t n = unicode_white_space_length(text, i)) {
            pending_space = true;
            i += n;
            continue;
        }
        // A space is written only once a later character needs it, which drops white space at both
        // ends: "  a \t b " gives "a b".
        if (pending_space && !out.empty()) out += ' ';
        pending_space = false;
        // Copies one byte only. The continuation bytes that follow decode as invalid, hence not as
        // white space, so a multibyte character still comes through whole.
        out += text[i++];
    }
    return out;
}

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// -1, 0 or 1 as `a` reads before, like or after `b`.
int compare_names(std::string_view a, std::string_view b) {
    std::size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (is_digit(a[i]) && is_digit(b[j])) {
            std::size_t ie = i, je = j;
            while (ie < a.size() && is_digit(a[ie])) ++ie;
            while (je < b.size() && is_digit(b[je])) ++je;
            std::string_view x = a.substr(i, ie - i), y = b.substr(j, je - j);
            while (x.size() > 1 && x.front() == '0') x.remove_prefix(1);
            while (y.size() > 1 && y.front() == '0') y.remove_prefix(1);
            // With leading zeros gone, the longer run is the larger number: 10 against 2 is
            // decided by two digits against one. Nothing is converted to an integer, so a run of
            // any length cannot overflow.
            if (x.size() != y.size()) return x.size() < y.size() ? -1 : 1;
            if (x != y) return x < y ? -1 : 1;
            i = ie, j = je;
            continue;
        }
        const char x = ascii_lower(a[i]), y = ascii_lower(b[j]);
        // Compared as unsigned so that UTF-8 bytes sort after ASCII whether or not char is signed.
        if (x != y) return static_cast<unsigned char>(x) < static_cast<unsigned char>(y) ? -1 : 1;
        ++i, ++j;
    }
    // All that was compared is alike, so the name with something left reads later: "desk" comes
    // before "desk 2".
    if (i < a.size()) return 1;
    if (j < b.size()) return -1;
    return 0;
}

}  // namespace

bool name_order_less(std::string_view a, std::string_view b) {
    const int c = compare_names(a, b);
    // Names such as "a007" and "a7" compare alike above; their bytes then put "a007" first, so
    // only identical names are equivalent in a sort.
    return c != 0 ? c < 0 : a < b;
}

std::string strip_terminal_escapes(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        if (text[i] != '\x1b') {
            out.push_back(text[i++]);
            continue;
        }
        // An ESC that ends the text is dropped.
        if (++i >= text.size()) break;
        const char kind = text[i++];
        // ESC [ 3 1 m is removed whole: the digits are skipped and 'm' is the final byte.
        if (kind == '[') {
            // Parameters and intermediates up to a final byte in @..~.
            while (i < text.size() && !(text[i] >= 0x40 && text[i] <= 0x7E)) ++i;
            if (i < text.size()) ++i;
        } else if (kind == ']' || kind == 'P' || kind == '_' || kind == '^') {
            // A string up to BEL or ESC \.
            auto string_end = [&](std::size_t at) {
                return text[at] == '\x07' || (text[at] == '\x1b' && at + 1 < text.size() && text[at + 1] == '\\');
            };
            while (i < text.size() && !string_end(i)) ++i;
            if (i < text.size()) i += text[i] == '\x07' ? 1 : 2;
        } else if (kind >= 0x20 && kind <= 0x2F) {
            // A character set choice and the like: one more byte.
            if (i < text.size()) ++i;
        }
    }
    return out;
}

}  // namespace vantoril::base
