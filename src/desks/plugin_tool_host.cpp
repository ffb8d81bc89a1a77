#include "desks/plugin_tool_host.h"

namespace vantoril::window {
namespace {

std::shared_ptr<PluginToolHost>& installed_host() {
    static std::shared_ptr<PluginToolHost> host;
    return host;
}

}  // namespace

void set_plugin_tool_host(std::shared_ptr<PluginToolHost> host) { installed_host() = std::move(host); }

PluginToolHost* plugin_tool_host() { return installed_host().get(); }

}  // namespace vantoril::window
