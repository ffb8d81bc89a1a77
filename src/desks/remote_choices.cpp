#include "desks/remote_choices.h"

#include <algorithm>
#include <array>

#include "base/text.h"
#include "desks/drawer_commands.h"
#include "json/writer.h"
#include "desks/permission_modes.h"

namespace vantoril::window {
namespace {

const json::Value kNull;

json::TextRef text_of(const json::Value* v) { return v && v->is_string() ? json::TextRef(v->as_string()) : json::TextRef(); }

}  // namespace

// ---- rooms

std::vector<RoomChoice> room_choices(const json::Value& group_ids, const json::Value& groups) {
    std::vector<RoomChoice> out;
    if (!group_ids.is_array() || !groups.is_array()) return out;
    const std::size_t count = std::min(group_ids.as_array().size(), groups.as_array().size());
    for (std::size_t i = 0; i < count; ++i) {
        const json::Value& id = group_ids.as_array()[i];
        if (id.kind() != json::Kind::Unsigned) continue;
        json::TextRef name = text_of(&groups.as_array()[i]);
        out.push_back({id.as_u64(), name ? *name : std::string("Room")});
    }
    return out;
}

std::vector<RoomChoice> workspace_room_choices(const json::Value& document) {
    const json::Value* workspace = document.find("workspace");
    if (!workspace) return {};
    const json::Value* ids = workspace->find("group_ids");
    const json::Value* names = workspace->find("groups");
    if (!ids || !names) return {};
    return room_choices(*ids, *names);
}

// ---- terminal name and room

TerminalMetadataDraft terminal_metadata_draft(std::string_view name, std::uint64_t room) {
    return {std::string(name), std::string(name), room, room};
}

bool terminal_metadata_changed(const TerminalMetadataDraft& draft, std::string_view host_name,
                               std::uint64_t host_room) {
    return draft.target_name != host_name || draft.target_room != host_room;
}

void reload_terminal_metadata(TerminalMetadataDraft& draft, std::string_view host_name, std::uint64_t host_room) {
    draft = terminal_metadata_draft(host_name, host_room);
}

workspace_net::Action terminal_metadata_command(const TerminalMetadataDraft& draft, std::uint64_t terminal) {
    workspace_net::TerminalAction::Metadata metadata;
    metadata.expected_name = draft.target_name;
    metadata.name = draft.name;
    metadata.expected_group = draft.target_room;
    metadata.group = draft.room;
    workspace_net::Action::Terminal command;
    command.terminal = terminal;
    command.action.value = std::move(metadata);
    return workspace_net::Action{std::move(command)};
}

// ---- provider controls

const json::Value& provider_state(const json::Value& document) {
    const json::Value* state = document.find("state");
    return state ? *state : kNull;
}

std::vector<RemoteChoiceRow> remote_choice_rows(const json::Value& state, std::string_view choices_key,
                                                std::string_view kind) {
    std::vector<RemoteChoiceRow> rows;
    const json::Value* list = state.find(choices_key);
    if (!list || !list->is_array()) return rows;
    for (const json::Value& element : list->as_array()) {
        if (!element.is_array() || element.as_array().empty()) continue;
        json::TextRef value = text_of(&element.as_array()[0]);
        if (!value) continue;
        json::TextRef second = element.as_array().size() > 1 ? text_of(&element.as_array()[1]) : json::TextRef();
        RemoteChoiceRow row;
        row.value = *value;
        row.label = kind == "model" && second ? *second : *value;
        row.hover = second ? *second : *value;
        rows.push_back(std::move(row));
    }
    return rows;
}

std::string remote_selected_value(const json::Value& state, std::string_view selected_key) {
    json::TextRef selected = json::member_string(state, selected_key);
    return selected ? *selected : std::string();
}

std::string remote_choice_display(const json::Value& state, std::string_view choices_key, std::string_view kind,
                                  std::string_view selected_key) {
    const std::string selected = remote_selected_value(state, selected_key);
    std::string shown = selected;
    if (kind == "model") {
        const json::Value* list = state.find(choices_key);
        if (list && list->is_array()) {
            for (const json::Value& element : list->as_array()) {
                if (!element.is_array() || element.as_array().empty()) continue;
                json::TextRef value = text_of(&element.as_array()[0]);
                if (!value || *value != selected) continue;
                json::TextRef label = element.as_array().size() > 1 ? text_of(&element.as_array()[1]) : json::TextRef();
                if (label && !label->empty()) shown = *label;
                break;
            }
        }
    }
    return shown.empty() ? std::string("Default") : shown;
}

std::optional<RemoteSettingChange> remote_choice_change(std::string_view kind, std::string_view selected,
                                                        const std::optional<std::string>& picked) {
    if (!picked || *picked == selected) return std::nullopt;
    return RemoteSettingChange{std::string(kind), *picked};
}

std::optional<RemotePermissionChoice> remote_permission_choice(const json::Value& state) {
    json::TextRef current = json::member_string(state, "permissions");
    if (!current) return std::nullopt;
    auto mode = permission_mode_by_name(*current);
    if (!mode) return std::nullopt;
    const json::Value* options = state.find("permission_options");
    if (!options || !options->is_array()) return std::nullopt;
    RemotePermissionChoice choice{*mode, {}};
    for (const json::Value& option : options->as_array()) {
        json::TextRef name = text_of(&option);
        auto offered = name ? permission_mode_by_name(*name) : std::nullopt;
        if (!offered) return std::nullopt;
        choice.offered.push_back(*offered);
    }
    return choice;
}

std::optional<RemoteSettingChange> remote_permission_change(std::uint8_t picked_mode) {
    if (picked_mode >= kPermissionModes.size()) return std::nullopt;
    return RemoteSettingChange{"permissions", std::string(kPermissionModes[picked_mode].name)};
}

// ---- launch on host and configuration choices

std::vector<HostProviderButton> host_provider_buttons(const json::Value& providers) {
    std::vector<HostProviderButton> out;
    if (!providers.is_array()) return out;
    for (const json::Value& entry : providers.as_array()) {
        HostProviderButton button;
        json::TextRef name = json::member_string(entry, "name");
        button.label = name ? *name : std::string("Provider");
        const json::Value* available = entry.find("available");
        button.enabled = available && available->is_bool() && available->as_bool();
        json::TextRef executable = json::member_string(entry, "executable");
        button.executable = executable ? *executable : std::string();
        const json::Value* args = entry.find("args");
        button.arguments = json::write_compact(args ? *args : kNull);
        out.push_back(std::move(button));
    }
    return out;
}

std::vector<ConfigChoiceButton> config_choice_buttons(const json::Value& option) {
    std::vector<ConfigChoiceButton> out;
    const json::Value* choices = option.find("choices");
    if (!choices || !choices->is_array()) return out;
    for (const json::Value& choice : choices->as_array()) {
        ConfigChoiceButton button;
        if (json::TextRef name = json::member_string(choice, "name")) button.name = *name;
        if (json::TextRef description = json::member_string(choice, "description")) button.description = *description;
        if (json::TextRef value = json::member_string(choice, "value")) button.value = *value;
        out.push_back(std::move(button));
    }
    return out;
}

std::string config_setting_key(std::string_view option_id) { return "config:" + std::string(option_id); }

// ---- remote provider settings section

std::vector<HostSettingChoice> host_setting_choices(const json::Value& list) {
    std::vector<HostSettingChoice> out;
    if (!list.is_array()) return out;
    for (const json::Value& element : list.as_array()) {
        if (!element.is_array() || element.as_array().empty()) continue;
        json::TextRef value = text_of(&element.as_array()[0]);
        if (!value) continue;
        json::TextRef label = element.as_array().size() > 1 ? text_of(&element.as_array()[1]) : json::TextRef();
        out.push_back({*value, label ? *label : *value});
    }
    return out;
}

std::vector<RemoteSettingsList> remote_settings_lists(const json::Value& state) {
    struct Source {
        std::string_view member, key, title;
    };
    static constexpr std::array<Source, 3> kSources = {{
        {"models", "model", "Model"},
        {"modes", "mode", "Mode"},
        {"efforts", "effort", "Reasoning effort"},
    }};
    std::vector<RemoteSettingsList> out;
    const bool model_elsewhere = state.find("settings") || state.find("selected_model");
    for (const Source& s : kSources) {
        if (s.key == "model" && model_elsewhere) continue;
        const json::Value* list = state.find(s.member);
        if (!list || !list->is_array()) continue;
        out.push_back({std::string(s.key), std::string(s.title), host_setting_choices(*list)});
    }
    return out;
}

bool effort_like_option(std::string_view category, std::string_view id) {
    if (is_effort_key(category)) return true;
    return is_effort_key(id);
}

std::vector<RemoteConfigPicker> remote_config_pickers(const json::Value& state) {
    std::vector<RemoteConfigPicker> out;
    const json::Value* options = state.find("config_options");
    if (!options || !options->is_array()) return out;
    for (const json::Value& option : options->as_array()) {
        json::TextRef id = json::member_string(option, "id");
        json::TextRef category = json::member_string(option, "category");
        const std::string_view category_text = category ? std::string_view(*category) : std::string_view();
        const std::string_view id_text = id ? std::string_view(*id) : std::string_view();
        if (effort_like_option(category_text, id_text)) continue;
        if (base::equal_ignoring_ascii_case(category_text, "mode") ||
            base::equal_ignoring_ascii_case(category_text, "model"))
            continue;
        RemoteConfigPicker picker;
        picker.id = std::string(id_text);
        json::TextRef name = json::member_string(option, "name");
        picker.title = name ? *name : picker.id;
        picker.choices = config_choice_buttons(option);
        out.push_back(std::move(picker));
    }
    return out;
}

workspace_net::Action provider_setting_command(const json::Value& document, std::uint64_t agent,
                                               std::uint64_t generation, const RemoteSettingChange& change) {
    workspace_net::Action::ProviderSetting command;
    command.agent = agent;
    command.generation = generation;
    json::TextRef revision = json::member_string(document, "revision");
    command.expected_revision = revision ? *revision : std::string();
    command.setting = change.first;
    command.value = change.second;
    return workspace_net::Action{std::move(command)};
}

std::vector<HostSettingChoice> provider_default_choices(const std::vector<HostSettingChoice>& pairs) {
    std::vector<HostSettingChoice> out;
    out.push_back({std::string(), "Provider default"});
    out.insert(out.end(), pairs.begin(), pairs.end());
    return out;
}

namespace {
bool flag(const json::Value* object, std::string_view key) {
    const json::Value* v = object ? object->find(key) : nullptr;
    return v && v->is_bool() && v->as_bool();
}
}  // namespace

RemoteSessionFlags remote_acp_session_flags(const json::Value& document) {
    const json::Value* state = document.find("state");
    return {flag(state, "ready"), flag(state, "has_session"), flag(&document, "has_resume")};
}

RemoteSessionFlags remote_codex_session_flags(const json::Value& document) {
    const json::Value* state = document.find("state");
    return {flag(state, "ready"), flag(state, "has_thread"), flag(&document, "has_resume")};
}

}  // namespace vantoril::window
