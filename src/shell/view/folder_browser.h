#pragma once
// The folder browser drawn for one frame: the shown folder, its two buttons
// and a scroll area with its subfolders. The caller keeps the shown folder.
#include <optional>

#include "shell/folder_browser.h"

namespace vantoril::ui {
class Frame;
}

namespace vantoril::window::view {

// The scroll area of subfolders is at most this high.
inline constexpr float kFolderListMaxHeight = 350.0f;

// What the user asked for in this frame; the last click wins.
std::optional<FolderBrowserAction> draw_folder_browser(ui::Frame& frame, const Listing& listing);

}  // namespace vantoril::window::view
