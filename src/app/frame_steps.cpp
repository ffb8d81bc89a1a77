/*
 * Fixes the order in which a window frame runs its steps and leaves their content to FrameSteps.
 * Two stretches are walked by enum value, so the order of the enumerators is also the order of
 * execution there. Conditions are asked just before the step they govern, which lets an earlier
 * step in the same frame affect them.
 */
#include "app/frame_steps.h"

namespace vantoril::app {
namespace {

// Runs the closing dictation step from its destructor, so an early return from run_frame cannot
// skip it.
class EndOfFrame {
public:
    explicit EndOfFrame(FrameSteps& steps) : steps_(steps) {}
    ~EndOfFrame() { steps_.run_step(FrameStep::DictationEnd); }
    EndOfFrame(const EndOfFrame&) = delete;
    EndOfFrame& operator=(const EndOfFrame&) = delete;

private:
    FrameSteps& steps_;
};

}  // namespace

const char* frame_step_name(FrameStep step) {
    // Indexed by the enum's value, which starts at 1; the empty first entry fills slot 0. Plugins
    // is 8 and gives "plugins". A new step needs its name at the same position.
    static constexpr const char* kNames[] = {
        "",
        "dictation begin",
        "native demo",
        "update checker",
        "demo recording repaint",
        "composer dictation targets",
        "window resize handles",
        "keyboard to terminals",
        "plugins",
        "provider discovery",
        "start-up restore",
        "exit confirmation",
        "conversation start-up",
        "product sign-in",
        "workspace discovery",
        "application connections",
        "pending plugin requests",
        "exit sequence",
        "manager view",
        "remote viewer commands",
        "workspace network",
        "agent tool calls",
        "agent upkeep",
        "running agents repaint",
        "pending terminal starts",
        "terminal desk upkeep",
        "installer supervision",
        "smoke run",
        "running terminals repaint",
        "title bar and sidebar",
        "remote workspace",
        "inspectors",
        "workspace dialogs",
        "central area",
        "release notes",
        "page tab web views",
        "local agent window",
        "version checks",
        "dictation end",
    };
    int index = static_cast<int>(step);
    return index > 0 && index < static_cast<int>(sizeof kNames / sizeof kNames[0]) ? kNames[index] : "";
}

void run_frame(FrameSteps& steps) {
    steps.run_step(FrameStep::DictationBegin);
    EndOfFrame end(steps);
    steps.run_step(FrameStep::NativeDemo);
    if (!steps.smoke_running()) steps.run_step(FrameStep::UpdateChecker);
    if (steps.demo_recording()) steps.run_step(FrameStep::DemoRecordingRepaint);
    steps.run_step(FrameStep::ComposerDictationTargets);
    steps.run_step(FrameStep::WindowResizeHandles);
    if (!steps.keyboard_taken_by_window()) steps.run_step(FrameStep::KeyboardToTerminals);
    // Covers values 8 to 28. A step added between these two ends runs without any change here.
    for (FrameStep step = FrameStep::Plugins; step <= FrameStep::RunningTerminalsRepaint;
         step = static_cast<FrameStep>(static_cast<int>(step) + 1)) {
        if (step == FrameStep::SmokeRun && !steps.smoke_running()) continue;
        steps.run_step(step);
    }
    steps.run_step(FrameStep::TitleBarAndSidebar);
    // An open remote workspace replaces the local panels, so the steps from Inspectors to
    // VersionChecks are skipped.
    if (steps.remote_workspace_open()) {
        steps.run_step(FrameStep::RemoteWorkspace);
        return;
    }
    for (FrameStep step = FrameStep::Inspectors; step <= FrameStep::VersionChecks;
         step = static_cast<FrameStep>(static_cast<int>(step) + 1))
        steps.run_step(step);
}

}  // namespace vantoril::app
