#pragma once
// The workspace network in the window: the host link that serves this
// computer's shared workspaces and the viewer links to workspaces of the
// account's other computers, each on a thread of its own. Polled every frame
// with the account's discovery, whose remote workspace rows open its viewers.
#include <memory>
#include <optional>
#include <string>

#include "document_sync/viewer_link.h"
#include "features/remote_workspace/remote_workspace_link.h"
#include "platform/environment.h"

namespace vantoril::account {
class DiscoveryHandle;
struct ProductApiSession;
}  // namespace vantoril::account
namespace vantoril::ui {
class RepaintScheduler;
}

namespace vantoril::app {

class PeerService {
public:
    virtual ~PeerService() = default;
    // A gateway is configured: sharing can run.
    virtual bool has_gateway() const = 0;
    virtual bool has_host_link() const = 0;
    // Starts (or keeps) the viewer link to the workspace of `row_key` and makes it the active one.
    virtual void open_remote_workspace_viewer(const std::string& row_key, const std::string& display_name) = 0;
    // Every frame: asks discovery for the host context every 2 seconds, starts
    // or restarts the host link, and starts viewer links for online workspaces.
    virtual void frame_step(account::DiscoveryHandle& discovery,
                            const std::optional<account::ProductApiSession>& session,
                            ui::RepaintScheduler& repaint) = 0;
    // The active viewer's state label; empty when no viewer is open.
    virtual std::string active_label() const = 0;
    // The row key of the active viewer's workspace; empty when none is open.
    virtual std::string active_key() const = 0;
    // The active viewer link (its documents, requests and commands); null when no viewer is open.
    virtual document_sync::ViewerLink* active_viewer() = 0;
    // The active link's serial: a new link for the same workspace has another.
    virtual std::uint64_t active_serial() const = 0;
    // The window goes back to the local workspace; the link keeps running.
    virtual void close_active() = 0;
    // The host side's views and commands, shared with the links that serve viewers.
    virtual RemoteHostBridge& host_bridge() = 0;
    virtual void shut_down() = 0;
};

// The gateway address from POLVANE_WORKSPACE_GATEWAY_URL, or the maker's default.
std::unique_ptr<PeerService> make_peer_service(const platform::EnvLookup& env);

}  // namespace vantoril::app
