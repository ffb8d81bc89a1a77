#pragma once
// Accepting a plugin's panel answer: reading it as a view (or as plain text),
// bounding every list and text, and keeping non-finite numbers out of it; and the
// requests a panel sends back.
#include <array>
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "features/plugins/panel_view.h"
#include "json/value.h"

namespace vantoril::plugins {

inline constexpr std::size_t kMaxViewBytes = 4 * 1024 * 1024;
inline constexpr std::size_t kMaxPageBytes = 2 * 1024 * 1024;
inline constexpr std::size_t kMaxTextBytes = 32768;
inline constexpr std::size_t kMaxBlocks = 200;
inline constexpr std::size_t kMaxImageDataBytes = 2796206;  // base64 of 2 MiB, and a group

// The panel tool's text as an accepted view, or the sentence that refuses it.
Result<View> parse_plugin_view(std::string_view text);

// Bounds a block list in place; depth 0 is a view's own list. Containers below
// the second level are emptied. True when a list lost entries to its limit.
bool normalize_view_blocks(std::vector<Block>& blocks, std::size_t depth);

// A text over the limit cut at a character boundary, "…" appended.
void cut_text(std::string& text, std::size_t limit = kMaxTextBytes);

// What a panel sends back to its plugin; neither action nor form: a refresh.
struct PanelRequest {
    std::optional<std::string> action;
    std::map<std::string, std::string> form;
    bool operator==(const PanelRequest&) const = default;
};

// The panel tool's arguments: "action" when there is one, "form" when not empty.
json::Value panel_request_arguments(const PanelRequest& request);
PanelRequest panel_action_request(std::string action);

// The points a chart plots: the series' points, else (index, value) for each value.
std::vector<std::array<double, 2>> series_points(const Series& series);

// Every terminal block of the tree, depth first in document order.
std::vector<TerminalBlock*> collect_terminal_blocks(View& view);

// One line of a panel's text as the panel draws it.
struct PanelTextLine {
    enum class Kind : std::uint8_t { Blank, Heading, Bullet, Numbered, Paragraph };
    Kind kind = Kind::Paragraph;
    int level = 0;  // a heading's, 1 to 3
    std::string text;
    bool operator==(const PanelTextLine&) const = default;
};
// One item per line ("\r\n" ends a line too; an empty rest after the last
// "\n" is no line): blank, "# " to "### " headings, "- " or "* " bullets,
// "<digits>. " numbered items, else the line without its trailing white space.
std::vector<PanelTextLine> classify_panel_text_lines(std::string_view text);

}  // namespace vantoril::plugins
