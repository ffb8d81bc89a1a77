#pragma once
// A selected file's diff or untracked preview as side-by-side rows.
#include <compare>
#include <cstddef>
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

enum class DiffSide { before, after };

// A place in the text of one side's cell: the row and a byte offset in its text.
struct DiffTextPoint {
    std::size_t row = 0;
    std::size_t offset = 0;
    auto operator<=>(const DiffTextPoint&) const = default;
};

// The text between two places on one side, in row order (either may come
// first): the cells' texts joined by line feeds; rows without a cell on that
// side are passed over, and offsets are held to the cell's text.
std::string split_diff_selected_text(const std::vector<DiffRow>& rows, DiffSide side, DiffTextPoint a,
                                     DiffTextPoint b);

}  // namespace vantoril::git
