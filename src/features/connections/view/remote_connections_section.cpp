/*
 * Looks up the host's connections document on each draw and, once it is there, wraps it in a
 * short-lived page object for the shared drawing function. Only the workspace ID and the page
 * state outlive a draw.
 */
#include "features/connections/view/remote_connections_section.h"

#include <imgui.h>

#include "features/connections/remote_connections_page.h"
#include "features/connections/view/connections_page_view.h"
#include "ui/frame.h"

namespace vantoril::connections::view {
void RemoteConnectionsSection::draw(window::RemotePart part, window::RemoteSectionFrame& f) {
    if (part != window::RemotePart::Connections) return;
    const std::uint64_t workspace = f.workspace_id();
    // Another workspace's drafts do not carry over.
    if (workspace != workspace_) {
        workspace_ = workspace;
        state_ = {};
    }
    const document_sync::Document selector{document_sync::Document::Connections{}};
    const json::Value* document = f.find(selector);
    // Without a document nothing of the page is drawn; a refusal held for the same selector
    // replaces the loading text.
    if (!document) {
        const std::string* refusal = f.snapshot.refusal(selector);
        ImGui::TextWrapped("%s", refusal ? refusal->c_str() : "Loading the host's connections\u2026");
        return;
    }
    RemoteConnectionsPage page{document, &f.actions, workspace, f.allowed};
    const ConnectionsPageInput input{nullptr, &state_, workspace, remote_connection_agents(f.manager), nullptr};
    remote_application_connections_page(f.frame, input, page);
}

}  // namespace vantoril::connections::view
