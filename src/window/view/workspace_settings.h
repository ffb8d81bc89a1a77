#pragma once
// The "Workspace settings" window while its editor is not part of the build:
// the workspace's name and folder, and what the window will offer.
#include <string_view>

namespace vantoril::ui {
class Frame;
}

namespace vantoril::window::view {

// False once the user closed it.
bool draw_workspace_settings(ui::Frame& frame, std::string_view name, std::string_view folder);

}  // namespace vantoril::window::view
