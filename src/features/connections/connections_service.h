#pragma once
// The application connections of the window: the desktop owner with its
// per-frame steps, the page's state, and the agents' application tool calls
// handed to the owner and answered when their jobs are drained.
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/application_tools.h"
#include "features/connections/application_connections.h"
#include "features/connections/connections_page.h"
#include "features/connections/desktop_owner.h"
#include "features/connections/host_connections.h"

namespace vantoril::connections {

// What one frame reconciles: every workspace of the settings and the agents
// at their desks.
struct ConnectionsFrame {
    std::vector<std::uint64_t> workspace_ids;
    std::vector<AgentPresence> agents;
};

class ConnectionsService final : public app::ApplicationConnections, public core::ApplicationTools {
public:
    explicit ConnectionsService(std::unique_ptr<DesktopOwner> owner);

    // Sync, presence, poll, then the drain; true while background work remains.
    bool frame_step(const ConnectionsFrame& frame);

    // Live sidecars or operations; once stopping, any job, deferred clean-up
    // or registry write still to come.
    bool has_live_work() const override;
    bool has_live_session() const override { return owner_->has_live_session(); }
    bool shutting_down() const override { return owner_->shutting_down(); }
    void shutdown() override { owner_->shutdown_application_runtime(); }

    Result<std::uint64_t> submit_tool_call(core::ApplicationToolRequest request) override;
    std::vector<core::ApplicationToolAnswer> take_finished_tool_calls() override;

    DesktopOwner& owner() { return *owner_; }
    const DesktopOwner& owner() const { return *owner_; }
    ConnectionsPageState& page() { return page_; }
    // What viewers of shared workspaces read and run of the connections.
    HostConnections& host_documents() { return host_; }

private:
    std::unique_ptr<DesktopOwner> owner_;
    ConnectionsPageState page_;
    HostConnections host_{*owner_};
    std::set<std::uint64_t> tool_jobs_;
    std::vector<core::ApplicationToolAnswer> finished_;
};

}  // namespace vantoril::connections
