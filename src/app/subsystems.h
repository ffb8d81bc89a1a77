#pragma once
// What the window asks of each subsystem: one interface per subsystem, wired
// by the composition root (composition.cpp). A subsystem that is not built yet
// is a stand-in (stand_ins.cpp) that reports it as not available, never a
// fake success.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/account_service.h"
#include "app/smoke_run.h"
#include "base/result.h"
#include "features/campus/campus.h"
#include "features/campus/collaboration_editors.h"
#include "manager/command_records.h"
#include "manager/manager_records.h"
#include "storage/settings.h"
#include "core/desk_facts.h"
#include "desks/agent_approvals.h"
#include "ui/geometry.h"
#include "desks/terminal_launch.h"
#include "commands/workspace_actions.h"
#include "commands/workspace_commands.h"

namespace vantoril::ui {
class Frame;
class RepaintScheduler;
}
namespace vantoril::manager::runtime {
struct ManagerRuntime;
}
namespace vantoril::window {
class DeskBoard;
}

namespace vantoril::app {

struct SettingsLoad {
    bool migrated = false;  // identities had to be assigned; save at once
};

struct WorkspaceSummary {
    std::uint64_t id = 0;
    std::string name;
    std::string directory;
};

// Settings store: the Settings record (workspaces.json).
class SettingsStore {
public:
    virtual ~SettingsStore() = default;
    virtual Result<SettingsLoad> load() = 0;
    // After a failed load: the first-run settings, in memory only.
    virtual void use_first_run_settings() = 0;
    virtual Result<void> save() = 0;
    virtual std::optional<std::filesystem::path> settings_file_path() const = 0;
    virtual std::vector<WorkspaceSummary> workspaces() const = 0;
    virtual std::string release_notes_seen() const = 0;
    // The record itself: the window reads it and its actions change it, then save.
    virtual storage::Settings& settings() = 0;
};

// Manager runtime: the manager state and its save-and-dispatch loop.
// A worker a manager's launch asks the window to start at a desk.
struct WorkerLaunch {
    std::uint64_t launch_id = 0;
    std::uint64_t workspace_id = 0;
    std::uint64_t group_id = 0;
    std::string display_name;
    storage::ProviderKind provider = storage::ProviderKind::Codex;
    std::string model;  // empty: the provider's default
    bool allow_edits = false;
};

class ManagerRuntime {
public:
    virtual ~ManagerRuntime() = default;
    // Loads the manager state once. With saving off nothing is written, so a
    // state that cannot be read is never replaced.
    virtual void open(bool saving_allowed) = 0;
    virtual void index_workspace_plans(const std::vector<WorkspaceSummary>& workspaces) = 0;
    // The records the window's lists read (agents' roles among them).
    virtual const manager::ManagerSnapshot& snapshot() const = 0;
    // Once a frame: the save-and-dispatch loop, and the work it released
    // handed to the agent desks.
    virtual void frame_step(const storage::Settings&, ui::RepaintScheduler&) {}
    // Why the manager state file was left as it was; empty when it was read.
    virtual std::string storage_notice() const { return {}; }
    // The plans page's changes to the plans index, through the storage gate;
    // without a runtime that can save the gate stays closed.
    virtual bool storage_gate_open() const { return false; }
    virtual Result<void> record_plan_observation(std::uint64_t, std::string_view, std::string_view,
                                                 std::string_view) {
        return fail("Wait for saving, or resolve the manager storage error");
    }
    virtual void flag_plan_orphaned(std::uint64_t, std::string_view) {}
    virtual Result<std::string> apply_plan_status(const manager::PlanStatusCommand&) {
        return fail("Wait for saving, or resolve the manager storage error");
    }
    // The task views' changes, each through the storage gate.
    virtual Result<std::string> submit_manager_command(const manager::ManagerCommand&) {
        return fail("Wait for saving, or resolve the manager storage error");
    }
    virtual std::optional<std::string> archive_completed(std::uint64_t /*workspace_id*/) {
        return "Wait for saving, or resolve the manager storage error";
    }
    // What the manager views' header and snapshot gauge show.
    struct StorageFacts {
        std::optional<std::uint64_t> saved_bytes;
        bool update_pending = false;
        std::uint64_t limit = 0;
        std::string error;
        bool saving = false;
    };
    virtual StorageFacts storage_facts() const { return {}; }
    // Grows with every change of the state; none: not counted.
    virtual std::optional<std::uint64_t> state_revision() const { return std::nullopt; }
    // Launches whose admission was saved, one at a time, and what became of them.
    virtual std::optional<WorkerLaunch> take_worker_launch() { return std::nullopt; }
    virtual void record_worker_launch(std::uint64_t /*launch_id*/, const Result<std::uint64_t>& /*agent*/) {}
    // A smoke or demo fixture's state in place of the loaded one, in memory
    // only, with the notice that says so; counts as a change of the state.
    virtual Result<void> replace_state(manager::ManagerSnapshot /*state*/, std::string /*notice*/) {
        return fail("The manager is not available in this build");
    }
    // The live runtime agents' tool calls execute against; none while it is not open.
    virtual manager::runtime::ManagerRuntime* live_runtime() { return nullptr; }
};

// Agents' tool calls: executed once a frame, after the manager's frame step.
class AgentToolCalls {
public:
    virtual ~AgentToolCalls() = default;
    // `editor` and `effects` carry the changes coordination tools make.
    virtual void frame_step(window::WorkspaceEditor& editor, window::CommandEffects& effects,
                            bool manager_accepts_writes, ui::RepaintScheduler& repaint) = 0;
};

// What the window's lists show of the desks, in desk order.
struct DeskFacts {
    std::vector<window::TerminalDeskFacts> terminals;
    std::vector<window::AgentDeskFacts> agents;
    std::vector<window::PendingStartFacts> pending_starts;
};

// Desks: terminals, agents, their starts and provider installers.
class Desks : public window::DeskUpkeep {
public:
    // Turns finished terminal starts into desks and looks after running
    // desks and agents; once a frame.
    virtual void frame_upkeep(window::WorkspaceEditor& editor) = 0;
    // Starts a named terminal agent (its process starts on a worker).
    virtual Result<void> launch_terminal_agent(window::WorkspaceEditor& editor,
                                               const window::TerminalLaunchRequest& launch) = 0;
    // Starts a structured agent; its identity.
    virtual Result<std::uint64_t> start_structured_agent(window::WorkspaceEditor& editor,
                                                         storage::ProviderKind provider, std::size_t workspace,
                                                         std::size_t room, std::optional<std::uint64_t> account) = 0;
    // Restores the kept agents and startup terminals once, at start-up.
    virtual void restore_at_startup(window::WorkspaceEditor& editor) = 0;
    // The selected desk's content in the central area; false when no desk is selected.
    virtual bool draw_selected_desk(ui::Frame& frame, ui::Rect area, window::WorkspaceEditor& editor) = 0;
    // What workspace commands ask of the desks, on the state the editor gives.
    virtual window::CommandEffects& command_effects(window::WorkspaceEditor& editor) = 0;
    // The frame's keyboard input to the selected terminal desk while it has
    // the keyboard; before any widget sees the input.
    virtual void route_terminal_keyboard(ui::Frame&, window::WorkspaceEditor&) {}
    // The provider CLIs found on this computer, in catalogue order.
    virtual std::vector<window::LocatedProvider> located_providers() const { return {}; }
    // The strip's cards of requests the workspace's agents wait on.
    virtual std::vector<window::Notice> request_notices(std::size_t, std::uint64_t) const { return {}; }
    // Answers a request card through the one lookup; the refusal text, if any.
    virtual std::optional<std::string> answer_request(const window::ApprovalAnswer&) { return std::nullopt; }
    // A local task sent to the agent desk as the user's instruction; its
    // conversation's summary line then reads `summary`.
    virtual Result<void> send_task_prompt(std::size_t /*agent_desk*/, std::string_view /*prompt*/,
                                          std::string_view /*summary*/) {
        return fail("Agent is still starting");
    }
    // Starts a manager's worker at a desk of the launch's room; the new agent's identity.
    virtual Result<std::uint64_t> start_manager_worker(window::WorkspaceEditor&, const WorkerLaunch&) {
        return fail("Worker launches from a manager are not available in this build");
    }

    virtual ~Desks() = default;
    virtual bool terminal_running() const = 0;
    virtual bool terminal_start_pending() const = 0;
    virtual bool agent_running() const = 0;
    virtual bool installer_running() const = 0;
    virtual DeskFacts facts() const = 0;
};

// Application connections: external applications through the sidecar.
class ApplicationConnections {
public:
    virtual ~ApplicationConnections() = default;
    // Live sidecar processes, sessions or operations.
    virtual bool has_live_work() const = 0;
    // A session in one of its two live states.
    virtual bool has_live_session() const = 0;
    virtual bool shutting_down() const = 0;
    virtual void shutdown() = 0;
};

// Update checker: the release feed, installer download and the update dialog.
class UpdateChecker {
public:
    virtual ~UpdateChecker() = default;
    virtual void frame_step(ui::RepaintScheduler& repaint) = 0;
    // Starts an installer prepared for installation on exit; success when
    // started or when none was prepared.
    virtual Result<void> launch_installer_on_exit() = 0;
    // Clears the install-on-exit request and shows the failure in the update dialog.
    virtual void show_installer_failure(const std::string& text) = 0;
    // The title bar's update button and dialog; true in the frame in which
    // the user confirmed the installation.
    virtual bool draw_title_bar_control(ui::Frame&, ui::Rect /*title_bar*/) { return false; }
};

// What the providers' settings page works on, given each frame.
struct ProviderPageContext {
    storage::Settings& settings;
    window::SaveSettings save;  // empty: the store is not writable
    std::string workspace_directory;
    std::vector<window::LocatedProvider> located;
    std::string& status;  // the window's status line
    // Sign-in terminals: where they open, the names taken there and how a
    // terminal desk is started. Without `open_terminal` there is no sign-in.
    std::size_t workspace = 0;
    std::size_t room = 0;
    std::vector<std::string> terminal_names;
    std::function<Result<void>(const window::TerminalLaunchRequest&)> open_terminal;
    bool* settings_page_open = nullptr;
    // The application's registered settings sections (the "Campus appearance"
    // section among them), drawn above "Provider accounts".
    std::function<void()> settings_sections;
};

// Providers and accounts: the provider library, account cards with their keys,
// and the CLIs' version checks, installs and updates.
class ProviderSettings {
public:
    virtual ~ProviderSettings() = default;
    // Collects finished version checks and ends finished installer runs.
    virtual void frame_step(ui::RepaintScheduler& repaint) = 0;
    // The application settings page's providers part, over `area`.
    virtual void draw_settings_page(ui::Frame& frame, ui::Rect area, const ProviderPageContext& context) = 0;
    // The saved account new agents of the provider start on; none: its own login.
    virtual std::optional<std::uint64_t> new_agent_account(storage::ProviderKind) const { return std::nullopt; }
};

// The states scripted smoke runs seed and check. Kept apart from the
// subsystems' interfaces: only smoke runs use them.
class SmokeFixtures {
public:
    virtual ~SmokeFixtures() = default;
    // --manager-smoke: two manager roles and one managed task in the workspace.
    virtual Result<void> seed_manager_fixture(std::size_t workspace_index) = 0;
    virtual std::size_t manager_record_count() const = 0;
    virtual std::size_t managed_task_count() const = 0;
    // --plugin-smoke: a workspace plugin and the conversations that call it.
    virtual Result<void> seed_plugin_fixture() = 0;
    // At a smoke run's first frame: starts the desks and agents the run's
    // options drive (they need the frame's workspace editor).
    virtual Result<void> start_run(window::WorkspaceEditor&, std::span<const std::string> /*args*/) { return {}; }
    // The conditions the desks and the settings page decide.
    virtual void read_conditions(SmokeConditions&, const window::WindowState&,
                                 std::span<const std::string> /*args*/) const {}
    // The demo's desks: its agents run the scripted provider, in `folder`
    // instead of the workspace's folder; the desk is named `name`.
    virtual Result<std::uint64_t> start_fixture_agent(window::WorkspaceEditor&, std::string_view /*name*/,
                                                      storage::ProviderKind, std::size_t /*workspace*/,
                                                      std::size_t /*room*/, std::optional<std::string> /*folder*/) {
        return fail("Scripted agents are not available in this build");
    }
    // The board the demo reads and drives its agents' conversations on; none without desks.
    virtual window::DeskBoard* desk_board() { return nullptr; }
    // No provider CLI counts as located from now on (the demo starts none).
    virtual void forget_located_providers() {}
};

// Plans: the plans page of the selected workspace.
struct PlansPageContext {
    const storage::Workspace* workspace = nullptr;  // none selected: an empty page
    const manager::ManagerSnapshot* manager = nullptr;
    ManagerRuntime* runtime = nullptr;  // the gate the page's changes go through
    bool settings_loaded = false;
    std::function<void(std::uint64_t task_id)> open_task;
};
class PlansPage {
public:
    virtual ~PlansPage() = default;
    // Refreshes, draws over `area` and runs the page's actions.
    virtual void draw(ui::Frame& frame, ui::Rect area, const PlansPageContext& context) = 0;
    // The next frame lists the folder again (after a plan tool change).
    virtual void clear_refresh() = 0;
    // Another view asks the page to open a plan on its next frame.
    virtual void open_plan(std::string name) = 0;
};

// The manager "tasks" view of the selected workspace.
struct TaskBoardContext {
    const storage::Workspace* workspace = nullptr;
    ManagerRuntime* runtime = nullptr;
    std::string* status = nullptr;  // the window's status line
    ui::Rect screen;
    std::function<void(std::string)> open_plan;  // the plans page shows that plan
};
// The local task board of the selected workspace (the settings' own tasks).
struct LocalBoardContext {
    window::WorkspaceEditor* editor = nullptr;  // the settings, the status line and their saving
    const DeskFacts* desks = nullptr;
    Desks* desk_service = nullptr;  // sends a task to a conversation
};
// The managers view of the selected workspace.
struct ManagersPageContext {
    const storage::Workspace* workspace = nullptr;
    ManagerRuntime* runtime = nullptr;
    std::string* status = nullptr;  // the window's status line
    const DeskFacts* desks = nullptr;  // the running agents templates are made from
    // A manager's console: the agent desk at that position, or none.
    std::function<void(std::optional<std::size_t>)> select_agent;
};
class TaskBoardPage {
public:
    virtual ~TaskBoardPage() = default;
    // False when this page does not draw the managers view.
    virtual bool draw_managers(ui::Frame&, ui::Rect, const ManagersPageContext&) { return false; }
    // True when the view asked for the local task board.
    virtual bool draw(ui::Frame& frame, ui::Rect area, const TaskBoardContext& context) = 0;
    virtual void draw_local_board(ui::Frame& frame, ui::Rect area, const LocalBoardContext& context) = 0;
    // The plans page sent the user to a task: the board shows that task only.
    virtual void show_task_from_plans(std::uint64_t task_id) = 0;
    // The task the board's inspector shows.
    virtual void select_task(std::uint64_t /*task_id*/) {}
};

class CampusCollaboration;
struct CampusCollaborationContext;

// Campus: the selected workspace's rooms and desks on the canvas.
struct CampusPageContext {
    const storage::Settings* settings = nullptr;
    std::size_t workspace = 0;  // a workspace position that exists
    const DeskFacts* desks = nullptr;
    const manager::ManagerSnapshot* manager = nullptr;
    std::optional<std::uint64_t> selection;  // the selected desk's row id
    std::vector<window::LocatedProvider> located;
    // The collaboration editors on the canvas; none: the canvas draws the links only.
    CampusCollaboration* collaboration = nullptr;
    const CampusCollaborationContext* collaboration_context = nullptr;
};
class CampusPage {
public:
    virtual ~CampusPage() = default;
    // Draws over `area`; what the user asked of the canvas this frame.
    virtual std::optional<campus::CampusRequest> draw(ui::Frame& frame, ui::Rect area,
                                                      const CampusPageContext& context) = 0;
    // The next frame fits that workspace's campus into the canvas.
    virtual void request_fit(std::size_t workspace) = 0;
};

// The collaboration editors on the campus page of the selected workspace.
struct CampusCollaborationContext {
    storage::Settings* settings = nullptr;
    std::size_t workspace = 0;  // position of the selected workspace
    const manager::ManagerSnapshot* manager = nullptr;
    const DeskFacts* desks = nullptr;
    bool can_edit = false;  // the settings store is writable
    // Runs a workspace command of the window for the selected workspace.
    std::function<window::WorkspaceCommandOutcome(const workspace_net::Action&)> execute;
    std::string* status = nullptr;  // the window's status line
};
class CampusCollaboration {
public:
    virtual ~CampusCollaboration() = default;
    virtual void draw(ui::Frame& frame, ui::Rect central, const CampusCollaborationContext& context) = 0;
    // With the campus canvas as the page: the route banner, LINK DETAILS and
    // the destination window over `central`; the links and route for the canvas.
    virtual campus::CampusCollaborationOverlay draw_editors(ui::Frame& frame, ui::Rect central,
                                                            const CampusCollaborationContext& context) = 0;
    // The canvas's clicks of the frame: a desk picked as a route's target, a link.
    virtual void canvas_clicked(ui::Frame& frame, std::optional<std::uint64_t> pick,
                                const std::optional<storage::Link>& link, const std::string& key) = 0;
    // The collaboration section of the agent at the canvas desk `row_id`, in `row`.
    virtual void draw_desk_card(ui::Frame& frame, ui::Rect row, std::uint64_t row_id,
                                const CampusCollaborationContext& context) = 0;
};

// One object per subsystem, owned by the application object. The fixtures
// come last: they may refer to the subsystems above.
struct Subsystems {
    std::unique_ptr<SettingsStore> settings;
    std::unique_ptr<ManagerRuntime> manager;
    std::unique_ptr<Desks> desks;
    std::unique_ptr<ApplicationConnections> connections;
    std::unique_ptr<UpdateChecker> update_checker;
    std::unique_ptr<PlansPage> plans;
    std::unique_ptr<TaskBoardPage> task_board;  // none: the tasks view shows its empty state
    std::unique_ptr<CampusPage> campus;  // none: the campus page lists the rooms
    std::unique_ptr<AccountService> account;  // may be absent (tests)
    std::unique_ptr<ProviderSettings> providers;  // none: the settings page shows its empty state
    std::unique_ptr<CampusCollaboration> collaboration;  // none: the campus page has no collaboration board
    std::unique_ptr<AgentToolCalls> tool_calls;  // none: calls wait in their queues
    std::unique_ptr<SmokeFixtures> smoke_fixtures;
};

}  // namespace vantoril::app
