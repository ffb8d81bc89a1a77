#pragma once
// The window's intake of viewer requests: once a frame it drains the channel
// from the document servers, answers what it can and keeps the rest, running
// each command once under the durable ledger before answering its receipt.
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "document_sync/host_requests.h"
#include "document_sync/remote_command_ledger.h"
#include "document_sync/remote_command_run.h"

namespace vantoril::document_sync {

inline constexpr std::size_t kMaxPendingHostRequests = 32;

inline constexpr std::string_view kRawNotCommand = "Raw viewer packets are not host commands";
inline constexpr std::string_view kNoRetainedReceipt =
    "No retained receipt is known. Receipts are retained through the command "
    "deadline plus two minutes; expired "
    "command IDs cannot execute again. Inspect host state before issuing a new "
    "command";
inline constexpr std::string_view kOtherPayload = "Command ID already binds a different payload";
inline constexpr std::string_view kAuthorityLapsed = "Remote authority expired or revoked";
inline constexpr std::string_view kAuthorityLapsedReconcile =
    "Remote authority expired or revoked; any earlier dispatch must be "
    "reconciled through its receipt after "
    "reconnecting, not retried blindly";
inline constexpr std::string_view kExpiredBeforeDispatch = "Authority expired before external dispatch";
inline constexpr std::string_view kInputNotRetained =
    "Sensitive input is not retained; it cannot be reconstructed or replayed";
inline constexpr std::string_view kAdministrationDisabledBefore =
    "Host administration was disabled before the operation";
inline constexpr std::string_view kAdministrationDisabled = "Host administration is disabled";
inline constexpr std::string_view kConnectionNotConfigured = "Connection is not configured in the admitted workspace";
inline constexpr std::string_view kConnectionChanged = "Connection registration changed; refresh before acting";

// What the intake asks of the window. Everything runs on the window thread.
class IntakeWindow {
public:
    virtual ~IntakeWindow() = default;
    // Wall-clock milliseconds: authority expiries and command deadlines are on
    // it.
    virtual std::uint64_t now_ms() = 0;
    // The manager state, its storage gate and its one way of being changed:
    // the change is kept only when the whole state stays valid and fits.
    virtual bool storage_gate_open() const = 0;
    virtual const manager::ManagerSnapshot& manager_state() const = 0;
    // The state as last saved: a receipt is answered, and an outside effect
    // run, only from what a restart would find.
    virtual const manager::ManagerSnapshot& durable_manager_state() const = 0;
    virtual Result<void> change_manager_state(const std::function<Result<void>(manager::ManagerSnapshot&)>& change) = 0;
    virtual const ManagerRules& manager_rules() const = 0;
    virtual WorkspaceTargets workspace_targets() = 0;
    virtual std::string_view ledger_secret() const = 0;
    // The switch that lets viewers administer this host.
    virtual bool administration_enabled() const = 0;
    // An action the manager state does not carry, run for the admitted workspace.
    virtual ObservedResult execute_action(std::uint64_t workspace, const workspace_net::Action& action) = 0;
    // An application-connection operation: its outcome, or none once it started
    // (its result arrives later through `observe_operation_result`).
    virtual std::optional<ObservedResult> start_connection_operation(const CommandAuthority& authority,
                                                                     const workspace_net::Action& action,
                                                                     const std::string& key) = 0;
    virtual SyncSample sample_owner(const HostRequest& request, std::uint64_t now_ms) = 0;
    virtual Reply read_page(const HostRequest& request, std::uint64_t now_ms) = 0;
};

// The window-side state of the intake; memory only, lost with the window.
struct IntakeState {
    std::deque<HostRequest> pending_host_requests;
    std::map<std::string, bool> in_flight_remote_operations;  // remote_command_key of a started external operation
    std::map<std::string, ObservedResult> unrecorded_remote_outcomes;
};

// The storage-gated wrappers around the ledger: each runs one ledger step
// (admit_command_to_ledger, execute_ledger_command, record_ledger_external_result)
// through the window's run_gated_mutation. They are named apart from the steps
// they wrap, so a call site shows whether it goes through the gate.
Result<manager::Receipt> admit_remote_command_gated(IntakeWindow& window, const CommandAuthority& authority,
                                              const Command& command, std::uint64_t now_ms, bool authority_valid);
Result<manager::Receipt> run_accepted_remote_command(IntakeWindow& window, const CommandAuthority& authority,
                                                std::string_view id, std::uint64_t now_ms, bool authority_valid,
                                                bool edits_enabled);
Result<void> record_remote_command_result(IntakeWindow& window, const CommandAuthority& authority,
                                            std::string_view id, const ObservedResult& result);

// One frame's walk; returns how many requests stay pending (the caller asks
// for the next frame within 16 ms while any do).
std::size_t handle_remote_viewer_commands(IntakeWindow& window, IntakeState& state, HostRequestChannel& channel);

// A started external operation's result, received by the frame's update.
void observe_operation_result(IntakeState& state, const std::string& key, ObservedResult result);

}  // namespace vantoril::document_sync
