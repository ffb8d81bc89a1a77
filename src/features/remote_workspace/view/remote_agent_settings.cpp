/*
 * Draws the settings of the selected host agent as a two-column table under a collapsible heading.
 * Each frame, draw reads the agent's Provider document through a reading kept for that agent, then
 * hands the settings to the static helpers, which only show text and send nothing to the host.
 */
#include "features/remote_workspace/view/remote_agent_settings.h"

#include <imgui.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "agents/settings_view.h"
#include "features/remote_workspace/remote_agent_settings_rows.h"
#include "workspace_net/remote_documents.h"

namespace vantoril::window::view {
namespace {

using document_sync::Document;

void settings_row(std::string_view key, const std::string& value) {
    ImGui::TableNextRow();
    ImGui::TableNextColumn();
    // A string_view need not end in a zero byte, so its length is passed as the precision.
    ImGui::TextDisabled("%.*s", static_cast<int>(key.size()), key.data());
    ImGui::TableNextColumn();
    ImGui::TextUnformatted(value.c_str());
}

class RemoteAgentSettingsView final : public RemoteSectionView {
public:
    std::vector<RemotePart> parts() const override { return {RemotePart::AgentCard}; }

    void draw(RemotePart part, RemoteSectionFrame& f) override {
        // With no agent selected there is no document to ask for.
        if (part != RemotePart::AgentCard || !f.session.selected_agent) return;
        const std::uint64_t agent = *f.session.selected_agent;
        // The document reads whole through its record; one that does not says why on the session's line.
        const workspace_net::ProviderDocument* provider =
            providers_[agent].read(f.handle(Document{Document::Provider{agent}}), &f.session.error_text);
        // Each level may be missing on its own; then not even the heading is drawn.
        if (!provider || !provider->session || !provider->session->settings) return;
        ImGui::PushID("remote-agent-settings");
        if (ImGui::CollapsingHeader("Agent settings")) draw_settings(*provider->session->settings);
        ImGui::PopID();
    }

private:
    // One reading per agent id, made the first time that agent is drawn, so switching agents does
    // not mix their documents. Entries stay for the life of the view.
    std::map<std::uint64_t, workspace_net::DocumentReading<workspace_net::ProviderDocument>> providers_;

    // The rows only: the pickers and the setting error are the settings view's,
    // drawn once, in the agent's "Provider state".
    static void draw_settings(const agents::SettingsView& view) {
        if (ImGui::BeginTable("##remote-agent-settings-grid", 2, ImGuiTableFlags_SizingFixedFit)) {
            for (const auto& [key, value] : remote_agent_settings_rows(view)) settings_row(key, value);
            ImGui::EndTable();
        }
    }
};

}  // namespace

std::unique_ptr<RemoteSectionView> make_remote_agent_settings_view() {
    return std::make_unique<RemoteAgentSettingsView>();
}

}  // namespace vantoril::window::view
