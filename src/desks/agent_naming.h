#pragma once
// Agent names: 1 to 100 bytes, unique among the desks of one workspace. A
// rename changes the desk, the kept records and the legacy task assignees in
// one step: either all carry the new name and the settings are saved, or all
// keep the old one.
#include <cstddef>
#include <string>
#include <string_view>

#include "base/result.h"
#include "desks/desk_board.h"
#include "commands/workspace_actions.h"

namespace vantoril::window {

inline constexpr std::size_t kMaxAgentNameBytes = 100;

enum class RenameTarget : std::uint8_t { Console, Terminal };

// The length rule, then, when the name changes, whether another terminal desk,
// agent session or pending terminal start of the workspace holds it (compared
// byte for byte; the renamed desk itself is skipped).
Result<void> check_agent_rename(const DeskBoard& board, RenameTarget target, std::size_t index,
                                storage::WorkspaceId workspace, std::string_view old_name, std::string_view new_name);

// Renames a structured agent: its desk, its kept records (by its provider
// conversation, else by the old name in its workspace) and the legacy tasks
// assigned to the old name. A failed save puts every name back and answers
// "Could not save workspace: …" (save_failed); without storage the rename stays in memory.
Result<void> rename_structured_agent(DeskBoard& board, WorkspaceEditor& editor, std::size_t session,
                                     std::string_view old_name, std::string new_name);

// The inline rename on an agent's desk: the text being edited, and the name
// it had when editing began.
struct InlineAgentRename {
    DeskId desk;
    std::string previous;
    std::string draft;
};

// Ends the inline rename: a commit trims the draft and renames (a refusal goes
// to the status line and the previous name stays); a cancel keeps the name.
void commit_inline_agent_rename(DeskBoard& board, WorkspaceEditor& editor, std::optional<InlineAgentRename>& rename,
                                bool cancel, std::string& status);

}  // namespace vantoril::window
