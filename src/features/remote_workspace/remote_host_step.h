#pragma once
// The host's part of workspace sharing in the frame: the document servers'
// requests taken in and answered, and the record stream of every shared
// workspace brought up to date.
#include <functional>
#include <string>

#include "commands/workspace_actions.h"
#include "core/host_document_hooks.h"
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
    core::HostDocumentHooks* hooks = nullptr;  // none: connections are not served
};

void serve_remote_workspace_viewers(const RemoteHostContext& context, RemoteHostBridge& bridge);

}  // namespace vantoril::app
