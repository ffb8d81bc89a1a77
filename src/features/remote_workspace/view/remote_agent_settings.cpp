#include "features/remote_workspace/view/remote_agent_settings.h"

#include <imgui.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "agents/settings_view.h"
#include "desks/remote_choices.h"
#include "desks/view/remote_provider_controls.h"
#include "features/remote_workspace/remote_agent_settings_rows.h"
#include "features/remote_workspace/remote_workspace_document.h"
#include "ui/panel.h"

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
        const json::Value* document = f.find(Document{Document::Provider{agent}});
        const json::Value* state = document ? document->find("state") : nullptr;
        const json::Value* settings = state ? state->find("settings") : nullptr;
        if (!settings) return;
        ImGui::PushID("remote-agent-settings");
        if (ImGui::CollapsingHeader("Agent settings")) draw_settings(f, *document, *settings, agent);
        ImGui::PopID();
    }

private:
    void draw_settings(RemoteSectionFrame& f, const json::Value& document, const json::Value& settings,
                       std::uint64_t agent) {
        auto read = agents::read_settings_view_from_value(settings);
        if (!read.ok()) {
            draw_wrapped_label("The host's agent settings do not read: " + read.error(), kAgentSettingsError);
            return;
        }
        const agents::SettingsView& view = read.value();
        if (ImGui::BeginTable("##remote-agent-settings-grid", 2, ImGuiTableFlags_SizingFixedFit)) {
            for (const auto& [key, value] : remote_agent_settings_rows(view)) settings_row(key, value);
            ImGui::EndTable();
        }
        if (!view.setting_error.empty()) draw_wrapped_label(view.setting_error, kAgentSettingsError);
        // The models to pick from, while the session takes a change.
        if (!view.models.empty()) {
            std::optional<RemoteSettingChange> picked;
            ImGui::BeginDisabled(!remote_agent_model_pickable(view, f.allowed));
            if (ImGui::BeginCombo("##remote-agent-model", "Choose model")) {
                draw_host_setting_choices(host_setting_choices(view.models), "model", picked);
                ImGui::EndCombo();
            }
            ImGui::EndDisabled();
            if (picked && f.workspace) {
                // The change carries the revision of the document's record.
                const Result<workspace_net::ProviderDocument> provider =
                    workspace_net::read_document<workspace_net::ProviderDocument>(document);
                if (!provider.ok()) {
                    f.session.error_text = provider.error();
                    return;
                }
                for (const RemoteAgentRow& row : remote_agent_rows(*f.workspace))
                    if (row.agent == agent)
                        f.actions.push_back(provider_setting_command(provider.value(), agent, row.generation, *picked));
            }
        }
    }
};

}  // namespace

std::unique_ptr<RemoteSectionView> make_remote_agent_settings_view() {
    return std::make_unique<RemoteAgentSettingsView>();
}

}  // namespace vantoril::window::view
