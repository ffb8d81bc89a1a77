/*
 * Implements the ShellView interface for the native window by passing each call to a free drawing
 * function, to the account service or to the window control. It holds no state: models go in, the
 * user's choices come back as return values, and the caller applies them. AppState therefore
 * depends on the interface alone, and another ShellView can take this one's place without a native
 * window.
 */
#include <imgui.h>

#include "app/app_state.h"
#include "ui/color.h"
#include "ui/frame.h"
#include "ui/palette.h"
#include "ui/panel.h"
#include "desks/view/card_controls.h"

namespace vantoril::app {
namespace {

// The panels drawn with the toolkit on the native window.
class ToolkitShellView final : public ShellView {
public:
    // Resizing acts on the native window, so its control is passed along with the frame.
    void show_resize_handles(ui::Frame& frame) override {
        ui::show_window_resize_handles(frame, ui::native_window_control());
    }
    window::view::TopBarActions draw_top_bar(ui::Frame& frame, ui::Rect bar,
                                             const window::view::TopBarModel& model) override {
        return window::view::draw_top_bar(frame, bar, model);
    }
    window::view::SidebarActions draw_sidebar(ui::Frame& frame, ui::Rect sidebar,
                                              const window::view::SidebarModel& model) override {
        return window::view::draw_sidebar(frame, sidebar, model);
    }
    window::view::WorkspaceDialogsActions draw_workspace_dialogs(
        ui::Frame& frame, const window::view::WorkspaceDialogsModel& model) override {
        return window::view::draw_workspace_dialogs(frame, model);
    }
    window::view::BandChoice draw_band(ui::Frame& frame, const window::WorkspaceBand& band,
                                       const window::view::BandModel& model) override {
        return window::view::draw_workspace_band(frame, band, model);
    }
    window::view::TitleDragActions draw_title_drag_area(ui::Frame& frame, ui::Rect free_area) override {
        return window::view::draw_title_drag_area(frame, free_area);
    }
    window::view::StripActions draw_strip(ui::Frame& frame, ui::Rect strip,
                                          const window::view::StripModel& model) override {
        return window::view::draw_notification_strip(frame, strip, model);
    }
    window::view::PageActions draw_page(ui::Frame& frame, ui::Rect area,
                                        const window::view::PageModel& model) override {
        return window::view::draw_page_area(frame, area, model);
    }
    window::view::ErrorDetailsActions draw_error_details(ui::Frame& frame, ui::Rect screen,
                                                         std::string_view text) override {
        return window::view::draw_error_details(frame, screen, text);
    }
    window::view::ExitChoice draw_exit_confirmation(ui::Frame& frame, bool stopping) override {
        return window::view::draw_exit_confirmation(frame, stopping);
    }
    // Takes the same kind of model as draw_band. Measure and draw with the same contents, or the
    // space reserved won't fit what is drawn.
    float band_strip_width(ui::Frame& frame, const window::view::BandModel& model) override {
        return window::view::workspace_band_strip_width(frame, model);
    }
    void draw_unsaved_banner(ui::Frame& frame, ui::Rect banner, std::string_view sentence) override {
        window::view::draw_unsaved_banner(frame, banner, sentence);
    }
    window::view::LaunchDialogActions draw_launch_dialog(ui::Frame& frame,
                                                         const window::view::LaunchDialogModel& model) override {
        return window::view::draw_launch_agent_dialog(frame, model);
    }
    // The dialog is passed by mutable reference, so edits in the window land directly in the
    // caller's state. An empty result means nothing is to be sent this frame, and
    // AppState::draw_new_tab_window stops there. The agents must keep the positions they came
    // with, because the request refers back to them.
    std::optional<window::NewTabRequest> draw_new_tab(ui::Frame& frame, window::NewTabDialog& dialog,
                                                      std::span<const window::NewTabAgentEntry> agents,
                                                      std::span<const providers::ProviderCli> providers) override {
        return window::view::draw_new_tab_window(frame, dialog, agents, providers);
    }
    // The model is read-only here. AppState::draw_release_notes acts on the returned choices,
    // including marking the releases as seen.
    window::view::ReleaseNotesActions draw_release_notes(ui::Frame& frame, ui::Rect screen,
                                                         const window::view::ReleaseNotesModel& model) override {
        return window::view::draw_release_notes_window(frame, screen, model);
    }
    ui::Rect screen() override {
        // ImGui gives a position and a size, while the rectangle takes two corners, so the size is
        // added to the position. A viewport at (100, 50) of 1280 by 720 becomes (100, 50, 1380,
        // 770). An ImGui context must exist when this is called.
        const ImGuiViewport* viewport = ImGui::GetMainViewport();
        return {viewport->Pos.x, viewport->Pos.y, viewport->Pos.x + viewport->Size.x,
                viewport->Pos.y + viewport->Size.y};
    }
    // Hands out the control that the resize handles and the remote workspace also use, so they all
    // act on the same window.
    ui::WindowControl& window_control() override { return ui::native_window_control(); }
    // The account service draws its own page, so this view needs no knowledge of account state. It
    // comes in as a reference, so the caller has to make sure that a service exists first.
    void draw_account_page(ui::Frame& frame, ui::Rect area, AccountService& account,
                           const AccountPageSettings& page) override {
        account.draw_account_page(frame, area, page);
    }
    void draw_remote_workspace(ui::Frame& frame, ui::Rect strip, ui::Rect central, AccountService& account,
                               std::span<const window::NamedTab> tabs) override {
        // The native window control is added here, which spares the caller from knowing about it.
        account.draw_remote_workspace(frame, strip, central, ui::native_window_control(), tabs);
    }
    float drag_inspector_edge(ui::Frame& frame, ui::Rect inspector) override {
        return window::view::drag_inspector_edge(frame, inspector);
    }
};

}  // namespace

// The concrete class stays private to this file, and the caller owns the result.
// ProgramModes::run_window creates it while building the AppState.
std::unique_ptr<ShellView> make_toolkit_shell_view() { return std::make_unique<ToolkitShellView>(); }

}  // namespace vantoril::app
