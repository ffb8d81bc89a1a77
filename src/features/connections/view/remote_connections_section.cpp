#include "features/connections/view/remote_connections_section.h"

#include <imgui.h>

#include "features/connections/remote_connections_page.h"
#include "features/connections/view/connections_page_view.h"
#include "ui/frame.h"

namespace vantoril::connections::view {
namespace {

// The Workspace document's workspace "id"; 0 when it does not read.
std::uint64_t remote_connections_workspace_id(const json::Value* document) {
    if (!document || !document->is_object()) return 0;
    const json::Value* workspace = document->find("workspace");
    if (!workspace || !workspace->is_object()) return 0;
    const json::Value* id = workspace->find("id");
    return id && id->kind() == json::Kind::Unsigned ? id->as_u64() : 0;
}

}  // namespace

void RemoteConnectionsSection::draw(window::RemotePart part, window::RemoteSectionFrame& f) {
    if (part != window::RemotePart::Connections) return;
    const std::uint64_t workspace = remote_connections_workspace_id(f.workspace);
    // Another workspace's drafts do not carry over.
    if (workspace != workspace_) {
        workspace_ = workspace;
        state_ = {};
    }
    const document_sync::Document selector{document_sync::Document::Connections{}};
    const json::Value* document = f.find(selector);
    if (!document) {
        const std::string* refusal = f.snapshot.refusal(selector);
        ImGui::TextWrapped("%s", refusal ? refusal->c_str() : "Loading the host's connections\u2026");
        return;
    }
    RemoteConnectionsPage page{document, &f.actions, workspace, f.allowed};
    const ConnectionsPageInput input{nullptr, &state_, workspace, remote_connection_agents(f.manager), nullptr};
    draw_remote_connections_page(f.frame, input, page);
}

}  // namespace vantoril::connections::view
