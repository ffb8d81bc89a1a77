#pragma once
// The window's desks: terminal desks and structured agents over one desk
// board, with what workspace commands ask of them.
#include <array>
#include <functional>
#include <memory>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "base/channel.h"
#include "commands/terminal_launch.h"
#include "desks/desks.h"
#include "providers/locate.h"
#include "providers/maintenance.h"
#include "desks/agent_naming.h"
#include "desks/agent_sessions.h"
#include "desks/desk_board.h"
#include "desks/terminal_desks.h"
#include "desks/view/media_preview.h"
#include "tools/handlers/provider_workers.h"
#include "ui/geometry.h"

struct ImDrawList;

namespace vantoril::window {
struct ProviderControlRequests;
}

namespace vantoril::app {

inline constexpr std::string_view kLaunchWorkspaceRemoved = "Launch workspace removed";
inline constexpr std::string_view kLaunchRoomRemoved = "Launch room removed";
inline constexpr std::string_view kGlobalAgentCapacity = "Global agent capacity reached";
inline constexpr std::string_view kAgentNameExists = "Agent display name already exists";
inline constexpr std::string_view kLocateTemplateProvider = "Install or locate the template provider first";
inline constexpr std::string_view kProviderCouldNotStart = "Provider process could not start";
inline constexpr std::string_view kProviderDiscoveryDisconnected = "Provider discovery worker disconnected";

// A manager's worker launch checked against the window before anything is
// taken: the template's workspace and room, the global capacity, the name in
// its workspace and the located provider, in that order.
Result<void> check_worker_launch(const window::DeskBoard& board, const storage::Settings& settings,
                                 const providers::LocatedClis& clis,
                                 const WorkerLaunch& launch);

class DeskService final : public Desks, public window::CommandEffects {
public:
    // `locate` finds one provider's CLI; every search here goes through it.
    explicit DeskService(tools::handlers::LocateProvider locate = providers::locate_provider_cli);
    ~DeskService() override;

    // Desks.
    DeskActivity activity() const override;
    DeskFacts facts() const override;
    void visit_agent_composers(
        const std::function<void(const window::AgentDeskFacts&, window::ComposerInput&)>& visit) override;
    std::set<std::uint64_t> accounts_in_use() const override;
    void room_deleted(storage::WorkspaceId workspace, storage::GroupId room, storage::GroupId first_room) override;
    void workspace_deleted(storage::WorkspaceId workspace) override;
    void refresh_agent_records(storage::Settings& settings) override;
    void upkeep(DeskStep step, window::WorkspaceEditor& editor) override;
    void commit_stale_renames(window::WorkspaceEditor& editor) override;
    Result<void> launch_terminal_agent(window::WorkspaceEditor& editor,
                                       const window::TerminalLaunchRequest& launch) override;
    Result<std::uint64_t> start_structured_agent(window::WorkspaceEditor& editor, providers::ProviderCli provider,
                                                 std::size_t workspace, std::size_t room,
                                                 std::optional<std::uint64_t> account) override;
    void hold_for_conversation_setup(std::uint64_t agent_id) override {
        window::hold_for_conversation_setup(board_, agent_id);
    }
    bool draw_selected_desk(ui::Frame& frame, ui::Rect area, window::WorkspaceEditor& editor) override;
    // The effects work on this editor's state until the next call.
    window::CommandEffects& command_effects(window::WorkspaceEditor& editor) override;
    void route_terminal_keyboard(ui::Frame& frame, window::WorkspaceEditor& editor, bool local_agent_window_open) override;
    std::vector<window::LocatedProvider> located_providers() const override;
    std::vector<std::uint64_t> agents_using_provider(providers::ProviderCli cli, const std::string& environment,
                                                     const storage::Settings& settings) const override;
    std::vector<window::Notice> request_notices(storage::WorkspaceId workspace) const override {
        return window::approval_notices(board_.agents, workspace);
    }
    Result<std::uint64_t> start_manager_worker(window::WorkspaceEditor& editor, const WorkerLaunch& launch) override;
    Result<terminal::TerminalScreenCopy> terminal_screen_copy(std::size_t desk, std::size_t offset) override;
    window::AgentSessionState* agent_state(storage::AgentId agent) override;
    std::optional<providers::ProviderControls> provider_controls(storage::AgentId agent) override;
    Result<void> answer_strip_request(const window::ApprovalAnswer& answer, window::NoticeKind kind,
                                      storage::WorkspaceId entry_workspace,
                                      storage::WorkspaceId active_workspace) override {
        return window::answer_strip_request(board_.agents, answer, kind, entry_workspace, active_workspace);
    }

    // Workspace commands' effects.
    Result<void> launch_terminal(const window::TerminalLaunchRequest& request) override;
    Result<void> restart_terminal_desk(window::DeskId desk) override;
    Result<void> remove_terminal_desk(window::DeskId desk) override;
    Result<void> write_terminal_input(window::DeskId desk, std::span<const std::uint8_t> bytes) override;
    Result<void> resize_terminal(window::DeskId desk, std::uint16_t rows, std::uint16_t cols) override;
    Result<void> stop_terminal(window::DeskId desk) override;
    Result<void> set_terminal_activity(window::DeskId desk, std::string value) override;
    Result<void> rename_terminal(window::DeskId desk, std::string_view old_name, std::string_view new_name) override;
    Result<void> move_terminal(window::DeskId desk, storage::GroupId room) override;
    bool has_plugin_terminal(std::uint64_t workspace_id, std::uint64_t terminal) const override;
    Result<void> plugin_terminal_input(std::uint64_t workspace_id, std::uint64_t terminal,
                                       std::span<const std::uint8_t> bytes) override;
    std::optional<providers::Command> located_provider_cli(std::string_view provider_id) const override;
    std::optional<std::string> provider_revision(storage::AgentId agent) override;
    window::WorkspaceCommandOutcome apply_provider_setting(storage::AgentId agent,
                                                           const workspace_net::Action::ProviderSetting& setting) override;
    Result<void> provider_session_action(storage::AgentId agent,
                                         const workspace_net::ProviderSessionAction& action) override;
    Result<std::uint64_t> start_named_agent(window::WorkspaceEditor& editor, providers::ProviderCli provider,
                                            std::size_t workspace, std::size_t room,
                                            std::optional<std::uint64_t> account,
                                            const window::NamedAgentStart& named) override;
    Result<void> interrupt_agent(storage::AgentId agent) override;
    Result<void> stop_agent(storage::AgentId agent) override;
    Result<void> restart_agent(window::WorkspaceEditor& editor, storage::AgentId agent) override;
    Result<void> retire_agent(window::WorkspaceEditor& editor, storage::AgentId agent) override;
    Result<void> rename_agent(window::WorkspaceEditor& editor, storage::AgentId agent, std::string_view old_name,
                              std::string new_name) override;
    Result<void> move_agent(storage::AgentId agent, storage::GroupId room) override;
    Result<std::uint64_t> resume_kept_agent(window::WorkspaceEditor& editor,
                                            const storage::ConversationProfile& profile) override;
    Result<std::uint64_t> open_history_agent(window::WorkspaceEditor& editor,
                                             const storage::ProviderSessionRecord& entry) override;
    Result<void> switch_account(window::WorkspaceEditor& editor, storage::AgentId agent, std::uint64_t account) override;
    void enable_queued_work(storage::AgentId agent) override;
    void drop_from_startup_queue(storage::AgentId agent) override;
    void forget_kept_agent(storage::AgentId agent) override;
    const storage::AccountSwitch* account_switch(storage::AgentId agent) override;
    Result<void> set_account_switch(storage::AgentId agent, const storage::AccountSwitch& policy) override;
    std::string agent_model(storage::AgentId agent) override;
    Result<void> update_provider_cli(storage::AgentId agent) override;
    window::WorkspaceCommandOutcome control_provider_task(storage::AgentId agent, std::string_view task,
                                                          bool background) override;
    window::WorkspaceCommandOutcome answer_provider_request(storage::AgentId agent, std::string_view request,
                                                            std::string_view binding, std::string_view choice) override;
    manager::runtime::ManagerRuntime* manager_runtime() override { return manager_ ? manager_->live_runtime() : nullptr; }
    Result<void> send_task_prompt(std::size_t agent_desk, std::string_view prompt, std::string_view summary) override;
    Result<void> give_first_prompt(std::size_t agent_desk, std::string prompt) override;

    // The located provider CLIs, by provider. The first use starts the search
    // on the discovery worker and never waits for it: until its result is
    // taken in, no CLI counts as located.
    const providers::LocatedClis& installed_clis() const;
    // The desk's update, cancel and restart buttons, in that order of precedence.
    Result<void> apply_provider_maintenance_action(window::WorkspaceEditor& editor, std::size_t desk,
                                                   const window::ProviderControlRequests& requests);
    // Looks for every provider CLI again (after an installer's end).
    void rediscover_provider_clis();
    // The same search on a worker; its result replaces the list in place when
    // `provider_discovery_running` or the frame's upkeep finds it finished. A
    // worker that ended without a result is reported in the status line by the
    // next upkeep.
    void start_provider_discovery_worker() override;
    bool provider_discovery_running();

    window::DeskBoard& board() { return board_; }
    // What the composition root hands the desks before the first frame.
    struct Parts {
        // The provider CLI maintenance the agents' identity cards show and
        // drive; it outlives every frame the desks draw.
        providers::ProviderMaintenance* maintenance = nullptr;
        // The keys typed for this session that starts give their provider
        // children; read on the window thread only, and they outlive every start.
        const providers::SessionKeys* session_keys = nullptr;
        // The saved accounts' e-mail addresses that label them in a terminal
        // desk's account list (the providers' lookup).
        window::AccountEmailLookup account_email;
        // Paints the avatar on an agent's identity card, with the agent's name
        // (the campus's robot). None: no avatar.
        std::function<void(ui::Frame&, ImDrawList&, ui::Rect, const std::string& name)> paint_avatar;
    };
    void set_parts(Parts parts);
    // The manager that plan and task commands change; it outlives the desks' use of it.
    void set_manager(ManagerRuntime* manager) { manager_ = manager; }
    void set_card_collaboration(DeskCardCollaboration collaboration) override {
        card_collaboration_ = std::move(collaboration);
    }
    // Given to each agent's tool endpoint: wakes the window when a call arrives.
    void set_tool_call_wake(std::function<void()> wake) { tool_call_wake_ = std::move(wake); }
    const window::DeskBoard& board() const { return board_; }
    // A structured agent whose provider process is `program` instead of the
    // located CLI (the smoke and demo runs' scripted provider).
    // `folder`: where it starts instead of the workspace's folder.
    Result<std::uint64_t> start_fixture_agent(window::WorkspaceEditor& editor, providers::ProviderCli provider,
                                              std::size_t workspace, std::size_t room,
                                              const providers::Command& program,
                                              std::optional<std::string> folder = std::nullopt);
    // No provider CLI counts as located until one is installed again; a
    // search still running is dropped.
    void forget_located_providers();

private:
    // What runs, one question each (`activity`).
    bool terminal_running() const;
    bool terminal_stopping() const;
    bool terminal_start_pending() const;
    bool agent_running() const;
    bool agent_active() const;
    bool installer_running() const;
    // The frame's upkeep steps (`upkeep`), in their order.
    void hand_over_provider_discovery(window::WorkspaceEditor& editor);
    void restore_at_startup(window::WorkspaceEditor& editor);
    void continue_startup_restore(window::WorkspaceEditor& editor);
    void poll_conversation_startups(window::WorkspaceEditor& editor);
    void frame_upkeep(window::WorkspaceEditor& editor);
    void receive_terminal_starts(window::WorkspaceEditor& editor);
    void terminal_desk_upkeep(window::WorkspaceEditor& editor);
    // Ends a terminal desk's inline rename with a commit of its draft.
    void commit_terminal_rename(window::WorkspaceEditor& editor, window::DeskId desk);
    // The open desk of the agent (its newest when several), found when the
    // effect runs: desks move and close, so a position from before may name
    // another agent's.
    std::optional<std::size_t> agent_desk(storage::AgentId agent) const;
    // Starts the search on a worker unless one runs; the list is none located
    // until a first result is taken in.
    void launch_provider_discovery() const;
    // Drops the running search: its result is never taken in.
    void drop_provider_discovery();
    // Takes a finished discovery's result, or notes that its worker is gone.
    void take_provider_discovery();
    // The kept agents' restore queue and the startup terminals.
    void restore_now(window::WorkspaceEditor& editor);

    // The agent desks' part (desk_service_agents.cpp).
    window::AgentStartContext agent_start_context() const;
    bool draw_selected_agent_desk(ui::Frame& frame, ui::Rect area, window::WorkspaceEditor& editor);
    // Runs the command an agent's inspector built for the agent's workspace.
    window::WorkspaceCommandOutcome run_inspector_command(window::WorkspaceEditor& editor,
                                                          storage::WorkspaceId workspace,
                                                          const workspace_net::Action& command);
    // The selected agent's composer takes its keys before the toolkit is fed.
    void route_agent_composer_keys(ui::Frame& frame, window::WorkspaceEditor& editor);

    // Terminal desks (desk_service_terminals.cpp).
    window::TerminalStartServices terminal_services() const;
    // The selected terminal desk's inspector: its record, the keyboard capture
    // flag and the settings it edits handed to the desk's content view.
    bool draw_terminal_inspector_panel(ui::Frame& frame, ui::Rect area, window::WorkspaceEditor& editor);

    window::DeskBoard board_;
    window::AgentDeskRecords agent_records_;
    std::optional<window::InlineAgentRename> agent_rename_;
    std::optional<window::ConversationChooser> conversation_chooser_;  // for one exited terminal
    std::map<std::uint64_t, window::view::MediaPreviewSlot> media_previews_;  // by agent identity
    // Agents whose automatic account switch found no account left: skipped
    // until the user acts on them.
    providers::ProviderMaintenance* maintenance_ = nullptr;
    const providers::SessionKeys* session_keys_ = nullptr;
    ManagerRuntime* manager_ = nullptr;
    window::WorkspaceEditor* effects_editor_ = nullptr;
    tools::handlers::LocateProvider locate_;
    mutable std::optional<providers::LocatedClis> installed_;
    using DiscoveryChannel = base::Channel<std::vector<tools::handlers::ProviderLocation>>;
    // The receiving end of the running or unread discovery; none otherwise.
    mutable std::shared_ptr<DiscoveryChannel> discovery_;
    // The start-up restore waits for the running discovery's result.
    bool restore_waiting_ = false;
    std::optional<std::string> discovery_report_;  // for the status line
    std::function<void()> tool_call_wake_;
    window::AccountEmailLookup account_email_;
    std::function<void(ui::Frame&, ImDrawList&, ui::Rect, const std::string& name)> paint_avatar_;
    DeskCardCollaboration card_collaboration_;
};

}  // namespace vantoril::app
