/*
 * Holds one process-wide host pointer, null until the setter stores one; the host is not owned
 * here.
 */
#include "desks/plugin_tool_host.h"

namespace vantoril::window {
namespace {

PluginToolHost*& installed_host() {
    static PluginToolHost* host = nullptr;
    return host;
}

}  // namespace

void set_plugin_tool_host(PluginToolHost* host) { installed_host() = host; }

PluginToolHost* plugin_tool_host() { return installed_host(); }

}  // namespace vantoril::window
