#include "desks/remote_provider_setting.h"

#include <algorithm>

#include "agents/provider_conversation.h"
#include "base/sha256.h"
#include "json/record.h"
#include "json/writer.h"
#include "desks/conversation_sessions.h"
#include "desks/permission_modes.h"
#include "workspace_net/remote_documents.h"

namespace vantoril::window {
namespace {

using Outcome = WorkspaceCommandOutcome;

workspace_net::SessionChoice choice(const std::string& value, const std::string& label) {
    return {value, label.empty() ? value : label};
}

std::vector<workspace_net::SessionChoice> choices(const std::vector<agents::SessionChoice>& list) {
    std::vector<workspace_net::SessionChoice> out;
    for (const agents::SessionChoice& m : list) out.push_back(choice(m.id, m.name));
    return out;
}

}  // namespace

json::Value agent_provider_document(const AgentSessionState& s) {
    workspace_net::ProviderSessionDocument own;
    own.has_resume = s.resume_target.has_value();
    workspace_net::ProviderSessionMembers& state = own.state;
    const AgentClient* client = s.client.get();
    if (const std::optional<ModelCatalogue> catalogue = client ? client->model_catalogue() : std::nullopt) {
        state.models = choices(catalogue->models);
        state.selected_model = std::optional<std::string>(catalogue->model);
        state.efforts.emplace();
        for (const EffortLevel& e : catalogue->efforts) state.efforts->push_back(choice(e.effort, e.description));
        state.effort = catalogue->effort;
        const std::uint8_t mode = shown_permission_mode(s.codex_permissions, s.allow_edits);
        state.permissions = std::string(kPermissionModes[std::min<std::size_t>(mode, 3)].name);
        state.permission_options.emplace();
        for (const PermissionModeInfo& m : kPermissionModes) state.permission_options->emplace_back(m.name);
        state.ready = client->ready();
        state.has_thread = client->conversation_open();
    } else if (client) {
        state.models = choices(client->models());
        state.modes = choices(client->modes());
        state.config_options = client->config_options();
        state.ready = client->ready();
        state.has_session = client->session_id().has_value();
    }
    json::Value document = json::write_to_value(own);
    const std::string revision = base::sha256_hex(json::write_compact(document));
    document.as_object().set("revision", json::Value(revision));
    // Codex's fixed plan windows for the viewer's gauges; left out of the
    // revision, which guards the settings only.
    if (client) {
        const AgentUsage usage = client->usage();
        if (usage.form == AgentUsage::LimitsForm::Fixed && usage.rate_limits.is_object())
            if (json::Value* members = document.as_object().find("state"); members && members->is_object())
                members->as_object().set("rate_limits", usage.rate_limits);
    }
    return document;
}

WorkspaceCommandOutcome apply_remote_provider_setting(AgentSessionState& s,
                                                      const workspace_net::Action::ProviderSetting& command) {
    const json::Value document = agent_provider_document(s);
    if (document.find("revision")->as_string() != command.expected_revision)
        return Outcome::refused("Provider configuration changed; refresh before changing it");
    const std::string& setting = command.setting;
    const std::string& value = command.value;
    if (AgentClient* client = s.client.get(); client && client->sends_session_settings()) {
        if (!client->session_id() || client->turn_running())
            return Outcome::refused("Provider session is unavailable or busy");
        auto has = [&](const std::vector<agents::SessionChoice>& list) {
            return std::any_of(list.begin(), list.end(), [&](const agents::SessionChoice& m) { return m.id == value; });
        };
        bool advertised = false;
        if (setting == "mode") advertised = has(client->modes());
        else if (setting == "model") advertised = has(client->models());
        else if (setting.starts_with("config:")) {
            const std::string id = setting.substr(7);
            const std::vector<agents::ConfigOption>& options = client->config_options();
            advertised = std::any_of(options.begin(), options.end(), [&](const agents::ConfigOption& o) {
                return o.id == id && std::any_of(o.choices.begin(), o.choices.end(),
                                                 [&](const agents::ConfigChoice& ch) { return ch.value == value; });
            });
        }
        if (!advertised || client->setting_pending(setting))
            return Outcome::refused("Provider setting is not advertised or is awaiting acknowledgement");
        const Result<void> sent = client->send_session_setting(setting, value);
        if (!sent) return Outcome::uncertain(sent.error());
        return Outcome::applied("Provider setting request sent; inspect pending settings and acknowledgement for its outcome");
    }
    if (s.client && s.client->settings_form() == SettingsForm::Catalogue) {
        if (setting == "model") {
            if (auto set = set_codex_console_model(s, value); !set) return Outcome::refused(set.error());
            return Outcome::applied("Model selected for the next turn; conversation retained");
        }
        if (setting == "effort") {
            auto set = set_codex_console_effort(s, value);
            if (!set) return Outcome::refused(set.error());
            return Outcome::applied("Host session reasoning effort set to " + *set);
        }
        if (setting == "permissions") {
            if (auto set = set_codex_permission_mode_by_name(s, value); !set) return Outcome::refused(set.error());
            return Outcome::applied("Permissions selected for the next turn; pending approvals unchanged");
        }
        return Outcome::refused("Setting is not supported by this active provider session");
    }
    return Outcome::refused("Provider is not ready");
}

std::optional<std::string> provider_document_revision(const AgentSessionState* s) {
    if (!s) return std::nullopt;
    return agent_provider_document(*s).find("revision")->as_string();
}

}  // namespace vantoril::window
