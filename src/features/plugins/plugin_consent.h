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

namespace vantoril::plugins {

inline constexpr std::string_view kLaunchDigestPrefix = "sha256:";
// Stored while no launch is approved.
inline constexpr std::string_view kLaunchNotApproved = "none";
inline constexpr std::string_view kPluginAwaitingApprovalText =
    "The plugin is waiting for approval: it starts once the person approves its launch on the plugin's tab";

enum class PluginConsent {
    Owned,     // the person's own plugin
    Approved,  // its current launch was approved
    Waiting,   // nothing approved, or another launch
};

// "sha256:" and the hex digest of [command, [args...], [env names...]] as compact JSON.
std::string plugin_launch_digest(const storage::PluginServer& server);
PluginConsent plugin_consent(const storage::WorkspacePlugin& plugin);
bool plugin_may_start(const storage::WorkspacePlugin& plugin);

// The person approves the plugin's current launch.
void approve_plugin_launch(storage::WorkspacePlugin& plugin);
// An agent or a tab manifest set this launch: it waits unless this very
// launch is approved already.
void require_plugin_approval(storage::WorkspacePlugin& plugin);

}  // namespace vantoril::plugins
