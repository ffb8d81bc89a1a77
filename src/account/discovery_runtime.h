#pragma once
// Workspace discovery: one run brings this computer's standing at the
// directory service in step with the signed-in account (device identity,
// enrolment, availability, the workspaces the user chose to share, presence,
// the account's directory), journalling every change first. A worker thread
// runs them on command from the window's handle, repeats heartbeats when the
// lease asks (monotonic clock) and retries every 3 s while the service is
// unavailable. A generation number, raised by the
// handle when the account changes, makes stale runs and reports harmless.
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "account/directory_client.h"
#include "account/discovery_journal.h"
#include "account/login_runtime.h"

namespace vantoril::account {

enum class RunOutcome : std::uint8_t {
    Superseded = 0,
    SignedOut = 1,
    StorageUnavailable = 2,
    StorageConflict = 3,
    AuthenticationRequired = 4,
    MissingScope = 5,
    PermissionDenied = 6,
    DeviceRevoked = 7,
    TemporarilyUnavailable = 8,
    Invalid = 9,
    Conflict = 10,
    PresenceConflict = 11,
};
std::string_view run_outcome_text(RunOutcome outcome);
// The handle's "last outcome" after a successful run.
inline constexpr std::uint8_t kRunSucceeded = 12;

struct PublishedWorkspace {
    std::string display_name;
    std::uint64_t workspace_id = 0;
    bool operator==(const PublishedWorkspace&) const = default;
};

// Why the device identity could not be opened, read or kept.
enum class DeviceIdentityError : std::uint8_t {
    CredentialManagerFailure,
    LogonUnavailable,
    Conflict,  // the store's owner is held, or an identity is stored already
    Corrupt,   // the stored identity is damaged or not an identity
    Invalid,   // outside the bounds of an identity or of one entry
};
std::string_view device_identity_error_name(DeviceIdentityError error);

// Nothing stored, the identity, or why it could not be read.
using DeviceIdentityLoad = std::variant<std::monostate, DeviceIdentityMaterial, DeviceIdentityError>;

// Where the device identity is kept (the Secret Service in the program).
class DeviceIdentityStore {
public:
    virtual ~DeviceIdentityStore() = default;
    virtual DeviceIdentityLoad load() = 0;
    // Stores once: a second identity is refused as a conflict.
    virtual std::optional<DeviceIdentityError> store(const DeviceIdentityMaterial& identity) = 0;
};

class MemoryDeviceIdentityStore final : public DeviceIdentityStore {
public:
    DeviceIdentityLoad load() override {
        if (!identity_) return std::monostate{};
        return *identity_;
    }
    std::optional<DeviceIdentityError> store(const DeviceIdentityMaterial& identity) override {
        if (identity_) return DeviceIdentityError::Conflict;
        identity_ = identity;
        return std::nullopt;
    }

private:
    std::optional<DeviceIdentityMaterial> identity_;
};

// The program adds the device identity store and the journal path to a built configuration.
struct DiscoveryConfig {
    DiscoveryTransport transport;
    std::shared_ptr<DeviceIdentityStore> identities;
    std::filesystem::path journal_path;
};

// The configuration for the service at `origin`; none when the origin, display
// name or texts break the rules (https, no user, query or fragment, path "/").
// `ca_file`: a certificate authority a test trusts.
std::optional<DiscoveryConfig> build_discovery_config(const std::string& origin, const std::string& display_name,
                                                      const std::string& platform,
                                                      const std::string& client_version,
                                                      std::optional<std::string> ca_file);
// The origin that POLVANE_DISCOVERY_URL and POLVANE_DISCOVERY_SCOPES_READY
// choose, built by build_discovery_config; none: discovery is not configured.
std::optional<DiscoveryConfig> select_discovery_config(const std::optional<std::string>& url,
                                                       const std::optional<std::string>& scopes_ready,
                                                       const std::string& display_name, const std::string& platform,
                                                       const std::string& client_version,
                                                       std::optional<std::string> ca_file);

// Availability asked for by a command: off, on, or as the journal has it.
enum class AvailabilityChoice : std::uint8_t { Off = 0, On = 1, Unchanged = 2 };

struct SyncRequest {
    std::vector<PublishedWorkspace> workspaces;
    ProductApiSession session;
    std::uint64_t generation = 1;
    bool force_directory = false;
    bool heartbeat_only = false;
    AvailabilityChoice availability = AvailabilityChoice::Unchanged;
};

// What the workspace network needs to host: this computer's registration.
struct HostContext {
    std::string device_id;
    DeviceIdentityMaterial identity;
    std::string host_incarnation;
    std::vector<std::pair<std::uint64_t, std::string>> registrations;  // (workspace key, remote id)
    std::shared_ptr<ServerClockAnchor> anchor;
};

struct RunResult {
    std::optional<RunOutcome> failure;  // none: success
    std::string stage;
    std::string detail = "unspecified";
    bool presence_active = false;
    std::uint64_t heartbeat_delay_seconds = 0;
    std::optional<DirectoryCache> directory;  // on failure: the cached directory, when one is kept
};

std::string account_key_hex(const std::array<std::uint8_t, 32>& key);

// The connection id of a presence reconnect: "reconnect-" and the SHA-256 of
// the bytes in lower-case hexadecimal. It lives here rather than beside the
// transport's fragments because the peer network builds on this library.
std::string reconnect_request_id(std::string_view bytes);

// A request run under a product session: the reply, the service's refusal, or
// why the session could not be used.
template <class T>
using RunnerResult = std::variant<T, ServiceFailure, SessionFailure>;

// Runs `operation` with the session's token, renewed first when `margin_seconds` or less is left.
template <class T>
RunnerResult<T> run_with_product_session(const ProductApiSession& session, std::uint64_t margin_seconds,
                                         const std::function<ServiceResult<T>(const std::string& token)>& operation) {
    std::optional<ServiceResult<T>> reply;
    const auto refused =
        run_with_product_session(session, margin_seconds, [&](const std::string& token) { reply = operation(token); });
    if (refused) return *refused;
    if (auto* failure = std::get_if<ServiceFailure>(&*reply)) return *failure;
    return std::get<T>(std::move(*reply));
}

// One runner per directory request; each renews a token with 60 s or less left.
inline constexpr std::uint64_t kDiscoveryTokenMarginSeconds = 60;
RunnerResult<EnrollmentResult> run_enrollment(const ProductApiSession& session, const DiscoveryTransport& e,
                                              const DeviceIdentityMaterial& identity, const EnrollmentRequest& r);
RunnerResult<std::pair<std::uint64_t, bool>> run_availability_policy(const ProductApiSession& session,
                                                                     const DiscoveryTransport& e,
                                                                     const DeviceIdentityMaterial& identity,
                                                                     const AvailabilityRequest& r);
RunnerResult<std::optional<RegistrationRef>> run_registration_state(const ProductApiSession& session,
                                                                    const DiscoveryTransport& e,
                                                                    const DeviceIdentityMaterial& identity,
                                                                    const RegistrationStateRequest& r);
RunnerResult<std::variant<WorkspaceProjection, WithdrawalResult>> run_workspace_operation(
    const ProductApiSession& session, const DiscoveryTransport& e, const DeviceIdentityMaterial& identity,
    const WorkspaceOperationRequest& r);
RunnerResult<std::uint64_t> run_presence_start(const ProductApiSession& session, const DiscoveryTransport& e,
                                               const DeviceIdentityMaterial& identity, const PresenceRequest& r);
RunnerResult<std::uint64_t> run_presence_heartbeat(const ProductApiSession& session, const DiscoveryTransport& e,
                                                   const DeviceIdentityMaterial& identity, const PresenceRequest& r);
RunnerResult<std::uint64_t> run_presence_reconnect(const ProductApiSession& session, const DiscoveryTransport& e,
                                                   const DeviceIdentityMaterial& identity, const PresenceRequest& r);
RunnerResult<DirectoryCache> run_directory_fetch(const ProductApiSession& session, const DiscoveryTransport& e,
                                                 std::string_view own_device_id);

// One run after another, on one thread; it owns the loaded journal and identity.
class DiscoveryRunner {
public:
    // `generation`: the cell the handle raises; a run is current while it holds
    // the run's generation. None: every run is current.
    explicit DiscoveryRunner(DiscoveryConfig config,
                             std::shared_ptr<const std::atomic<std::uint64_t>> generation = nullptr);
    RunResult run_discovery_stages(const SyncRequest& request);
    // A full run that asks for availability on.
    RunResult run_discovery_stages(const ProductApiSession& session, const std::vector<PublishedWorkspace>& shared,
                  bool heartbeat_only);
    std::optional<HostContext> host_context(const ProductApiSession& session) const;
    const std::optional<DiscoveryJournal>& journal() const { return journal_; }

private:
    struct Stop {
        RunOutcome outcome;
        bool journal_write = false;  // a refused save: its report keeps no directory
    };
    // Runs one request through its session runner and stops the run on a failure.
    template <class T>
    T run_request(const SyncRequest& request, const std::function<RunnerResult<T>()>& runner);
    void check_current(const SyncRequest& request);
    void save();
    void record(JournalResult result);
    void load_identity();
    void enrollment_stage(const SyncRequest& request);
    void availability_stage(const SyncRequest& request, bool desired);
    void reconcile_stage(const SyncRequest& request);
    std::uint64_t presence_start_stage(const SyncRequest& request);
    std::uint64_t heartbeat_stage(const SyncRequest& request);
    DirectoryCache directory_stage(const SyncRequest& request);
    const EnrollmentIntent& enrolled() const;

    DiscoveryConfig config_;
    std::shared_ptr<const std::atomic<std::uint64_t>> generation_;
    std::optional<DiscoveryJournal> journal_;
    std::optional<DeviceIdentityMaterial> identity_;
    std::optional<std::array<std::uint8_t, 32>> account_key_;
    std::string key_;  // account key in hexadecimal
    std::string incarnation_, connection_id_;
    std::string stage_, detail_;
};

// The pause before a run that ended `temporarily_unavailable` runs again on its own.
inline constexpr std::chrono::seconds kDiscoveryRetryDelay{3};

// Status of the handle, as the views show it.
enum class DiscoveryStatus : std::uint8_t {
    NotConfigured = 0,
    SignedOut = 1,
    Starting = 2,
    Synchronizing = 4,
    Ready = 5,
    Degraded = 6,
    Revoked = 7,
    Unavailable = 8,
};

enum class DiscoveryActionKind : std::uint8_t { Refresh, Retry };
struct DiscoveryAction {
    DiscoveryActionKind kind = DiscoveryActionKind::Refresh;
    std::uint64_t generation = 0;
};

// What the discovery views read.
struct DiscoveryView {
    DiscoveryStatus status = DiscoveryStatus::NotConfigured;
    std::uint8_t last_outcome = 0;  // a RunOutcome code, or kRunSucceeded
    std::uint64_t generation = 1;
    std::string display_name;
    bool discovery_on = false;
    bool directory_present = false;
    std::uint64_t directory_confirmed_at = 0;
    std::vector<CachedDevice> devices;
    bool refresh_offered = false;
    bool retry_offered = false;
    bool busy = false;
};

struct DiscoveryChannels;

// The window-side half: driven every frame on the window thread; the worker
// thread runs the commands and sends reports back.
class DiscoveryHandle {
public:
    // Without a configuration no worker is started. `now` gives Unix seconds (none: unreadable).
    explicit DiscoveryHandle(std::optional<DiscoveryConfig> config,
                             std::function<std::optional<std::uint64_t>()> now = nullptr);
    ~DiscoveryHandle();
    DiscoveryHandle(const DiscoveryHandle&) = delete;
    DiscoveryHandle& operator=(const DiscoveryHandle&) = delete;

    // A new account's first run is sent by the next list update or poll.
    void refresh_discovery_session(const std::optional<ProductApiSession>& session);
    void update_published_workspaces(const std::vector<PublishedWorkspace>& workspaces);
    void poll_discovery_results();
    bool request_discovery_action(const DiscoveryAction& action);
    // One reply (a host context, or none) arrives on the returned cell; none at once
    // when no current session is held or the worker cannot take the request.
    struct HostContextReply;
    std::shared_ptr<HostContextReply> request_host_context();
    static std::optional<std::optional<HostContext>> take_host_context(HostContextReply& reply);

    const DiscoveryView& view() const { return view_; }
    // (workspace row key, display name) of the online workspaces on other devices.
    std::vector<std::pair<std::string, std::string>> viewer_targets() const;
    bool runtime_available() const { return runtime_available_; }

private:
    void send_discovery_command(AvailabilityChoice availability);
    void new_account(const std::optional<ProductApiSession>& session);
    void raise_generation();

    std::function<std::optional<std::uint64_t>()> now_;
    bool runtime_available_ = false;
    std::shared_ptr<std::atomic<std::uint64_t>> cell_;
    std::optional<ProductApiSession> session_;
    std::optional<std::array<std::uint8_t, 32>> account_key_;
    std::vector<PublishedWorkspace> published_;
    AvailabilityChoice requested_ = AvailabilityChoice::Unchanged;
    bool in_flight_ = false, pending_ = false, force_directory_ = false, heartbeat_due_ = false;
    // The other workspace hosts and status last said on standard error.
    std::optional<std::pair<std::size_t, DiscoveryStatus>> said_;
    std::optional<std::uint64_t> heartbeat_deadline_;
    DiscoveryView view_;
    std::shared_ptr<DiscoveryChannels> channels_;
    std::thread worker_;
};

// The handle of the application object; the worker starts when a configuration is given.
std::unique_ptr<DiscoveryHandle> new_discovery_handle(std::optional<DiscoveryConfig> config);

}  // namespace vantoril::account
