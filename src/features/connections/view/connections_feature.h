#pragma once
// The application connections feature: its page over the central area and
// its frame step, which runs the desktop owner once a frame.
#include <cstdint>
#include <functional>
#include <vector>

#include "core/registry.h"
#include "features/connections/application_connections.h"
#include "features/connections/connections_service.h"

namespace vantoril::app {

// What the feature works on, read fresh each frame.
struct ConnectionsContext {
    connections::ConnectionsFrame frame;
    std::uint64_t workspace_id = 0;  // the selected workspace; 0 for none
    std::vector<connections::WorkspaceAgentChoice> agents;  // of the selected workspace
};

// Registers the page and the step. `connections`, `service` and `registry`
// outlive the registration; `service` is `connections` when the real ones
// run. Without a service the page shows its empty state and the step only
// looks again while `connections` has live work.
// `answer_effects` hands the finished effects of the step to the tool calls
// that wait for them.
void register_connections(core::Registry& registry, ApplicationConnections& connections,
                          connections::ConnectionsService* service, std::function<ConnectionsContext()> context,
                          std::function<void(ui::Frame&)> answer_effects);

}  // namespace vantoril::app
