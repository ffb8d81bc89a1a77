/*
 * Turns request ids still pending at a stop or close into outcomes whose message, chosen by the
 * occasion, warns against replay. The input is only read, so clearing it is left to the caller.
 */
#include "manager/control_center/request_settlement.h"

namespace vantoril::manager::control_center {

std::vector<ApplicationRequestOutcome> settle_pending_requests(const PendingRequests& sessions,
                                                               SettlementOccasion occasion) {
    const char* message =
        occasion == SettlementOccasion::SidecarStopped
            ? "Sidecar closed before the application outcome was reconciled; do not replay with a new request ID"
            : "Application connection closed before the outcome was reconciled; do not replay with a new request ID";
    std::vector<ApplicationRequestOutcome> out;
    // An id pending in two sessions yields two outcomes, since the session key is not carried
    // over.
    for (const auto& [session, pending] : sessions)
        for (const std::string& request_id : pending)
            out.push_back({request_id, message, std::nullopt, applications::OutcomeClass::Uncertain});
    return out;
}

}  // namespace vantoril::manager::control_center
