#pragma once
// Moving a running agent to another account of its provider, with its
// conversation handed over (a Codex rollout, or a Kiro session imported into
// the target account's Kiro home), and the per-frame automatic switch of Codex agents
// whose account reached its usage limit. Called by the desks' owner.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "base/result.h"
#include "desks/agent_sessions.h"
#include "desks/desk_board.h"
#include "commands/workspace_actions.h"

namespace vantoril::app {

// Switches the agent at `index` to `target` (none: the provider's own login),
// or, with `restart`, starts it again on its current account. The saved
// conversation is written first; when that fails nothing changes.
Result<void> switch_agent_account(window::DeskBoard& board, window::AgentDeskRecords& records,
                                  window::WorkspaceEditor& editor, const window::AgentStartContext& context,
                                  std::size_t index, std::optional<std::uint64_t> target, bool restart = false);

// Starts the agent at `index` again on its account once its provider CLI was
// updated, through the account switch in restart mode; its console then tells
// that the saved conversation resumes.
Result<void> restart_after_provider_update(window::DeskBoard& board, window::AgentDeskRecords& records,
                                          window::WorkspaceEditor& editor, const window::AgentStartContext& context,
                                          std::size_t index);

// Whether the agent may start again on its updated provider CLI now: no
// update runs, nothing of its conversation is under way or waiting, and its
// session can be resumed (an ACP agent only where the provider loads saved
// sessions).
bool provider_restart_allowed(const window::AgentSession& session, bool update_running,
                              const manager::ManagerSnapshot& manager);

// Whether a running desk uses `cli` in the environment `key`: its provider is
// that CLI and its workspace folder derives that key (none derived: no).
bool desk_uses_provider_environment(const window::AgentSession& session, const storage::Settings& settings,
                                    providers::ProviderCli cli, std::string_view key);
// The agent ids of the board's desks that do.
std::vector<std::uint64_t> agents_using_provider_environment(const window::DeskBoard& board,
                                                             const storage::Settings& settings,
                                                             providers::ProviderCli cli, std::string_view key);

inline constexpr std::string_view kNoEligibleAccount =
    "No untried eligible account remains. Choose an account to continue.";
inline constexpr std::string_view kAccountLimitSource = "Account limit";

// The automatic step's switch of the agent at `index` to a stored account.
Result<void> request_agent_account_switch(window::DeskBoard& board, window::AgentDeskRecords& records,
                                          window::WorkspaceEditor& editor, const window::AgentStartContext& context,
                                          std::size_t index, std::uint64_t account);

// Once a frame, the first idle Codex agent with automatic switching on whose
// account reported its usage limit is switched to the next eligible account,
// keeping the handoff built from its conversation for the user. Without one,
// its queued work is paused and its console says so; when the switch fails,
// its queued work is paused and the status line says why. Paused agents are
// left alone until the user sends a prompt or enables queued work. True when
// an agent was acted on.
bool advance_account_switches(window::DeskBoard& board, window::AgentDeskRecords& records,
                              window::WorkspaceEditor& editor, const window::AgentStartContext& context);

}  // namespace vantoril::app
