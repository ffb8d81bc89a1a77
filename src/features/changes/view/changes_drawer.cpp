/*
 * Returns a callback that draws the workspace's switch each time it runs and, on File changes, the
 * panel fed by git snapshots of its folder.
 */
#include "features/changes/view/changes_drawer.h"

#include <string>

#include "git/changes_cache.h"
#include "features/changes/view/changes_panel.h"

namespace vantoril::app {

std::function<bool(ui::Frame&)> workspace_changes_drawer(const storage::Workspace& workspace, float popup_bottom) {
    const std::string key = "local:" + std::to_string(workspace.id.value());
    // Copied, because the callback can outlive `workspace`; the inner source borrows this copy
    // only during the panel call.
    const std::string folder = workspace.directory;
    return [key, folder, popup_bottom](ui::Frame& frame) {
        if (!git::view::draw_history_or_changes_toggle(frame, key, 14.0f)) return false;
        git::view::draw_git_changes_panel(frame, key, [&folder](const std::optional<std::string>& file) {
            return git::git_changes_snapshot(folder, file);
        }, popup_bottom);
        return true;
    };
}

}  // namespace vantoril::app
