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

// Renames the agent at `index` of the terminal desks or agent sessions. A
// structured agent's kept records follow (by its provider conversation, else
// by the old name in its workspace), and so do the legacy tasks assigned to
// the old name; a terminal's saved launch (the first of its workspace with the
// old name) follows. The workspace is the desk's own, so it cannot disagree
// with the desk. A failed save puts every name back and answers "Could not
// save workspace: …" (save_failed); without storage the rename stays in memory.
Result<void> rename_agent(DeskBoard& board, WorkspaceEditor& editor, RenameTarget target, std::size_t index,
                          std::string_view old_name, std::string new_name);

// A desk by kind and id: an id, unlike a list position, still names the same
// desk after others close.
struct InlineRenameTarget {
    RenameTarget kind = RenameTarget::Console;
    DeskId desk;
    bool operator==(const InlineRenameTarget&) const = default;
};

// The inline rename on a desk: the text being edited, and the name it had
// when editing began. The desk's own name stays until the commit, so nothing
// else reads a half-typed name and a cancel has nothing to put back.
struct InlineAgentRename {
    InlineRenameTarget target;
    std::string previous;
    std::string draft;
};

// Ends the inline rename of `target`; one of another desk is left as it is.
// A commit trims the draft and renames (a refusal goes to the status line and
// the previous name stays); a cancel keeps the name.
void commit_inline_agent_rename(DeskBoard& board, WorkspaceEditor& editor, std::optional<InlineAgentRename>& rename,
                                InlineRenameTarget target, bool cancel, std::string& status);

}  // namespace vantoril::window
