#pragma once
// The JSON forms of the settings records, each declared once: readers from
// text, bytes and values, value writers, compact and pretty text writers, and
// the revisions (SHA-256 of the compact text) of the records that have one.
#include <string>
#include <string_view>
#include <vector>

#include "json/record.h"
#include "base/result.h"
#include "base/sha256.h"
#include "storage/settings.h"

namespace vantoril::storage {

const json::RecordDesc& json_record(PluginServer*);
const json::RecordDesc& json_record(Tool*);
const json::RecordDesc& json_record(TabManifest*);
const json::RecordDesc& json_record(Link*);
const json::RecordDesc& json_record(LinkRule*);
const json::RecordDesc& json_record(Placement*);
const json::RecordDesc& json_record(Graph*);
const json::RecordDesc& json_record(LabelAuthor*);
const json::RecordDesc& json_record(WorkspacePlugin*);
// A graph's "rules" and a workspace's "plugins" given as arrays in parsed values.
Result<std::vector<LinkRule>> read_link_rule_list_from_array(json::Array elements);
Result<std::vector<WorkspacePlugin>> read_workspace_plugin_list_from_array(json::Array elements);
const json::RecordDesc& json_record(Workspace*);
const json::RecordDesc& json_record(LaunchProfile*);
const json::RecordDesc& json_record(ProviderAccount*);
const json::RecordDesc& json_record(ProviderSessionRecord*);
const json::RecordDesc& json_record(AccountSwitch*);
const json::RecordDesc& json_record(ConversationRuntime*);
const json::RecordDesc& json_record(ConversationProfile*);
const json::RecordDesc& json_record(RemoteWorkspaceBinding*);
const json::RecordDesc& json_record(Task*);
const json::RecordDesc& json_record(Settings*);

// Single-value readers; the settings file's plugin and tool lists and the list
// reader below go through the same record declarations element by element.
// A plugin server, object or array form, from its parsed value.
Result<PluginServer> read_plugin_server(json::Value value);
// A JSON array of plugin servers (the text of the plugins environment variable),
// read element by element; the first failure ends the whole array.
Result<std::vector<PluginServer>> read_plugin_servers(std::string_view text);
// One tool of a plugin's tool list, from its parsed value.
Result<Tool> read_tool(json::Value value);
// The bytes of a tab folder's tab.json; only white space may follow the value.
Result<TabManifest> read_tab_manifest(std::string_view bytes);

// The link kind that a buffered value names: "collaborate" or "handoff", or 0 or 1.
Result<LinkKind> match_link_kind_from_buffered(const json::Value& value);

// How the settings file reads: a link rule's array form may leave max_attempts off.
const json::ReadOptions& settings_reading();
// The whole settings document from the bytes of workspaces.json (form only).
Result<Settings> read_settings(std::string_view bytes);
// The file layout: two-space indentation, no trailing line break.
std::string write_settings_text(const Settings& settings);
std::string write_remote_workspace_binding(const RemoteWorkspaceBinding& binding);

// Compact text and its lowercase hexadecimal SHA-256.
std::string compact_text(const Workspace& record);
std::string compact_text(const LaunchProfile& record);
std::string compact_text(const ConversationProfile& record);
std::string compact_text(const ProviderSessionRecord& record);
std::string revision(const Workspace& record);
std::string revision(const LaunchProfile& record);
std::string revision(const ConversationProfile& record);
std::string revision(const ProviderSessionRecord& record);
// SHA-256 as 64 lower-case hexadecimal digits.
using base::sha256_hex;

}  // namespace vantoril::storage
