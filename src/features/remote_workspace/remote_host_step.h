#pragma once
// The host's part of workspace sharing in the frame: the viewers' requests
// taken in and answered, the commands of workspace-view viewers run and
// answered with their receipts, then the current view of every shared
// workspace published.
#include <functional>
#include <string>

#include "commands/workspace_actions.h"
#include "core/manager_runtime.h"
#include "desks/desks.h"
#include "storage/settings.h"

namespace vantoril::ui {
class RepaintScheduler;
}

namespace vantoril::app {

class RemoteHostBridge;

// What the host's part works on this frame.
struct RemoteHostContext {
    Desks* desks = nullptr;
    const storage::Settings* settings = nullptr;
    std::function<window::WorkspaceEditor(const DeskFacts&)> editor;
    bool manager_saving_allowed = false;
    ManagerRuntime* manager = nullptr;
    ui::RepaintScheduler* repaint = nullptr;
};

void serve_remote_workspace_viewers(const RemoteHostContext& context, RemoteHostBridge& bridge);

// The actions a viewer's command applies to the manager state rather than to the window.
bool manager_state_action(const workspace_net::Action& action);

}  // namespace vantoril::app
