#pragma once
// What the remote controls of a viewer offer, read from the host's documents:
// room choices, provider buttons, and from the Provider document's record the
// model/effort/permission choices, provider settings lists and configuration
// options, and the commands a viewer queues from them. Nothing here draws; the
// views draw these rows.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "agents/provider_conversation.h"
#include "commands/drafts.h"
#include "json/value.h"
#include "workspace_net/remote_actions.h"
#include "workspace_net/remote_documents.h"

namespace vantoril::window {

// A (kind, value) pair a picker yields: "model", "effort", "permissions",
// "mode", "config:<id>" or a settings view's own key.
using RemoteSettingChange = std::pair<std::string, std::string>;

// ---- rooms of the host's workspace

struct RoomChoice {
    std::uint64_t id = 0;
    std::string label;
    bool operator==(const RoomChoice&) const = default;
};
// Paired by position up to the shorter array; an id that is not a
// non-negative integer is skipped; a name that is not a text reads "Room".
std::vector<RoomChoice> room_choices(const json::Value& group_ids, const json::Value& groups);
// The rooms of a document's `workspace` object; none unless both arrays exist.
std::vector<RoomChoice> workspace_room_choices(const json::Value& document);

// ---- terminal name and room

// The host changed the terminal since the draft was taken.
bool terminal_metadata_changed(const TerminalMetadataDraft& draft, std::string_view host_name,
                               std::optional<std::uint64_t> host_room);
void reload_terminal_metadata(TerminalMetadataDraft& draft, std::string_view host_name,
                              std::optional<std::uint64_t> host_room);
// A room the draft lacks is sent as 0, which names no room: the host refuses it.
workspace_net::Action terminal_metadata_command(const TerminalMetadataDraft& draft, std::uint64_t terminal);

// ---- provider controls of a remote Codex agent

struct RemoteChoiceRow {
    std::string value;
    std::string label;
    std::string hover;
    bool operator==(const RemoteChoiceRow&) const = default;
};
// A Codex picker's inputs as the session gives them: its choices (none when
// the list is absent) and the selected value (empty when absent or no text).
struct RemoteChoicePicker {
    std::vector<workspace_net::SessionChoice> choices;
    std::string selected;
    bool operator==(const RemoteChoicePicker&) const = default;
};
RemoteChoicePicker remote_model_picker(const workspace_net::ProviderSessionMembers& session);
RemoteChoicePicker remote_effort_picker(const workspace_net::ProviderSessionMembers& session);
// Models show their label, every other kind its value; the hover is the label.
std::vector<RemoteChoiceRow> remote_choice_rows(const std::vector<workspace_net::SessionChoice>& choices,
                                                std::string_view kind);
// The closed text: a model's label when one matches and is not empty, else the
// selected value, else "Default".
std::string remote_choice_display(const RemoteChoicePicker& picker, std::string_view kind);
// The change a pick makes: none when it equals the selected value.
std::optional<RemoteSettingChange> remote_choice_change(std::string_view kind, std::string_view selected,
                                                        const std::optional<std::string>& picked);

// The permission picker's inputs: the current mode (0-3) and the offered
// modes in order; none when either member is missing or names no mode.
struct RemotePermissionChoice {
    std::uint8_t current = 0;
    std::vector<std::uint8_t> offered;
    bool operator==(const RemotePermissionChoice&) const = default;
};
std::optional<RemotePermissionChoice> remote_permission_choice(const workspace_net::ProviderSessionMembers& session);
std::optional<RemoteSettingChange> remote_permission_change(std::uint8_t picked_mode);

// ---- launch on host and configuration choices

struct HostProviderButton {
    std::string label;
    bool enabled = false;
    std::string executable;
    std::string arguments;  // compact JSON of "args" ("null" when absent)
    bool operator==(const HostProviderButton&) const = default;
};
// A button for each provider of the host's Workspace document; an unnamed one is "Provider".
// The entries come typed from the document's one record, so an entry of the wrong
// kind (an "available" that is no boolean) fails the document's read, which the
// form shows, rather than giving a dark button.
std::vector<HostProviderButton> host_provider_buttons(const std::vector<workspace_net::WorkspaceProvider>& providers);

struct ConfigChoiceButton {
    std::string name;
    std::string description;
    std::string value;
    bool operator==(const ConfigChoiceButton&) const = default;
};
std::vector<ConfigChoiceButton> config_choice_buttons(const agents::ConfigOption& option);
// "config:" followed by the option's identifier.
std::string config_setting_key(std::string_view option_id);

// ---- remote provider settings section

// A list entry of `models`, `modes` or `efforts`: value and label.
struct HostSettingChoice {
    std::string value;
    std::string label;
    bool operator==(const HostSettingChoice&) const = default;
};
std::vector<HostSettingChoice> host_setting_choices(const std::vector<workspace_net::SessionChoice>& list);

struct RemoteSettingsList {
    std::string key;    // "model", "mode", "effort"
    std::string title;  // "Model", "Mode", "Reasoning effort"
    std::vector<HostSettingChoice> choices;
    bool operator==(const RemoteSettingsList&) const = default;
};
// The fixed lists drawn, in order; "Model" is left out when the state carries
// `settings` or `selected_model`.
std::vector<RemoteSettingsList> remote_settings_lists(const workspace_net::ProviderDocument& document);

// Effort-like: category, or failing that id, is an effort key (ASCII case-insensitive).
bool effort_like_option(std::string_view category, std::string_view id);

struct RemoteConfigPicker {
    std::string id;
    std::string title;  // name, else id
    std::vector<ConfigChoiceButton> choices;
    bool operator==(const RemoteConfigPicker&) const = default;
};
// The configuration options given their own picker: effort-like ones and
// those of category "mode" or "model" are skipped.
std::vector<RemoteConfigPicker> remote_config_pickers(const workspace_net::ProviderSessionMembers& session);

// The command a pending change becomes, carrying the document's revision (empty when it has none).
workspace_net::Action provider_setting_command(const workspace_net::ProviderDocument& document, std::uint64_t agent,
                                               std::uint64_t generation, const RemoteSettingChange& change);

// "Provider default" first (the empty value), then the pairs.
std::vector<HostSettingChoice> provider_default_choices(const std::vector<HostSettingChoice>& pairs);

// The flags the remote session-setup adapters read.
struct RemoteSessionFlags {
    bool ready = false;
    bool has_session = false;  // ACP: has_session; Codex: has_thread
    bool has_resume = false;
    bool operator==(const RemoteSessionFlags&) const = default;
};
RemoteSessionFlags remote_acp_session_flags(const workspace_net::ProviderDocument& document);
RemoteSessionFlags remote_codex_session_flags(const workspace_net::ProviderDocument& document);

}  // namespace vantoril::window
