/*
 * Declares two implementations that satisfy the desk and command interfaces while offering nothing
 * behind them. UnavailableCommandEffects is final and holds no data; UnavailableDesks may be
 * derived from and owns one such object, which it lends out through command_effects. A derived
 * class replaces just the calls it cares about and inherits refusals and empty answers for the
 * others. The two classes answer separately: the desks do not forward their own calls to the
 * effects object.
 */
#pragma once
// Stand-ins for services, where the application runs without them (tests).
// Each reports its service as not available, never a fake success.
#include "core/manager_runtime.h"
#include "desks/desks.h"
#include "devtools/smoke_fixtures.h"
#include "features/updates/update_checker.h"

namespace vantoril::app {

// No terminal desk or plugin terminal exists: starts are refused, and no
// command finds a terminal or an agent to act on.
class UnavailableCommandEffects final : public window::CommandEffects {
public:
    // UnavailableDesks holds this class by value, so it must not stay abstract: a pure virtual
    // function added to window::CommandEffects needs an answer here before either class compiles.
    Result<void> launch_terminal(const window::TerminalLaunchRequest& request) override;
    // A call that takes a DeskId is about a terminal desk and is refused with the terminal text;
    // one that takes an AgentId and returns a Result gets the agent text.
    Result<void> restart_terminal_desk(window::DeskId desk) override;
    Result<void> remove_terminal_desk(window::DeskId desk) override;
    Result<void> write_terminal_input(window::DeskId desk, std::span<const std::uint8_t> bytes) override;
    // Rows come before columns. Both have the same type, so swapped arguments would compile.
    Result<void> resize_terminal(window::DeskId desk, std::uint16_t rows, std::uint16_t cols) override;
    Result<void> stop_terminal(window::DeskId desk) override;
    Result<void> set_terminal_activity(window::DeskId desk, std::string value) override;
    // Both names are borrowed views; nothing here holds on to them after the call.
    Result<void> rename_terminal(window::DeskId desk, std::string_view old_name, std::string_view new_name) override;
    Result<void> move_terminal(window::DeskId desk, storage::GroupId room) override;
    // Plugin terminals are addressed by a workspace id and a terminal number, not by a DeskId.
    bool has_plugin_terminal(std::uint64_t workspace_id, std::uint64_t terminal) const override;
    Result<void> plugin_terminal_input(std::uint64_t workspace_id, std::uint64_t terminal,
                                       std::span<const std::uint8_t> bytes) override;
    std::optional<providers::Command> located_provider_cli(std::string_view provider_id) const override;
    // Workspace and room are std::size_t here, while move_agent names its room by
    // storage::GroupId; the two are not interchangeable.
    Result<std::uint64_t> start_structured_agent(window::WorkspaceEditor& editor, providers::ProviderCli provider,
                                                 std::size_t workspace, std::size_t room,
                                                 std::optional<std::uint64_t> account) override;
    // Takes the arguments of start_structured_agent in the same order, with the named start added
    // last.
    Result<std::uint64_t> start_named_agent(window::WorkspaceEditor& editor, providers::ProviderCli provider,
                                            std::size_t workspace, std::size_t room,
                                            std::optional<std::uint64_t> account,
                                            const window::NamedAgentStart& named) override;
    Result<void> interrupt_agent(storage::AgentId agent) override;
    Result<void> stop_agent(storage::AgentId agent) override;
    Result<void> restart_agent(window::WorkspaceEditor& editor, storage::AgentId agent) override;
    Result<void> retire_agent(window::WorkspaceEditor& editor, storage::AgentId agent) override;
    // The old name is a borrowed view, while the new one is handed over as an owned string.
    Result<void> rename_agent(window::WorkspaceEditor& editor, storage::AgentId agent, std::string_view old_name,
                              std::string new_name) override;
    Result<void> move_agent(storage::AgentId agent, storage::GroupId room) override;
    Result<std::uint64_t> resume_kept_agent(window::WorkspaceEditor& editor,
                                            const storage::ConversationProfile& profile) override;
    Result<std::uint64_t> open_history_agent(window::WorkspaceEditor& editor,
                                             const storage::ProviderSessionRecord& entry) override;
    Result<void> switch_account(window::WorkspaceEditor& editor, storage::AgentId agent, std::uint64_t account) override;
    void enable_queued_work(storage::AgentId agent) override;
    std::optional<std::string> provider_revision(storage::AgentId agent) override;
    window::WorkspaceCommandOutcome apply_provider_setting(storage::AgentId agent,
                                                           const workspace_net::Action::ProviderSetting& setting) override;
    Result<void> provider_session_action(storage::AgentId agent,
                                         const workspace_net::ProviderSessionAction& action) override;
    void drop_from_startup_queue(storage::AgentId agent) override;
    void forget_kept_agent(storage::AgentId agent) override;
    // A plain pointer that the caller does not own; null when the agent has no switch policy.
    const storage::AccountSwitch* account_switch(storage::AgentId agent) override;
    Result<void> set_account_switch(storage::AgentId agent, const storage::AccountSwitch& policy) override;
    std::string agent_model(storage::AgentId agent) override;
    Result<void> update_provider_cli(storage::AgentId agent) override;
    window::WorkspaceCommandOutcome control_provider_task(storage::AgentId agent, std::string_view task,
                                                          bool background) override;
    // Three views of the same type in a row: request, binding, choice. The compiler does not
    // notice a wrong order.
    window::WorkspaceCommandOutcome answer_provider_request(storage::AgentId agent, std::string_view request,
                                                            std::string_view binding, std::string_view choice) override;
    manager::runtime::ManagerRuntime* manager_runtime() override;
};

// No desk exists, so nothing runs or starts. A test's desks take it over and
// change what the test watches.
class UnavailableDesks : public Desks {
public:
    // The deleted room comes before first_room, and both are GroupIds, so an override has to keep
    // them apart by position.
    void room_deleted(storage::WorkspaceId workspace, storage::GroupId room, storage::GroupId first_room) override;
    void workspace_deleted(storage::WorkspaceId workspace) override;
    void refresh_agent_records(storage::Settings& settings) override;
    DeskFacts facts() const override;
    // Takes the desk as a std::size_t, not as an AgentId; give_first_prompt does the same.
    Result<void> send_task_prompt(std::size_t agent_desk, std::string_view prompt, std::string_view summary) override;
    void upkeep(DeskStep step, window::WorkspaceEditor& editor) override;
    DeskActivity activity() const override;
    void commit_stale_renames(window::WorkspaceEditor& editor) override;
    Result<void> launch_terminal_agent(window::WorkspaceEditor& editor,
                                       const window::TerminalLaunchRequest& launch) override;
    // Has the same parameters as the function in UnavailableCommandEffects but is a separate one.
    // A test that overrides it here does not change starts made through command_effects, and the
    // reverse holds too.
    Result<std::uint64_t> start_structured_agent(window::WorkspaceEditor& editor, providers::ProviderCli provider,
                                                 std::size_t workspace, std::size_t room,
                                                 std::optional<std::uint64_t> account) override;
    void hold_for_conversation_setup(std::uint64_t agent_id) override;
    void start_provider_discovery_worker() override;
    void set_card_collaboration(DeskCardCollaboration collaboration) override;
    // An override that does draw should return true, since false is the answer for nothing drawn.
    bool draw_selected_desk(ui::Frame& frame, Rect area, window::WorkspaceEditor& editor) override;
    // Override this to give a test its own effects; the object returned has to outlive the
    // caller's use of the reference.
    window::CommandEffects& command_effects(window::WorkspaceEditor& editor) override;
    void route_terminal_keyboard(ui::Frame& frame, window::WorkspaceEditor& editor,
                                 bool local_agent_window_open) override;
    std::vector<window::LocatedProvider> located_providers() const override;
    std::vector<std::uint64_t> agents_using_provider(providers::ProviderCli cli, const std::string& environment,
                                                     const storage::Settings& settings) const override;
    std::vector<window::Notice> request_notices(storage::WorkspaceId workspace) const override;
    // The entry's workspace comes before the active one; both are WorkspaceIds, so the order is
    // the only difference.
    Result<void> answer_strip_request(const window::ApprovalAnswer& answer, window::NoticeKind kind,
                                      storage::WorkspaceId entry_workspace,
                                      storage::WorkspaceId active_workspace) override;
    Result<std::uint64_t> start_manager_worker(window::WorkspaceEditor& editor, const WorkerLaunch& launch) override;
    // Desk first, then offset, both plain std::size_t.
    Result<terminal::TerminalScreenCopy> terminal_screen_copy(std::size_t desk, std::size_t offset) override;
    // The visitor receives the composer input by non-const reference, so an override that calls it
    // lets the visitor edit the text.
    void visit_agent_composers(
        const std::function<void(const window::AgentDeskFacts&, window::ComposerInput&)>& visit) override;
    std::set<std::uint64_t> accounts_in_use() const override;
    Result<void> give_first_prompt(std::size_t agent_desk, std::string prompt) override;
    // Not owned by the caller. An override that returns a state has to keep it alive while callers
    // use it.
    window::AgentSessionState* agent_state(storage::AgentId agent) override;
    std::optional<providers::ProviderControls> provider_controls(storage::AgentId agent) override;

private:
    // Private, so a derived class reaches it through UnavailableDesks::command_effects. It holds
    // no data, so lending it out repeatedly carries nothing from one command to the next.
    UnavailableCommandEffects effects_;
};

}  // namespace vantoril::app
