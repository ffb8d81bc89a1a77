#pragma once
// The workspace's file changes in the sidebar, from the process's git cache.
#include <functional>

#include "storage/settings.h"

namespace vantoril::ui {
class Frame;
}

namespace vantoril::app {

// Draws the History / File changes switch of the workspace and, when File
// changes is chosen, its changes panel; true then. The panel's diff window
// ends above `popup_bottom` (0: the screen's foot).
std::function<bool(ui::Frame&)> workspace_changes_drawer(const storage::Workspace& workspace, float popup_bottom = 0.0f);

}  // namespace vantoril::app
