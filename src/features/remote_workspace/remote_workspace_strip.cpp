/*
 * Turns the host's synchronised documents into the strip's tabs and a tab click back into a view
 * selector. The path starts at encode_document_selector_json, whose text is the key under which a
 * document is held; the workspace document is looked up by it and its plugins are read into tabs.
 * remote_active_tab and remote_selector_for_tab are each other's reverse for the tabs the strip
 * holds, and both need the current plugin list. A click and the next request meet in last_refresh:
 * choose_remote_tab clears it and take_remote_refresh sets it again.
 */
#include "features/remote_workspace/remote_workspace_strip.h"

#include "core/shared_document_entries.h"
#include "json/record.h"
#include "json/writer.h"
#include "workspace_net/remote_documents.h"

namespace vantoril::window {

// These words become part of the documents' keys, so changing one also changes which stored
// document a lookup finds.
std::string_view document_surface_word(DocumentSurface surface) {
    switch (surface) {
    case DocumentSurface::Notifications: return "notifications";
    case DocumentSurface::GitChanges: return "git_changes";
    case DocumentSurface::GitDiff: return "git_diff";
    case DocumentSurface::Manager: return "manager";
    case DocumentSurface::Workspace: return "workspace";
    case DocumentSurface::Conversation: return "conversation";
    case DocumentSurface::Diagnostics: return "diagnostics";
    case DocumentSurface::Provider: return "provider";
    case DocumentSurface::Approvals: return "approvals";
    case DocumentSurface::Plans: return "plans";
    case DocumentSurface::Plan: return "plan";
    case DocumentSurface::Terminal: return "terminal";
    case DocumentSurface::Connections: return "connections";
    case DocumentSurface::Folders: return "folders";
    case DocumentSurface::Plugin: return "plugin";
    case DocumentSurface::Image: return "image";
    }
    // Reached only by a value outside the enumerators; it then reads as the workspace surface.
    return "workspace";
}

// Equal text means the same document, so the order of the keys matters as much as their values. A
// terminal with agent 7 and scroll 20 gives {"surface":"terminal","agent":7,"scroll":20}; at
// scroll 0 it is a different key, and so a different document.
std::string encode_document_selector_json(const Document& document) {
    json::TextWriter w(json::TextForm::Compact);
    w.begin_object();
    w.key("surface");
    w.string(document_surface_word(document.surface));
    switch (document.surface) {
    case DocumentSurface::GitDiff:
    case DocumentSurface::Folders:
        w.key("path");
        w.string(document.path);
        break;
    case DocumentSurface::Conversation:
    case DocumentSurface::Diagnostics:
    case DocumentSurface::Provider:
    case DocumentSurface::Approvals:
        w.key("agent");
        w.u64(document.agent);
        break;
    case DocumentSurface::Plan:
        w.key("name");
        w.string(document.name);
        break;
    case DocumentSurface::Terminal:
        w.key("agent");
        w.u64(document.agent);
        w.key("scroll");
        w.u64(document.scroll);
        break;
    case DocumentSurface::Plugin:
        w.key("plugin");
        w.u64(document.plugin);
        break;
    case DocumentSurface::Image:
        w.key("agent");
        w.u64(document.agent);
        w.key("path");
        w.string(document.path);
        break;
    // The remaining surfaces have no members: "surface" alone makes their key, and anything set in
    // the other fields of the Document is ignored.
    default: break;
    }
    w.end_object();
    return w.take();
}

// The pointer leads into the map, so it holds only as long as that entry does.
const json::Value* remote_workspace_document(const RemoteDocuments& documents) {
    auto it = documents.find(encode_document_selector_json(Document{DocumentSurface::Workspace}));
    return it == documents.end() ? nullptr : &it->second;
}

std::vector<RemotePluginTab> remote_plugin_tabs(const RemoteDocuments& documents) {
    std::vector<RemotePluginTab> out;
    const json::Value* document = remote_workspace_document(documents);
    if (!document || !document->is_object()) return out;
    const json::Value* plugins = document->find("plugins");
    // A workspace document that is absent or of another shape gives an empty list, not an error.
    if (!plugins || !plugins->is_array()) return out;
    // Each entry on its own: one that does not read is skipped.
    for (const auto& element : plugins->as_array())
        if (auto tab = read_id_and_name_entry(element)) out.push_back({tab->first, std::move(tab->second)});
    return out;
}

std::vector<ExtraTab> remote_extra_tabs(std::span<const RemotePluginTab> plugins) {
    std::vector<ExtraTab> out;
    out.reserve(plugins.size());
    for (const RemotePluginTab& plugin : plugins) out.push_back({plugin_tab_view(plugin.id), plugin.name});
    return out;
}

std::optional<CentralView> remote_active_tab(const RemoteViewSelector& selector,
                                             std::span<const RemotePluginTab> plugins) {
    switch (selector.kind) {
    case RemoteViewKind::Campus: return core::pages::kCampus;
    case RemoteViewKind::Tasks: return core::pages::kManagerTasks;
    case RemoteViewKind::Managers: return core::pages::kManagers;
    case RemoteViewKind::Plans: return core::pages::kPlans;
    case RemoteViewKind::PluginPanel:
        // The id must still be in the host's list, so a plugin panel whose plugin has gone marks
        // no tab as active.
        for (const RemotePluginTab& plugin : plugins)
            if (plugin.id == selector.plugin) return plugin_tab_view(plugin.id);
        return std::nullopt;
    case RemoteViewKind::Other: return std::nullopt;
    }
    return std::nullopt;
}

std::optional<RemoteViewSelector> remote_selector_for_tab(CentralView tab, std::span<const RemotePluginTab> plugins) {
    if (tab.page == core::pages::kCampus) return RemoteViewSelector{RemoteViewKind::Campus, 0};
    if (tab.page == core::pages::kManagerTasks) return RemoteViewSelector{RemoteViewKind::Tasks, 0};
    if (tab.page == core::pages::kManagers) return RemoteViewSelector{RemoteViewKind::Managers, 0};
    if (tab.page == core::pages::kPlans) return RemoteViewSelector{RemoteViewKind::Plans, 0};
    // The same check against the held plugins as in remote_active_tab: a tab whose plugin has left
    // the list gives no selector.
    if (auto plugin = plugin_of_tab(tab))
        for (const RemotePluginTab& held : plugins)
            if (held.id == *plugin) return RemoteViewSelector{RemoteViewKind::PluginPanel, held.id};
    return std::nullopt;
}

void choose_remote_tab(RemoteWorkspaceView& view, CentralView tab, std::span<const RemotePluginTab> plugins) {
    auto selector = remote_selector_for_tab(tab, plugins);
    // An unknown tab changes nothing, not even the refresh time.
    if (!selector) return;
    view.selector = *selector;
    view.selector_copy = *selector;
    // Clicking the tab already shown also clears this, so it asks the host again.
    view.last_refresh.reset();
}

// Succeeds once per clearing: the first call stores `now`, and later calls return false however
// much time has passed.
bool take_remote_refresh(RemoteWorkspaceView& view, RemoteClock::time_point now) {
    if (view.last_refresh) return false;
    view.last_refresh = now;
    return true;
}

ui::ViewportCommand strip_double_click_command(bool maximised) {
    return maximised ? ui::ViewportCommand::LeaveMaximised : ui::ViewportCommand::Maximise;
}

}  // namespace vantoril::window
