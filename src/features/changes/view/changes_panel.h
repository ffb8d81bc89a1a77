#pragma once
// The History / File changes switch of a workspace view, and the File changes
// panel: the repository's name, one row per changed file, and the selected
// file's changes in a window (wide) or a modal (narrow).
#include <functional>
#include <optional>
#include <string>
#include <span>
#include <string_view>

#include "git/changes.h"
#include "ui/geometry.h"

namespace vantoril::ui {
class Frame;
}

namespace vantoril::git::view {

// Given an optional selected file, a listing at once (never waits).
using ListingSource = std::function<Listing(const std::optional<std::string>&)>;

// The switch's remembered choice under its id; none before it was first changed.
std::optional<bool> read_changes_flag(ui::Frame& frame, unsigned id);
// True when "File changes" is chosen. The bar reaches `inset` points left of
// the content.
bool draw_history_or_changes_toggle(ui::Frame& frame, std::string_view key, float inset);
// The same switch on a state the caller keeps.
bool draw_history_or_changes_toggle(ui::Frame& frame, std::string_view key, float inset, bool& changes);

// One changed file's row, the full width of the content; true when clicked.
bool draw_changed_file_row(ui::Frame& frame, const File& file, std::string_view scope, bool selected);

// Paints one line of a diff at the cursor, `width` wide at least, and moves
// the cursor below it; every line is `diff_line_height` tall.
void paint_diff_line(ui::Frame& frame, std::string_view line, float width);
// The rows [first, end) of a diff's lines, each in its colour.
void draw_diff_lines(ui::Frame& frame, std::size_t first, std::size_t end, std::span<const std::string_view> lines,
                     float width);
float diff_line_height(ui::Frame& frame);

void draw_git_changes_panel(ui::Frame& frame, std::string_view key, const ListingSource& source,
                            float popup_bottom = 0.0f);

// The narrow screen's file changes view: a header of the path in bold and a
// 44-point "×" ("Close file changes"), then the diff. True while it stays open.
inline constexpr float kDiffHeaderHeight = 44.0f;
bool draw_git_diff_modal(ui::Frame& frame, unsigned selection_id, const std::string& path, const Listing& listing);

}  // namespace vantoril::git::view
