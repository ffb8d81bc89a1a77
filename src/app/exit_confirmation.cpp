/*
 * Holds back a window close while work is live, then lets it through once the connections have
 * stopped and the installer step has succeeded.
 */
#include "app/exit_confirmation.h"

#include "features/connections/application_connections.h"
#include "features/updates/update_checker.h"

namespace vantoril::app {

bool exit_needs_confirmation(const LiveWork& live) {
    if (live.terminal_running || live.terminal_start_pending || live.agent_running || live.installer_running ||
        live.connection_session_live)
        return true;
    return live.connection_runtime_busy;
}

bool ExitConfirmation::intercept_close(const LiveWork& live, bool close_requested, bool smoke_running) {
    // Once confirmed_ is set, the close passes even if work is still reported live.
    if (!exit_needs_confirmation(live) || !close_requested || confirmed_ || smoke_running) return false;
    open_ = true;
    return true;
}

void ExitConfirmation::stop_and_exit(ApplicationConnections& connections) { connections.shutdown(); }

ExitConfirmation::Sequence ExitConfirmation::run_exit_sequence(ApplicationConnections& connections,
                                                               UpdateChecker& updates) {
    // Needs an open dialog or a requested installation, and stays idle until shutdown has begun
    // and no live work remains, so it can be called every frame.
    if ((!open_ && !install_requested_) || !connections.shutting_down() || connections.has_live_work())
        return Sequence::Idle;
    auto started = updates.launch_installer_on_exit();
    if (!started) {
        open_ = false;
        install_requested_ = false;
        updates.show_installer_failure(started.error());
        return Sequence::InstallerFailed;
    }
    confirmed_ = true;
    return Sequence::Close;
}

}  // namespace vantoril::app
