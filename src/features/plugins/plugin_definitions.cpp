/*
 * Checks one plugin entry against the server rules, the page rules or both, depending on whether
 * it has an address and a command, and registers that check as a callback with the settings
 * validation.
 */
#include "features/plugins/plugin_definitions.h"

#include "storage/settings_validation.h"

namespace vantoril::plugins {
namespace {

bool page_address_valid(std::string_view url) {
    return (url.starts_with("http://") || url.starts_with("https://")) && url.size() <= kPageAddressBytes;
}

}  // namespace

Result<void> validate_workspace_plugin_entry(const storage::WorkspacePlugin& plugin) {
    if (plugin.url.empty()) return validate_plugin_server(plugin.server);
    VANTORIL_TRY(validate_plugin_name(plugin.server.name));
    if (!page_address_valid(plugin.url)) return fail("A web page tab needs an http:// or https:// address");
    // A page tab without a command has no server part left to check.
    if (plugin.server.command.empty()) return {};
    return validate_plugin_server(plugin.server);
}

void install_workspace_plugin_entry_check() { storage::set_workspace_plugin_entry_check(&validate_workspace_plugin_entry); }

}  // namespace vantoril::plugins
