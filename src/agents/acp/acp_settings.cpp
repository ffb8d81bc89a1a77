// Advertised modes, models and configuration options, and changes to them.
#include <algorithm>

#include "agents/acp/acp_conversation.h"
#include "agents/acp/acp_wire.h"

namespace vantoril::agents {

namespace {


// Yields null when either level is absent. The value found may have any type, so callers that read
// it as a string or array test that first.
const json::Value* at_pointer(const json::Value& v, std::string_view a, std::string_view b) {
    const auto* first = v.find(a);
    return first ? first->find(b) : nullptr;
}

constexpr std::string_view kiro_effort_id = "kiro-effort";

void remove_kiro_effort_option(AcpConversation& c) {
    std::erase_if(c.config_options, [](const ConfigOption& o) { return o.id == kiro_effort_id; });
}

std::string joined(const std::vector<std::string>& items) {
    std::string out;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i) out += ", ";
        out += items[i];
    }
    return out;
}

// Compares the session a request was sent for with the one open now; without an open session the
// answer is false.
bool is_current_session(const AcpConversation& c, const PendingRequest& r) {
    return c.session_id && *c.session_id == r.session_id;
}

// Erases the entry only while it still holds the value the old request asked for. If a late reply
// concerns model "a" but the entry now says "b", the newer change stays pending.
void release_if_holds(AcpConversation& c, const std::string& key, const std::string& value) {
    if (auto p = c.pending_settings.find(key); p != c.pending_settings.end() && p->second == value)
        c.pending_settings.erase(p);
}

}  // namespace

// An entry without an id is unusable and skipped by the caller; a missing name is replaced by the
// id, so there is something to display.
std::optional<SessionChoice> read_session_mode(const json::Value& v) {
    auto id = json::member_string(v, "id");
    if (!id) return std::nullopt;
    auto name = json::member_string(v, "name");
    return SessionChoice{*id, name ? *name : *id};
}

// "modelId" is preferred and "id" is read only when the former is absent. A "modelId" that is not
// a string rejects the entry without trying "id".
std::optional<SessionChoice> read_session_model(const json::Value& v) {
    const json::Value* id = v.find("modelId");
    if (!id) id = v.find("id");
    if (!id || !id->is_string()) return std::nullopt;
    auto name = json::member_string(v, "name");
    return SessionChoice{id->as_string(), name ? *name : id->as_string()};
}

// Unlike modes and models, a choice needs both value and name; only the description may be missing
// and becomes empty.
std::optional<ConfigChoice> read_config_choice(const json::Value& v) {
    auto value = json::member_string(v, "value");
    auto name = json::member_string(v, "name");
    if (!value || !name) return std::nullopt;
    auto description = json::member_string(v, "description");
    return ConfigChoice{*value, *name, description ? *description : ""};
}

// One missing required member drops the whole option, but a malformed choice is merely left out.
// An option can therefore come back with no choices, and set_acp_config_option then refuses every
// value for it.
std::optional<ConfigOption> read_config_option(const json::Value& v) {
    auto id = json::member_string(v, "id");
    auto name = json::member_string(v, "name");
    auto current = json::member_string(v, "currentValue");
    const auto* options = v.find("options");
    if (!id || !name || !current || !options || !options->is_array()) return std::nullopt;
    auto category = json::member_string(v, "category");
    ConfigOption o{*id, *name, category ? *category : "other", *current, {}};
    for (const auto& e : options->as_array())
        if (auto choice = read_config_choice(e)) o.choices.push_back(std::move(*choice));
    return o;
}

// Keeps the provider's order and stops once acp_config_options entries were accepted. Skipped
// entries do not count towards that limit. Anything but an array gives an empty list.
std::vector<ConfigOption> select_config_options(const json::Value& value) {
    std::vector<ConfigOption> options;
    if (!value.is_array()) return options;
    for (const auto& e : value.as_array()) {
        auto type = json::member_string(e, "type");
        if (!type || *type != "select") continue;
        if (auto o = read_config_option(e)) options.push_back(std::move(*o));
        if (options.size() == acp_config_options) break;
    }
    return options;
}

// Malformed input and an empty option list look the same to the caller: no values, which makes
// apply_setting_reply leave out the effort option.
std::vector<std::string> collect_option_values(const json::Value& result) {
    std::vector<std::string> values;
    if (const auto* options = result.find("options"); options && options->is_array())
        for (const auto& e : options->as_array())
            if (auto v = json::member_string(e, "value")) values.push_back(*v);
    return values;
}

// The effort option is built locally by apply_setting_reply, so a list from the provider does not
// normally contain it and would wipe it out. It is copied before the list is replaced and put back
// unless the new list brings its own effort setting.
void replace_config_options(AcpConversation& c, const json::Value& value) {
    std::optional<ConfigOption> kiro;
    for (const auto& o : c.config_options)
        if (o.id == kiro_effort_id) {
            kiro = o;
            break;
        }
    c.config_options = select_config_options(value);
    bool own_effort = std::any_of(c.config_options.begin(), c.config_options.end(), [](const ConfigOption& o) {
        return o.category == "thought_level" || o.id == kiro_effort_id;
    });
    // Added after the limit in select_config_options was applied, so the list can be one entry
    // longer than acp_config_options.
    if (!own_effort && kiro) c.config_options.push_back(std::move(*kiro));
}

// Works as a partial update: each part changes only if the reply carries it in the expected form.
// A reply without "modes" keeps the known modes, while an empty "availableModes" array clears
// them.
void apply_advertised_settings(AcpConversation& c, const json::Value& result) {
    if (const auto* mode = at_pointer(result, "modes", "currentModeId"); mode && mode->is_string())
        c.current_mode = mode->as_string();
    if (const auto* modes = at_pointer(result, "modes", "availableModes"); modes && modes->is_array()) {
        c.modes.clear();
        for (const auto& e : modes->as_array())
            if (auto m = read_session_mode(e)) c.modes.push_back(std::move(*m));
    }
    if (const auto* model = at_pointer(result, "models", "currentModelId"); model && model->is_string())
        c.current_model = model->as_string();
    if (const auto* models = at_pointer(result, "models", "availableModels"); models && models->is_array()) {
        c.models.clear();
        for (const auto& e : models->as_array())
            if (auto m = read_session_model(e)) c.models.push_back(std::move(*m));
    }
    // Presence alone is enough here: a "configOptions" that is not an array counts as an empty
    // list.
    if (const auto* options = result.find("configOptions")) replace_config_options(c, *options);
}

// Only asks for the change. c.current_mode keeps its old value until apply_setting_reply handles
// the answer, and the "mode" entry in c.pending_settings blocks a second request until then.
Result<void> set_acp_session_mode(AcpConversation& c, const std::string& mode_id) {
    if (!c.session_id) return fail("No active session");
    if (c.busy) return fail("Wait for the active turn to finish before changing mode");
    if (std::none_of(c.modes.begin(), c.modes.end(), [&](const SessionChoice& m) { return m.id == mode_id; }))
        return fail("Mode is not advertised by this provider");
    if (c.pending_settings.contains("mode")) return fail("A mode change is already awaiting provider acknowledgement");
    PendingRequest r = PendingRequest::of(PendingRequest::Kind::SetMode);
    r.session_id = *c.session_id;
    r.setting_id = mode_id;
    VANTORIL_TRY(send_acp_request(c, "session/set_mode", wire::set_mode_params(*c.session_id, mode_id), std::move(r)));
    // Recorded after the send; an entry left by a failed send would block further mode changes
    // with no reply to release it.
    c.pending_settings["mode"] = mode_id;
    c.setting_error.clear();
    return {};
}

Result<void> set_acp_session_model(AcpConversation& c, const std::string& model_id) {
    // The session id is dereferenced below without a test of its own, so this check has to refuse
    // a missing session.
    VANTORIL_TRY(check_session_model_change(c, model_id));
    PendingRequest r = PendingRequest::of(PendingRequest::Kind::SetModel);
    r.session_id = *c.session_id;
    r.setting_id = model_id;
    VANTORIL_TRY(
        send_acp_request(c, "session/set_model", wire::set_model_params(*c.session_id, model_id), std::move(r)));
    // Effort levels depend on the active model, so what is known about them is dropped as soon as
    // the change is requested, not when it is confirmed.
    c.reported_effort.reset();
    c.kiro_effort_requested = false;
    remove_kiro_effort_option(c);
    c.pending_settings["model"] = model_id;
    c.setting_error.clear();
    return {};
}

Result<void> set_acp_config_option(AcpConversation& c, const std::string& option_id, const std::string& value) {
    // This option exists only on our side; it is changed through Kiro's commands and must not
    // reach session/set_config_option.
    if (option_id == kiro_effort_id && c.provider == AcpProvider::Kiro) return run_kiro_effort_command(c, value);
    if (!c.session_id) return fail("No active session");
    if (c.busy) return fail("Wait for the active turn to finish before changing provider settings");
    bool offered = std::any_of(c.config_options.begin(), c.config_options.end(), [&](const ConfigOption& o) {
        return o.id == option_id &&
               std::any_of(o.choices.begin(), o.choices.end(), [&](const ConfigChoice& ch) { return ch.value == value; });
    });
    if (!offered) return fail("Configuration value is not advertised by this provider");
    // The prefix keeps provider-chosen ids apart from the fixed keys: an option called "mode" is
    // tracked as "config:mode" and does not collide with a pending mode change.
    std::string key = "config:" + option_id;
    if (c.pending_settings.contains(key)) return fail("This setting is already awaiting provider acknowledgement");
    PendingRequest r = PendingRequest::of(PendingRequest::Kind::SetConfigOption);
    r.session_id = *c.session_id;
    r.setting_id = option_id;
    r.value = value;
    VANTORIL_TRY(send_acp_request(c, "session/set_config_option",
                                  wire::set_config_option_params(*c.session_id, option_id, value), std::move(r)));
    c.pending_settings[key] = value;
    c.setting_error.clear();
    return {};
}

// First half of a two-step exchange: this asks for the available levels, and apply_setting_reply
// sends the execute request if the wanted level is among them. Without a level the exchange ends
// with a notice listing them. No other setting may be pending, since a model change would alter
// the levels.
Result<void> run_kiro_effort_command(AcpConversation& c, const std::optional<std::string>& level) {
    if (c.provider != AcpProvider::Kiro) return fail("This provider does not expose Kiro's effort command");
    if (!c.session_id) return fail("Wait for the provider session");
    if (c.busy || !c.pending_settings.empty())
        return fail("Wait for the current turn or setting change before changing effort");
    PendingRequest r = PendingRequest::of(PendingRequest::Kind::KiroEffortOptions);
    r.session_id = *c.session_id;
    r.value = level;
    VANTORIL_TRY(send_acp_request(c, std::string(kiro_extension_prefix) + "commands/options",
                                  wire::kiro_effort_options_params(*c.session_id), std::move(r)));
    // An empty string stands for a plain listing. The key must be present either way, as it blocks
    // other effort commands until the exchange ends.
    c.pending_settings["effort"] = level.value_or("");
    c.setting_error.clear();
    return {};
}

// Handles the answers to all setting requests of this file. The string alternative is an error and
// the JSON one a result, so *result may be dereferenced once the error branch has returned. Effort
// replies are finished in their own block; the others share the code after it.
void apply_setting_reply(AcpConversation& c, const PendingRequest& request,
                         const std::variant<json::Value, std::string>& answer) {
    using K = PendingRequest::Kind;
    const bool current = is_current_session(c, request);
    const std::string* error = std::get_if<std::string>(&answer);
    const json::Value* result = std::get_if<json::Value>(&answer);

    std::string key;
    std::string requested;
    // Rebuilds the key and value that the set methods stored in c.pending_settings. Effort kinds
    // leave both empty, because their block uses the fixed key "effort".
    switch (request.kind) {
        case K::SetMode: key = "mode", requested = request.setting_id; break;
        case K::SetModel: key = "model", requested = request.setting_id; break;
        case K::SetConfigOption: key = "config:" + request.setting_id, requested = request.value.value_or(""); break;
        default: break;
    }

    if (request.kind == K::KiroEffortOptions || request.kind == K::KiroEffortExecute) {
        if (!current) return;
        if (error) {
            c.pending_settings.erase("effort");
            c.setting_error = *error;
            c.display.pending_notice = "Effort command failed: " + *error;
            return;
        }
        if (request.kind == K::KiroEffortExecute) {
            c.pending_settings.erase("effort");
            const auto* success = result->find("success");
            const std::string level = request.value.value_or("");
            // Only a boolean true confirms the change. A missing "success" or one of another type
            // is reported as a failure, with the provider's message if there is one.
            if (success && success->is_bool() && success->as_bool()) {
                c.setting_error.clear();
                c.display.last_error.clear();
                c.reported_effort = level;
                for (auto& o : c.config_options)
                    if (o.id == kiro_effort_id) {
                        o.current = level;
                        break;
                    }
                c.display.pending_notice = "Effort set to " + level + ".";
            } else {
                auto message = json::member_string(*result, "message");
                std::string text = message ? *message : "Provider did not confirm effort change";
                c.setting_error = text;
                c.display.pending_notice = text;
            }
            return;
        }
        std::vector<std::string> levels = collect_option_values(*result);
        // Removed before it is rebuilt, so repeated listings neither pile up duplicates nor keep
        // levels of an earlier model.
        remove_kiro_effort_option(c);
        if (!levels.empty()) {
            ConfigOption o{std::string(kiro_effort_id), "Effort", "thought_level", c.reported_effort.value_or(""), {}};
            for (const auto& l : levels) o.choices.push_back({l, l, ""});
            c.config_options.push_back(std::move(o));
        }
        if (!request.value) {
            c.pending_settings.erase("effort");
            c.display.pending_notice = "Available effort levels: " + joined(levels) + ". Use /effort <level>.";
        } else if (std::find(levels.begin(), levels.end(), *request.value) != levels.end()) {
            // The "effort" entry stays in c.pending_settings across both steps and is released by
            // the execute reply, or below if this send fails.
            PendingRequest r = PendingRequest::of(K::KiroEffortExecute);
            r.session_id = request.session_id;
            r.value = request.value;
            auto sent = send_acp_request(c, std::string(kiro_extension_prefix) + "commands/execute",
                                         wire::kiro_effort_execute_params(request.session_id, *request.value),
                                         std::move(r));
            if (!sent) {
                c.pending_settings.erase("effort");
                c.setting_error = sent.error();
            }
        } else {
            c.pending_settings.erase("effort");
            std::string text = "Effort " + *request.value + " is unavailable for the active model. Available: " +
                               joined(levels);
            c.setting_error = text;
            c.display.pending_notice = text;
        }
        return;
    }

    // The answer belongs to a session that is no longer open: its content must not touch the
    // current settings, so at most its own pending entry is released.
    if (!current) {
        release_if_holds(c, key, requested);
        return;
    }
    if (error) {
        c.pending_settings.erase(key);
        c.setting_error = *error;
        return;
    }
    // Values stated by the provider take precedence; the switch below fills in the requested one
    // only where the reply is silent. After asking for mode "plan", an empty reply sets "plan",
    // whereas a reply with currentModeId "code" sets "code".
    apply_advertised_settings(c, *result);
    switch (request.kind) {
        case K::SetMode:
            if (!at_pointer(*result, "modes", "currentModeId")) c.current_mode = requested;
            break;
        case K::SetModel:
            if (!at_pointer(*result, "models", "currentModelId")) c.current_model = requested;
            break;
        case K::SetConfigOption:
            if (!result->find("configOptions"))
                for (auto& o : c.config_options)
                    if (o.id == request.setting_id) {
                        o.current = requested;
                        break;
                    }
            break;
        default: break;
    }
    c.pending_settings.erase(key);
    c.setting_error.clear();
}

}  // namespace vantoril::agents
