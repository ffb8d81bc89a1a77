#pragma once
// The order of one frame of the window, apart from what each step does.

namespace vantoril::app {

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

const char* frame_step_name(FrameStep step);

// What a frame runs; the conditions are read fresh when the frame reaches them.
class FrameSteps {
public:
    virtual ~FrameSteps() = default;
    virtual void run_step(FrameStep step) = 0;
    virtual bool smoke_running() const = 0;
    // A demo run with POLVANE_DEMO_RECORDING set.
    virtual bool demo_recording() const = 0;
    // The exit confirmation or a window that takes the keyboard from terminals.
    virtual bool keyboard_taken_by_window() const = 0;
    virtual bool remote_workspace_open() const = 0;
};

// Runs one frame's steps in order. The last step runs on every way out.
void run_frame(FrameSteps& steps);

}  // namespace vantoril::app
