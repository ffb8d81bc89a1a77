#pragma once
// Display rules that several console views share, and the selection in row order.
#include <locale.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "conversation/console_state.h"

namespace vantoril::conversation {

// The C.UTF-8 locale for character classes and case, made once; (locale_t)0
// when the system has none.
locale_t utf8_locale();

// Tool and command details joined with " · " (status, exit code, duration, marks).
std::optional<std::string> tool_row_meta_line(const ConsoleEntry& entry);
// The title, with the repeat count and failures of a tool-call group.
std::string tool_row_group_title(const ConsoleEntry& entry);
// How many of the row's `line_count` output lines the transcript previews.
std::uint64_t visible_output_lines(const StructuredConsole& console, const ConsoleEntry& entry,
                                   std::uint64_t line_count);
// Two letters or digits of a name ("Cl" for claude), or "AI".
std::string console_author_initials(std::string_view name);

inline constexpr std::uint64_t kPreviewLineLimit = 12;

// The selection with its ends in row order, and the rows they are on.
struct OrderedSelection {
    SelectionEnd start;
    SelectionEnd end;
    std::size_t start_row = 0;
    std::size_t end_row = 0;
};
std::optional<OrderedSelection> ordered_console_selection(const StructuredConsole& console);
// The selected characters of each row, joined with line feeds.
std::string console_selected_text(const StructuredConsole& console);

}  // namespace vantoril::conversation
