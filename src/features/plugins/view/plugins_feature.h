#pragma once
// The plugins feature: the plugins page and a plugin's tab, both showing
// their empty states until the plugins' panels exist, and the plugin entries
// of every agent's and terminal's launch environment.
#include "core/registry.h"

namespace vantoril::app {

void register_plugins(core::Registry& registry);

}  // namespace vantoril::app
