#pragma once
// The window's side of viewer requests: the intake's view of this window's
// manager state, settings and desks, built for one frame.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "commands/workspace_actions.h"
#include "core/host_document_hooks.h"
#include "core/manager_runtime.h"
#include "desks/desks.h"
#include "document_sync/host_request_intake.h"
#include "manager/manager_operations.h"
#include "plans/plan_lifecycle.h"
#include "storage/settings.h"

namespace vantoril::app {

class HostIntakeWindow final : public document_sync::IntakeWindow {
public:
    struct Context {
        Desks* desks = nullptr;
        const storage::Settings* settings = nullptr;
        ManagerRuntime* manager = nullptr;
        std::function<window::WorkspaceEditor(const DeskFacts&)> editor;
        bool manager_saving_allowed = false;
        // The host's secret for keyed digests, asked for only when a digest is made.
        std::function<const std::string&()> secret;
        std::function<document_sync::SyncSample(const document_sync::HostRequest&, std::uint64_t)> sample;
        std::function<document_sync::Reply(const document_sync::HostRequest&, std::uint64_t)> read;
        core::HostDocumentHooks* hooks = nullptr;  // none: connection commands are refused
    };
    explicit HostIntakeWindow(Context context);

    std::uint64_t now_ms() override;
    bool storage_gate_open() const override;
    const manager::ManagerSnapshot& manager_state() const override;
    const manager::ManagerSnapshot& durable_manager_state() const override;
    Result<void> change_manager_state(const std::function<Result<void>(manager::ManagerSnapshot&)>& change) override;
    const document_sync::ManagerRules& manager_rules() const override { return rules_; }
    document_sync::WorkspaceTargets workspace_targets() override;
    std::string_view ledger_secret() const override;
    bool administration_enabled() const override;
    document_sync::ObservedResult execute_action(std::uint64_t workspace, const workspace_net::Action& action) override;
    std::optional<document_sync::ObservedResult> start_connection_operation(const document_sync::CommandAuthority&,
                                                                            const workspace_net::Action&,
                                                                            const std::string&) override;
    document_sync::SyncSample sample_owner(const document_sync::HostRequest& request, std::uint64_t now_ms) override;
    document_sync::Reply read_page(const document_sync::HostRequest& request, std::uint64_t now_ms) override;

private:
    const manager::ManagerNeighbourChecks& neighbours() const;

    Context c_;
    plans::PlanNeighbourChecks fallback_checks_;  // while the manager is not open
    manager::CoreManagerOperations operations_;
    document_sync::ManagerRules rules_;
};

// A connection command's result as the intake records it.
document_sync::ObservedResult observed_connection_result(const core::HostConnectionResult& result);

// Whether the workspace of the settings holds a plugin with this id.
bool host_workspace_has_plugin(const storage::Settings& settings, std::uint64_t workspace, std::uint64_t plugin);

// Wall-clock milliseconds, the clock of command deadlines and session expiries.
std::uint64_t wall_clock_ms();

}  // namespace vantoril::app
