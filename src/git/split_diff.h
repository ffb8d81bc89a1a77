#pragma once
// A selected file's diff or untracked preview as side-by-side rows.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vantoril::git {

struct DiffCell {
    std::string text;  // the line without its diff marker
    std::uint64_t line = 0;
    bool changed = false;
    bool operator==(const DiffCell&) const = default;
};

// One full-width line shown as it is: headers, labels, lines outside a hunk.
struct DiffTextRow {
    std::string text;
    bool operator==(const DiffTextRow&) const = default;
};

struct DiffPairRow {
    std::optional<DiffCell> before;
    std::optional<DiffCell> after;
    bool operator==(const DiffPairRow&) const = default;
};

using DiffRow = std::variant<DiffTextRow, DiffPairRow>;

// The start line of a hunk range token such as -12,5 or +14.
std::optional<std::uint64_t> parse_hunk_start(std::string_view token);

std::vector<DiffRow> parse_split_diff(std::string_view text);

}  // namespace vantoril::git
