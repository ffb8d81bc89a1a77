#pragma once
// Text helpers of the settings checks.
#include <string_view>

namespace vantoril::storage {

// Removes Unicode white space from both ends of UTF-8 text.
std::string_view trim_white_space(std::string_view text);
// Empty after trimming.
inline bool is_blank(std::string_view text) { return trim_white_space(text).empty(); }
// Equal when ASCII letters are compared without case, other bytes exactly.
bool equal_ignoring_ascii_case(std::string_view a, std::string_view b);

}  // namespace vantoril::storage
