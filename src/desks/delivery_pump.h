#pragma once
// The manager's released work carried out at the desks: deliveries sent to
// agents as prompts (with their collaboration context and peer header),
// turns cancelled, and notes shown in agents' consoles; each outcome goes
// back to the manager.
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "core/manager_runtime.h"
#include "manager/manager_records.h"
#include "storage/settings.h"

namespace vantoril::manager::runtime {
struct ManagerRuntime;
struct ConsoleNote;
struct FailedProviderSetup;
}  // namespace vantoril::manager::runtime

namespace vantoril::window {

class DeskBoard;
struct AgentSession;

inline constexpr std::string_view kDeliveryTargetGone = "Delivery target no longer active";
inline constexpr std::string_view kDeliveryTargetBusy = "Target became busy before dispatch; request was not sent";
inline constexpr std::string_view kProviderNotConnected = "Provider not connected";
inline constexpr std::string_view kCancellationPending = "Cancellation pending: ";
inline constexpr std::string_view kWorkingOnWorkspaceRequest = "Working on the workspace request.";

// What started a provider turn, as the session keeps it with the turn.
enum class TurnOrigin : std::uint8_t { User = 0, Manager = 1, Assignment = 2, Delivery = 3, Review = 4 };
TurnOrigin delivery_turn_origin(manager::DeliveryKind kind);
// "user", "manager", "assignment", "delivery", "review".
std::string_view turn_origin_name(TurnOrigin origin);

// The collaboration context in front of a delivery to `agent` of `workspace`:
// its context header, its linked partners and, for a manager, the handoff
// routes of the workspace; empty when there is nothing to say.
std::string format_delivery_collaboration_context(const manager::ManagerSnapshot& state,
                                                  const storage::Workspace& workspace, std::uint64_t agent);
// The header of a message delivery from a known sender; empty otherwise.
std::string format_peer_delivery_header(const manager::ManagerSnapshot& state, const manager::Delivery& delivery);

// The live desk a delivery or cancellation reaches: not closing, with the
// agent id (and the process generation when given).
AgentSession* find_open_agent(DeskBoard& board, std::uint64_t agent_id,
                              std::optional<std::uint64_t> generation = std::nullopt);
// The target cannot take a prompt now: a first prompt still waits, or a turn
// or a session request is in flight.
bool delivery_target_busy(const AgentSession& session);

// The finished launches still setting up whose agent reports a setup
// failure, in launch order.
std::vector<manager::runtime::FailedProviderSetup> collect_launch_setup_failures(const manager::ManagerSnapshot& state,
                                                                                const DeskBoard& board);

// Sends one dispatching delivery and reports its outcome to the manager.
void dispatch_delivery(manager::runtime::ManagerRuntime& runtime, DeskBoard& board, const storage::Settings& settings,
                       const manager::Delivery& delivery, std::uint64_t now_seconds);

// The remote viewers' instructions shown in the consoles of their agents:
// the manager revision last looked at (none before the first look) and the
// receipts already shown.
struct RemoteInstructionMirror {
    std::optional<std::uint64_t> revision;
    std::set<std::string> shown;
};
// When the manager state changed: every queued or completed instruction of
// the remote command ledger not shown before goes into its agent's console
// (on the first look only those still waiting to be handled).
void mirror_remote_instructions(RemoteInstructionMirror& mirror, const manager::ManagerSnapshot& state,
                                std::uint64_t revision, DeskBoard& board);

// Interrupts the agent's running turn; the notice to show when that failed.
std::optional<std::string> cancel_agent_turn(DeskBoard& board, std::uint64_t agent_id);

// The worker a saved launch request asks for: its template's workspace,
// room, provider, model and edit setting under the requested name; or why
// there is none ("Not a launch intent", "Launch template removed").
Result<app::WorkerLaunch> worker_launch_of(const manager::ManagerSnapshot& state, std::uint64_t launch_id,
                                           const manager::CommandEffect& effect);

// A manager's note in the agent's console; dropped when the agent is gone.
void show_desk_note(DeskBoard& board, const manager::runtime::ConsoleNote& note);

}  // namespace vantoril::window
