// The desktop owner on the window thread: its entry points, the per-frame
// workspace sync and poll, and the background jobs' bookkeeping.
#include "features/connections/desktop_owner.h"

#include <algorithm>
#include <cassert>
#include <system_error>
#include <thread>

#include "applications/registry_file.h"
#include "base/keyed_pruning.h"

namespace vantoril::connections {

namespace apps = applications;
using Kind = OwnerOperation::Kind;
using Clock = std::chrono::steady_clock;

namespace {

// Both run_application_owner_operation and submit_application_tool_call refuse with this text, so
// a full job queue reads the same whether a person or an agent asked.
std::string queue_limit_text() { return "Application background queue limit is " + std::to_string(kJobLimit); }

// Exact, case-sensitive match. submit_application_tool_call asks this first, so a call by another
// name is refused before it takes a job slot or reaches a runtime.
bool is_application_tool(std::string_view name) {
    return name == "application_connections" || name == "application_actions" || name == "application_observe" ||
           name == "application_invoke";
}

// A persisting operation waits for its version's turn at the gate.
EffectResult run_owner_operation_job(ApplicationRuntime& runtime, OperationGate* gate, std::uint64_t version,
                                     const ConnectionConfig& config, const OwnerOperation& operation,
                                     std::string_view request_id) {
    // A null gate marks an operation that does not persist: it runs at once, beside whatever else
    // is in flight. The pointer is borrowed, so the job that calls this has to hold the gate's
    // shared reference until it returns.
    return gate ? wait_at_operation_gate(*gate, version, runtime, config, operation, request_id)
                : execute_owner_operation(runtime, config, operation, request_id);
}

// Runs on a job thread and works from its arguments alone, without reading the owner's maps, which
// belong to the window thread. A failure of the dispatch is passed on with the outcome class the
// runtime gave it.
EffectResult run_application_tool_job(ApplicationRuntime& runtime, const apps::TrustedCaller& caller,
                                      std::string_view tool, std::string_view tool_call_id,
                                      const json::Value& arguments) {
    auto output = runtime.dispatch_application_tool(caller, tool, tool_call_id, arguments);
    if (!output) return output.failure();
    // The encoder's error already begins "Could not encode application tool result: ".
    auto encoded = apps::encode_application_tool_result(*output);
    if (!encoded) return apps::application_failure(encoded.error(), OutcomeClass::FailedNoEffect);
    return std::move(*encoded);
}

// The connection list, then up to 16 queued runtime failures; a failure of
// either call ends the job without the list.
void run_owner_poll_job(ApplicationRuntime& runtime, const apps::TrustedCaller& owner, std::string_view request_id,
                        OutcomeRecord& record) {
    // The list is asked for first, and a failed list returns before the runtime's failure queue is
    // polled, so this job takes nothing from that queue which it could not report.
    auto listed = runtime.dispatch_application_tool(owner, "application_connections", request_id,
                                                    json::Value(json::Object()));
    if (!listed) {
        record.result = listed.failure();
        return;
    }
    auto failures = runtime.poll_runtime_failures(kPollFailureLimit);
    if (!failures) {
        record.result = failures.failure();
        return;
    }
    // The outcome travels in two forms: JSON in the result for whoever reads the drained list, and
    // typed connections and failures for the drain itself. The events are built before the typed
    // failures are moved into the record at the end, because that move empties the source.
    json::Array events;
    for (const auto& failure : failures->failures) {
        json::Object event;
        event.set("connectionId", failure.connection_id);
        event.set("outcome", apps::write_outcome_class_to_value(failure.outcome.outcome.outcome_class));
        events.push_back(json::Value(std::move(event)));
    }
    json::Object value;
    value.set("failureEvents", json::Value(std::move(events)));
    value.set("overflowed", failures->dropped);
    value.set("remaining", static_cast<std::uint64_t>(failures->still_queued));
    record.result = json::Value(std::move(value));
    // If the tool answered with another kind of value, record.connections stays unset and the
    // drain leaves the statuses it already holds.
    if (auto* list = std::get_if<std::vector<ConnectionSummary>>(&listed->value)) record.connections = std::move(*list);
    record.failures = std::move(failures->failures);
}

// Each failure here is uncertain rather than without effect, because the change already stands in
// memory and just its copy on disk is in doubt. The given failure text leads the message: "X" with
// the write error "disk full" becomes "X: disk full".
EffectResult run_persistence_job(const std::optional<std::filesystem::path>& path,
                                 const std::vector<ConnectionConfig>& snapshot, const std::string& failure) {
    // Without a configuration folder nothing is written anywhere.
    if (!path) return apps::uncertain_failure(failure + ": no configuration folder to keep it in");
    if (auto written = apps::commit_connection_metadata(*path, snapshot); !written)
        return apps::uncertain_failure(failure + ": " + written.error());
    // The drain looks at a persistence record just for success or failure; this value itself is
    // not handed on.
    json::Object done;
    done.set("outcome", "completed");
    return json::Value(std::move(done));
}

// The closed slot tells the poll that the run ended, found or not.
void run_host_discovery(const std::shared_ptr<base::Channel<std::optional<apps::DiscoveredHost>>>& slot) {
    (void)slot->offer(apps::discover_local_host());
    slot->close();
}

}  // namespace

// Both deadlines start at the moment of construction, so the first poll call passes its time check
// without waiting out an interval.
DesktopOwner::DesktopOwner(std::optional<std::filesystem::path> registry_path, apps::RuntimeLocation location,
                           std::optional<std::string> artifact_error, bool discovery_enabled, bool packaged)
    : registry_path_(std::move(registry_path)), location_(std::move(location)), packaged_(packaged),
      artifact_error_(std::move(artifact_error)), discovery_enabled_(discovery_enabled),
      next_discovery_(Clock::now()),
      next_poll_(Clock::now()) {}

DesktopOwner::~DesktopOwner() {
    // Jobs still running send to a closed channel, which drops their records.
    results_->close();
    // Job threads are detached and nobody joins them here. They may outlast the owner, which works
    // because they hold their own references to the channel and the runtime and never touch the
    // owner itself.
    for (auto& [id, authority] : authorities_) authority.revoke();
}

// ---- jobs ----

std::uint64_t DesktopOwner::start_job(OutcomeRecord identity, std::function<void(OutcomeRecord&)> body) {
    // Gives a job its id and runs the body on a thread of its own. The id sits in in_flight_ from
    // here until drain_owner_outcomes takes the record, not until the thread ends, so kJobLimit
    // also counts finished jobs that wait to be drained. Callers check that limit first; this
    // method does not.
    const std::uint64_t job = next_sequence();
    identity.job_id = job;
    in_flight_.insert(job);
    // The thread captures this copy of the channel pointer instead of the owner. Capturing the
    // owner would leave a slow job with a dangling pointer once the window closes.
    auto channel = results_;
    try {
        std::thread([channel, record = std::move(identity), body = std::move(body)]() mutable {
            // A body that throws still reports, so the job's slot comes back.
            try {
                // The body fills in the record's result. An exception that left a detached thread
                // would end the process, so both handlers turn it into an outcome; it is uncertain
                // because the body may have got partway through its effect.
                body(record);
            } catch (const std::exception& e) {
                record.result = apps::uncertain_failure(std::string("Application background job ended: ") + e.what());
            } catch (...) {
                record.result = apps::uncertain_failure("Application background job ended without an outcome");
            }
            (void)channel->offer(std::move(record));
        }).detach();
    } catch (const std::system_error& e) {
        // No thread: the job reports at once, with nothing done.
        OutcomeRecord record = std::move(identity);
        record.result = apps::application_failure(std::string("Application background job could not start: ") +
                                                      e.what(),
                                                  OutcomeClass::FailedNoEffect);
        (void)results_->offer(std::move(record));
    }
    // For operations, tool calls and polls the answer comes later, paired with this id in the list
    // that drain_owner_outcomes returns. A persistence job's own id does not appear there: the
    // operation that caused the write is listed instead.
    return job;
}

// Copies out of the job what the drain needs to route and label the outcome, then moves the job
// itself into the thread. The copies must come first, since the move leaves the job's strings
// empty or unspecified.
void DesktopOwner::spawn_lifecycle_job(LifecycleJob job) {
    // Admission and the pump check the bound first.
    assert(in_flight_.size() < kJobLimit);
    OutcomeRecord identity;
    identity.kind = JobKind::Lifecycle;
    identity.workspace_id = job.key.workspace_id;
    identity.connection_id = job.key.connection_id;
    identity.label = job.key.label;
    // An absent agent is stored as id 0, so targets_agent has to be read before agent_id means
    // anything.
    identity.targets_agent = job.key.agent_id.has_value();
    identity.agent_id = job.key.agent_id.value_or(0);
    identity.incarnation = job.incarnation;
    identity.request_id = job.request_id;
    start_job(std::move(identity),
              [job = std::move(job)](OutcomeRecord& record) { record.result = run_lifecycle_job(job); });
}

// A lifecycle job has two shapes. With a config it is an owner operation such as the disconnect
// from cleanup_connection_lifecycle; without one it closes the single session that
// reconcile_agent_presence captured. It is run on a job thread and uses nothing but what the job
// carries.
EffectResult DesktopOwner::run_lifecycle_job(const LifecycleJob& job) {
    if (job.config) return execute_owner_operation(*job.runtime, *job.config, job.operation, job.request_id);
    auto closed = job.runtime->close_session_with_reason(job.session, job.operation.agent_id, job.request_id,
                                                         "Desktop owner closed the superseded agent generation");
    if (!closed) return closed.failure();
    // The close can succeed without a sidecar response to summarize; that still counts as success,
    // with a default JSON value as its result.
    return *closed ? apps::summarize_sidecar_response(**closed) : json::Value();
}

// Clean-up is never refused for lack of a slot: it starts now or waits in deferred_ until
// admit_deferred_background_work finds room.
void DesktopOwner::admit_lifecycle_job(LifecycleJob job) {
    if (in_flight_.size() < kJobLimit) {
        spawn_lifecycle_job(std::move(job));
        return;
    }
    // The key is copied because the job that contains it is moved in the same call. Deferred work
    // is held by key, so a second clean-up of the same target replaces the waiting one: two
    // disconnects of one connection in one workspace leave a single entry.
    LifecycleKey key = job.key;
    deferred_.insert_or_assign(std::move(key), std::move(job));
}

// Captures the runtime, a copy of the config and the registration's incarnation, so the job can
// run after the maps have lost their entries. It must therefore be called before those entries are
// erased. If one of the three is absent, no job is made and a status event says which.
void DesktopOwner::cleanup_connection_lifecycle(std::uint64_t workspace_id, OwnerOperation operation) {
    const std::string label(operation_label(operation.kind));
    // The agent is part of the key just for operations aimed at one, so deferred clean-ups for
    // different agents on one connection do not replace each other.
    LifecycleKey key{workspace_id, operation.connection_id, label,
                     operation_targets_agent(operation.kind) ? std::optional(operation.agent_id) : std::nullopt,
                     std::nullopt};
    auto event = [&](std::string text) {
        append_event({workspace_id, operation.connection_id, OutcomeClass::FailedNoEffect, std::move(text)});
    };
    auto runtime = runtimes_.find(workspace_id);
    if (runtime == runtimes_.end()) return event("Lifecycle cleanup could not capture its workspace runtime");
    const ConnectionKey ck{workspace_id, operation.connection_id};
    auto config = configs_.find(ck);
    if (config == configs_.end()) return event("Lifecycle cleanup could not capture its connection metadata");
    auto registration = registrations_.find(ck);
    if (registration == registrations_.end())
        return event("Lifecycle cleanup could not capture its registration authority");
    LifecycleJob job{std::move(key), operation, owner_request_id(label, next_sequence()), runtime->second,
                     config->second, std::nullopt, registration->second.incarnation};
    admit_lifecycle_job(std::move(job));
}

// Fills free job slots, deferred clean-up first and metadata writes after it. A write uses up a
// slot like any other job, but no second one starts while persistence_running_ is set. Writes thus
// reach the file in queue order, and an older snapshot cannot land on top of a newer one.
void DesktopOwner::admit_deferred_background_work() {
    while (in_flight_.size() < kJobLimit) {
        if (!deferred_.empty()) {
            // The node is taken out of the map before its job starts, so the job can be moved
            // instead of copied and the entry is gone when the loop looks again.
            auto node = deferred_.extract(deferred_.begin());
            spawn_lifecycle_job(std::move(node.mapped()));
            continue;
        }
        // Reached when no clean-up waits. With a write already running, the rest of the queue
        // stays until the drain clears the flag and calls this again.
        if (persistence_running_ || persistence_queue_.empty()) return;
        PersistenceRequest request = std::move(persistence_queue_.front());
        persistence_queue_.pop_front();
        persistence_running_ = true;
        OutcomeRecord identity;
        identity.kind = JobKind::Persistence;
        identity.workspace_id = request.workspace_id;
        identity.connection_id = request.connection_id.value_or("");
        identity.label = request.label;
        auto path = registry_path_;
        // The job gets its own copies because the request itself moves into running_persistence_,
        // where the drain finds the completion and label that belong to the finished write.
        std::vector<ConnectionConfig> snapshot = request.snapshot;
        std::string failure = request.failure_message;
        running_persistence_ = std::move(request);
        start_job(std::move(identity), [path, snapshot = std::move(snapshot), failure](OutcomeRecord& record) {
            record.result = run_persistence_job(path, snapshot, failure);
        });
    }
}

// Builds the full list a write commits. The owner's configs come out in key order, by workspace
// and then connection id. If foreign connections are kept, they are merged in with the set of open
// workspaces, so callers must bring configs_ and open_workspaces_ up to date before they queue a
// write.
std::vector<ConnectionConfig> DesktopOwner::snapshot() const {
    std::vector<ConnectionConfig> owned;
    for (const auto& [key, config] : configs_) owned.push_back(config);
    if (foreign_.empty()) return owned;
    return apps::connections_for_commit(owned, foreign_, open_workspaces_);
}

// Queues a write of the configs as they stand at this moment, so the change has to be in configs_
// already. An empty return means the caller has nothing more to report: the write was accepted, or
// its loss was recorded as an event. A returned completion means the queue was full and the caller
// must report that result itself.
std::optional<Completion> DesktopOwner::enqueue_metadata_persistence(std::uint64_t workspace_id,
                                                                     std::optional<std::string> connection_id,
                                                                     std::string label,
                                                                     std::optional<Completion> completion) {
    // The running write counts too: one running and two queued make three against the limit.
    if (persistence_queue_.size() + (persistence_running_ ? 1 : 0) < kPersistenceLimit) {
        PersistenceRequest request{workspace_id, std::move(connection_id), label, std::move(completion),
                                   persistence_failure_message(label), snapshot()};
        persistence_queue_.push_back(std::move(request));
        // With a free slot and no other write running or clean-up waiting, the write starts right
        // here instead of at the next drain.
        admit_deferred_background_work();
        return std::nullopt;
    }
    const std::string text = "Application metadata changed in memory, but the persistence queue is saturated";
    // The operation itself may have succeeded, but its change now lives in memory alone, so the
    // success it brought is replaced by an uncertain outcome.
    if (completion) {
        completion->result = apps::uncertain_failure(text);
        return completion;
    }
    append_event({workspace_id, connection_id, OutcomeClass::Uncertain, text});
    // This label is compared as text here and in the drain's persistence case, and
    // sync_application_workspaces supplies it. All three must stay the same, or a failed removal
    // write no longer sets startup_error_.
    if (label == "workspace removal") startup_error_ = text;
    return std::nullopt;
}

// Keeps a bounded history with the oldest event in front. At the limit one event is dropped for
// the one added, so the size stays put. An empty connection id is turned into none, so that events
// of a whole workspace have one form.
void DesktopOwner::append_event(StatusEvent event) {
    if (event.connection_id && event.connection_id->empty()) event.connection_id.reset();
    if (events_.size() >= kStatusEventLimit) events_.pop_front();
    events_.push_back(std::move(event));
}

void DesktopOwner::record_application_outcome(std::uint64_t workspace_id, std::string_view connection_id,
                                              std::string_view label, const EffectResult& result) {
    append_event(outcome_event(workspace_id, connection_id, label, result));
}

// The scratch check in add_application_connection and the real registration both come through
// here, so a connection is tried with the same launch it will later use.
apps::SidecarLaunch DesktopOwner::sidecar_launch() const {
    return packaged_ ? apps::packaged_sidecar_launch(location_) : apps::sidecar_launch_from_location(location_);
}

// ---- entry points ----

AppResult<void> DesktopOwner::register_owner_connection(const ConnectionConfig& config) {
    // Incarnations must not repeat, because the drain compares them to tell an old registration
    // from a new one. At the largest 64-bit value the owner refuses instead of wrapping around to
    // 0.
    if (registration_counter_ == ~std::uint64_t{0}) return apps::refused("Application registration incarnation exhausted");
    // Indexing creates an empty slot when the workspace has no runtime yet. If creation fails the
    // slot must go again, since the loops over runtimes_ use each pointer without a null check.
    auto& runtime = runtimes_[config.workspace_id];
    if (!runtime) {
        auto made = ApplicationRuntime::create(config.workspace_id, kRequestTimeout);
        if (!made) {
            runtimes_.erase(config.workspace_id);
            return made.failure();
        }
        runtime = std::move(*made);
    }
    if (auto r = runtime->register_runtime_connection(apps::make_connection_registration(config),
                                                      sidecar_launch(),
                                                      apps::make_connection_client_identity(config));
        !r)
        return r.failure();
    RegistrationAuthority authority;
    // Suppose a connection is registered with incarnation 4, forgotten, and added again with 5. A
    // persisting operation that still carries 4 no longer matches in the drain and changes
    // nothing.
    authority.incarnation = registration_counter_++;
    // Replaces the whole authority, so a connection registered anew also starts with its own gate,
    // operation versions and agent access versions.
    registrations_.insert_or_assign(ConnectionKey{config.workspace_id, config.connection_id}, std::move(authority));
    return {};
}

// Checks everything that can be checked before it touches lasting state: the scratch runtime and
// the queue limit come first, then the real registration, then the config, then the write. Success
// means that the connection is held in memory; a write that fails later shows up as a status
// event.
AppResult<void> DesktopOwner::add_application_connection(ConnectionConfig config) {
    if (shutting_down_) return apps::refused("Application runtime is shutting down");
    if (config.workspace_id == 0) return apps::refused("Workspace ID must be nonzero");
    if (auto r = apps::validate_host_discovery_references(config); !r) return apps::refused(r.error());
    const ConnectionKey key{config.workspace_id, config.connection_id};
    if (configs_.contains(key)) return apps::refused("Application connection ID already exists in this workspace");
    std::size_t count = 0;
    // The empty string sorts before any other id, so the walk starts at the workspace's first
    // connection and ends at the next workspace. With the keys (3, "a"), (3, "b") and (5, "c"),
    // workspace 3 counts 2.
    for (auto it = configs_.lower_bound({config.workspace_id, ""});
         it != configs_.end() && it->first.first == config.workspace_id; ++it)
        ++count;
    if (count >= apps::kConnectionLimit)
        return apps::refused("Application connection limit is " + std::to_string(apps::kConnectionLimit));
    {
        // The registration is tried in a throwaway runtime, which goes away at the end of this
        // block. A config that the runtime rejects then leaves no trace in the workspace's real
        // one.
        auto scratch = ApplicationRuntime::create(config.workspace_id, kRequestTimeout);
        if (!scratch) return scratch.failure();
        if (auto r = (*scratch)->register_runtime_connection(apps::make_connection_registration(config),
                                                             sidecar_launch(),
                                                             apps::make_connection_client_identity(config));
            !r)
            return r.failure();
    }
    if (persistence_load() >= kPersistenceLimit) return apps::refused("Application metadata persistence queue is full");
    if (auto r = register_owner_connection(config); !r) return r.failure();
    // The workspace and id are copied out because the config is moved into the map before the
    // write is queued, and the queued snapshot has to contain it.
    const std::uint64_t workspace = config.workspace_id;
    std::string id = config.connection_id;
    configs_.insert_or_assign(key, std::move(config));
    (void)enqueue_metadata_persistence(workspace, std::move(id), "add connection", std::nullopt);
    return {};
}

// Starts one operation in the background and returns its job id. Refusals come back at once and
// the outcome itself comes through the drain. Changes to who has access, and forgetting a
// connection, wait for that outcome; the auto connect preference and the refreshed capabilities
// are stored right away.
AppResult<std::uint64_t> DesktopOwner::run_application_owner_operation(std::uint64_t workspace_id,
                                                                       OwnerOperation operation) {
    if (shutting_down_) return apps::refused("Application runtime is shutting down");
    auto runtime = runtimes_.find(workspace_id);
    if (runtime == runtimes_.end())
        return apps::refused("No authoritative application runtime exists for this workspace");
    const ConnectionKey key{workspace_id, operation.connection_id};
    auto stored = configs_.find(key);
    if (stored == configs_.end()) return apps::refused("Application connection is not configured");
    const Kind kind = operation.kind;
    if ((kind == Kind::Pair || kind == Kind::Reconnect) && artifact_error_) {
        // The press is answered in the outcomes too: the page shows the artifact error once, above.
        record_application_outcome(workspace_id, operation.connection_id, operation_label(kind),
                                   apps::refused(*artifact_error_));
        return apps::refused(*artifact_error_);
    }
    const bool persists = operation_persists(kind);
    // An operation that persists will need room for a write when it ends, so it is refused now
    // rather than carried out with nowhere to record it.
    if (persists && persistence_load() >= kPersistenceLimit)
        return apps::refused("Application metadata persistence queue is full");
    if (in_flight_.size() >= kJobLimit) return apps::refused(queue_limit_text());
    // The job works on this copy, so the window thread stays free to change or erase the stored
    // config while the operation runs. Capabilities refreshed for a reconnect go into the copy
    // first and reach the stored config after the job has been started.
    ConnectionConfig copy = stored->second;
    if (kind == Kind::Reconnect && discovered_host_) apps::refresh_discovered_capabilities(copy, *discovered_host_);
    auto registration = registrations_.find(key);
    if (registration == registrations_.end()) return apps::refused("Application registration authority is unavailable");
    RegistrationAuthority& authority = registration->second;
    std::uint64_t version = 0;
    if (persists) {
        if (authority.operation_version == ~std::uint64_t{0})
            return apps::refused("Application owner operation version exhausted");
        // The number is taken after the refusals above. Persisting operations wait at the gate for
        // their version's turn, so a number without a job behind it would leave a gap in that
        // order.
        version = authority.operation_version++;
        // Records the newest access change per agent. If agent 5 is denied as version 7 and
        // regranted as version 8, the deny finds 8 here when it is drained, counts as superseded,
        // and does not put the agent back on the denied list.
        if (operation_targets_agent(kind)) authority.agent_access_versions[operation.agent_id] = version;
    }
    const std::string label(operation_label(kind));
    const std::string request_id = owner_request_id(label, next_sequence());

    OutcomeRecord identity;
    identity.kind = JobKind::OwnerOperation;
    identity.workspace_id = workspace_id;
    identity.connection_id = operation.connection_id;
    identity.label = label;
    identity.targets_agent = operation_targets_agent(kind);
    identity.agent_id = operation.agent_id;
    identity.persists = persists;
    identity.operation_version = version;
    identity.incarnation = authority.incarnation;
    identity.request_id = request_id;
    // A shared reference, since a drained "forget" erases the authority while later operations of
    // the same connection may still be waiting at its gate.
    std::shared_ptr<OperationGate> gate = persists ? authority.gate : nullptr;
    // Saved before the copy moves into the job, for the comparison with the stored config further
    // down.
    const std::vector<std::string> refreshed = copy.requested_capabilities;
    const std::uint64_t job =
        start_job(std::move(identity), [runtime = runtime->second, copy = std::move(copy), operation, request_id, gate,
                                        version](OutcomeRecord& record) mutable {
            record.result = run_owner_operation_job(*runtime, gate.get(), version, copy, operation, request_id);
            operation.token.assign(operation.token.size(), '\0');
        });
    // Given back when the drain takes this operation's record, whatever its outcome.
    if (persists) ++reservations_;
    // Connecting or disconnecting also sets a preference. For an auto-discovered connection, a
    // reconnect turns auto_connect on and a disconnect turns it off. A second disconnect finds the
    // value already off and queues no write.
    if (kind == Kind::Reconnect || kind == Kind::Disconnect) {
        ConnectionConfig& config = stored->second;
        bool changed = false;
        if (kind == Kind::Reconnect && config.requested_capabilities != refreshed) {
            config.requested_capabilities = refreshed;
            changed = true;
        }
        const bool auto_connect = kind == Kind::Reconnect;
        if (config.auto_discovered && config.auto_connect != auto_connect) {
            config.auto_connect = auto_connect;
            changed = true;
        }
        // A disconnect is stamped as well, so the choice of auto connect candidates in the poll
        // sees the time of the last press of either kind.
        last_attempts_[key] = Clock::now();
        if (changed)
            (void)enqueue_metadata_persistence(workspace_id, operation.connection_id, "auto connect preference",
                                               std::nullopt);
    }
    return job;
}

// Begins the shutdown and returns without waiting. Later calls do nothing, and the flag makes the
// entry points refuse new work. The disconnects still go through because clean-up does not look at
// the flag. Those beyond the job limit wait in deferred_, so the drain must keep being called
// until the work is gone.
void DesktopOwner::shutdown_application_runtime() {
    if (shutting_down_) return;
    shutting_down_ = true;
    for (auto& [id, authority] : authorities_) authority.revoke();
    authorities_.clear();
    std::vector<ConnectionKey> keys;
    for (const auto& [key, config] : configs_) keys.push_back(key);
    for (const auto& [workspace, connection] : keys) {
        OwnerOperation disconnect;
        disconnect.kind = Kind::Disconnect;
        disconnect.connection_id = connection;
        cleanup_connection_lifecycle(workspace, std::move(disconnect));
    }
}

// ---- per frame ----

void DesktopOwner::sync_application_workspaces(const std::vector<std::uint64_t>& workspace_ids) {
    // Every frame: when the list names the workspaces already held, nothing
    // is allocated and nothing changes.
    const auto listed = [&](std::uint64_t id) {
        return std::find(workspace_ids.begin(), workspace_ids.end(), id) != workspace_ids.end();
    };
    // Compared in both directions, since a workspace may have been added or removed. Order and
    // repeats do not matter: the list 2, 1, 2 matches a held set of 1 and 2.
    const bool unchanged =
        std::all_of(workspace_ids.begin(), workspace_ids.end(),
                    [&](std::uint64_t id) { return runtimes_.contains(id) && open_workspaces_.contains(id); }) &&
        std::all_of(runtimes_.begin(), runtimes_.end(), [&](const auto& entry) { return listed(entry.first); }) &&
        std::all_of(open_workspaces_.begin(), open_workspaces_.end(), listed);
    if (unchanged) return;
    std::set<std::uint64_t> given(workspace_ids.begin(), workspace_ids.end());
    // A workspace whose runtime could not be created leaves an event and no entry, so the
    // comparison above fails again next frame and the creation is tried once more.
    for (std::uint64_t id : given) {
        if (runtimes_.contains(id)) continue;
        auto made = ApplicationRuntime::create(id, kRequestTimeout);
        if (!made) append_event({id, std::nullopt, made.failure().outcome, made.failure().message});
        else runtimes_.emplace(id, std::move(*made));
    }
    // Collected first, because the loop below erases from runtimes_ and the walk over it must be
    // finished by then. The agent lists below are gathered ahead for the same reason.
    std::vector<std::uint64_t> removed;
    for (const auto& [id, runtime] : runtimes_)
        if (!given.contains(id)) removed.push_back(id);
    for (std::uint64_t workspace : removed) {
        std::vector<std::uint64_t> agents;
        for (const auto& [agent, presence] : presence_)
            if (presence.workspace_id == workspace) agents.push_back(agent);
        for (std::uint64_t agent : agents) remove_agent(agent);
        std::vector<std::string> connections;
        for (auto it = configs_.lower_bound({workspace, ""}); it != configs_.end() && it->first.first == workspace;
             ++it)
            connections.push_back(it->first.second);
        // The disconnects are made while the runtime, configs and registrations are still there,
        // since clean-up captures all three. After that the entries can go: the jobs hold the
        // runtime by shared pointer and keep it alive until they end.
        for (const std::string& connection : connections) {
            OwnerOperation disconnect;
            disconnect.kind = Kind::Disconnect;
            disconnect.connection_id = connection;
            cleanup_connection_lifecycle(workspace, std::move(disconnect));
        }
        runtimes_.erase(workspace);
        // Every entry of the workspace, also those without a stored config.
        base::remove_entries_of_id(configs_, workspace);
        base::remove_entries_of_id(registrations_, workspace);
        base::remove_entries_of_id(statuses_, workspace);
        base::remove_entries_of_id(last_attempts_, workspace);
    }
    // Must precede the write below, whose snapshot hands this set to the merge with the foreign
    // connections.
    open_workspaces_ = given;
    // One write covers all the workspaces removed in this frame. It is queued under workspace 0,
    // an id that add_application_connection refuses, and without a connection.
    if (!removed.empty()) (void)enqueue_metadata_persistence(0, std::nullopt, "workspace removal", std::nullopt);
}

void DesktopOwner::poll_application_connections() {
    const auto now = Clock::now();
    // Without a runtime no poll comes to show a status.
    if (shutting_down_ || runtimes_.empty()) status_polls_owed_ = 0;
    if (shutting_down_ || now < next_poll_) return;
    // Counted from now and not from the missed deadline, so a long pause between frames is
    // followed by one poll instead of a burst.
    next_poll_ = now + kPollInterval;

    if (discovery_enabled_) {
        bool running = false;
        if (discovery_run_) {
            // The value is asked for before the closed flag, because a finished run leaves the
            // slot filled and closed at once. The value taken may itself be empty: the run then
            // found no host, and the one known from before is forgotten.
            if (auto found = discovery_run_->try_take()) {
                discovered_host_ = std::move(*found);
                discovery_run_.reset();
            } else if (discovery_run_->closed()) {
                discovered_host_.reset();
                discovery_run_.reset();
            } else {
                running = true;
            }
        }
        // At most one discovery is under way. The next date is set before the thread is tried, so
        // a failed start also waits out the interval.
        if (!running && now >= next_discovery_) {
            next_discovery_ = now + kDiscoveryInterval;
            auto slot = std::make_shared<base::Channel<std::optional<apps::DiscoveredHost>>>(1);
            try {
                std::thread([slot] { run_host_discovery(slot); }).detach();
                // Set after the thread has started. If starting throws, discovery_run_ stays empty
                // and no later poll waits for a run that does not exist.
                discovery_run_ = std::move(slot);
            } catch (const std::system_error&) {
            }
        }
    }

    // Auto connect waits until nothing but polls is under way. With two polls in flight and
    // nothing deferred or queued, 2 <= 2 holds; one owner operation more makes it 3 <= 2, and the
    // candidates wait for a later poll.
    if (discovered_host_ && deferred_.size() + in_flight_.size() + persistence_queue_.size() <= in_flight_polls_.size()) {
        std::map<ConnectionKey, applications::ConnectionPhase> phases;
        for (const auto& [key, status] : statuses_) phases[key] = status.phase;
        // All candidates are chosen from one view of the phases and attempts, before the first
        // reconnect changes last_attempts_ or a stored config.
        std::vector<ConnectionKey> candidates;
        for (const auto& [key, config] : configs_)
            if (auto candidate = apps::select_auto_connect_candidate(phases, last_attempts_, now, key, config))
                candidates.push_back(*candidate);
        for (const auto& key : candidates) {
            // Stamped before the call, so a refused reconnect counts as an attempt too. Its return
            // value can be ignored: an accepted one reports through the drain.
            last_attempts_[key] = now;
            OwnerOperation reconnect;
            reconnect.kind = Kind::Reconnect;
            reconnect.connection_id = key.second;
            (void)run_application_owner_operation(key.first, std::move(reconnect));
        }
    }

    for (const auto& [workspace, runtime] : runtimes_) {
        // A workspace has one poll at a time, so a slow runtime does not pile them up. When the
        // job slots are taken, the remaining workspaces are passed over until the next interval.
        if (in_flight_polls_.contains(workspace) || in_flight_.size() >= kJobLimit) continue;
        auto caller = apps::new_trusted_caller(workspace, kOwnerCallerId, std::string(kOwnerCallerName), std::nullopt);
        if (!caller) {
            append_event({workspace, std::nullopt, caller.failure().outcome, caller.failure().message});
            continue;
        }
        const std::string request_id = owner_request_id("poll", next_sequence());
        OutcomeRecord identity;
        identity.kind = JobKind::OwnerPoll;
        identity.workspace_id = workspace;
        identity.label = "poll";
        identity.request_id = request_id;
        const std::uint64_t job =
            start_job(std::move(identity), [runtime = runtime, owner = std::move(*caller),
                                            request_id](OutcomeRecord& record) {
                run_owner_poll_job(*runtime, owner, request_id, record);
            });
        // The job id is kept, and not just the fact of a poll, so the drain can tell this poll's
        // answer from that of an earlier one for the same workspace id.
        in_flight_polls_[workspace] = job;
    }
}

// ---- agents ----

void DesktopOwner::remove_agent(std::uint64_t agent_id) {
    // Takes away the agent's authority and its presence together. With the presence gone,
    // reconcile_agent_presence no longer sees the agent as superseded and will not close its
    // sessions; the workspace removal covers that with a disconnect for each connection.
    if (auto it = authorities_.find(agent_id); it != authorities_.end()) {
        it->second.revoke();
        authorities_.erase(it);
    }
    presence_.erase(agent_id);
}

// Works in two passes. The first ends what is no longer true: it revokes the authority of
// superseded agents and closes their old sessions. The second admits the live agents, keeping
// unchanged authorities and creating new ones. The members are replaced at the end.
void DesktopOwner::reconcile_agent_presence(const std::vector<AgentPresence>& agents) {
    std::map<std::uint64_t, AgentPresence> next;
    // If an agent is listed twice, the later entry wins.
    for (const AgentPresence& agent : agents) next.insert_or_assign(agent.agent_id, agent);
    // Authorities are moved out and claimed back one by one. Whatever is still in this map after
    // the second pass belongs to nobody current and is revoked.
    std::map<std::uint64_t, apps::GenerationAuthority> previous = std::move(authorities_);
    authorities_.clear();
    std::map<std::uint64_t, apps::GenerationAuthority> current;

    for (const auto& [agent, old] : presence_) {
        if (!old.live) continue;
        auto now = next.find(agent);
        // Any change of liveness, workspace or generation ends the old presence. An agent that
        // goes from generation 2 to 3 in the same workspace is superseded here and gets a new
        // authority in the second pass.
        const bool superseded = now == next.end() || !now->second.live ||
                                now->second.workspace_id != old.workspace_id ||
                                now->second.generation != old.generation;
        if (!superseded) continue;
        // Revoked before its sessions are looked up, and removed so that the second pass cannot
        // carry it over to the new generation.
        if (auto it = previous.find(agent); it != previous.end()) {
            it->second.revoke();
            previous.erase(it);
        }
        auto runtime = runtimes_.find(old.workspace_id);
        if (runtime == runtimes_.end()) {
            append_event({old.workspace_id, std::nullopt, OutcomeClass::FailedNoEffect,
                          "Agent generation authority could not capture its old runtime"});
            // The agent is left out of this frame's presence, so its tool calls are refused. The
            // next frame finds no old entry for it and admits it as a new one.
            next.erase(agent);
            continue;
        }
        bool failed = false;
        for (auto it = configs_.lower_bound({old.workspace_id, ""});
             it != configs_.end() && it->first.first == old.workspace_id; ++it) {
            // There are three answers: a failure, which is noted while the other connections are
            // still handled; no session, which needs nothing; or the session now revoked in the
            // runtime, which a background job then closes.
            auto session = runtime->second->revoke_agent_session(it->first.second, agent);
            if (!session) {
                append_event({old.workspace_id, it->first.second, session.failure().outcome,
                              session.failure().message});
                failed = true;
                continue;
            }
            if (!*session) continue;
            // Stays 0 when the connection has no registration; the session is closed all the same.
            std::uint64_t incarnation = 0;
            if (auto r = registrations_.find(it->first); r != registrations_.end()) incarnation = r->second.incarnation;
            OwnerOperation close;
            close.kind = Kind::CloseSession;
            close.connection_id = it->first.second;
            close.agent_id = agent;
            // The session id is part of the key, so if the job is deferred, closing another
            // session of the same agent does not replace it. The empty config makes
            // run_lifecycle_job close the session instead of running an owner operation.
            LifecycleJob job{{old.workspace_id, it->first.second, "close session", agent, (*session)->session_id},
                             close,
                             owner_request_id("close session", next_sequence()),
                             runtime->second,
                             std::nullopt,
                             **session,
                             incarnation};
            admit_lifecycle_job(std::move(job));
        }
        // One connection that could not revoke its session is enough to hold the agent back for
        // this frame.
        if (failed) next.erase(agent);
    }

    std::vector<std::uint64_t> failed_agents;
    for (const auto& [agent, entry] : next) {
        if (!entry.live) continue;
        auto old = presence_.find(agent);
        auto kept = previous.find(agent);
        // The authority is carried over when workspace, generation and liveness are all as before
        // and it is still there to claim. Otherwise a new one is created below.
        if (old != presence_.end() && old->second.live && old->second.workspace_id == entry.workspace_id &&
            old->second.generation == entry.generation && kept != previous.end()) {
            current.emplace(agent, std::move(kept->second));
            previous.erase(kept);
            continue;
        }
        auto made = apps::GenerationAuthority::create(entry.workspace_id, agent, entry.generation);
        if (!made) {
            append_event({entry.workspace_id, std::nullopt, made.failure().outcome, made.failure().message});
            // Noted now and erased after the loop, since erasing from the map under this walk
            // would invalidate its iterator.
            failed_agents.push_back(agent);
            continue;
        }
        current.emplace(agent, std::move(*made));
    }
    for (auto& [agent, authority] : previous) authority.revoke();
    for (std::uint64_t agent : failed_agents) next.erase(agent);
    // After both assignments a live presence has a matching authority, and an agent that is
    // present but not live has none. submit_application_tool_call checks both maps again before it
    // admits a call.
    presence_ = std::move(next);
    authorities_ = std::move(current);
}

AppResult<std::uint64_t> DesktopOwner::submit_application_tool_call(std::uint64_t workspace_id, std::uint64_t agent_id,
                                                                    std::string display_name,
                                                                    std::string_view tool_name,
                                                                    std::string tool_call_id, json::Value arguments) {
    if (shutting_down_) return apps::refused("Application runtime is shutting down");
    if (!is_application_tool(tool_name)) return apps::refused("Unknown stable application tool");
    auto presence = presence_.find(agent_id);
    // Presence and authority are checked apart: the agent must be live in this very workspace, and
    // its authority must carry the same workspace and generation. A call for an earlier workspace
    // of the agent is refused here.
    if (presence == presence_.end() || !presence->second.live || presence->second.workspace_id != workspace_id)
        return apps::refused("Agent presence is not currently admitted for application work");
    auto authority = authorities_.find(agent_id);
    if (authority == authorities_.end() || authority->second.workspace_id() != workspace_id ||
        authority->second.agent_generation() != presence->second.generation)
        return apps::refused("Agent generation authority is not currently admitted for application work");
    auto runtime = runtimes_.find(workspace_id);
    if (runtime == runtimes_.end())
        return apps::refused("No authoritative application runtime exists for this workspace");
    // The workspace, agent and generation come from the authority; the submitter supplies just the
    // display name.
    auto caller = apps::make_trusted_caller(std::move(display_name), authority->second);
    if (!caller) return caller.failure();
    if (in_flight_.size() >= kJobLimit) return apps::refused(queue_limit_text());
    OutcomeRecord identity;
    identity.kind = JobKind::AgentTool;
    identity.workspace_id = workspace_id;
    identity.agent_id = agent_id;
    identity.label = std::string(tool_name);
    identity.request_id = tool_call_id;
    // Read before the arguments move into the job. Without a connection_id the field stays empty,
    // and a failure is then recorded as an event of the workspace as a whole.
    if (const auto connection = json::member_string(arguments, "connection_id")) identity.connection_id = std::string(*connection);
    return start_job(std::move(identity), [runtime = runtime->second, caller = std::move(*caller),
                                           tool = std::string(tool_name), call = std::move(tool_call_id),
                                           arguments = std::move(arguments)](OutcomeRecord& record) {
        record.result = run_application_tool_job(*runtime, caller, tool, call, arguments);
    });
}

// ---- the drain ----

std::vector<std::pair<std::uint64_t, EffectResult>> DesktopOwner::drain_owner_outcomes(std::size_t budget) {
    // Takes finished records, applies their effects to the owner's state on the window thread, and
    // returns the job ids with results. A budget above kDrainLimit is cut to it, and an empty
    // channel ends the loop early; what is left over waits for the next call.
    std::vector<std::pair<std::uint64_t, EffectResult>> listed;
    budget = std::min(budget, kDrainLimit);
    for (std::size_t taken = 0; taken < budget; ++taken) {
        auto next = results_->try_take();
        if (!next) break;
        OutcomeRecord record = std::move(*next);
        // This gives the job's slot back; the call after the loop can then fill it.
        in_flight_.erase(record.job_id);
        const ConnectionKey key{record.workspace_id, record.connection_id};
        switch (record.kind) {
            case JobKind::AgentTool:
                // An invocation that failed is an outcome the person sees on the page too.
                if (!record.result)
                    record_application_outcome(record.workspace_id, record.connection_id, record.label, record.result);
                listed.emplace_back(record.job_id, std::move(record.result));
                break;
            case JobKind::OwnerPoll: {
                if (status_polls_owed_ > 0) --status_polls_owed_;
                // Only this poll's own entry: a workspace removed and added back
                // meanwhile may already have a newer poll under way.
                if (auto it = in_flight_polls_.find(record.workspace_id);
                    it != in_flight_polls_.end() && it->second == record.job_id)
                    in_flight_polls_.erase(it);
                // A late answer for a workspace that is gone leaves no statuses behind.
                if (record.connections && runtimes_.contains(record.workspace_id)) {
                    // The new list replaces the workspace's statuses as a whole, so a connection
                    // that is no longer listed disappears. A poll that failed carries no list and
                    // leaves the old statuses standing.
                    for (auto it = statuses_.lower_bound({record.workspace_id, ""});
                         it != statuses_.end() && it->first.first == record.workspace_id;)
                        it = statuses_.erase(it);
                    for (ConnectionSummary& summary : *record.connections) {
                        ConnectionKey at{record.workspace_id, summary.connection_id};
                        statuses_.insert_or_assign(std::move(at), std::move(summary));
                    }
                }
                // Recorded whether or not the workspace still exists. A failure without error text
                // gets a general sentence instead.
                for (const auto& failure : record.failures) {
                    const auto& outcome = failure.outcome.outcome;
                    append_event({record.workspace_id, failure.connection_id, outcome.outcome_class,
                                  outcome.error.value_or("Application effect outcome is uncertain")});
                }
                listed.emplace_back(record.job_id, std::move(record.result));
                break;
            }
            case JobKind::OwnerOperation:
            case JobKind::Lifecycle: {
                // A poll already under way may have read the statuses before
                // this ended: the one after it shows them.
                status_polls_owed_ = 2;
                EffectResult result = std::move(record.result);
                if (record.persists) {
                    // The reservation is returned before the superseded check, because a
                    // superseded operation held one as well.
                    if (reservations_ > 0) --reservations_;
                    auto registration = registrations_.find(key);
                    // Guards the stored configs against late completions. A registration that is
                    // gone or has another incarnation means the connection was forgotten or
                    // replaced meanwhile. For an operation on an agent, a newer access version for
                    // that agent does the same.
                    bool superseded = registration == registrations_.end() ||
                                      registration->second.incarnation != record.incarnation;
                    if (!superseded && record.targets_agent) {
                        auto version = registration->second.agent_access_versions.find(record.agent_id);
                        superseded = version == registration->second.agent_access_versions.end() ||
                                     version->second != record.operation_version;
                    }
                    // The operation did run, so its effect cannot be ruled out and the outcome is
                    // uncertain. No config changes and no write is queued.
                    if (superseded) {
                        result = apps::uncertain_failure(
                            "Application owner completion was superseded by newer registration authority");
                        record_application_outcome(record.workspace_id, record.connection_id, record.label, result);
                        listed.emplace_back(record.job_id, std::move(result));
                        break;
                    }
                }
                // What follows depends on the label text, so these words must match what
                // operation_label returns. A failed operation skips all of it and leaves the
                // configs alone.
                bool persist = false;
                if (result) {
                    auto config = configs_.find(key);
                    if (record.label == "forget" && config != configs_.end()) {
                        configs_.erase(config);
                        statuses_.erase(key);
                        // With the registration gone, other persisting operations of this
                        // connection that are still on their way are found superseded when they
                        // are drained.
                        registrations_.erase(key);
                        persist = true;
                    } else if ((record.label == "deny" || record.label == "remove") && record.targets_agent &&
                               config != configs_.end()) {
                        config->second.denied_agents.insert(record.agent_id);
                        persist = true;
                    } else if (record.label == "regrant" && record.targets_agent && config != configs_.end()) {
                        // With access open to the whole workspace, lifting the denial is enough.
                        // Otherwise the agent must be listed too: agent 9 leaves denied_agents and
                        // enters allowed_agents.
                        config->second.denied_agents.erase(record.agent_id);
                        if (!config->second.allow_all_workspace_agents)
                            config->second.allowed_agents.insert(record.agent_id);
                        persist = true;
                    }
                }
                if (persist) {
                    // The answer is held back until the write has ended: the completion carries
                    // the job id and result into the queue, and the persistence case lists them.
                    // If it comes back, the queue was full, and its uncertain result is reported
                    // right below.
                    auto refused = enqueue_metadata_persistence(record.workspace_id, record.connection_id,
                                                                record.label,
                                                                Completion{record.job_id, std::move(result)});
                    if (!refused) break;
                    result = std::move(refused->result);
                }
                record_application_outcome(record.workspace_id, record.connection_id, record.label, result);
                listed.emplace_back(record.job_id, std::move(result));
                break;
            }
            case JobKind::Persistence: {
                // Lets admit_deferred_background_work start the next write after the loop.
                persistence_running_ = false;
                std::optional<PersistenceRequest> request = std::move(running_persistence_);
                running_persistence_.reset();
                if (!request) break;
                // The write belonged to an operation, so its outcome is reported now, under the
                // operation's job id. A failed write takes the place of the operation's success,
                // because the change might not last.
                if (request->completion) {
                    EffectResult result = std::move(request->completion->result);
                    if (!record.result) result = record.result.failure();
                    record_application_outcome(request->workspace_id, request->connection_id.value_or(""),
                                               request->label, result);
                    listed.emplace_back(request->completion->job_id, std::move(result));
                } else if (!record.result) {
                    // Nobody waits for this write, so its success stays silent and its failure
                    // becomes an event.
                    if (request->label == "workspace removal") startup_error_ = record.result.failure().message;
                    append_event({request->workspace_id, request->connection_id, record.result.failure().outcome,
                                  record.result.failure().message});
                }
                break;
            }
        }
    }
    // Called even when nothing was drained, so that deferred clean-up and queued writes move on
    // with each call.
    admit_deferred_background_work();
    return listed;
}

// ---- reading ----

std::size_t DesktopOwner::background_work_count() const {
    // Includes the polls, and a running write as well, which counts among the jobs in flight.
    return deferred_.size() + in_flight_.size() + persistence_queue_.size();
}

std::size_t DesktopOwner::pending_work_count() const {
    const std::size_t all = background_work_count();
    // Leaves out the polls, which keep coming back and would make the owner look busy: one
    // deferred job and three in flight, two of them polls, give 2. The comparison keeps the
    // unsigned subtraction from wrapping below zero.
    return all > in_flight_polls_.size() ? all - in_flight_polls_.size() : 0;
}

// Returns copies in order of connection id, so the caller may keep them across later changes. An
// unknown workspace gives an empty list.
std::vector<ConnectionConfig> DesktopOwner::workspace_configs(std::uint64_t workspace_id) const {
    std::vector<ConnectionConfig> out;
    for (auto it = configs_.lower_bound({workspace_id, ""}); it != configs_.end() && it->first.first == workspace_id;
         ++it)
        out.push_back(it->second);
    return out;
}

// The pointer leads into statuses_ and is null for a connection not yet listed by a poll. It lasts
// until that entry is erased, as when the next poll's answer is drained, so it should not be kept
// across frames.
const ConnectionSummary* DesktopOwner::connection_status(std::uint64_t workspace_id,
                                                         std::string_view connection_id) const {
    auto it = statuses_.find({workspace_id, std::string(connection_id)});
    return it == statuses_.end() ? nullptr : &it->second;
}

// Oldest first, as in the given deque. The pointers refer to its elements and do not outlive them;
// a full history drops its oldest event with each new one.
std::vector<const StatusEvent*> collect_workspace_connection_events(const std::deque<StatusEvent>& events,
                                                                    std::uint64_t workspace_id) {
    std::vector<const StatusEvent*> out;
    for (const StatusEvent& event : events)
        if (event.workspace_id == workspace_id) out.push_back(&event);
    return out;
}

// The same selection as copies, for a reader that holds on to the events while the ring moves on.
std::vector<StatusEvent> collect_connection_entries_of_owner(const std::deque<StatusEvent>& ring,
                                                             std::uint64_t workspace_id) {
    std::vector<StatusEvent> out;
    for (const StatusEvent* event : collect_workspace_connection_events(ring, workspace_id)) out.push_back(*event);
    return out;
}

// Null when the workspace has no runtime. The shared pointer keeps the runtime alive for its
// holder after the workspace has been removed.
std::shared_ptr<ApplicationRuntime> DesktopOwner::runtime(std::uint64_t workspace_id) const {
    auto it = runtimes_.find(workspace_id);
    return it == runtimes_.end() ? nullptr : it->second;
}

// Read from the runtimes' models (held only for in-memory steps), so a
// connection stopped a moment ago no longer counts.
bool DesktopOwner::has_live_session() const {
    for (const auto& [workspace, runtime] : runtimes_)
        if (runtime->with_model([](const applications::ApplicationRegistry& model) {
                for (const auto& [id, entry] : model.connections())
                    if (!entry.sessions.empty()) return true;
                return false;
            }))
            return true;
    return false;
}

// Goes by phase and not by sessions: a connection that is still connecting counts, even if no
// agent has a session on it.
bool DesktopOwner::has_live_connection() const {
    for (const auto& [workspace, runtime] : runtimes_)
        if (runtime->with_model([](const applications::ApplicationRegistry& model) {
                for (const auto& [id, entry] : model.connections())
                    if (entry.state == applications::ConnectionPhase::Connected ||
                        entry.state == applications::ConnectionPhase::Connecting)
                        return true;
                return false;
            }))
            return true;
    return false;
}

// Stores a config without registering it or queuing a write. Until register_owner_connection has
// run for it, run_application_owner_operation refuses its operations for want of a registration.
void DesktopOwner::insert_loaded_config(ConnectionConfig config) {
    ConnectionKey key{config.workspace_id, config.connection_id};
    configs_.insert_or_assign(std::move(key), std::move(config));
}

// Replaces a runtime already held for the workspace; jobs that captured the former one go on using
// it.
void DesktopOwner::add_runtime(std::uint64_t workspace_id, std::shared_ptr<ApplicationRuntime> runtime) {
    runtimes_.insert_or_assign(workspace_id, std::move(runtime));
}

// Sets what snapshot() merges into each write besides the owner's configs. The open set is also
// the one that the next workspace sync compares with its list.
void DesktopOwner::keep_foreign_connections(std::vector<ConnectionConfig> kept, std::set<std::uint64_t> open) {
    foreign_ = std::move(kept);
    open_workspaces_ = std::move(open);
}

}  // namespace vantoril::connections
