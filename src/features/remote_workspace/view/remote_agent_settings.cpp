#include "features/remote_workspace/view/remote_agent_settings.h"

#include <imgui.h>

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "agents/settings_view.h"
#include "desks/remote_choices.h"
#include "desks/view/conversation_setup.h"
#include "desks/view/remote_provider_controls.h"
#include "features/remote_workspace/remote_agent_settings_rows.h"
#include "features/remote_workspace/remote_workspace_document.h"
#include "ui/panel.h"
#include "workspace_net/remote_documents.h"

namespace vantoril::window::view {
namespace {

using document_sync::Document;

const ui::Color32 kAgentSettingsError = ui::Color32::rgb(0xFF6A8A);

void settings_row(std::string_view key, const std::string& value) {
    ImGui::TableNextRow();
    ImGui::TableNextColumn();
    ImGui::TextDisabled("%.*s", static_cast<int>(key.size()), key.data());
    ImGui::TableNextColumn();
    ImGui::TextUnformatted(value.c_str());
}

class RemoteAgentSettingsView final : public RemoteSectionView {
public:
    std::vector<RemotePart> parts() const override { return {RemotePart::AgentCard}; }

    void draw(RemotePart part, RemoteSectionFrame& f) override {
        if (part != RemotePart::AgentCard || !f.session.selected_agent) return;
        const std::uint64_t agent = *f.session.selected_agent;
        // The document reads whole through its record; one that does not says why on the session's line.
        const workspace_net::ProviderDocument* provider =
            providers_[agent].read(f.handle(Document{Document::Provider{agent}}), &f.session.error_text);
        if (!provider || !provider->session || !provider->session->settings) return;
        ImGui::PushID("remote-agent-settings");
        if (ImGui::CollapsingHeader("Agent settings"))
            draw_settings(f, *provider, *provider->session->settings, agent);
        ImGui::PopID();
    }

private:
    std::map<std::uint64_t, workspace_net::DocumentReading<workspace_net::ProviderDocument>> providers_;

    void draw_settings(RemoteSectionFrame& f, const workspace_net::ProviderDocument& provider,
                       const agents::SettingsView& view, std::uint64_t agent) {
        if (ImGui::BeginTable("##remote-agent-settings-grid", 2, ImGuiTableFlags_SizingFixedFit)) {
            for (const auto& [key, value] : remote_agent_settings_rows(view)) settings_row(key, value);
            ImGui::EndTable();
        }
        if (!view.setting_error.empty()) draw_wrapped_label(view.setting_error, kAgentSettingsError);
        // The model and effort pickers of the agent's own desk, from the host's
        // settings view; the first change of a frame goes to the host.
        if (view.models.empty() && view.config_options.empty()) return;
        ImGui::BeginDisabled(!f.allowed);
        const std::vector<SettingChange> changes = draw_model_effort_controls(f.frame, view, view.busy, nullptr, false, 0.0f);
        ImGui::EndDisabled();
        if (changes.empty() || !f.workspace) return;
        // The change carries the revision of the document's record.
        for (const RemoteAgentRow& row : remote_agent_rows(*f.workspace))
            if (row.agent == agent)
                f.actions.push_back(provider_setting_command(provider, agent, row.generation, changes.front()));
    }
};

}  // namespace

std::unique_ptr<RemoteSectionView> make_remote_agent_settings_view() {
    return std::make_unique<RemoteAgentSettingsView>();
}

}  // namespace vantoril::window::view
