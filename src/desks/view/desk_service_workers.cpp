// Workers a manager launches: started at a desk of the launch's room with the
// template's provider, model and edit permission, under the launch's name.
#include "desks/view/desk_service.h"

#include <algorithm>

namespace vantoril::app {

Result<std::uint64_t> DeskService::start_manager_worker(window::WorkspaceEditor& editor, const WorkerLaunch& launch) {
    const auto& workspaces = editor.settings.workspaces;
    const auto workspace = std::find_if(workspaces.begin(), workspaces.end(),
                                        [&](const storage::Workspace& w) { return w.id == launch.workspace_id; });
    if (workspace == workspaces.end()) return fail("Launch workspace no longer exists");
    const auto room = std::find(workspace->group_ids.begin(), workspace->group_ids.end(), launch.group_id);
    if (room == workspace->group_ids.end()) return fail("Launch room no longer exists");
    const std::uint64_t agent = VANTORIL_TRY(start_structured_agent(
        editor, launch.provider, static_cast<std::size_t>(workspace - workspaces.begin()),
        static_cast<std::size_t>(room - workspace->group_ids.begin()), std::nullopt));
    for (std::size_t i = 0; i < board_.agents.size(); ++i) {
        window::AgentSession& session = board_.agents[i];
        if (session.facts.agent_id != agent || !session.state) continue;
        // Read when the provider conversation is created, on a later frame.
        session.state->requested_model = launch.model;
        session.state->allow_edits = launch.allow_edits;
        if (!launch.display_name.empty() && launch.display_name != session.facts.name)
            // A name already taken keeps the desk's own.
            (void)window::rename_structured_agent(board_, editor, i, std::string(session.facts.name), launch.display_name);
        break;
    }
    return agent;
}

}  // namespace vantoril::app
