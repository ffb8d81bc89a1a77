#pragma once
// The discovery section of the account page, "Workspaces on your devices":
// the handle's state in one heading and one sentence, the directory's age, the
// devices of the account, Refresh and Retry, and a switch per local workspace
// that shares it with the account's other computers (off until turned on).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "account/discovery_runtime.h"

namespace vantoril::account::view {

struct LocalShareChoice {
    std::uint64_t id = 0;
    std::string name;
    bool shared = false;
};

// The workspace network as the remote workspace rows need it; none in the
// program until the peer network exists.
class RemoteViewerNetwork {
public:
    virtual ~RemoteViewerNetwork() = default;
    virtual bool has_gateway() const = 0;
    virtual bool has_host_link() const = 0;
    virtual void open_remote_workspace_viewer(const std::string& row_key, const std::string& display_name) = 0;
    // The row key of the workspace whose viewer is open; empty when none.
    virtual std::string active_viewer_key() const { return {}; }
};

struct DiscoveryModel {
    const DiscoveryView* handle = nullptr;
    std::vector<LocalShareChoice> local;
    std::optional<std::uint64_t> now;  // Unix seconds; none when unreadable
};

struct DiscoveryActions {
    std::optional<std::uint64_t> toggle_share;
    std::optional<DiscoveryAction> action;
    bool repaint_soon = false;  // busy: repaint after 50 ms
};

enum class PresenceBadge { Online, Offline, LastKnown, Revoked };

DiscoveryActions draw_discovery_section(const DiscoveryModel& model);
void draw_presence_badge(PresenceBadge badge);
void draw_device_row(const CachedDevice& device);
void draw_discovery_buttons(const DiscoveryView& handle, std::optional<DiscoveryAction>& action);
// One remote workspace with "Open view", enabled with a host link, a ready
// handle and an online workspace.
void draw_remote_workspace_row(const CachedDevice& device, const CachedWorkspace& workspace,
                               RemoteViewerNetwork& network, const DiscoveryView& handle);
void draw_remote_workspace_list(const DiscoveryView& handle, RemoteViewerNetwork* network);

inline constexpr std::string_view kOfflineRegistrationsNote =
    "Saved device profiles, including earlier test profiles. These are not extra running connections.";
// A workspace of another device of the account, as its button names it.
struct RemoteWorkspaceEntry {
    std::string key;     // the workspace's row key
    std::string name;    // the workspace's display name
    std::string label;   // "{workspace} · {device}"
    bool online = false;
    bool active = false;  // its viewer is the open one
    bool operator==(const RemoteWorkspaceEntry&) const = default;
};
// Every workspace of the devices that are not this computer, in the order of
// the devices and their workspaces; `active_key` names the open viewer's.
std::vector<RemoteWorkspaceEntry> remote_workspace_entries(const DiscoveryView& handle, std::string_view active_key);
// "Remote device registration · Online" (or "· Offline").
std::string remote_workspace_hover(bool online);

}  // namespace vantoril::account::view
