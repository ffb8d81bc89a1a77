/*
 * Caches a copy of the manager state with id lookups, keyed by a change count. Whoever changes the
 * live state must call note_manager_state_changed, or the next request returns the old copy.
 */
#include "features/tasks/manager_view_snapshot.h"

#include <limits>

namespace vantoril::window {
namespace {

std::uint64_t saturating_add_one(std::uint64_t v) { return v == std::numeric_limits<std::uint64_t>::max() ? v : v + 1; }

}  // namespace

void note_manager_state_changed(ManagerViewSnapshotStore& store) {
    store.state_revision = saturating_add_one(store.state_revision);
}

std::shared_ptr<const ManagerViewSnapshot> get_manager_view_snapshot(ManagerViewSnapshotStore& store,
                                                                     const manager::ManagerSnapshot& live) {
    // The null test covers the first request, when both revisions may still be 0.
    if (store.view_snapshot && store.view_snapshot->source_revision == store.state_revision) return store.view_snapshot;
    store.view_rebuilds = saturating_add_one(store.view_rebuilds);
    auto built = std::make_shared<ManagerViewSnapshot>();
    // Copied before indexing, so that the stored positions refer to the copy's own vectors and not
    // to the live ones.
    built->state = live;
    built->task_index.reserve(built->state.tasks.size());
    for (std::size_t i = 0; i < built->state.tasks.size(); ++i) built->task_index[built->state.tasks[i].id] = i;
    built->agent_index.reserve(built->state.agents.size());
    for (std::size_t i = 0; i < built->state.agents.size(); ++i) built->agent_index[built->state.agents[i].id] = i;
    built->source_revision = store.state_revision;
    store.view_snapshot = std::move(built);
    return store.view_snapshot;
}

}  // namespace vantoril::window
