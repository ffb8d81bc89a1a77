#include "features/remote_workspace/host_intake.h"

#include <chrono>

#include "commands/workspace_commands.h"
#include "storage/workspace_operations.h"
#include "manager/runtime/manager_runtime.h"

namespace vantoril::app {
namespace {

using document_sync::ObservedClass;
using document_sync::ObservedResult;

constexpr std::string_view kGateClosed = "Wait for saving, or resolve the manager storage error";

}  // namespace

bool host_workspace_has_plugin(const storage::Settings& settings, std::uint64_t workspace, std::uint64_t plugin) {
    for (const storage::Workspace& w : settings.workspaces)
        if (w.id.value() == workspace)
            for (const storage::WorkspacePlugin& p : w.plugins)
                if (p.id == plugin) return true;
    return false;
}

std::uint64_t wall_clock_ms() {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
    return ms > 0 ? static_cast<std::uint64_t>(ms) : 0;
}

HostIntakeWindow::HostIntakeWindow(Context context)
    : c_(std::move(context)), operations_(neighbours()), rules_{operations_, neighbours()} {}

const manager::ManagerNeighbourChecks& HostIntakeWindow::neighbours() const {
    if (c_.manager)
        if (manager::runtime::ManagerRuntime* live = c_.manager->live_runtime()) return live->neighbours();
    return fallback_checks_;
}

std::uint64_t HostIntakeWindow::now_ms() { return wall_clock_ms(); }

bool HostIntakeWindow::storage_gate_open() const { return c_.manager && c_.manager->storage_gate_open(); }

const manager::ManagerSnapshot& HostIntakeWindow::manager_state() const {
    static const manager::ManagerSnapshot empty;
    return c_.manager ? c_.manager->snapshot() : empty;
}

const manager::ManagerSnapshot& HostIntakeWindow::durable_manager_state() const {
    if (c_.manager)
        if (const manager::runtime::ManagerRuntime* live = c_.manager->live_runtime()) return live->durable_state;
    return manager_state();
}

Result<void> HostIntakeWindow::change_manager_state(
    const std::function<Result<void>(manager::ManagerSnapshot&)>& change) {
    manager::runtime::ManagerRuntime* live = c_.manager ? c_.manager->live_runtime() : nullptr;
    if (!live) return fail(std::string(kGateClosed));
    return manager::runtime::run_gated_mutation(*live, change);
}

document_sync::WorkspaceTargets HostIntakeWindow::workspace_targets() {
    document_sync::WorkspaceTargets targets;
    const DeskFacts facts = c_.desks ? c_.desks->facts() : DeskFacts{};
    const storage::Settings* settings = c_.settings;
    core::HostDocumentHooks* hooks = c_.hooks;
    targets.has_terminal = [facts, settings, hooks](std::uint64_t workspace, std::uint64_t terminal) {
        if (!settings || !storage::workspace_position(*settings, storage::WorkspaceId{workspace})) return false;
        for (const window::TerminalDeskFacts& t : facts.terminals)
            if (t.terminal_id == terminal && t.workspace_id.value() == workspace) return true;
        // A terminal of one of the workspace's plugins.
        return hooks && hooks->runs_plugin_terminal(workspace, terminal);
    };
    targets.has_connection = [hooks](std::uint64_t workspace, std::string_view connection) {
        return hooks && hooks->has_connection(workspace, connection);
    };
    targets.has_plugin = [settings](std::uint64_t workspace, std::uint64_t plugin) {
        return settings && host_workspace_has_plugin(*settings, workspace, plugin);
    };
    return targets;
}

std::string_view HostIntakeWindow::ledger_secret() const {
    if (!c_.secret) return {};
    return c_.secret();
}

bool HostIntakeWindow::administration_enabled() const { return c_.settings && c_.settings->remote_administration; }

ObservedResult HostIntakeWindow::execute_action(std::uint64_t workspace, const workspace_net::Action& action) {
    if (!c_.desks || !c_.editor) return {ObservedClass::Refused, "Workspace is no longer available"};
    const DeskFacts desks = c_.desks->facts();
    window::WorkspaceEditor editor = c_.editor(desks);
    window::CommandContext commands{editor, c_.desks->command_effects(editor), c_.manager_saving_allowed, c_.hooks};
    const window::WorkspaceCommandOutcome outcome =
        window::execute_workspace_command(commands, window::CommandCaller::RemoteViewer, workspace, action);
    switch (outcome.kind) {
    case window::OutcomeClass::Refused: return {ObservedClass::Refused, outcome.text};
    case window::OutcomeClass::Applied: return {ObservedClass::Succeeded, outcome.text};
    default: return {ObservedClass::Uncertain, outcome.text};
    }
}

ObservedResult observed_connection_result(const core::HostConnectionResult& result) {
    using O = core::HostConnectionResult::Outcome;
    switch (result.outcome) {
    case O::Refused: return {ObservedClass::Refused, result.text};
    case O::Succeeded: return {ObservedClass::Succeeded, result.text};
    case O::Uncertain: break;
    }
    return {ObservedClass::Uncertain, result.text};
}

std::optional<ObservedResult> HostIntakeWindow::start_connection_operation(const document_sync::CommandAuthority& authority,
                                                                           const workspace_net::Action& action,
                                                                           const std::string& key) {
    const auto* command = std::get_if<workspace_net::Action::Connection>(&action.value);
    if (!command || !c_.hooks) return ObservedResult{ObservedClass::Refused, std::string(document_sync::kConnectionNotConfigured)};
    // Run by the connections' owner; its result comes back under the key.
    if (auto now = c_.hooks->start_connection_operation(authority.workspace, *command, key))
        return observed_connection_result(*now);
    return std::nullopt;
}

document_sync::SyncSample HostIntakeWindow::sample_owner(const document_sync::HostRequest& request,
                                                         std::uint64_t now_ms) {
    if (c_.sample) return c_.sample(request, now_ms);
    return {request.id, std::nullopt, "Workspace is no longer available"};
}

document_sync::Reply HostIntakeWindow::read_page(const document_sync::HostRequest& request, std::uint64_t now_ms) {
    if (c_.read) return c_.read(request, now_ms);
    return document_sync::Reply{document_sync::Reply::DocumentRefused{request.id, "Workspace is no longer available"}};
}

}  // namespace vantoril::app
