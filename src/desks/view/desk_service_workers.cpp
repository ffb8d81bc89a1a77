// Workers a manager launches: started at a desk of the template's room with
// the template's provider, model and edit permission and the launch's effort,
// under the launch's name. The checks run in a fixed order; the first failing
// one is the outcome.
#include "desks/view/desk_service.h"

#include <algorithm>

#include "storage/workspace_operations.h"

namespace vantoril::app {

Result<std::uint64_t> DeskService::start_manager_worker(window::WorkspaceEditor& editor, const WorkerLaunch& launch) {
    VANTORIL_TRY(check_worker_launch(board_, editor.settings, installed_clis(), launch));
    const std::size_t workspace = *storage::workspace_position(editor.settings, storage::WorkspaceId{launch.workspace_id});
    const std::size_t room = *storage::room_position(editor.settings.workspaces[workspace], storage::GroupId{launch.group_id});
    const std::uint64_t agent =
        VANTORIL_TRY(start_structured_agent(editor, launch.provider, workspace, room, launch.account));
    for (std::size_t i = 0; i < board_.agents.size(); ++i) {
        window::AgentSession& session = board_.agents[i];
        if (session.facts.agent_id != agent || !session.state) continue;
        if (session.state->client && session.state->client->exited()) {
            board_.agents.erase(board_.agents.begin() + static_cast<std::ptrdiff_t>(i));
            return fail(std::string(kProviderCouldNotStart));
        }
        // No first prompt is set here: the manager sends the launch's initial
        // prompt as a message once the worker is registered and ready, so it is
        // retried and recorded like every other delivery.
        // Read when the provider conversation is created, on a later frame.
        session.state->requested_model = launch.model;
        session.state->reasoning_effort = launch.reasoning_effort;
        session.state->allow_edits = launch.allow_edits;
        if (!launch.display_name.empty()) session.facts.name = launch.display_name;
        break;
    }
    return agent;
}

Result<void> check_worker_launch(const window::DeskBoard& board, const storage::Settings& settings,
                                 const providers::LocatedClis& clis,
                                 const WorkerLaunch& launch) {
    const std::optional<std::size_t> workspace = storage::workspace_position(settings, storage::WorkspaceId{launch.workspace_id});
    if (!workspace) return fail(std::string(kLaunchWorkspaceRemoved));
    if (!storage::room_position(settings.workspaces[*workspace], storage::GroupId{launch.group_id}))
        return fail(std::string(kLaunchRoomRemoved));
    std::size_t running = board.pending.size();
    for (const window::TerminalDesk& t : board.terminals) running += t.facts.exited ? 0 : 1;
    for (const window::AgentSession& a : board.agents) running += a.stopped() ? 0 : 1;
    if (running >= window::kMaxActiveProcesses) return fail(std::string(kGlobalAgentCapacity));
    const bool taken = std::any_of(board.agents.begin(), board.agents.end(), [&](const window::AgentSession& a) {
        return a.facts.workspace_id.value() == launch.workspace_id && a.facts.name == launch.display_name;
    });
    if (taken) return fail(std::string(kAgentNameExists));
    const providers::ProviderCli cli = launch.provider;
    const std::optional<providers::Command>& located = clis[static_cast<std::size_t>(cli)];
    if (!located || located->executable.empty()) return fail(std::string(kLocateTemplateProvider));
    return {};
}

}  // namespace vantoril::app
