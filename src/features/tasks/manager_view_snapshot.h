#pragma once
// One shared, read-only copy of the manager state for the panels that show
// it, with lookups of tasks and agents by identity. It is rebuilt only after
// the live state changed, so a frame that changes nothing costs one compare.
#include <cstdint>
#include <memory>
#include <unordered_map>

#include "manager/manager_records.h"

namespace vantoril::window {

using RecordIndex = std::unordered_map<std::uint64_t, std::size_t>;

struct ManagerViewSnapshot {
    manager::ManagerSnapshot state;
    RecordIndex task_index;   // task id → position in state.tasks
    RecordIndex agent_index;  // agent id → position in state.agents
    std::uint64_t source_revision = 0;
};

// Kept beside the live state: its change count and the last copy built.
struct ManagerViewSnapshotStore {
    std::uint64_t state_revision = 0;  // one more per change, never wrapping
    std::shared_ptr<const ManagerViewSnapshot> view_snapshot;
    std::uint64_t view_rebuilds = 0;
};

void note_manager_state_changed(ManagerViewSnapshotStore& store);

// The copy of `live` at the store's revision; a holder of an older copy keeps
// reading its own values.
std::shared_ptr<const ManagerViewSnapshot> get_manager_view_snapshot(ManagerViewSnapshotStore& store,
                                                                     const manager::ManagerSnapshot& live);

}  // namespace vantoril::window
