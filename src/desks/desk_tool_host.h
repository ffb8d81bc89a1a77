#pragma once
// The window's side of the coordination tools: its agent desks, the settings'
// workspaces and the desk effects a tool may ask for.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "json/value.h"
#include "tools/handlers/tool_host.h"

namespace vantoril::window {

class DeskBoard;
class CommandEffects;
struct WorkspaceEditor;

class DeskToolHost final : public tools::handlers::ToolHost {
public:
    // Without an editor and effects the host reads its desks only; every
    // change is refused. Without an editor it knows no workspaces.
    DeskToolHost(DeskBoard& board, WorkspaceEditor* editor, CommandEffects* effects, bool manager_accepts_writes);

    std::vector<tools::handlers::DeskEntry> desks() const override;
    storage::Workspace* workspace(tools::handlers::WorkspaceId id) override;
    bool settings_writable() const override;
    Result<void> save_workspace_settings() override;
    std::string workspace_revision(const storage::Workspace& workspace) const override;
    tools::handlers::EffectOutcome execute_move_desk_command(tools::handlers::WorkspaceId workspace,
                                                             const tools::handlers::MoveDeskCommand& command) override;
    Result<void> interrupt_desk_turn(tools::handlers::AgentRun desk) override;
    Result<void> stop_desk_session(tools::handlers::AgentRun desk) override;
    std::optional<tools::handlers::KeptAgent> kept_agent(tools::handlers::AgentId agent) const override;

private:
    // The desk's position in the agent list now; not_found once it is gone.
    Result<std::size_t> agent_position(tools::handlers::AgentRun desk) const;

    DeskBoard& board_;
    WorkspaceEditor* editor_;
    CommandEffects* effects_;
    bool manager_accepts_writes_;
};

// The context an agent's `quarryden_workspace` call gets: the workspace, its
// rooms, its agent and terminal desks and its plugins.
// Its structured agents: name, kind, provider, room, running, busy, activity.
json::Array list_tool_context_agents_json(const std::vector<AgentSession>& sessions, const storage::Workspace& workspace);
json::Value collect_agent_tool_context(const DeskBoard& board, const storage::Workspace& workspace);

}  // namespace vantoril::window
