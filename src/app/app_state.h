#pragma once
// The application object of the window: built once, updated once per frame.
#include <chrono>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/entry.h"
#include "app/exit_confirmation.h"
#include "app/smoke_run.h"
#include "app/subsystems.h"
#include "ui/frame.h"

namespace vantoril::ui {
class Fonts;
}

namespace vantoril::app {

inline constexpr const char* kApplicationVersion = "0.1.4";

// Draws what the frame shows; the model below never calls the toolkit itself.
class ShellView {
public:
    enum class ExitChoice { None, KeepWorking, StopAndExit };
    virtual ~ShellView() = default;
    virtual void draw_central_area(ui::Frame& frame) = 0;
    virtual ExitChoice draw_exit_confirmation(ui::Frame& frame, bool stopping) = 0;
};

// The terminal launch form's fields.
struct TerminalLaunchForm {
    std::string folder;
    std::string display_name = "Agent 1";
    std::string executable;
    std::string arguments_json = "[]";
    bool save_launch_settings = true;
    bool start_with_app = false;
};

class AppState final : public ui::App {
public:
    // `theme_fonts` is null when there is no toolkit context (tests).
    AppState(std::vector<std::string> args, EnvLookup env, Subsystems subsystems, ui::Fonts* theme_fonts,
             std::unique_ptr<ShellView> view, std::ostream& out, std::ostream& err);

    void update(ui::Frame& frame) override;
    // One step of the frame; `run_frame` decides which run.
    void run_step(ui::Frame& frame, int step);

    bool has_argument(std::string_view option) const;
    bool demo_run() const { return has_argument("--demo-smoke"); }
    bool demo_recording() const;
    bool smoke_running() const { return smoke.has_value(); }
    LiveWork live_work() const;
    SmokeConditions smoke_conditions() const;

    // Stored settings and storage.
    bool storage_writable = false;
    std::string status_message;
    // Workspace discovery may run (decided once; its runtime plugs in later).
    bool discovery_allowed = false;
    std::string computer_name;
    bool manager_saving_allowed = false;

    // Window state.
    std::size_t active_workspace = 0;
    int active_view = 0;
    ExitConfirmation exit;
    TerminalLaunchForm launch_form;

    // Smoke and demo state.
    std::optional<SmokeRunState> smoke;
    std::optional<std::chrono::steady_clock::time_point> demo_started_at;

    Subsystems subsystems;

private:
    void seed_smoke_fixtures();

    std::vector<std::string> args_;
    EnvLookup env_;
    std::unique_ptr<ShellView> view_;
    std::ostream& out_;
    std::ostream& err_;
};

// The view drawn with the toolkit.
std::unique_ptr<ShellView> make_toolkit_shell_view();

}  // namespace vantoril::app
