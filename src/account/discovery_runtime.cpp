/*
 * Keeps this computer's shared workspaces in step with a directory service from a background
 * thread, while the window talks to it through a handle that does not wait for the network. The
 * handle turns session, list and user changes into a SyncRequest, queues it for the worker, and
 * later takes the report into its view when polled. On the worker, a DiscoveryRunner goes through
 * enrollment, availability policy, workspace reconciliation, presence and directory in that order,
 * because later stages use the device id and policy revision that earlier ones confirmed. Changes
 * to be sent are put in the journal and saved before their request, and confirmed and saved after
 * the reply. A shared generation number ties the two sides together: raising it stops runs of an
 * earlier account at their next check and makes the handle drop their reports.
 */
#include "account/discovery_runtime.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <iostream>
#include <limits>
#include <mutex>

#include "base/clock.h"
#include "base/sha256.h"
#include "platform/loopback.h"

#ifndef VANTORIL_DISCOVERY_ORIGIN
#define VANTORIL_DISCOVERY_ORIGIN ""
#endif

namespace vantoril::account {
namespace {

// Devices other than this computer that list a workspace.
std::size_t other_workspace_hosts(const std::vector<CachedDevice>& devices) {
    return static_cast<std::size_t>(std::count_if(devices.begin(), devices.end(), [](const CachedDevice& d) {
        return !d.is_this_computer && !d.workspaces.empty();
    }));
}

using Clock = std::chrono::steady_clock;

// The same presence conflict means different things by stage: only the presence stages report it
// as PresenceConflict, any other stage as a plain Conflict.
RunOutcome outcome_of(ServiceFailure f, bool presence_stage) {
    switch (f) {
    case ServiceFailure::AuthenticationRequired: return RunOutcome::AuthenticationRequired;
    case ServiceFailure::MissingScope: return RunOutcome::MissingScope;
    case ServiceFailure::PermissionDenied: return RunOutcome::PermissionDenied;
    case ServiceFailure::DeviceRevoked: return RunOutcome::DeviceRevoked;
    case ServiceFailure::Http429Or5xx:
    case ServiceFailure::TransportAmbiguous: return RunOutcome::TemporarilyUnavailable;
    case ServiceFailure::InvalidResponse: return RunOutcome::Invalid;
    case ServiceFailure::PresenceConflict: return presence_stage ? RunOutcome::PresenceConflict : RunOutcome::Conflict;
    }
    // Reached only if the value is none of the enumerators, so that the function still returns an
    // outcome.
    return RunOutcome::Invalid;
}

// Corrupt and Invalid both end as Invalid. Done would do so too, so this may only be called with a
// failure.
RunOutcome storage_outcome(JournalResult r) {
    return r == JournalResult::Conflict         ? RunOutcome::StorageConflict
           : r == JournalResult::StorageFailure ? RunOutcome::StorageUnavailable
                                                : RunOutcome::Invalid;
}

// Sixteen random bytes become 32 hex digits, high half first: the byte 0xa7 adds "a7". When the
// random source fails the result is an empty string, not a bare prefix, so a caller can tell it
// from an id.
std::string new_prefixed_id(std::string_view prefix) {
    std::array<std::uint8_t, 16> bytes{};
    if (!platform::fill_secure_random(bytes)) return {};
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out(prefix);
    out += '-';
    for (std::uint8_t b : bytes) out += kDigits[b >> 4], out += kDigits[b & 15];
    return out;
}

// Thrown apart from Stop so that the raw service failure survives up the stack. heartbeat_stage
// needs it to recognise a presence conflict, and run_discovery_stages turns it into an outcome
// only when the failing stage is known.
struct ServiceStop {
    ServiceFailure failure;
};

}  // namespace

// Accepts only an https origin at the root path, without user, query or fragment. It fills in the
// transport alone; the runner also reads journal_path and identities from the config, and these
// stay at their defaults here.
std::optional<DiscoveryConfig> build_discovery_config(const std::string& origin, const std::string& display_name,
                                                      const std::string& platform,
                                                      const std::string& client_version,
                                                      std::optional<std::string> ca_file) {
    if (!is_display_name(display_name)) return std::nullopt;
    auto url = parse_url(origin);
    if (!url || url->scheme != "https" || url->host.empty() || url->has_user || url->has_query || url->has_fragment ||
        url->path != "/")
        return std::nullopt;
    // "https://host" and "https://host/" name the same origin; paths are joined to its written form.
    const std::string written = "https://" + url->authority + "/";
    // The given text has to match the rebuilt form exactly, apart from the last slash. Should the
    // parser have changed anything in the authority, the origin is refused instead of being
    // quietly rewritten.
    if (origin != written && origin + "/" != written) return std::nullopt;
    // Both texts must be 1 to 64 bytes long; 64 passes and 65 turns discovery off.
    if (platform.empty() || platform.size() > 64 || client_version.empty() || client_version.size() > 64)
        return std::nullopt;
    DiscoveryTransport e;
    e.origin = written;
    e.display_name = display_name;
    e.platform = platform;
    e.client_version = client_version;
    e.http.connect_timeout_ms = 5000;
    e.http.request_timeout_ms = 15000;
    e.http.user_agent = "Polvane-workspace-discovery/1";
    e.http.ca_file = std::move(ca_file);
    DiscoveryConfig config;
    config.transport = std::move(e);
    return config;
}

// Decides whether discovery runs at all; an empty result means it is off. The readiness flag is
// stricter for an origin given from outside than for the built-in one.
std::optional<DiscoveryConfig> select_discovery_config(const std::optional<std::string>& url,
                                                       const std::optional<std::string>& scopes_ready,
                                                       const std::string& display_name, const std::string& platform,
                                                       const std::string& client_version,
                                                       std::optional<std::string> ca_file) {
    std::string origin;
    if (url) {
        // An absent flag also differs from "1", so a given origin needs the flag set explicitly.
        if (scopes_ready != std::optional<std::string>("1")) return std::nullopt;
        origin = *url;
    } else {
        // Here an absent flag is accepted, and only a flag that is present with another value
        // turns discovery off.
        if (scopes_ready && *scopes_ready != "1") return std::nullopt;
        // This build names no service of its own: without a given origin discovery is off.
        origin = VANTORIL_DISCOVERY_ORIGIN;
        if (origin.empty()) return std::nullopt;
    }
    return build_discovery_config(origin, display_name, platform, client_version, std::move(ca_file));
}

// Gives the 64 digit form under which the journal files an account: 32 bytes, two digits each,
// high half first, so 0x0f becomes "0f". Changing the digits or their order would hide the entries
// already stored.
std::string account_key_hex(const std::array<std::uint8_t, 32>& key) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    for (std::uint8_t b : key) out += kDigits[b >> 4], out += kDigits[b & 15];
    return out;
}

// The result depends on the input alone. That lets heartbeat_stage work out the new connection id
// from the old one, as the reply to a reconnect brings only a delay.
std::string reconnect_request_id(std::string_view bytes) { return "reconnect-" + base::sha256_hex(bytes); }

// The enumerator value is the index, so the texts must stay in the order of RunOutcome, counted
// from 0 without gaps. A new outcome needs its text at the same position.
std::string_view run_outcome_text(RunOutcome o) {
    static constexpr std::string_view kTexts[] = {"superseded",          "signed_out",       "storage_unavailable",
                                                  "storage_conflict",    "authentication_required", "missing_scope",
                                                  "permission_denied",   "device_revoked",   "temporarily_unavailable",
                                                  "invalid",             "conflict",         "presence_conflict"};
    return kTexts[static_cast<std::size_t>(o)];
}

// The generation cell is only read here. It may be null, in which case the generation check is
// skipped.
DiscoveryRunner::DiscoveryRunner(DiscoveryConfig config, std::shared_ptr<const std::atomic<std::uint64_t>> generation)
    : config_(std::move(config)), generation_(std::move(generation)) {}

// The expected revision is the one this journal was loaded or last saved with, so a file written
// by someone else in between comes back as a conflict. The true flag marks the stop as a failed
// write, which later keeps cached data out of the result.
void DiscoveryRunner::save() {
    const JournalResult saved = save_discovery_journal(*journal_, config_.journal_path, journal_->revision);
    if (saved != JournalResult::Done) throw Stop{storage_outcome(saved), true};
}

// A change the journal refuses breaks an invariant of the run.
void DiscoveryRunner::record(JournalResult result) {
    // A Conflict from an in-memory change ends as Invalid, unlike one from save(), which means
    // that the file changed and ends as StorageConflict.
    if (result == JournalResult::StorageFailure) throw Stop{RunOutcome::StorageUnavailable};
    if (result != JournalResult::Done) throw Stop{RunOutcome::Invalid};
}

// Returns a reference into the journal, and only when the device id and both revisions are known,
// so callers may dereference those three. Copy out what is needed before the journal is changed or
// dropped.
const EnrollmentIntent& DiscoveryRunner::enrolled() const {
    const EnrollmentIntent* e = enrollment_of(*journal_, key_);
    if (!e || !e->registration_id || !e->registration_revision || !e->policy_revision) throw Stop{RunOutcome::Invalid};
    return *e;
}

// Throws as soon as the run no longer belongs to the present account. The generation is compared
// first, then the session's epoch, and only then the login state. The detail text is filled in for
// the presence start stage alone.
void DiscoveryRunner::check_current(const SyncRequest& request) {
    if (generation_ && generation_->load() != request.generation) throw Stop{RunOutcome::Superseded};
    const ProductApiSession& s = request.session;
    // A session that carries no epoch cannot be shown to be current and is treated as superseded.
    if (!s.epoch || s.epoch->load() != s.epoch_at_creation) {
        if (stage_ == "presence_start") detail_ = "stale_authority";
        throw Stop{RunOutcome::Superseded};
    }
    if (!product_session_is_current(s)) {
        // Signed in with another account's credential: the authority moved on.
        const ProductLoginSnapshot now = s.login ? s.login->snapshot() : ProductLoginSnapshot{};
        // Only a login with a credential for a different account key counts as superseded. A
        // session that is no longer current under the same account is reported as signed out.
        const bool other_account =
            now.state == LoginState::SignedIn && now.has_credential && session_account_key(now) != s.account_key;
        if (stage_ == "presence_start") detail_ = other_account ? "stale_authority" : "signed_out";
        throw Stop{other_account ? RunOutcome::Superseded : RunOutcome::SignedOut};
    }
}

// This wrapper and the seven below share one shape: run_with_product_session supplies the token,
// the lambda makes the one service call, and the result holds the value, a SessionFailure or a
// ServiceFailure. run_request is what turns the two failures into exceptions.
RunnerResult<EnrollmentResult> run_enrollment(const ProductApiSession& session, const DiscoveryTransport& e,
                                              const DeviceIdentityMaterial& identity, const EnrollmentRequest& r) {
    return run_with_product_session<EnrollmentResult>(
        session, kDiscoveryTokenMarginSeconds,
        [&](const std::string& token) { return enroll_device(e, token, identity, r); });
}

RunnerResult<std::pair<std::uint64_t, bool>> run_availability_policy(const ProductApiSession& session,
                                                                     const DiscoveryTransport& e,
                                                                     const DeviceIdentityMaterial& identity,
                                                                     const AvailabilityRequest& r) {
    return run_with_product_session<std::pair<std::uint64_t, bool>>(
        session, kDiscoveryTokenMarginSeconds,
        [&](const std::string& token) { return send_availability_policy(e, token, identity, r); });
}

// The value is itself optional: an empty one is a successful answer without a registration, not a
// failure, and it is recorded as such.
RunnerResult<std::optional<RegistrationRef>> run_registration_state(const ProductApiSession& session,
                                                                    const DiscoveryTransport& e,
                                                                    const DeviceIdentityMaterial& identity,
                                                                    const RegistrationStateRequest& r) {
    return run_with_product_session<std::optional<RegistrationRef>>(
        session, kDiscoveryTokenMarginSeconds,
        [&](const std::string& token) { return check_registration_state(e, token, identity, r); });
}

// Success comes in two forms, a projection or a withdrawal. Both carry a workspace id and a
// revision, which is all that the journal needs to confirm the operation.
RunnerResult<std::variant<WorkspaceProjection, WithdrawalResult>> run_workspace_operation(
    const ProductApiSession& session, const DiscoveryTransport& e, const DeviceIdentityMaterial& identity,
    const WorkspaceOperationRequest& r) {
    return run_with_product_session<std::variant<WorkspaceProjection, WithdrawalResult>>(
        session, kDiscoveryTokenMarginSeconds,
        [&](const std::string& token) { return send_workspace_operation(e, token, identity, r); });
}

RunnerResult<std::uint64_t> run_presence_start(const ProductApiSession& session, const DiscoveryTransport& e,
                                               const DeviceIdentityMaterial& identity, const PresenceRequest& r) {
    return run_with_product_session<std::uint64_t>(
        session, kDiscoveryTokenMarginSeconds,
        [&](const std::string& token) { return send_presence_start(e, token, identity, r); });
}

RunnerResult<std::uint64_t> run_presence_heartbeat(const ProductApiSession& session, const DiscoveryTransport& e,
                                                   const DeviceIdentityMaterial& identity, const PresenceRequest& r) {
    return run_with_product_session<std::uint64_t>(
        session, kDiscoveryTokenMarginSeconds,
        [&](const std::string& token) { return send_presence_heartbeat(e, token, identity, r); });
}

RunnerResult<std::uint64_t> run_presence_reconnect(const ProductApiSession& session, const DiscoveryTransport& e,
                                                   const DeviceIdentityMaterial& identity, const PresenceRequest& r) {
    return run_with_product_session<std::uint64_t>(
        session, kDiscoveryTokenMarginSeconds,
        [&](const std::string& token) { return send_presence_reconnect(e, token, identity, r); });
}

// Unlike the other wrappers this one passes no device identity, only the token and this device's
// own id.
RunnerResult<DirectoryCache> run_directory_fetch(const ProductApiSession& session, const DiscoveryTransport& e,
                                                 std::string_view own_device_id) {
    return run_with_product_session<DirectoryCache>(
        session, kDiscoveryTokenMarginSeconds,
        [&](const std::string& token) { return fetch_directory(e, token, own_device_id); });
}

// The one way by which the stages reach the service. It returns the plain value or throws: Stop
// for a run that is no longer wanted or has no usable token, ServiceStop for a failure of the
// service.
template <class T>
T DiscoveryRunner::run_request(const SyncRequest& request, const std::function<RunnerResult<T>()>& runner) {
    // Checked before sending too, so that a run already superseded makes no further request.
    check_current(request);
    // Even a successful reply is dropped when the check after it fails. Its intent then stays
    // unconfirmed in the journal and can be sent again by a later run.
    RunnerResult<T> result = runner();
    // A generation or session that moved on is named by the check, whichever
    // step of the runner noticed it.
    check_current(request);
    if (auto* refused = std::get_if<SessionFailure>(&result)) {
        if (stage_ == "presence_start") detail_ = std::string(session_failure_text(*refused));
        switch (*refused) {
        case SessionFailure::StaleAuthority: throw Stop{RunOutcome::Superseded};
        case SessionFailure::SignedOut: throw Stop{RunOutcome::SignedOut};
        case SessionFailure::TokenRefreshUnavailable: throw Stop{RunOutcome::TemporarilyUnavailable};
        }
    }
    if (auto* failure = std::get_if<ServiceFailure>(&result)) {
        if (stage_ == "presence_start") detail_ = std::string(service_failure_text(*failure));
        throw ServiceStop{*failure};
    }
    return std::get<T>(std::move(result));
}

namespace {

// Corrupt shares StorageUnavailable with the two access failures. A Conflict becomes
// StorageConflict, which also makes the run drop its in-memory journal although the journal was
// not what conflicted.
RunOutcome identity_outcome(DeviceIdentityError error) {
    switch (error) {
        case DeviceIdentityError::Conflict: return RunOutcome::StorageConflict;
        case DeviceIdentityError::Invalid: return RunOutcome::Invalid;
        case DeviceIdentityError::CredentialManagerFailure:
        case DeviceIdentityError::LogonUnavailable:
        case DeviceIdentityError::Corrupt: break;
    }
    return RunOutcome::StorageUnavailable;
}

}  // namespace

std::string_view device_identity_error_name(DeviceIdentityError error) {
    switch (error) {
        case DeviceIdentityError::CredentialManagerFailure: return "credential_manager_failure";
        case DeviceIdentityError::LogonUnavailable: return "logon_unavailable";
        case DeviceIdentityError::Conflict: return "conflict";
        case DeviceIdentityError::Corrupt: return "corrupt";
        case DeviceIdentityError::Invalid: return "invalid";
    }
    return "credential_manager_failure";
}

// Loads the device identity once and keeps it for the life of the runner, across account changes.
// The load has three answers: an error, a stored identity, or none; only the last leads to
// generating a new one.
void DiscoveryRunner::load_identity() {
    stage_ = "device_identity";
    if (identity_) return;
    // The run names why: a damaged identity is never taken for a missing one.
    auto stop = [this](DeviceIdentityError error) {
        detail_ = std::string(device_identity_error_name(error));
        return Stop{identity_outcome(error)};
    };
    DeviceIdentityLoad loaded = config_.identities->load();
    if (auto* error = std::get_if<DeviceIdentityError>(&loaded)) throw stop(*error);
    if (auto* found = std::get_if<DeviceIdentityMaterial>(&loaded)) {
        identity_ = std::move(*found);
        return;
    }
    // A failed generation stops the run like a failed request.
    ServiceResult<DeviceIdentityMaterial> generated = generate_device_identity();
    if (auto* failure = std::get_if<ServiceFailure>(&generated)) throw ServiceStop{*failure};
    DeviceIdentityMaterial& made = std::get<DeviceIdentityMaterial>(generated);
    // Stored before it is kept in identity_. If the store refuses, nothing is kept, no request
    // goes out under an identity that would be lost on restart, and the next run loads again.
    if (auto refused = config_.identities->store(made)) throw stop(*refused);
    identity_ = std::move(made);
}

// Makes sure that the device has a registration id. The intent is saved before the request, and
// once a reply has been recorded the stage returns without a request.
void DiscoveryRunner::enrollment_stage(const SyncRequest& request) {
    stage_ = "enrollment";
    // Made once and reused by later runs of the same account; a switch of account clears it, so
    // the next one gets its own.
    if (incarnation_.empty()) incarnation_ = new_prefixed_id("inc");
    const EnrollmentIntent* existing = enrollment_of(*journal_, key_);
    if (!existing) {
        auto begun = begin_enrollment(*journal_, key_, new_prefixed_id("enroll"), incarnation_);
        if (auto* r = std::get_if<JournalResult>(&begun)) record(*r);
        save();
        // Looked up again because the earlier lookup found nothing; begin_enrollment has since
        // added the entry.
        existing = enrollment_of(*journal_, key_);
    }
    if (existing->registration_id) return;
    // The stored operation id is sent again after a lost reply.
    const EnrollmentRequest sent{existing->operation_id, config_.transport.display_name};
    const EnrollmentResult result = run_request<EnrollmentResult>(
        request, [&] { return run_enrollment(request.session, config_.transport, *identity_, sent); });
    // The operation id from the request goes back in with the reply, so the journal can match the
    // result to the intent it answers.
    record(record_enrollment_result(*journal_, key_, sent.operation_id, result.device.id, result.device.revision,
                                    result.device.availability_enabled, result.device.policy_revision));
    save();
}

// Brings the sharing switch at the service to the wanted value, on for a normal run and off when
// discovery is disabled. It first adds an intent if one is needed, then sends the stored intents
// in turn until none is left.
void DiscoveryRunner::availability_stage(const SyncRequest& request, bool desired) {
    stage_ = "availability_policy";
    auto offered = offer_availability_intent(*journal_, key_, desired, new_prefixed_id("availability"));
    if (auto* r = std::get_if<JournalResult>(&offered)) record(*r);
    // True means that the journal changed, and the new intent has to be on disk before it is sent.
    if (std::get<bool>(offered)) save();
    while (auto intent = first_availability_intent(*journal_, key_)) {
        const EnrollmentIntent* e = enrollment_of(*journal_, key_);
        if (!e || !e->registration_id) throw Stop{RunOutcome::Invalid};
        const AvailabilityRequest sent{*e->registration_id, intent->operation_id, intent->expected_policy_revision,
                                       intent->enabled};
        const auto [revision, enabled] = run_request<std::pair<std::uint64_t, bool>>(
            request, [&] { return run_availability_policy(request.session, config_.transport, *identity_, sent); });
        // A confirmed policy has a revision above 0 and repeats the value that was sent. Any other
        // reply is refused before it reaches the journal.
        if (revision == 0 || enabled != intent->enabled) throw Stop{RunOutcome::Invalid};
        record(record_availability_result(*journal_, key_, intent->operation_id, enabled, revision));
        // The service withdraws the workspaces itself when sharing goes off.
        if (!enabled) {
            auto withdrawn = withdraw_all_registrations(*journal_, key_);
            if (auto* r = std::get_if<JournalResult>(&withdrawn)) record(*r);
        }
        // One save covers the policy result and the withdrawals that follow from it, so a stop
        // cannot leave the file with only the first of them. Saving in each round also means that
        // confirmed intents are not sent again.
        save();
    }
    // With no intent left, the confirmed policy must equal the wish. Otherwise the run stops here,
    // before workspaces are sent under a policy that does not hold.
    const EnrollmentIntent* e = enrollment_of(*journal_, key_);
    if (!e || e->availability_enabled != desired || !e->policy_revision || *e->policy_revision == 0)
        throw Stop{RunOutcome::Invalid};
}

// Turns the window's list into journal operations, then sends what is outstanding for each
// workspace. An empty list is valid input and means that nothing is to be shared any more.
void DiscoveryRunner::reconcile_stage(const SyncRequest& request) {
    stage_ = "workspace_reconcile";
    std::vector<std::pair<std::uint64_t, std::string>> listed;
    for (const PublishedWorkspace& w : request.workspaces) listed.emplace_back(w.workspace_id, w.display_name);
    // A full copy to compare with afterwards, so that a run which changes nothing does not rewrite
    // the file. The at() relies on the earlier stages having created the account's entry.
    const AccountJournal before = journal_->accounts.at(key_);
    record(apply_published_workspaces(*journal_, key_, listed, new_prefixed_id));
    if (!(journal_->accounts.at(key_) == before)) save();
    const EnrollmentIntent& e = enrolled();
    if (e.availability_enabled != true) throw Stop{RunOutcome::Invalid};
    // The id and the policy revision are copied because the journal they live in is changed in the
    // loop below.
    const std::string device_id = *e.registration_id;
    const std::uint64_t policy = *e.policy_revision;

    // The keys are collected first, so that changes made to the map while replies are recorded
    // cannot upset the iteration.
    std::vector<std::uint64_t> keys;
    for (const auto& [k, w] : journal_->accounts.at(key_).workspaces) keys.push_back(k);
    for (std::uint64_t k : keys) {
        // Takes one operation per round, oldest first, until the workspace is confirmed. Two
        // queued states and an unconfirmed current one, for example, take three rounds, each saved
        // before the next.
        while (auto op = current_workspace_operation(*journal_, key_, k)) {
            // Asks only where an earlier state could exist: revision 1 is sent at once, while
            // revision 2 or later without a remote id is looked up first. Once the check is
            // recorded in the operation, it is not repeated. Withdrawals skip it.
            if (op->desired_state == DesiredState::Present && op->local_revision >= 2 && !op->remote_workspace_id &&
                !op->registration_state_checked) {
                // An earlier state may have reached the service without its reply being kept.
                const RegistrationStateRequest ask{device_id, journal_->installation_id, k, policy};
                auto found = run_request<std::optional<RegistrationRef>>(
                    request, [&] { return run_registration_state(request.session, config_.transport, *identity_, ask); });
                record(record_registration_state(*journal_, key_, k, op->operation_id, found));
                save();
                // Read again so that the request below uses what the lookup has just recorded.
                op = current_workspace_operation(*journal_, key_, k);
            }
            // Everything sent comes from the stored operation and the copies above, so a repeat
            // after a lost reply carries the same operation id. The last field marks a withdrawal.
            const WorkspaceOperationRequest sent{op->operation_id,
                                                 device_id,
                                                 journal_->installation_id,
                                                 k,
                                                 op->display_name,
                                                 policy,
                                                 op->registration_revision,
                                                 op->remote_workspace_id,
                                                 op->desired_state == DesiredState::Absent};
            auto reply = run_request<std::variant<WorkspaceProjection, WithdrawalResult>>(
                request, [&] { return run_workspace_operation(request.session, config_.transport, *identity_, sent); });
            if (auto* p = std::get_if<WorkspaceProjection>(&reply))
                record(complete_workspace_operation(*journal_, key_, k, sent.operation_id, p->id, p->revision));
            else {
                const WithdrawalResult& w = std::get<WithdrawalResult>(reply);
                record(complete_workspace_operation(*journal_, key_, k, sent.operation_id, w.workspace_id,
                                                    w.registration_revision));
            }
            // Saved before the next operation goes out, so a stop leaves at most the one in flight
            // to be repeated for this workspace.
            save();
        }
    }
}

// Keeps a started presence alive and returns the seconds until the next heartbeat. If the service
// answers with a presence conflict, it reconnects once and moves the journal to the new connection
// id.
std::uint64_t DiscoveryRunner::heartbeat_stage(const SyncRequest& request) {
    stage_ = "presence_heartbeat";
    const EnrollmentIntent& e = enrolled();
    const PresenceIntent* p = presence_of(*journal_, key_);
    if (!p || !p->started) throw Stop{RunOutcome::Invalid};
    // Copied now, because begin_presence below replaces the entry that p points to.
    const PresenceRequest sent{*e.registration_id, p->host_incarnation, p->connection_id};
    const std::uint64_t device_revision = p->device_revision;
    try {
        return run_request<std::uint64_t>(
            request, [&] { return run_presence_heartbeat(request.session, config_.transport, *identity_, sent); });
    } catch (const ServiceStop& stop) {
        // Only a presence conflict leads to the reconnect; other failures end the run. The
        // reconnect stands outside the try block, so a second conflict ends the run as well
        // instead of looping.
        if (stop.failure != ServiceFailure::PresenceConflict) throw;
    }
    const std::uint64_t delay = run_request<std::uint64_t>(
        request, [&] { return run_presence_reconnect(request.session, config_.transport, *identity_, sent); });
    connection_id_ = reconnect_request_id(sent.connection_id);
    // Begun and marked started in one go, since the service has already accepted the reconnect. A
    // stop before the save leaves the old id on file, from which the same new id can be derived
    // again.
    auto begun = begin_presence(*journal_, key_, sent.incarnation, connection_id_, device_revision);
    if (auto* r = std::get_if<JournalResult>(&begun)) record(*r);
    record(mark_presence_started(*journal_, key_, sent.incarnation, connection_id_));
    save();
    return delay;
}

// Announces this device as online, or sends a heartbeat if it already is. The presence intent is
// written before the request and marked started only after the reply.
std::uint64_t DiscoveryRunner::presence_start_stage(const SyncRequest& request) {
    stage_ = "presence_start";
    const EnrollmentIntent& e = enrolled();
    if (e.availability_enabled != true) throw Stop{RunOutcome::Invalid};
    // Kept between runs, so a start repeated after a lost reply uses the same connection id.
    // Disabling discovery or changing the account clears it.
    if (connection_id_.empty()) connection_id_ = new_prefixed_id("connection");
    const PresenceIntent* stored = presence_of(*journal_, key_);
    // Copied because begin_presence may overwrite the stored entry. After that call the pointer
    // itself is only tested for null.
    const PresenceIntent before = stored ? *stored : PresenceIntent{};
    auto begun = begin_presence(*journal_, key_, incarnation_, connection_id_, *e.registration_revision);
    if (auto* r = std::get_if<JournalResult>(&begun)) record(*r);
    const PresenceIntent intent = std::get<PresenceIntent>(begun);
    if (!stored || !(before == intent)) save();
    // This incarnation and connection were already accepted, so a full run with a live presence
    // sends a heartbeat and not a second start.
    if (intent.started) return heartbeat_stage(request);
    const PresenceRequest sent{*e.registration_id, incarnation_, connection_id_};
    const std::uint64_t delay = run_request<std::uint64_t>(
        request, [&] { return run_presence_start(request.session, config_.transport, *identity_, sent); });
    // A delay of 0 would make the worker's timer due at once after each run, so it is refused.
    if (delay == 0) throw Stop{RunOutcome::Invalid};
    record(mark_presence_started(*journal_, key_, incarnation_, connection_id_));
    save();
    return delay;
}

// Fetches the device list and stores a copy in the journal, which a later failed run can show
// instead.
DirectoryCache DiscoveryRunner::directory_stage(const SyncRequest& request) {
    stage_ = "directory";
    const std::string own = *enrolled().registration_id;
    DirectoryCache directory =
        run_request<DirectoryCache>(request, [&] { return run_directory_fetch(request.session, config_.transport, own); });
    // At most 128 devices with at most 128 workspaces each; exactly 128 passes. The limits are
    // checked before storing, so an oversized list does not replace the cached one.
    if (directory.devices.size() > 128) throw Stop{RunOutcome::Invalid};
    for (const CachedDevice& d : directory.devices)
        if (d.workspaces.size() > 128) throw Stop{RunOutcome::Invalid};
    record(store_directory_cache(*journal_, key_, directory));
    save();
    return directory;
}

// Shorthand that asks for availability on and a fresh directory. It takes the generation of this
// moment, so the run is superseded only by a change that comes after the call.
RunResult DiscoveryRunner::run_discovery_stages(const ProductApiSession& session, const std::vector<PublishedWorkspace>& shared,
                               bool heartbeat_only) {
    SyncRequest request{shared, session, generation_ ? generation_->load() : 1, true, heartbeat_only,
                        AvailabilityChoice::On};
    return run_discovery_stages(request);
}

// Performs one complete run and reports the failures thrown as Stop or ServiceStop in the result.
// Between runs it keeps the journal, the identity and the two presence ids, so it must be called
// from one thread at a time.
RunResult DiscoveryRunner::run_discovery_stages(const SyncRequest& request) {
    RunResult result;
    bool journal_write = false;
    stage_ = "preflight";
    // Reset for each run, so that a detail from an earlier failure is not reported with this one.
    detail_ = "unspecified";
    try {
        check_current(request);
        stage_ = "protected_storage";
        // Read from disk only once; later runs work on the copy in memory until a storage conflict
        // drops it.
        if (!journal_) {
            auto loaded = load_discovery_journal(config_.journal_path);
            // A damaged journal is left as it is: it is never replaced by a fresh one.
            if (auto* failure = std::get_if<JournalResult>(&loaded)) throw Stop{storage_outcome(*failure)};
            if (auto* journal = std::get_if<DiscoveryJournal>(&loaded)) {
                journal_ = std::move(*journal);
            } else {
                stage_ = "installation";
                DiscoveryJournal fresh;
                fresh.installation_id = new_prefixed_id("installation");
                // Checked before the first save, because this id stays in the file and goes out
                // with the workspace requests.
                if (!is_identifier_text(fresh.installation_id)) throw Stop{RunOutcome::Invalid};
                journal_ = std::move(fresh);
                try {
                    save();
                } catch (const Stop&) {
                    // Without this the next run would go on with an installation id that never
                    // reached the disk. Emptied, it loads or creates the journal afresh.
                    journal_.reset();
                    throw;
                }
            }
        }
        // Also true on the first run, when no key is set yet. The incarnation and connection id
        // belong to one account and are made anew; journal and identity serve all accounts.
        if (account_key_ != request.session.account_key) {
            account_key_ = request.session.account_key;
            key_ = account_key_hex(*account_key_);
            incarnation_.clear();
            connection_id_.clear();
        }
        // The user's choice is stored before any request, so it holds even if the service cannot
        // be reached. Unchanged falls back on what the journal says.
        if (request.availability != AvailabilityChoice::Unchanged) {
            auto entry = account_entry(*journal_, key_);
            if (auto* r = std::get_if<JournalResult>(&entry)) record(*r);
            const bool wanted = request.availability == AvailabilityChoice::On;
            if (std::get<AccountJournal*>(entry)->availability_enabled != wanted) {
                std::get<AccountJournal*>(entry)->availability_enabled = wanted;
                save();
            }
        }
        // An account without a journal entry counts as switched off. Local presence and cached
        // directory are dropped and saved first, so they are gone even if the request that follows
        // fails.
        if (!journal_->accounts.count(key_) || !requested_availability_of(*journal_, key_)) {
            stage_ = "disable";
            auto entry = account_entry(*journal_, key_);
            if (auto* r = std::get_if<JournalResult>(&entry)) record(*r);
            std::get<AccountJournal*>(entry)->presence.reset();
            record(clear_directory_cache(*journal_, key_));
            save();
            connection_id_.clear();
            const EnrollmentIntent* e = enrollment_of(*journal_, key_);
            // A device that was never enrolled has no policy to turn off at the service, so the
            // run ends without a request.
            if (e && e->registration_id) {
                load_identity();
                availability_stage(request, false);
            }
            result.stage = stage_;
            return result;
        }
        load_identity();
        enrollment_stage(request);
        availability_stage(request, true);
        // The short form skips reconciliation and the presence start, but still fetches the
        // directory. Enrollment and policy were gone through above and send nothing when already
        // confirmed.
        if (request.heartbeat_only) {
            result.heartbeat_delay_seconds = heartbeat_stage(request);
            result.directory = directory_stage(request);
        } else {
            reconcile_stage(request);
            result.heartbeat_delay_seconds = presence_start_stage(request);
            const DirectoryCache* cached = directory_cache_of(*journal_, key_);
            // The cached list is enough unless a fresh one was asked for; the worker asks for one
            // on its scheduled runs.
            if (request.force_directory || !cached) result.directory = directory_stage(request);
            else result.directory = *cached;
        }
        result.presence_active = true;
    } catch (const Stop& stop) {
        result.failure = stop.outcome;
        journal_write = stop.journal_write;
    } catch (const ServiceStop& stop) {
        // stage_ still names the stage that threw, which is what decides how a presence conflict
        // is reported.
        result.failure = outcome_of(stop.failure, stage_ == "presence_start" || stage_ == "presence_heartbeat");
    }
    if (result.failure) {
        // A journal that changed under this run is read again on the next one.
        if (*result.failure == RunOutcome::StorageConflict) journal_.reset();
        // A failed run returns no list of its own. For the failures chosen below the last stored
        // list takes its place, which the handle then shows as degraded.
        result.directory.reset();
        const RunOutcome w = *result.failure;
        const bool carries = w == RunOutcome::AuthenticationRequired || w == RunOutcome::MissingScope ||
                             w == RunOutcome::PermissionDenied || w == RunOutcome::TemporarilyUnavailable ||
                             w == RunOutcome::Invalid || w == RunOutcome::Conflict ||
                             w == RunOutcome::PresenceConflict;
        // After a failed write that ended as Invalid, the journal in memory does not match the
        // file, so its cached list is held back. Sign-out, supersession, revocation and storage
        // failures carry no list either.
        if (carries && journal_ && !(w == RunOutcome::Invalid && journal_write))
            if (const DirectoryCache* cached = directory_cache_of(*journal_, key_)) result.directory = *cached;
    }
    result.stage = stage_;
    result.detail = detail_;
    return result;
}

// Reads the state left by earlier runs and makes no request. It gives nothing until a run has
// handled the same account and has an identity, an incarnation and a registration id.
std::optional<HostContext> DiscoveryRunner::host_context(const ProductApiSession& session) const {
    if (!product_session_is_current(session) || account_key_ != session.account_key || !journal_ || !identity_ ||
        incarnation_.empty())
        return std::nullopt;
    const EnrollmentIntent* e = enrollment_of(*journal_, key_);
    if (!e || !e->registration_id) return std::nullopt;
    HostContext context{*e->registration_id, *identity_, incarnation_, {}, config_.transport.anchor};
    // With sharing off the context is still returned, only without registrations.
    if (requested_availability_of(*journal_, key_)) context.registrations = published_registrations_of(*journal_, key_);
    return context;
}

// ---------------------------------------------------------------------------
// Channels between the handle and the worker.

struct DiscoveryHandle::HostContextReply {
    // Separate from the channel's mutex, so the handle can look for the answer without touching
    // the queues.
    std::mutex mutex;
    // Kept apart from the context because an empty context is a valid answer too.
    bool arrived = false;
    std::optional<HostContext> context;
};

namespace {

struct HostContextCommand {
    ProductApiSession session;
    // Shared by both sides, so the worker can still write its answer after the asker has let go of
    // it.
    std::shared_ptr<DiscoveryHandle::HostContextReply> reply;
};
using DiscoveryCommand = std::variant<SyncRequest, HostContextCommand>;

struct RunReport {
    RunResult result;
    // Copied from the request, so the handle can recognise a report that belongs to an earlier
    // account.
    std::uint64_t generation = 0;
    std::optional<AvailabilityChoice> availability;  // none: a scheduled run
};

// Applies to commands and reports separately.
constexpr std::size_t kChannelCapacity = 4;

}  // namespace

// One mutex and one condition variable guard both queues. Only the worker waits on the variable,
// either for a command or for room in the reports. The two flags are set once and not cleared.
struct DiscoveryChannels {
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<DiscoveryCommand> commands;
    std::deque<RunReport> reports;
    bool handle_gone = false;
    bool worker_gone = false;
};

namespace {

enum class Offer { Accepted, Full, Closed };

// Returns at once instead of waiting for room. The command is taken by value and is lost when
// refused, so on Full the handle builds its request again from its own state.
Offer offer_command(DiscoveryChannels& c, DiscoveryCommand command) {
    std::lock_guard lock(c.mutex);
    if (c.worker_gone) return Offer::Closed;
    if (c.commands.size() >= kChannelCapacity) return Offer::Full;
    c.commands.push_back(std::move(command));
    c.changed.notify_all();
    return Offer::Accepted;
}

// The worker's whole life: it holds the channel lock except while it waits or runs the stages. The
// runner belongs to this thread alone and so needs no lock of its own.
void discovery_worker_loop(std::shared_ptr<DiscoveryChannels> channels, DiscoveryConfig config,
                 std::shared_ptr<const std::atomic<std::uint64_t>> generation) {
    DiscoveryRunner runner(std::move(config), generation);
    std::optional<SyncRequest> last;
    std::optional<Clock::time_point> due;  // monotonic: a clock change never skips a heartbeat
    // The last failure that was written out. A repeat with the same stage and detail stays silent
    // until a different result comes.
    std::optional<std::pair<std::string, std::string>> printed;

    // Decides when the worker next acts unasked. A temporary failure is retried after a fixed
    // delay and a live presence is renewed after the service's delay: 30 means 30 seconds after
    // the result was handled. Other results stop the timer.
    const auto reschedule = [&](const RunResult& r) {
        if (r.failure == RunOutcome::TemporarilyUnavailable) {
            if (printed != std::pair(r.stage, r.detail))
                std::cerr << "Workspace discovery unavailable: stage=" << r.stage << " detail=" << r.detail << "\n";
            printed = std::pair(r.stage, r.detail);
            due = Clock::now() + kDiscoveryRetryDelay;
            return;
        }
        printed.reset();
        due.reset();
        if (!r.failure && r.presence_active) due = Clock::now() + std::chrono::seconds(r.heartbeat_delay_seconds);
    };

    std::unique_lock lock(channels->mutex);
    for (;;) {
        if (due && Clock::now() >= *due && last) {
            // Repeats the last request with its old session, list and generation. If the handle
            // has moved on since, the run ends as superseded and reschedule clears the timer.
            SyncRequest scheduled = *last;
            scheduled.force_directory = true;
            scheduled.heartbeat_only = false;
            // Released during the run, so the handle can queue commands and take reports while
            // requests are under way.
            lock.unlock();
            RunResult result = runner.run_discovery_stages(scheduled);
            lock.lock();
            // A scheduled report is dropped when the queue is full, as the handle does not wait
            // for it.
            if (channels->reports.size() < kChannelCapacity)
                channels->reports.push_back({result, scheduled.generation, std::nullopt});
            reschedule(result);
            continue;
        }
        const auto ready = [&] { return channels->handle_gone || !channels->commands.empty(); };
        if (due) channels->changed.wait_until(lock, *due, ready);
        else channels->changed.wait_for(lock, std::chrono::seconds(3600), ready);
        if (channels->commands.empty()) {
            // Tested only with an empty queue, so commands already queued are still taken, up to
            // the first sync request, after which the loop ends.
            if (channels->handle_gone) break;
            continue;
        }
        DiscoveryCommand command = std::move(channels->commands.front());
        channels->commands.pop_front();
        if (auto* ask = std::get_if<HostContextCommand>(&command)) {
            // Answered with the channel lock held, which is short as no request is made. The
            // reply's mutex is taken second; the handle does not hold both, so they cannot block
            // each other.
            std::optional<HostContext> context = runner.host_context(ask->session);
            std::lock_guard reply_lock(ask->reply->mutex);
            ask->reply->context = std::move(context);
            ask->reply->arrived = true;
            continue;
        }
        SyncRequest request = std::get<SyncRequest>(std::move(command));
        // Remembered before the run, so that a retry repeats this request even if its first
        // attempt failed.
        last = request;
        lock.unlock();
        RunResult result = runner.run_discovery_stages(request);
        lock.lock();
        if (channels->handle_gone) break;
        // The handle drains up to four reports a frame; a full channel waits for it.
        channels->changed.wait(lock, [&] { return channels->handle_gone || channels->reports.size() < kChannelCapacity; });
        if (channels->handle_gone) break;
        // Unlike a scheduled report, this one must arrive: the handle sends no further sync
        // request for the account while in_flight_ is set, and this report is what clears it.
        channels->reports.push_back({result, request.generation, request.availability});
        reschedule(result);
    }
    // Set under the lock, so later offers are answered with Closed instead of lying in a queue
    // that nobody reads.
    channels->worker_gone = true;
}

struct DiscoveryRuntime {
    std::shared_ptr<DiscoveryChannels> channels;
    std::shared_ptr<std::atomic<std::uint64_t>> generation;
    std::thread worker;  // not joinable when the thread could not start
};

// The two channels, the generation cell (at 1) and the thread "workspace-discovery".
DiscoveryRuntime start_discovery_runtime(DiscoveryConfig config) {
    DiscoveryRuntime runtime;
    runtime.channels = std::make_shared<DiscoveryChannels>();
    runtime.generation = std::make_shared<std::atomic<std::uint64_t>>(1);
    try {
        // The thread gets its own shared pointers, so the channels and the generation cell last as
        // long as it runs.
        runtime.worker = std::thread(discovery_worker_loop, runtime.channels, std::move(config), runtime.generation);
#ifdef __linux__
        // Linux keeps 15 bytes of a thread's name: "workspace-discovery" is cut to this.
        pthread_setname_np(runtime.worker.native_handle(), "workspace-disc");
#endif
    } catch (const std::system_error&) {
        // No worker will ever read the queue, so offers are refused from the start. The thread
        // stays not joinable, which the handle reads as unavailable.
        runtime.channels->worker_gone = true;
    }
    return runtime;
}

}  // namespace

// Without a config there is no worker and there are no channels, and the other methods have to
// cope with that. The clock can be replaced by the caller and may return nothing.
DiscoveryHandle::DiscoveryHandle(std::optional<DiscoveryConfig> config,
                                 std::function<std::optional<std::uint64_t>()> now)
    : now_(now ? std::move(now) : [] { return std::optional<std::uint64_t>(base::now_unix_seconds()); }),
      cell_(std::make_shared<std::atomic<std::uint64_t>>(1)) {
    if (!config) return;
    view_.display_name = config->transport.display_name;
    DiscoveryRuntime runtime = start_discovery_runtime(std::move(*config));
    channels_ = std::move(runtime.channels);
    // Replaces the cell made above, because the worker reads this one; raising any other would
    // stop no run.
    cell_ = std::move(runtime.generation);
    worker_ = std::move(runtime.worker);
    runtime_available_ = worker_.joinable();
    view_.status = runtime_available_ ? DiscoveryStatus::SignedOut : DiscoveryStatus::Unavailable;
    // 1 and 8 are the positions of signed_out and temporarily_unavailable in the table of
    // run_outcome_text.
    view_.last_outcome = runtime_available_ ? 1 : 8;
}

std::unique_ptr<DiscoveryHandle> new_discovery_handle(std::optional<DiscoveryConfig> config) {
    return std::make_unique<DiscoveryHandle>(std::move(config));
}

DiscoveryHandle::~DiscoveryHandle() {
    if (channels_) {
        std::lock_guard lock(channels_->mutex);
        channels_->handle_gone = true;
        channels_->changed.notify_all();
    }
    // The lock has been released by now, as the worker needs it to see the flag. Joining lasts
    // until a run in progress has ended.
    if (worker_.joinable()) worker_.join();
}

// Stops at the maximum instead of wrapping round to numbers already used. The view and the cell
// must stay equal: reports are compared with the first, runs with the second.
void DiscoveryHandle::raise_generation() {
    if (view_.generation != std::numeric_limits<std::uint64_t>::max()) ++view_.generation;
    cell_->store(view_.generation);
}

// Raising the generation makes a run in progress end at its next check. in_flight_ can therefore
// be cleared at once, as poll discards the old report by its number. The published list is kept
// for the next account.
void DiscoveryHandle::new_account(const std::optional<ProductApiSession>& session) {
    raise_generation();
    session_ = session;
    account_key_ = session ? std::optional(session->account_key) : std::nullopt;
    requested_ = AvailabilityChoice::Unchanged;
    in_flight_ = pending_ = force_directory_ = heartbeat_due_ = false;
    heartbeat_deadline_.reset();
    view_.discovery_on = false;
    view_.directory_present = false;
    view_.directory_confirmed_at = 0;
    view_.devices.clear();
}

void DiscoveryHandle::refresh_discovery_session(const std::optional<ProductApiSession>& session) {
    const bool current = session && product_session_is_current(*session);
    if (current) {
        // A renewed session of the same account only replaces the old one. Generation, view and a
        // run in progress are left alone.
        if (account_key_ && *account_key_ == session->account_key) {
            session_ = session;
            return;
        }
        new_account(session);
    } else {
        // Already signed out, so repeated calls do not raise the generation again.
        if (!account_key_) {
            session_.reset();
        } else {
            new_account(std::nullopt);
        }
    }
    if (!session_) {
        view_.refresh_offered = view_.retry_offered = view_.busy = false;
        if (runtime_available_) view_.status = DiscoveryStatus::SignedOut, view_.last_outcome = 1;
        else if (view_.status != DiscoveryStatus::Unavailable) view_.status = DiscoveryStatus::NotConfigured, view_.last_outcome = 0;
        return;
    }
    if (!runtime_available_) return;
    // Reached only when the account is new, since the same account has returned above: its first
    // run asks for availability on and a fresh directory.
    requested_ = AvailabilityChoice::On;
    view_.discovery_on = true;
    force_directory_ = true;
    view_.status = DiscoveryStatus::Starting;
    view_.last_outcome = kRunSucceeded;
    view_.refresh_offered = view_.retry_offered = false;
    view_.busy = true;
    // Sent by the next list update or poll, so that the new session's first
    // run carries the window's list: sent now, it would withdraw every shared
    // workspace and publish it again under a new id.
    pending_ = true;
}

// Accepts up to 128 workspaces with nonzero, distinct ids and valid names. A bad list is refused
// as a whole, and the last good one stays in use.
void DiscoveryHandle::update_published_workspaces(const std::vector<PublishedWorkspace>& list) {
    bool valid = list.size() <= 128;
    for (std::size_t i = 0; valid && i < list.size(); ++i) {
        valid = list[i].workspace_id != 0 && is_display_name(list[i].display_name);
        for (std::size_t k = 0; valid && k < i; ++k) valid = list[k].workspace_id != list[i].workspace_id;
    }
    if (!valid) {
        view_.status = DiscoveryStatus::Unavailable;
        view_.last_outcome = static_cast<std::uint8_t>(RunOutcome::Invalid);
        if (session_) view_.retry_offered = true;
        return;
    }
    if (list == published_) return;
    // Kept even when signed out, so that the first run after sign-in carries it.
    published_ = list;
    if (!session_) return;
    // A heartbeat run would skip reconciliation, so the changed list calls for a full one.
    heartbeat_due_ = false;
    pending_ = true;
    send_discovery_command(AvailabilityChoice::Unchanged);
}

// Builds one request from the collected flags and queues it. Calling it with nothing pending does
// nothing, so it can be called freely.
void DiscoveryHandle::send_discovery_command(AvailabilityChoice availability) {
    if (availability != AvailabilityChoice::Unchanged) {
        requested_ = availability;
        heartbeat_due_ = false;
    }
    // One sync request at a time. Changes made meanwhile stay in pending_ and go out together
    // after the report.
    if (in_flight_ || !pending_ || !runtime_available_ || !session_) return;
    SyncRequest request{published_,
                        *session_,
                        view_.generation,
                        force_directory_,
                        requested_ == AvailabilityChoice::Unchanged && heartbeat_due_ && !force_directory_,
                        requested_};
    const bool heartbeat_only = request.heartbeat_only;
    switch (offer_command(*channels_, std::move(request))) {
    // No flag has been cleared yet, so the next poll tries again.
    case Offer::Full: return;
    case Offer::Closed:
        view_.status = DiscoveryStatus::Unavailable;
        view_.last_outcome = static_cast<std::uint8_t>(RunOutcome::TemporarilyUnavailable);
        view_.retry_offered = true;
        view_.busy = false;
        return;
    case Offer::Accepted: break;
    }
    // The choice now travels with the request; poll puts it back if the run fails.
    requested_ = AvailabilityChoice::Unchanged;
    in_flight_ = true;
    pending_ = force_directory_ = heartbeat_due_ = false;
    // The passed deadline would otherwise mark another heartbeat as due at the next poll. The
    // report of this run sets a new one.
    if (heartbeat_only) heartbeat_deadline_.reset();
    view_.busy = true;
    // Starting is left in place, so the first run of an account is not shown as an ordinary sync.
    if (view_.status != DiscoveryStatus::Starting) view_.status = DiscoveryStatus::Synchronizing;
}

// Takes over finished runs, checks the heartbeat deadline and sends what is waiting. It has to be
// called regularly, because a request held back by a full queue or a run in flight goes out from
// here.
void DiscoveryHandle::poll_discovery_results() {
    if (!channels_) return;
    for (int taken = 0; taken < 4; ++taken) {
        std::optional<RunReport> report;
        {
            // Locked only while one report is taken out. The notification wakes a worker that
            // waits for room.
            std::lock_guard lock(channels_->mutex);
            if (channels_->reports.empty()) break;
            report = std::move(channels_->reports.front());
            channels_->reports.pop_front();
            channels_->changed.notify_all();
        }
        // A scheduled report that arrives while a request is in flight is skipped: it must not
        // clear in_flight_, and the request's own report is still to come.
        if (!report->availability && in_flight_) continue;
        const AvailabilityChoice availability = report->availability.value_or(AvailabilityChoice::Unchanged);
        // Belongs to an earlier account or to the time before a revocation, so it must not touch
        // the view.
        if (report->generation != view_.generation) continue;
        in_flight_ = false;
        const RunResult& r = report->result;
        if (!r.failure) {
            // A successful run that disabled discovery has no active presence and no directory, so
            // it switches the view off and empties the list.
            view_.discovery_on = r.presence_active;
            view_.devices = r.directory ? r.directory->devices : std::vector<CachedDevice>{};
            view_.directory_present = r.directory.has_value();
            view_.directory_confirmed_at = r.directory ? r.directory->confirmed_at_epoch_seconds : 0;
            view_.refresh_offered = r.presence_active;
            if (r.presence_active && r.heartbeat_delay_seconds) {
                const auto now = now_();
                // Now 1000 with a delay of 30 gives 1030, and a sum that would overflow becomes
                // the maximum. Without a clock the bare 30 is stored, which a clock that works
                // again will find long passed.
                heartbeat_deadline_ = !now ? r.heartbeat_delay_seconds
                                           : (*now > std::numeric_limits<std::uint64_t>::max() - r.heartbeat_delay_seconds
                                                  ? std::numeric_limits<std::uint64_t>::max()
                                                  : *now + r.heartbeat_delay_seconds);
            } else {
                heartbeat_deadline_.reset();
            }
            view_.retry_offered = false;
            view_.busy = false;
            view_.status = DiscoveryStatus::Ready;
            view_.last_outcome = kRunSucceeded;
        } else {
            const RunOutcome w = *r.failure;
            heartbeat_deadline_.reset();
            // The failed choice is put back, so the next request asks for it again.
            if (availability != AvailabilityChoice::Unchanged) requested_ = availability;
            if (r.directory) {
                view_.devices = r.directory->devices;
                view_.directory_present = true;
                view_.directory_confirmed_at = r.directory->confirmed_at_epoch_seconds;
            }
            if (w == RunOutcome::DeviceRevoked) {
                // The new number also ends the worker's own retries and queued requests for this
                // registration, and what was waiting here is dropped.
                raise_generation();
                pending_ = heartbeat_due_ = false;
                requested_ = AvailabilityChoice::Unchanged;
            }
            if (w == RunOutcome::Superseded || w == RunOutcome::SignedOut) {
                view_.devices.clear();
                view_.directory_present = false;
            }
            view_.busy = false;
            view_.refresh_offered = false;
            // The comparison relies on the order of RunOutcome: it covers temporarily unavailable,
            // invalid, conflict and presence conflict. No retry is offered after sign-out,
            // supersession, storage failures or revocation.
            view_.retry_offered = w == RunOutcome::AuthenticationRequired || w == RunOutcome::MissingScope ||
                                  w == RunOutcome::PermissionDenied || w >= RunOutcome::TemporarilyUnavailable;
            switch (w) {
            case RunOutcome::Superseded:
            case RunOutcome::SignedOut:
                view_.status = DiscoveryStatus::SignedOut;
                view_.last_outcome = 1;
                break;
            case RunOutcome::StorageUnavailable:
            case RunOutcome::StorageConflict:
                view_.status = DiscoveryStatus::Unavailable;
                view_.last_outcome = static_cast<std::uint8_t>(w);
                break;
            case RunOutcome::DeviceRevoked:
                view_.status = DiscoveryStatus::Revoked;
                view_.last_outcome = 7;
                break;
            default:
                // Degraded means that the run failed but a stored list can still be shown.
                view_.status = r.directory ? DiscoveryStatus::Degraded : DiscoveryStatus::Unavailable;
                view_.last_outcome = static_cast<std::uint8_t>(w);
            }
        }
        // What the account card lists, said once for each change of it.
        if (const std::pair said{other_workspace_hosts(view_.devices), view_.status}; said != said_) {
            said_ = said;
            std::cerr << "Workspace discovery: other workspace hosts listed: " << said.first << std::endl;
        }
        // Changes that came in during the run go out now, and in_flight_ is set again for the
        // remaining rounds.
        if (pending_) send_discovery_command(AvailabilityChoice::Unchanged);
    }
    if (session_ && view_.discovery_on && heartbeat_deadline_) {
        const auto now = now_();
        // If the clock fails, a stored deadline other than 0 counts as not yet reached.
        if ((now && *now >= *heartbeat_deadline_) || (!now && *heartbeat_deadline_ == 0)) heartbeat_due_ = pending_ = true;
    }
    send_discovery_command(AvailabilityChoice::Unchanged);
}

// Returns whether the action was accepted, not whether a request went out: with a run in flight it
// waits in pending_. An action from a view of an earlier generation is refused.
bool DiscoveryHandle::request_discovery_action(const DiscoveryAction& action) {
    if (action.generation != view_.generation || !runtime_available_ || !session_) return false;
    if (action.kind == DiscoveryActionKind::Refresh) {
        if (!view_.refresh_offered) return false;
        pending_ = force_directory_ = true;
        heartbeat_due_ = false;
    } else {
        if (!view_.retry_offered) return false;
        pending_ = true;
        heartbeat_due_ = false;
        // A retry asks for a fresh directory only if discovery was on; otherwise a cached one may
        // serve.
        force_directory_ = view_.discovery_on;
    }
    send_discovery_command(AvailabilityChoice::Unchanged);
    return true;
}

// Queues the question and returns the place where the answer will appear, or null if it cannot be
// asked now. It does not wait for in_flight_, but the worker answers only after the run it is busy
// with.
std::shared_ptr<DiscoveryHandle::HostContextReply> DiscoveryHandle::request_host_context() {
    if (!session_ || !product_session_is_current(*session_) || !channels_) return nullptr;
    auto reply = std::make_shared<HostContextReply>();
    if (offer_command(*channels_, HostContextCommand{*session_, reply}) != Offer::Accepted) return nullptr;
    return reply;
}

// The outer optional is empty while no answer has come; the inner one is empty when the worker had
// no context to give.
std::optional<std::optional<HostContext>> DiscoveryHandle::take_host_context(HostContextReply& reply) {
    std::lock_guard lock(reply.mutex);
    if (!reply.arrived) return std::nullopt;
    // The answer can be taken once; later calls look as if none had come.
    reply.arrived = false;
    return std::move(reply.context);
}

// Works on the list in the view without asking the service, so it is only as fresh as the last
// report. It gives the row key and name of each online workspace on other devices.
std::vector<std::pair<std::string, std::string>> DiscoveryHandle::viewer_targets() const {
    std::vector<std::pair<std::string, std::string>> out;
    for (const CachedDevice& d : view_.devices) {
        if (d.is_this_computer) continue;
        for (const CachedWorkspace& w : d.workspaces)
            if (w.presence == DevicePresence::Online) out.emplace_back(w.row_key, w.display_name);
    }
    return out;
}

}  // namespace vantoril::account
