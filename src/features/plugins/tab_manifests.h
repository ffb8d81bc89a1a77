#pragma once
// Tab manifests: a tab.json in a folder under .polvane/tabs of the workspace
// folder defines a plugin tab (a program, a web page, or both). The scan reads
// them without following a symbolic link anywhere beneath the workspace folder.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "platform/unique_fd.h"
#include "storage/plugin_records.h"

namespace vantoril::plugins {

inline constexpr std::string_view kTabFoldersPath = ".polvane/tabs";
inline constexpr std::size_t kMaxTabFolders = 32;

struct TabManifestEntry {
    std::string folder;                      // ".polvane/tabs/<folder name>"
    Result<storage::TabManifest> manifest;   // or why its tab.json cannot be used
};

// The tab folders holding a regular tab.json, sorted by `folder` in byte
// order, the first 32. A workspace whose tab folder cannot be listed has none.
std::vector<TabManifestEntry> read_tab_manifests(const std::filesystem::path& workspace);

// The folder name of an entry's `folder` (".polvane/tabs/<name>"): what a
// plugin's `manifest` holds.
std::string tab_folder_name(std::string_view folder);

// One entry of the open .polvane/tabs folder: nothing unless it is a folder
// (not a link) holding a regular tab.json (not a link); else its manifest, the
// read's system message, or "tab.json is not valid: " and the reader's message.
std::optional<TabManifestEntry> read_tab_folder_manifest(const platform::UniqueFd& tabs, std::string_view name);

// Each argument that is not an option ("-...") and names a regular file in the
// tab folder becomes that file's full path; every other stays as written.
std::vector<std::string> resolve_plugin_arguments(const std::filesystem::path& tab_folder,
                                                  const std::vector<std::string>& args);

// The plugin a manifest defines for the tab folder `folder_name`: its name,
// command and address trimmed, its arguments resolved in that folder, its
// panel and private flags; checked by the rules of a workspace plugin.
Result<storage::WorkspacePlugin> tab_manifest_to_plugin(const storage::TabManifest& manifest,
                                                        const std::filesystem::path& workspace,
                                                        std::string_view folder_name);

}  // namespace vantoril::plugins
