#pragma once
// Makes a state read at start-up honest: what may have happened becomes
// uncertain, what certainly did not start is cancelled, agents lose their
// provider sessions, and older states are upgraded.
#include "manager/manager_records.h"

namespace vantoril::manager {

inline constexpr std::string_view kRemoteRestartDetail =
    "Host restarted before the operation result was committed; reconcile before retrying";
inline constexpr std::string_view kLaunchRestartError =
    "Launch may have occurred before restart; inspect before launching again";
inline constexpr std::string_view kLegacyWorkLabel = "Legacy snapshot recorded busy without durable work identity";
inline constexpr std::string_view kMigratedReason =
    "Migrated from snapshot v1 active/busy aliases; stop intent and last-seen time were not recorded.";
inline constexpr std::string_view kRestartReclaimReason = "Quarryden restarted without an attached provider session";
inline constexpr std::string_view kSessionLostReason =
    "Provider session is not attached after restart; prior stop intent and last-seen time may be unavailable. "
    "Messaging and assignment remain unavailable until a current provider observation reattaches the agent.";
inline constexpr std::string_view kInboxRestartError =
    "Quarryden restarted during a tool inbox exchange; content may have reached the provider. Inspect before "
    "retrying.";
inline constexpr std::string_view kAcceptedRestartError =
    "Quarryden restarted after Delivery reached Accepted, proving a provider turn started but not comprehension";
inline constexpr std::string_view kUnstartedRestartError =
    "Quarryden restarted before Delivery reached Accepted; no provider turn was observed to start";

// No failure of its own: errors of the services it calls are dropped record by record.
ManagerSnapshot recover_manager_state_after_restart(ManagerSnapshot state);

}  // namespace vantoril::manager
