#pragma once
// The manager runtime: the live manager state behind one storage gate, its
// save bookkeeping, and the queues of work a saved state releases to the window.
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "json/value.h"
#include "manager/manager_agents.h"
#include "manager/manager_handoffs.h"
#include "manager/manager_persistence.h"
#include "manager/manager_records.h"
#include "manager/plan_records.h"

namespace vantoril::manager::runtime {

inline constexpr std::string_view kGateClosed = "Wait for saving, or resolve the manager storage error";
inline constexpr std::string_view kSavingDisabled = "Manager saving disabled while workspace settings need repair";
inline constexpr std::string_view kEventCapacity = "Manager event capacity reached; automatic dispatch stopped";
inline constexpr std::string_view kUnexpectedAck = "Unexpected manager persistence acknowledgement";
inline constexpr std::string_view kSaveFailedPrefix = "Manager save failed; dispatch stopped: ";
inline constexpr std::size_t kSessionEventCapacity = 4096;

enum class SessionEventKind : std::uint8_t { TurnStarted, TurnEnded, SessionClosed, Other };
// How a provider turn ended; shown by its display name.
using TurnEndStatus = ControlTurnEnd;

// One provider-session event as the window reports it.
struct SessionEvent {
    SessionEventKind kind = SessionEventKind::Other;
    std::uint64_t agent_id = 0;
    std::uint64_t generation = 0;
    std::optional<std::uint64_t> delivery_id;
    bool manager_turn = false;
    TurnEndStatus end_status = TurnEndStatus::Unknown;
    std::optional<std::string> reply;
    std::optional<std::string> session_id;
    std::optional<std::string> provider_turn_id;
    std::optional<bool> native_tools;
    std::string reason;  // session closed
};

struct LaunchEffect {
    std::uint64_t launch_id = 0;
    CommandEffect effect;
    bool operator==(const LaunchEffect&) const = default;
};

enum class ConsoleNoteKind : std::uint8_t { AgentText, ManagerNotice };
struct ConsoleNote {
    std::uint64_t agent_id = 0;
    ConsoleNoteKind kind = ConsoleNoteKind::ManagerNotice;
    std::string text;
    bool operator==(const ConsoleNote&) const = default;
};

struct MeasuredSize {
    std::uint64_t generation = 0;
    std::uint64_t bytes = 0;
    bool operator==(const MeasuredSize&) const = default;
};


struct ManagerRuntime {
    ManagerSnapshot state;
    ManagerSnapshot durable_state;
    std::unique_ptr<ManagerPersistence> persistence;  // null: saving disabled
    PersistenceServices services;
    std::string storage_error;
    // Why the state file was not read; it is kept as it is and never saved over.
    std::optional<std::string> unread_state;
    std::optional<std::uint64_t> save_in_flight;
    std::uint64_t saving_generation = 0;
    std::uint64_t saves_queued = 0;
    std::uint64_t generation = 0;
    bool dirty = false;
    std::optional<MeasuredSize> committed_size;
    std::optional<MeasuredSize> persisted_size;
    std::string last_gate_refusal;

    std::deque<SessionEvent> session_events;
    std::deque<Delivery> deliveries_to_send;
    std::deque<LaunchEffect> launches_to_start;
    std::deque<std::uint64_t> agents_to_interrupt;
    std::deque<ConsoleNote> console_notes;
    std::set<std::uint64_t> dispatch_paused_agents;
    std::vector<FieldMoveOrphan> field_move_orphans;  // found at start-up; not saved
    // Receipt ids of the tool intents this run recorded; one saved by an
    // earlier run was cut off by its end. Not saved.
    std::set<std::string> intents_recorded;
    std::uint64_t last_handoff_second = 0;  // the clock second of the last handoff pass

    const ManagerNeighbourChecks& neighbours() const { return *services.neighbours; }
};

// Loads the state file; a file that cannot be read is preserved: the runtime
// starts empty with saving disabled for the whole run.
std::unique_ptr<ManagerRuntime> new_manager_runtime(const Result<std::filesystem::path>& path,
                                                    PersistenceServices services, bool persistence_allowed);

bool storage_gate_open(const ManagerRuntime& runtime);

// True when the text names a gate limit: it holds " gate limit=" anywhere.
bool contains_gate_limit(std::string_view text);

// The storage gate: the change is kept only when the whole state stays valid
// and within the size gate; otherwise the state is restored exactly.
Result<void> run_gated_change(ManagerRuntime& runtime, const std::function<Result<void>(ManagerSnapshot&)>& mutation);

template <class T>
Result<T> run_gated_mutation(ManagerRuntime& runtime, const std::function<Result<T>(ManagerSnapshot&)>& mutation) {
    std::optional<T> kept;
    auto done = run_gated_change(runtime, [&](ManagerSnapshot& state) -> Result<void> {
        auto result = mutation(state);
        if (!result) return result.failure();
        kept = std::move(result).value();
        return {};
    });
    if (!done) return done.failure();
    return std::move(*kept);
}
inline Result<void> run_gated_mutation(ManagerRuntime& runtime,
                                       const std::function<Result<void>(ManagerSnapshot&)>& mutation) {
    return run_gated_change(runtime, mutation);
}

// The window's archive of one workspace's finished tasks and deliveries, gated.
Result<void> archive_completed_work(ManagerRuntime& runtime, std::uint64_t workspace_id);

void mark_changed(ManagerRuntime& runtime);
void roll_back(ManagerRuntime& runtime, ManagerSnapshot copy);

// ---- the save-and-dispatch loop

void enqueue_session_event(ManagerRuntime& runtime, SessionEvent event);
void run_manager_dispatch(ManagerRuntime& runtime, std::uint64_t now_seconds);
// Between frames: takes the acknowledgements of finished saves and saves a
// changed state, so the calls of agents the manager coordinates need not wait
// for the next frame's loop. True when a save released work that waits for a
// frame (deliveries, launches, cancellations).
bool advance_saves(ManagerRuntime& runtime);
// A request id when the session took the delivery, else the failure text.
void record_delivery_send_outcome(ManagerRuntime& runtime, std::uint64_t delivery_id,
                                  const Result<std::uint64_t>& outcome);
void mark_manager_needs_attention(ManagerRuntime& runtime, std::uint64_t manager_agent_id, std::string_view reason);

// Steps of the loop, each callable alone by tests.
void complete_control_turn(ManagerRuntime& runtime, const SessionEvent& event);
void schedule_manager_turns(ManagerRuntime& runtime, std::uint64_t now_seconds, std::uint64_t minute,
                            std::int64_t day);
void dispatch_worker_deliveries(ManagerRuntime& runtime, std::uint64_t now_seconds);
void dispatch_queued_launches(ManagerRuntime& runtime);
void finish_launch_setups(ManagerRuntime& runtime);
void record_launch_hold(ManagerRuntime& runtime, std::uint64_t launch_id, std::string_view text);

// ---- the window's facts carried into the manager state once a frame

// Live window agents into the agent records; vanished ones get a closed
// session; the dispatch-paused set follows the window even with the gate closed.
void sync_manager_agents(ManagerRuntime& runtime, const std::vector<AgentObservation>& observations,
                         const std::set<std::uint64_t>& conversation_agent_ids);
void sync_manager_rooms(ManagerRuntime& runtime, const std::vector<GroupRecord>& rooms);
// Once per clock second while the gate is open: the automatic handoff pass
// along the workspaces' collaboration graphs. A failed pass closes the gate.
void run_automatic_handoffs(ManagerRuntime& runtime, std::uint64_t now_seconds, const WorkspaceGraphs& graphs);
// A launched worker whose provider setup failed: its launch is closed and the
// requesting manager told, all items or none.
struct FailedProviderSetup {
    std::optional<std::uint64_t> requested_by;
    std::uint64_t launch_id = 0;
    std::string detail;
};
Result<void> report_failed_provider_setups(ManagerRuntime& runtime, const std::vector<FailedProviderSetup>& items);
// The started agent's id, or why the worker did not start.
void record_launch_result(ManagerRuntime& runtime, std::uint64_t launch_id, const Result<std::uint64_t>& result);
// True when a retry was scheduled.
bool record_delivery_send_failure(ManagerRuntime& runtime, std::uint64_t delivery_id, std::string_view error,
                                  bool retryable, std::uint64_t now_seconds);

// ---- the size gauge shown to users and viewers

SnapshotGauge measure_snapshot_gauge(const ManagerRuntime& runtime);
json::Value write_snapshot_gauge(const SnapshotGauge& gauge);

}  // namespace vantoril::manager::runtime
