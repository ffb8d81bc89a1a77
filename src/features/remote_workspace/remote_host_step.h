#pragma once
// The host's part of workspace sharing in the frame: runs the commands that
// viewers sent, answers each with its receipt, then publishes the current
// view of every shared workspace.
#include <functional>

#include "commands/workspace_actions.h"
#include "desks/desks.h"
#include "storage/settings.h"

namespace vantoril::app {

class RemoteHostBridge;

// What the host's part works on this frame.
struct RemoteHostContext {
    Desks* desks = nullptr;
    const storage::Settings* settings = nullptr;
    std::function<window::WorkspaceEditor(const DeskFacts&)> editor;
    bool manager_saving_allowed = false;
};

void serve_remote_workspace_viewers(const RemoteHostContext& context, RemoteHostBridge& bridge);

}  // namespace vantoril::app
