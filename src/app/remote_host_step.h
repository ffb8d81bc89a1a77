#pragma once
// The host's part of workspace sharing in the frame: runs the commands that
// viewers sent, answers each with its receipt, then publishes the current
// view of every shared workspace.
namespace vantoril::app {

class AppState;
class RemoteHostBridge;

void serve_remote_workspace_viewers(AppState& app, RemoteHostBridge& bridge);

}  // namespace vantoril::app
