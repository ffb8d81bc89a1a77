#pragma once
// Text helpers of the settings checks; white space and blanks are in base/text.h.
#include <string_view>

namespace vantoril::storage {

// Equal when ASCII letters are compared without case, other bytes exactly.
bool equal_ignoring_ascii_case(std::string_view a, std::string_view b);

}  // namespace vantoril::storage
