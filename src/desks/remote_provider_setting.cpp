/*
 * Builds the Provider document a viewer reads about an agent session, and applies the setting
 * changes a viewer sends back. The two are tied by a revision, a hash of the session's settings:
 * agent_provider_document hands it out, and apply_remote_provider_setting refuses a command whose
 * revision no longer matches. Sessions come in two kinds, told apart by the interfaces their
 * client offers: those whose settings the program keeps (TurnSettings) and those that report their
 * own (ReportedSettings). Everything is read from AgentSessionState, whose client may be null.
 */
#include "desks/remote_provider_setting.h"

#include <algorithm>

#include "agents/provider_conversation.h"
#include "base/sha256.h"
#include "commands/saved_lookups.h"
#include "json/record.h"
#include "json/writer.h"
#include "desks/conversation_sessions.h"
#include "desks/permission_modes.h"
#include "storage/settings_json.h"
#include "workspace_net/remote_documents.h"

namespace vantoril::window {
namespace {

using Outcome = WorkspaceCommandOutcome;

workspace_net::SessionChoice choice(const std::string& value, const std::string& label) {
    // An empty label falls back to the value, so a picker entry is not blank: "high" with no label
    // becomes "high", "high".
    return {value, label.empty() ? value : label};
}

std::vector<workspace_net::SessionChoice> choices(const std::vector<agents::SessionChoice>& list) {
    std::vector<workspace_net::SessionChoice> out;
    for (const agents::SessionChoice& m : list) out.push_back(choice(m.id, m.name));
    return out;
}

}  // namespace

namespace {

// A session whose settings the program keeps itself: generation, session or
// null, model, effort, [effort, description] pairs, edits allowed, permission
// mode or null, coordination, resumable.
json::Value write_nine_field_fingerprint_array(const AgentSessionState& s, const AgentClient& client,
                                               const TurnSettings& own, std::uint64_t generation,
                                               json::Value session) {
    // A missing catalogue becomes an empty one, so the array keeps its nine places with an empty
    // model and no efforts.
    const ModelCatalogue catalogue = model_catalogue_of(&client).value_or(ModelCatalogue{});
    // Effort levels as [effort, description] pairs, not bare names: a
    // changed description changes what the viewer's picker shows, so the revision too.
    json::Array efforts;
    for (const EffortLevel& e : catalogue.efforts)
        efforts.push_back(json::Value(json::Array{json::Value(e.effort), json::Value(e.description)}));
    const std::uint8_t mode = permission_mode_of(s.codex_permissions);
    // The places are part of the revision, since the array is hashed as text. Adding, dropping or
    // moving an element changes the revision of every session of this kind, and commands made
    // against an earlier one are refused.
    json::Array tuple;
    tuple.reserve(9);
    tuple.push_back(json::Value(generation));
    tuple.push_back(std::move(session));
    tuple.push_back(json::Value(catalogue.model));
    tuple.push_back(json::Value(own.own_effort()));
    tuple.push_back(json::Value(std::move(efforts)));
    tuple.push_back(json::Value(s.allow_edits));
    // The range check guards the table lookup; a mode outside the table is written as null. The
    // edit permission has its own element, so a change to either shows in the revision.
    tuple.push_back(mode < kPermissionModes.size() ? json::Value(std::string(kPermissionModes[mode].name))
                                                   : json::Value());
    tuple.push_back(json::Value(s.coordination));
    tuple.push_back(json::Value(s.resume_target.has_value()));
    return json::Value(std::move(tuple));
}

// A session that reports its own settings: generation, session or null,
// model, mode, pending settings, configuration options.
json::Value write_six_field_fingerprint_array(const AgentClient& client, std::uint64_t generation,
                                              json::Value session) {
    const ReportedSettings* reported = client.as<ReportedSettings>();
    // A client without ReportedSettings gives default settings, so the array still has its six
    // places.
    const agents::SettingsView settings = reported ? reported->settings_view() : agents::SettingsView{};
    json::Array tuple;
    tuple.reserve(6);
    tuple.push_back(json::Value(generation));
    tuple.push_back(std::move(session));
    tuple.push_back(json::Value(settings.current_model));
    tuple.push_back(json::Value(settings.current_mode));
    // Pending settings take part, so the revision changes when a request starts or stops waiting,
    // not only when the current model or mode changes.
    tuple.push_back(json::write_to_value(settings.pending_settings));
    tuple.push_back(json::write_to_value(client.config_options()));
    return json::Value(std::move(tuple));
}

}  // namespace

json::Value provider_settings_tuple(const AgentSessionState& s, std::uint64_t generation) {
    const AgentClient* client = s.client.get();
    // Without a client there are no settings to list, and null stands in for the array.
    if (!client) return json::Value();
    const std::optional<std::string> session_id = client->session_id();
    json::Value session = session_id ? json::Value(*session_id) : json::Value();
    // TurnSettings is asked for first, the same split agent_provider_document makes, so the
    // revision covers the kind of settings the document shows.
    if (const TurnSettings* own = client->as<TurnSettings>())
        return write_nine_field_fingerprint_array(s, *client, *own, generation, std::move(session));
    return write_six_field_fingerprint_array(*client, generation, std::move(session));
}

std::string provider_settings_revision(const AgentSessionState& s, std::uint64_t generation) {
    // The account switch and the kept flag are hashed beside the settings, so a change in either
    // makes a viewer's earlier revision stale. They count even without a client, when the first
    // part is null.
    json::Array parts;
    parts.push_back(provider_settings_tuple(s, generation));
    parts.push_back(json::write_to_value(s.account_switch));
    parts.push_back(json::Value(s.kept));
    // The hash is over the compact JSON text, so equal settings give the same 64 hex digits, and a
    // change in how a part is written changes them too.
    return base::sha256_hex(json::write_compact(json::Value(std::move(parts))));
}

json::Value agent_provider_document(const AgentSessionState& s, std::uint64_t generation) {
    workspace_net::ProviderSessionDocument own;
    own.has_resume = s.resume_target.has_value();
    workspace_net::ProviderSessionMembers& state = own.state;
    const AgentClient* client = s.client.get();
    // Without a client neither branch runs, and the state keeps its default members.
    if (client && client->as<TurnSettings>()) {
        const ModelCatalogue catalogue = model_catalogue_of(client).value_or(ModelCatalogue{});
        state.models = choices(catalogue.models);
        // The explicit optional fills both layers of the member, so it is present even when the
        // catalogue has no model. The text is then empty, and remote_model_caption passes over it.
        state.selected_model = std::optional<std::string>(catalogue.model);
        // The list is created before the loop so that a catalogue without efforts gives an empty
        // list and not an absent one.
        state.efforts.emplace();
        for (const EffortLevel& e : catalogue.efforts) state.efforts->push_back(choice(e.effort, e.description));
        const std::uint8_t mode = shown_permission_mode(s.codex_permissions, s.allow_edits);
        // The index is held to 3 at most, so a mode of 5 would show the name at index 3. This
        // needs at least four entries in kPermissionModes.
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
    // The same function checks the command later, so the two values agree as long as the settings
    // and the generation do.
    document.as_object().set("revision", json::Value(provider_settings_revision(s, generation)));
    // The members added below are read from the client, so a session without one returns here with
    // its revision already set.
    if (!client) return document;
    json::Value* members = document.as_object().find("state");
    if (!members || !members->is_object()) return document;
    json::Object& o = members->as_object();
    // Members that are text or null, and what every session reports as received.
    o.set("rate_limits", client->usage().rate_limits);
    o.set("history_trimmed", json::Value(client->history_trimmed()));
    o.set("uncertain", json::Value(client->uncertain_turn_notice()));
    if (const TurnSettings* own = client->as<TurnSettings>()) {
        // An empty effort is written as null, so a reader can tell "none set" from a level.
        const std::string effort = own->own_effort();
        o.set("effort", !effort.empty() ? json::Value(effort) : json::Value());
    }
    return document;
}

// The revision is checked before the client is looked at, so a stale command is refused whatever
// the session's kind. Refusals that follow depend on the setting or on the session's state.
WorkspaceCommandOutcome apply_remote_provider_setting(AgentSessionState& s,
                                                      const workspace_net::Action::ProviderSetting& command) {
    // The command reached this session by its agent and generation.
    if (provider_settings_revision(s, command.generation) != command.expected_revision)
        return Outcome::refused("Provider configuration changed; refresh before changing it");
    const std::string& setting = command.setting;
    const std::string& value = command.value;
    AgentClient* client = s.client.get();
    // The ACP session interface, which Claude Code's stream-JSON session serves as well.
    ReportedSettings* settings = client ? client->as<ReportedSettings>() : nullptr;
    if (settings) {
        // A change needs an open session and no running turn. Both are tested before the setting
        // itself, so a busy session refuses even a valid choice.
        if (!client->session_id() || client->turn_running())
            return Outcome::refused("Provider session is unavailable or busy");
        // The match is on a choice's id, not the name the picker shows.
        auto has = [&](const std::vector<agents::SessionChoice>& list) {
            return std::any_of(list.begin(), list.end(), [&](const agents::SessionChoice& m) { return m.id == value; });
        };
        // It stays false for any setting name not handled below, so unknown names are refused with
        // the same text as unknown values. For "config:" settings the full name, prefix included,
        // goes to the lookup.
        bool advertised = false;
        if (setting == "mode") advertised = has(client->modes());
        else if (setting == "model") advertised = has(client->models());
        else if (setting.starts_with("config:"))
            advertised = config_option_has_choice(client->config_options(), setting, value);
        // One request per setting may wait at a time; a second for the same setting is refused
        // until the first is no longer pending.
        if (!advertised || settings->setting_pending(setting))
            return Outcome::refused("Provider setting is not advertised or is awaiting acknowledgement");
        const Result<void> sent = settings->send_session_setting(setting, value);
        // A failed send is reported as uncertain, which keeps it apart from the refusals above,
        // all returned before anything is sent.
        if (!sent) return Outcome::uncertain(sent.error());
        // Applied here means only that the request went out. The session's answer shows later in
        // its reported settings.
        return Outcome::applied("Provider setting request sent; inspect pending settings and acknowledgement for its outcome");
    }
    // Reached only by a client without ReportedSettings. The values are not checked here: the
    // setters judge them, and their error text becomes the refusal.
    if (client && client->as<SetupForm>()) {
        if (setting == "model") {
            if (auto set = set_codex_console_model(s, value); !set) return Outcome::refused(set.error());
            return Outcome::applied("Model selected for the next turn; conversation retained");
        }
        if (setting == "effort") {
            auto set = set_codex_console_effort(s, value);
            if (!set) return Outcome::refused(set.error());
            // The message names the effort the setter returned, not the text the viewer sent.
            return Outcome::applied("Host session reasoning effort set to " + *set);
        }
        if (setting == "permissions") {
            if (auto set = set_codex_permission_mode_by_name(s, value); !set) return Outcome::refused(set.error());
            return Outcome::applied("Permissions selected for the next turn; pending approvals unchanged");
        }
        return Outcome::refused("Setting is not supported by this active provider session");
    }
    // Both a session without a client and a client with neither interface end here.
    return Outcome::refused("Provider is not ready");
}

std::optional<std::string> provider_document_revision(const AgentSessionState* s, std::uint64_t generation) {
    // Only a missing session has no revision; a session without a client still has one.
    if (!s) return std::nullopt;
    return provider_settings_revision(*s, generation);
}

}  // namespace vantoril::window
