#pragma once
// The Host settings section of a remote workspace view: the workspace's name
// and project folder as a draft, the host's folder browser for the folder,
// the whole Workspace document as a tree and the workspace's deletion.
#include <memory>

#include "core/remote_sections.h"

namespace vantoril::window::view {

std::unique_ptr<RemoteSectionView> make_remote_settings_section();

}  // namespace vantoril::window::view
