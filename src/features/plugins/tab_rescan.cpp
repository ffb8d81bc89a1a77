/*
 * Brings a workspace's plugin list in line with its tab folders. A rescan first reads all the
 * manifests, then prunes plugins by the folder names found, then goes through the entries: a
 * plugin linked to the folder is updated in place, and otherwise a new one is appended if its name
 * is free and the list has room. Problems with single folders are gathered as messages and do not
 * stop the rest. Saving and refreshing the views come last and happen only when something was
 * added, updated or removed.
 */
#include "features/plugins/tab_rescan.h"

#include <fmt/format.h>

#include <algorithm>
#include <vector>

#include "core/room_agents.h"
#include "features/plugins/plugin_consent.h"
#include "features/plugins/plugin_definitions.h"
#include "features/plugins/tab_manifests.h"
#include "storage/workspace_operations.h"

namespace vantoril::plugins {
namespace {

// The fields a tab.json decides: name, command, args, env, url, panel, private.
bool same_tab_fields(const storage::WorkspacePlugin& plugin, const storage::WorkspacePlugin& from_file) {
    // A field copied from the file in the rescan must be compared here too, or a change to it
    // alone would go unnoticed.
    return plugin.server == from_file.server && plugin.url == from_file.url && plugin.panel == from_file.panel &&
           plugin.private_ == from_file.private_;
}

// The returned pointer points into the plugin vector, so it holds only until a plugin is added or
// removed.
storage::WorkspacePlugin* find_by_manifest(storage::Workspace& workspace, std::string_view folder) {
    for (auto& plugin : workspace.plugins)
        if (plugin.manifest == folder) return &plugin;
    return nullptr;
}

storage::WorkspacePlugin* find_by_name(storage::Workspace& workspace, std::string_view name) {
    for (auto& plugin : workspace.plugins)
        if (plugin.server.name == name) return &plugin;
    return nullptr;
}

}  // namespace

Result<std::string> rescan_workspace_plugin_tabs(PluginToolContext& context, std::size_t index) {
    if (index >= context.settings.workspaces.size()) return fail(std::string(kCallerWorkspaceGoneText));
    const std::filesystem::path folder = context.settings.workspaces[index].directory;
    const std::vector<TabManifestEntry> entries = read_tab_manifests(folder);

    std::size_t added = 0, updated = 0, removed = 0;
    std::vector<std::string> messages;
    {
        storage::Workspace& workspace = context.settings.workspaces[index];
        const auto before = workspace.plugins.size();
        // Entries whose tab.json could not be read still keep their plugin.
        std::vector<std::string> names;
        // Taken from the folders, not from the manifests' contents, so a broken file does not look
        // like a deleted folder.
        for (const TabManifestEntry& e : entries) names.push_back(tab_folder_name(e.folder));
        window::prune_removed_plugin_tabs(workspace.plugins, names);
        // Counted by the change in size, so this has to come before any plugin is added.
        removed = before - workspace.plugins.size();
    }

    for (const TabManifestEntry& entry : entries) {
        const std::string name = tab_folder_name(entry.folder);
        if (!entry.manifest.ok()) {
            messages.push_back(fmt::format("{}/tab.json: {}", name, entry.manifest.error()));
            continue;
        }
        auto converted = tab_manifest_to_plugin(*entry.manifest, folder, name);
        if (!converted.ok()) {
            messages.push_back(fmt::format("{}/tab.json: {}", name, converted.error()));
            continue;
        }
        storage::WorkspacePlugin from_file = std::move(*converted);

        storage::Workspace& workspace = context.settings.workspaces[index];
        // The link is the folder name, not the plugin's name, so a tab.json that changes its name
        // updates the same plugin instead of adding a second.
        if (storage::WorkspacePlugin* linked = find_by_manifest(workspace, name)) {
            if (same_tab_fields(*linked, from_file)) continue;
            // The digest must be taken before the server is overwritten, as it is the only record
            // of the earlier launch. A change that leaves it equal, such as one to the panel
            // alone, asks for no new approval.
            const std::string approved_before = plugin_launch_digest(linked->server);
            linked->server = from_file.server;
            linked->url = from_file.url;
            linked->panel = from_file.panel;
            linked->private_ = from_file.private_;
            // A changed launch from a file waits for the person's approval.
            if (!linked->server.command.empty() && plugin_launch_digest(linked->server) != approved_before)
                require_plugin_approval(*linked);
            ++updated;
            continue;
        }
        // Names are unique among added tabs: when folders "a" and "b" both call their plugin
        // "Notes" and neither is linked yet, "a" comes first in the order and gets it.
        if (const storage::WorkspacePlugin* named = find_by_name(workspace, from_file.server.name)) {
            if (named->manifest.empty())
                messages.push_back(fmt::format("{}: a plugin named \"{}\" was added by hand; remove it to use the file",
                                               name, from_file.server.name));
            continue;
        }
        // Checked for each new plugin, since earlier entries of this loop may have filled the
        // list; updates above are not held back by it.
        if (workspace.plugins.size() >= kMaxWorkspacePlugins) {
            messages.push_back(fmt::format("{}: workspace plugin limit reached", name));
            continue;
        }
        // The identity is taken only after every check has passed, so a refused folder uses none
        // up.
        from_file.id = storage::take_next_identity(context.settings);
        from_file.manifest = name;
        from_file.enabled = true;
        // Code a checked-out file names does not start before the person approves it.
        if (!from_file.server.command.empty()) require_plugin_approval(from_file);
        context.settings.workspaces[index].plugins.push_back(std::move(from_file));
        ++added;
    }

    std::string summary = fmt::format("{} added, {} updated, {} removed", added, updated, removed);
    if (!messages.empty()) {
        summary += " \xC2\xB7 ";
        for (std::size_t i = 0; i < messages.size(); ++i) summary += (i ? "; " : "") + messages[i];
    }
    // Messages alone change nothing in the settings, so they are returned without a save.
    if (added + updated + removed == 0) return summary;
    Result<void> saved;
    if (context.storage_writable && !context.smoke_running && context.save) saved = context.save();
    // Refreshed before the save's result is looked at, because the list in memory has changed
    // either way.
    refresh_plugin_views(context);
    // The changes stay in memory; the failure is the save's own.
    if (!saved.ok()) return saved.failure();
    return summary;
}

std::string rescan_all_workspace_plugin_tabs(PluginToolContext& context) {
    std::string notice;
    // Each failure replaces the one before in the notice line.
    for (std::size_t i = 0; i < context.settings.workspaces.size(); ++i)
        if (auto summary = rescan_workspace_plugin_tabs(context, i); !summary.ok())
            notice = std::string(kTabFilesUnreadablePrefix) + summary.error();
    return notice;
}

}  // namespace vantoril::plugins
