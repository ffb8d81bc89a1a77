#pragma once
// Settling an application connection's pending requests when its sidecar
// stops or the connection closes: each becomes an uncertain outcome.
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "applications/connection_words.h"
#include "json/value.h"

namespace vantoril::manager::control_center {

struct ApplicationRequestOutcome {
    std::string request_id;
    std::string message;
    std::optional<json::Value> result;
    applications::OutcomeClass outcome_class = applications::OutcomeClass::Uncertain;
    bool operator==(const ApplicationRequestOutcome&) const = default;
};

enum class SettlementOccasion : std::uint8_t { SidecarStopped, ConnectionClosed };

// Session key to the session's pending request ids.
using PendingRequests = std::map<std::string, std::set<std::string>>;

// One uncertain outcome per pending id: sessions in key order, ids in byte order.
std::vector<ApplicationRequestOutcome> settle_pending_requests(const PendingRequests& sessions,
                                                               SettlementOccasion occasion);

}  // namespace vantoril::manager::control_center
