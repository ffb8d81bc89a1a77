#include "desks/agent_naming.h"

#include <fmt/format.h>

#include "base/text.h"
#include "storage/workspace_operations.h"
#include "desks/agent_sessions.h"
#include "desks/terminal_desks.h"

namespace vantoril::window {

Result<void> check_agent_rename(const DeskBoard& board, RenameTarget target, std::size_t index,
                                storage::WorkspaceId workspace, std::string_view old_name, std::string_view new_name) {
    if (new_name.empty() || new_name.size() > kMaxAgentNameBytes) return fail("Agent names must contain 1–100 bytes.");
    if (new_name == old_name) return {};
    bool used = false;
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

Result<void> rename_structured_agent(DeskBoard& board, WorkspaceEditor& editor, std::size_t session,
                                     std::string_view old_name, std::string new_name) {
    if (session >= board.agents.size()) return fail("Agent no longer exists");
    AgentSession& agent = board.agents[session];
    VANTORIL_TRY(
        check_agent_rename(board, RenameTarget::Console, session, agent.facts.workspace_id, old_name, new_name));
    const std::size_t workspace = storage::workspace_position(editor.settings, agent.facts.workspace_id)
                                      .value_or(editor.settings.workspaces.size());
    storage::Settings copy = editor.settings;
    const std::string previous = agent.facts.name;
    agent.facts.name = new_name;
    const std::optional<std::string> key = agent.state ? conversation_key(agent) : std::nullopt;
    for (auto& c : editor.settings.conversations) {
        const bool match = key ? c.thread_id == *key : (c.workspace == workspace && c.name == old_name);
        if (match) c.name = new_name;
    }
    for (auto& t : editor.settings.tasks)
        if (t.workspace == workspace && t.assignee == old_name) t.assignee = new_name;
    if (editor.storage_available) {
        if (auto saved = editor.write(editor.settings); !saved) {
            editor.settings = std::move(copy);
            agent.facts.name = previous;
            return fail(FailureCode::save_failed, fmt::format("Could not save workspace: {}", saved.error()));
        }
    }
    return {};
}

void commit_inline_agent_rename(DeskBoard& board, WorkspaceEditor& editor, std::optional<InlineAgentRename>& rename,
                                bool cancel, std::string& status) {
    if (!rename) return;
    InlineAgentRename r = std::move(*rename);
    rename.reset();
    const std::optional<std::size_t> session = board.agent_position(r.desk);
    if (!session || cancel) return;
    const std::string name(base::trim_unicode_white_space(r.draft));
    if (auto renamed = rename_structured_agent(board, editor, *session, r.previous, name); !renamed)
        status = renamed.error();
}

}  // namespace vantoril::window
