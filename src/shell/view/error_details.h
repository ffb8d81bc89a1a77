#pragma once
// The "Error details" window: the full text of the last error and a button
// that copies it.
#include <string_view>

#include "ui/geometry.h"

namespace vantoril::ui {
class Frame;
}

namespace vantoril::window::view {

inline constexpr std::string_view kErrorDetailsTitle = "Error details";
inline constexpr std::string_view kCopyFullError = "Copy full error";
inline constexpr float kErrorDetailsWidth = 640.0f;
inline constexpr float kErrorDetailsMaxTextHeight = 400.0f;
// Where the window first appears: centred across the screen, this far below its top.
inline constexpr float kErrorDetailsTop = 89.0f;

struct ErrorDetailsActions {
    bool close = false;   // the close box
    bool copied = false;  // the text went to the clipboard
};

ErrorDetailsActions draw_error_details(ui::Frame& frame, ui::Rect screen, std::string_view text);

}  // namespace vantoril::window::view
