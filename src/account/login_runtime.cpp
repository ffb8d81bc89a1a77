/*
 * Runs the login operations on worker threads and keeps the status that describes them. A public
 * call admits an operation, gives it a generation number and starts a worker, which takes the
 * shared operation lock, runs one step and queues a Message. poll() takes the queue in, passes
 * over results whose generation is no longer current and updates the status, so an outcome shows
 * only after a poll. A storage preparation must have delivered a store and a login before other
 * operations are admitted. Sessions for API use are tied to an epoch and an account key, so a
 * sign-out or a change of account makes them stale.
 */
#include "account/login_runtime.h"

#include <openssl/sha.h>

#include <cstdio>
#include <cstdlib>

#include "account/sign_in_request.h"
#include "base/clock.h"

namespace vantoril::account {
namespace {

// Bounds both the queue of finished results and the number that one poll() takes from it.
constexpr std::size_t kResultCapacity = 16;

// A composed login always comes with its store and a valid configuration;
// an operation admitted without them is a fault of this runtime.
[[noreturn]] void broken_invariant(const char* what) {
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

using Kind = ProductAuthFailure::Kind;

// Used for a failure that carries an interaction reason, and by poll() when a login it believed
// signed in turns out to need interaction. None maps to no failure.
SignInFailureKind reason_kind(InteractionReason reason) {
    switch (reason) {
    case InteractionReason::PermissionUpgradeRequired: return SignInFailureKind::PermissionUpgradeRequired;
    case InteractionReason::AuthorizationFailed: return SignInFailureKind::AuthorizationFailed;
    case InteractionReason::StorageConflict: return SignInFailureKind::StorageConflict;
    case InteractionReason::StorageUnavailable: return SignInFailureKind::StorageUnavailable;
    case InteractionReason::InvalidTokenResponse: return SignInFailureKind::InvalidTokenResponse;
    case InteractionReason::RefreshAmbiguous: return SignInFailureKind::RefreshAmbiguous;
    case InteractionReason::RefreshRejected: return SignInFailureKind::RefreshRejected;
    case InteractionReason::Revoked: return SignInFailureKind::Revoked;
    case InteractionReason::None: break;
    }
    return SignInFailureKind::None;
}

// What a step on a worker ends in (SignInStepResult): the login state after
// it, or why it failed. The operation lock and the cancel flag are taken and
// read once for every step by the runtime's worker frame, so the steps start
// past them.

SignInStepResult step_result(const LoginOutcome& outcome, ProductLoginOperation operation) {
    // The operation is passed along because the same transport failure means something else for a
    // refresh than for a sign-in.
    if (auto* e = std::get_if<ProductAuthFailure>(&outcome)) return sign_in_failure_kind(*e, operation);
    return std::get<ProductLoginSnapshot>(outcome);
}

// Refreshes even a token far from expiry: the threshold is the largest there is.
SignInStepResult run_session_refresh_step(ProductLoginSession& login, std::uint64_t now) {
    return step_result(login.ensure_fresh_access(now, UINT64_MAX), ProductLoginOperation::Refreshing);
}

SignInStepResult run_revocation_retry_step(ProductLoginSession& login) {
    // A successful retry does not bring a login state with it, so the state is read from the login
    // afterwards.
    auto retried = login.retry_revocation();
    if (auto* e = std::get_if<ProductAuthFailure>(&retried))
        return sign_in_failure_kind(*e, ProductLoginOperation::RetryingRevocation);
    return login.snapshot();
}

// A login that waits for interaction has a restore call of its own. The state is read here, on the
// worker and under the operation lock, so it includes what the operation before this one left
// behind.
SignInStepResult run_saved_sign_in_restore_step(ProductLoginSession& login, std::uint64_t now) {
    const LoginOutcome outcome = login.snapshot().state == LoginState::InteractionRequired
                                     ? login.restore_after_interaction(now)
                                     : login.restore_saved_sign_in(now);
    return step_result(outcome, ProductLoginOperation::InspectingAndRestoring);
}

// Only the bytes seen unreadable are removed: a record another process has
// written since stays, and the removal reports a conflict.
SignInStepResult run_corrupt_credential_removal_step(storage::UnreadableCredential record, CredentialSlot& store,
                                                     ProductLoginSession& login) {
    const StoreWrite removed = store.remove_unreadable(std::move(record));
    if (removed == StoreWrite::Done) return login.snapshot();
    // The number of the failed write is shifted into SignInFailureKind. The result therefore
    // depends on the numbering of both enums: reordering either of them changes which failure is
    // reported.
    return static_cast<SignInFailureKind>(4 + static_cast<std::uint8_t>(removed));
}

SignInStepResult run_sign_out_step(ProductLoginSession& login, const std::function<std::optional<std::uint64_t>()>& clock) {
    // Any attempt still open in the login is ended first, also when the early return below finds
    // nothing to sign out.
    login.cancel_sign_in_attempt();
    // With no sign-in and no credential held there is nothing to delete, so a repeated sign-out
    // counts as a success and not as an invalid state.
    if (login.snapshot().state == LoginState::SignedOut && !login.snapshot().has_credential) return login.snapshot();
    LoginOutcome outcome = login.sign_out();
    if (auto* e = std::get_if<ProductAuthFailure>(&outcome);
        e && e->kind == Kind::InvalidState && login.snapshot().state == LoginState::InteractionRequired) {
        // No credential in memory: bring the stored one back so it is deleted and revoked.
        auto now = clock();
        // Restoring needs the time. Without it the step fails here, and the sign-out is not tried
        // again.
        if (!now) return SignInFailureKind::AuthorizationFailed;
        LoginOutcome restored = login.restore_after_interaction(*now);
        // Only a restore that ends in SignedIn is followed by the second sign-out. Any other
        // ending, whether a failure or another state, becomes the result of the whole step.
        if (auto* r = std::get_if<ProductLoginSnapshot>(&restored); r && r->state == LoginState::SignedIn)
            outcome = login.sign_out();
        else outcome = restored;
    }
    return step_result(outcome, ProductLoginOperation::SigningOut);
}

}  // namespace

// Every way out of the wait ends the pending sign-in, which closes the listener.
SignInStepResult run_browser_callback_step(PendingBrowserSignIn pending) {
    // The pending sign-in is moved in and so used up, whatever the result; it cannot be waited on
    // a second time.
    SignInResult result = complete_browser_sign_in(std::move(pending));
    if (auto* snapshot = std::get_if<ProductLoginSnapshot>(&result)) return std::move(*snapshot);
    if (auto* e = std::get_if<ProductAuthFailure>(&result)) return sign_in_failure_kind(*e, ProductLoginOperation::SigningIn);
    // The two earlier tests leave the listener error as the one alternative that can still be
    // held.
    return sign_in_failure_kind(std::get<CallbackListenerError>(result));
}

// Obtains the store first and then builds the client on top of it, returning both or the reason of
// the first failure. It works on its arguments alone and touches no runtime member, which lets a
// worker run it while the runtime goes on with its own fields.
SessionOpening open_product_login_session(ProductLoginConfig config, CredentialStoreRequest request,
                                          std::string owner_id, const LoginRuntimeServices& services) {
    using Failure = SessionOpenFailure;
    OpenedLoginSession opened;
    if (request.mode == CredentialStoreMode::Keep) {
        // A kept store is taken over together with its description. No slot is opened, so its
        // owner is not claimed a second time, and the owner name can be dropped.
        opened.store = std::move(request.store);
        opened.kind = request.kind;
        opened.protected_native = request.protected_native;
        opened.session_only = request.session_only;
        owner_id.clear();
        owner_id.shrink_to_fit();
    } else {
        const bool native = request.mode == CredentialStoreMode::Native;
        const storage::ProductServiceIdentity identity{config.issuer, config.client_id, config.environment};
        // A function set in the services takes the place of the platform's slot. It receives the
        // owner name alone, while the built-in ones also get the identity made of issuer, client
        // and environment.
        const auto& stand_in = native ? services.open_native_store : services.open_session_store;
        OpenedSlot slot = stand_in ? stand_in(owner_id)
                          : native ? open_native_product_slot(owner_id, identity)
                                   : open_session_product_slot(owner_id, identity);
        if (auto* error = std::get_if<platform::CredentialEntryError>(&slot))
            return Failure{Failure::StoreUnavailable{native, static_cast<std::uint8_t>(request.mode),
                                                     static_cast<std::uint8_t>(*error)}};
        opened.store = std::get<std::shared_ptr<CredentialSlot>>(std::move(slot));
        // A slot function can succeed and still hand over a null pointer. That is reported as a
        // backend failure, so a session opened on this path has a store.
        if (!opened.store)
            return Failure{Failure::StoreUnavailable{
                native, static_cast<std::uint8_t>(request.mode),
                static_cast<std::uint8_t>(platform::CredentialEntryError::backend_failed)}};
        // The status and both flags follow from the requested mode: native gives NativePersistent
        // and protected, while every other mode that gets here gives SessionOnly.
        opened.kind = native ? StorageStatus::NativePersistent : StorageStatus::SessionOnly;
        opened.protected_native = native;
        opened.session_only = !native;
    }
    // The client is built before the configuration is checked.
    auto composed = new_native_product_auth_client(std::move(config), opened.store, services.make_token_service);
    if (auto* failed = std::get_if<SignInFailureKind>(&composed)) {
        // CompositionUnavailable says that no token service could be had; the other failure that
        // composing gives is a configuration the login refused.
        if (*failed == SignInFailureKind::CompositionUnavailable) return Failure{Failure::ClientUnavailable{}};
        return Failure{Failure::Configuration{}};
    }
    opened.login = std::get<std::shared_ptr<ProductLoginSession>>(std::move(composed));
    return opened;
}

// Some kinds are computed by a cast from a number, so a value without a case could arrive here. It
// gets the same empty text as None.
std::string_view login_error_text(SignInFailureKind kind) {
    switch (kind) {
    case SignInFailureKind::PermissionUpgradeRequired:
        return "This app now requests remote-workspace permission that your saved login did not include. Authorize the "
               "permission upgrade to connect.";
    case SignInFailureKind::ConfigurationRequired: return "Product login is not configured for this build.";
    case SignInFailureKind::InvalidConfiguration: return "The configured product login values are invalid.";
    case SignInFailureKind::StorageSelectionRequired:
        return "Choose protected native storage or explicitly continue for this session only.";
    case SignInFailureKind::StorageUnavailable: return "Protected credential storage is unavailable.";
    case SignInFailureKind::StorageConflict: return "The saved sign-in changed in another operation; inspect it again.";
    case SignInFailureKind::CorruptCredential: return "The saved sign-in is unreadable and requires explicit recovery.";
    case SignInFailureKind::CompositionUnavailable: return "The native product login adapter is unavailable.";
    case SignInFailureKind::InvalidState: return "That product login action is not available in the current state.";
    case SignInFailureKind::AuthorizationFailed: return "The browser authorization did not complete.";
    case SignInFailureKind::AuthorizationCancelled: return "Browser authorization was cancelled.";
    case SignInFailureKind::CallbackRejected: return "The browser callback was rejected.";
    case SignInFailureKind::CallbackDeadlineElapsed: return "The browser authorization deadline elapsed.";
    case SignInFailureKind::RequestNotSent:
        return "The account request was not sent. The existing saved session was preserved.";
    case SignInFailureKind::RefreshAmbiguous:
        return "Refresh delivery is uncertain. Sign in again; the prior token will not be reused.";
    case SignInFailureKind::RefreshDeferred:
        return "The account service could not be reached. Your saved sign-in is kept and will be refreshed "
               "automatically.";
    case SignInFailureKind::RefreshRejected: return "The saved sign-in was rejected. Sign in again.";
    case SignInFailureKind::Revoked: return "The saved sign-in was revoked. Sign in again.";
    case SignInFailureKind::InvalidTokenResponse: return "The account service returned an invalid session.";
    case SignInFailureKind::None: break;
    }
    return "";
}

// Reduces a failure of the login to the one kind the window shows. The operation matters for
// transport failures alone; the other kinds map the same way whatever was running.
SignInFailureKind sign_in_failure_kind(const ProductAuthFailure& e, ProductLoginOperation operation) {
    switch (e.kind) {
    case Kind::InvalidConfiguration: return SignInFailureKind::InvalidConfiguration;
    case Kind::InvalidState: return SignInFailureKind::InvalidState;
    case Kind::AuthorizationFailed: return SignInFailureKind::AuthorizationFailed;
    case Kind::CallbackRejected: return SignInFailureKind::CallbackRejected;
    case Kind::InvalidTokenResponse: return SignInFailureKind::InvalidTokenResponse;
    case Kind::Transport:
        // For a refresh or a restore the code is not looked at: any transport failure becomes
        // RefreshDeferred, which poll() later clears while the access token has not expired.
        if (operation == ProductLoginOperation::Refreshing ||
            operation == ProductLoginOperation::InspectingAndRestoring)
            return SignInFailureKind::RefreshDeferred;
        // For the other operations the difference between not sent and uncertain is kept, because
        // only a request that was not sent can be reported as having changed nothing.
        return e.code == static_cast<std::uint8_t>(TokenRequestFailure::NotSent)
                   ? SignInFailureKind::RequestNotSent
                   : SignInFailureKind::AuthorizationFailed;
    case Kind::Storage:
        // The storage code is added to the number of StorageUnavailable, so the enumerators from
        // there on must stay in the order of the storage codes. Codes above 3 are held at 3: code
        // 0 gives StorageUnavailable itself, and code 7 gives the same kind as code 3.
        return static_cast<SignInFailureKind>(static_cast<std::uint8_t>(SignInFailureKind::StorageUnavailable) +
                                              std::min<std::uint8_t>(e.code, 3));
    case Kind::Outcome: return reason_kind(e.reason);
    }
    return SignInFailureKind::None;
}

SignInFailureKind sign_in_failure_kind(CallbackListenerError e) {
    switch (e) {
    case CallbackListenerError::Cancelled: return SignInFailureKind::AuthorizationCancelled;
    case CallbackListenerError::DeadlineElapsed: return SignInFailureKind::CallbackDeadlineElapsed;
    // Every other listener error ends as a browser authorization that did not complete.
    default: return SignInFailureKind::AuthorizationFailed;
    }
}

// Hashes the four fields that name an account into a key of fixed size, so two snapshots can be
// compared without keeping the texts. Keys are equal for the same issuer, client, environment and
// subject; changing the order or the encoding changes every key.
std::array<std::uint8_t, 32> session_account_key(const ProductLoginSnapshot& s) {
    std::string bytes;
    for (const std::string* text : {&s.issuer, &s.client_id, &s.environment, &s.subject}) {
        const std::uint64_t n = text->size();
        // Each text is preceded by its length as eight bytes, highest first: "ab" becomes seven
        // zero bytes, a 2, then the two letters. Without the length, "ab" followed by "c" and "a"
        // followed by "bc" would hash alike.
        for (int i = 0; i < 8; ++i) bytes += static_cast<char>(n >> (56 - 8 * i));
        bytes += *text;
    }
    std::array<std::uint8_t, 32> key{};
    SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), key.data());
    return key;
}

// Tells whether a session handed out earlier still stands, without refreshing or fetching a token.
// It is a look at one moment: a sign-out right after it can make the answer out of date.
bool product_session_is_current(const ProductApiSession& session) {
    if (!session.login || !session.epoch || session.epoch->load() != session.epoch_at_creation) return false;
    const ProductLoginSnapshot s = session.login->snapshot();
    // The epoch alone is not enough, since sign_out() is what advances it; the account key also
    // catches a login that now holds another account.
    return s.state == LoginState::SignedIn && s.has_credential && session_account_key(s) == session.account_key;
}

std::string_view session_failure_text(SessionFailure failure) {
    switch (failure) {
    case SessionFailure::StaleAuthority: return "stale_authority";
    case SessionFailure::SignedOut: return "signed_out";
    case SessionFailure::TokenRefreshUnavailable: return "token_refresh_unavailable";
    }
    // Reached only by a value outside the enum, which is reported as stale and so as a session not
    // to be used further.
    return "stale_authority";
}

std::optional<SessionFailure> run_with_product_session(const ProductApiSession& session,
                                                       std::uint64_t margin_seconds,
                                                       const std::function<void(const std::string& token)>& operation) {
    // sign_out() advances the epoch before its worker starts, so this notices a sign-out that is
    // still waiting for its turn. A session without an epoch counts as moved.
    const auto moved = [&] { return !session.epoch || session.epoch->load() != session.epoch_at_creation; };
    if (moved() || !session.login) return SessionFailure::StaleAuthority;
    // The login's mutex is not held across the request: the login never holds
    // it across I/O and its refresh turn already serialises token refreshes, so
    // the session is checked again around every step instead.
    if (session.login->snapshot().state != LoginState::SignedIn) return SessionFailure::SignedOut;
    std::uint64_t now = base::now_unix_seconds();
    // A time of 0 is taken as a clock that could not be read. Going on with it would make an
    // expired token look fresh.
    if (now == 0) return SessionFailure::TokenRefreshUnavailable;
    // May do network I/O and take a while. The margin asks for a token that stays valid at least
    // that many seconds; after this, what was checked above may no longer hold, so the checks are
    // made again.
    if (std::holds_alternative<ProductAuthFailure>(session.login->ensure_fresh_access(now, margin_seconds)))
        return SessionFailure::TokenRefreshUnavailable;
    if (moved()) return SessionFailure::StaleAuthority;
    const ProductLoginSnapshot held = session.login->snapshot();
    if (held.state != LoginState::SignedIn || !held.has_credential) return SessionFailure::SignedOut;
    // The refresh may have left the login signed in under another account. Its token must not be
    // used for a session made for the first one.
    if (session_account_key(held) != session.account_key) return SessionFailure::StaleAuthority;
    // Read again because the refresh may have taken seconds, and the token has to be valid now and
    // not when the call began.
    now = base::now_unix_seconds();
    if (now == 0) return SessionFailure::TokenRefreshUnavailable;
    auto token = session.login->current_access_token(now);
    if (!std::holds_alternative<std::string>(token)) return SessionFailure::SignedOut;
    // The last check before the token is used. From here on a sign-out no longer stops the
    // operation, which runs to its end with the token it was given.
    if (moved()) {
        wipe(std::get<std::string>(token));
        return SessionFailure::StaleAuthority;
    }
    // The token is lent for the length of this call and its memory is wiped afterwards, so the
    // operation must not keep a reference to it. An empty result says that the operation was run,
    // not that it succeeded.
    operation(std::get<std::string>(token));
    wipe(std::get<std::string>(token));
    return std::nullopt;
}

ProductLoginRuntime::ProductLoginRuntime(std::optional<ProductLoginConfig> config, LoginRuntimeServices services)
    : config_(std::move(config)), services_(std::move(services)) {
    // Validation is reached only with a configuration present, so a missing one and a faulty one
    // stay apart. The status is not worked out again later; both cases keep storage from being
    // prepared.
    status_.config_status = !config_                                ? ConfigStatus::NotConfigured
                            : validate_product_login_config(*config_) ? ConfigStatus::Valid
                                                                      : ConfigStatus::Invalid;
    if (status_.config_status == ConfigStatus::NotConfigured) status_.storage_status = StorageStatus::NotConfigured;
    // Native storage is prepared without being asked for, while session-only storage waits for
    // continue_for_session_only(). This starts a thread that uses the runtime, which works here
    // because all members are constructed before the body runs.
    if (status_.config_status == ConfigStatus::Valid) prepare_credential_storage(CredentialStoreMode::Native);
}

ProductLoginRuntime::~ProductLoginRuntime() {
    {
        // The flag is set under the lock that send() waits with. Set outside it, the change could
        // fall between a worker's test and its sleep, and the wake-up would be missed.
        std::lock_guard lock(results_mutex_);
        closing_ = true;
    }
    // A worker blocked on a full queue also holds the operation lock, so waking it lets the
    // workers behind it go on as well.
    results_room_.notify_all();
    if (handle_) {
        // Ends a wait such as the one for the browser, which would otherwise keep the joins below
        // from returning until its own deadline.
        handle_->cancelled = true;
        handle_->cancellation.cancel();
    }
    // The workers call send() on this object, so all of them must have ended before its members
    // are destroyed.
    for (std::thread& worker : workers_)
        if (worker.joinable()) worker.join();
}

// A full channel never loses a result: the running operation's would be gone,
// and the runtime would wait for it for good. A message dropped at closing
// zeroes any recovery bytes it carries as it goes.
void ProductLoginRuntime::send(Message message) {
    std::unique_lock lock(results_mutex_);
    results_room_.wait(lock, [this] { return closing_ || results_.size() < kResultCapacity; });
    // Tested after the wait too, because closing ends the wait even when the queue is still full.
    if (closing_) return;
    results_.push_back(std::move(message));
}

// Runs the work on a new thread and queues the one message it returns. With a generation, the work
// is skipped if it was cancelled before its turn; a storage preparation passes none and so runs in
// any case.
void ProductLoginRuntime::start_worker(std::optional<std::uint64_t> operation_generation,
                                       std::function<Message(Handle&)> work) {
    // Both are copied for the worker: handle_ is replaced when the next operation or preparation
    // starts, and this worker must go on looking at the flag that belongs to it.
    std::shared_ptr<Handle> handle = handle_;
    std::shared_ptr<std::mutex> operation_mutex = operation_mutex_;
    workers_.emplace_back([this, handle, operation_mutex, operation_generation, work = std::move(work)] {
        // Held until the result is queued, so one step at a time touches the login and the store.
        // A std::mutex does not promise its waiters any order, which is why a superseded
        // preparation may finish last.
        std::lock_guard hold(*operation_mutex);
        // Cancelled while it waited for the lock: the work is left out, but a message is still
        // sent, because poll() needs one to mark the operation as finished.
        Message message = operation_generation && handle->cancelled
                              ? Message{*operation_generation, false, SignInFailureKind::AuthorizationCancelled}
                              : work(*handle);
        send(std::move(message));
    });
}

ComposedClient new_product_auth_client(ProductLoginConfig config, std::shared_ptr<CredentialSlot> store,
                                       std::shared_ptr<ProductTokenService> transport) {
    // A null login is how a refused configuration shows; it becomes InvalidConfiguration.
    auto login = ProductLoginSession::create(std::move(config), std::move(store), std::move(transport));
    if (!login) return SignInFailureKind::InvalidConfiguration;
    return login;
}

ComposedClient new_native_product_auth_client(ProductLoginConfig config, std::shared_ptr<CredentialSlot> store,
                                              const std::function<std::shared_ptr<ProductTokenService>()>& build) {
    // No build function and one that returns null are the same case: without a token service no
    // login is composed.
    std::shared_ptr<ProductTokenService> transport = build ? build() : nullptr;
    if (!transport) return SignInFailureKind::CompositionUnavailable;
    return new_product_auth_client(std::move(config), std::move(store), std::move(transport));
}

// The present login goes along as the previous one, so the worker signs it out before it opens the
// chosen store.
bool ProductLoginRuntime::prepare_credential_storage(CredentialStoreMode choice) {
    return start_storage_preparation(choice, login_, false);
}

// Starts a worker that opens a store and a login for the choice; poll() takes the result in.
// store_ and login_ keep their values until then, and storage_pending keeps admit() from starting
// work on them. True means only that the preparation was started.
bool ProductLoginRuntime::start_storage_preparation(CredentialStoreMode choice,
                                                    std::shared_ptr<ProductLoginSession> previous, bool reuse_store) {
    if (status_.config_status != ConfigStatus::Valid) return false;
    storage_choice_ = choice;
    // Each preparation has its own number, and only the result carrying the latest one is
    // accepted. With 1 and 2 both under way, the result of 1 is never installed.
    const std::uint64_t generation = ++storage_generation_;
    status_.storage_pending = true;
    status_.shown_operation = ProductLoginOperation::PreparingCredentialStorage;
    // Reusing turns the choice into Keep only if there is a store to keep; otherwise the choice is
    // opened as usual. storage_choice_ still records the choice itself, not the Keep.
    CredentialStoreRequest request{reuse_store && store_ ? CredentialStoreMode::Keep : choice};
    if (request.mode == CredentialStoreMode::Keep && store_) {
        request.store = store_;
        request.kind = status_.storage_status;
        request.protected_native = request.kind == StorageStatus::NativePersistent;
        request.session_only = request.kind == StorageStatus::SessionOnly;
    }
    handle_ = std::make_shared<Handle>();
    // The worker gets copies and not references, since it runs beside the thread that owns these
    // members.
    const ProductLoginConfig config = *config_;
    LoginRuntimeServices services = services_;
    start_worker(std::nullopt, [generation, previous, request, config, services](Handle&) -> Message {
        // Signed out before the new store is opened. The result is ignored, so a failed sign-out
        // does not hold up the preparation.
        if (previous) (void)previous->sign_out();
        // Unselected is the answer when no store was asked for, or when Keep came without a store.
        // Any other mode overwrites it with the opened session or the failure.
        Message m{generation, true, StorageStatus::Unselected};
        if (request.mode == CredentialStoreMode::None || (request.mode == CredentialStoreMode::Keep && !request.store))
            return m;
        std::visit([&m](auto v) { m.body = std::move(v); },
                   open_product_login_session(config, request, services.credential_owner, services));
        return m;
    });
    return true;
}

// The gate for an operation. It refuses while no login exists, another operation runs, a
// preparation is pending or an unreadable credential awaits a decision, and leaves the reason in
// the status. When it returns true the operation counts as running, so the caller must start a
// worker that reports its generation, or nothing will ever end it.
bool ProductLoginRuntime::admit(ProductLoginOperation operation) {
    // Without a login the error names what is missing. An error already set by a failed
    // preparation is kept, as it says more than the request to select a storage.
    if (!login_) {
        if (status_.config_status == ConfigStatus::NotConfigured)
            status_.error = SignInFailureKind::ConfigurationRequired;
        else if (status_.config_status == ConfigStatus::Invalid)
            status_.error = SignInFailureKind::InvalidConfiguration;
        else if (status_.error == SignInFailureKind::None) status_.error = SignInFailureKind::StorageSelectionRequired;
        return false;
    }
    if (operation_ != ProductLoginOperation::None || status_.storage_pending || status_.recovery_pending) {
        status_.error = SignInFailureKind::InvalidState;
        return false;
    }
    admit_directly(operation);
    return true;
}

// Marks the operation as running without the checks of admit(). sign_out() uses it to step in
// front of a running operation; the new generation makes the older one's result stale.
void ProductLoginRuntime::admit_directly(ProductLoginOperation operation) {
    if (!store_) broken_invariant("runtime requires product store");
    if (!config_) broken_invariant("runtime requires configuration");
    if (operation_counter_ != UINT64_MAX) ++operation_counter_;
    // The worker copies this number into its message, and poll() compares the two.
    operation_generation_ = operation_counter_;
    operation_ = operation;
    status_.shown_operation = operation;
    status_.error = SignInFailureKind::None;
    // A new handle starts uncancelled, so cancelling the operation before it does not reach this
    // one.
    handle_ = std::make_shared<Handle>();
}

// Looks for a sign-in kept in the store and restores it. poll() calls this once after each new
// store; it can also be called again while nothing else runs.
bool ProductLoginRuntime::check_saved_sign_in() {
    if (!admit(ProductLoginOperation::InspectingAndRestoring)) return false;
    const std::uint64_t generation = operation_generation_;
    std::shared_ptr<ProductLoginSession> login = login_;
    std::shared_ptr<CredentialSlot> store = store_;
    auto clock = services_.sign_in.clock;
    // The worker owns shared pointers to the login and the store, so both stay alive even if a
    // later preparation replaces the members.
    start_worker(generation, [generation, login, store, clock](Handle&) -> Message {
        Message m{generation, false, SignInFailureKind::None};
        // An unreadable saved sign-in is handed to the window as it is found,
        // before anything else is tried.
        if (store)
            if (auto observed = store->inspect_unreadable()) {
                m.body = SignInFailureKind::CorruptCredential;
                m.corrupt_credential = true;
                m.recovery = std::make_shared<storage::UnreadableCredential>(std::move(*observed));
                return m;
            }
        // The clock may have no answer. A restore needs the time to judge the expiry, so it is not
        // tried without it.
        auto now = clock();
        if (!now) {
            m.body = SignInFailureKind::AuthorizationFailed;
            return m;
        }
        std::visit([&m](auto v) { m.body = v; }, run_saved_sign_in_restore_step(*login, *now));
        // The record can also prove unreadable only during the restore. Its bytes are then fetched
        // by a second look, since recover_corrupt_credential() removes exactly the bytes that were
        // seen.
        m.corrupt_credential = std::holds_alternative<SignInFailureKind>(m.body) &&
                               std::get<SignInFailureKind>(m.body) == SignInFailureKind::CorruptCredential;
        if (m.corrupt_credential && store)
            if (auto observed = store->inspect_unreadable())
                m.recovery = std::make_shared<storage::UnreadableCredential>(std::move(*observed));
        return m;
    });
    return true;
}

// Starts a browser sign-in. Its worker holds the operation lock for the whole wait on the browser,
// so other steps run only once it completes, is cancelled or times out.
bool ProductLoginRuntime::sign_in() {
    if (!admit(ProductLoginOperation::SigningIn)) return false;
    const std::uint64_t generation = operation_generation_;
    std::shared_ptr<ProductLoginSession> login = login_;
    SignInServices services = services_.sign_in;
    start_worker(generation, [generation, login, services](Handle& handle) -> Message {
        Message m{generation, false, SignInFailureKind::None};
        // The cancellation object goes into the wait itself, which lets cancel_sign_in() end it
        // from outside. The cancelled flag is read only before the work starts.
        BrowserSignInStart started = start_browser_sign_in(*login, services, handle.cancellation);
        if (auto* e = std::get_if<ProductAuthFailure>(&started))
            m.body = sign_in_failure_kind(*e, ProductLoginOperation::SigningIn);
        else if (auto* b = std::get_if<CallbackListenerError>(&started)) m.body = sign_in_failure_kind(*b);
        else
            std::visit([&m](auto v) { m.body = std::move(v); },
                       run_browser_callback_step(std::get<PendingBrowserSignIn>(std::move(started))));
        return m;
    });
    return true;
}

bool ProductLoginRuntime::start_product_sign_in_job() {
    // The same conditions as in admit(), tested beforehand so that a refusal leaves status_.error
    // as it is. Calling sign_in() directly would show an error for a start that the user did not
    // ask for.
    if (!login_ || operation_ != ProductLoginOperation::None || status_.storage_pending || status_.recovery_pending)
        return false;
    return sign_in();
}

// Starts a sign-in by itself at most once in the life of this runtime, and only on native storage.
bool ProductLoginRuntime::sign_in_once_on_native_storage() {
    // These refusals do not use up the one chance. poll() starts the check for a saved sign-in in
    // the pass that takes the new store in, so the running operation holds the decision back until
    // that check has reported.
    if (native_sign_in_decided_ || status_.storage_status != StorageStatus::NativePersistent ||
        operation_ != ProductLoginOperation::None || status_.storage_pending)
        return false;
    // Set before the state is looked at: if a saved sign-in was restored, the chance is used up
    // too, and a later sign-out does not open the browser again.
    native_sign_in_decided_ = true;
    return status_.state == LoginState::SignedOut && start_product_sign_in_job();
}

bool ProductLoginRuntime::refresh() {
    if (!admit(ProductLoginOperation::Refreshing)) return false;
    const std::uint64_t generation = operation_generation_;
    std::shared_ptr<ProductLoginSession> login = login_;
    auto clock = services_.sign_in.clock;
    start_worker(generation, [generation, login, clock](Handle&) -> Message {
        // The failure set here stands if the clock gives no time; otherwise the result of the
        // refresh replaces it.
        Message m{generation, false, SignInFailureKind::AuthorizationFailed};
        auto now = clock();
        if (!now) return m;
        std::visit([&m](auto v) { m.body = v; }, run_session_refresh_step(*login, *now));
        return m;
    });
    return true;
}

// Unlike the other operations this one does not wait for a running one: it cancels it and takes
// its place. A sign-out already under way is not started twice.
bool ProductLoginRuntime::sign_out() {
    if (operation_ == ProductLoginOperation::SigningOut) return false;
    // admit() always refuses without a login; it is called for the error it sets.
    if (!login_) return admit(ProductLoginOperation::SigningOut);
    // Both happen before any worker runs, so no new API session is given out and those already
    // given out turn stale at once, even if the sign-out itself later fails.
    api_sessions_withheld_ = true;
    session_epoch_->fetch_add(1);
    // The running worker holds the operation lock. Without the cancel, the sign-out could be kept
    // waiting by a browser sign-in until that one times out.
    if (handle_ && operation_ != ProductLoginOperation::None) {
        handle_->cancelled = true;
        handle_->cancellation.cancel();
    }
    status_.recovery_pending = false;
    recovery_data_.reset();  // its bytes are zeroed as they go
    // Admitted even while a storage preparation runs: the operation lock orders
    // the two workers, and either order leaves the stored sign-in deleted.
    admit_directly(ProductLoginOperation::SigningOut);
    const std::uint64_t generation = operation_generation_;
    std::shared_ptr<ProductLoginSession> login = login_;
    auto clock = services_.sign_in.clock;
    start_worker(generation, [generation, login, clock](Handle&) -> Message {
        Message m{generation, false, SignInFailureKind::None};
        std::visit([&m](auto v) { m.body = v; }, run_sign_out_step(*login, clock));
        return m;
    });
    return true;
}

// Removes an unreadable record after the user has agreed to it. The bytes to remove come from the
// message that reported the record and are used for one attempt.
bool ProductLoginRuntime::recover_corrupt_credential() {
    if (!login_) return admit(ProductLoginOperation::RecoveringCorruptCredential);  // names what is missing
    // Without the bytes seen unreadable there is nothing this recovery may remove.
    if (!status_.recovery_pending || !recovery_data_) {
        status_.error = SignInFailureKind::InvalidState;
        return false;
    }
    // admit() refuses while a recovery is pending, so the flag is lowered for the call and raised
    // again on refusal. The bytes are moved out only after admission, so a refused attempt can be
    // repeated.
    status_.recovery_pending = false;
    if (!admit(ProductLoginOperation::RecoveringCorruptCredential)) {
        status_.recovery_pending = true;
        return false;
    }
    const std::uint64_t generation = operation_generation_;
    std::shared_ptr<CredentialSlot> store = store_;
    std::shared_ptr<ProductLoginSession> login = login_;
    // The moved pointer leaves recovery_data_ empty. Another attempt needs a new check of the
    // saved sign-in to supply the bytes.
    std::shared_ptr<storage::UnreadableCredential> observed = std::move(recovery_data_);
    start_worker(generation, [generation, store, login, observed](Handle&) -> Message {
        Message m{generation, false, SignInFailureKind::None};
        if (!observed) m.body = SignInFailureKind::StorageConflict;
        else std::visit([&m](auto v) { m.body = v; }, run_corrupt_credential_removal_step(std::move(*observed), *store, *login));
        return m;
    });
    return true;
}

// Tries again to revoke at the account service. The step needs no clock, and on success poll()
// copies the fresh revocation_pending into the status.
bool ProductLoginRuntime::retry_revocation() {
    if (!admit(ProductLoginOperation::RetryingRevocation)) return false;
    const std::uint64_t generation = operation_generation_;
    std::shared_ptr<ProductLoginSession> login = login_;
    start_worker(generation, [generation, login](Handle&) -> Message {
        Message m{generation, false, SignInFailureKind::None};
        std::visit([&m](auto v) { m.body = v; }, run_revocation_retry_step(*login));
        return m;
    });
    return true;
}

// Asks the running sign-in to stop and returns without waiting for it. The flag catches a worker
// that has not begun, the cancellation one that is waiting. The operation counts as running until
// poll() takes its message, where a cancellation leaves no error behind.
bool ProductLoginRuntime::cancel_sign_in() {
    if (operation_ != ProductLoginOperation::SigningIn || !handle_) return false;
    handle_->cancelled = true;
    handle_->cancellation.cancel();
    return true;
}

// Accepts storage that lasts for this session only. A refusal names the cause: a faulty or missing
// configuration, or InvalidState if something is still running.
void ProductLoginRuntime::continue_for_session_only() {
    if (operation_ != ProductLoginOperation::None || status_.storage_pending ||
        status_.config_status != ConfigStatus::Valid) {
        status_.error = status_.config_status == ConfigStatus::Valid     ? SignInFailureKind::InvalidState
                        : status_.config_status == ConfigStatus::Invalid ? SignInFailureKind::InvalidConfiguration
                                                                         : SignInFailureKind::ConfigurationRequired;
        return;
    }
    // With a store already in place this does nothing, so it cannot replace native storage with a
    // temporary one.
    if (!store_) prepare_credential_storage(CredentialStoreMode::SessionOnly);
}

// Declines the recovery: the held bytes are dropped and the stored record is left as it is. This
// also lifts the pending flag, so admit() accepts operations again.
void ProductLoginRuntime::leave_corrupt_credential() {
    if (!status_.recovery_pending || operation_ != ProductLoginOperation::None || status_.storage_pending) return;
    recovery_data_.reset();
    status_.recovery_pending = false;
    status_.error = SignInFailureKind::None;
}

// Copies what the login reports into the status. The error is not touched; poll() sets it
// separately, as it depends on how the operation ended.
void ProductLoginRuntime::mirror(const ProductLoginSnapshot& s) {
    status_.has_credential = s.has_credential;
    status_.expires_at = s.expires_at;
    status_.subject = s.subject;
    status_.display_name = s.display_name;
    status_.state = s.state;
    status_.reason = s.reason;
    status_.revocation_pending = s.revocation_pending;
}

// Takes in finished work and is the one place where results reach the status, the store and the
// login. It then does two things that no message asks for: it starts the check for a saved sign-in
// and follows changes the login made on its own. It has to be called repeatedly, since workers
// wait once the queue is full.
void ProductLoginRuntime::poll() {
    std::deque<Message> messages;
    {
        std::lock_guard lock(results_mutex_);
        // Messages are moved out under the lock and handled after it is released, so the workers
        // can queue results while the status is being updated.
        while (!results_.empty() && messages.size() < kResultCapacity) {
            messages.push_back(std::move(results_.front()));
            results_.pop_front();
        }
    }
    results_room_.notify_all();
    for (Message& m : messages) {
        if (m.storage) {
            // Say preparations 1 and 2 were started. If 1 reports first, 2 is still pending and 1
            // is dropped. If 2 was taken in first, nothing is pending when 1 arrives, and the
            // current choice is prepared again as 3.
            if (m.generation != storage_generation_) {
                // A superseded preparation that finished after the current one: prepare
                // the current choice again. Nothing is signed out (the choice has not
                // changed), and a store the current preparation composed for that choice
                // is composed over again, as claiming its owner a second time would clash.
                if (status_.config_status == ConfigStatus::Valid && !status_.storage_pending)
                    start_storage_preparation(storage_choice_, nullptr, composed_kind_ == storage_choice_);
                continue;
            }
            status_.storage_pending = false;
            status_.shown_operation = ProductLoginOperation::None;
            if (auto* opened = std::get_if<OpenedLoginSession>(&m.body)) {
                store_ = opened->store;
                login_ = opened->login;
                // Remembers the choice the store was opened for. A repeated preparation compares
                // it with storage_choice_ to decide whether the store can be kept.
                if (storage_choice_ != CredentialStoreMode::Keep) composed_kind_ = storage_choice_;
                status_.store_composed = true;
                status_.storage_status = opened->kind;
                status_.state = LoginState::SignedOut;
                status_.error = SignInFailureKind::None;
                // The new login has not looked for a saved sign-in yet. Clearing this makes the
                // block after the loop start that check within this same call.
                checked_after_storage_ = false;
            } else if (auto* failed = std::get_if<SessionOpenFailure>(&m.body)) {
                using F = SessionOpenFailure;
                if (auto* store = std::get_if<F::StoreUnavailable>(&failed->reason)) {
                    status_.storage_status =
                        storage_status_of(static_cast<platform::CredentialEntryError>(store->store_code));
                    using E = platform::CredentialEntryError;
                    const auto code = static_cast<E>(store->store_code);
                    // These three codes mean that someone else has the owner or the record, which
                    // is shown as a conflict; all others are shown as unavailable storage.
                    status_.error = code == E::owner_conflict || code == E::owner_lock_failed ||
                                            code == E::generation_conflict
                                        ? SignInFailureKind::StorageConflict
                                        : SignInFailureKind::StorageUnavailable;
                } else if (std::holds_alternative<F::ClientUnavailable>(failed->reason)) {
                    status_.error = SignInFailureKind::CompositionUnavailable;
                } else {
                    status_.error = sign_in_failure_kind(std::get<F::Configuration>(failed->reason).failure,
                                                         ProductLoginOperation::PreparingCredentialStorage);
                }
            } else if (auto* storage = std::get_if<StorageStatus>(&m.body)) {
                status_.storage_status = *storage;  // no store was asked for
            }
            continue;
        }
        // Drops the late result of an operation that a sign-out has replaced. Taken in, a
        // cancelled sign-in would end the running sign-out in the status. Its generation is
        // smaller, so it does not match.
        if (operation_ == ProductLoginOperation::None || m.generation != operation_generation_) continue;
        const ProductLoginOperation finished = operation_;
        operation_ = ProductLoginOperation::None;
        status_.shown_operation = ProductLoginOperation::None;
        if (auto* snapshot = std::get_if<ProductLoginSnapshot>(&m.body)) {
            mirror(*snapshot);
            status_.error = SignInFailureKind::None;
            recovery_data_.reset();
            // API sessions are given out again only when an operation other than sign-out ends
            // signed in. A refresh or restore that ends in another state leaves them withheld.
            if (finished != ProductLoginOperation::SigningOut && snapshot->state == LoginState::SignedIn)
                api_sessions_withheld_ = false;
        } else if (auto* kind = std::get_if<SignInFailureKind>(&m.body)) {
            // A failed step can still have changed the login, for example from signed in to
            // needing interaction. It is copied first because the test for InvalidState below
            // reads the new state.
            if (login_) mirror(login_->snapshot());
            if (m.corrupt_credential) {
                // Keeps the observed bytes for the recovery and holds other operations back until
                // the user removes the record, leaves it or signs out.
                recovery_data_ = std::move(m.recovery);
                status_.recovery_pending = true;
                status_.error = SignInFailureKind::CorruptCredential;
            } else if (*kind == SignInFailureKind::AuthorizationCancelled ||
                       (*kind == SignInFailureKind::InvalidState && status_.state == LoginState::SignedOut)) {
                // A cancellation was asked for, and an invalid state while signed out means there
                // was nothing to act on; neither is shown as an error.
                status_.error = SignInFailureKind::None;
            } else {
                status_.error = *kind;
            }
        }
    }
    // A saved sign-in is looked for once the store is ready, so a login survives a restart.
    if (login_ && !checked_after_storage_ && operation_ == ProductLoginOperation::None && !status_.storage_pending) {
        // Set before the call, so a check that is refused is not tried again on every poll.
        checked_after_storage_ = true;
        check_saved_sign_in();
    }
    // run_with_product_session() refreshes tokens without an operation and so without a message.
    // The login is therefore read here on each poll, which keeps the expiry current and notices a
    // lost sign-in.
    if (operation_ == ProductLoginOperation::None && login_ && status_.state == LoginState::SignedIn) {
        const ProductLoginSnapshot s = login_->snapshot();
        if (s.state == LoginState::SignedIn) {
            status_.has_credential = s.has_credential;
            status_.expires_at = s.expires_at;
            // A deferred refresh needs no word while the access token still serves.
            if (status_.error == SignInFailureKind::RefreshDeferred && services_.sign_in.clock)
                if (const auto now = services_.sign_in.clock(); now && *now < s.expires_at)
                    status_.error = SignInFailureKind::None;
        } else if (s.state == LoginState::InteractionRequired) {
            // The login gave up its sign-in outside any operation. The whole state is copied and
            // the reason shown as the error, so the window can ask for a new sign-in.
            mirror(s);
            status_.error = reason_kind(s.reason);
        }
    }
}

// Gives out the login bound to the present epoch and account, or nothing when signed out or
// withheld. The session holds no token; run_with_product_session() fetches one for each use and
// checks both bindings again.
std::optional<ProductApiSession> ProductLoginRuntime::current_api_session() const {
    if (api_sessions_withheld_ || status_.state != LoginState::SignedIn || !login_) return std::nullopt;
    // status_.state is as old as the last poll, so the login itself is asked too before a session
    // is made from it.
    const ProductLoginSnapshot s = login_->snapshot();
    if (s.state != LoginState::SignedIn || !s.has_credential) return std::nullopt;
    return ProductApiSession{login_, session_epoch_, session_epoch_->load(), session_account_key(s)};
}

}  // namespace vantoril::account
