#pragma once
// The window's manager: the manager state loaded through the storage gate at
// start-up, and the frame pump that runs the save-and-dispatch loop and hands
// the work it releases to the agent desks.
#include <cstdint>
#include <memory>
#include <vector>

#include "core/manager_runtime.h"
#include "manager/manager_agents.h"
#include "manager/manager_records.h"
#include "storage/settings.h"

namespace vantoril::window {
class DeskBoard;
struct AgentSession;
}

namespace vantoril::app {

// `board` holds the agent desks that deliveries reach; it must outlive the
// service (both belong to the services). Null: no desks, nothing is sent.
std::unique_ptr<ManagerRuntime> make_manager_service(window::DeskBoard* board);

// What the manager is told of an agent desk at `observed_at_ms`; an exited
// desk is observed stopped. Codex desks and Claude Code conversations, whose
// own tool calls reach the application tools, are marked as using native tools.
manager::AgentObservation manager_agent_observation(const window::AgentSession& desk, std::uint64_t observed_at_ms);

// One observation per open agent desk with an identity whose workspace and
// room still exist, exited or not, in desk order.
std::vector<manager::AgentObservation> build_manager_agent_rows(const std::vector<window::AgentSession>& sessions,
                                                                const storage::Settings& settings,
                                                                std::uint64_t observed_at_ms);

// The origin of the turn a delivery starts: a manager's control turn keeps its
// text to the manager; any other delivery's reply shows in the console.
std::uint8_t delivery_turn_origin(manager::DeliveryKind kind);

}  // namespace vantoril::app
