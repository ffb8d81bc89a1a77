#pragma once
// Single-line and multi-line text fields over a std::string of any length.
#include <string>
#include <string_view>

struct ImGuiInputTextCallbackData;

namespace vantoril::ui {

struct TextFieldResponse {
    bool changed = false;
    bool entered = false;  // focus left with Enter
    bool escaped = false;  // focus left with Escape
};

// `width` below 0 fills the line. A read-only field keeps its focus and text.
TextFieldResponse draw_text_field(std::string_view id, std::string& text, std::string_view hint = {},
                                  float width = -1.0f, bool read_only = false);

// A multi-line field the width of the line, with a hint while empty; true when
// the text changed.
bool draw_text_area(const char* id, std::string& text, const char* hint, float height, float width = -1.0f);

// The toolkit's resize callback for a field whose user data is the std::string it edits.
int resize_string(ImGuiInputTextCallbackData* data);

}  // namespace vantoril::ui
