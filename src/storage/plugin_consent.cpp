/*
 * Ties a plugin's permission to start to a digest of its launch. Approval stores the current
 * digest and later checks compute it afresh, so an edited command or argument puts an approved
 * plugin back to waiting with no explicit reset.
 */
#include "storage/plugin_consent.h"

#include "base/sha256.h"
#include "json/value.h"
#include "json/writer.h"

namespace vantoril::storage {

std::string plugin_launch_digest(const PluginServer& server) {
    json::Array args;
    for (const auto& arg : server.args) args.push_back(json::Value(arg));
    json::Array names;
    // The map iterates in name order, so insertion order cannot alter the digest; a changed value
    // alone keeps the approval.
    for (const auto& [name, value] : server.env) names.push_back(json::Value(name));
    json::Array launch;
    launch.push_back(json::Value(server.command));
    launch.push_back(json::Value(std::move(args)));
    launch.push_back(json::Value(std::move(names)));
    return std::string(kLaunchDigestPrefix) + base::sha256_hex(json::write_compact(json::Value(std::move(launch))));
}

PluginConsent plugin_consent(const WorkspacePlugin& plugin) {
    // An absent value means owned, whereas "none" is a present value that equals no digest, as
    // digests begin with "sha256:".
    if (!plugin.approved_launch) return PluginConsent::Owned;
    if (plugin.approved_launch == plugin_launch_digest(plugin.server)) return PluginConsent::Approved;
    return PluginConsent::Waiting;
}

bool plugin_may_start(const WorkspacePlugin& plugin) {
    return plugin_consent(plugin) != PluginConsent::Waiting;
}

bool plugin_command_may_start(const WorkspacePlugin& plugin) {
    return plugin.enabled && !plugin.server.command.empty() && plugin_may_start(plugin);
}

void approve_plugin_launch(WorkspacePlugin& plugin) {
    plugin.approved_launch = plugin_launch_digest(plugin.server);
}

void require_plugin_approval(WorkspacePlugin& plugin) {
    // An owned plugin has no stored value, so it too becomes waiting here.
    if (plugin_consent(plugin) != PluginConsent::Approved) plugin.approved_launch = std::string(kLaunchNotApproved);
}

}  // namespace vantoril::storage
