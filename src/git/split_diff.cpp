/*
 * Turns diff or preview text into rows for a side-by-side view and copies a selection of one side
 * back out of them. The parser goes through the lines once, holding removals and additions back
 * until another kind of line flushes them as pairs. Selection points index the rows it returns, so
 * they fit only the rows they were made for.
 */
#include "git/split_diff.h"

#include <algorithm>
#include <charconv>
#include <utility>

#include "git/changes.h"

namespace vantoril::git {
namespace {

// The views point into the text, which must outlive them. A final line break adds no line: "a\n"
// gives one, "a\n\n" gives "a" and an empty one.
std::vector<std::string_view> split_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string_view::npos) end = text.size();
        lines.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return lines;
}

std::vector<std::string_view> split_white_space(std::string_view line) {
    std::vector<std::string_view> tokens;
    std::size_t at = 0;
    auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; };
    while (at < line.size()) {
        while (at < line.size() && space(line[at])) ++at;
        std::size_t end = at;
        while (end < line.size() && !space(line[end])) ++end;
        if (end > at) tokens.push_back(line.substr(at, end - at));
        at = end;
    }
    return tokens;
}

struct Pending {
    std::vector<DiffCell> removed, added;

    // A block of removals and the additions after it, side by side line by line.
    void pair_changed_lines(std::vector<DiffRow>& rows) {
        // The shorter side leaves its cell absent: two removals and one addition give two rows,
        // the second without an after cell. With nothing pending no row is added, so callers may
        // flush at any time.
        const std::size_t n = std::max(removed.size(), added.size());
        for (std::size_t i = 0; i < n; ++i) {
            DiffPairRow row;
            if (i < removed.size()) row.before = std::move(removed[i]);
            if (i < added.size()) row.after = std::move(added[i]);
            rows.emplace_back(std::move(row));
        }
        removed.clear();
        added.clear();
    }
};

}  // namespace

// For "-12,3" the sign and the count are dropped, which leaves 12. Anything but digits in the
// rest, or a value beyond 64 bits, gives nothing.
std::optional<std::uint64_t> parse_hunk_start(std::string_view token) {
    if (token.empty() || static_cast<unsigned char>(token[0]) >= 0x80) return std::nullopt;
    std::string_view number = token.substr(1);
    number = number.substr(0, number.find(','));
    // from_chars accepts no leading plus, so one is removed first.
    if (!number.empty() && number[0] == '+') number.remove_prefix(1);
    if (number.empty()) return std::nullopt;
    std::uint64_t value = 0;
    auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
    if (ec != std::errc() || end != number.data() + number.size()) return std::nullopt;
    return value;
}

std::vector<DiffRow> parse_split_diff(std::string_view text) {
    std::vector<DiffRow> rows;
    if (text.starts_with(kUntrackedPrefix)) {
        // The content starts after the first blank line; without one there are no rows. Blank
        // lines inside the content keep their rows and numbers.
        const std::size_t gap = text.find("\n\n");
        const std::string_view content = gap == std::string_view::npos ? std::string_view{} : text.substr(gap + 2);
        std::uint64_t number = 1;
        for (std::string_view line : split_lines(content))
            rows.emplace_back(DiffPairRow{std::nullopt, DiffCell{std::string(line), number++, true}});
        return rows;
    }

    bool in_hunk = false;
    std::uint64_t old_line = 0, new_line = 0;
    Pending pending;
    for (std::string_view line : split_lines(text)) {
        if (line.starts_with("@@ ")) {
            pending.pair_changed_lines(rows);
            const std::vector<std::string_view> tokens = split_white_space(line);
            if (tokens.size() >= 3) {
                const auto old_start = parse_hunk_start(tokens[1]);
                const auto new_start = parse_hunk_start(tokens[2]);
                if (old_start && new_start) {
                    // After "@@ -10,2 +10,3 @@" a context line is 10 on both sides; a removal and
                    // an addition following it are each 11 on their own side.
                    old_line = *old_start;
                    new_line = *new_start;
                    in_hunk = true;
                }
            }
            rows.emplace_back(DiffTextRow{std::string(line)});
        } else if (line.empty()) {
            pending.pair_changed_lines(rows);
            // An empty context line still carries its leading space, so a wholly empty line ends
            // the hunk.
            in_hunk = false;
        } else if (!in_hunk) {
            // Tested before the signs, so the "--- " and "+++ " file headers become text rows, not
            // changes.
            pending.pair_changed_lines(rows);
            rows.emplace_back(DiffTextRow{std::string(line)});
        } else if (line[0] == ' ') {
            pending.pair_changed_lines(rows);
            const std::string body(line.substr(1));
            rows.emplace_back(DiffPairRow{DiffCell{body, old_line++, false}, DiffCell{body, new_line++, false}});
        } else if (line[0] == '+') {
            // Additions and removals only queue up; flushing here would break the pairing.
            pending.added.push_back({std::string(line.substr(1)), new_line++, true});
        } else if (line[0] == '-') {
            pending.removed.push_back({std::string(line.substr(1)), old_line++, true});
        } else if (line.starts_with("\\ No newline")) {
            // The hunk goes on after this marker, but changes on either side of it are not paired
            // with each other.
            pending.pair_changed_lines(rows);
            rows.emplace_back(DiffTextRow{std::string(line)});
        } else {
            pending.pair_changed_lines(rows);
            in_hunk = false;
            rows.emplace_back(DiffTextRow{std::string(line)});
        }
    }
    // The text may end in changes that no later line has flushed.
    pending.pair_changed_lines(rows);
    return rows;
}

std::string split_diff_selected_text(const std::vector<DiffRow>& rows, DiffSide side, DiffTextPoint a,
                                     DiffTextPoint b) {
    if (b < a) std::swap(a, b);
    std::string out;
    bool first = true;
    for (std::size_t r = a.row; r <= b.row && r < rows.size(); ++r) {
        const auto* pair = std::get_if<DiffPairRow>(&rows[r]);
        if (!pair) continue;
        const std::optional<DiffCell>& cell = side == DiffSide::before ? pair->before : pair->after;
        if (!cell) continue;
        // Offsets count bytes and apply only to the end rows; rows between are taken whole. From
        // offset 1 of "abc" to offset 1 of "de" in the next row gives "bc\nd".
        const std::size_t from = r == a.row ? std::min(a.offset, cell->text.size()) : 0;
        const std::size_t to = r == b.row ? std::min(b.offset, cell->text.size()) : cell->text.size();
        // A flag, not a test for empty output, so that an empty first cell still gets its line
        // break.
        if (!first) out += '\n';
        first = false;
        if (to > from) out.append(cell->text, from, to - from);
    }
    return out;
}

}  // namespace vantoril::git
