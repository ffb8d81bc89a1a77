#include "features/plugins/view/plugins_feature.h"

#include <string>

namespace vantoril::app {

void register_plugins(core::Registry& registry) {
    registry.add_page({std::string(core::pages::kPlugins),
                       {},
                       window::EmptyState{"Plugins", "Plugins: this workspace's plugins, their servers and tabs will show here."},
                       {}});
    registry.add_page({std::string(core::pages::kPluginTab),
                       {},
                       window::EmptyState{"Plugin tab", "Plugin tab: the panel of this plugin will show here."},
                       {}});
}

}  // namespace vantoril::app
