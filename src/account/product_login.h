#pragma once
// The one object that knows whether the user is signed in to the product
// account. Its record is guarded by a mutex that is never held across a network
// request or a store call: a token request claims a turn (a flag with a
// condition variable) and drops the mutex while it runs, so the window's
// per-frame readers never wait for the network.
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>

#include "account/credential_slot.h"
#include "account/sign_in_request.h"
#include "account/token_client.h"

namespace vantoril::account {

enum class LoginState : std::uint8_t {
    SignedOut = 0,
    Authorizing = 1,
    ProvisioningRequired = 2,  // reserved; never entered
    SignedIn = 3,
    Refreshing = 4,
    InteractionRequired = 5,
};

enum class InteractionReason : std::uint8_t {
    PermissionUpgradeRequired = 0,
    AuthorizationFailed = 1,
    StorageConflict = 2,
    StorageUnavailable = 3,
    InvalidTokenResponse = 4,
    RefreshAmbiguous = 5,
    RefreshRejected = 6,
    Revoked = 7,
    None = 8,
};

struct ProductLoginSnapshot {
    bool has_credential = false;
    std::uint64_t expires_at = 0;
    std::string issuer, client_id, environment, subject;  // set only with a credential
    std::optional<std::string> display_name;
    bool revocation_pending = false;
    LoginState state = LoginState::SignedOut;
    InteractionReason reason = InteractionReason::None;
    std::uint64_t epoch = 0;  // raised by every change of the record
};

struct ProductAuthFailure {
    enum class Kind : std::uint8_t {
        CallbackRejected,
        InvalidConfiguration,
        InvalidState,
        AuthorizationFailed,
        Transport,
        Storage,
        InvalidTokenResponse,
        Outcome,
    };
    Kind kind = Kind::InvalidState;
    std::uint8_t code = 0;  // AuthorizationFailed: the request failure; Transport: TokenRequestFailure
                            // (4 also for a refresh held back by the back-off); Storage: StoreFailure
    InteractionReason reason = InteractionReason::None;  // Outcome: its code
    bool operator==(const ProductAuthFailure&) const = default;
};

using LoginOutcome = std::variant<ProductLoginSnapshot, ProductAuthFailure>;

// The product login record. It, its snapshot and its failure go by the names
// that the sign-in runtime and the window use for them.
class ProductLoginSession {
public:
    // None when the configuration breaks the rules.
    static std::shared_ptr<ProductLoginSession> create(ProductLoginConfig config, std::shared_ptr<CredentialSlot> store,
                                                       std::shared_ptr<ProductTokenService> tokens);

    std::variant<std::string, ProductAuthFailure> begin_sign_in_attempt(const std::string& redirect_uri,
                                                                        std::uint64_t now, const RandomSource& random,
                                                                        const DigestFunction& digest);
    bool cancel_sign_in_attempt();
    LoginOutcome complete_sign_in(const std::string& callback_url, std::uint64_t now);
    std::variant<std::string, ProductAuthFailure> current_access_token(std::uint64_t now) const;
    LoginOutcome ensure_fresh_access(std::uint64_t now, std::uint64_t min_remaining);
    LoginOutcome restore_saved_sign_in(std::uint64_t now);
    LoginOutcome restore_after_interaction(std::uint64_t now);
    LoginOutcome sign_out();
    enum class RevocationRetry { NothingToDo, Revoked };
    std::variant<RevocationRetry, ProductAuthFailure> retry_revocation();

    // The last published copy of the record; never waits for a request.
    ProductLoginSnapshot snapshot() const;
    const ProductLoginConfig& config() const { return config_; }

    ProductLoginSession(ProductLoginConfig config, std::shared_ptr<CredentialSlot> store,
                        std::shared_ptr<ProductTokenService> tokens);

private:
    struct Record {
        std::optional<SignInAttempt> attempt;
        std::optional<ProductCredentialRecord> credential;
        std::optional<std::string> pending_revocation;
        std::uint64_t retry_not_before = 0;
        std::uint32_t refresh_failures = 0;
        LoginState state = LoginState::SignedOut;
        InteractionReason reason = InteractionReason::None;
    };
    using Lock = std::unique_lock<std::mutex>;
    class Turn;

    LoginOutcome refresh_credential(Turn& turn, std::uint64_t now);
    void require_interaction(InteractionReason reason);
    void drop_credential();
    ProductLoginSnapshot make_snapshot() const;
    void publish();
    LoginOutcome published_snapshot();

    const ProductLoginConfig config_;
    const std::shared_ptr<CredentialSlot> store_;
    const std::shared_ptr<ProductTokenService> tokens_;

    mutable std::mutex mutex_;  // guards record_ and turn_taken_; never held across I/O
    std::condition_variable turn_free_;
    bool turn_taken_ = false;
    Record record_;

    mutable std::mutex published_mutex_;
    ProductLoginSnapshot published_;
    std::uint64_t epoch_ = 0;
};

// Unix seconds of back-off after the n-th consecutive transient refresh failure (n from 0).
std::uint64_t refresh_backoff_seconds(std::uint32_t failures_before);

}  // namespace vantoril::account
