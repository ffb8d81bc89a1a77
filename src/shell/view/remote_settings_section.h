#pragma once
// The Host settings section of a remote workspace view: the workspace's name
// and project folder as a draft, the host's folder browser for the folder,
// the whole Workspace document as a tree and the workspace's deletion.
#include <memory>
#include <vector>

#include "core/remote_sections.h"
#include "json/value.h"
#include "workspace_net/remote_actions.h"

namespace vantoril::window::view {

std::unique_ptr<RemoteSectionView> make_remote_settings_section();

// The body of "Delete workspace": its sentence and a button, enabled while the
// view is connected and the host allows administration, that queues the
// deletion at the workspace document's revision.
void delete_workspace_on_host_section(bool connected, bool administration, const json::Value& workspace,
                                      std::vector<workspace_net::Action>& actions);

}  // namespace vantoril::window::view
