#pragma once
// A selected file's changes side by side: "Before" on the left, "After" on the right.
#include <string>

#include "ui/geometry.h"

namespace vantoril::ui {
class Frame;
}

namespace vantoril::git::view {

// Parses the text once and keeps the rows under `id` until the text changes.
void draw_split_diff(ui::Frame& frame, unsigned id, const std::string& text);

}  // namespace vantoril::git::view
