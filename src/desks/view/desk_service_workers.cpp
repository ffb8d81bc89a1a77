// Workers a manager launches: started at a desk of the launch's room with the
// template's provider, model and edit permission and the launch's effort,
// under the launch's name.
#include "desks/view/desk_service.h"

#include <algorithm>

#include "storage/workspace_operations.h"

namespace vantoril::app {

Result<std::uint64_t> DeskService::start_manager_worker(window::WorkspaceEditor& editor, const WorkerLaunch& launch) {
    const std::optional<std::size_t> workspace = storage::workspace_position(editor.settings, launch.workspace_id);
    if (!workspace) return fail("Launch workspace no longer exists");
    const std::optional<std::size_t> room =
        storage::room_position(editor.settings.workspaces[*workspace], launch.group_id);
    if (!room) return fail("Launch room no longer exists");
    const std::uint64_t agent =
        VANTORIL_TRY(start_structured_agent(editor, launch.provider, *workspace, *room, std::nullopt));
    for (std::size_t i = 0; i < board_.agents.size(); ++i) {
        window::AgentSession& session = board_.agents[i];
        if (session.facts.agent_id != agent || !session.state) continue;
        // Read when the provider conversation is created, on a later frame.
        session.state->requested_model = launch.model;
        session.state->reasoning_effort = launch.reasoning_effort;
        session.state->allow_edits = launch.allow_edits;
        if (!launch.display_name.empty() && launch.display_name != session.facts.name)
            // A name already taken keeps the desk's own.
            (void)window::rename_structured_agent(board_, editor, i, std::string(session.facts.name), launch.display_name);
        break;
    }
    return agent;
}

}  // namespace vantoril::app
