#pragma once
// A single-line text field over a std::string of any length.
#include <string>
#include <string_view>

namespace vantoril::ui {

struct TextFieldResponse {
    bool changed = false;
    bool entered = false;  // focus left with Enter
    bool escaped = false;  // focus left with Escape
};

// `width` below 0 fills the line.
TextFieldResponse draw_text_field(std::string_view id, std::string& text, std::string_view hint = {},
                                  float width = -1.0f);

}  // namespace vantoril::ui
