#pragma once
// Moving a running agent to another account of its provider, with its
// conversation handed over (a Codex rollout, or a Kiro session imported into
// the target account's Kiro home), and the per-frame automatic switch of Codex agents
// whose account reached its usage limit. Called by the desks' owner.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>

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

// Once a frame: at most one Codex agent whose account reported its usage limit
// is switched to the next eligible account; without one, or when the switch
// fails, its identity joins `paused` (skipped from then on; the caller clears
// it when the user sends a prompt) and the status line says why.
// True when an agent was acted on.
bool advance_account_switches(window::DeskBoard& board, window::AgentDeskRecords& records,
                              window::WorkspaceEditor& editor, const window::AgentStartContext& context,
                              std::set<std::uint64_t>& paused);

}  // namespace vantoril::app
