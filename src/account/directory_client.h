#pragma once
// The workspace directory and presence service: signed requests carrying a
// device proof, the endpoint operations, and the assembly of the account's
// directory from its paged listings.
#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "account/device_identity.h"
#include "account/directory_records.h"
#include "account/https_client.h"
#include "account/sign_in_request.h"

namespace vantoril::account {

// The service's time and the local monotonic instant at which it was seen.
class ServerClockAnchor {
public:
    void set(std::uint64_t server_ms, std::chrono::steady_clock::time_point at);
    std::optional<std::pair<std::uint64_t, std::chrono::steady_clock::time_point>> get() const;

private:
    mutable std::mutex mutex_;
    std::optional<std::pair<std::uint64_t, std::chrono::steady_clock::time_point>> value_;
};

// What every directory request needs: the service origin, the HTTP client
// settings, this computer's texts and the shared server clock anchor. The
// operations are the directory client's functions below, which take it first;
// there is one HTTPS implementation only, so no table of operations stands
// between them and their callers.
struct DiscoveryTransport {
    std::string origin;  // "https://host[:port]/"
    HttpClientSettings http;
    std::string display_name;
    std::string platform;  // "linux" on this platform
    std::string client_version;
    std::uint16_t protocol_version = 1;
    std::shared_ptr<ServerClockAnchor> anchor = std::make_shared<ServerClockAnchor>();
    RandomSource random;
};

// The body of a failed directory reply; unknown keys skipped. Only `error` is used.
struct ErrorWire {
    std::string error;
    std::string message;
    std::optional<std::uint64_t> current_revision;
};
const json::RecordDesc& json_record(ErrorWire*);
Result<ErrorWire> read_error_wire(std::string_view body);

// The failure kind of a reply whose status is not the expected one; a body that
// does not read as an ErrorWire carries no error code.
ServiceFailure classify_http_failure(long status, std::string_view body);

// Sends the request and reads its reply: a body over 262,144 bytes is an
// invalid response, a failure while sending or reading is transport_ambiguous.
ServiceResult<HttpResponse> read_limited_body(const DiscoveryTransport& transport, const HttpRequest& request);

ServiceResult<HttpRequest> build_bearer_request(const DiscoveryTransport& transport, std::string_view method,
                                                std::string_view path, std::string_view access_token);
ServiceResult<HttpRequest> build_signed_request(const DiscoveryTransport& transport, std::string_view method,
                                                std::string_view path, std::string_view access_token,
                                                const DeviceIdentityMaterial& identity, std::string_view device_id,
                                                std::string body, std::uint64_t timestamp);

// Device records of the service.
struct DeviceProjection {
    std::string id;
    std::string display_name;
    std::string platform;
    std::string client_version;
    std::uint64_t revision = 0;
    bool revoked = false;
    bool online = false;
    bool availability_enabled = false;
    std::uint64_t policy_revision = 0;
    bool operator==(const DeviceProjection&) const = default;
};
const json::RecordDesc& json_record(DeviceProjection*);
const json::RecordDesc& json_record(Page<DeviceProjection>*);
// A listing page's body; unknown keys refused, only white space after the value.
Result<Page<DeviceProjection>> read_device_page(std::string_view body);
Result<Page<WorkspaceProjection>> read_workspace_page(std::string_view body);
// A reconcile reply's body.
Result<WorkspaceProjection> read_workspace_projection(std::string_view body);

struct EnrollmentResult {
    DeviceProjection device;
    EnrollmentStatus enrollment_status = EnrollmentStatus::Created;
    std::uint64_t server_time_ms = 0;
};
const json::RecordDesc& json_record(EnrollmentResult*);
Result<EnrollmentResult> read_enrollment_result(std::string_view body);

struct AvailabilityPolicyResult {
    std::string device_id;
    bool enabled = false;
    std::uint64_t policy_revision = 0;
    std::uint64_t withdrawn_workspace_count = 0;
    std::uint64_t server_time_ms = 0;
};
const json::RecordDesc& json_record(AvailabilityPolicyResult*);
Result<AvailabilityPolicyResult> read_availability_policy_result(std::string_view body);

struct PresenceLease {
    std::uint64_t server_time_ms = 0;
    std::uint64_t lease_expires_at_ms = 0;
    std::uint64_t heartbeat_after_ms = 0;
};
const json::RecordDesc& json_record(PresenceLease*);
// A presence reply's body; unknown keys refused, only white space after the value.
Result<PresenceLease> read_presence_lease(std::string_view body);
// The whole seconds until the next heartbeat (rounded up); none for a lease that
// breaks its rules (no wait, no lifetime, or a wait that outlasts the lease).
std::optional<std::uint64_t> presence_heartbeat_seconds(const PresenceLease& lease);

struct WithdrawalResult {
    std::string workspace_id;
    std::uint64_t registration_revision = 0;
    std::uint64_t revoked_through_revision = 0;
    std::uint64_t server_time_ms = 0;
};
const json::RecordDesc& json_record(WithdrawalResult*);
Result<WithdrawalResult> read_withdrawal_result(std::string_view body);

// A workspace's registration at the directory: its id and registration revision.
struct WithdrawnRegistration {
    std::string id;
    std::uint64_t revision = 0;
};
const json::RecordDesc& json_record(WithdrawnRegistration*);

// The reply to the registration-state query, echoing the query's keys.
struct RegistrationStateResponse {
    std::string device_id;
    std::string local_workspace_ref;
    std::uint64_t policy_revision = 0;
    std::optional<WithdrawnRegistration> workspace;
};
const json::RecordDesc& json_record(RegistrationStateResponse*);
Result<RegistrationStateResponse> read_registration_state_response(std::string_view body);

// The account's directory as discovery keeps it and the views show it.
struct CachedWorkspace {
    std::string row_key;
    std::string display_name;
    DevicePresence presence = DevicePresence::Offline;
    bool operator==(const CachedWorkspace&) const = default;
};
const json::RecordDesc& json_record(CachedWorkspace*);
struct CachedDevice {
    std::string row_key;
    std::string display_name;
    bool is_this_computer = false;
    DevicePresence presence = DevicePresence::Offline;
    std::vector<CachedWorkspace> workspaces;
    bool operator==(const CachedDevice&) const = default;
};
const json::RecordDesc& json_record(CachedDevice*);
struct DirectoryCache {
    std::uint64_t confirmed_at_epoch_seconds = 0;
    std::vector<CachedDevice> devices;
    bool operator==(const DirectoryCache&) const = default;
};
const json::RecordDesc& json_record(DirectoryCache*);

struct PresenceRequest {
    std::string device_id, incarnation, connection_id;
};
struct AvailabilityRequest {
    std::string device_id, operation_id;
    std::uint64_t expected_policy_revision = 0;
    bool enabled = false;
};
struct EnrollmentRequest {
    std::string operation_id, display_name;
};
struct WorkspaceOperationRequest {
    std::string operation_id, host_device_id, installation_id;
    std::uint64_t workspace_key = 0;
    std::string display_name;
    std::uint64_t policy_revision = 0;
    std::optional<std::uint64_t> expected_revision;
    std::optional<std::string> remote_workspace_id;
    bool withdraw = false;
};

struct RegistrationStateRequest {
    std::string device_id, installation_id;
    std::uint64_t workspace_key = 0;
    std::uint64_t policy_revision = 0;
};

// Compact request bodies, keys in the service's order. A text that is not UTF-8
// would make the body unreadable: invalid_response, and nothing is sent.
ServiceResult<std::string> write_presence_body(const PresenceRequest& r);
ServiceResult<std::string> write_availability_body(const AvailabilityRequest& r);
ServiceResult<std::string> write_enroll_body(const EnrollmentRequest& r, std::string_view public_key,
                                             std::string_view platform, std::string_view client_version);
ServiceResult<std::string> write_registration_state_body(const RegistrationStateRequest& r);
// `expectedRevision` comes last, and only when the request has one.
ServiceResult<std::string> write_reconcile_body(const WorkspaceOperationRequest& r, std::uint16_t protocol_version);
ServiceResult<std::string> write_withdraw_body(const WorkspaceOperationRequest& r);

// Each reads the reply with the body limit and classifies other statuses.
ServiceResult<EnrollmentResult> enroll_device(const DiscoveryTransport& e, std::string_view token,
                                              const DeviceIdentityMaterial& identity, const EnrollmentRequest& r);
ServiceResult<std::pair<std::uint64_t, bool>> send_availability_policy(const DiscoveryTransport& e,
                                                                       std::string_view token,
                                                                       const DeviceIdentityMaterial& identity,
                                                                       const AvailabilityRequest& r);
// The service's registration of one workspace: {id, revision}, or none when it holds none.
struct RegistrationRef {
    std::string id;
    std::uint64_t revision = 0;
    bool operator==(const RegistrationRef&) const = default;
};
// The registration of a registration-state reply: an id of 1-128 bytes and a
// non-zero revision, else invalid_response.
ServiceResult<RegistrationRef> check_registration_reference(const WithdrawnRegistration& workspace);
ServiceResult<std::optional<RegistrationRef>> check_registration_state(const DiscoveryTransport& e,
                                                                       std::string_view token,
                                                                       const DeviceIdentityMaterial& identity,
                                                                       const RegistrationStateRequest& r);
ServiceResult<std::variant<WorkspaceProjection, WithdrawalResult>> send_workspace_operation(
    const DiscoveryTransport& e, std::string_view token, const DeviceIdentityMaterial& identity,
    const WorkspaceOperationRequest& r);
// The presence call on one path: signed POST, lease checks, clock anchor; the
// heartbeat delay in whole seconds.
ServiceResult<std::uint64_t> run_presence_request(const DiscoveryTransport& e, std::string_view path,
                                                  std::string_view token, const DeviceIdentityMaterial& identity,
                                                  const PresenceRequest& r);
ServiceResult<std::uint64_t> send_presence_start(const DiscoveryTransport& e, std::string_view token,
                                                 const DeviceIdentityMaterial& identity, const PresenceRequest& r);
ServiceResult<std::uint64_t> send_presence_heartbeat(const DiscoveryTransport& e, std::string_view token,
                                                     const DeviceIdentityMaterial& identity,
                                                     const PresenceRequest& r);
ServiceResult<std::uint64_t> send_presence_reconnect(const DiscoveryTransport& e, std::string_view token,
                                                     const DeviceIdentityMaterial& identity,
                                                     const PresenceRequest& r);
ServiceResult<DirectoryCache> fetch_directory(const DiscoveryTransport& e, std::string_view token,
                                              std::string_view own_device_id);

}  // namespace vantoril::account
