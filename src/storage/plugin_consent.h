#pragma once
// The person's consent before a plugin's code runs. A plugin that an agent
// registered or updated, or that a tab manifest added or changed, waits until
// the person approves its exact launch: command, arguments and the names of
// its environment variables. The approval is kept with the plugin as a digest
// of that launch, so a changed launch is asked for again.
#include <string>
#include <string_view>

#include "storage/plugin_records.h"
#include "storage/workspace.h"

namespace vantoril::storage {

inline constexpr std::string_view kLaunchDigestPrefix = "sha256:";
// Stored while no launch is approved.
inline constexpr std::string_view kLaunchNotApproved = "none";

enum class PluginConsent {
    Owned,     // the person's own plugin
    Approved,  // its current launch was approved
    Waiting,   // nothing approved, or another launch
};

// "sha256:" and the hex digest of [command, [args...], [env names...]] as compact JSON.
std::string plugin_launch_digest(const PluginServer& server);
PluginConsent plugin_consent(const WorkspacePlugin& plugin);
bool plugin_may_start(const WorkspacePlugin& plugin);
// Whether the plugin's command may be started now, by the program or by an
// agent's provider: it is enabled, has a command and does not wait for approval.
bool plugin_command_may_start(const WorkspacePlugin& plugin);

// The person approves the plugin's current launch.
void approve_plugin_launch(WorkspacePlugin& plugin);
// An agent or a tab manifest set this launch: it waits unless this very
// launch is approved already.
void require_plugin_approval(WorkspacePlugin& plugin);

}  // namespace vantoril::storage
