#pragma once
// The demo carried out on the application object's parts: its fixtures,
// seeded once, and the script's steps on the desks, the settings and the
// manager.
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>

#include "commands/terminal_launch.h"
#include "commands/workspace_actions.h"
#include "core/manager_runtime.h"
#include "core/settings_store.h"
#include "core/window_state.h"
#include "desks/desks.h"
#include "devtools/native_demo.h"
#include "devtools/smoke_fixtures.h"
#include "devtools/smoke_run.h"
#include "features/campus/campus_page.h"
#include "features/tasks/task_board_page.h"

namespace vantoril::app {

// The services the demo works on; each outlives the run.
struct DemoServices {
    SettingsStore* settings = nullptr;
    ManagerRuntime* manager = nullptr;
    Desks* desks = nullptr;
    SmokeFixtures* smoke_fixtures = nullptr;
    TaskBoardPage* task_board = nullptr;  // none: the seeded task is not selected
    CampusPage* campus = nullptr;         // none: the campus is not fitted again
};

// What the demo works on, lent by the application object for one call.
struct NativeDemoRun {
    DemoServices services;
    window::WindowState& window;
    std::string& status_message;
    DemoState& demo;
    std::optional<SmokeRunState>& smoke;
    window::TerminalLaunchForm& launch_form;
    std::function<window::WorkspaceEditor(const DeskFacts&)> workspace_editor;
    bool recording = false;  // POLVANE_DEMO_RECORDING is set
    std::ostream& err;

    bool demo_recording() const { return recording; }
    // The demo's settings, manager state and first agent in place of the loaded ones.
    void seed_demo_fixtures();
    // The script's step of this frame.
    void advance_native_demo();
};

}  // namespace vantoril::app
