#pragma once
// What features add themselves to: the central area's pages with their view
// tabs, the steps of a frame at their place in the frame's fixed order, the
// sections of the application settings page, the windows over the page, and
// the actions one feature asks of another. Registering an id twice is a
// programming error and throws at start-up.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "base/geometry.h"
#include "base/view_tab.h"
#include "core/central_views.h"
#include "core/view_tabs.h"

namespace vantoril::ui {
class Frame;
}

namespace vantoril::core {

// ---- frame steps

// The frame's fixed order. A step nobody registered does not run.
enum class FrameStep : int {
    DictationBegin = 1,
    NativeDemo,
    UpdateChecker,
    DemoRecordingRepaint,
    ComposerDictationTargets,
    WindowResizeHandles,
    KeyboardToTerminals,
    Plugins,
    ProviderDiscovery,
    StartupRestore,
    ExitConfirmation,
    ConversationStartup,
    ProductSignIn,
    WorkspaceDiscovery,
    ApplicationConnections,
    PendingPluginRequests,
    ExitSequence,
    ManagerView,
    RemoteViewerCommands,
    WorkspaceNetwork,
    AgentToolCalls,
    AgentUpkeep,
    RunningAgentsRepaint,
    PendingTerminalStarts,
    TerminalDeskUpkeep,
    InstallerSupervision,
    SmokeRun,
    RunningTerminalsRepaint,
    TitleBarAndSidebar,
    RemoteWorkspace,
    Inspectors,
    WorkspaceDialogs,
    CentralArea,
    ReleaseNotes,
    PageTabWebViews,
    LocalAgentWindow,
    VersionChecks,
    DictationEnd,
};
inline constexpr int kFrameStepCount = static_cast<int>(FrameStep::DictationEnd);

const char* frame_step_name(FrameStep step);

// The frame's rules, read fresh when the frame reaches them.
class FrameConditions {
public:
    virtual ~FrameConditions() = default;
    virtual bool smoke_running() const = 0;
    // A demo run with POLVANE_DEMO_RECORDING set.
    virtual bool demo_recording() const = 0;
    // The exit confirmation or a window that takes the keyboard from terminals.
    virtual bool keyboard_taken_by_window() const = 0;
    virtual bool remote_workspace_open() const = 0;
};

using StepRun = std::function<void(ui::Frame&)>;

// ---- pages

// A page's tab in the workspace band; tabs show by ascending order.
struct PageTab {
    std::string label;
    ViewTabIcon icon = ViewTabIcon::Campus;
    int order = 0;
};

// Draws the page over the central area; false: the page has nothing to draw
// this frame and the frame shows the page's empty state instead.
using PageDraw = std::function<bool(ui::Frame&, Rect)>;

struct Page {
    std::string id;
    std::optional<PageTab> tab;
    // What the page shows while nothing draws it; none: the frame draws it itself.
    std::optional<window::EmptyState> empty_state;
    PageDraw draw;  // empty: the empty state
};

// The ids of the pages the frame knows by name.
namespace pages {
inline constexpr std::string_view kApplicationSettings = "application-settings";
inline constexpr std::string_view kApplicationConnections = "application-connections";
inline constexpr std::string_view kCampus = "campus";
inline constexpr std::string_view kLocalTaskBoard = "task-board";
inline constexpr std::string_view kDiagnostics = "diagnostics";
inline constexpr std::string_view kManagerTasks = "tasks";
inline constexpr std::string_view kPlans = "plans";
inline constexpr std::string_view kManagers = "managers";
inline constexpr std::string_view kPlugins = "plugins";
inline constexpr std::string_view kPluginTab = "plugin-tab";
}  // namespace pages

// The page a stored central view shows (views without a page show the campus).
std::string_view page_for_view(window::CentralView view);
// The stored view that shows a page; none for pages no view names.
std::optional<window::CentralView> view_for_page(std::string_view page);
// The first that holds: the settings page, the connections page, then the
// page that the central view names.
std::string_view shown_page(bool settings_page_open, bool connections_page_open, window::CentralView view);
// A plugin tab's empty state, titled with its plugin's name where it has one.
window::EmptyState named_empty_state(const window::EmptyState& state, std::string_view name);

// ---- settings sections

// One part of the application settings page; parts show by ascending order.
struct SettingsSection {
    std::string id;
    int order = 0;
    std::function<void()> draw;
};

// ---- windows over the page

// A window the frame draws over the page it shows, local or remote, below the
// error details and the exit confirmation; windows draw by ascending order.
struct PageWindow {
    std::string id;
    int order = 0;
    std::function<void(ui::Frame&, Rect screen)> draw;
};

// ---- actions

// What one feature asks of another, by id; the feature that answers registers it.
using ActionArgument = std::variant<std::monostate, std::uint64_t, std::string>;
using ActionRun = std::function<void(const ActionArgument&)>;

namespace actions {
// A task's id: the tasks view shows that task only.
inline constexpr std::string_view kShowTask = "show task";
// A plan's name: the plans page opens that plan on its next frame.
inline constexpr std::string_view kOpenPlan = "open plan";
// A plugin approval notice's key: its "Approve" approves the launch it shows.
inline constexpr std::string_view kApprovePluginLaunch = "approve plugin launch";
// A plugin approval notice's key: its "Review" shows the plugin's tab.
inline constexpr std::string_view kShowPluginTab = "show plugin tab";
}  // namespace actions

// ---- the registry

class Registry {
public:
    // Each registration refuses an id that is already taken (std::logic_error).
    void add_step(FrameStep at, std::string id, StepRun run);
    void add_page(Page page);
    void add_settings_section(SettingsSection section);
    void add_page_window(PageWindow window);
    void add_action(std::string id, ActionRun run);

    // Runs one frame's registered steps in the fixed order under the frame's
    // rules. The last step runs on every way out.
    void run_frame(ui::Frame& frame, const FrameConditions& conditions) const;
    // The registered steps' ids in the order a frame runs them when every rule lets them.
    std::vector<std::string> step_ids() const;

    const Page* page(std::string_view id) const;
    // The registered tabs in strip order, each with the view that shows its page.
    std::vector<window::NamedTab> view_tabs() const;

    std::vector<const SettingsSection*> settings_sections() const;
    std::vector<const PageWindow*> page_windows() const;

    // Runs the action registered under `id`; false when no feature registered it.
    bool run_action(std::string_view id, const ActionArgument& argument = {}) const;

private:
    struct Step {
        FrameStep at;
        std::string id;
        StepRun run;
    };
    void claim(std::string_view kind, const std::string& id);
    void run_step(FrameStep at, ui::Frame& frame) const;

    std::vector<std::string> ids_;
    std::vector<Step> steps_;  // by place in the frame, then by registration
    std::vector<Page> pages_;
    std::vector<SettingsSection> sections_;
    std::vector<PageWindow> page_windows_;
    std::vector<std::pair<std::string, ActionRun>> actions_;
};

}  // namespace vantoril::core
