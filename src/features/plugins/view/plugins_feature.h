#pragma once
// The plugins feature: a plugin's tab with its panel, drawn from the view its
// process returns, its terminals and its Retry; the plugin traffic of every
// frame; the person's approval of a launch that an agent or a tab file set, on
// the tab and from its notice in the strip; the tab files read at start-up;
// the plugins page; and the plugin entries of every agent's and
// terminal's launch environment.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/registry.h"
#include "core/window_state.h"
#include "desks/desks.h"
#include "features/plugins/page_tabs.h"
#include "features/plugins/plugin_host.h"
#include "features/plugins/plugin_tool.h"
#include "features/plugins/plugins_page.h"
#include "storage/settings.h"
#include "terminal/view/terminal_view.h"
#include "ui/geometry.h"

namespace vantoril::ui {
class Frame;
}

namespace vantoril::app {

// What the plugins work on, read fresh each frame.
struct PluginsContext {
    storage::Settings* settings = nullptr;
    window::WindowState* window = nullptr;
    std::string* status = nullptr;
    window::SaveSettings save;  // empty: changes stay in memory (storage not writable, smoke runs)
    DeskPrompts* desks = nullptr;  // the agents a panel's prompt button talks to
    // The exit confirmation or the local agent window has the keyboard: no
    // plugin terminal takes it.
    bool keyboard_held = false;
};

// A strip notice's title follows the plugin's name.
inline constexpr std::string_view kPluginStripNoticeTitle = " waits for approval";
inline constexpr std::string_view kConsentHeading = "This plugin waits for your approval";
inline constexpr std::string_view kApproveLaunchLabel = "Approve and start";
inline constexpr std::string_view kApproveLaunchHover =
    "Starts the plugin with exactly this launch; a changed launch is asked for "
    "again";
inline constexpr std::string_view kLaunchChangedText = "The plugin's launch changed; review it on its tab again";

class PluginsService {
public:
    // `shared`: the running plugins the agents' tools start, used by the tabs
    // too; none: the tabs run their own. It outlives the service.
    explicit PluginsService(plugins::PluginProcessRegistry* shared = nullptr) { host_.shared = shared; }
    // Stops the plugins and waits a moment for their workers (see
    // stop_all_plugins).
    ~PluginsService();
    PluginsService(const PluginsService&) = delete;
    PluginsService& operator=(const PluginsService&) = delete;
    // The agents' tools' running plugins, from now on; before the first frame.
    void share_processes(plugins::PluginProcessRegistry* shared) { host_.shared = shared; }
    // The plugins' web pages and the addresses agents asked them to open; they
    // outlive the service.
    void share_pages(plugins::PageTabs* pages, plugins::PageNavigations* navigations) {
        pages_ = pages;
        navigations_ = navigations;
    }
    // After drawing: the pages not shown this frame are hidden.
    void hide_unplaced_pages() {
        if (pages_) pages_->hide_unplaced();
    }
    // How the plugins page reads the tab files of the workspace at that position.
    void set_tab_rescan(std::function<Result<std::string>(std::size_t workspace)> rescan) {
        tab_rescan_ = std::move(rescan);
    }

    // The plugin steps of the frame: answers taken, tool lists stored, removed
    // or disabled plugins pruned, the selected workspace's plugins started,
    // terminals polled, approval notices kept.
    void frame_step(ui::Frame& frame, const PluginsContext& context);
    // The frame's keys to a panel's focused terminal, before the desks' terminals get theirs.
    void route_terminal_keys(ui::Frame& frame, const PluginsContext& context);
    // After plugin changes: the processes, terminals and page tabs of plugins
    // that are gone, disabled or launched otherwise go, in that order.
    void refresh_plugin_views(const std::vector<storage::Workspace>& workspaces);
    // The plugin tab of the central view; false when there is none to draw.
    bool draw_plugin_tab(ui::Frame& frame, ui::Rect area, const PluginsContext& context);
    // The plugins page of the selected workspace; false when there is none.
    bool draw_plugins_page_host(ui::Frame& frame, ui::Rect area, const PluginsContext& context);
    // The person approves the launch the stored notice `key` showed, or it is refused.
    Result<void> approve_from_notice(const PluginsContext& context, std::string_view key);
    // The person approves the plugin's current launch.
    void approve(const PluginsContext& context, std::uint64_t workspace, std::uint64_t plugin);
    // Shows the plugin's tab of the stored notice `key`.
    void show_tab_of_notice(const PluginsContext& context, std::string_view key);

    // The title of the view the plugin's panel shows; none without one.
    std::optional<std::string> panel_title(std::uint64_t workspace, std::uint64_t plugin) const;
    plugins::PluginHost& host() { return host_; }
    // A panel action: a prompt button's prompt goes to an agent of the
    // workspace. The result is the action to send to the panel next (the action
    // itself when it is no prompt button, the button's "then" action, or none),
    // or the refusal.
    Result<std::optional<plugins::PanelRequest>> run_panel_prompt_action(const PluginsContext& context,
                                                                         plugins::PluginKey key,
                                                                         const plugins::PanelRequest& request);

private:
    void draw_panel(ui::Frame& frame, ui::Rect area, const PluginsContext& context, const storage::Workspace& workspace,
                    std::size_t position);
    void run_panel_action(const PluginsContext& context, plugins::PluginKey key, plugins::PanelRequest request);
    void draw_page(ui::Frame& frame, ui::Rect area, const PluginsContext& context, const storage::Workspace& workspace,
                   const storage::WorkspacePlugin& plugin, plugins::PageTarget target,
                   const plugins::PluginProcess* process);
    void keep_approval_notices(const PluginsContext& context);
    void save(const PluginsContext& context, std::string_view failure_prefix);

    plugins::PluginHost host_;
    plugins::PageTabs* pages_ = nullptr;
    plugins::PageNavigations* navigations_ = nullptr;
    std::optional<std::size_t> synced_workspace_;
    std::vector<std::pair<std::uint64_t, storage::PluginServer>> synced_launches_;
    bool first_frame_done_ = false;
    std::set<std::string> approval_notices_;
    std::map<plugins::PluginTerminalKey, terminal::TerminalSelection> selections_;
    std::function<Result<std::string>(std::size_t)> tab_rescan_;
    // Waits for its check threads when the service goes.
    plugins::PluginsPageState page_;
};

// A prompt button's request ("polvane:prompt"): its prompt, white space cut,
// goes to the running agent of the workspace that its "agent" names, or to the
// selected agent; the result is what the plugin gets next ("then" as its
// action, or none). Any other request comes back unchanged.
Result<std::optional<plugins::PanelRequest>> run_panel_prompt_action(DeskPrompts* desks,
                                                                     std::optional<window::DeskId> selected,
                                                                     std::uint64_t workspace,
                                                                     plugins::PanelRequest request);

// A panel prompt button's outcome on its plugin's entry: the failure text, or
// none after a success, under a raised revision.
void note_panel_prompt_outcome(plugins::PluginProcess& process, const Result<void>& outcome);

// The key of the strip notice that asks for the plugin's launch digest.
std::string plugin_approval_notice_key(std::uint64_t workspace, std::uint64_t plugin, std::string_view digest);
// The strip notice that asks for the waiting plugin's launch.
window::Notice plugin_approval_notice(const plugins::WaitingPlugin& waiting, const storage::PluginServer& server);

// Registers the plugin tab, the plugins page, the frame step,
// the notices' actions and the launch environment entries. Without `service`
// the tab shows its empty state. `service` outlives the registration.
void register_plugins(core::Registry& registry, PluginsService* service = nullptr,
                      std::function<PluginsContext()> context = {});

}  // namespace vantoril::app
