#pragma once
// A viewer's remote workspace view, window-free: the documents the host has
// synchronised (keyed by their encoded selectors), which of the workspace's
// views is shown, when its documents were last asked for, and what the
// remote workspace strip makes of them: the plugin tabs, the active tab and
// the effect of a tab click or a double click on the strip.
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "json/value.h"
#include "core/remote_sections.h"
#include "core/view_tabs.h"
#include "ui/chrome_shapes.h"

namespace vantoril::window {

// ---- document selectors

enum class DocumentSurface : std::uint8_t {
    Notifications, GitChanges, GitDiff, Manager, Workspace, Conversation, Diagnostics, Provider, Approvals, Plans,
    Plan, Terminal, Connections, Folders, Plugin, Image
};

// One host document; only the members of its surface are written.
struct Document {
    DocumentSurface surface = DocumentSurface::Workspace;
    std::string path;          // git_diff, folders, image
    std::uint64_t agent = 0;   // conversation, diagnostics, provider, approvals, terminal, image
    std::string name;          // plan
    std::uint64_t scroll = 0;  // terminal
    std::uint64_t plugin = 0;  // plugin
    bool operator==(const Document&) const = default;
};

std::string_view document_surface_word(DocumentSurface surface);
// The selector's compact JSON, "surface" first, then its members in their
// fixed order; the key of a synchronised document.
std::string encode_document_selector_json(const Document& document);

// ---- the remote view

enum class RemoteViewKind : std::uint8_t { Campus = 0, Tasks = 1, Managers = 2, Plans = 3, PluginPanel = 8, Other = 255 };
struct RemoteViewSelector {
    RemoteViewKind kind = RemoteViewKind::Campus;
    std::uint64_t plugin = 0;  // the plugin's id, for a plugin panel
    bool operator==(const RemoteViewSelector&) const = default;
};

using RemoteDocuments = std::map<std::string, json::Value>;

struct RemoteWorkspaceView {
    RemoteDocuments documents;
    std::string name;
    RemoteViewSelector selector;
    RemoteViewSelector selector_copy;
    // Cleared: the view asks the host for its documents on the next frame.
    std::optional<RemoteClock::time_point> last_refresh;
};

// The synchronised "workspace" document; null when the host sent none.
const json::Value* remote_workspace_document(const RemoteDocuments& documents);

struct RemotePluginTab {
    std::uint64_t id = 0;
    std::string name;
    bool operator==(const RemotePluginTab&) const = default;
};
// The workspace document's "plugins": each element with an unsigned "id" and
// a text "name", in order; other elements are skipped.
std::vector<RemotePluginTab> remote_plugin_tabs(const RemoteDocuments& documents);
// The strip's extra tabs: each plugin's tab is plugin_tab_view(its id).
std::vector<ExtraTab> remote_extra_tabs(std::span<const RemotePluginTab> plugins);

// The tab the selector shows; none for another view or a plugin that is gone.
std::optional<CentralView> remote_active_tab(const RemoteViewSelector& selector,
                                             std::span<const RemotePluginTab> plugins);
// The selector of a clicked tab; none for a tab the strip does not hold.
std::optional<RemoteViewSelector> remote_selector_for_tab(CentralView tab, std::span<const RemotePluginTab> plugins);
// A clicked tab: the selector and its copy change and the last refresh is cleared.
void choose_remote_tab(RemoteWorkspaceView& view, CentralView tab, std::span<const RemotePluginTab> plugins);
// True when the documents are to be asked for again (the instant was
// cleared); the instant becomes `now`.
bool take_remote_refresh(RemoteWorkspaceView& view, RemoteClock::time_point now);

// A primary double click on the strip's drag area: maximise, or leave it.
ui::ViewportCommand strip_double_click_command(bool maximised);

}  // namespace vantoril::window
