#pragma once
// The window's side of the product account: it runs each account operation on
// a worker thread of its own, one at a time, collects the results once a frame
// and mirrors the status the account panel draws. It hands a ProductApiSession
// to whatever calls the maker's services while the user is signed in.
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <variant>
#include <vector>

#include "account/callback_listener.h"
#include "account/credential_slot.h"
#include "account/product_login.h"

namespace vantoril::account {

enum class ProductLoginOperation : std::uint8_t {
    PreparingCredentialStorage = 0,
    InspectingAndRestoring = 1,
    SigningIn = 2,
    Refreshing = 3,
    SigningOut = 4,
    RecoveringCorruptCredential = 5,
    RetryingRevocation = 6,
    None = 7,
};

enum class SignInFailureKind : std::uint8_t {
    PermissionUpgradeRequired = 0,
    ConfigurationRequired = 1,
    InvalidConfiguration = 2,
    StorageSelectionRequired = 3,
    StorageUnavailable = 4,
    StorageConflict = 5,
    CorruptCredential = 6,
    CompositionUnavailable = 7,
    InvalidState = 8,
    AuthorizationFailed = 9,
    AuthorizationCancelled = 10,
    CallbackRejected = 11,
    CallbackDeadlineElapsed = 12,
    RequestNotSent = 13,
    RefreshAmbiguous = 14,
    RefreshDeferred = 15,
    RefreshRejected = 16,
    Revoked = 17,
    InvalidTokenResponse = 18,
    None = 19,
};
std::string_view login_error_text(SignInFailureKind kind);
SignInFailureKind sign_in_failure_kind(const ProductAuthFailure& error, ProductLoginOperation operation);
SignInFailureKind sign_in_failure_kind(CallbackListenerError error);

enum class ConfigStatus : std::uint8_t { NotConfigured = 0, Invalid = 1, Valid = 2 };

// SHA-256 over issuer, client id, environment and subject, each prefixed by its
// length as 8 big-endian bytes.
std::array<std::uint8_t, 32> session_account_key(const ProductLoginSnapshot& snapshot);

// The product session handed to discovery; stale once the session epoch moves
// (a sign-out) or the login is no longer signed in.
struct ProductApiSession {
    std::shared_ptr<ProductLoginSession> login;
    std::shared_ptr<const std::atomic<std::uint64_t>> epoch;
    std::uint64_t epoch_at_creation = 0;
    std::array<std::uint8_t, 32> account_key{};
};
bool product_session_is_current(const ProductApiSession& session);

// Why a request could not use the product session.
enum class SessionFailure : std::uint8_t { StaleAuthority = 0, SignedOut = 1, TokenRefreshUnavailable = 2 };
std::string_view session_failure_text(SessionFailure failure);

// Binds one request to the session: it must still be the same signed-in
// account, and its access token is renewed first when `margin_seconds` or less
// of it is left. `operation` gets the token; none: it ran.
std::optional<SessionFailure> run_with_product_session(const ProductApiSession& session,
                                                       std::uint64_t margin_seconds,
                                                       const std::function<void(const std::string& token)>& operation);

// What the panel reads; updated by poll() on the window thread only.
struct LoginStatus {
    ConfigStatus config_status = ConfigStatus::NotConfigured;
    StorageStatus storage_status = StorageStatus::Unselected;
    bool storage_pending = false;
    bool store_composed = false;
    ProductLoginOperation shown_operation = ProductLoginOperation::None;
    LoginState state = LoginState::SignedOut;
    InteractionReason reason = InteractionReason::None;
    SignInFailureKind error = SignInFailureKind::None;
    bool has_credential = false;
    std::uint64_t expires_at = 0;
    std::string subject;
    std::optional<std::string> display_name;
    bool revocation_pending = false;
    bool recovery_pending = false;
};

struct LoginRuntimeServices {
    SignInServices sign_in;
    // The owner id the credential store is opened for.
    std::string credential_owner;
    // Stand-ins for the two store openers; unset, the owner's protected native
    // store and the session-only store claimed inside this process serve.
    std::function<OpenedSlot(const std::string& owner)> open_native_store;
    std::function<OpenedSlot(const std::string& owner)> open_session_store;
    std::function<std::shared_ptr<ProductTokenService>()> make_token_service;
};

// The sign-in client over a given token transport. The configuration is checked
// first; on a failed check nothing is made and the handles are let go.
// Only the client comes back: the runtime keeps its other services itself, so
// there are none to pass through here.
using ComposedClient = std::variant<std::shared_ptr<ProductLoginSession>, SignInFailureKind>;
ComposedClient new_product_auth_client(ProductLoginConfig config, std::shared_ptr<CredentialSlot> store,
                                       std::shared_ptr<ProductTokenService> transport);
// The same over the native HTTPS transport, which is built before the check:
// when it cannot be built the answer is CompositionUnavailable, whatever the
// configuration. Called only on a worker.
ComposedClient new_native_product_auth_client(ProductLoginConfig config, std::shared_ptr<CredentialSlot> store,
                                              const std::function<std::shared_ptr<ProductTokenService>()>& build);

enum class CredentialStoreMode : std::uint8_t { Native = 0, SessionOnly = 1, Keep = 2, None = 3 };

// The storage choice of a session opening. Keep carries the store already open
// with its kind and its two capability flags.
struct CredentialStoreRequest {
    CredentialStoreMode mode = CredentialStoreMode::None;
    std::shared_ptr<CredentialSlot> store;
    StorageStatus kind = StorageStatus::Unselected;
    bool protected_native = false;
    bool session_only = false;
};

struct OpenedLoginSession {
    std::shared_ptr<CredentialSlot> store;
    std::shared_ptr<ProductLoginSession> login;
    StorageStatus kind = StorageStatus::Unselected;  // NativePersistent or SessionOnly
    bool protected_native = false;
    bool session_only = false;
};

struct SessionOpenFailure {
    // The store could not be opened; the code is the store's CredentialEntryError.
    struct StoreUnavailable {
        bool native_requested = false;
        std::uint8_t mode = 0;
        std::uint8_t store_code = 0;
        bool operator==(const StoreUnavailable&) const = default;
    };
    struct ClientUnavailable {
        bool operator==(const ClientUnavailable&) const = default;
    };
    struct Configuration {
        ProductAuthFailure failure{ProductAuthFailure::Kind::InvalidConfiguration};
        bool operator==(const Configuration&) const = default;
    };
    std::variant<StoreUnavailable, ClientUnavailable, Configuration> reason;
};

using SessionOpening = std::variant<OpenedLoginSession, SessionOpenFailure>;

// Opens the store the request names for the owner, builds the session's HTTP
// client and creates the signed-out session over them. On a failure every
// handle passed in is let go. Takes no operation lock; called only on a worker.
// The session keeps no runtime callbacks (the clock and browser are handed to
// each step) and no shared runtime state: the runtime outlives its workers.
SessionOpening open_product_login_session(ProductLoginConfig config, CredentialStoreRequest request,
                                          std::string owner_id, const LoginRuntimeServices& services);

// The wait for the browser's callback after a started sign-in, mapped to a kind.
using SignInStepResult = std::variant<ProductLoginSnapshot, SignInFailureKind>;
SignInStepResult run_browser_callback_step(PendingBrowserSignIn pending);

class ProductLoginRuntime {
public:
    ProductLoginRuntime(std::optional<ProductLoginConfig> config, LoginRuntimeServices services);
    ~ProductLoginRuntime();
    ProductLoginRuntime(const ProductLoginRuntime&) = delete;
    ProductLoginRuntime& operator=(const ProductLoginRuntime&) = delete;

    bool prepare_credential_storage(CredentialStoreMode choice);
    bool check_saved_sign_in();
    bool sign_in();
    // The browser sign-in when its job can be prepared (a composed session,
    // nothing running or pending); otherwise nothing, and no word on the status.
    bool start_product_sign_in_job();
    // Once a frame, after poll(): the first time the native store stands ready
    // with nothing running decides, once per run, whether a signed-out
    // session signs in on its own. True when that started the sign-in.
    bool sign_in_once_on_native_storage();
    bool refresh();
    bool sign_out();
    bool recover_corrupt_credential();
    bool retry_revocation();
    bool cancel_sign_in();
    // "Continue for this session only" on the account panel.
    void continue_for_session_only();
    // "Leave it unchanged": drops the pending recovery without touching the store.
    void leave_corrupt_credential();

    // Once a frame: drains the workers' results into the status.
    void poll();
    std::optional<ProductApiSession> current_api_session() const;

    const LoginStatus& status() const { return status_; }
    const std::optional<ProductLoginConfig>& config() const { return config_; }
    bool operation_running() const { return operation_ != ProductLoginOperation::None; }
    // Whether the bytes of an unreadable saved sign-in are still held for its recovery.
    bool holds_recovery_data() const { return recovery_data_ != nullptr; }

private:
    // Lets tests deliver worker results out of order, as racing workers may.
    friend struct LoginRuntimeProbe;
    struct Handle {
        std::atomic<bool> cancelled{false};
        SignInCancellation cancellation;
    };
    struct Message {
        std::uint64_t generation = 0;
        bool storage = false;
        // A storage preparation ends in an opening, its failure, or Unselected when no store was asked for.
        std::variant<ProductLoginSnapshot, SignInFailureKind, OpenedLoginSession, SessionOpenFailure, StorageStatus> body;
        bool corrupt_credential = false;
        std::shared_ptr<storage::UnreadableCredential> recovery;  // the exact unreadable bytes
    };

    bool admit(ProductLoginOperation operation);
    // Starts the operation past the busy checks (sign-out pre-empts them).
    void admit_directly(ProductLoginOperation operation);
    // `previous`, when given, is signed out before the store is composed;
    // `reuse_store` composes over the store already open instead of opening one.
    bool start_storage_preparation(CredentialStoreMode choice, std::shared_ptr<ProductLoginSession> previous,
                                   bool reuse_store);
    // Runs `work` under the operation lock. An operation (its generation
    // given) whose flag is set by then reports AuthorizationCancelled under
    // that generation instead; the storage preparation reads no flag.
    void start_worker(std::optional<std::uint64_t> operation_generation, std::function<Message(Handle&)> work);
    // Waits while the channel is full; drops the message once the runtime is closing.
    void send(Message message);
    void mirror(const ProductLoginSnapshot& snapshot);

    std::optional<ProductLoginConfig> config_;
    LoginRuntimeServices services_;
    LoginStatus status_;

    std::shared_ptr<CredentialSlot> store_;
    std::shared_ptr<ProductLoginSession> login_;
    // Held while the recovery is offered; its bytes are zeroed when dropped.
    std::shared_ptr<storage::UnreadableCredential> recovery_data_;
    std::shared_ptr<std::atomic<std::uint64_t>> session_epoch_ = std::make_shared<std::atomic<std::uint64_t>>(0);
    bool api_sessions_withheld_ = false;
    bool checked_after_storage_ = false;
    bool native_sign_in_decided_ = false;

    ProductLoginOperation operation_ = ProductLoginOperation::None;
    std::uint64_t operation_generation_ = 0;
    std::uint64_t operation_counter_ = 0;
    std::uint64_t storage_generation_ = 0;
    CredentialStoreMode storage_choice_ = CredentialStoreMode::None;  // the choice last requested
    CredentialStoreMode composed_kind_ = CredentialStoreMode::None;   // the choice store_ was opened for
    std::shared_ptr<Handle> handle_;

    std::shared_ptr<std::mutex> operation_mutex_ = std::make_shared<std::mutex>();
    std::mutex results_mutex_;
    std::condition_variable results_room_;
    bool closing_ = false;
    std::deque<Message> results_;
    std::vector<std::thread> workers_;
};

}  // namespace vantoril::account
