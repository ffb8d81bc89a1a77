#pragma once
// Leaving the window while agents, terminals or connections still run.
#include <string>

namespace vantoril::app {

class ApplicationConnections;
class UpdateChecker;

struct LiveWork {
    bool terminal_running = false;
    bool terminal_start_pending = false;
    bool agent_running = false;
    bool installer_running = false;
    bool connection_session_live = false;
    bool connection_runtime_busy = false;  // live sidecars, sessions or operations
};

bool exit_needs_confirmation(const LiveWork& live);

class ExitConfirmation {
public:
    // The frame's close check: true when the pending close must be cancelled
    // (the dialog then opens).
    bool intercept_close(const LiveWork& live, bool close_requested, bool smoke_running);

    // "Keep working".
    void keep_working() { open_ = false; }
    // "Stop and exit": stops the application connections.
    void stop_and_exit(ApplicationConnections& connections);

    enum class Sequence { Idle, Close, InstallerFailed };
    // The exit sequence: once the connections have stopped, starts a prepared
    // installer and lets the window close.
    Sequence run_exit_sequence(ApplicationConnections& connections, UpdateChecker& updates);

    // "Close Polvane and install": the connections stop, then the exit
    // sequence starts the installer and closes the window.
    void request_installation() { install_requested_ = true; }
    bool installation_requested() const { return install_requested_; }

    bool open() const { return open_; }
    bool confirmed() const { return confirmed_; }

private:
    bool open_ = false;
    bool confirmed_ = false;
    bool install_requested_ = false;
};

}  // namespace vantoril::app
