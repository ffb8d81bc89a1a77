#pragma once
// The product account in the window: the login runtime, started once by the
// application object and polled every frame, and the account card drawn on the
// "Application settings" page.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/view_tabs.h"
#include "features/accounts/view/discovery_view.h"
#include "features/accounts/view/host_readiness.h"
#include "json/value.h"
#include "platform/environment.h"
#include "ui/geometry.h"

namespace vantoril::account {
class DiscoveryHandle;
struct ProductApiSession;
}  // namespace vantoril::account
namespace vantoril::ui {
class Frame;
class RepaintScheduler;
class WindowControl;
}  // namespace vantoril::ui

namespace vantoril::app {

struct LocalWorkspace {
    std::uint64_t id = 0;
    std::string name;
};

// The host side of workspace sharing (the remote workspace's); the window
// serves the viewers' commands with it.
class RemoteHostBridge;

// The workspace network between the account's computers: the host link that
// serves this computer's shared workspaces and the viewer links to the other
// computers' workspaces, one of which the window may show. The account's
// discovery drives it every frame; the composition root makes it.
class WorkspaceNetwork : public account::view::RemoteViewerNetwork {
public:
    virtual void frame_step(account::DiscoveryHandle& discovery,
                            const std::optional<account::ProductApiSession>& session,
                            ui::RepaintScheduler& repaint) = 0;
    // The open remote workspace's link state; empty when none is open.
    virtual std::string active_label() const = 0;
    virtual bool remote_workspace_open() const = 0;
    // The window goes back to the local workspace; the link keeps running.
    virtual void close_remote_workspace() = 0;
    // Its strip over `strip` with the workspace's own `tabs`, and its view in `central`.
    virtual void draw_remote_workspace(ui::Frame& frame, ui::Rect strip, ui::Rect central, ui::WindowControl& window,
                                       std::span<const window::NamedTab> tabs) = 0;
    // Before the frame's widgets: the open remote workspace's focused terminal takes the keyboard.
    virtual void route_remote_keyboard(ui::Frame&) {}
    // The open remote workspace's document as its host last sent it; null before.
    virtual std::shared_ptr<const json::Value> remote_workspace_document() { return nullptr; }
    // A member of its team picked in the sidebar, by its place in the team.
    virtual void choose_remote_team_member(std::size_t) {}
    // The agent its view has selected, which the sidebar's team row shows lit.
    virtual std::optional<std::uint64_t> remote_selected_agent() const { return std::nullopt; }
    // Below the host's team in the sidebar: its History / File changes switch
    // and the history or the changes, `width` wide at the cursor.
    virtual void draw_remote_history_or_changes(ui::Frame&, float /*width*/) {}
    // A kept agent's startup marker in the host's team: asks the host to set
    // its startup to `enabled`, against the kept agent's `expected_profile`.
    virtual void toggle_remote_team_startup(std::uint64_t /*agent*/, const std::string& /*expected_profile*/,
                                            bool /*enabled*/) {}
    // The host side's views and commands, shared with the links that serve viewers.
    virtual RemoteHostBridge& host_bridge() = 0;
};

// Makes the network for the environment `env` describes (its gateway).
using MakeWorkspaceNetwork = std::function<std::unique_ptr<WorkspaceNetwork>(const platform::EnvLookup& env)>;

// What the account's part of the settings page sets in the stored settings.
struct AccountPageSettings {
    std::optional<bool> remote_administration;  // none: its check box is not shown
    std::function<void(bool)> set_remote_administration;
};

class AccountService {
public:
    virtual ~AccountService() = default;
    // Builds the login configuration and starts the runtime and, when
    // `discovery_allowed`, workspace discovery with its journal in `config_dir`; once.
    virtual void start(const platform::EnvLookup& env, bool discovery_allowed,
                       const std::optional<std::string>& profile_id,
                       const std::optional<std::filesystem::path>& config_dir, const std::string& computer_name) = 0;
    // Every frame, in this order: the sign-in runtime takes in its worker's
    // messages; discovery takes the session and the local workspaces (in
    // their stored order) and its worker's messages; later in the frame the
    // workspace network moves on with discovery.
    virtual void sign_in_step(ui::RepaintScheduler& repaint) = 0;
    virtual void discovery_step(ui::RepaintScheduler& /*repaint*/, const std::vector<LocalWorkspace>& /*workspaces*/) {}
    virtual void network_step(ui::RepaintScheduler& /*repaint*/) {}
    virtual bool signed_in() const = 0;
    virtual void sign_in() = 0;
    // The account card inside the page area (window code).
    virtual void draw_account_page(ui::Frame& frame, ui::Rect area, const AccountPageSettings& page) = 0;
    // How tall the card's part of the page is: what its content took when last
    // drawn, up to `limit`; `limit` until it is drawn.
    virtual float account_card_height(float limit) const { return limit; }
    // A shared remote workspace is open: the window shows it instead of the local one.
    virtual bool remote_workspace_open() const { return false; }
    // Closes the open remote workspace's link; the window shows the local one again.
    virtual void close_remote_workspace() {}
    // Its strip over `strip` with the workspace's own `tabs`, and its view in `central` (window code).
    virtual void draw_remote_workspace(ui::Frame&, ui::Rect /*strip*/, ui::Rect /*central*/, ui::WindowControl&,
                                       std::span<const window::NamedTab> /*tabs*/) {}
    // Before the frame's widgets: the open remote workspace's focused terminal takes the keyboard.
    virtual void route_remote_keyboard(ui::Frame&) {}
    // The open remote workspace's document as its host last sent it; null before.
    virtual std::shared_ptr<const json::Value> remote_workspace_document() { return nullptr; }
    // A member of its team picked in the sidebar, by its place in the team.
    virtual void choose_remote_team_member(std::size_t) {}
    // The agent its view has selected, which the sidebar's team row shows lit.
    virtual std::optional<std::uint64_t> remote_selected_agent() const { return std::nullopt; }
    // Below the host's team in the sidebar: its History / File changes switch
    // and the history or the changes, `width` wide at the cursor.
    virtual void draw_remote_history_or_changes(ui::Frame&, float /*width*/) {}
    // A kept agent's startup marker in the host's team: asks the host to set
    // its startup to `enabled`, against the kept agent's `expected_profile`.
    virtual void toggle_remote_team_startup(std::uint64_t /*agent*/, const std::string& /*expected_profile*/,
                                            bool /*enabled*/) {}
    // The workspaces of the account's other devices, as the sidebar lists
    // them; none without discovery, a sign-in and the workspace network.
    virtual std::vector<account::view::RemoteWorkspaceEntry> remote_workspaces() const { return {}; }
    // Opens the viewer of one of them.
    virtual void open_remote_workspace(const std::string& /*key*/, const std::string& /*name*/) {}
    // The host side of workspace sharing; null while sharing cannot run.
    virtual RemoteHostBridge* remote_host_bridge() { return nullptr; }
    // What the workspace host waits for; none before the runtime started.
    virtual std::optional<HostReadiness> host_readiness(std::size_t /*local_workspaces*/) const { return std::nullopt; }
};

// `make_network` starts the workspace network along with discovery; empty: none.
std::unique_ptr<AccountService> make_account_service(MakeWorkspaceNetwork make_network);

}  // namespace vantoril::app
