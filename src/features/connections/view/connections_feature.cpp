#include "features/connections/view/connections_feature.h"

#include <string>

namespace vantoril::app {

void register_connections(core::Registry& registry) {
    registry.add_page({std::string(core::pages::kApplicationConnections),
                       {},
                       window::EmptyState{"Application connections",
                                          "Application connections: the applications connected to this computer and "
                                          "their sessions will show here."},
                       {}});
}

}  // namespace vantoril::app
