#pragma once
// The person's consent before a plugin's code runs (kept with the plugin's
// record), and what a refused start says.
#include <string_view>

#include "storage/plugin_consent.h"

namespace vantoril::plugins {

using storage::approve_plugin_launch;
using storage::kLaunchDigestPrefix;
using storage::kLaunchNotApproved;
using storage::plugin_command_may_start;
using storage::plugin_consent;
using storage::plugin_launch_digest;
using storage::plugin_may_start;
using storage::PluginConsent;
using storage::require_plugin_approval;

inline constexpr std::string_view kPluginAwaitingApprovalText =
    "The plugin is waiting for approval: it starts once the person approves its launch on the plugin's tab";

}  // namespace vantoril::plugins
