#include "features/remote_workspace/remote_host_step.h"

#include <chrono>
#include <string_view>

#include "document_sync/remote_command_run.h"
#include "features/remote_workspace/host_documents.h"
#include "features/remote_workspace/host_intake.h"
#include "json/writer.h"
#include "tools/handlers/coordination_stream.h"
#include "features/remote_workspace/remote_workspace_link.h"
#include "manager/manager_persistence.h"
#include "manager/runtime/manager_runtime.h"
#include "ui/repaint.h"

namespace vantoril::app {
namespace {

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

}  // namespace

void serve_remote_workspace_viewers(const RemoteHostContext& context, RemoteHostBridge& bridge) {
    if (!context.desks || !context.settings) return;
    // Connection commands that finished since the last frame, under their keys.
    if (context.hooks)
        for (const core::HostConnectionResult& result : context.hooks->take_connection_results())
            document_sync::observe_operation_result(bridge.intake(), result.key, observed_connection_result(result));
    // Requests from document servers, and those kept from earlier frames. The
    // intake is not emptied when the host link stops: its sessions lose their
    // admission and their requests settle here (an effect already run is
    // recorded, never dropped or run twice).
    if (!bridge.intake().pending_host_requests.empty() || bridge.host_requests()->size() > 0) {
        const DeskFacts facts = context.desks->facts();
        window::WorkspaceEditor editor = context.editor(facts);
        window::CommandEffects& effects = context.desks->command_effects(editor);
        auto sample = [&](const document_sync::HostRequest& request, std::uint64_t) {
            HostDocuments documents(*context.settings, *context.desks, effects, context.manager, context.hooks);
            // Sources age by the process's monotonic clock, never by the wall clock.
            const auto since_start = std::chrono::steady_clock::now().time_since_epoch();
            const auto now = static_cast<std::uint64_t>(
                std::chrono::duration_cast<std::chrono::milliseconds>(since_start).count());
            return document_sync::sample_document_source(bridge.document_sources(), documents, request, now);
        };
        auto read = [&](const document_sync::HostRequest& request, std::uint64_t now) {
            HostDocuments documents(*context.settings, *context.desks, effects, context.manager, context.hooks);
            return read_host_document_page(documents, bridge.page_snapshot_cache(), request, now);
        };
        HostIntakeWindow host({context.desks, context.settings, context.manager, context.editor,
                               context.manager_saving_allowed, &ledger_secret, sample, read, context.hooks});
        const std::size_t pending =
            document_sync::handle_remote_viewer_commands(host, bridge.intake(), *bridge.host_requests());
        if (pending > 0 && context.repaint) context.repaint->request_after(std::chrono::milliseconds(16));
    }
    // The record stream of each hosted workspace follows the manager state.
    if (context.manager) {
        const std::uint64_t generation = context.manager->state_revision().value_or(0);
        republish_hosted_workspaces(bridge, generation, [&](const HostedWorkspace& hosted) {
            return tools::handlers::publish_coordination_source(*hosted.records, context.manager->snapshot(),
                                                                hosted.workspace, generation) ==
                   document_sync::StreamOutcome::StreamOk;
        });
    }
}

void republish_hosted_workspaces(RemoteHostBridge& bridge, std::uint64_t generation,
                                 const PublishHostedWorkspace& publish) {
    if (bridge.published_generation() == generation) return;
    const std::vector<HostedWorkspace> hosted = bridge.hosted_workspaces();
    bool all = true;
    for (const HostedWorkspace& workspace : hosted) all = publish(workspace) && all;
    if (all) bridge.record_published_generation(generation, hosted);
}

}  // namespace vantoril::app
