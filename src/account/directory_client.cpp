/*
 * Speaks the directory service's JSON protocol: it writes request bodies, signs them with the
 * device identity, sends them and turns replies into checked records or a ServiceFailure. A signed
 * call runs from body writer through signed_call and a status check to the parse, and several
 * calls then compare the reply with what was asked. The two directory lists carry just the bearer
 * token and are read page by page. Presence and list replies also move the shared clock anchor, so
 * e.anchor must be set for them. The first failure ends a call; nothing is retried here.
 */
#include "account/directory_client.h"

#include <algorithm>
#include <limits>
#include <map>

#include "account/discovery_journal.h"
#include "base/clock.h"
#include "base/utf8.h"
#include "json/record.h"
#include "json/writer.h"

namespace vantoril::account {
namespace {

using Clock = std::chrono::steady_clock;
// In bytes, for one reply body; read_limited_body puts it into the client settings of each
// request.
constexpr std::size_t kReplyLimit = 262144;

// Goes with the "limit=100" that fetch_list writes into its query, so the two have to change
// together.
constexpr std::size_t kPageLimit = 100;
// Counts the items of a whole list over all its pages: pages of 100 and 28 fit, 100 and 29 are
// refused.
constexpr std::size_t kListLimit = 128;
// Ends a listing whose offsets keep growing while its pages bring few or no items, which
// kListLimit would not stop.
constexpr int kPagesPerList = 32;


// The comparison subtracts instead of adding, so it cannot overflow itself. A sum past the largest
// value stays at that value and does not wrap round to an early time.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
    return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

// The steady clock does not run backwards, so for an earlier start the count is not negative and
// the cast keeps its value. Fractions of a millisecond are dropped.
std::uint64_t elapsed_ms(Clock::time_point since) {
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count());
}

// A reply body that does not read as the expected record is an invalid response.
template <class T>
ServiceResult<T> read_reply(Result<T> read) {
    // The parser's own error is dropped here; callers get just the failure class.
    if (!read) return ServiceFailure::InvalidResponse;
    return std::move(*read);
}

// Builds the proof at the moment of sending, with the current time in whole seconds and a new
// nonce, so a repeated call is signed afresh. A failure while building returns before anything is
// sent.
ServiceResult<HttpResponse> signed_call(const DiscoveryTransport& e, std::string_view method, std::string_view path,
                                        std::string_view token, const DeviceIdentityMaterial& identity,
                                        std::string_view device_id, std::string body) {
    auto request = build_signed_request(e, method, path, token, identity, device_id, std::move(body),
                                        base::now_unix_seconds());
    if (auto* failure = std::get_if<ServiceFailure>(&request)) return *failure;
    return read_limited_body(e, std::get<HttpRequest>(request));
}

// Installation "abc" and key 7 give "abc:7". The request bodies and the check of the echoed
// reference both use this, so the two sides keep the same form.
std::string local_workspace_ref(const std::string& installation_id, std::uint64_t key) {
    return installation_id + ":" + std::to_string(key);
}

}  // namespace

std::string_view service_failure_text(ServiceFailure f) {
    switch (f) {
    case ServiceFailure::AuthenticationRequired: return "authentication_required";
    case ServiceFailure::MissingScope: return "missing_scope";
    case ServiceFailure::PermissionDenied: return "permission_denied";
    case ServiceFailure::DeviceRevoked: return "device_revoked";
    case ServiceFailure::Http429Or5xx: return "http_429_or_5xx";
    case ServiceFailure::InvalidResponse: return "invalid_response";
    case ServiceFailure::PresenceConflict: return "presence_conflict";
    case ServiceFailure::TransportAmbiguous: return "transport_ambiguous";
    }
    // Reached for a number that is none of the enumerators. The switch has no default, which lets
    // a compiler warn when a new failure has no text.
    return "invalid_response";
}

// The server time and the local instant belong together and are replaced under one lock, so a
// reader does not pair the time of one reply with the instant of another.
void ServerClockAnchor::set(std::uint64_t server_ms, Clock::time_point at) {
    std::lock_guard lock(mutex_);
    value_ = std::make_pair(server_ms, at);
}

// Returns a copy, which stays valid after the lock is released; empty until the first set.
std::optional<std::pair<std::uint64_t, Clock::time_point>> ServerClockAnchor::get() const {
    std::lock_guard lock(mutex_);
    return value_;
}

// Unknown keys are skipped, so an error reply may carry more details and still give its code.
const json::RecordDesc& json_record(ErrorWire*) {
    using R = ErrorWire;
    static const json::FieldDesc fields[] = {
        json::field<&R::error>("error"),
        json::field<&R::message>("message"),
        json::field<&R::current_revision>("currentRevision", json::kOptional),
    };
    static const json::RecordDesc desc{"struct ErrorWire", fields, true};
    return desc;
}

Result<ErrorWire> read_error_wire(std::string_view body) { return json::read_record_from_bytes<ErrorWire>(body); }

// The body matters for 403 alone, where "missing_scope" and "revoked" are singled out and the rest
// is PermissionDenied. Otherwise the status decides: 503 gives Http429Or5xx and 404 gives
// InvalidResponse. Callers come here with a status they did not expect, so a 204 where 200 was
// required is an InvalidResponse as well.
ServiceFailure classify_http_failure(long status, std::string_view body) {
    if (status == 401) return ServiceFailure::AuthenticationRequired;
    if (status == 403) {
        // A body that does not read as an ErrorWire carries no code.
        auto error = read_error_wire(body);
        if (error && error->error == "missing_scope") return ServiceFailure::MissingScope;
        if (error && error->error == "revoked") return ServiceFailure::DeviceRevoked;
        return ServiceFailure::PermissionDenied;
    }
    if (status == 409) return ServiceFailure::PresenceConflict;
    if (status == 429 || (status >= 500 && status <= 599)) return ServiceFailure::Http429Or5xx;
    return ServiceFailure::InvalidResponse;
}

// The HTTP client sends the request and reads its reply in one call, so the
// body limit is handed to it and an over-long body ends the read.
ServiceResult<HttpResponse> read_limited_body(const DiscoveryTransport& e, const HttpRequest& request) {
    // The settings are copied, so the limit applies to this call and leaves the shared transport
    // as it was.
    HttpClientSettings http = e.http;
    http.body_limit = kReplyLimit;
    auto sent = send_http_request(http, request);
    // An over-long body proves that the service answered, so it counts as a bad reply. After the
    // other failures it may be unknown whether the service acted on the request, and they are
    // reported as ambiguous.
    if (auto* failure = std::get_if<HttpFailure>(&sent))
        return *failure == HttpFailure::Oversized ? ServiceFailure::InvalidResponse : ServiceFailure::TransportAmbiguous;
    return std::get<HttpResponse>(std::move(sent));
}

ServiceResult<HttpRequest> build_bearer_request(const DiscoveryTransport& e, std::string_view method,
                                                std::string_view path, std::string_view token) {
    // An empty token, or one with white space in it, cannot form a proper Authorization value. It
    // is treated like a missing sign-in, before a request is made.
    if (token.empty() || std::any_of(token.begin(), token.end(), [](char c) {
            return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
        }))
        return ServiceFailure::AuthenticationRequired;
    while (!path.empty() && path.front() == '/') path.remove_prefix(1);
    HttpRequest request;
    request.method = std::string(method);
    // Leading slashes have been taken off the path, so "/v1/devices" is appended as "v1/devices"
    // and e.origin has to end with the slash itself.
    request.url = e.origin + std::string(path);
    if (!parse_url(request.url)) return ServiceFailure::InvalidResponse;
    request.headers.emplace_back("Authorization", "Bearer " + std::string(token));
    return request;
}

ServiceResult<HttpRequest> build_signed_request(const DiscoveryTransport& e, std::string_view method,
                                                std::string_view path, std::string_view token,
                                                const DeviceIdentityMaterial& identity, std::string_view device_id,
                                                std::string body, std::uint64_t timestamp) {
    // A time of 0 is refused before a nonce is drawn or the key is used.
    if (timestamp == 0) return ServiceFailure::InvalidResponse;
    std::array<std::uint8_t, 16> nonce_bytes{};
    // Without a working random source the call ends here; otherwise the all-zero buffer would
    // become the nonce.
    if (!e.random || !e.random(nonce_bytes)) return ServiceFailure::InvalidResponse;
    const std::string nonce = encode_base64url(nonce_bytes);
    // The digests bind the proof to this body and this token, so changing either after signing
    // would break it. The path is signed as the caller wrote it, with its leading slash, and not
    // as it appears in the built URL.
    const std::string text = build_device_proof_text(method, path, sha256_bytes(body), sha256_bytes(token), device_id,
                                                     timestamp, nonce);
    auto signature = sign_with_device_identity(identity, text);
    if (!signature) return ServiceFailure::InvalidResponse;
    // The token is checked after signing, so when both the identity and the token are unusable the
    // caller sees InvalidResponse and not AuthenticationRequired.
    auto request = build_bearer_request(e, method, path, token);
    if (auto* failure = std::get_if<ServiceFailure>(&request)) return *failure;
    HttpRequest& r = std::get<HttpRequest>(request);
    r.headers.emplace_back("Content-Type", "application/json");
    r.headers.emplace_back("X-Polvane-Device", std::string(device_id));
    r.headers.emplace_back("X-Polvane-Proof-Timestamp", std::to_string(timestamp));
    r.headers.emplace_back("X-Polvane-Proof-Nonce", nonce);
    r.headers.emplace_back("X-Polvane-Proof", encode_base64url(*signature));
    // A carriage return or line feed in a value would end its header line and begin another. The
    // device id and the token come from the caller; the names are constants and are not checked.
    for (const auto& [name, value] : r.headers)
        if (value.find_first_of("\r\n") != std::string::npos) return ServiceFailure::TransportAmbiguous;
    // Moved only now because the digest above had to read it; the bytes sent are the bytes that
    // were hashed.
    r.body = std::move(body);
    return request;
}

// No optional field and no skipping of unknown keys: a device that lacks a key or carries an extra
// one makes the whole reply unreadable.
const json::RecordDesc& json_record(DeviceProjection*) {
    using D = DeviceProjection;
    static const json::FieldDesc fields[] = {
        json::field<&D::id>("id"),
        json::field<&D::display_name>("displayName"),
        json::field<&D::platform>("platform"),
        json::field<&D::client_version>("clientVersion"),
        json::field<&D::revision>("revision"),
        json::field<&D::revoked>("revoked"),
        json::field<&D::online>("online"),
        json::field<&D::availability_enabled>("availabilityEnabled"),
        json::field<&D::policy_revision>("policyRevision"),
    };
    static const json::RecordDesc desc{"struct DeviceProjection", fields};
    return desc;
}

const json::RecordDesc& json_record(EnrollmentResult*) {
    using R = EnrollmentResult;
    static const json::FieldDesc fields[] = {
        json::field<&R::device>("device"),
        json::field<&R::enrollment_status>("enrollmentStatus"),
        json::field<&R::server_time_ms>("serverTimeMs"),
    };
    // Strict like the device it carries: a key the service does not define is refused.
    static const json::RecordDesc desc{"struct EnrollmentResult", fields};
    return desc;
}

Result<EnrollmentResult> read_enrollment_result(std::string_view body) {
    return json::read_record_from_bytes<EnrollmentResult>(body);
}

Result<Page<DeviceProjection>> read_device_page(std::string_view body) {
    return json::read_record_from_bytes<Page<DeviceProjection>>(body);
}

Result<Page<WorkspaceProjection>> read_workspace_page(std::string_view body) {
    return json::read_record_from_bytes<Page<WorkspaceProjection>>(body);
}

Result<WorkspaceProjection> read_workspace_projection(std::string_view body) {
    return json::read_record_from_bytes<WorkspaceProjection>(body);
}

// All five fields are required, even withdrawnWorkspaceCount and serverTimeMs, which
// send_availability_policy does not pass on.
const json::RecordDesc& json_record(AvailabilityPolicyResult*) {
    using R = AvailabilityPolicyResult;
    static const json::FieldDesc fields[] = {
        json::field<&R::device_id>("deviceId"),
        json::field<&R::enabled>("enabled"),
        json::field<&R::policy_revision>("policyRevision"),
        json::field<&R::withdrawn_workspace_count>("withdrawnWorkspaceCount"),
        json::field<&R::server_time_ms>("serverTimeMs"),
    };
    static const json::RecordDesc desc{"struct AvailabilityPolicyResult", fields};
    return desc;
}

Result<AvailabilityPolicyResult> read_availability_policy_result(std::string_view body) {
    return json::read_record_from_bytes<AvailabilityPolicyResult>(body);
}

const json::RecordDesc& json_record(PresenceLease*) {
    using R = PresenceLease;
    static const json::FieldDesc fields[] = {
        json::field<&R::server_time_ms>("serverTimeMs"),
        json::field<&R::lease_expires_at_ms>("leaseExpiresAtMs"),
        json::field<&R::heartbeat_after_ms>("heartbeatAfterMs"),
    };
    static const json::RecordDesc desc{"struct PresenceLease", fields};
    return desc;
}

Result<PresenceLease> read_presence_lease(std::string_view body) { return json::read_record_from_bytes<PresenceLease>(body); }

std::optional<std::uint64_t> presence_heartbeat_seconds(const PresenceLease& lease) {
    // The order matters: the expiry is known to lie after the server time before the two are
    // subtracted, so the unsigned difference cannot wrap. With server time 1000 and expiry 31000,
    // a heartbeat after 10000 is accepted and one after 30000 is refused, as it would fall due
    // just when the lease ends.
    if (lease.heartbeat_after_ms == 0 || lease.lease_expires_at_ms <= lease.server_time_ms ||
        lease.heartbeat_after_ms >= lease.lease_expires_at_ms - lease.server_time_ms)
        return std::nullopt;
    // Rounds up to whole seconds: 10000 gives 10, 10001 gives 11 and 1 gives 1, so an accepted
    // lease does not yield 0. Adding the remainder separately avoids the overflow that adding 999
    // first could cause.
    return lease.heartbeat_after_ms / 1000 + (lease.heartbeat_after_ms % 1000 != 0 ? 1 : 0);
}

const json::RecordDesc& json_record(WithdrawalResult*) {
    using R = WithdrawalResult;
    static const json::FieldDesc fields[] = {
        json::field<&R::workspace_id>("workspaceId"),
        json::field<&R::registration_revision>("registrationRevision"),
        json::field<&R::revoked_through_revision>("revokedThroughRevision"),
        json::field<&R::server_time_ms>("serverTimeMs"),
    };
    static const json::RecordDesc desc{"struct WithdrawalResult", fields};
    return desc;
}

Result<WithdrawalResult> read_withdrawal_result(std::string_view body) {
    return json::read_record_from_bytes<WithdrawalResult>(body);
}

// The cached records use snake_case keys and skip unknown ones, unlike the camelCase service
// records. A cache with additional keys therefore still reads, while a service reply with them is
// refused.
const json::RecordDesc& json_record(CachedWorkspace*) {
    using R = CachedWorkspace;
    static const json::FieldDesc fields[] = {
        json::field<&R::row_key>("row_key"),
        json::field<&R::display_name>("display_name"),
        json::field<&R::presence>("presence"),
    };
    static const json::RecordDesc desc{"struct CachedWorkspace", fields, true};
    return desc;
}

const json::RecordDesc& json_record(CachedDevice*) {
    using R = CachedDevice;
    static const json::FieldDesc fields[] = {
        json::field<&R::row_key>("row_key"),
        json::field<&R::display_name>("display_name"),
        json::field<&R::is_this_computer>("is_this_computer"),
        json::field<&R::presence>("presence"),
        json::field<&R::workspaces>("workspaces"),
    };
    static const json::RecordDesc desc{"struct CachedDevice", fields, true};
    return desc;
}

// The time is in seconds, unlike the millisecond times in service replies; fetch_directory
// converts it.
const json::RecordDesc& json_record(DirectoryCache*) {
    using R = DirectoryCache;
    static const json::FieldDesc fields[] = {
        json::field<&R::confirmed_at_epoch_seconds>("confirmed_at_epoch_seconds"),
        json::field<&R::devices>("devices"),
    };
    static const json::RecordDesc desc{"struct DirectoryCache", fields, true};
    return desc;
}

namespace {

// The writer copies texts as they are; one that is not UTF-8 would not read back.
ServiceResult<std::string> finish_body(json::TextWriter& w) {
    // Closes the object that the calling writer opened, so each writer must call begin_object once
    // and leave it open.
    w.end_object();
    std::string body = w.take();
    if (!base::is_valid_utf8(body)) return ServiceFailure::InvalidResponse;
    return body;
}

}  // namespace

// Each key and its value share a statement, and the comma operator runs them in that order. The
// result looks like {"deviceId":"d","incarnation":"i","connectionId":"c"}.
ServiceResult<std::string> write_presence_body(const PresenceRequest& r) {
    json::TextWriter w(json::TextForm::Compact);
    w.begin_object();
    w.key("deviceId"), w.string(r.device_id);
    w.key("incarnation"), w.string(r.incarnation);
    w.key("connectionId"), w.string(r.connection_id);
    return finish_body(w);
}

// The device id is not in the body; send_availability_policy puts it into the path. The expected
// revision states which policy the caller believes is current.
ServiceResult<std::string> write_availability_body(const AvailabilityRequest& r) {
    json::TextWriter w(json::TextForm::Compact);
    w.begin_object();
    w.key("operationId"), w.string(r.operation_id);
    w.key("expectedPolicyRevision"), w.u64(r.expected_policy_revision);
    w.key("enabled"), w.boolean(r.enabled);
    return finish_body(w);
}

// The public key arrives here already encoded as text, since raw key bytes would rarely pass the
// UTF-8 check in finish_body.
ServiceResult<std::string> write_enroll_body(const EnrollmentRequest& r, std::string_view public_key,
                                             std::string_view platform, std::string_view client_version) {
    json::TextWriter w(json::TextForm::Compact);
    w.begin_object();
    w.key("operationId"), w.string(r.operation_id);
    w.key("publicKey"), w.string(public_key);
    w.key("displayName"), w.string(r.display_name);
    w.key("platform"), w.string(platform);
    w.key("clientVersion"), w.string(client_version);
    return finish_body(w);
}

// Names the workspace by its local reference and the policy revision by value; the reply must echo
// both, together with the device id.
ServiceResult<std::string> write_registration_state_body(const RegistrationStateRequest& r) {
    json::TextWriter w(json::TextForm::Compact);
    w.begin_object();
    w.key("deviceId"), w.string(r.device_id);
    w.key("localWorkspaceRef"), w.string(local_workspace_ref(r.installation_id, r.workspace_key));
    w.key("policyRevision"), w.u64(r.policy_revision);
    return finish_body(w);
}

ServiceResult<std::string> write_reconcile_body(const WorkspaceOperationRequest& r, std::uint16_t protocol_version) {
    json::TextWriter w(json::TextForm::Compact);
    w.begin_object();
    w.key("operationId"), w.string(r.operation_id);
    w.key("hostDeviceId"), w.string(r.host_device_id);
    w.key("localWorkspaceRef"), w.string(local_workspace_ref(r.installation_id, r.workspace_key));
    w.key("displayName"), w.string(r.display_name);
    w.key("protocolVersion"), w.u64(protocol_version);
    // Fixed to true because this body publishes a workspace; taking one back goes through
    // write_withdraw_body.
    w.key("remoteAccessEnabled"), w.boolean(true);
    w.key("policyRevision"), w.u64(r.policy_revision);
    // Without a known revision the key is left out entirely and not written as null. The comma
    // keeps both calls under the if; split into two statements they would need braces, or a value
    // would be written without its key.
    if (r.expected_revision) w.key("expectedRevision"), w.u64(*r.expected_revision);
    return finish_body(w);
}

// A withdraw is sent only with a known expected revision.
ServiceResult<std::string> write_withdraw_body(const WorkspaceOperationRequest& r) {
    // Checked before the writer starts, because the value is dereferenced below.
    if (!r.expected_revision) return ServiceFailure::InvalidResponse;
    json::TextWriter w(json::TextForm::Compact);
    w.begin_object();
    w.key("expectedRevision"), w.u64(*r.expected_revision);
    w.key("operationId"), w.string(r.operation_id);
    return finish_body(w);
}

ServiceResult<EnrollmentResult> enroll_device(const DiscoveryTransport& e, std::string_view token,
                                              const DeviceIdentityMaterial& identity, const EnrollmentRequest& r) {
    auto body = write_enroll_body(r, encode_base64url(identity.public_key), e.platform, e.client_version);
    if (auto* failure = std::get_if<ServiceFailure>(&body)) return *failure;
    // A device being enrolled has no id from the service yet, so the label derived from its public
    // key takes that place in both the proof and the device header.
    auto reply = signed_call(e, "POST", "/v1/devices", token, identity, enrollment_device_label(identity.public_key),
                             std::get<std::string>(std::move(body)));
    if (auto* failure = std::get_if<ServiceFailure>(&reply)) return *failure;
    const HttpResponse& response = std::get<HttpResponse>(reply);
    // Both 200 and 201 carry an enrollment result and are read alike; the other calls accept 200
    // alone.
    if (response.status != 200 && response.status != 201) return classify_http_failure(response.status, response.body);
    return read_reply(read_enrollment_result(response.body));
}

// On success gives the new policy revision and the setting that now holds, both taken from the
// reply after it was checked against the request.
ServiceResult<std::pair<std::uint64_t, bool>> send_availability_policy(const DiscoveryTransport& e,
                                                                       std::string_view token,
                                                                       const DeviceIdentityMaterial& identity,
                                                                       const AvailabilityRequest& r) {
    auto body = write_availability_body(r);
    if (auto* failure = std::get_if<ServiceFailure>(&body)) return *failure;
    auto reply = signed_call(e, "PUT", "/v1/devices/" + r.device_id + "/availability", token, identity, r.device_id,
                             std::get<std::string>(std::move(body)));
    if (auto* failure = std::get_if<ServiceFailure>(&reply)) return *failure;
    // A reference into reply, here and in the calls below, so reply has to stay alive and unmoved
    // while response is used.
    const HttpResponse& response = std::get<HttpResponse>(reply);
    if (response.status != 200) return classify_http_failure(response.status, response.body);
    auto result = read_reply(read_availability_policy_result(response.body));
    if (auto* failure = std::get_if<ServiceFailure>(&result)) return *failure;
    const AvailabilityPolicyResult& a = std::get<AvailabilityPolicyResult>(result);
    // The reply must speak of the same device and setting, and its revision must have moved on:
    // with 4 expected, 5 or 9 is accepted and 4 is refused.
    if (a.device_id != r.device_id || a.enabled != r.enabled || a.policy_revision <= r.expected_policy_revision)
        return ServiceFailure::InvalidResponse;
    return std::make_pair(a.policy_revision, a.enabled);
}

// The two fields that name a registration. They are parsed first and range-checked afterwards by
// check_registration_reference.
const json::RecordDesc& json_record(WithdrawnRegistration*) {
    using R = WithdrawnRegistration;
    static const json::FieldDesc fields[] = {
        json::field<&R::id>("id"),
        json::field<&R::revision>("revision"),
    };
    static const json::RecordDesc desc{"struct WithdrawnRegistration", fields};
    return desc;
}

const json::RecordDesc& json_record(RegistrationStateResponse*) {
    using R = RegistrationStateResponse;
    static const json::FieldDesc fields[] = {
        json::field<&R::device_id>("deviceId"),
        json::field<&R::local_workspace_ref>("localWorkspaceRef"),
        json::field<&R::policy_revision>("policyRevision"),
        // An absent workspace means no registration, as null does.
        json::field<&R::workspace>("workspace", json::kOptional),
    };
    static const json::RecordDesc desc{"struct RegistrationStateResponse", fields};
    return desc;
}

Result<RegistrationStateResponse> read_registration_state_response(std::string_view body) {
    return json::read_record_from_bytes<RegistrationStateResponse>(body);
}

ServiceResult<RegistrationRef> check_registration_reference(const WithdrawnRegistration& workspace) {
    // The id must have 1 to 128 bytes and revisions count from 1, so a returned reference can go
    // into a later withdraw without further checks of its range.
    if (workspace.id.empty() || workspace.id.size() > 128 || workspace.revision == 0)
        return ServiceFailure::InvalidResponse;
    return RegistrationRef{workspace.id, workspace.revision};
}

// Three outcomes: a failure, an empty optional when the service knows no registration for this
// workspace, or the checked reference. A caller must not take the empty optional for a failure.
ServiceResult<std::optional<RegistrationRef>> check_registration_state(const DiscoveryTransport& e,
                                                                       std::string_view token,
                                                                       const DeviceIdentityMaterial& identity,
                                                                       const RegistrationStateRequest& r) {
    // Built once up front to compare with the reference the service echoes; the body writer forms
    // the same text from the same two fields.
    const std::string ref = local_workspace_ref(r.installation_id, r.workspace_key);
    auto body = write_registration_state_body(r);
    if (auto* failure = std::get_if<ServiceFailure>(&body)) return *failure;
    auto reply = signed_call(e, "POST", "/v1/workspaces/registration-state", token, identity, r.device_id,
                             std::get<std::string>(std::move(body)));
    if (auto* failure = std::get_if<ServiceFailure>(&reply)) return *failure;
    const HttpResponse& response = std::get<HttpResponse>(reply);
    // A service without the check answers 404 or 405: try again later.
    if (response.status == 404 || response.status == 405) return ServiceFailure::Http429Or5xx;
    if (response.status != 200) return classify_http_failure(response.status, response.body);
    auto state = read_reply(read_registration_state_response(response.body));
    if (auto* failure = std::get_if<ServiceFailure>(&state)) return *failure;
    const RegistrationStateResponse& read = std::get<RegistrationStateResponse>(state);
    // The policy revision must be equal here, not greater as after a policy change: the answer has
    // to concern exactly the state that was asked about.
    if (read.device_id != r.device_id || read.local_workspace_ref != ref || read.policy_revision != r.policy_revision)
        return ServiceFailure::InvalidResponse;
    // The typed empty optional makes this the success case without a registration.
    if (!read.workspace) return std::optional<RegistrationRef>();
    auto reference = check_registration_reference(*read.workspace);
    if (auto* failure = std::get_if<ServiceFailure>(&reference)) return *failure;
    return std::optional<RegistrationRef>(std::get<RegistrationRef>(std::move(reference)));
}

// One request type serves both directions: withdraw selects DELETE on the known remote id,
// otherwise the workspace is reconciled by its local reference. The inner variant tells the caller
// which kind of answer came back.
ServiceResult<std::variant<WorkspaceProjection, WithdrawalResult>> send_workspace_operation(
    const DiscoveryTransport& e, std::string_view token, const DeviceIdentityMaterial& identity,
    const WorkspaceOperationRequest& r) {
    if (r.withdraw) {
        // Nothing was registered: there is nothing to withdraw, and nothing is sent.
        if (!r.remote_workspace_id || !r.expected_revision) return ServiceFailure::PresenceConflict;
        // The revision was tested just above, so what can still fail here is text that is not
        // valid UTF-8.
        auto body = write_withdraw_body(r);
        if (auto* failure = std::get_if<ServiceFailure>(&body)) return *failure;
        auto reply = signed_call(e, "DELETE", "/v1/workspaces/" + *r.remote_workspace_id, token, identity,
                                 r.host_device_id, std::get<std::string>(std::move(body)));
        if (auto* failure = std::get_if<ServiceFailure>(&reply)) return *failure;
        const HttpResponse& response = std::get<HttpResponse>(reply);
        if (response.status != 200) return classify_http_failure(response.status, response.body);
        auto result = read_reply(read_withdrawal_result(response.body));
        if (auto* failure = std::get_if<ServiceFailure>(&result)) return *failure;
        return std::get<WithdrawalResult>(std::move(result));
    }
    // Reconciling needs no remote id. A missing expected revision is allowed too, and the body
    // then simply lacks that key.
    auto body = write_reconcile_body(r, e.protocol_version);
    if (auto* failure = std::get_if<ServiceFailure>(&body)) return *failure;
    auto reply = signed_call(e, "POST", "/v1/workspaces/reconcile", token, identity, r.host_device_id,
                             std::get<std::string>(std::move(body)));
    if (auto* failure = std::get_if<ServiceFailure>(&reply)) return *failure;
    const HttpResponse& response = std::get<HttpResponse>(reply);
    if (response.status != 200) return classify_http_failure(response.status, response.body);
    auto result = read_reply(read_workspace_projection(response.body));
    if (auto* failure = std::get_if<ServiceFailure>(&result)) return *failure;
    return std::get<WorkspaceProjection>(std::move(result));
}

// Shared by start, heartbeat and reconnect. It returns the number of seconds until the next
// heartbeat is due and, as a side effect, moves the clock anchor.
ServiceResult<std::uint64_t> run_presence_request(const DiscoveryTransport& e, std::string_view path,
                                                  std::string_view token, const DeviceIdentityMaterial& identity,
                                                  const PresenceRequest& r) {
    const auto started = Clock::now();
    auto body = write_presence_body(r);
    if (auto* failure = std::get_if<ServiceFailure>(&body)) return *failure;
    auto reply = signed_call(e, "POST", path, token, identity, r.device_id, std::get<std::string>(std::move(body)));
    if (auto* failure = std::get_if<ServiceFailure>(&reply)) return *failure;
    const HttpResponse& response = std::get<HttpResponse>(reply);
    if (response.status != 200) return classify_http_failure(response.status, response.body);
    auto read = read_presence_lease(response.body);
    if (!read) return ServiceFailure::InvalidResponse;
    // The lease is checked before the anchor is touched, so a reply with impossible times leaves
    // the previous anchor in place.
    const auto heartbeat = presence_heartbeat_seconds(*read);
    if (!heartbeat) return ServiceFailure::InvalidResponse;
    // The server read its clock at some point between sending and receiving. Adding the whole
    // elapsed time gives the latest its clock can now show: 50000 with 200 ms elapsed is anchored
    // as 50200, ahead by at most the length of the call.
    e.anchor->set(saturating_add(read->server_time_ms, elapsed_ms(started)), Clock::now());
    return *heartbeat;
}

// The three presence calls share body, proof and reply checks and differ in the path, which is
// also part of the signed text.
ServiceResult<std::uint64_t> send_presence_start(const DiscoveryTransport& e, std::string_view token,
                                                 const DeviceIdentityMaterial& identity, const PresenceRequest& r) {
    return run_presence_request(e, "/v1/presence/start", token, identity, r);
}

ServiceResult<std::uint64_t> send_presence_heartbeat(const DiscoveryTransport& e, std::string_view token,
                                                     const DeviceIdentityMaterial& identity,
                                                     const PresenceRequest& r) {
    return run_presence_request(e, "/v1/presence/heartbeat", token, identity, r);
}

ServiceResult<std::uint64_t> send_presence_reconnect(const DiscoveryTransport& e, std::string_view token,
                                                     const DeviceIdentityMaterial& identity,
                                                     const PresenceRequest& r) {
    return run_presence_request(e, "/v1/presence/reconnect", token, identity, r);
}

namespace {

// Collects all pages of one list and returns them with the smallest server time seen. It is all or
// nothing: a failure on a later page discards the items already read. The caller passes the path
// without a query, and read_page turns one body into a page of Item.
template <class Item>
ServiceResult<std::pair<std::vector<Item>, std::uint64_t>> fetch_list(const DiscoveryTransport& e,
                                                                       std::string_view token,
                                                                       const std::string& path,
                                                                       Result<Page<Item>> (*read_page)(std::string_view)) {
    std::vector<Item> collected;
    std::uint64_t offset = 0, smallest = std::numeric_limits<std::uint64_t>::max();
    for (int pages = 0;; ++pages) {
        // Tested before a request is made: pages 0 to 31 are fetched, and a list that still has
        // more after them is refused.
        if (pages == kPagesPerList) return ServiceFailure::InvalidResponse;
        // Taken anew for each page, so the elapsed time added to the anchor covers that page's
        // request alone.
        const auto started = Clock::now();
        // Lists change nothing on the service, so they go out with the bearer token and without a
        // device proof.
        auto request = build_bearer_request(e, "GET", path + "?offset=" + std::to_string(offset) + "&limit=100", token);
        if (auto* failure = std::get_if<ServiceFailure>(&request)) return *failure;
        auto reply = read_limited_body(e, std::get<HttpRequest>(request));
        if (auto* failure = std::get_if<ServiceFailure>(&reply)) return *failure;
        const HttpResponse& response = std::get<HttpResponse>(reply);
        if (response.status != 200) return classify_http_failure(response.status, response.body);
        auto page = read_page(response.body);
        // A server time of 0 is refused because it would become the smallest time and date the
        // whole list to 0.
        if (!page || page->items.size() > kPageLimit || page->server_time_ms == 0) return ServiceFailure::InvalidResponse;
        e.anchor->set(saturating_add(page->server_time_ms, elapsed_ms(started)), Clock::now());
        // A list is only as fresh as its oldest page, so the smallest time is kept and not the
        // latest.
        smallest = std::min(smallest, page->server_time_ms);
        for (Item& item : page->items) collected.push_back(std::move(item));
        // Tested after each page is appended, so at most 128 + 100 items are held before an
        // over-long list is refused.
        if (collected.size() > kListLimit) return ServiceFailure::InvalidResponse;
        if (!page->next_offset) break;
        // Offsets must grow: after offset 100, a next offset of 200 goes on, while 100 or 50 would
        // read the same items again and is refused.
        if (*page->next_offset <= offset) return ServiceFailure::InvalidResponse;
        offset = *page->next_offset;
    }
    return std::make_pair(std::move(collected), smallest);
}

}  // namespace

// Reads both lists and joins them by host device id into one cache. Either the complete directory
// is returned or a failure, so the caller does not replace its cache with half of one.
ServiceResult<DirectoryCache> fetch_directory(const DiscoveryTransport& e, std::string_view token,
                                              std::string_view own_device_id) {
    // The lists are fetched one after the other and are not one snapshot: a device enrolled
    // between the two can appear as a host in the second list while absent from the first.
    auto devices = fetch_list<DeviceProjection>(e, token, "/v1/devices", read_device_page);
    if (auto* failure = std::get_if<ServiceFailure>(&devices)) return *failure;
    auto workspaces = fetch_list<WorkspaceProjection>(e, token, "/v1/workspaces", read_workspace_page);
    if (auto* failure = std::get_if<ServiceFailure>(&workspaces)) return *failure;
    auto& [device_list, device_time] = std::get<0>(devices);
    auto& [workspace_list, workspace_time] = std::get<0>(workspaces);

    // Grouped by host device, in listed order.
    std::map<std::string, std::vector<CachedWorkspace>> groups;
    for (const WorkspaceProjection& w : workspace_list) {
        // The directory lists only published workspaces open to remote access.
        if (!w.published || !w.remote_access_enabled) return ServiceFailure::InvalidResponse;
        // Appending keeps the listed order within a device; the map's own sorting does not show,
        // as the result follows the device list.
        groups[w.host_device_id].push_back(
            {w.id, w.display_name, w.host_online ? DevicePresence::Online : DevicePresence::Offline});
    }
    DirectoryCache cache;
    for (const DeviceProjection& d : device_list) {
        // Revoked is tested first, so a device that is both revoked and online shows as Revoked. A
        // device without workspaces keeps the empty list given here.
        CachedDevice device{d.id, d.display_name, d.id == own_device_id,
                            d.revoked  ? DevicePresence::Revoked
                            : d.online ? DevicePresence::Online
                                       : DevicePresence::Offline,
                            {}};
        if (auto it = groups.find(d.id); it != groups.end()) {
            device.workspaces = std::move(it->second);
            // Taking the group out leaves behind those whose host was not listed, which the test
            // after the loop relies on.
            groups.erase(it);
        }
        cache.devices.push_back(std::move(device));
    }
    // What remains belongs to a host that is not in the device list. The whole directory is
    // refused, since those workspaces would otherwise vanish without notice.
    if (!groups.empty()) return ServiceFailure::InvalidResponse;
    // Uses the older of the two lists, in whole seconds rounded down: 70000 and 65999 give 65, so
    // the cache does not claim to be newer than its oldest page.
    cache.confirmed_at_epoch_seconds = std::min(device_time, workspace_time) / 1000;
    return cache;
}

}  // namespace vantoril::account
