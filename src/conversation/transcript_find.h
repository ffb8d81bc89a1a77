#pragma once
// Find in a console's rows, link spans of a row's text, and the selection
// that pointer presses and drags make in the transcript.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "conversation/console_state.h"

namespace vantoril::conversation {

enum class FindDirection : std::uint8_t { Next, Previous };

// Searches the rows after (or before) `find_index`, wrapping round and
// visiting the current row last, for the query in a row's display text or
// title, ignoring case. A match becomes `find_index`, stops following and is
// returned as the row to bring into view.
std::optional<std::size_t> step_console_find(StructuredConsole& console, FindDirection direction);
// The query field's text changed.
void set_console_find_query(StructuredConsole& console, std::string_view query);

// Characters [start, end) of a row's text that open something when clicked.
struct TextSpan {
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    std::string text;
    bool url = false;  // else a media path
    bool operator==(const TextSpan&) const = default;
};

// The http and https links of a text, in order; ones under 10 bytes are left out.
std::vector<TextSpan> find_url_spans(std::string_view text);
// Media paths joined to the URLs, those inside a URL left out, sorted by start.
std::vector<TextSpan> merge_link_spans(std::vector<TextSpan> urls, std::vector<TextSpan> media_paths);

// One frame of pointer input over the transcript; `point` is the place under
// the pointer (no offset: a row's header).
struct SelectionInput {
    bool pressed = false;  // the primary button went down this frame
    bool held = false;
    bool shift = false;
    std::optional<SelectionEnd> point;
};
// Applies the frame to the selection; true when a press placed it (the
// transcript then becomes the active one and takes the keyboard focus).
bool update_console_selection(StructuredConsole& console, const SelectionInput& input);

}  // namespace vantoril::conversation
