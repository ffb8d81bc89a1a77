/*
 * Turns the host's documents into plain rows, labels and flags for a viewer's pickers, and turns
 * what the user picks back into actions for the host. A changed provider setting travels as a key
 * and value pair, which provider_setting_command joins with the agent, its generation and the
 * document's revision. Terminal edits take their own route through a draft that remembers the host
 * values it started from. The functions keep no state between calls and send nothing; the caller
 * holds the drafts and queues the actions.
 */
#include "desks/remote_choices.h"

#include <algorithm>
#include <array>

#include "base/text.h"
#include "core/record_finders.h"
#include "desks/drawer_commands.h"
#include "json/record.h"
#include "json/writer.h"
#include "desks/permission_modes.h"

namespace vantoril::window {
namespace {

// Null and a value of another kind both give an empty reference, so callers test it before reading
// the text.
json::TextRef text_of(const json::Value* v) { return v && v->is_string() ? json::TextRef(v->as_string()) : json::TextRef(); }

}  // namespace

// ---- rooms

std::vector<RoomChoice> room_choices(const json::Value& group_ids, const json::Value& groups) {
    std::vector<RoomChoice> out;
    if (!group_ids.is_array() || !groups.is_array()) return out;
    const std::size_t count = std::min(group_ids.as_array().size(), groups.as_array().size());
    // One index walks both arrays, so a skipped id also skips its name and later pairs stay
    // aligned. Ids [4, "x", 9] with names ["A", "B", 7] give {4, "A"} and {9, "Room"}.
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

bool terminal_metadata_changed(const TerminalMetadataDraft& draft, std::string_view host_name,
                               std::optional<std::uint64_t> host_room) {
    // Compares the values the draft started from, not the edited ones, so the user's own typing
    // never counts as a host change. No room and room 0 differ here, although the command sends
    // both as 0.
    return draft.target_name != host_name || draft.target_room != host_room;
}

// Replaces the whole draft, unsaved edits included, with one built from the host's present values.
void reload_terminal_metadata(TerminalMetadataDraft& draft, std::string_view host_name,
                              std::optional<std::uint64_t> host_room) {
    draft = TerminalMetadataDraft::from_terminal(host_name, host_room);
}

// Sends the starting values beside the edited ones, so the host can compare them with its own. A
// draft taken from "build" in room 2 and renamed "test" sends expected_name "build", name "test",
// and 2 for both groups.
workspace_net::Action terminal_metadata_command(const TerminalMetadataDraft& draft, std::uint64_t terminal) {
    workspace_net::TerminalAction::Metadata metadata;
    metadata.expected_name = draft.target_name;
    metadata.name = draft.name;
    metadata.expected_group = draft.target_room.value_or(0);
    metadata.group = draft.room.value_or(0);
    workspace_net::Action::Terminal command;
    command.terminal = terminal;
    command.action.value = std::move(metadata);
    return workspace_net::Action{std::move(command)};
}

// ---- provider controls

RemoteChoicePicker remote_model_picker(const workspace_net::ProviderSessionMembers& session) {
    RemoteChoicePicker out;
    if (session.models) out.choices = *session.models;
    // The outer optional tells whether the member is there, the inner one whether it holds text;
    // both must be set before the value is read.
    if (session.selected_model && *session.selected_model) out.selected = **session.selected_model;
    return out;
}

RemoteChoicePicker remote_effort_picker(const workspace_net::ProviderSessionMembers& session) {
    return {session.efforts.value_or(std::vector<workspace_net::SessionChoice>{}), session.effort.value_or("")};
}

std::vector<RemoteChoiceRow> remote_choice_rows(const std::vector<workspace_net::SessionChoice>& choices,
                                                std::string_view kind) {
    std::vector<RemoteChoiceRow> rows;
    // For the choice {"m1", "Fast"} a model row shows "Fast" and an effort row shows "m1"; both
    // send "m1" and hover "Fast".
    for (const auto& [value, label] : choices) rows.push_back({value, kind == "model" ? label : value, label});
    return rows;
}

std::string remote_choice_display(const RemoteChoicePicker& picker, std::string_view kind) {
    std::string shown = picker.selected;
    if (kind == "model") {
        for (const auto& [value, label] : picker.choices) {
            if (value != picker.selected) continue;
            if (!label.empty()) shown = label;
            // The first choice with the selected value decides, even when its label is empty and
            // the value itself stays on show.
            break;
        }
    }
    return shown.empty() ? std::string("Default") : shown;
}

std::optional<RemoteSettingChange> remote_choice_change(std::string_view kind, std::string_view selected,
                                                        const std::optional<std::string>& picked) {
    // An unset selection reads as empty text, so picking an empty value then counts as no change.
    if (!picked || *picked == selected) return std::nullopt;
    return RemoteSettingChange{std::string(kind), *picked};
}

std::optional<RemotePermissionChoice> remote_permission_choice(const workspace_net::ProviderSessionMembers& session) {
    if (!session.permissions || !session.permission_options) return std::nullopt;
    auto mode = permission_mode_by_name(*session.permissions);
    if (!mode) return std::nullopt;
    RemotePermissionChoice choice{*mode, {}};
    for (const std::string& name : *session.permission_options) {
        auto offered = permission_mode_by_name(name);
        // One unknown name drops the whole picker, not just that entry. An empty list still gives
        // a choice, with nothing offered.
        if (!offered) return std::nullopt;
        choice.offered.push_back(*offered);
    }
    return choice;
}

// The mode is an index into kPermissionModes and goes to the host as that entry's name. The bound
// check must come before the lookup, as an index equal to the size is already outside the table.
std::optional<RemoteSettingChange> remote_permission_change(std::uint8_t picked_mode) {
    if (picked_mode >= kPermissionModes.size()) return std::nullopt;
    return RemoteSettingChange{"permissions", std::string(kPermissionModes[picked_mode].name)};
}

// ---- launch on host and configuration choices

std::vector<HostProviderButton> host_provider_buttons(const std::vector<workspace_net::WorkspaceProvider>& providers) {
    std::vector<HostProviderButton> out;
    for (const workspace_net::WorkspaceProvider& entry : providers) {
        HostProviderButton button;
        button.label = entry.name.empty() ? std::string("Provider") : entry.name;
        button.enabled = entry.available;
        button.executable = entry.executable.value_or(std::string());
        // Written as JSON, the arguments keep their boundaries: ["-c", "a b"] stays two entries,
        // which joining with spaces would lose.
        button.arguments = json::write_compact(entry.args);
        out.push_back(std::move(button));
    }
    return out;
}

std::vector<ConfigChoiceButton> config_choice_buttons(const agents::ConfigOption& option) {
    std::vector<ConfigChoiceButton> out;
    // Filled by position as name, description, value. All three are strings, so reordering the
    // fields of ConfigChoiceButton would still compile and mix them up.
    for (const agents::ConfigChoice& choice : option.choices) out.push_back({choice.name, choice.description, choice.value});
    return out;
}

// The prefix keeps an option's key apart from the fixed ones: an option with the id "model"
// becomes "config:model", not "model".
std::string config_setting_key(std::string_view option_id) { return "config:" + std::string(option_id); }

// ---- remote provider settings section

std::vector<HostSettingChoice> host_setting_choices(const std::vector<workspace_net::SessionChoice>& list) {
    std::vector<HostSettingChoice> out;
    for (const auto& [value, label] : list) out.push_back({value, label});
    return out;
}

std::vector<RemoteSettingsList> remote_settings_lists(const workspace_net::ProviderDocument& document) {
    using Members = workspace_net::ProviderSessionMembers;
    struct Source {
        // A pointer to member lets one loop read all three lists, which share a type. A further
        // list of that type needs only a row in the table, and the row order is the order of the
        // result.
        std::optional<std::vector<workspace_net::SessionChoice>> Members::*member;
        std::string_view key, title;
    };
    static constexpr std::array<Source, 3> kSources = {{
        {&Members::models, "model", "Model"},
        {&Members::modes, "mode", "Mode"},
        {&Members::efforts, "effort", "Reasoning effort"},
    }};
    std::vector<RemoteSettingsList> out;
    const Members& session = document.own.state;
    // A settings view holds the model picker, also one that did not read.
    const bool has_settings = document.state.is_object() && document.state.as_object().contains("settings");
    // Presence alone counts: a `settings` of any kind, even null, or a selected_model without text
    // still leaves the list out.
    const bool model_elsewhere = has_settings || session.selected_model;
    for (const Source& s : kSources) {
        if (s.key == "model" && model_elsewhere) continue;
        const std::optional<std::vector<workspace_net::SessionChoice>>& list = session.*s.member;
        // An absent list gives no entry, while a list that is present but empty gives a titled
        // entry without choices.
        if (!list) continue;
        out.push_back({std::string(s.key), std::string(s.title), host_setting_choices(*list)});
    }
    return out;
}

bool effort_like_option(std::string_view category, std::string_view id) {
    if (is_effort_key(category)) return true;
    return is_effort_key(id);
}

std::vector<RemoteConfigPicker> remote_config_pickers(const workspace_net::ProviderSessionMembers& session) {
    std::vector<RemoteConfigPicker> out;
    if (!session.config_options) return out;
    for (const agents::ConfigOption& option : *session.config_options) {
        // Effort is recognised by category or id, but mode and model below by category alone, so
        // an option with the id "model" and another category still gets a picker.
        if (effort_like_option(option.category, option.id)) continue;
        if (base::equal_ignoring_ascii_case(option.category, "mode") ||
            base::equal_ignoring_ascii_case(option.category, "model"))
            continue;
        out.push_back({option.id, option.name.empty() ? option.id : option.name, config_choice_buttons(option)});
    }
    return out;
}

// The generation and revision tell the host which state of the agent the change was based on. The
// pair's first part becomes the setting's key and its second the value, as remote_choice_change
// builds it.
workspace_net::Action provider_setting_command(const workspace_net::ProviderDocument& document, std::uint64_t agent,
                                               std::uint64_t generation, const RemoteSettingChange& change) {
    workspace_net::Action::ProviderSetting command;
    command.agent = agent;
    command.generation = generation;
    command.expected_revision = document.desk.revision.value_or("");
    command.setting = change.first;
    command.value = change.second;
    return workspace_net::Action{std::move(command)};
}

// The pairs follow unchanged, so one that already has an empty value stays in the list as a second
// empty entry.
std::vector<HostSettingChoice> provider_default_choices(const std::vector<HostSettingChoice>& pairs) {
    std::vector<HostSettingChoice> out;
    out.push_back({std::string(), "Provider default"});
    out.insert(out.end(), pairs.begin(), pairs.end());
    return out;
}

// A flag the session state leaves out reads as false. The resume flag comes from the document's
// own record, not from the session state inside it.
RemoteSessionFlags remote_acp_session_flags(const workspace_net::ProviderDocument& document) {
    const workspace_net::ProviderSessionMembers& state = document.own.state;
    return {state.ready.value_or(false), state.has_session.value_or(false), document.own.has_resume};
}

// Differs from the ACP form in the middle flag only: has_thread fills has_session, so readers of
// the flags need not know the provider.
RemoteSessionFlags remote_codex_session_flags(const workspace_net::ProviderDocument& document) {
    const workspace_net::ProviderSessionMembers& state = document.own.state;
    return {state.ready.value_or(false), state.has_thread.value_or(false), document.own.has_resume};
}

}  // namespace vantoril::window
