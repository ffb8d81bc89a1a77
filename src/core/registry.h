#pragma once
// What features add themselves to: the central area's pages with their view
// tabs, the steps of a frame in its phases, the sections of the application
// settings page, the windows over the page, and the actions one feature asks
// of another. Registering an id twice is a programming error and throws at
// start-up.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <typeinfo>
#include <utility>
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

// The phases of a frame, in the order it runs them.
enum class FramePhase : int {
    Begin,            // before anything is drawn; a throw here skips the end
    Input,            // the window's input and the background checks
    Upkeep,           // the services and the desks move on
    Chrome,           // the title bar and the sidebar
    RemoteWorkspace,  // while a shared remote workspace is open, instead of:
    LocalWorkspace,   // the local workspace's dialogs, page and what follows it
    End,              // after all the others, on every way out of the frame
};

// The frames a step runs in, by the frame's rules.
enum class StepRule : int {
    EveryFrame,
    OutsideSmokeRun,
    InSmokeRun,
    WhileDemoRecording,
    // No window takes the keyboard from the terminals.
    WhileKeyboardFree,
};

// Where a step runs: its phase, then ascending `order` within the phase
// (equal orders in registration order), in the frames its rule lets it.
struct StepPlace {
    FramePhase phase = FramePhase::Upkeep;
    int order = 0;
    StepRule rule = StepRule::EveryFrame;
};

// The frame's rules, read fresh when the frame reaches them: a step's rule
// as the step comes, the remote workspace once, when the chrome is drawn.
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


// The page a central view shows: the one it names (a view without a name
// shows the campus).
std::string_view page_for_view(const window::CentralView& view);
// The first that holds: the settings page, the connections page, then the
// page that the central view names.
std::string_view shown_page(bool settings_page_open, bool connections_page_open, const window::CentralView& view);
// A plugin tab's empty state, titled with its plugin's name where it has one.
window::EmptyState named_empty_state(const window::EmptyState& state, std::string_view name);

// ---- settings sections

// One part of the application settings page; parts show by ascending order.
struct SettingsSection {
    std::string id;
    int order = 0;
    std::function<void(ui::Frame&)> draw;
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

// What one feature asks of another is a type (core/actions.h) with its name
// in `kName`; the feature that answers registers it.
template <class Action>
using ActionRun = std::function<void(const Action&)>;

// ---- the registry

class Registry {
public:
    // Each registration refuses an id that is already taken (std::logic_error).
    void add_step(StepPlace at, std::string id, StepRun run);
    void add_page(Page page);
    void add_settings_section(SettingsSection section);
    void add_page_window(PageWindow window);
    template <class Action>
    void add_action(ActionRun<Action> run) {
        claim("action", std::string(Action::kName));
        answers_.push_back({typeid(Action), [run = std::move(run)](const void* action) {
            if (run) run(*static_cast<const Action*>(action));
        }});
    }

    // Runs one frame's registered steps, phase by phase, under the frame's
    // rules. The end phase runs on every way out.
    void run_frame(ui::Frame& frame, const FrameConditions& conditions) const;
    // The registered steps' ids in the order a frame runs them when every rule
    // lets them (a frame runs the remote or the local workspace's, not both).
    std::vector<std::string> step_ids() const;

    const Page* page(std::string_view id) const;
    // The registered tabs in strip order, each with the view that shows its page.
    std::vector<window::NamedTab> view_tabs() const;

    std::vector<const SettingsSection*> settings_sections() const;
    std::vector<const PageWindow*> page_windows() const;

    // Runs the feature's answer to `action`; false when no feature registered it.
    template <class Action>
    bool run_action(const Action& action) const {
        return run_answer(typeid(Action), &action);
    }

private:
    struct Step {
        StepPlace at;
        std::string id;
        StepRun run;
    };
    struct Answer {
        std::type_index action;
        std::function<void(const void*)> run;
    };
    void claim(std::string_view kind, const std::string& id);
    void run_phase(FramePhase phase, ui::Frame& frame, const FrameConditions& conditions) const;
    bool run_answer(std::type_index type, const void* action) const;

    std::vector<std::string> ids_;
    std::vector<Step> steps_;  // by phase, then order, then registration
    std::vector<Page> pages_;
    std::vector<SettingsSection> sections_;
    std::vector<PageWindow> page_windows_;
    std::vector<Answer> answers_;
};

}  // namespace vantoril::core
