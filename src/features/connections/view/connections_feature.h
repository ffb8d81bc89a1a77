#pragma once
// The application connections feature: its page, showing its empty state
// until the connections' panel exists.
#include "core/registry.h"

namespace vantoril::app {

void register_connections(core::Registry& registry);

}  // namespace vantoril::app
