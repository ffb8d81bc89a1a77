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

struct HostedWorkspace;
// Publishes one hosted workspace from the application state, under the
// workspace's own mutex; false when the publish was refused.
using PublishHostedWorkspace = std::function<bool(const HostedWorkspace& hosted)>;
// Unless `generation` is the one published already: publishes every hosted
// workspace in workspace id order, and records the generation only when
// every publish succeeded, so that the next frame tries again otherwise.
void republish_hosted_workspaces(RemoteHostBridge& bridge, std::uint64_t generation,
                                 const PublishHostedWorkspace& publish);

}  // namespace vantoril::app
