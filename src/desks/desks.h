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

// Desks: terminals, agents, their starts and provider installers.
class Desks : public window::DeskUpkeep {
public:
    // Once a frame each, in this order: the located provider CLIs are taken
    // in; the start-up restore goes on (one kept agent a frame); every agent's
    // conversation start-up is polled; the agents' records and account
    // switches are looked after; finished terminal starts become desks; the
    // running terminal desks are looked after.
    virtual void hand_over_provider_discovery(window::WorkspaceEditor&) {}
    virtual void continue_startup_restore(window::WorkspaceEditor&) {}
    virtual void poll_conversation_startups(window::WorkspaceEditor&) {}
    virtual void frame_upkeep(window::WorkspaceEditor& editor) = 0;
    virtual void receive_terminal_starts(window::WorkspaceEditor&) {}
    virtual void terminal_desk_upkeep(window::WorkspaceEditor&) {}
    // With the inspectors: an inline rename of a desk that is no longer
    // selected is committed (not while a remote workspace is shown).
    virtual void commit_stale_renames(window::WorkspaceEditor&) {}
    // Starts a named terminal agent (its process starts on a worker).
    virtual Result<void> launch_terminal_agent(window::WorkspaceEditor& editor,
                                               const window::TerminalLaunchRequest& launch) = 0;
    // Starts a structured agent; its identity.
    virtual Result<std::uint64_t> start_structured_agent(window::WorkspaceEditor& editor,
                                                         providers::ProviderCli provider, std::size_t workspace,
                                                         std::size_t room, std::optional<std::uint64_t> account) = 0;
    // The person's new Codex agent waits at its setup form for "Create conversation".
    virtual void hold_for_conversation_setup(std::uint64_t /*agent_id*/) {}
    // Restores the kept agents and startup terminals once, at start-up.
    virtual void restore_at_startup(window::WorkspaceEditor& editor) = 0;
    // Starts locating the provider CLIs on a worker; its result is taken in by the frame's upkeep.
    virtual void start_provider_discovery_worker() {}
    // Where the agents' inspectors draw their collaboration sections; none: they draw none.
    virtual void set_card_collaboration(DeskCardCollaboration) {}
    // The selected desk's content in the central area; false when no desk is selected.
    virtual bool draw_selected_desk(ui::Frame& frame, Rect area, window::WorkspaceEditor& editor) = 0;
    // What workspace commands ask of the desks, on the state the editor gives.
    virtual window::CommandEffects& command_effects(window::WorkspaceEditor& editor) = 0;
    // The frame's keyboard input to the selected terminal desk while it has
    // the keyboard; before any widget sees the input.
    virtual void route_terminal_keyboard(ui::Frame&, window::WorkspaceEditor&, bool /*local_agent_window_open*/) {}
    // The provider CLIs found on this computer, in catalogue order.
    virtual std::vector<window::LocatedProvider> located_providers() const { return {}; }
    // The agents that run on a provider's CLI in an environment: an update of
    // that CLI asks them to restart once it has succeeded.
    virtual std::vector<std::uint64_t> agents_using_provider(providers::ProviderCli, const std::string& /*environment*/,
                                                             const storage::Settings&) const {
        return {};
    }
    // The strip's cards of requests the workspace's agents wait on.
    virtual std::vector<window::Notice> request_notices(storage::WorkspaceId) const { return {}; }
    // Answers a request card through the one lookup.
    virtual Result<void> answer_request(const window::ApprovalAnswer&) { return {}; }
    // Answers the strip's entry of that kind, raised in `entry_workspace`.
    virtual Result<void> answer_strip_request(const window::ApprovalAnswer& answer, window::NoticeKind,
                                              storage::WorkspaceId /*entry_workspace*/,
                                              storage::WorkspaceId /*active_workspace*/) {
        return answer_request(answer);
    }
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

    // A copy of a terminal desk's screen `offset` rows back (at most 500); the
    // desk's own view keeps its offset.
    virtual Result<terminal::TerminalScreenCopy> terminal_screen_copy(std::size_t /*desk*/, std::size_t /*offset*/) {
        return fail("Terminal screen unavailable");
    }

    virtual ~Desks() = default;
    virtual bool terminal_running() const = 0;
    virtual bool terminal_start_pending() const = 0;
    // A stopped terminal's grace period still runs (its end is seen at a frame).
    virtual bool terminal_stopping() const { return false; }
    virtual bool agent_running() const = 0;
    // An agent is starting, waits for a reply or runs a turn: its client has
    // deadlines to keep.
    virtual bool agent_active() const { return false; }
    virtual bool installer_running() const = 0;
    virtual DeskFacts facts() const = 0;
    // Every agent's composer with the agent's facts, in list order.
    virtual void visit_agent_composers(
        const std::function<void(const window::AgentDeskFacts&, window::ComposerInput&)>&) {}
    // The saved accounts a live agent, a terminal desk or a pending start uses.
    virtual std::set<std::uint64_t> accounts_in_use() const { return {}; }
    // The first prompt of a just-started agent desk, sent once its conversation exists.
    virtual Result<void> give_first_prompt(std::size_t /*agent_desk*/, std::string /*prompt*/) {
        return fail("The new agent is not listed");
    }
};

}  // namespace vantoril::app
