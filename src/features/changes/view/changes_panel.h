#pragma once
// The History / File changes switch of a workspace view, and the File changes
// panel: the repository's name, one row per changed file, and the selected
// file's changes in a window (wide) or a modal (narrow).
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "git/changes.h"

namespace vantoril::ui {
class Frame;
}

namespace vantoril::git::view {

// Given an optional selected file, a listing at once (never waits).
using ListingSource = std::function<Listing(const std::optional<std::string>&)>;

// True when "File changes" is chosen. The bar reaches `inset` points left of
// the content.
bool draw_history_or_changes_toggle(ui::Frame& frame, std::string_view key, float inset);

void draw_git_changes_panel(ui::Frame& frame, std::string_view key, const ListingSource& source);

// True while the modal stays open.
bool draw_git_diff_modal(ui::Frame& frame, unsigned selection_id, const std::string& path, const Listing& listing);

}  // namespace vantoril::git::view
