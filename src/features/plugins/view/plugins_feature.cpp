#include "features/plugins/view/plugins_feature.h"

#include <string>

#include "core/plugin_environment.h"
#include "features/plugins/plugin_environment.h"

namespace vantoril::app {

void register_plugins(core::Registry& registry) {
    // Every agent and terminal desk starts with its workspace's plugin entries.
    core::set_plugin_environment_entries(
        [](const storage::Workspace& workspace) { return plugins::add_plugin_env_entries(workspace, {}); });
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
