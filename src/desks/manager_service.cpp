/*
 * Ties the manager's runtime to the window's frame loop and the agent desks. Once a runtime has
 * been opened, each frame first carries the desks' rooms, agents and turn events into it, then
 * runs handoffs and dispatch, and finally empties the runtime's queues of notes, deliveries and
 * interrupts onto the board. Worker launches leave by their own route: the desks' step takes one
 * at a time and gives its outcome back. Until the runtime is opened, queries answer with empty
 * values and commands are refused. The free functions at the end turn desks into the observations
 * the manager works from.
 */
#include "desks/manager_service.h"

#include <chrono>
#include <limits>
#include <utility>
#include <fmt/format.h>

#include "base/repaint_requests.h"
#include "core/manager_filters.h"
#include "conversation/console_instructions.h"
#include "conversation/console_state.h"
#include "conversation/structured_console_sync.h"
#include "document_sync/remote_command_ledger.h"
#include "manager/manager_deliveries.h"
#include "manager/manager_persistence.h"
#include "manager/manager_state.h"
#include "manager/runtime/field_move_orphans.h"
#include "manager/runtime/manager_runtime.h"
#include "manager/runtime/manager_window_operations.h"
#include "plans/plan_lifecycle.h"
#include "plans/plans_index.h"
#include "storage/workspace_operations.h"
#include "core/agent_session_lookups.h"
#include "desks/agent_adapters.h"
#include "desks/agent_sessions.h"
#include "desks/delivery_pump.h"
#include "desks/desk_board.h"

namespace vantoril::app {
namespace {

namespace rt = manager::runtime;

// Unix time in whole seconds. A clock set before 1970 gives 0, where a plain cast would turn the
// negative count into a huge unsigned one.
std::uint64_t now_seconds() {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since).count();
    return seconds > 0 ? static_cast<std::uint64_t>(seconds) : 0;
}

// Lost shares the Unknown result with any value outside the enumerators. With no default case, a
// compiler can warn here when a new outcome is added.
rt::TurnEndStatus end_status_of(agents::TurnOutcome outcome) {
    switch (outcome) {
        case agents::TurnOutcome::Completed: return rt::TurnEndStatus::Completed;
        case agents::TurnOutcome::Cancelled: return rt::TurnEndStatus::Cancelled;
        case agents::TurnOutcome::Failed: return rt::TurnEndStatus::Failed;
        case agents::TurnOutcome::LimitReached: return rt::TurnEndStatus::LimitReached;
        case agents::TurnOutcome::Lost: break;
    }
    return rt::TurnEndStatus::Unknown;
}

// runtime_ stays null until open() has run, so the public methods test it before use. The private
// helpers do not: they rely on the test at the top of frame_step.
class ManagerService final : public ManagerRuntime {
public:
    explicit ManagerService(window::DeskBoard* board) : board_(board) {}

    void open(bool saving_allowed) override {
        // A second call keeps the live runtime and its queues, and ignores the new saving_allowed.
        if (runtime_) return;
        manager::PersistenceServices services{std::make_shared<plans::PlanNeighbourChecks>(&document_sync::validate_remote_command_ledger),
                                              std::make_shared<plans::PlansIndexFileStore>()};
        runtime_ = rt::new_manager_runtime(manager::manager_state_path(), std::move(services), saving_allowed);
    }

    // At start-up: journal plans of task field moves that no task took.
    void index_workspace_plans(const std::vector<WorkspaceSummary>& workspaces) override {
        // Must come after open(); before that the scan is skipped without an error. Workspaces
        // with a zero identifier or an empty directory are left out of it.
        if (!runtime_) return;
        std::vector<std::pair<std::uint64_t, std::filesystem::path>> folders;
        for (const WorkspaceSummary& w : workspaces)
            if (w.id != 0 && !w.directory.empty()) folders.emplace_back(w.id, w.directory);
        rt::scan_field_move_orphans(*runtime_, folders);
    }

    // The reference points into the service, either at the live state or at empty_. One taken
    // before open() goes on showing the empty snapshot, so callers should ask again rather than
    // keep it.
    const manager::ManagerSnapshot& snapshot() const override { return runtime_ ? runtime_->state : empty_; }

    Result<void> replace_state(manager::ManagerSnapshot state, std::string notice) override {
        if (!runtime_) return fail("The manager state is not loaded yet");
        // A fixture's state becomes live only when it is valid.
        runtime_->state = VANTORIL_TRY(manager::check_loaded_manager_state(std::move(state), runtime_->neighbours()));
        // The views that copy the state once per change see the new one.
        if (runtime_->generation != std::numeric_limits<std::uint64_t>::max()) ++runtime_->generation;
        // Stored last, so a refused state leaves the earlier notice standing. An empty notice lets
        // storage_notice and storage_facts fall back to the runtime's own error.
        fixture_notice_ = std::move(notice);
        return {};
    }

    // The fixture's notice comes first. The runtime's error shows here only when the state file
    // could not be read; any other storage error is reported through storage_facts.
    std::string storage_notice() const override {
        if (!fixture_notice_.empty()) return fixture_notice_;
        if (!runtime_ || !runtime_->unread_state) return {};
        return runtime_->storage_error;
    }

    std::optional<window::UnreadFile> unread_state_file() const override {
        if (!runtime_ || !runtime_->unread_state) return std::nullopt;
        // The path can be absent, and then the bare file name stands in for it.
        auto path = manager::manager_state_path();
        return window::UnreadFile{"Manager state", path ? path->string() : std::string("manager-state.json"),
                                  *runtime_->unread_state};
    }

    bool storage_gate_open() const override { return runtime_ && rt::storage_gate_open(*runtime_); }

    // Borrowed: the service keeps ownership, and the pointer is null before open().
    rt::ManagerRuntime* live_runtime() override { return runtime_.get(); }

    Result<void> record_plan_observation(std::uint64_t workspace_id, std::string_view name, std::string_view title,
                                         std::string_view content_revision) override {
        if (!runtime_) return fail(std::string(rt::kGateClosed));
        return rt::record_plan_observation(*runtime_, {workspace_id, std::string(name), std::string(title),
                                                       std::string(content_revision)});
    }

    void flag_plan_orphaned(std::uint64_t workspace_id, std::string_view name) override {
        // The plan file is gone already; a refusal here changes nothing worth showing.
        if (runtime_) (void)rt::flag_manager_plan_record(*runtime_, workspace_id, name);
    }

    Result<std::string> apply_plan_status(const manager::PlanStatusCommand& command) override {
        if (!runtime_) return fail(std::string(rt::kGateClosed));
        return rt::apply_plan_command(*runtime_, manager::ManagerCommand{command}, std::nullopt);
    }

    Result<std::string> submit_manager_command(const manager::ManagerCommand& command) override {
        if (!runtime_) return fail(std::string(rt::kGateClosed));
        return rt::execute_manager_command(*runtime_, std::nullopt, command);
    }

    Result<void> archive_completed(std::uint64_t workspace_id) override {
        if (!runtime_) return fail(std::string(rt::kGateClosed));
        return rt::archive_completed_work(*runtime_, workspace_id);
    }

    // Having no value means nothing is loaded yet, which a caller can tell apart from generation
    // 0.
    std::optional<std::uint64_t> state_revision() const override {
        if (!runtime_) return std::nullopt;
        return runtime_->generation;
    }

    StorageFacts storage_facts() const override {
        if (!runtime_) return {};
        const manager::SnapshotGauge gauge = rt::measure_snapshot_gauge(*runtime_);
        // A fixture's state says why nothing is saved in place of the runtime's own reason.
        const std::string& error = fixture_notice_.empty() ? runtime_->storage_error : fixture_notice_;
        return {gauge.bytes, gauge.pending, gauge.limit, error, runtime_->save_in_flight.has_value()};
    }

    // The order matters: facts go in before handoffs and dispatch, so both work on this frame's
    // rooms, agents and turn events, and the hand-out comes last, so work released by this
    // dispatch reaches the desks in the same frame.
    void frame_step(const storage::Settings& settings, RepaintRequests& repaint) override {
        if (!runtime_) return;
        const std::uint64_t now = now_seconds();
        // Borrowed for hand_out_released_work, which dereferences it without a test. It must be
        // set before that call and not be used once the frame is over.
        settings_ = &settings;
        report_failed_setups();
        carry_window_facts(settings);
        // The graphs are copied only when the routes are due: once a wall-clock second, gate open.
        if (rt::storage_gate_open(*runtime_) && now != runtime_->last_handoff_second) {
            // The test is for a different second, not a later one: with the last handoff at 1000,
            // a clock set back to 990 is still due, instead of waiting ten seconds to catch up.
            manager::WorkspaceGraphs graphs;
            for (const storage::Workspace& w : settings.workspaces) graphs.emplace_back(w.id.value(), w.collaboration);
            rt::run_automatic_handoffs(*runtime_, now, graphs);
        }
        // Dispatch and the hand-out run even while the storage gate is closed; only the handoffs
        // above depend on it here.
        rt::run_manager_dispatch(*runtime_, now);
        hand_out_released_work();
        // While nothing can be saved, a composer send still waiting is given back.
        if (board_ && !rt::storage_gate_open(*runtime_))
            for (window::AgentSession& a : board_->agents)
                if (a.state) conversation::restore_failed_composer_sends(a.state->console, a.state->composer);
        // A change the hand-out made is saved by the next frame, which the
        // calls of coordinated agents wait for.
        const bool unsaved = runtime_->dirty && runtime_->persistence && runtime_->storage_error.empty();
        // Asks for another frame in 50 ms so that a save, a change or a queued event is not left
        // until the next input. A dirty state without persistence, or with a storage error, does
        // not count as unsaved, so it cannot by itself keep the window waking.
        if (runtime_->save_in_flight || unsaved || !runtime_->session_events.empty())
            repaint.request_after(std::chrono::milliseconds(50));
    }

private:
    std::string fixture_notice_;  // a fixture's state replaced the loaded one
    const storage::Settings* settings_ = nullptr;  // this frame's
    std::string notice_;  // for the notification strip, taken once
    window::RemoteInstructionMirror remote_mirror_;
    // Launched workers whose provider could not be set up; the manager keeps
    // its own record of a failure to record them.
    void report_failed_setups() {
        if (!board_ || !rt::storage_gate_open(*runtime_)) return;
        const std::vector<rt::FailedProviderSetup> items = window::collect_launch_setup_failures(runtime_->state, *board_);
        if (!items.empty()) (void)rt::report_failed_provider_setups(*runtime_, items);
    }

    void carry_window_facts(const storage::Settings& settings) {
        std::vector<manager::GroupRecord> rooms;
        for (window::WorkspaceRoom& room : window::list_all_workspace_rooms(settings.workspaces))
            rooms.push_back(manager::GroupRecord{room.room_id, room.workspace_id, std::move(room.name)});
        rt::sync_manager_rooms(*runtime_, rooms);
        // Identifiers of agents that still have a conversation in the settings, whether or not a
        // desk is open for them. The sync gets them beside the observations, which cover open
        // desks only.
        std::set<std::uint64_t> kept;
        for (const storage::ConversationProfile& p : settings.conversations) kept.insert(p.agent_id);
        std::vector<manager::AgentObservation> observations;
        // Without a board the list stays empty but is still synced. The time is a whole second
        // written in milliseconds, such as 1700000000 becoming 1700000000000, so frames within one
        // second carry the same stamp.
        if (board_) observations = build_manager_agent_rows(board_->agents, settings, now_seconds() * 1000);
        rt::sync_manager_agents(*runtime_, observations, kept);
        if (!board_) return;
        for (window::AgentSession& a : board_->agents) {
            if (!a.state) continue;
            // Each entry is moved out and popped before it is examined, so the skip further down
            // drops it for good and cannot loop on it.
            while (!a.state->turn_entries.empty()) {
                agents::ConversationEntry entry = std::move(a.state->turn_entries.front());
                a.state->turn_entries.pop_front();
                rt::SessionEvent e;
                e.agent_id = a.facts.agent_id;
                e.generation = a.facts.generation;
                // The entry's own session wins, since the desk may have moved on to another one
                // after the entry was queued.
                e.session_id = entry.session_id ? entry.session_id : a.facts.provider_session_id;
                e.provider_turn_id = entry.provider_turn_id;
                // Turns that no delivery started yield no identifier, so their events are not tied
                // to one.
                auto delivery_of = [](const agents::DeliveryRef& ref) -> std::optional<std::uint64_t> {
                    if (ref.kind != agents::DeliveryRef::Kind::Delivery) return std::nullopt;
                    return ref.delivery_id;
                };
                if (const auto* started = std::get_if<agents::event::TurnStarted>(&entry.event)) {
                    e.kind = rt::SessionEventKind::TurnStarted;
                    e.delivery_id = delivery_of(started->delivery);
                } else if (const auto* ended = std::get_if<agents::event::TurnEnded>(&entry.event)) {
                    e.kind = rt::SessionEventKind::TurnEnded;
                    e.delivery_id = delivery_of(ended->delivery);
                    e.end_status = end_status_of(ended->outcome);
                    e.reply = ended->reply;
                    // Marks the end of a manager's own control turn. If the turn has no delivery,
                    // or the state no longer holds it, the flag keeps its initial value.
                    if (e.delivery_id)
                        if (const manager::Delivery* d =
                                manager::find_delivery(std::as_const(runtime_->state), *e.delivery_id))
                            e.manager_turn = d->kind == manager::DeliveryKind::Control;
                } else if (const auto* closed = std::get_if<agents::event::StreamClosed>(&entry.event)) {
                    e.kind = rt::SessionEventKind::SessionClosed;
                    e.reason = closed->text;
                } else {
                    // Other kinds of entry are of no use to the manager and end here, already off
                    // the queue.
                    continue;
                }
                // A desk without an identity still has its queue drained, but its events are
                // dropped; build_manager_agent_rows leaves such a desk out as well.
                if (e.agent_id != 0) rt::enqueue_session_event(*runtime_, std::move(e));
            }
        }
    }

    // The work the saved state released, in order: notes, deliveries,
    // cancellations; launches are taken by the desks' step.
    void hand_out_released_work() {
        while (!runtime_->console_notes.empty()) {
            const rt::ConsoleNote note = std::move(runtime_->console_notes.front());
            // Popped even when there is no board, so notes do not pile up.
            runtime_->console_notes.pop_front();
            if (board_) window::show_desk_note(*board_, note);
        }
        if (board_) window::mirror_remote_instructions(remote_mirror_, runtime_->state, runtime_->generation, *board_);
        while (!runtime_->deliveries_to_send.empty()) {
            // Taken out of the queue before dispatch, which receives the whole runtime and may
            // change it; the local value stays valid whatever happens to the queue.
            const manager::Delivery d = std::move(runtime_->deliveries_to_send.front());
            runtime_->deliveries_to_send.pop_front();
            if (board_) window::dispatch_delivery(*runtime_, *board_, *settings_, d, now_seconds());
            else rt::record_delivery_send_failure(*runtime_, d.id, window::kDeliveryTargetGone, false, now_seconds());
        }
        while (!runtime_->agents_to_interrupt.empty()) {
            const std::uint64_t id = runtime_->agents_to_interrupt.front();
            runtime_->agents_to_interrupt.pop_front();
            // Unlike a delivery, an interrupt without a board is dropped and nothing is recorded.
            if (!board_) continue;
            // Only one notice is held: if two cancellations in a frame both return one, the later
            // replaces the earlier.
            if (auto notice = window::cancel_agent_turn(*board_, id)) notice_ = std::move(*notice);
        }
    }

    // The next launch whose admission was saved; a request that is no
    // worker launch, or whose template is gone, fails here.
    std::optional<WorkerLaunch> take_worker_launch() override {
        // Keeps going past launches that cannot start. With 5 and 6 queued and the template of 5
        // gone, 5 is recorded as failed and 6 is returned. The returned launch has left the queue,
        // so its outcome has to come back through record_worker_launch.
        while (runtime_ && !runtime_->launches_to_start.empty()) {
            const rt::LaunchEffect launch = std::move(runtime_->launches_to_start.front());
            runtime_->launches_to_start.pop_front();
            auto worker = window::worker_launch_of(runtime_->state, launch.launch_id, launch.effect);
            if (worker) return std::move(*worker);
            rt::record_launch_result(*runtime_, launch.launch_id, worker.failure());
        }
        return std::nullopt;
    }

    // Clears the notice as it hands it over, so the same text is not shown on the next frame.
    std::string take_frame_notice() override { return std::exchange(notice_, std::string()); }

    // Takes either the new agent's identifier or the failure, and records both in the same way.
    void record_worker_launch(std::uint64_t launch_id, const Result<std::uint64_t>& agent) override {
        if (runtime_) rt::record_launch_result(*runtime_, launch_id, agent);
    }

    window::DeskBoard* board_;
    std::unique_ptr<rt::ManagerRuntime> runtime_;
    manager::ManagerSnapshot empty_;
};

}  // namespace

std::vector<manager::AgentObservation> build_manager_agent_rows(const std::vector<window::AgentSession>& sessions,
                                                                const storage::Settings& settings,
                                                                std::uint64_t observed_at_ms) {
    std::vector<manager::AgentObservation> rows;
    for (const window::AgentSession& a : sessions) {
        // Exited desks are observed too, as stopped; a closed or removed one is gone.
        if (!a.state || a.facts.agent_id == 0 || a.facts.closed || a.state->removal) continue;
        // The position is used as an index on the next line, so its test has to come before the
        // room lookup.
        const std::optional<std::size_t> w = storage::workspace_position(settings, a.facts.workspace_id);
        if (!w || !storage::room_position(settings.workspaces[*w], a.facts.room_id)) continue;
        rows.push_back(manager_agent_observation(a, observed_at_ms));
    }
    return rows;
}

// Also works for a desk without a state: dispatch_paused and native_tools then read false, and the
// rest comes from the facts.
manager::AgentObservation manager_agent_observation(const window::AgentSession& a, std::uint64_t observed_at_ms) {
    manager::AgentObservation o;
    o.agent_id = a.facts.agent_id;
    o.workspace_id = a.facts.workspace_id.value();
    o.group_id = a.facts.room_id.value();
    o.display_name = a.facts.name;
    o.session_id = a.facts.provider_session_id;
    o.generation = a.facts.generation;
    o.observed_at_ms = observed_at_ms;
    o.stopped = a.facts.exited;
    o.busy = window::agent_session_busy(a.facts);
    o.dispatch_paused = a.state && a.state->dispatch_paused;
    o.provider = a.facts.provider;
    // True only when the desk has a client and that client offers the NativeTools interface.
    o.native_tools = a.state && a.state->client && a.state->client->as<window::NativeTools>();
    return o;
}

// Hands the window's enumerator on as its plain number, so this header needs no window type.
std::uint8_t delivery_turn_origin(manager::DeliveryKind kind) {
    return static_cast<std::uint8_t>(window::delivery_turn_origin(kind));
}

std::unique_ptr<ManagerRuntime> make_manager_service(window::DeskBoard* board) {
    return std::make_unique<ManagerService>(board);
}

}  // namespace vantoril::app
