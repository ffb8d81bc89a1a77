/*
 * Checks a new agent name against the names in use in its workspace, then carries it through the
 * desk, its launch and the settings records that refer to it. The inline commit resolves a desk id
 * to a list position and calls the rename, which runs the check before it changes anything. The
 * changes are made in memory first and then written, so a copy of the settings and the desk's
 * former name are held until the write succeeds.
 */
#include "desks/agent_naming.h"

#include <fmt/format.h>

#include "base/text.h"
#include "storage/workspace_operations.h"
#include "desks/agent_sessions.h"
#include "desks/terminal_desks.h"

namespace vantoril::window {

Result<void> check_agent_rename(const DeskBoard& board, RenameTarget target, std::size_t index,
                                storage::WorkspaceId workspace, std::string_view old_name, std::string_view new_name) {
    // The limit counts bytes: 34 characters of three UTF-8 bytes each make 102 and are refused.
    if (new_name.empty() || new_name.size() > kMaxAgentNameBytes) return fail("Agent names must contain 1–100 bytes.");
    if (new_name == old_name) return {};
    bool used = false;
    // The index is skipped only in the list the target names; a console at position 2 is still
    // compared when terminal 2 is renamed.
    for (std::size_t i = 0; i < board.terminals.size(); ++i)
        used |= !(target == RenameTarget::Terminal && i == index) &&
                board.terminals[i].facts.workspace_id == workspace && board.terminals[i].facts.name == new_name;
    for (std::size_t i = 0; i < board.agents.size(); ++i)
        used |= !(target == RenameTarget::Console && i == index) &&
                board.agents[i].facts.workspace_id == workspace && board.agents[i].facts.name == new_name;
    for (const PendingTerminalStart& p : board.pending)
        used |= p.facts.workspace_id == workspace && p.state && p.state->launch.name == new_name;
    if (used) return fail("Another agent in this workspace already uses that name.");
    return {};
}

// old_name must view text outside the desk, because set_name overwrites the desk's string before
// old_name is compared with the records.
Result<void> rename_agent(DeskBoard& board, WorkspaceEditor& editor, RenameTarget target, std::size_t index,
                          std::string_view old_name, std::string new_name) {
    const bool terminal = target == RenameTarget::Terminal;
    if (terminal ? index >= board.terminals.size() : index >= board.agents.size())
        return fail(terminal ? "Terminal no longer exists" : "Agent no longer exists");
    const storage::WorkspaceId workspace_id =
        terminal ? board.terminals[index].facts.workspace_id : board.agents[index].facts.workspace_id;
    VANTORIL_TRY(check_agent_rename(board, target, index, workspace_id, old_name, new_name));
    // A workspace missing from the settings gets the position one past the end, which no valid
    // workspace position equals.
    const std::size_t workspace =
        storage::workspace_position(editor.settings, workspace_id).value_or(editor.settings.workspaces.size());
    storage::Settings copy = editor.settings;
    // The desk's name in both of its places: the listed facts and, for a
    // terminal, the launch it restarts with.
    auto set_name = [&](const std::string& name) {
        if (!terminal) {
            board.agents[index].facts.name = name;
            return;
        }
        TerminalDesk& entry = board.terminals[index];
        entry.facts.name = name;
        if (entry.state) entry.state->launch.name = name;
    };
    // Taken from the desk and not from old_name, so a failed save restores exactly what the desk
    // held.
    const std::string previous = terminal ? board.terminals[index].facts.name : board.agents[index].facts.name;
    set_name(new_name);
    if (!terminal) {
        const AgentSession& agent = board.agents[index];
        const std::optional<std::string> key = agent.state ? conversation_key(agent) : std::nullopt;
        // With a key, records match by thread id alone, whatever their name or workspace; the old
        // name serves only when there is no key.
        for (auto& c : editor.settings.conversations) {
            const bool match = key ? c.thread_id == *key : (c.workspace == workspace && c.name == old_name);
            if (match) c.name = new_name;
        }
        for (auto& t : editor.settings.tasks)
            if (t.workspace == workspace && t.assignee == old_name) t.assignee = new_name;
    } else {
        // Saved launches are edited nowhere else in the window, so only the
        // profile itself follows the name.
        for (auto& p : editor.settings.profiles) {
            if (p.workspace == workspace && p.name == old_name) {
                p.name = new_name;
                break;
            }
        }
    }
    if (editor.storage_available) {
        if (auto saved = editor.write(editor.settings); !saved) {
            editor.settings = std::move(copy);
            set_name(previous);
            return fail(FailureCode::save_failed, fmt::format("Could not save workspace: {}", saved.error()));
        }
    }
    return {};
}

void commit_inline_agent_rename(DeskBoard& board, WorkspaceEditor& editor, std::optional<InlineAgentRename>& rename,
                                InlineRenameTarget target, bool cancel, std::string& status) {
    // A null rename must be ruled out before its target is read.
    if (!rename || rename->target != target) return;
    InlineAgentRename r = std::move(*rename);
    // Cleared before the outcome is known, so a refused name or a closed desk ends the edit too.
    rename.reset();
    const std::optional<std::size_t> index = target.kind == RenameTarget::Terminal ? board.terminal_position(target.desk)
                                                                                    : board.agent_position(target.desk);
    if (!index || cancel) return;
    // A draft of white space alone becomes empty here and fails the length rule.
    const std::string name(base::trim_unicode_white_space(r.draft));
    if (auto renamed = rename_agent(board, editor, target.kind, *index, r.previous, name); !renamed)
        status = renamed.error();
}

}  // namespace vantoril::window
