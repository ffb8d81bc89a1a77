#include "features/remote_workspace/remote_host_step.h"

#include <chrono>
#include <string_view>

#include "document_sync/remote_command_run.h"
#include "document_sync/target_containment.h"
#include "features/remote_workspace/host_documents.h"
#include "features/remote_workspace/host_intake.h"
#include "json/writer.h"
#include "tools/handlers/coordination_stream.h"
#include "features/remote_workspace/remote_workspace_link.h"
#include "manager/manager_persistence.h"
#include "manager/runtime/manager_runtime.h"
#include "providers/catalogue.h"
#include "desks/remote_provider_setting.h"
#include "commands/workspace_commands.h"
#include "ui/repaint.h"

namespace vantoril::app {
namespace {

using workspace_net::ActionOperation;

// The host's secret for keyed receipt digests, read or made once.
const std::string& ledger_secret() {
    static const std::string secret = [] {
        auto path = manager::manager_state_path();
        if (!path.ok()) return std::string();
        auto loaded = document_sync::load_or_create_ledger_secret(path.value().parent_path() / "remote-command-secret");
        if (!loaded.ok()) {
            std::fprintf(stderr, "Workspace host: %s\n", loaded.error().c_str());
            return std::string();
        }
        return std::move(loaded).value();
    }();
    return secret;
}

// A workspace-view viewer's manager-state command, applied through the storage gate.
window::WorkspaceCommandOutcome run_manager_state_action(const RemoteHostContext& context, std::uint64_t workspace,
                                                         const workspace_net::Action& action) {
    using Outcome = window::WorkspaceCommandOutcome;
    if (!context.settings->remote_administration)
        return Outcome::refused("Remote administration is switched off on this computer");
    HostIntakeWindow host({context.desks, context.settings, context.manager, context.editor,
                           context.manager_saving_allowed, {}, {}, {}});
    if (auto outside = document_sync::check_target_in_workspace(host.manager_state(), workspace, action,
                                                                host.workspace_targets()))
        return Outcome::refused(*outside);
    std::string message;
    auto applied = host.change_manager_state([&](manager::ManagerSnapshot& state) -> Result<void> {
        const std::uint64_t now_s = wall_clock_ms() / 1000;
        auto run = document_sync::execute_manager_state_action(state, workspace, action, now_s, host.manager_rules());
        if (!run.ok()) return run.failure();
        message = run.value().message;
        return {};
    });
    if (!applied.ok()) return Outcome::refused(applied.error());
    return Outcome::applied(message);
}

}  // namespace

bool manager_state_action(const workspace_net::Action& action) {
    using O = ActionOperation;
    switch (workspace_net::operation_of(action)) {
    case O::ArchiveCompleted:
    case O::PauseWorkspace:
    case O::Delivery:
    case O::CancelLaunch:
    case O::Message:
    case O::Role:
    case O::RoleRunning: return true;
    default: return false;
    }
}

void serve_remote_workspace_viewers(const RemoteHostContext& context, RemoteHostBridge& bridge) {
    if (!context.desks || !context.settings) return;
    // Requests from document servers, and those kept from earlier frames.
    if (!bridge.intake().pending.empty() || bridge.host_requests()->size() > 0) {
        const DeskFacts facts = context.desks->facts();
        window::WorkspaceEditor editor = context.editor(facts);
        window::CommandEffects& effects = context.desks->command_effects(editor);
        auto sample = [&](const document_sync::HostRequest& request, std::uint64_t now) {
            HostDocuments documents(*context.settings, *context.desks, effects, context.manager);
            return document_sync::sample_document_source(bridge.document_sources(), documents, request, now);
        };
        auto read = [&](const document_sync::HostRequest& request, std::uint64_t now) {
            using document_sync::Reply;
            HostDocuments documents(*context.settings, *context.desks, effects, context.manager);
            const std::uint64_t workspace = request.authority.workspace;
            auto encode = [&]() -> Result<std::string> {
                if (auto refusal = documents.check_access(workspace, request.read.document)) return fail(*refusal);
                auto built = documents.build(workspace, request.read.document);
                if (!built.ok()) return built.failure();
                return json::write_compact(built.value());
            };
            auto page = document_sync::serve_remote_document_page(
                bridge.page_snapshots(), document_sync::page_read_key(request.authority, request.read.document),
                request.read, now, encode);
            if (!page.ok()) return Reply{Reply::DocumentRefused{request.id, page.error()}};
            return Reply{Reply::DocumentPage{request.id, std::move(page).value()}};
        };
        HostIntakeWindow host({context.desks, context.settings, context.manager, context.editor,
                               context.manager_saving_allowed, &ledger_secret, sample, read});
        const std::size_t pending =
            document_sync::handle_remote_viewer_commands(host, bridge.intake(), *bridge.host_requests());
        if (pending > 0 && context.repaint) context.repaint->request_after(std::chrono::milliseconds(16));
    }
    const auto registrations = bridge.registrations();
    if (registrations.empty()) return;
    // The record stream of each shared workspace follows the manager state.
    if (context.manager) {
        const std::uint64_t revision = context.manager->state_revision().value_or(0);
        for (const auto& [local, remote] : registrations)
            for (const auto& source : bridge.record_sources(remote)) {
                std::lock_guard lock(source->mu);
                if (source->published_revision == revision) continue;
                tools::handlers::publish_coordination_rows(source->stream, context.manager->snapshot(), local);
                source->published_revision = revision;
            }
    }
    auto local_id = [&](const std::string& remote) -> std::optional<std::uint64_t> {
        for (const auto& [local, id] : registrations)
            if (id == remote) return local;
        return std::nullopt;
    };

    for (RemoteHostBridge::Command& command : bridge.take_commands()) {
        window::WorkspaceCommandOutcome outcome =
            window::WorkspaceCommandOutcome::refused("Workspace is no longer shared");
        if (auto workspace = local_id(command.remote_workspace); workspace && manager_state_action(command.action)) {
            outcome = run_manager_state_action(context, *workspace, command.action);
        } else if (workspace) {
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
