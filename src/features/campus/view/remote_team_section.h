#pragma once
// The Team section of a remote workspace view: the host's campus drawn by
// the campus's own view with the collaboration editors on the workspace's
// graph, and beside it the host's own controls, the room list, the provider
// account for new agents, room creation and the confirmation of a room's
// deletion. Everything the person does becomes a command for the host.
#include <functional>
#include <memory>

#include "core/remote_sections.h"

namespace vantoril::campus::view {

// Draws the host's terminals and launch form in the section's panel, at the
// cursor; handed in by the composition root.
using RemoteHostControls = std::function<void(window::RemoteSectionFrame& f)>;

std::unique_ptr<window::RemoteSectionView> make_remote_team_section(RemoteHostControls host_controls);

}  // namespace vantoril::campus::view
