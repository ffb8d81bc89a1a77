#pragma once
// Text steps of the provider layer: the stored search-path values as
// directories, and the sign-in status lines of a status command's output.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantoril::manager::control_center {

// Splits a stored PATH value (";"-separated, a double-quoted part may hold ";"
// and loses its quotes) and keeps the absolute entries: a drive letter with a
// separator, a UNC or a verbatim prefix.
std::vector<std::string> split_stored_path(std::string_view value);

// True when the lower-cased text begins with a sign-in status phrase.
bool is_status_line(std::string_view text);
// The lines, trimmed and cut to their first letter, that are status lines.
std::vector<std::string> status_lines(std::string_view output);

}  // namespace vantoril::manager::control_center
