#pragma once
// The product account in the window: the login runtime, started once by the
// application object and polled every frame, and the account card drawn on the
// "Application settings" page.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/entry.h"
#include "core/view_tabs.h"
#include "ui/geometry.h"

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

class RemoteHostBridge;

class AccountService {
public:
    virtual ~AccountService() = default;
    // Builds the login configuration and starts the runtime and, when
    // `discovery_allowed`, workspace discovery with its journal in `config_dir`; once.
    virtual void start(const EnvLookup& env, bool discovery_allowed, const std::optional<std::string>& profile_id,
                       const std::optional<std::filesystem::path>& config_dir, const std::string& computer_name) = 0;
    // Every frame, with the local workspaces in their stored order.
    virtual void frame_step(ui::RepaintScheduler& repaint, const std::vector<LocalWorkspace>& workspaces) = 0;
    virtual bool signed_in() const = 0;
    virtual void sign_in() = 0;
    // The account card inside the page area (window code).
    virtual void draw_account_page(ui::Frame& frame, ui::Rect area) = 0;
    // A shared remote workspace is open: the window shows it instead of the local one.
    virtual bool remote_workspace_open() const { return false; }
    // Closes the open remote workspace's link; the window shows the local one again.
    virtual void close_remote_workspace() {}
    // Its strip over `strip` with the workspace's own `tabs`, and its view in `central` (window code).
    virtual void draw_remote_workspace(ui::Frame&, ui::Rect /*strip*/, ui::Rect /*central*/, ui::WindowControl&,
                                       std::span<const window::NamedTab> /*tabs*/) {}
    // The host side of workspace sharing; null while sharing cannot run.
    virtual RemoteHostBridge* remote_host_bridge() { return nullptr; }
};

std::unique_ptr<AccountService> make_account_service();

}  // namespace vantoril::app
