#pragma once
// Provider turn events: a bound session, a started or ended turn, a lost
// session, carried onto deliveries, tasks and the agent's status.
#include <cstdint>
#include <optional>
#include <string>

#include "manager/manager_records.h"
#include "base/result.h"

namespace vantoril::manager {

enum class ProviderEventKind : std::uint8_t {
    SessionBound = 0,
    TurnStarted = 1,
    TurnEnded = 11,
    SessionLost = 13,
};

struct ProviderTurnEvent {
    std::uint8_t kind = 0;  // only the ProviderEventKind numbers are acted on
    std::uint64_t agent_id = 0;
    std::uint64_t generation = 0;
    std::optional<std::string> session_id;
    std::optional<bool> native_tools;
    std::optional<std::uint64_t> delivery_id;
    std::optional<std::string> provider_turn_id;
    std::uint8_t outcome = 0;  // turn ended: 0 completed, 1 interrupted, 2 failed, 3 unsuccessful, 4 unknown
    std::optional<std::string> final_text;
    std::string reason;  // session lost
};

// True when the state changed.
Result<bool> apply_provider_event(ManagerSnapshot& state, const ProviderTurnEvent& event);

}  // namespace vantoril::manager
