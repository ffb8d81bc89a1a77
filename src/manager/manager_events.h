#pragma once
// The pending manager event queue: text events, typed triggers with coalescing,
// the queue's capacity and the wake rule of paused managers.
#include <cstdint>
#include <optional>
#include <string_view>

#include "manager/manager_records.h"
#include "base/result.h"

namespace vantoril::manager {

// Appends a text event (reusing an equal unacknowledged one of the manager when
// `reuse` is set); no wake rule runs.
Result<std::uint64_t> enqueue_manager_event(ManagerSnapshot& state, std::uint64_t manager_id, std::string_view text,
                                            bool reuse);
Result<std::uint64_t> enqueue_manager_event_flagged(ManagerSnapshot& state, std::uint64_t manager_id,
                                                    std::string_view text);

// Records a trigger (folded into an unacknowledged event of the same kind and
// subject when there is one), then runs the wake rule at `now_ms`. A missing
// manager role is reported after the event was recorded.
Result<std::uint64_t> record_manager_trigger(ManagerSnapshot& state, std::uint64_t manager_id,
                                             ManagerTriggerKind kind, std::uint64_t subject_id,
                                             std::uint64_t subject_revision, std::string_view summary,
                                             std::optional<std::uint64_t> delivery_id, std::uint64_t now_ms);
Result<std::uint64_t> record_manager_trigger(ManagerSnapshot& state, std::uint64_t manager_id,
                                             ManagerTriggerKind kind, std::uint64_t subject_id,
                                             std::uint64_t subject_revision, std::string_view summary,
                                             std::optional<std::uint64_t> delivery_id);

}  // namespace vantoril::manager
