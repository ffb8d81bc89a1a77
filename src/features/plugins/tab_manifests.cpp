/*
 * Finds the plugin tabs that a workspace's folders define and turns a parsed manifest into a
 * plugin record. read_tab_manifests opens the tabs folder, keeps the entries open_tab_folder
 * accepts, sorts and caps them, then reads each one through read_tab_folder_manifest. A folder
 * without a regular tab.json yields nothing, while a tab.json that is there but cannot be read or
 * parsed yields an entry carrying the error, so a caller can tell the two apart.
 * tab_manifest_to_plugin is a separate later step and changes no settings.
 */
#include "features/plugins/tab_manifests.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <system_error>
#include <utility>

#include "base/text.h"
#include "features/plugins/plugin_definitions.h"
#include "json/record.h"
#include "platform/directory_files.h"
#include "storage/settings_json.h"

namespace vantoril::plugins {
namespace {

constexpr std::string_view kManifestFile = "tab.json";
// The whole file (read_file_at reads one byte past its limit).
constexpr std::uint64_t kWholeManifest = std::numeric_limits<std::uint64_t>::max() - 1;

// The label can differ from the name on disk when that is not valid UTF-8, so folders are opened
// by the raw name and the label serves for sorting and reporting.
std::string tab_folder_label(std::string_view name) { return std::string(kTabFoldersPath) + "/" + json::lossy_utf8(name); }

// The folder itself and its tab.json are looked at without following links,
// so neither can lead out of the workspace's tab folder.
std::optional<platform::UniqueFd> open_tab_folder(const platform::UniqueFd& tabs, std::string_view name) {
    auto entry = platform::stat_entry_nofollow(tabs, name);
    if (!entry || entry->kind != platform::DirEntryKind::directory) return std::nullopt;
    auto folder = platform::open_subdirectory_nofollow(tabs, name);
    if (!folder) return std::nullopt;
    // Looked up relative to the descriptor just opened, not by path, so the file checked here and
    // the one read later belong to the same folder.
    auto manifest = platform::stat_entry_nofollow(*folder, kManifestFile);
    if (!manifest || manifest->kind != platform::DirEntryKind::regular) return std::nullopt;
    return std::move(*folder);
}

Result<platform::UniqueFd> open_tabs_folder(const std::filesystem::path& workspace) {
    auto polvane = VANTORIL_TRY(platform::open_directory_nofollow(workspace / ".polvane"));
    return platform::open_subdirectory_nofollow(polvane, "tabs");
}

Result<storage::TabManifest> read_manifest_file(const platform::UniqueFd& folder) {
    auto file = VANTORIL_TRY(platform::read_file_at(folder, kManifestFile, kWholeManifest));
    auto manifest = storage::read_tab_manifest(file.bytes);
    if (!manifest) return fail("tab.json is not valid: " + manifest.error());
    return manifest;
}

}  // namespace

std::optional<TabManifestEntry> read_tab_folder_manifest(const platform::UniqueFd& tabs, std::string_view name) {
    auto folder = open_tab_folder(tabs, name);
    if (!folder) return std::nullopt;
    // From here on a failure stays inside the entry instead of dropping it; the rescan relies on
    // this to keep the plugin of a folder whose tab.json is broken.
    return TabManifestEntry{tab_folder_label(name), read_manifest_file(*folder)};
}

// Text after the last slash: ".polvane/tabs/notes" gives "notes", and a text without a slash is
// returned whole.
std::string tab_folder_name(std::string_view folder) {
    const auto slash = folder.rfind('/');
    return std::string(slash == std::string_view::npos ? folder : folder.substr(slash + 1));
}

std::vector<TabManifestEntry> read_tab_manifests(const std::filesystem::path& workspace) {
    auto tabs = open_tabs_folder(workspace);
    if (!tabs) return {};
    // Listed without a limit, because the cap has to apply to the sorted folders and not to
    // whatever order the directory gives.
    auto names = platform::list_directory_names(*tabs, std::numeric_limits<std::size_t>::max(),
                                                [](std::string_view) { return true; });
    if (!names) return {};

    // Which folders count depends only on their tab.json being there, so the
    // 32 kept are chosen before any manifest is read.
    struct Candidate {
        std::string label;
        std::string name;
    };
    std::vector<Candidate> candidates;
    // The label is built before the name is moved: a braced list is evaluated left to right.
    for (auto& name : names->names)
        if (open_tab_folder(*tabs, name)) candidates.push_back({tab_folder_label(name), std::move(name)});
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate& a, const Candidate& b) { return a.label < b.label; });
    if (candidates.size() > kMaxTabFolders) candidates.resize(kMaxTabFolders);

    std::vector<TabManifestEntry> entries;
    // Each folder is opened and checked again, so one that went since the first pass is left out
    // and no later candidate takes its place.
    for (const auto& candidate : candidates)
        if (auto entry = read_tab_folder_manifest(*tabs, candidate.name)) entries.push_back(std::move(*entry));
    return entries;
}

std::vector<std::string> resolve_plugin_arguments(const std::filesystem::path& tab_folder,
                                                  const std::vector<std::string>& args) {
    std::vector<std::string> resolved;
    resolved.reserve(args.size());
    for (const auto& arg : args) {
        if (!arg.empty() && arg.front() == '-') {
            resolved.push_back(arg);
            continue;
        }
        // An empty argument joins to the folder itself, which is no regular file, so it stays
        // empty. "server.py" becomes the full path if that file exists; "8080" stays as written
        // unless a file has that name.
        const std::filesystem::path joined = tab_folder / arg;
        // With an error code the check does not throw on a file system error; it gives false and
        // the argument is kept.
        std::error_code error;
        resolved.push_back(std::filesystem::is_regular_file(joined, error) ? joined.string() : arg);
    }
    return resolved;
}

Result<storage::WorkspacePlugin> tab_manifest_to_plugin(const storage::TabManifest& manifest,
                                                        const std::filesystem::path& workspace,
                                                        std::string_view folder_name) {
    // The id, the manifest link and the enabled flag are not set here; the rescan fills them in
    // when it adds the plugin.
    storage::WorkspacePlugin plugin;
    plugin.url = std::string(base::trim_unicode_white_space(manifest.url));
    plugin.server.name = std::string(base::trim_unicode_white_space(manifest.name));
    plugin.server.command = std::string(base::trim_unicode_white_space(manifest.command));
    plugin.server.args = resolve_plugin_arguments(workspace / kTabFoldersPath / folder_name, manifest.args);
    plugin.server.env = manifest.env;
    plugin.panel = manifest.panel;
    plugin.private_ = manifest.private_;
    // The rules of the entry the rescan makes of it, the address's included, so
    // a tab that could not be stored is reported with its folder.
    VANTORIL_TRY(validate_workspace_plugin_entry(plugin));
    return plugin;
}

}  // namespace vantoril::plugins
