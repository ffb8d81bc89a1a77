#pragma once
// The controls a viewer works on a host's workspace: the terminal name and
// room editor, a Codex agent's model, effort and permission pickers, the
// provider settings section, the launch-on-host provider buttons and room
// list, and configuration option choices. They read the host's documents (the
// provider controls the Provider document's record) and only record requests (commands or setting changes); sending is the caller's.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/value.h"
#include "commands/drafts.h"
#include "desks/remote_choices.h"

namespace vantoril::ui {
class Frame;
}

namespace vantoril::window::view {

// ---- terminal name and room

void draw_terminal_room_choices(const json::Value& document, std::uint64_t& room);
// May append one `Action::Terminal` to `outgoing`.
void draw_terminal_metadata_editor(TerminalMetadataDraft& draft, std::string_view host_name,
                                   std::optional<std::uint64_t> host_room,
                                   std::uint64_t terminal, const json::Value& document, bool connected,
                                   bool administration, std::vector<workspace_net::Action>& outgoing);

// ---- Codex provider controls (from the Provider document's record)

// A picker's width: half the row, within these bounds.
inline constexpr float kRemotePickerMinWidth = 80.0f;
inline constexpr float kRemotePickerMaxWidth = 280.0f;

// The picker's rows; a click stores its value in `picked`.
void draw_remote_choice_list(const RemoteChoicePicker& picker, std::string_view kind, std::optional<std::string>& picked);
// Drawn as the desk's own footer pickers, `width` wide.
std::optional<RemoteSettingChange> draw_remote_codex_picker(ui::Frame& frame, const RemoteChoicePicker& picker,
                                                             std::string_view kind, std::string_view caption,
                                                             float width);
std::optional<RemoteSettingChange> draw_remote_permission_picker(ui::Frame& frame,
                                                                 const workspace_net::ProviderDocument& document,
                                                                 float width = -1.0f);
// The model and effort pickers (and the permission picker the host offers) in
// one row, each half the row wide; the changes picked this frame.
std::vector<RemoteSettingChange> draw_remote_codex_row(ui::Frame& frame, const workspace_net::ProviderDocument& document);
// The row under the controls' id, disabled unless `enabled`.
std::vector<RemoteSettingChange> draw_remote_codex_controls(ui::Frame& frame, bool enabled,
                                                            const workspace_net::ProviderDocument& document);

// ---- launch on host and configuration choices

void draw_host_provider_buttons(const std::vector<workspace_net::WorkspaceProvider>& providers, std::string& executable,
                                std::string& arguments);
// True when a row other than the chosen one was picked.
bool draw_host_room_list(const json::Value& group_ids, const json::Value& groups, std::uint64_t& room);
void draw_config_choice_buttons(const std::vector<ConfigChoiceButton>& choices, std::string_view option_id,
                                std::optional<RemoteSettingChange>& slot);

// ---- remote provider settings

// One button per choice; a click records (setting id, value) in the slot.
void draw_host_setting_choices(const std::vector<HostSettingChoice>& choices, std::string_view setting_id,
                               std::optional<RemoteSettingChange>& slot);
// The provider's own settings view when the host sends one, then the model,
// mode and effort lists and the configuration options; at most one change
// leaves the section per frame, in `slot`.
void draw_remote_provider_settings(ui::Frame& frame, bool enabled, const workspace_net::ProviderDocument& document,
                                   std::optional<RemoteSettingChange>& slot, std::uint64_t agent);
// The conversation-setup controls for a host agent, with the flags its
// provider document gives; the setup step asked, for the host.
std::optional<workspace_net::ProviderSessionAction> draw_remote_acp_session_setup(
    bool enabled, const workspace_net::ProviderDocument& document);
std::optional<workspace_net::ProviderSessionAction> draw_remote_codex_session_setup(
    bool enabled, const workspace_net::ProviderDocument& document, RemoteAgentSettingsDraft& form);
// A setup form as an agent's summary (a JSON object) gives it: "model" when a
// text, "allow_edits" and "coordination" when booleans; any other value gives
// the default.
RemoteAgentSettingsDraft remote_codex_setup_from_summary(const json::Value& summary);
// The "summary" of the agent's campus entry in the host's workspace document;
// null when the campus names no such agent.
const json::Value& remote_campus_agent_summary(const json::Value& workspace_document, std::uint64_t agent);
// The agent's setup form, made from its summary the first time it is asked for
// and kept as the user leaves it after that.
RemoteAgentSettingsDraft& remote_codex_setup_draft(std::map<std::uint64_t, RemoteAgentSettingsDraft>& drafts, std::uint64_t agent,
                                           const json::Value& workspace_document);

// "Provider default" and the pairs; a click stores the value.
void draw_codex_model_list(std::string& selected, const std::vector<HostSettingChoice>& pairs);

}  // namespace vantoril::window::view
