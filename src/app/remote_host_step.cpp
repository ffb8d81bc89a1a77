/*
 * Serves the remote viewers of shared workspaces in two passes over one snapshot of the
 * registrations. The first drains the bridge's commands and executes each with the caller marked
 * as a remote viewer; the second builds a view per registered workspace and publishes it. Views
 * come last so that they already show what the commands changed.
 */
#include "app/remote_host_step.h"

#include <string_view>

#include "app/app_state.h"
#include "app/remote_workspace_link.h"
#include "providers/catalogue.h"
#include "desks/remote_provider_setting.h"
#include "commands/workspace_commands.h"

namespace vantoril::app {

void serve_remote_workspace_viewers(AppState& app, RemoteHostBridge& bridge) {
    const auto registrations = bridge.registrations();
    // Returning here leaves the bridge's commands untaken, as take_commands comes later.
    if (registrations.empty() || !app.services.desks || !app.services.settings) return;
    auto local_id = [&](const std::string& remote) -> std::optional<std::uint64_t> {
        for (const auto& [local, id] : registrations)
            if (id == remote) return local;
        return std::nullopt;
    };

    for (RemoteHostBridge::Command& command : bridge.take_commands()) {
        // This refusal stands when the remote id is no longer registered, so such a command still
        // gets a receipt.
        window::WorkspaceCommandOutcome outcome =
            window::WorkspaceCommandOutcome::refused("Workspace is no longer shared");
        if (auto workspace = local_id(command.remote_workspace)) {
            // Read anew for each command, since the one before may have changed the agents or
            // terminals.
            const DeskFacts desks = app.services.desks->facts();
            window::WorkspaceEditor editor = app.workspace_editor(desks);
            window::CommandContext context{editor, app.services.desks->command_effects(editor),
                                           app.manager_saving_allowed};
            outcome = window::execute_workspace_command(context, window::CommandCaller::RemoteViewer, *workspace,
                                                        command.action);
        }
        command.reply->try_push(window::write_remote_receipt_message(command.id, outcome));
    }

    const DeskFacts desks = app.services.desks->facts();
    window::WorkspaceEditor editor = app.workspace_editor(desks);
    window::CommandEffects& effects = app.services.desks->command_effects(editor);
    std::array<std::optional<providers::Command>, 5> located;
    for (providers::ProviderCli cli : providers::all_provider_clis)
        located[static_cast<std::size_t>(cli)] = effects.located_provider_cli(providers::provider_info(cli).manager_kind);
    // Runs parallel to desks.agents: an agent without a state keeps a default value in its slot,
    // so later positions don't shift.
    std::vector<json::Value> documents(desks.agents.size());
    for (std::size_t i = 0; i < desks.agents.size(); ++i)
        if (window::AgentSessionState* state = effects.agent_state(i))
            documents[i] = window::agent_provider_document(*state);
    const storage::Settings& settings = app.services.settings->settings();
    for (const auto& [local, remote] : registrations) {
        for (std::size_t w = 0; w < settings.workspaces.size(); ++w) {
            // Registrations hold ids while the view builder takes a position. An id that is no
            // longer in the settings publishes nothing.
            if (settings.workspaces[w].id != local) continue;
            bridge.publish(remote, window::build_remote_workspace_view(settings, w, desks.terminals, desks.agents,
                                                                              documents, located));
        }
    }
}

}  // namespace vantoril::app
