#include "account/discovery_runtime.h"

#include <algorithm>
#include <iostream>

#include "base/clock.h"
#include "base/sha256.h"
#include "platform/loopback.h"

namespace vantoril::account {
namespace {

using Clock = std::chrono::steady_clock;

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
    return RunOutcome::Invalid;
}

// A reply that says the change will never be taken as sent: its intent is rolled back.
bool definite_refusal(ServiceFailure f) {
    return f == ServiceFailure::PermissionDenied || f == ServiceFailure::InvalidResponse ||
           f == ServiceFailure::MissingScope || f == ServiceFailure::PresenceConflict;
}

std::string hex(const std::array<std::uint8_t, 32>& key) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    for (std::uint8_t b : key) out += kDigits[b >> 4], out += kDigits[b & 15];
    return out;
}

struct ServiceStop {
    ServiceFailure failure;
};
struct RunStop {
    RunOutcome outcome;
};

}  // namespace

std::string_view run_outcome_text(RunOutcome o) {
    static constexpr std::string_view kTexts[] = {"superseded",          "signed_out",       "storage_unavailable",
                                                  "storage_conflict",    "authentication_required", "missing_scope",
                                                  "permission_denied",   "device_revoked",   "temporarily_unavailable",
                                                  "invalid",             "conflict",         "presence_conflict"};
    return kTexts[static_cast<std::size_t>(o)];
}

std::chrono::milliseconds discovery_retry_delay(std::uint32_t attempt, std::uint32_t jitter_permille) {
    const std::uint64_t base_ms = std::min<std::uint64_t>(3000ull << std::min<std::uint32_t>(attempt, 10), 300000);
    return std::chrono::milliseconds(base_ms + base_ms * std::min<std::uint32_t>(jitter_permille, 1000) / 4000);
}

std::string DiscoveryRunner::new_id(std::string_view prefix) {
    std::array<std::uint8_t, 16> bytes{};
    if (!platform::fill_secure_random(bytes)) return {};
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out(prefix);
    out += '-';
    for (std::uint8_t b : bytes) out += kDigits[b >> 4], out += kDigits[b & 15];
    return out;
}

void DiscoveryRunner::save() {
    const JournalResult saved = save_discovery_journal(*journal_, config_.journal_path, journal_->revision);
    if (saved == JournalResult::Done) return;
    throw RunStop{saved == JournalResult::Conflict         ? RunOutcome::StorageConflict
                  : saved == JournalResult::StorageFailure ? RunOutcome::StorageUnavailable
                                                           : RunOutcome::Invalid};
}

AccountJournal& DiscoveryRunner::entry() { return journal_->accounts[account_key_]; }

template <class T>
T DiscoveryRunner::call(const ProductApiSession& session,
                        const std::function<ServiceResult<T>(const std::string& token)>& op) {
    if (!product_session_is_current(session)) throw RunStop{RunOutcome::SignedOut};
    const std::uint64_t now = base::now_unix_seconds();
    auto fresh = session.login->ensure_fresh_access(now, 60);
    if (std::holds_alternative<LoginError>(fresh))
        throw RunStop{product_session_is_current(session) ? RunOutcome::TemporarilyUnavailable : RunOutcome::SignedOut};
    auto token = session.login->current_access_token(base::now_unix_seconds());
    if (!std::holds_alternative<std::string>(token) || !product_session_is_current(session))
        throw RunStop{RunOutcome::SignedOut};
    ServiceResult<T> result = op(std::get<std::string>(token));
    wipe(std::get<std::string>(token));
    if (!product_session_is_current(session)) throw RunStop{RunOutcome::SignedOut};
    if (auto* failure = std::get_if<ServiceFailure>(&result)) throw ServiceStop{*failure};
    return std::get<T>(std::move(result));
}

void DiscoveryRunner::enroll(const ProductApiSession& session, AccountJournal*& account) {
    stage_ = "enrollment";
    if (!account->enrollment) {
        account->enrollment = EnrollmentIntent{new_id("enroll"), incarnation_, {}, {}, {}, {}};
        save();
        account = &entry();
    }
    if (account->enrollment->registration_id) return;
    const EnrollmentRequest request{account->enrollment->operation_id, config_.endpoint.display_name};
    const EnrollmentResult result = call<EnrollmentResult>(session, [&](const std::string& token) {
        return enroll_device(config_.endpoint, token, *identity_, request);
    });
    if (!is_identifier_text(result.device.id) || result.device.revision == 0 || result.device.policy_revision == 0)
        throw RunStop{RunOutcome::Invalid};
    EnrollmentIntent& e = *account->enrollment;
    e.registration_id = result.device.id;
    e.registration_revision = result.device.revision;
    e.availability_enabled = result.device.availability_enabled;
    e.policy_revision = result.device.policy_revision;
    save();
    account = &entry();
}

void DiscoveryRunner::ensure_available(const ProductApiSession& session, AccountJournal*& account) {
    stage_ = "availability_policy";
    if (account->availability_operations.empty() && account->enrollment->availability_enabled == true) return;
    if (account->availability_operations.empty()) {
        account->availability_operations.push_back({new_id("availability"), *account->enrollment->policy_revision, true});
        save();
        account = &entry();
    }
    const AvailabilityPolicyIntent intent = account->availability_operations.front();
    const AvailabilityRequest request{*account->enrollment->registration_id, intent.operation_id,
                                      intent.expected_policy_revision, intent.enabled};
    auto confirmed = call<std::pair<std::uint64_t, bool>>(session, [&](const std::string& token) {
        return send_availability_policy(config_.endpoint, token, *identity_, request);
    });
    account->enrollment->policy_revision = confirmed.first;
    account->enrollment->availability_enabled = confirmed.second;
    account->availability_operations.erase(account->availability_operations.begin());
    save();
    account = &entry();
}

void DiscoveryRunner::reconcile(const ProductApiSession& session, AccountJournal*& account,
                                const std::vector<PublishedWorkspace>& shared) {
    stage_ = "workspace_reconcile";
    // The intents follow the workspaces the user shares: new and renamed ones are
    // published, ones no longer shared are withdrawn.
    bool changed = false;
    for (const PublishedWorkspace& w : shared) {
        auto it = account->workspaces.find(w.workspace_id);
        if (it == account->workspaces.end()) {
            account->workspaces[w.workspace_id] = WorkspaceIntent{new_id("workspace"), w.display_name};
            changed = true;
        } else if (it->second.display_name != w.display_name || it->second.desired_state != DesiredState::Present) {
            it->second.operation_id = new_id("workspace");
            it->second.display_name = w.display_name;
            it->second.desired_state = DesiredState::Present;
            ++it->second.local_revision;
            changed = true;
        }
    }
    for (auto& [key, intent] : account->workspaces) {
        const bool still_shared = std::any_of(shared.begin(), shared.end(),
                                              [&](const PublishedWorkspace& w) { return w.workspace_id == key; });
        if (!still_shared && intent.desired_state == DesiredState::Present) {
            intent.operation_id = new_id("workspace");
            intent.desired_state = DesiredState::Absent;
            ++intent.local_revision;
            changed = true;
        }
    }
    if (changed) {
        save();
        account = &entry();
    }
    std::vector<std::uint64_t> keys;
    for (const auto& [key, intent] : account->workspaces)
        if (!intent.confirmed()) keys.push_back(key);
    for (std::uint64_t key : keys) {
        WorkspaceIntent intent = account->workspaces.at(key);
        const bool withdraw = intent.desired_state == DesiredState::Absent;
        if (withdraw && !intent.remote_workspace_id) {
            // Never registered: nothing to withdraw at the service.
            account->workspaces.erase(key);
            save();
            account = &entry();
            continue;
        }
        WorkspaceOperationRequest request{intent.operation_id, *account->enrollment->registration_id,
                                          journal_->installation_id, key, intent.display_name,
                                          *account->enrollment->policy_revision, intent.registration_revision,
                                          intent.remote_workspace_id, withdraw};
        try {
            auto reply = call<std::variant<WorkspaceProjection, WithdrawalResult>>(session, [&](const std::string& t) {
                return send_workspace_operation(config_.endpoint, t, *identity_, request);
            });
            if (withdraw) {
                account->workspaces.erase(key);
            } else {
                const WorkspaceProjection& p = std::get<WorkspaceProjection>(reply);
                WorkspaceIntent& stored = account->workspaces.at(key);
                stored.remote_workspace_id = p.id;
                stored.registration_revision = p.revision;
                stored.confirmed_local_revision = stored.local_revision;
            }
        } catch (const ServiceStop& stop) {
            if (!definite_refusal(stop.failure)) throw;
            // The service refused this change for good: the intent is rolled back
            // to what the service last confirmed, so it is not resent forever.
            WorkspaceIntent& stored = account->workspaces.at(key);
            if (!stored.confirmed_local_revision) {
                account->workspaces.erase(key);
            } else {
                stored.desired_state = withdraw ? DesiredState::Present : stored.desired_state;
                stored.local_revision = *stored.confirmed_local_revision;
            }
            save();
            throw;
        }
        save();
        account = &entry();
    }
}

std::uint64_t DiscoveryRunner::keep_presence(const ProductApiSession& session, AccountJournal*& account,
                                             bool heartbeat_only) {
    stage_ = heartbeat_only ? "presence_heartbeat" : "presence_start";
    if (connection_id_.empty()) connection_id_ = new_id("connection");
    PresenceIntent wanted{incarnation_, connection_id_, account->enrollment->registration_revision.value_or(1), false};
    const bool started = account->presence && account->presence->started &&
                         account->presence->host_incarnation == incarnation_ &&
                         account->presence->connection_id == connection_id_;
    if (!started) {
        account->presence = wanted;
        save();
        account = &entry();
    }
    const PresenceRequest request{*account->enrollment->registration_id, incarnation_, connection_id_};
    const auto send = [&](PresenceCall kind) {
        return call<std::uint64_t>(session, [&](const std::string& token) {
            return send_presence(config_.endpoint, kind, token, *identity_, request);
        });
    };
    std::uint64_t delay = 0;
    if (!started) {
        delay = send(PresenceCall::Start);
    } else {
        stage_ = "presence_heartbeat";
        try {
            delay = send(PresenceCall::Heartbeat);
        } catch (const ServiceStop& stop) {
            if (stop.failure != ServiceFailure::PresenceConflict) throw;
            delay = send(PresenceCall::Reconnect);
            connection_id_ = "reconnect-" + base::sha256_hex(connection_id_);
            account->presence->connection_id = connection_id_;
        }
    }
    if (delay == 0) throw RunStop{RunOutcome::Invalid};
    account->presence->started = true;
    save();
    account = &entry();
    return delay;
}

RunResult DiscoveryRunner::run(const ProductApiSession& session, const std::vector<PublishedWorkspace>& shared,
                               bool heartbeat_only) {
    RunResult result;
    stage_ = "preflight";
    try {
        if (!product_session_is_current(session)) throw RunStop{RunOutcome::SignedOut};
        stage_ = "protected_storage";
        if (!journal_) {
            auto loaded = load_discovery_journal(config_.journal_path);
            if (auto* failure = std::get_if<JournalResult>(&loaded))
                throw RunStop{*failure == JournalResult::StorageFailure ? RunOutcome::StorageUnavailable
                                                                        : RunOutcome::Invalid};
            if (auto* journal = std::get_if<DiscoveryJournal>(&loaded)) {
                journal_ = std::move(*journal);
            } else {
                stage_ = "installation";
                DiscoveryJournal fresh;
                fresh.installation_id = new_id("installation");
                if (!is_identifier_text(fresh.installation_id)) throw RunStop{RunOutcome::Invalid};
                journal_ = std::move(fresh);
                save();
            }
        }
        const std::string key = hex(session.account_key);
        if (key != account_key_) {
            account_key_ = key;
            incarnation_ = new_id("inc");
            connection_id_.clear();
        }
        if (journal_->accounts.size() >= 16 && !journal_->accounts.count(key)) throw RunStop{RunOutcome::Invalid};
        AccountJournal* account = &entry();
        if (!account->availability_enabled) {
            account->availability_enabled = true;
            save();
            account = &entry();
        }
        stage_ = "device_identity";
        if (!identity_) {
            bool ok = true;
            identity_ = config_.identities->load(ok);
            if (!ok) throw RunStop{RunOutcome::StorageUnavailable};
            if (!identity_) {
                identity_ = generate_device_identity();
                if (!identity_) throw RunStop{RunOutcome::Invalid};
                if (!config_.identities->store(*identity_)) {
                    identity_.reset();
                    throw RunStop{RunOutcome::StorageUnavailable};
                }
            }
        }
        enroll(session, account);
        ensure_available(session, account);
        if (!heartbeat_only) reconcile(session, account, shared);
        result.heartbeat_delay_seconds = keep_presence(session, account, heartbeat_only);
        result.presence_active = true;
        stage_ = "directory";
        const std::string own = *account->enrollment->registration_id;
        DirectoryCache directory = call<DirectoryCache>(session, [&](const std::string& token) {
            return fetch_directory(config_.endpoint, token, own);
        });
        account->directory_cache = directory;
        save();
        result.directory = std::move(directory);
    } catch (const RunStop& stop) {
        result.failure = stop.outcome;
    } catch (const ServiceStop& stop) {
        result.failure = outcome_of(stop.failure, stage_.starts_with("presence"));
    }
    result.stage = stage_;
    if (result.failure && journal_ && journal_->accounts.count(account_key_) &&
        *result.failure != RunOutcome::DeviceRevoked && *result.failure != RunOutcome::SignedOut)
        result.directory = journal_->accounts.at(account_key_).directory_cache;
    return result;
}

DiscoveryWorker::DiscoveryWorker(DiscoveryConfig config)
    : runner_(config), display_name_(config.endpoint.display_name), thread_([this] { loop(); }) {
#ifdef __linux__
    pthread_setname_np(thread_.native_handle(), "workspace-disc");
#endif
}

DiscoveryWorker::~DiscoveryWorker() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void DiscoveryWorker::update(std::optional<ProductApiSession> session, std::vector<PublishedWorkspace> shared) {
    std::lock_guard lock(mutex_);
    const bool had = session_.has_value();
    const bool new_account = session && (!had || session->account_key != account_key_);
    if (!session) {
        if (had) {
            session_.reset();
            status_.directory.reset();
            status_.last.reset();
        }
        return;
    }
    session_ = std::move(session);
    if (new_account || shared != shared_) {
        account_key_ = session_->account_key;
        shared_ = std::move(shared);
        pending_ = true;
        wake_.notify_all();
    }
}

void DiscoveryWorker::refresh() {
    std::lock_guard lock(mutex_);
    pending_ = force_ = true;
    wake_.notify_all();
}

DiscoveryWorker::Status DiscoveryWorker::status() const {
    std::lock_guard lock(mutex_);
    Status s = status_;
    s.display_name = display_name_;
    return s;
}

void DiscoveryWorker::loop() {
    std::optional<Clock::time_point> due;  // monotonic: a clock change never skips a heartbeat
    bool heartbeat = false;
    std::uint32_t retries = 0;
    std::pair<std::string, std::string> printed;
    std::unique_lock lock(mutex_);
    while (!stop_) {
        if (!pending_) {
            if (due) wake_.wait_until(lock, *due, [&] { return stop_ || pending_; });
            else wake_.wait(lock, [&] { return stop_ || pending_; });
            if (stop_) break;
            if (!pending_ && due && Clock::now() >= *due) pending_ = true;
            if (!pending_) continue;
        }
        if (!session_) {
            pending_ = false;
            due.reset();
            continue;
        }
        const ProductApiSession session = *session_;
        const std::vector<PublishedWorkspace> shared = shared_;
        const bool heartbeat_only = heartbeat && !force_;
        pending_ = force_ = heartbeat = false;
        status_.busy = true;
        lock.unlock();
        RunResult result = runner_.run(session, shared, heartbeat_only);
        lock.lock();
        status_.busy = false;
        if (result.directory) status_.directory = result.directory;
        status_.last = result;
        due.reset();
        if (!result.failure) {
            retries = 0;
            printed = {};
            if (result.presence_active) {
                due = Clock::now() + std::chrono::seconds(result.heartbeat_delay_seconds);
                heartbeat = true;
            }
        } else if (*result.failure == RunOutcome::TemporarilyUnavailable) {
            if (printed.first != result.stage) {
                std::cerr << "Workspace discovery unavailable: stage=" << result.stage << " detail=unspecified\n";
                printed = {result.stage, "unspecified"};
            }
            std::array<std::uint8_t, 2> random{};
            (void)platform::fill_secure_random(random);
            due = Clock::now() + discovery_retry_delay(retries++, (random[0] << 8 | random[1]) % 1001);
        } else {
            retries = 0;
            printed = {};
        }
    }
}

}  // namespace vantoril::account
