#pragma once
// The one place where a workspace command takes effect on this computer,
// whether a control of the window or an admitted remote viewer sent it. Every
// command names the state it was built from (a revision, an expected name or
// room) and is refused with no effect when that state has changed.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "providers/locate.h"
#include "providers/maintenance.h"
#include "commands/workspace_actions.h"
#include "core/host_document_hooks.h"
#include "workspace_net/remote_actions.h"

namespace vantoril::manager::runtime {
struct ManagerRuntime;
}

namespace vantoril::window {

struct AgentSessionState;

enum class OutcomeClass : std::uint8_t { Refused, Uncertain, Applied };

struct WorkspaceCommandOutcome {
    OutcomeClass kind = OutcomeClass::Refused;
    std::string text;
    static WorkspaceCommandOutcome refused(std::string text) { return {OutcomeClass::Refused, std::move(text)}; }
    static WorkspaceCommandOutcome uncertain(std::string text) { return {OutcomeClass::Uncertain, std::move(text)}; }
    static WorkspaceCommandOutcome applied(std::string text) { return {OutcomeClass::Applied, std::move(text)}; }
    bool operator==(const WorkspaceCommandOutcome&) const = default;
};

// Refused("Room no longer exists"): the variant name and the text quoted.
std::string display_form(const WorkspaceCommandOutcome& outcome);

// Who sent the command. A viewer's command passes the same checks as a local
// one, and a few more that keep the host's own choices: remote administration
// switched on, folders as the host resolves them, only provider CLIs it located.
enum class CommandCaller : std::uint8_t { LocalWindow, RemoteViewer };

// One terminal start asked of the desks.
struct TerminalLaunchRequest {
    std::size_t workspace = 0;
    std::size_t room = 0;
    std::string name;
    std::string executable;
    std::vector<std::string> args;
    bool save_launch_settings = false;
    bool startup = false;                   // counts only with save_launch_settings
    std::optional<std::uint64_t> account;   // none: the CLI's own login
    std::uint8_t own_history = 2;           // 0, 1, or 2 for the saved agent's own setting
};

// What a command asks of the desks and the plugin terminals. Each call returns
// the operation's own refusal or error sentence.
class CommandEffects {
public:
    virtual ~CommandEffects() = default;
    virtual Result<void> launch_terminal(const TerminalLaunchRequest& request) = 0;
    // Terminal desks by their DeskId; a desk that is gone is refused.
    virtual Result<void> restart_terminal_desk(DeskId desk) = 0;
    virtual Result<void> remove_terminal_desk(DeskId desk) = 0;
    virtual Result<void> write_terminal_input(DeskId desk, std::span<const std::uint8_t> bytes) = 0;
    virtual Result<void> resize_terminal(DeskId desk, std::uint16_t rows, std::uint16_t cols) = 0;
    virtual Result<void> stop_terminal(DeskId desk) = 0;
    virtual Result<void> set_terminal_activity(DeskId desk, std::string value) = 0;
    virtual Result<void> rename_terminal(DeskId desk, std::string_view old_name, std::string_view new_name) = 0;
    virtual Result<void> move_terminal(DeskId desk, storage::GroupId room) = 0;
    // Plugin terminals of a workspace, by terminal id; they take input only.
    virtual bool has_plugin_terminal(std::uint64_t workspace_id, std::uint64_t terminal) const = 0;
    virtual Result<void> plugin_terminal_input(std::uint64_t workspace_id, std::uint64_t terminal,
                                               std::span<const std::uint8_t> bytes) = 0;
    // The command of a provider CLI that discovery located, named by its
    // provider id ("codex", "claude", "kiro", "cursor", "opencode"); none for
    // any other text, a path included.
    virtual std::optional<providers::Command> located_provider_cli(std::string_view provider_id) const = 0;

    // Agent sessions, by their agent; an agent no open desk holds is refused
    // (FailureCode::not_found), never taken for another desk.
    virtual Result<std::uint64_t> start_structured_agent(WorkspaceEditor& editor, providers::ProviderCli provider,
                                                         std::size_t workspace, std::size_t room,
                                                         std::optional<std::uint64_t> account) = 0;
    // The same under the identity and name the caller took for it; the
    // caller has reserved its desk.
    virtual Result<std::uint64_t> start_named_agent(WorkspaceEditor& editor, providers::ProviderCli provider,
                                                    std::size_t workspace, std::size_t room,
                                                    std::optional<std::uint64_t> account,
                                                    const NamedAgentStart& named) = 0;
    // A request that was sent and failed is FailureCode::uncertain; any other
    // failure sent nothing.
    virtual Result<void> interrupt_agent(storage::AgentId agent) = 0;
    // Ends the provider session and its process tree; the desk stays, stopped.
    virtual Result<void> stop_agent(storage::AgentId agent) = 0;
    virtual Result<void> restart_agent(WorkspaceEditor& editor, storage::AgentId agent) = 0;
    // Takes a stopped agent off the campus; its provider history stays.
    virtual Result<void> retire_agent(WorkspaceEditor& editor, storage::AgentId agent) = 0;
    // Renames the agent everywhere it is named (its failure has the code
    // save_failed when the write failed and every name went back).
    virtual Result<void> rename_agent(WorkspaceEditor& editor, storage::AgentId agent, std::string_view old_name,
                                      std::string new_name) = 0;
    // The desk moves to another room of its workspace.
    virtual Result<void> move_agent(storage::AgentId agent, storage::GroupId room) = 0;
    // Starts a kept agent again, continuing its conversation; its identity.
    virtual Result<std::uint64_t> resume_kept_agent(WorkspaceEditor& editor,
                                                    const storage::ConversationProfile& profile) = 0;
    // Opens a conversation-history entry as a temporary agent; its identity.
    virtual Result<std::uint64_t> open_history_agent(WorkspaceEditor& editor,
                                                     const storage::ProviderSessionRecord& entry) = 0;
    // Moves the agent to another account of its provider, handing its
    // conversation over.
    virtual Result<void> switch_account(WorkspaceEditor& editor, storage::AgentId agent, std::uint64_t account) = 0;
    // Queued work is dispatched to the agent again.
    virtual void enable_queued_work(storage::AgentId agent) = 0;
    // The revision of the agent's live provider document
    // (what a viewer saw before acting); none without live state.
    virtual std::optional<std::string> provider_revision(storage::AgentId agent) = 0;
    // A viewer's provider setting, checked and applied to the live session.
    virtual WorkspaceCommandOutcome apply_provider_setting(storage::AgentId agent,
                                                           const workspace_net::Action::ProviderSetting& setting) = 0;
    // A session setup step (create, retry, disable coordination) for the agent.
    virtual Result<void> provider_session_action(storage::AgentId agent,
                                                 const workspace_net::ProviderSessionAction& action) = 0;
    // The kept agent is not started later in this run.
    virtual void drop_from_startup_queue(storage::AgentId agent) = 0;
    // Its sessions stop tracking a kept record, and it leaves the startup queue.
    virtual void forget_kept_agent(storage::AgentId agent) = 0;
    // The live session's account-switch policy; null without live state.
    virtual const storage::AccountSwitch* account_switch(storage::AgentId agent) = 0;
    // Replaces it; the agent's kept record follows before the settings are saved.
    virtual Result<void> set_account_switch(storage::AgentId agent, const storage::AccountSwitch& policy) = 0;
    // The session's current model (the provider's default when empty).
    virtual std::string agent_model(storage::AgentId agent) = 0;
    // Starts an update of the session's provider CLI; its refusal when it cannot start.
    virtual Result<void> update_provider_cli(storage::AgentId agent) = 0;
    // Stops or backgrounds a provider task of the session (all foreground
    // tasks when `task` is empty and `background` is set).
    virtual WorkspaceCommandOutcome control_provider_task(storage::AgentId agent, std::string_view task,
                                                          bool background) = 0;
    // Answers the pending request `request` whose binding is `binding`.
    virtual WorkspaceCommandOutcome answer_provider_request(storage::AgentId agent, std::string_view request,
                                                            std::string_view binding, std::string_view choice) = 0;
    // The live manager runtime that plan and task commands change; none while
    // the manager is not open.
    virtual manager::runtime::ManagerRuntime* manager_runtime() = 0;
};

struct CommandContext {
    WorkspaceEditor& editor;
    CommandEffects& effects;
    // The manager store takes writes: no save pending, no storage error.
    bool manager_accepts_writes = false;
    // The connections' owner and the plugins' panels; none: their commands are refused.
    core::HostDocumentHooks* hooks = nullptr;
};

WorkspaceCommandOutcome execute_workspace_command(CommandContext& context, CommandCaller caller,
                                                  std::uint64_t workspace_id, const workspace_net::Action& action);

// Saves the settings for a command that changed live agents, the agents'
// records first brought up to date through the editor's upkeep: applied,
// refused when storage is unavailable or a demo runs, uncertain when the write
// failed (the change stays in memory).
WorkspaceCommandOutcome persist_host_settings(WorkspaceEditor& editor);

// Terminal sizes a command may set.
inline constexpr std::uint16_t kMinTerminalRows = 4, kMaxTerminalRows = 100;
inline constexpr std::uint16_t kMinTerminalCols = 20, kMaxTerminalCols = 240;

}  // namespace vantoril::window
