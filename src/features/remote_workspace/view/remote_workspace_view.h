#pragma once
// A viewer's view of a host's shared workspace: its rooms, the launch-on-host
// form with the host's provider buttons, and each terminal with its name and
// room editor. It draws from the host's last view and returns the commands
// the person asked for; the caller sends them.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "json/value.h"
#include "desks/remote_choices.h"
#include "desks/view/remote_provider_controls.h"
#include "workspace_net/remote_actions.h"

namespace vantoril::ui {
class Frame;
}

namespace vantoril::window::view {

// Kept by the viewer while the view is open.
struct RemoteWorkspaceViewState {
    std::map<std::uint64_t, TerminalMetadataDraft> terminal_drafts;  // by terminal id
    std::map<std::uint64_t, RemoteAgentSettingsDraft> codex_setups;          // by agent id
    // Launch on host.
    std::string launch_name;
    std::string launch_executable;
    std::string launch_arguments = "[]";
    std::uint64_t launch_room = 0;
    bool launch_save = false;
    bool launch_open = false;  // the form opens in the next frame
    std::string status;  // the last receipt or refusal
};

// The host allows remote administration, as its view says.
bool remote_administration_allowed(const json::Value& document);

std::vector<workspace_net::Action> draw_remote_workspace_view(ui::Frame& frame, RemoteWorkspaceViewState& state,
                                                              const json::Value& document, bool connected);

// The Terminals section's "Saved agents" and "Launch terminal" headers: a
// saved terminal fills the launch form, `room` is the room preselected for a
// new terminal, and a refusal of the viewer's own goes into `error`.
void draw_remote_terminal_launch(ui::Frame& frame, RemoteWorkspaceViewState& state, const json::Value& document,
                                 std::optional<std::uint64_t> room, bool connected, std::string& error,
                                 std::vector<workspace_net::Action>& out);

}  // namespace vantoril::window::view
