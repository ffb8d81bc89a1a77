#pragma once
// The Plans section of a remote workspace: the plans page drawn from the
// host's documents, its changes sent to the host one at a time.
#include <memory>

#include "core/remote_sections.h"

namespace vantoril::plans::view {

std::unique_ptr<window::RemoteSectionView> make_remote_plans_view();

}  // namespace vantoril::plans::view
