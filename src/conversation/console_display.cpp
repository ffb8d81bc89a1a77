/*
 * Derives what a console shows and copies from its entries and rows: a tool row's title and status
 * line, how many output lines are visible, an author's initials and the selected text. Selection
 * offsets count characters while strings are indexed by bytes, so copying converts between them.
 * Character tests and upper-casing share one UTF-8 locale, and ASCII works without it.
 */
#include "conversation/console_display.h"

#include <algorithm>
#include <cwctype>
#include <locale.h>
#include <vector>

#include <fmt/format.h>

#include "base/utf8.h"

namespace vantoril::conversation {

namespace {

bool is_ascii_letter(char32_t cp) { return (cp >= 'a' && cp <= 'z') || (cp >= 'A' && cp <= 'Z'); }

// Letters and digits, ASCII and other alphabetic or numeric characters.
bool is_letter_or_digit(char32_t cp) {
    if (cp < 0x80) return is_ascii_letter(cp) || (cp >= '0' && cp <= '9');
    // If the locale could not be created, characters beyond ASCII count as neither letters nor
    // digits.
    const locale_t utf8 = utf8_locale();
    return utf8 != static_cast<locale_t>(0) && iswalnum_l(static_cast<wint_t>(cp), utf8) != 0;
}

char32_t upper(char32_t cp) {
    if (cp < 0x80) return (cp >= 'a' && cp <= 'z') ? cp - 'a' + 'A' : cp;
    const locale_t utf8 = utf8_locale();
    return utf8 == static_cast<locale_t>(0) ? cp : static_cast<char32_t>(towupper_l(static_cast<wint_t>(cp), utf8));
}

bool is_internal_tool(std::string_view title) {
    // The names match anywhere in the title, so text in front of them makes no difference.
    return title.find("quarryden_") != std::string_view::npos ||
           title.find("functions.exec") != std::string_view::npos ||
           title.find("functions.wait") != std::string_view::npos;
}

// Byte position of character `chars` in text (its end when the text is shorter).
std::size_t byte_of_char(std::string_view text, std::uint64_t chars) {
    std::size_t at = 0;
    // Steps over whole encoded characters: in "aéb", character 2 begins at byte 3, since "é" takes
    // two bytes.
    for (std::uint64_t n = 0; n < chars && at < text.size(); ++n) at += base::decode_utf8(text, at).length;
    return at;
}

}  // namespace

locale_t utf8_locale() {
    // Created once on the first call and kept for the whole run. A failure is kept too, as a null
    // locale, which is why callers test for it before use.
    static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    return utf8;
}

std::optional<std::string> tool_row_meta_line(const ConsoleEntry& entry) {
    std::vector<std::string> pieces;
    if (entry.status) pieces.push_back(*entry.status);
    if (entry.exit_code) pieces.push_back(fmt::format("exit {}", *entry.exit_code));
    if (entry.duration_ms) pieces.push_back(fmt::format("{} ms", *entry.duration_ms));
    if (entry.start_missing) pieces.emplace_back("start not observed");
    if (entry.late_output) pieces.emplace_back("output continued after completion");
    if (pieces.empty()) return std::nullopt;
    // Only known facts become pieces, in a fixed order, for example "done · exit 0 · 12 ms".
    return fmt::format("{}", fmt::join(pieces, " \u00B7 "));
}

std::string tool_row_group_title(const ConsoleEntry& entry) {
    // Counts of 0 and 1 keep the plain title; three runs of "Read" with one failure give "Read ×3
    // · 1 failed".
    if (entry.group_count < 2) return entry.title;
    const std::string failures =
        entry.group_failures == 0 ? std::string() : fmt::format(" \u00B7 {} failed", entry.group_failures);
    return fmt::format("{} \u00D7{}{}", entry.title, entry.group_count, failures);
}

std::uint64_t visible_output_lines(const StructuredConsole& console, const ConsoleEntry& entry,
                                   std::uint64_t line_count) {
    if (entry.panel == Panel::Text) return line_count;
    const bool failed = entry.severity == Severity::Bad;
    const bool expanded = console.expanded_tool_groups.contains(entry.id);
    // This comes before the layout rules, so even short output of an internal tool stays hidden
    // unless it failed or was expanded.
    if (is_internal_tool(entry.title) && !failed && !expanded) return 0;
    if (console_layout(console) == ConsoleLayout::Assistant) {
        if (expanded) return line_count;
        // In this layout a collapsed success hides even a single line; a failure still shows its
        // first lines.
        return failed ? std::min(line_count, kPreviewLineLimit) : 0;
    }
    if (line_count <= kPreviewLineLimit || expanded) return line_count;
    // Long output of a success is hidden entirely rather than cut: one line over the limit shows 0
    // lines, or exactly the limit after a failure.
    return failed ? kPreviewLineLimit : 0;
}

std::string console_author_initials(std::string_view name) {
    std::vector<char32_t> picked;
    // Takes the first two usable characters of the whole name, not one per word, so "Ada Lin"
    // gives "Ad". Invalid bytes, spaces and punctuation are skipped.
    for (std::size_t at = 0; at < name.size() && picked.size() < 2;) {
        const base::DecodedCodePoint cp = base::decode_utf8(name, at);
        at += cp.length;
        if (cp.valid && is_letter_or_digit(cp.code_point)) picked.push_back(cp.code_point);
    }
    if (picked.empty()) return "AI";
    for (char32_t& cp : picked) cp = upper(cp);
    // The subtraction relies on the upper-casing just done. Digits and characters beyond ASCII are
    // left as they are.
    if (is_ascii_letter(picked.back())) picked.back() = picked.back() - 'A' + 'a';
    std::string out;
    for (const char32_t cp : picked) base::append_utf8(out, cp);
    return out;
}

std::optional<OrderedSelection> ordered_console_selection(const StructuredConsole& console) {
    if (!console.selection) return std::nullopt;
    const auto anchor_row = find_console_row(console, console.selection->anchor.row_id);
    const auto focus_row = find_console_row(console, console.selection->focus.row_id);
    if (!anchor_row || !focus_row) return std::nullopt;
    OrderedSelection out{console.selection->anchor, console.selection->focus, *anchor_row, *focus_row};
    const auto position = [](std::size_t row, const SelectionEnd& end) {
        return std::pair(row, end.offset.value_or(0));
    };
    // Rows are compared first and offsets only within one row; a missing offset counts as 0. An
    // anchor at row 5 with the focus at row 3 is swapped, and the row numbers must move with their
    // ends.
    if (position(*focus_row, out.end) < position(*anchor_row, out.start)) {
        std::swap(out.start, out.end);
        std::swap(out.start_row, out.end_row);
    }
    return out;
}

std::string console_selected_text(const StructuredConsole& console) {
    const auto selection = ordered_console_selection(console);
    if (!selection) return {};
    std::string out;
    bool first = true;
    const std::size_t last = std::min(selection->end_row, console.rows.size() - 1);
    for (std::size_t i = selection->start_row; i <= last; ++i) {
        const std::string_view text = console.rows[i].display_text;
        const std::uint64_t from_char = i == selection->start_row ? selection->start.offset.value_or(0) : 0;
        const std::size_t from = byte_of_char(text, from_char);
        std::size_t to = text.size();
        // The end offset is exclusive: 1 to 3 in "hello" copies "el". The lower bound of `from`
        // keeps the length below from wrapping around.
        if (i == selection->end_row) to = std::max(from, byte_of_char(text, selection->end.offset.value_or(0)));
        // Rows that contribute nothing add no line break either, so empty rows leave no blank
        // lines in the copied text.
        if (to == from) continue;
        if (!first) out += '\n';
        out.append(text.substr(from, to - from));
        first = false;
    }
    return out;
}

}  // namespace vantoril::conversation
