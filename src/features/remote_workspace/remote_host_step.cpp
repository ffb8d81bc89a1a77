#include "features/remote_workspace/remote_host_step.h"

#include <string_view>

#include "features/remote_workspace/remote_workspace_link.h"
#include "providers/catalogue.h"
#include "desks/remote_provider_setting.h"
#include "commands/workspace_commands.h"

namespace vantoril::app {

void serve_remote_workspace_viewers(const RemoteHostContext& context, RemoteHostBridge& bridge) {
    const auto registrations = bridge.registrations();
    if (registrations.empty() || !context.desks || !context.settings) return;
    auto local_id = [&](const std::string& remote) -> std::optional<std::uint64_t> {
        for (const auto& [local, id] : registrations)
            if (id == remote) return local;
        return std::nullopt;
    };

    for (RemoteHostBridge::Command& command : bridge.take_commands()) {
        window::WorkspaceCommandOutcome outcome =
            window::WorkspaceCommandOutcome::refused("Workspace is no longer shared");
        if (auto workspace = local_id(command.remote_workspace)) {
            const DeskFacts desks = context.desks->facts();
            window::WorkspaceEditor editor = context.editor(desks);
            window::CommandContext commands{editor, context.desks->command_effects(editor),
                                            context.manager_saving_allowed};
            outcome = window::execute_workspace_command(commands, window::CommandCaller::RemoteViewer, *workspace,
                                                        command.action);
        }
        command.reply->try_push(window::write_remote_receipt_message(command.id, outcome));
    }

    const DeskFacts desks = context.desks->facts();
    window::WorkspaceEditor editor = context.editor(desks);
    window::CommandEffects& effects = context.desks->command_effects(editor);
    std::array<std::optional<providers::Command>, 5> located;
    for (providers::ProviderCli cli : providers::all_provider_clis)
        located[static_cast<std::size_t>(cli)] = effects.located_provider_cli(providers::provider_info(cli).manager_kind);
    std::vector<json::Value> documents(desks.agents.size());
    for (std::size_t i = 0; i < desks.agents.size(); ++i)
        if (window::AgentSessionState* state = effects.agent_state(i))
            documents[i] = window::agent_provider_document(*state);
    const storage::Settings& settings = *context.settings;
    for (const auto& [local, remote] : registrations) {
        for (std::size_t w = 0; w < settings.workspaces.size(); ++w) {
            if (settings.workspaces[w].id != local) continue;
            bridge.publish(remote, window::build_remote_workspace_view(settings, w, desks.terminals, desks.agents,
                                                                              documents, located));
        }
    }
}

}  // namespace vantoril::app
