#pragma once
// The Connections section of a remote workspace: the application connections
// page over the host's "connections" document, its controls sending
// connection and registration commands to the host.
#include <cstdint>
#include <vector>

#include "core/remote_sections.h"
#include "features/connections/connections_page.h"

namespace vantoril::connections::view {

class RemoteConnectionsSection final : public window::RemoteSectionView {
public:
    std::vector<window::RemotePart> parts() const override { return {window::RemotePart::Connections}; }
    void draw(window::RemotePart part, window::RemoteSectionFrame& f) override;

private:
    std::uint64_t workspace_ = 0;
    ConnectionsPageState state_;
};

}  // namespace vantoril::connections::view
