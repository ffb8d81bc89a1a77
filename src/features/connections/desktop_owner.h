#pragma once
// The window's owner of every application connection: the configurations of
// all workspaces, one runtime per workspace, the registrations, the admitted
// agent generations and the bookkeeping of the background jobs that do all
// slow work. Only the window thread touches it; it never waits on a sidecar,
// a file or the host: jobs run on their own threads and report over one
// channel that the drain empties, at most 16 outcomes a frame.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "applications/connection_records.h"
#include "applications/host_discovery.h"
#include "applications/sidecar/application_runtime.h"
#include "applications/sidecar/runtime_location.h"
#include "base/channel.h"
#include "json/value.h"

namespace vantoril::connections {

using applications::AppResult;
using applications::ApplicationFailure;
using applications::ApplicationRuntime;
using applications::ConnectionConfig;
using applications::ConnectionKey;
using applications::ConnectionSummary;
using applications::OutcomeClass;
using applications::StatusEvent;

inline constexpr std::size_t kJobLimit = 32;
inline constexpr std::size_t kDrainLimit = 16;
inline constexpr std::size_t kPersistenceLimit = 96;
inline constexpr std::size_t kStatusEventLimit = 128;
inline constexpr std::size_t kPollFailureLimit = 16;
inline constexpr std::chrono::seconds kRequestTimeout{30};
inline constexpr std::chrono::milliseconds kPollInterval{500};
inline constexpr std::chrono::seconds kDiscoveryInterval{3};
// The caller the owner's polls and the page use when no agent runs: an ID
// that no agent is ever given, so no real agent's grants or denials apply.
inline constexpr std::uint64_t kOwnerCallerId = ~std::uint64_t{0};
inline constexpr std::string_view kOwnerCallerName = "Quarryden owner";

using EffectResult = AppResult<json::Value>;

struct OwnerOperation {
    enum class Kind : std::uint8_t { Pair, Reconnect, Disconnect, Forget, CloseSession, Deny, Remove, Regrant };
    Kind kind = Kind::Reconnect;
    std::string connection_id;
    std::uint64_t agent_id = 0;  // the agent operations'
    // Pair only; the token is handed to the job and never stored.
    std::string endpoint;
    std::string token;
    std::optional<std::string> expiry_label;
};
std::string_view operation_label(OwnerOperation::Kind kind);
bool operation_targets_agent(OwnerOperation::Kind kind);
bool operation_persists(OwnerOperation::Kind kind);

// "desktop-", the first 12 letters and digits of the label, "-", the number.
std::string owner_request_id(std::string_view label, std::uint64_t number);

// Serves the persisting operations of one registration in version order.
struct OperationGate {
    std::mutex mutex;
    std::condition_variable turn;
    std::uint64_t next = 1;
};

struct RegistrationAuthority {
    std::shared_ptr<OperationGate> gate = std::make_shared<OperationGate>();
    std::uint64_t incarnation = 0;
    std::uint64_t operation_version = 1;  // the next persisting operation's
    std::map<std::uint64_t, std::uint64_t> agent_access_versions;
};

// The effect of one operation on the workspace's runtime; blocks.
EffectResult execute_owner_operation(ApplicationRuntime& runtime, const ConnectionConfig& config,
                                     const OwnerOperation& operation, std::string_view request_id);
// Waits until the gate serves `version`, runs the effect, then serves the next.
EffectResult wait_at_operation_gate(OperationGate& gate, std::uint64_t version, ApplicationRuntime& runtime,
                                    const ConnectionConfig& config, const OwnerOperation& operation,
                                    std::string_view request_id);

struct AgentPresence {
    std::uint64_t workspace_id = 0;
    std::uint64_t agent_id = 0;
    std::uint64_t generation = 0;
    bool live = false;
};

enum class JobKind : std::uint8_t { OwnerOperation, Lifecycle, AgentTool, OwnerPoll, Persistence };

struct Completion {
    std::uint64_t job_id = 0;
    EffectResult result = json::Value();
};

// What every job (but a discovery run) sends once, when it ends.
struct OutcomeRecord {
    std::uint64_t job_id = 0;
    JobKind kind = JobKind::OwnerOperation;
    std::uint64_t workspace_id = 0;
    std::string connection_id;
    std::string label;
    bool targets_agent = false;
    std::uint64_t agent_id = 0;
    bool persists = false;
    std::uint64_t operation_version = 0;
    std::uint64_t incarnation = 0;
    std::string request_id;  // none for a persistence job
    EffectResult result = json::Value();
    std::optional<std::vector<ConnectionSummary>> connections;  // an owner poll's
    std::vector<applications::QueuedFailure> failures;            // an owner poll's
};

struct LifecycleKey {
    std::uint64_t workspace_id = 0;
    std::string connection_id;
    std::string label;
    std::optional<std::uint64_t> agent_id;
    std::optional<std::string> session_id;
    auto operator<=>(const LifecycleKey&) const = default;
};

struct PersistenceRequest {
    std::uint64_t workspace_id = 0;
    std::optional<std::string> connection_id;
    std::string label;
    std::optional<Completion> completion;
    std::string failure_message;
    std::vector<ConnectionConfig> snapshot;
};
// The failure message of a registry write for the label.
std::string persistence_failure_message(std::string_view label);

// A status event for a job's result: a failure's text and class, or for a
// value its "outcome" member (completed when absent or unknown) with
// "Application <label> completed".
StatusEvent outcome_event(std::uint64_t workspace_id, std::string_view connection_id, std::string_view label,
                          const EffectResult& result);
// The status events of one workspace, oldest first: references into the ring.
std::vector<const StatusEvent*> collect_workspace_connection_events(const std::deque<StatusEvent>& events,
                                                                    std::uint64_t workspace_id);

// Copies of the ring's events of one workspace, oldest first.
std::vector<StatusEvent> collect_connection_entries_of_owner(const std::deque<StatusEvent>& ring,
                                                             std::uint64_t workspace_id);

class DesktopOwner;

// The owner at start: the registry file in `config_dir` (none: nothing is read
// or written), the runtime location and its artifact check, one runtime for
// each workspace, and the file's connections registered with them. Never fails:
// problems become the startup or artifact error.
std::unique_ptr<DesktopOwner> load_application_connections(const std::vector<std::uint64_t>& workspace_ids,
                                                           const std::optional<std::filesystem::path>& config_dir,
                                                           const applications::RuntimeLocation& location,
                                                           bool discovery_enabled);

class DesktopOwner {
public:
    // A `packaged` location is checked again before every connect.
    DesktopOwner(std::optional<std::filesystem::path> registry_path, applications::RuntimeLocation location,
                 std::optional<std::string> artifact_error, bool discovery_enabled, bool packaged = false);
    ~DesktopOwner();
    DesktopOwner(const DesktopOwner&) = delete;
    DesktopOwner& operator=(const DesktopOwner&) = delete;

    // ---- entry points ----
    AppResult<void> add_application_connection(ConnectionConfig config);
    // The job ID of the dispatched operation, or the refusal.
    AppResult<std::uint64_t> run_application_owner_operation(std::uint64_t workspace_id, OwnerOperation operation);
    void shutdown_application_runtime();

    // ---- per frame, in this order ----
    void sync_application_workspaces(const std::vector<std::uint64_t>& workspace_ids);
    void reconcile_agent_presence(const std::vector<AgentPresence>& agents);
    void poll_application_connections();
    // The finished jobs' results, in the order drained; at most 16.
    std::vector<std::pair<std::uint64_t, EffectResult>> drain_owner_outcomes(std::size_t budget = kDrainLimit);

    // The job ID of the agent's tool call, or the refusal.
    AppResult<std::uint64_t> submit_application_tool_call(std::uint64_t workspace_id, std::uint64_t agent_id,
                                                          std::string display_name, std::string_view tool_name,
                                                          std::string tool_call_id, json::Value arguments);

    // ---- what the page and the window read ----
    const std::optional<std::string>& artifact_error() const { return artifact_error_; }
    const std::optional<std::string>& startup_error() const { return startup_error_; }
    bool shutting_down() const { return shutting_down_; }
    // Deferred, in-flight and queued work, less the in-flight polls.
    std::size_t pending_work_count() const;
    // The same without the subtraction: the window repaints and waits for it.
    std::size_t background_work_count() const;
    std::vector<ConnectionConfig> workspace_configs(std::uint64_t workspace_id) const;
    const ConnectionSummary* connection_status(std::uint64_t workspace_id, std::string_view connection_id) const;
    const std::deque<StatusEvent>& status_events() const { return events_; }
    const std::optional<applications::DiscoveredHost>& discovered_host() const { return discovered_host_; }
    const std::optional<std::filesystem::path>& registry_path() const { return registry_path_; }
    const std::map<ConnectionKey, ConnectionConfig>& configs() const { return configs_; }
    const std::map<ConnectionKey, RegistrationAuthority>& registrations() const { return registrations_; }
    const std::map<std::uint64_t, applications::GenerationAuthority>& generation_authorities() const {
        return authorities_;
    }
    const std::map<std::uint64_t, AgentPresence>& presence() const { return presence_; }
    std::shared_ptr<ApplicationRuntime> runtime(std::uint64_t workspace_id) const;
    std::size_t in_flight_jobs() const { return in_flight_.size(); }
    std::size_t deferred_lifecycle_jobs() const { return deferred_.size(); }
    std::size_t queued_registry_writes() const { return persistence_queue_.size(); }
    // Records sent and not yet drained.
    std::size_t finished_jobs() const { return results_->size(); }
    // Sessions open on any connection; connections connecting or connected.
    bool has_live_session() const;
    bool has_live_connection() const;
    // A lifecycle or owner operation ended and the statuses the page shows
    // wait for the polls after it: the window keeps drawing until they came.
    bool awaits_status_poll() const { return status_polls_owed_ > 0; }

    // ---- start-up (the load) ----
    void set_startup_error(std::string text) { startup_error_ = std::move(text); }
    // Registers a connection read from the file: its runtime must exist.
    AppResult<void> register_owner_connection(const ConnectionConfig& config);
    void insert_loaded_config(ConnectionConfig config);
    void add_runtime(std::uint64_t workspace_id, std::shared_ptr<ApplicationRuntime> runtime);
    // Connections of the file whose workspace is not among the settings': kept
    // in every later write.
    void keep_foreign_connections(std::vector<ConnectionConfig> kept, std::set<std::uint64_t> open_workspaces);

    // Tests: instants and limits.
    void set_next_poll(std::chrono::steady_clock::time_point at) { next_poll_ = at; }
    void set_registration_counter(std::uint64_t next) { registration_counter_ = next; }
    void add_persistence_reservations(std::size_t n) { reservations_ += n; }

private:
    struct LifecycleJob {
        LifecycleKey key;
        OwnerOperation operation;
        std::string request_id;
        std::shared_ptr<ApplicationRuntime> runtime;
        std::optional<ConnectionConfig> config;             // an operation's effect
        std::optional<applications::SessionRef> session;  // or a superseded session to close
        std::uint64_t incarnation = 0;
    };

    // A superseded session's close, or the operation's effect without gate.
    static EffectResult run_lifecycle_job(const LifecycleJob& job);

    std::uint64_t next_sequence() { return sequence_->fetch_add(1); }
    std::size_t persistence_load() const {
        return (persistence_running_ ? 1 : 0) + persistence_queue_.size() + reservations_;
    }
    // Starts `body` on its own thread under a fresh job ID; a body that ends
    // without a record (or a thread that cannot start) reports a failure, so
    // its slot comes back.
    std::uint64_t start_job(OutcomeRecord identity, std::function<void(OutcomeRecord&)> body);
    void admit_lifecycle_job(LifecycleJob job);
    void spawn_lifecycle_job(LifecycleJob job);
    void cleanup_connection_lifecycle(std::uint64_t workspace_id, OwnerOperation operation);
    void admit_deferred_background_work();
    // Nothing, or the completion answered with the saturation failure.
    std::optional<Completion> enqueue_metadata_persistence(std::uint64_t workspace_id,
                                                           std::optional<std::string> connection_id,
                                                           std::string label, std::optional<Completion> completion);
    void record_application_outcome(std::uint64_t workspace_id, std::string_view connection_id,
                                    std::string_view label, const EffectResult& result);
    void append_event(StatusEvent event);
    void remove_agent(std::uint64_t agent_id);
    std::vector<ConnectionConfig> snapshot() const;
    applications::SidecarLaunch sidecar_launch() const;

    std::optional<std::filesystem::path> registry_path_;
    applications::RuntimeLocation location_;
    bool packaged_ = false;
    std::optional<std::string> artifact_error_;
    std::optional<std::string> startup_error_;
    bool discovery_enabled_ = true;

    // A job stays in flight until its record is drained, so a bound of the job
    // limit never makes a job wait to report.
    std::shared_ptr<base::Channel<OutcomeRecord>> results_ = std::make_shared<base::Channel<OutcomeRecord>>(kJobLimit);
    std::shared_ptr<std::atomic<std::uint64_t>> sequence_ = std::make_shared<std::atomic<std::uint64_t>>(1);

    std::set<std::uint64_t> in_flight_;
    std::map<LifecycleKey, LifecycleJob> deferred_;
    std::deque<PersistenceRequest> persistence_queue_;
    bool persistence_running_ = false;
    std::optional<PersistenceRequest> running_persistence_;
    std::size_t reservations_ = 0;
    std::map<std::uint64_t, std::uint64_t> in_flight_polls_;  // workspace -> job
    std::deque<StatusEvent> events_;

    std::shared_ptr<base::Channel<std::optional<applications::DiscoveredHost>>> discovery_run_;
    std::optional<applications::DiscoveredHost> discovered_host_;
    std::chrono::steady_clock::time_point next_discovery_;
    std::chrono::steady_clock::time_point next_poll_;

    std::map<ConnectionKey, ConnectionConfig> configs_;
    std::map<ConnectionKey, RegistrationAuthority> registrations_;
    std::uint64_t registration_counter_ = 1;
    std::map<std::uint64_t, std::shared_ptr<ApplicationRuntime>> runtimes_;
    std::map<ConnectionKey, ConnectionSummary> statuses_;
    // Poll results still to come before the statuses show the last operation's effect.
    int status_polls_owed_ = 0;
    std::map<ConnectionKey, std::chrono::steady_clock::time_point> last_attempts_;
    std::map<std::uint64_t, AgentPresence> presence_;
    std::map<std::uint64_t, applications::GenerationAuthority> authorities_;
    std::vector<ConnectionConfig> foreign_;
    std::set<std::uint64_t> open_workspaces_;
    bool shutting_down_ = false;
};

}  // namespace vantoril::connections
