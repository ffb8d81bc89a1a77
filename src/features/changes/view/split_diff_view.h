#pragma once
// A selected file's changes side by side: "Before" on the left, "After" on the right.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "git/split_diff.h"

#include "ui/geometry.h"

namespace vantoril::ui {
class Frame;
}

namespace vantoril::git::view {

// The parsed form of the diff text a view shows; the rows are shared, not copied.
struct DiffParseCache {
    std::string text;
    std::shared_ptr<const std::vector<DiffRow>> parsed;
};
std::optional<DiffParseCache> read_diff_parse_cache(ui::Frame& frame, unsigned id);
void store_diff_parse_cache(ui::Frame& frame, unsigned id, std::string_view text,
                            std::shared_ptr<const std::vector<DiffRow>> parsed);

// Parses the text once and keeps the rows under `id` until the text changes.
void draw_split_diff(ui::Frame& frame, unsigned id, const std::string& text);

}  // namespace vantoril::git::view
