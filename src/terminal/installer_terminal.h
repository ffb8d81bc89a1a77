#pragma once
// Provider installers in a terminal of their own: what the installer prints
// is kept as its screen, and a stop ends its whole process tree.
#include <memory>

#include "base/result.h"
#include "providers/install_plan.h"
#include "providers/maintenance.h"

namespace vantoril::terminal {

Result<std::unique_ptr<providers::InstallerProcess>> start_installer_terminal(const providers::InstallPlan& plan);

}  // namespace vantoril::terminal
