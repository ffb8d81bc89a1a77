#include "account/login_runtime.h"

#include <openssl/sha.h>

namespace vantoril::account {
namespace {

constexpr std::size_t kResultCapacity = 16;

using Kind = LoginError::Kind;

LoginErrorKind reason_kind(InteractionReason reason) {
    switch (reason) {
    case InteractionReason::PermissionUpgradeRequired: return LoginErrorKind::PermissionUpgradeRequired;
    case InteractionReason::AuthorizationFailed: return LoginErrorKind::AuthorizationFailed;
    case InteractionReason::StorageConflict: return LoginErrorKind::StorageConflict;
    case InteractionReason::StorageUnavailable: return LoginErrorKind::StorageUnavailable;
    case InteractionReason::InvalidTokenResponse: return LoginErrorKind::InvalidTokenResponse;
    case InteractionReason::RefreshAmbiguous: return LoginErrorKind::RefreshAmbiguous;
    case InteractionReason::RefreshRejected: return LoginErrorKind::RefreshRejected;
    case InteractionReason::Revoked: return LoginErrorKind::Revoked;
    case InteractionReason::None: break;
    }
    return LoginErrorKind::None;
}

}  // namespace

std::string_view login_error_text(LoginErrorKind kind) {
    switch (kind) {
    case LoginErrorKind::PermissionUpgradeRequired:
        return "This app now requests remote-workspace permission that your saved login did not include. Authorize the "
               "permission upgrade to connect.";
    case LoginErrorKind::ConfigurationRequired: return "Product login is not configured for this build.";
    case LoginErrorKind::InvalidConfiguration: return "The configured product login values are invalid.";
    case LoginErrorKind::StorageSelectionRequired:
        return "Choose protected native storage or explicitly continue for this session only.";
    case LoginErrorKind::StorageUnavailable: return "Protected credential storage is unavailable.";
    case LoginErrorKind::StorageConflict: return "The saved sign-in changed in another operation; inspect it again.";
    case LoginErrorKind::CorruptCredential: return "The saved sign-in is unreadable and requires explicit recovery.";
    case LoginErrorKind::CompositionUnavailable: return "The native product login adapter is unavailable.";
    case LoginErrorKind::InvalidState: return "That product login action is not available in the current state.";
    case LoginErrorKind::AuthorizationFailed: return "The browser authorization did not complete.";
    case LoginErrorKind::AuthorizationCancelled: return "Browser authorization was cancelled.";
    case LoginErrorKind::CallbackRejected: return "The browser callback was rejected.";
    case LoginErrorKind::CallbackDeadlineElapsed: return "The browser authorization deadline elapsed.";
    case LoginErrorKind::RequestNotSent:
        return "The account request was not sent. The existing saved session was preserved.";
    case LoginErrorKind::RefreshAmbiguous:
        return "Refresh delivery is uncertain. Sign in again; the prior token will not be reused.";
    case LoginErrorKind::RefreshDeferred:
        return "The account service could not be reached. Your saved sign-in is kept and will be refreshed "
               "automatically.";
    case LoginErrorKind::RefreshRejected: return "The saved sign-in was rejected. Sign in again.";
    case LoginErrorKind::Revoked: return "The saved sign-in was revoked. Sign in again.";
    case LoginErrorKind::InvalidTokenResponse: return "The account service returned an invalid session.";
    case LoginErrorKind::None: break;
    }
    return "";
}

LoginErrorKind login_error_kind(const LoginError& e, LoginOperation operation) {
    switch (e.kind) {
    case Kind::InvalidConfiguration: return LoginErrorKind::InvalidConfiguration;
    case Kind::InvalidState: return LoginErrorKind::InvalidState;
    case Kind::AuthorizationFailed: return LoginErrorKind::AuthorizationFailed;
    case Kind::CallbackRejected: return LoginErrorKind::CallbackRejected;
    case Kind::InvalidTokenResponse: return LoginErrorKind::InvalidTokenResponse;
    case Kind::RequestFailed:
        if (operation == LoginOperation::Refreshing || operation == LoginOperation::InspectingAndRestoring)
            return LoginErrorKind::RefreshDeferred;
        return e.code == static_cast<std::uint8_t>(TokenRequestFailure::NotSent) ? LoginErrorKind::RequestNotSent
                                                                                : LoginErrorKind::AuthorizationFailed;
    case Kind::StorageFailed:
        return static_cast<LoginErrorKind>(static_cast<std::uint8_t>(LoginErrorKind::StorageUnavailable) +
                                           std::min<std::uint8_t>(e.code, 3));
    case Kind::InteractionRequired: return reason_kind(e.reason);
    }
    return LoginErrorKind::None;
}

LoginErrorKind login_error_kind(CallbackListenerError e) {
    switch (e) {
    case CallbackListenerError::Cancelled: return LoginErrorKind::AuthorizationCancelled;
    case CallbackListenerError::DeadlineElapsed: return LoginErrorKind::CallbackDeadlineElapsed;
    default: return LoginErrorKind::AuthorizationFailed;
    }
}

std::array<std::uint8_t, 32> session_account_key(const LoginSnapshot& s) {
    std::string bytes;
    for (const std::string* text : {&s.issuer, &s.client_id, &s.environment, &s.subject}) {
        const std::uint64_t n = text->size();
        for (int i = 0; i < 8; ++i) bytes += static_cast<char>(n >> (56 - 8 * i));
        bytes += *text;
    }
    std::array<std::uint8_t, 32> key{};
    SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), key.data());
    return key;
}

bool product_session_is_current(const ProductApiSession& session) {
    if (!session.login || !session.epoch || session.epoch->load() != session.epoch_at_creation) return false;
    const LoginSnapshot s = session.login->snapshot();
    return s.state == LoginState::SignedIn && s.has_credential && session_account_key(s) == session.account_key;
}

ProductLoginRuntime::ProductLoginRuntime(std::optional<ProductLoginConfig> config, LoginRuntimeServices services)
    : config_(std::move(config)), services_(std::move(services)) {
    status_.config_status = !config_                                ? ConfigStatus::NotConfigured
                            : validate_product_login_config(*config_) ? ConfigStatus::Valid
                                                                      : ConfigStatus::Invalid;
    if (status_.config_status == ConfigStatus::NotConfigured) status_.storage_status = StorageStatus::NotConfigured;
    if (status_.config_status == ConfigStatus::Valid) prepare_credential_storage(StorageChoice::Native);
}

ProductLoginRuntime::~ProductLoginRuntime() {
    if (handle_) {
        handle_->abandoned = true;
        handle_->cancellation.cancel();
    }
    for (std::thread& worker : workers_)
        if (worker.joinable()) worker.join();
}

void ProductLoginRuntime::send(Message message) {
    std::lock_guard lock(results_mutex_);
    if (results_.size() >= kResultCapacity) results_.pop_front();
    results_.push_back(std::move(message));
}

void ProductLoginRuntime::start_worker(std::function<Message(Handle&)> work) {
    std::shared_ptr<Handle> handle = handle_;
    std::shared_ptr<std::mutex> operation_mutex = operation_mutex_;
    workers_.emplace_back([this, handle, operation_mutex, work = std::move(work)] {
        std::lock_guard hold(*operation_mutex);
        Message message = handle->abandoned ? Message{0, false, LoginErrorKind::AuthorizationCancelled}
                                            : work(*handle);
        send(std::move(message));
    });
}

bool ProductLoginRuntime::prepare_credential_storage(StorageChoice choice) {
    if (status_.config_status != ConfigStatus::Valid) return false;
    const std::uint64_t generation = ++storage_generation_;
    status_.storage_pending = true;
    status_.shown_operation = LoginOperation::PreparingCredentialStorage;
    std::shared_ptr<ProductLogin> previous = login_;
    std::shared_ptr<CredentialSlot> kept = store_;
    handle_ = std::make_shared<Handle>();
    const ProductLoginConfig config = *config_;
    LoginRuntimeServices services = services_;
    start_worker([generation, previous, kept, choice, config, services](Handle&) -> Message {
        if (previous) (void)previous->sign_out();
        Message m{generation, true, StorageStatus::Unselected};
        if (choice == StorageChoice::None) return m;
        // The store the choice opens: native, or session-only through its
        // owner claim when one is given, else held in memory.
        const auto& opener = choice == StorageChoice::Native ? services.open_native_store : services.open_session_store;
        std::shared_ptr<CredentialSlot> store;
        if (choice == StorageChoice::Native || (choice == StorageChoice::SessionOnly && opener)) {
            auto opened = opener ? opener() : OpenedSlot(StorageStatus::NativeUnavailable);
            if (auto* status = std::get_if<StorageStatus>(&opened)) {
                m.body = *status;
                return m;
            }
            store = std::get<std::shared_ptr<CredentialSlot>>(opened);
        } else if (choice == StorageChoice::SessionOnly) {
            store = std::make_shared<SessionCredentialSlot>();
        } else {
            store = kept;
        }
        if (!store) {
            m.body = StorageStatus::NativeError;
            return m;
        }
        std::shared_ptr<ProductTokenService> tokens = services.make_token_service ? services.make_token_service() : nullptr;
        if (!tokens) {
            m.body = LoginErrorKind::CompositionUnavailable;
            return m;
        }
        auto login = ProductLogin::create(config, store, tokens);
        if (!login) {
            m.body = LoginErrorKind::InvalidConfiguration;
            return m;
        }
        m.body = StorageComposed{store, login};
        return m;
    });
    return true;
}

bool ProductLoginRuntime::admit(LoginOperation operation) {
    if (!login_) {
        if (status_.config_status == ConfigStatus::NotConfigured) status_.error = LoginErrorKind::ConfigurationRequired;
        else if (status_.config_status == ConfigStatus::Invalid) status_.error = LoginErrorKind::InvalidConfiguration;
        else if (status_.error == LoginErrorKind::None) status_.error = LoginErrorKind::StorageSelectionRequired;
        return false;
    }
    if (operation_ != LoginOperation::None || status_.storage_pending || status_.recovery_pending) {
        status_.error = LoginErrorKind::InvalidState;
        return false;
    }
    if (operation_counter_ != UINT64_MAX) ++operation_counter_;
    operation_generation_ = operation_counter_;
    operation_ = operation;
    status_.shown_operation = operation;
    status_.error = LoginErrorKind::None;
    handle_ = std::make_shared<Handle>();
    return true;
}

ProductLoginRuntime::Message ProductLoginRuntime::operation_result(const LoginOutcome& outcome,
                                                                   LoginOperation operation) const {
    Message m{operation_generation_, false, LoginErrorKind::None};
    if (auto* snapshot = std::get_if<LoginSnapshot>(&outcome)) m.body = *snapshot;
    else m.body = login_error_kind(std::get<LoginError>(outcome), operation);
    return m;
}

bool ProductLoginRuntime::check_saved_sign_in() {
    if (!admit(LoginOperation::InspectingAndRestoring)) return false;
    const std::uint64_t generation = operation_generation_;
    std::shared_ptr<ProductLogin> login = login_;
    std::shared_ptr<CredentialSlot> store = store_;
    auto clock = services_.sign_in.clock;
    start_worker([generation, login, store, clock](Handle&) -> Message {
        Message m{generation, false, LoginErrorKind::None};
        auto now = clock();
        if (!now) {
            m.body = LoginErrorKind::AuthorizationFailed;
            return m;
        }
        const LoginOutcome outcome = login->snapshot().state == LoginState::InteractionRequired
                                         ? login->restore_after_interaction(*now)
                                         : login->restore_saved_sign_in(*now);
        if (auto* e = std::get_if<LoginError>(&outcome)) {
            m.body = login_error_kind(*e, LoginOperation::InspectingAndRestoring);
            m.corrupt_credential = e->kind == Kind::StorageFailed &&
                                   e->code == static_cast<std::uint8_t>(StoreFailure::Corrupt);
            if (m.corrupt_credential && store)
                if (auto observed = store->inspect_unreadable())
                    m.recovery = std::make_shared<storage::UnreadableCredential>(std::move(*observed));
        } else {
            m.body = std::get<LoginSnapshot>(outcome);
        }
        return m;
    });
    return true;
}

bool ProductLoginRuntime::sign_in() {
    if (!admit(LoginOperation::SigningIn)) return false;
    const std::uint64_t generation = operation_generation_;
    std::shared_ptr<ProductLogin> login = login_;
    SignInServices services = services_.sign_in;
    start_worker([generation, login, services](Handle& handle) -> Message {
        Message m{generation, false, LoginErrorKind::None};
        SignInResult result = run_browser_sign_in(*login, services, handle.cancellation);
        if (auto* snapshot = std::get_if<LoginSnapshot>(&result)) m.body = *snapshot;
        else if (auto* e = std::get_if<LoginError>(&result)) m.body = login_error_kind(*e, LoginOperation::SigningIn);
        else m.body = login_error_kind(std::get<CallbackListenerError>(result));
        return m;
    });
    return true;
}

bool ProductLoginRuntime::refresh() {
    if (!admit(LoginOperation::Refreshing)) return false;
    const std::uint64_t generation = operation_generation_;
    std::shared_ptr<ProductLogin> login = login_;
    auto clock = services_.sign_in.clock;
    start_worker([generation, login, clock](Handle&) -> Message {
        Message m{generation, false, LoginErrorKind::AuthorizationFailed};
        auto now = clock();
        if (!now) return m;
        const LoginOutcome outcome = login->ensure_fresh_access(*now, UINT64_MAX);
        if (auto* e = std::get_if<LoginError>(&outcome)) m.body = login_error_kind(*e, LoginOperation::Refreshing);
        else m.body = std::get<LoginSnapshot>(outcome);
        return m;
    });
    return true;
}

bool ProductLoginRuntime::sign_out() {
    if (operation_ == LoginOperation::SigningOut) return false;
    if (!login_) return admit(LoginOperation::SigningOut);
    api_sessions_withheld_ = true;
    session_epoch_->fetch_add(1);
    if (handle_ && operation_ != LoginOperation::None) {
        handle_->abandoned = true;
        handle_->cancellation.cancel();
    }
    status_.recovery_pending = false;
    recovery_data_.reset();  // its bytes are zeroed as they go
    operation_ = LoginOperation::None;
    if (!admit(LoginOperation::SigningOut)) return false;
    const std::uint64_t generation = operation_generation_;
    std::shared_ptr<ProductLogin> login = login_;
    auto clock = services_.sign_in.clock;
    start_worker([generation, login, clock](Handle&) -> Message {
        Message m{generation, false, LoginErrorKind::None};
        login->cancel_sign_in_attempt();
        if (login->snapshot().state == LoginState::SignedOut && !login->snapshot().has_credential) {
            m.body = login->snapshot();
            return m;
        }
        LoginOutcome outcome = login->sign_out();
        if (auto* e = std::get_if<LoginError>(&outcome);
            e && e->kind == Kind::InvalidState && login->snapshot().state == LoginState::InteractionRequired) {
            // No credential in memory: bring the stored one back so it is deleted and revoked.
            if (auto now = clock()) {
                LoginOutcome restored = login->restore_after_interaction(*now);
                if (auto* s = std::get_if<LoginSnapshot>(&restored); s && s->state == LoginState::SignedIn)
                    outcome = login->sign_out();
                else
                    outcome = restored;
            }
        }
        if (auto* e = std::get_if<LoginError>(&outcome)) m.body = login_error_kind(*e, LoginOperation::SigningOut);
        else m.body = std::get<LoginSnapshot>(outcome);
        return m;
    });
    return true;
}

bool ProductLoginRuntime::recover_corrupt_credential() {
    if (!status_.recovery_pending) {
        status_.error = LoginErrorKind::InvalidState;
        return false;
    }
    status_.recovery_pending = false;
    if (!admit(LoginOperation::RecoveringCorruptCredential)) {
        status_.recovery_pending = true;
        return false;
    }
    const std::uint64_t generation = operation_generation_;
    std::shared_ptr<CredentialSlot> store = store_;
    std::shared_ptr<ProductLogin> login = login_;
    // Only the bytes seen unreadable are removed: a record another process has
    // written since stays, and the removal reports a conflict.
    std::shared_ptr<storage::UnreadableCredential> observed = std::move(recovery_data_);
    start_worker([generation, store, login, observed](Handle&) -> Message {
        Message m{generation, false, LoginErrorKind::None};
        const StoreWrite removed = observed ? store->remove_unreadable(std::move(*observed)) : StoreWrite::Conflict;
        if (removed == StoreWrite::Done) m.body = login->snapshot();
        else m.body = static_cast<LoginErrorKind>(4 + static_cast<std::uint8_t>(removed));
        return m;
    });
    return true;
}

bool ProductLoginRuntime::retry_revocation() {
    if (!admit(LoginOperation::RetryingRevocation)) return false;
    const std::uint64_t generation = operation_generation_;
    std::shared_ptr<ProductLogin> login = login_;
    start_worker([generation, login](Handle&) -> Message {
        Message m{generation, false, LoginErrorKind::None};
        auto retried = login->retry_revocation();
        if (auto* e = std::get_if<LoginError>(&retried)) m.body = login_error_kind(*e, LoginOperation::RetryingRevocation);
        else m.body = login->snapshot();
        return m;
    });
    return true;
}

bool ProductLoginRuntime::cancel_sign_in() {
    if (operation_ != LoginOperation::SigningIn || !handle_) return false;
    handle_->abandoned = true;
    handle_->cancellation.cancel();
    return true;
}

void ProductLoginRuntime::continue_for_session_only() {
    if (operation_ != LoginOperation::None || status_.storage_pending || status_.config_status != ConfigStatus::Valid) {
        status_.error = status_.config_status == ConfigStatus::Valid ? LoginErrorKind::InvalidState
                                                                     : LoginErrorKind::ConfigurationRequired;
        return;
    }
    if (!store_) prepare_credential_storage(StorageChoice::SessionOnly);
}

void ProductLoginRuntime::leave_corrupt_credential() {
    if (!status_.recovery_pending || operation_ != LoginOperation::None || status_.storage_pending) return;
    recovery_data_.reset();
    status_.recovery_pending = false;
    status_.error = LoginErrorKind::None;
}

void ProductLoginRuntime::mirror(const LoginSnapshot& s) {
    status_.has_credential = s.has_credential;
    status_.expires_at = s.expires_at;
    status_.subject = s.subject;
    status_.display_name = s.display_name;
    status_.state = s.state;
    status_.reason = s.reason;
    status_.revocation_pending = s.revocation_pending;
}

void ProductLoginRuntime::poll() {
    std::deque<Message> messages;
    {
        std::lock_guard lock(results_mutex_);
        messages.swap(results_);
    }
    for (Message& m : messages) {
        if (m.storage) {
            if (m.generation != storage_generation_) continue;
            status_.storage_pending = false;
            status_.shown_operation = LoginOperation::None;
            if (auto* composed = std::get_if<StorageComposed>(&m.body)) {
                store_ = composed->store;
                login_ = composed->login;
                status_.store_composed = true;
                status_.storage_status = store_->kind();
                status_.state = LoginState::SignedOut;
                status_.error = LoginErrorKind::None;
                checked_after_storage_ = false;
            } else if (auto* storage = std::get_if<StorageStatus>(&m.body)) {
                status_.storage_status = *storage;
                if (*storage != StorageStatus::Unselected)
                    status_.error = *storage == StorageStatus::NativeBusy ? LoginErrorKind::StorageConflict
                                                                          : LoginErrorKind::StorageUnavailable;
            } else if (auto* kind = std::get_if<LoginErrorKind>(&m.body)) {
                status_.error = *kind;
            }
            continue;
        }
        if (operation_ == LoginOperation::None || m.generation != operation_generation_) continue;
        const LoginOperation finished = operation_;
        operation_ = LoginOperation::None;
        status_.shown_operation = LoginOperation::None;
        if (auto* snapshot = std::get_if<LoginSnapshot>(&m.body)) {
            mirror(*snapshot);
            status_.error = LoginErrorKind::None;
            recovery_data_.reset();
            if (finished != LoginOperation::SigningOut && snapshot->state == LoginState::SignedIn)
                api_sessions_withheld_ = false;
        } else if (auto* kind = std::get_if<LoginErrorKind>(&m.body)) {
            if (login_) mirror(login_->snapshot());
            if (m.corrupt_credential) {
                recovery_data_ = std::move(m.recovery);
                status_.recovery_pending = true;
                status_.error = LoginErrorKind::CorruptCredential;
            } else if (*kind == LoginErrorKind::AuthorizationCancelled ||
                       (*kind == LoginErrorKind::InvalidState && status_.state == LoginState::SignedOut)) {
                status_.error = LoginErrorKind::None;
            } else {
                status_.error = *kind;
            }
        }
    }
    // A saved sign-in is looked for once the store is ready, so a login survives a restart.
    if (login_ && !checked_after_storage_ && operation_ == LoginOperation::None && !status_.storage_pending) {
        checked_after_storage_ = true;
        check_saved_sign_in();
    }
    if (operation_ == LoginOperation::None && login_ && status_.state == LoginState::SignedIn) {
        const LoginSnapshot s = login_->snapshot();
        if (s.state == LoginState::SignedIn) {
            status_.has_credential = s.has_credential;
            status_.expires_at = s.expires_at;
            // A deferred refresh needs no word while the access token still serves.
            if (status_.error == LoginErrorKind::RefreshDeferred && services_.sign_in.clock)
                if (const auto now = services_.sign_in.clock(); now && *now < s.expires_at)
                    status_.error = LoginErrorKind::None;
        } else if (s.state == LoginState::InteractionRequired) {
            mirror(s);
            status_.error = reason_kind(s.reason);
        }
    }
}

std::optional<ProductApiSession> ProductLoginRuntime::current_api_session() const {
    if (api_sessions_withheld_ || status_.state != LoginState::SignedIn || !login_) return std::nullopt;
    const LoginSnapshot s = login_->snapshot();
    if (s.state != LoginState::SignedIn || !s.has_credential) return std::nullopt;
    return ProductApiSession{login_, session_epoch_, session_epoch_->load(), session_account_key(s)};
}

}  // namespace vantoril::account
