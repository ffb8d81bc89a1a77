#pragma once
// White space and trimming. Two sets, each for the callers that need it:
// Unicode White_Space over UTF-8 text, and the ASCII white space of byte protocols.
#include <cstddef>
#include <string>
#include <string_view>

namespace vantoril::base {

// Unicode White_Space: U+0009..U+000D, U+0020, U+0085, U+00A0, U+1680,
// U+2000..U+200A, U+2028, U+2029, U+202F, U+205F and U+3000.
bool is_unicode_white_space(char32_t cp);
// Bytes of the Unicode white space character that starts at `at`; 0 for any
// other character or an invalid sequence.
std::size_t unicode_white_space_length(std::string_view text, std::size_t at);
// UTF-8 text without Unicode white space at either end; an invalid sequence
// is not white space.
std::string_view trim_unicode_white_space(std::string_view text);
// Blank: empty once Unicode white space is trimmed from both ends.
bool is_blank(std::string_view text);

// ASCII white space: space, tab, line feed, form feed and carriage return
// (no vertical tab).
bool is_ascii_white_space(char c);
std::string_view trim_ascii_white_space(std::string_view text);

// ASCII letter case: A..Z and a..z only, whatever the locale; other bytes,
// UTF-8 ones among them, are left as they are.
bool is_ascii_alnum(char c);
char ascii_lower(char c);
std::string ascii_lower(std::string_view text);
std::string ascii_upper(std::string_view text);
// Equal when ASCII letters are compared without case, other bytes exactly.
bool equal_ignoring_ascii_case(std::string_view a, std::string_view b);

// Characters of UTF-8 text as decode_utf8 steps through it: an invalid
// sequence counts as the one replacement character it decodes to.
std::size_t utf8_char_count(std::string_view text);

// The value of one character of the standard base64 alphabet, -1 for any other.
int base64_digit(char c);

// Runs of Unicode white space become one space; none is kept at either end.
std::string collapse_whitespace(std::string_view text);

// The text without a terminal's escape sequences (colours, cursor moves,
// titles): what a person reads of a program's coloured output.
std::string strip_terminal_escapes(std::string_view text);

// The order in which a person reads names: runs of ASCII digits by their
// value ("desk 2" before "desk 10"), ASCII letters without case, other bytes
// as they are; names equal that way fall back to their bytes.
bool name_order_less(std::string_view a, std::string_view b);

}  // namespace vantoril::base
