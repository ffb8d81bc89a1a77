#pragma once
// The desks as the window sees them: terminals, agents, their starts and
// provider installers, the facts the window's lists read of them, and the
// agents' tool calls.
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "commands/workspace_actions.h"
#include "commands/workspace_commands.h"
#include "terminal/terminal_screen.h"
#include "core/desk_facts.h"
#include "core/room_agents.h"
#include "core/manager_runtime.h"
#include "core/notices.h"
#include "desks/agent_approvals.h"
#include "desks/composer_editing.h"
#include "commands/terminal_launch.h"
#include "base/geometry.h"

namespace vantoril::core {
class ApplicationTools;
}
namespace vantoril {
class RepaintRequests;
}
namespace vantoril::ui {
class Frame;
}

namespace vantoril::app {

// Agents' tool calls: executed once a frame, after the manager's frame step,
// and between frames when a call arrives.
class AgentToolCalls {
public:
    virtual ~AgentToolCalls() = default;
    // `editor` and `effects` carry the changes coordination tools make.
    virtual void frame_step(window::WorkspaceEditor& editor, window::CommandEffects& effects,
                            bool manager_accepts_writes, RepaintRequests& repaint) = 0;
    // The same between frames, where nothing is drawn: a call that changed
    // what the window shows asks for the frame that shows it.
    virtual void service_step(window::WorkspaceEditor& editor, window::CommandEffects& effects,
                              bool manager_accepts_writes, RepaintRequests& repaint) {
        frame_step(editor, effects, manager_accepts_writes, repaint);
    }
    // The frame's own steps for what a pass between frames does with the
    // calls: the answers of finished application effects, each to the call
    // that waits for it, and finished plugin work to its requesters.
    virtual void answer_application_effects(window::WorkspaceEditor&, window::CommandEffects&, RepaintRequests&) {}
    virtual void deliver_plugin_answers(window::WorkspaceEditor&, window::CommandEffects&, RepaintRequests&) {}
    // Where the application tools' calls go; without it they are refused.
    virtual void set_application_tools(core::ApplicationTools*) {}
};

// What the window's lists show of the desks, in desk order.
struct DeskFacts {
    std::vector<window::TerminalDeskFacts> terminals;
    std::vector<window::AgentDeskFacts> agents;
    std::vector<window::PendingStartFacts> pending_starts;
};

// The collaboration section of an agent's inspector, drawn by the campus's
// editors so that a route or a link's details it opens go on there.
struct DeskCardCollaboration {
    // In `row`, for the inspected agent of the workspace at that position, from
    // what its desk gathered of the workspace this frame; the command it built.
    std::function<std::optional<workspace_net::Action>(ui::Frame&, Rect row, const window::InspectedWorkspace&,
                                                       std::size_t workspace)>
        draw;
    // The campus shows an editor for the workspace key "local:<id>".
    std::function<bool(const std::string& key)> campus_editing;
};

// What runs at the desks now.
struct DeskActivity {
    bool terminal_running = false;
    bool terminal_start_pending = false;
    // A stopped terminal's grace period still runs (its end is seen at a frame).
    bool terminal_stopping = false;
    bool agent_running = false;
    // An agent is starting, waits for a reply or runs a turn: its client has
    // deadlines to keep.
    bool agent_active = false;
    bool installer_running = false;
};

// The desks' own steps of the frame's upkeep. Once a frame each, in this
// order: the located provider CLIs are taken in; the start-up restore goes on
// (one kept agent a frame; the kept agents and startup terminals are restored
// once, at the first); every agent's conversation start-up is polled; the
// agents' records and account switches are looked after; finished terminal
// starts become desks; the running terminal desks are looked after.
enum class DeskStep : std::uint8_t {
    ProviderDiscovery,
    RestoreAtStartup,
    StartupRestore,
    ConversationStartups,
    Agents,
    TerminalStarts,
    Terminals,
};

// The agent desks as a prompt's sender sees them.
class DeskPrompts {
public:
    virtual ~DeskPrompts() = default;
    virtual DeskFacts facts() const = 0;
    // A local task sent to the agent desk as the user's instruction; its
    // conversation's summary line then reads `summary`.
    virtual Result<void> send_task_prompt(std::size_t agent_desk, std::string_view prompt, std::string_view summary) = 0;
};

// Desks: terminals, agents, their starts and provider installers.
class Desks : public window::DeskUpkeep, public DeskPrompts {
public:
    virtual void upkeep(DeskStep step, window::WorkspaceEditor& editor) = 0;
    virtual DeskActivity activity() const = 0;
    // With the inspectors: an inline rename of a desk that is no longer
    // selected is committed (not while a remote workspace is shown).
    virtual void commit_stale_renames(window::WorkspaceEditor& editor) = 0;
    // Starts a named terminal agent (its process starts on a worker).
    virtual Result<void> launch_terminal_agent(window::WorkspaceEditor& editor,
                                               const window::TerminalLaunchRequest& launch) = 0;
    // Starts a structured agent; its identity.
    virtual Result<std::uint64_t> start_structured_agent(window::WorkspaceEditor& editor,
                                                         providers::ProviderCli provider, std::size_t workspace,
                                                         std::size_t room, std::optional<std::uint64_t> account) = 0;
    // The person's new Codex agent waits at its setup form for "Create conversation".
    virtual void hold_for_conversation_setup(std::uint64_t agent_id) = 0;
    // Starts locating the provider CLIs on a worker; its result is taken in by the frame's upkeep.
    virtual void start_provider_discovery_worker() = 0;
    // Where the agents' inspectors draw their collaboration sections; none: they draw none.
    virtual void set_card_collaboration(DeskCardCollaboration collaboration) = 0;
    // The selected desk's content in the central area; false when no desk is selected.
    virtual bool draw_selected_desk(ui::Frame& frame, Rect area, window::WorkspaceEditor& editor) = 0;
    // What workspace commands ask of the desks, on the state the editor gives.
    virtual window::CommandEffects& command_effects(window::WorkspaceEditor& editor) = 0;
    // The frame's keyboard input to the selected terminal desk while it has
    // the keyboard; before any widget sees the input.
    virtual void route_terminal_keyboard(ui::Frame& frame, window::WorkspaceEditor& editor,
                                         bool local_agent_window_open) = 0;
    // The provider CLIs found on this computer, in catalogue order.
    virtual std::vector<window::LocatedProvider> located_providers() const = 0;
    // The agents that run on a provider's CLI in an environment: an update of
    // that CLI asks them to restart once it has succeeded.
    virtual std::vector<std::uint64_t> agents_using_provider(providers::ProviderCli cli, const std::string& environment,
                                                             const storage::Settings& settings) const = 0;
    // The strip's cards of requests the workspace's agents wait on.
    virtual std::vector<window::Notice> request_notices(storage::WorkspaceId workspace) const = 0;
    // Answers the strip's entry of that kind, raised in `entry_workspace`.
    virtual Result<void> answer_strip_request(const window::ApprovalAnswer& answer, window::NoticeKind kind,
                                              storage::WorkspaceId entry_workspace,
                                              storage::WorkspaceId active_workspace) = 0;
    // Starts a manager's worker at a desk of the launch's room; the new agent's identity.
    virtual Result<std::uint64_t> start_manager_worker(window::WorkspaceEditor& editor, const WorkerLaunch& launch) = 0;
    // A copy of a terminal desk's screen `offset` rows back (at most 500); the
    // desk's own view keeps its offset.
    virtual Result<terminal::TerminalScreenCopy> terminal_screen_copy(std::size_t desk, std::size_t offset) = 0;
    // Every agent's composer with the agent's facts, in list order.
    virtual void visit_agent_composers(
        const std::function<void(const window::AgentDeskFacts&, window::ComposerInput&)>& visit) = 0;
    // The saved accounts a live agent, a terminal desk or a pending start uses.
    virtual std::set<std::uint64_t> accounts_in_use() const = 0;
    // The first prompt of a just-started agent desk, sent once its conversation exists.
    virtual Result<void> give_first_prompt(std::size_t agent_desk, std::string prompt) = 0;
    // The agent's live provider state; null when none.
    virtual window::AgentSessionState* agent_state(storage::AgentId agent) = 0;
    // The session's provider CLI maintenance (version, update, restart) as its
    // card shows it; none without it.
    virtual std::optional<providers::ProviderControls> provider_controls(storage::AgentId agent) = 0;
};

}  // namespace vantoril::app
