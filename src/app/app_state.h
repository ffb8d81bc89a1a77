#pragma once
// The application object of the window: built once, updated once per frame.
#include <chrono>
#include <iosfwd>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/entry.h"
#include "app/exit_confirmation.h"
#include "app/host_document_hooks.h"
#include "desks/view/desk_steps.h"
#include "devtools/native_demo.h"
#include "devtools/native_demo_app.h"
#include "devtools/smoke_run.h"
#include "app/services.h"
#include "features/campus/view/campus_feature.h"
#include "features/plans/view/plans_feature.h"
#include "features/providers/view/providers_feature.h"
#include "features/remote_workspace/remote_host_step.h"
#include "features/tasks/view/tasks_feature.h"
#include "features/updates/view/release_notes_window.h"
#include "features/updates/view/updates_feature.h"
#include "ui/chrome.h"
#include "ui/frame.h"
#include "shell/view/error_details.h"
#include "shell/view/exit_confirmation.h"
#include "shell/view/new_tab_dialog.h"
#include "shell/view/notification_strip.h"
#include "shell/view/page_area.h"
#include "shell/window_chrome.h"
#include "shell/view/sidebar.h"
#include "shell/view/terminal_launch_dialog.h"
#include "shell/view/top_bar.h"
#include "shell/view/workspace_band.h"
#include "shell/view/workspace_dialogs.h"
#include "core/registry.h"
#include "core/window_state.h"
#include "commands/workspace_actions.h"

namespace vantoril::ui {
class Fonts;
}

namespace vantoril::app {

inline constexpr const char* kApplicationVersion = "0.1.4";

// Draws what the frame shows and reports what the user did; the model below
// never calls the toolkit itself. One call per panel, in the frame's order.
class ShellView {
public:
    virtual ~ShellView() = default;
    virtual void show_resize_handles(ui::Frame& frame) = 0;
    virtual window::view::TopBarActions draw_top_bar(ui::Frame& frame, ui::Rect bar,
                                                     const window::view::TopBarModel& model) = 0;
    virtual window::view::SidebarActions draw_sidebar(ui::Frame& frame, ui::Rect sidebar,
                                                      const window::view::SidebarModel& model) = 0;
    virtual window::view::WorkspaceDialogsActions draw_workspace_dialogs(
        ui::Frame& frame, const window::view::WorkspaceDialogsModel& model) = 0;
    virtual window::view::BandChoice draw_band(ui::Frame& frame, const window::WorkspaceBand& band,
                                               const window::view::BandModel& model) = 0;
    virtual window::view::StripActions draw_strip(ui::Frame& frame, ui::Rect strip,
                                                  const window::view::StripModel& model) = 0;
    // The title bar's free area: drags move the window, a double click maximizes it.
    virtual window::view::TitleDragActions draw_title_drag_area(ui::Frame&, ui::Rect /*free_area*/) { return {}; }
    virtual window::view::PageActions draw_page(ui::Frame& frame, ui::Rect area,
                                                const window::view::PageModel& model) = 0;
    // The central area's gradient and grid under a page that draws itself.
    virtual void draw_page_backdrop(ui::Frame&, ui::Rect /*area*/) {}
    virtual window::view::ErrorDetailsActions draw_error_details(ui::Frame& frame, ui::Rect screen,
                                                                 std::string_view text) = 0;
    virtual window::view::ExitChoice draw_exit_confirmation(ui::Frame& frame, bool stopping) = 0;
    virtual void draw_unsaved_banner(ui::Frame&, ui::Rect, std::string_view /*sentence*/) {}
    // The band's tab strip with the whole workspace name.
    virtual float band_strip_width(ui::Frame&, const window::view::BandModel&) { return 0.0f; }
    virtual window::view::LaunchDialogActions draw_launch_dialog(ui::Frame&, const window::view::LaunchDialogModel&) {
        return {};
    }
    virtual std::optional<window::NewTabRequest> draw_new_tab(ui::Frame&, window::NewTabDialog&,
                                                              std::span<const window::NewTabAgentEntry>,
                                                              std::span<const providers::ProviderCli>) {
        return std::nullopt;
    }
    virtual window::view::ReleaseNotesActions draw_release_notes(ui::Frame&, ui::Rect /*screen*/,
                                                                 const window::view::ReleaseNotesModel&) {
        return {};
    }
    // The screen the frame covers, in points.
    virtual ui::Rect screen() = 0;
    // Minimise, maximise and restore.
    virtual ui::WindowControl& window_control() = 0;
    // The product account card on the "Application settings" page.
    virtual void draw_account_page(ui::Frame&, ui::Rect, AccountService&, const AccountPageSettings&) {}
    // The open remote workspace: its strip and its view.
    virtual void draw_remote_workspace(ui::Frame&, ui::Rect /*strip*/, ui::Rect /*central*/, AccountService&,
                                       std::span<const window::NamedTab> /*tabs*/) {}
    // The grip on an inspector's left edge: how far it was dragged this frame.
    virtual float drag_inspector_edge(ui::Frame&, ui::Rect /*inspector*/) { return 0.0f; }
};

// The terminal launch form's fields.
using TerminalLaunchForm = window::TerminalLaunchForm;

class AppState final : public ui::App {
public:
    // `theme_fonts` is null when there is no toolkit context (tests).
    AppState(std::vector<std::string> args, EnvLookup env, Services services, ui::Fonts* theme_fonts,
             std::unique_ptr<ShellView> view, std::ostream& out, std::ostream& err);

    void update(ui::Frame& frame) override;
    // Between frames: only the agents' tool calls.
    void service(ui::Frame& frame) override;

    bool has_argument(std::string_view option) const;
    bool demo_run() const { return has_argument("--demo-smoke"); }
    bool demo_recording() const;
    bool smoke_running() const { return smoke.has_value(); }
    bool remote_workspace_open() const;
    LiveWork live_work() const;
    SmokeConditions smoke_conditions() const;

    // Stored settings and storage.
    bool storage_writable = false;
    std::string status_message;
    // The settings file while it could not be read; the window then runs on
    // the first-run settings and saves nothing.
    std::optional<window::UnreadFile> settings_unread;
    // Why changes are not saved, for where they are made; empty while they are.
    std::string unsaved_note() const;
    // The strip's notices of the state files that could not be read.
    std::vector<window::Notice> unread_file_notices(std::uint64_t owner) const;
    // Workspace discovery may run (decided once; its runtime plugs in later).
    bool discovery_allowed = false;
    std::string computer_name;
    bool manager_saving_allowed = false;

    // Window state.
    window::WindowState window;
    ExitConfirmation exit;
    TerminalLaunchForm launch_form;
    window::NewTabDialog new_tab;  // "＋ tab": the "New tab" window

    // Smoke and demo state.
    std::optional<SmokeRunState> smoke;
    DemoState demo;
    bool demo_running() const { return demo.demo_started_at.has_value(); }

    Services services;
    // The frame's steps, the pages and the settings page's sections.
    core::Registry registry;

    // What the window's actions save with: nothing while the store is not
    // writable or a smoke run keeps changes in memory.
    window::SaveSettings settings_saver();
    AccountPageSettings account_page_settings();
    // The room and workspace actions' view of this state; `desks` must outlive it.
    window::WorkspaceEditor workspace_editor(const DeskFacts& desks);
    // Selects the agent a sidebar click opened, or reports why it did not open.
    void select_opened_agent(const Result<std::uint64_t>& opened);
    // A team row's startup marker clicked in the sidebar (`team` as drawn).
    void apply_team_startup_toggle(const window::TeamSidebar& team, const window::view::SidebarClick& row);

    // The workspace the window shows; none while none is selected.
    const storage::Workspace* selected_workspace();
    // The screen the frame covers; empty without a view.
    ui::Rect screen();
    // What each feature works on this frame.
    CampusContext campus_context();
    TasksContext tasks_context();
    PlansPageContext plans_context();
    PluginsContext plugins_context();
    ProvidersContext providers_context();
    UpdatesContext updates_context();
    DesksContext desks_context();
    RemoteHostContext remote_host_context();

private:
    // What viewers of shared workspaces read of the connections and plugins.
    std::unique_ptr<HostDocumentFeatures> host_documents_;

    void register_frame_steps();
    void smoke_run_step(ui::Frame& frame);
    // The workspaces as the workspace host lists them, in stored order.
    std::vector<LocalWorkspace> local_workspaces() const;
    // The shared workspaces' viewers' commands, served by the host.
    void remote_viewer_commands_step(ui::Frame& frame);
    // The workspace network moves on; its readiness line goes to `err_` when it changed.
    void workspace_network_step(ui::Frame& frame);
    // A plugin smoke run approves its fixture's plugin and shows its tab.
    void plugin_smoke_step();
    void seed_smoke_fixtures();
    // What the demo's fixtures and its steps work on (devtools/native_demo_app.cpp).
    NativeDemoRun native_demo_run();
    // The frame's panels (window_frame.cpp).
    void draw_title_bar_and_sidebar(ui::Frame& frame);
    void draw_team_sidebar(ui::Frame& frame, const window::FrameLayout& layout, const DeskFacts& desks,
                           const json::Value* remote_document);
    // A stale inline rename is committed, then the selected desk's inspector
    // is drawn at the right of the central area and its requests carried out.
    void draw_inspectors(ui::Frame& frame);
    void draw_workspace_dialogs(ui::Frame& frame);
    void draw_launch_dialog(ui::Frame& frame);
    // The "New tab" window and its request to an agent (new_tab_window.cpp).
    void draw_new_tab_window(ui::Frame& frame);
    Result<std::string> send_tab_request(const window::NewTabRequest& request);
    // A room's add-agent menu acted: the room is selected first.
    void apply_add_agent_menu(std::size_t room, const window::view::AddAgentMenuActions& menu);
    void apply_workspace_dialogs(const window::view::WorkspaceDialogsActions& acts, const DeskFacts& desks);
    void draw_local_workspace(ui::Frame& frame);
    // The navigation over the title bar for the selected workspace: its view
    // tabs, the section crumb with "← campus", and the free area that moves or
    // maximizes the window. The bar's right end is drawn with the title bar.
    void draw_window_top_bar(ui::Frame& frame, const window::FrameLayout& layout);
    // The local workspace's areas: the central one below the unsaved note while it shows.
    window::FrameLayout local_layout(bool unsaved_note_shown) const;
    // The notification strip in `place`: the active workspace's requests and notices, and their answers.
    void update_notification_strip(ui::Frame& frame, ui::Rect place);
    // The local band's plate and tabs as this frame shows them.
    window::view::BandModel local_band_model();
    void apply_page_actions(const window::view::PageActions& acts, const DeskFacts& desks);
    // The frame's own pages, each drawn over the central area (false: its empty state).
    void register_pages();
    // A shared remote workspace in the central area, its strip over the title bar.
    void draw_remote_workspace(ui::Frame& frame);
    // The error details and the exit confirmation, above the central area.
    void draw_windows_over_page(ui::Frame& frame, ui::Rect screen);
    void apply_workspace_menu_item(window::WorkspaceMenuItem item);
    void apply_caption_button(ui::Frame& frame, ui::TitleBarAction button);

    std::vector<std::string> args_;
    EnvLookup env_;
    bool smoke_run_started_ = false;  // the run's own desks were started
    // The page the last frame showed only as its "will show here" placeholder.
    std::optional<std::string> placeholder_page_;
    // Where the title bar's own controls begin, as the last bar drew them.
    float title_bar_content_left_ = 0.0f;
    // Where this frame's inspector begins: the page keeps the central area left of it.
    std::optional<float> inspector_left_;
    // The strip's cards hold their places while the pointer is over it.
    window::StripPlacement strip_placement_;
    std::unique_ptr<ShellView> view_;
    std::ostream& out_;
    std::ostream& err_;
    // The host readiness line last printed to `err_`.
    std::string printed_host_readiness_;
};

// The view drawn with the toolkit.
std::unique_ptr<ShellView> make_toolkit_shell_view();

}  // namespace vantoril::app
