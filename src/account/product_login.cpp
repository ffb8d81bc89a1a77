#include "account/product_login.h"

#include <algorithm>
#include <limits>

namespace vantoril::account {

// A token request or store call in progress. Holding the turn keeps every other
// changing operation waiting on the condition variable, while the record's
// mutex is dropped around the request itself.
class ProductLoginSession::Turn {
public:
    Turn(ProductLoginSession& login, Lock& lock) : login_(login), lock_(lock) {
        login_.turn_free_.wait(lock_, [&] { return !login_.turn_taken_; });
        login_.turn_taken_ = true;
    }
    ~Turn() {
        if (!lock_.owns_lock()) lock_.lock();
        login_.turn_taken_ = false;
        login_.publish();
        login_.turn_free_.notify_all();
    }
    Turn(const Turn&) = delete;
    Turn& operator=(const Turn&) = delete;

    // Runs the call with the record's mutex released.
    template <class F>
    auto unlocked(F&& call) {
        login_.publish();
        lock_.unlock();
        struct Relock {
            Lock& lock;
            ~Relock() { lock.lock(); }
        } relock{lock_};
        return call();
    }

private:
    ProductLoginSession& login_;
    Lock& lock_;
};

namespace {

ProductAuthFailure error(ProductAuthFailure::Kind kind, std::uint8_t code = 0,
                         InteractionReason reason = InteractionReason::None) {
    return ProductAuthFailure{kind, code, reason};
}

ProductAuthFailure storage_failed(StoreWrite result) {
    return error(ProductAuthFailure::Kind::Storage, static_cast<std::uint8_t>(result));
}

InteractionReason reason_of_delete(StoreWrite deleted, InteractionReason when_deleted) {
    if (deleted == StoreWrite::Done) return when_deleted;
    return deleted == StoreWrite::Conflict ? InteractionReason::StorageConflict : InteractionReason::StorageUnavailable;
}

bool transient(TokenRequestFailure f) {
    return f == TokenRequestFailure::NotSent || f == TokenRequestFailure::Unavailable;
}

}  // namespace

std::uint64_t refresh_backoff_seconds(std::uint32_t failures_before) {
    const std::uint32_t n = std::min<std::uint32_t>(failures_before, 16);
    return std::min<std::uint64_t>(5ull << n, 300);
}

ProductLoginSession::ProductLoginSession(ProductLoginConfig config, std::shared_ptr<CredentialSlot> store,
                                         std::shared_ptr<ProductTokenService> tokens)
    : config_(std::move(config)), store_(std::move(store)), tokens_(std::move(tokens)) {
    published_ = make_snapshot();
}

std::shared_ptr<ProductLoginSession> ProductLoginSession::create(ProductLoginConfig config,
                                                                 std::shared_ptr<CredentialSlot> store,
                                                                 std::shared_ptr<ProductTokenService> tokens) {
    if (!validate_product_login_config(config) || !store || !tokens) return nullptr;
    return std::make_shared<ProductLoginSession>(std::move(config), std::move(store), std::move(tokens));
}

ProductLoginSnapshot ProductLoginSession::make_snapshot() const {
    ProductLoginSnapshot s;
    s.has_credential = record_.credential.has_value();
    if (record_.credential) {
        s.expires_at = record_.credential->expires_at_epoch_seconds;
        s.issuer = config_.issuer;
        s.client_id = config_.client_id;
        s.environment = config_.environment;
        s.subject = record_.credential->subject;
        if (!record_.credential->display_name.empty()) s.display_name = record_.credential->display_name;
    }
    s.revocation_pending = record_.pending_revocation.has_value();
    s.state = record_.state;
    s.reason = record_.reason;
    return s;
}

void ProductLoginSession::publish() {
    ProductLoginSnapshot s = make_snapshot();
    std::lock_guard lock(published_mutex_);
    s.epoch = ++epoch_;
    published_ = std::move(s);
}

ProductLoginSnapshot ProductLoginSession::snapshot() const {
    std::lock_guard lock(published_mutex_);
    return published_;
}

LoginOutcome ProductLoginSession::published_snapshot() {
    publish();
    return snapshot();
}

void ProductLoginSession::drop_credential() {
    if (record_.credential) {
        wipe(record_.credential->access_token);
        wipe(record_.credential->refresh_token);
    }
    record_.credential.reset();
}

void ProductLoginSession::require_interaction(InteractionReason reason) {
    record_.attempt.reset();
    drop_credential();
    record_.state = LoginState::InteractionRequired;
    record_.reason = reason;
}

std::variant<std::string, ProductAuthFailure> ProductLoginSession::begin_sign_in_attempt(
    const std::string& redirect_uri, std::uint64_t now, const RandomSource& random, const DigestFunction& digest) {
    Lock lock(mutex_);
    if (record_.state != LoginState::SignedOut || record_.credential)
        return error(ProductAuthFailure::Kind::InvalidState);
    auto built = build_authorization_request(config_, redirect_uri, now, random, digest);
    if (auto* failure = std::get_if<AuthorizationRequestFailure>(&built))
        return error(ProductAuthFailure::Kind::AuthorizationFailed, static_cast<std::uint8_t>(*failure));
    auto& request = std::get<AuthorizationRequest>(built);
    record_.attempt = std::move(request.attempt);
    record_.state = LoginState::Authorizing;
    record_.reason = InteractionReason::None;
    publish();
    return std::move(request.url);
}

bool ProductLoginSession::cancel_sign_in_attempt() {
    Lock lock(mutex_);
    if (!record_.attempt) return false;
    const bool cancelled = !record_.attempt->consumed && !record_.attempt->cancelled;
    record_.attempt->cancelled = true;
    record_.attempt.reset();
    record_.state = LoginState::SignedOut;
    publish();
    return cancelled;
}

LoginOutcome ProductLoginSession::complete_sign_in(const std::string& callback_url, std::uint64_t now) {
    Lock lock(mutex_);
    Turn turn(*this, lock);
    if (record_.state != LoginState::Authorizing || !record_.attempt)
        return error(ProductAuthFailure::Kind::InvalidState);
    SignInAttempt attempt = std::move(*record_.attempt);
    record_.attempt.reset();
    auto accepted = accept_authorization_callback(attempt, callback_url, now);
    if (std::holds_alternative<CallbackFailure>(accepted)) {
        record_.state = LoginState::SignedOut;
        record_.reason = InteractionReason::None;
        return error(ProductAuthFailure::Kind::CallbackRejected);
    }
    AuthorizationCode code = std::move(std::get<AuthorizationCode>(accepted));
    record_.state = LoginState::Refreshing;
    TokenExchangeRequest request{config_.token_endpoint, config_.client_id, code.redirect_uri, code.code,
                                 code.verifier};
    auto exchanged = turn.unlocked([&] { return tokens_->exchange_code(request); });
    wipe(request.code);
    wipe(request.code_verifier);
    if (auto* failure = std::get_if<TokenRequestFailure>(&exchanged)) {
        record_.state = LoginState::InteractionRequired;
        record_.reason = InteractionReason::AuthorizationFailed;
        return error(ProductAuthFailure::Kind::Transport, static_cast<std::uint8_t>(*failure));
    }
    auto record = validate_token_reply(std::get<TokenReply>(exchanged), config_.scopes, now, 0, std::nullopt);
    if (!record) {
        require_interaction(InteractionReason::InvalidTokenResponse);
        return error(ProductAuthFailure::Kind::InvalidTokenResponse);
    }
    const StoreWrite saved = turn.unlocked([&] { return store_->save_new(*record); });
    if (saved == StoreWrite::Done) {
        record_.credential = std::move(*record);
        record_.state = LoginState::SignedIn;
        record_.reason = InteractionReason::None;
        return published_snapshot();
    }
    if (saved == StoreWrite::Conflict) {
        StoreLoad stored = turn.unlocked([&] { return store_->load(); });
        auto* existing = std::get_if<ProductCredentialRecord>(&stored);
        const auto same_scopes = [&](const ProductCredentialRecord& a) {
            return validate_product_token_set(a, record->scopes);
        };
        if (existing && validate_product_token_set(*existing, config_.scopes) &&
            now < existing->expires_at_epoch_seconds && existing->subject == record->subject && same_scopes(*existing)) {
            // Another process stored this account's sign-in first: keep it, and
            // revoke the fresh refresh token that is dropped.
            record_.credential = std::move(*existing);
            record_.state = LoginState::SignedIn;
            record_.reason = InteractionReason::None;
            TokenRevocationRequest revoke{config_.revocation_endpoint, config_.client_id, record->refresh_token};
            auto revoked = turn.unlocked([&] { return tokens_->revoke(revoke); });
            if (std::holds_alternative<TokenRequestFailure>(revoked))
                record_.pending_revocation = std::move(revoke.token);
            else
                wipe(revoke.token);
            wipe(record->access_token);
            wipe(record->refresh_token);
            return published_snapshot();
        }
        require_interaction(InteractionReason::StorageConflict);
        return error(ProductAuthFailure::Kind::Storage, static_cast<std::uint8_t>(StoreFailure::Conflict));
    }
    require_interaction(InteractionReason::StorageUnavailable);
    return storage_failed(saved);
}

LoginOutcome ProductLoginSession::refresh_credential(Turn& turn, std::uint64_t now) {
    if (!record_.credential) return error(ProductAuthFailure::Kind::InvalidState);
    record_.state = LoginState::Refreshing;
    const std::uint64_t generation = record_.credential->generation;
    const std::string subject = record_.credential->subject;
    TokenRefreshRequest request{config_.token_endpoint, config_.client_id, record_.credential->refresh_token};
    auto refreshed = turn.unlocked([&] { return tokens_->refresh(request); });
    wipe(request.refresh_token);
    if (!record_.credential) return error(ProductAuthFailure::Kind::InvalidState);

    if (auto* failure = std::get_if<TokenRequestFailure>(&refreshed)) {
        if (transient(*failure)) {
            record_.state = LoginState::SignedIn;
            const std::uint32_t before = record_.refresh_failures;
            if (record_.refresh_failures != std::numeric_limits<std::uint32_t>::max()) ++record_.refresh_failures;
            const std::uint64_t wait = refresh_backoff_seconds(before);
            record_.retry_not_before =
                now > std::numeric_limits<std::uint64_t>::max() - wait ? std::numeric_limits<std::uint64_t>::max()
                                                                       : now + wait;
            return error(ProductAuthFailure::Kind::Transport, static_cast<std::uint8_t>(*failure));
        }
        InteractionReason reason;
        if (*failure == TokenRequestFailure::InvalidGrant || *failure == TokenRequestFailure::Revoked) {
            reason = InteractionReason::Revoked;
        } else {
            reason = InteractionReason::RefreshRejected;
        }
        const StoreWrite deleted = turn.unlocked([&] { return store_->remove(generation); });
        reason = reason_of_delete(deleted, reason);
        require_interaction(reason);
        return error(ProductAuthFailure::Kind::Outcome, 0, reason);
    }
    if (generation == std::numeric_limits<std::uint64_t>::max()) {
        const StoreWrite deleted = turn.unlocked([&] { return store_->remove(std::nullopt); });
        require_interaction(reason_of_delete(deleted, InteractionReason::InvalidTokenResponse));
        return error(ProductAuthFailure::Kind::InvalidTokenResponse);
    }
    auto record = validate_token_reply(std::get<TokenReply>(refreshed), config_.scopes, now, generation + 1, subject);
    if (!record) {
        const StoreWrite deleted = turn.unlocked([&] { return store_->remove(generation); });
        require_interaction(reason_of_delete(deleted, InteractionReason::InvalidTokenResponse));
        return error(ProductAuthFailure::Kind::InvalidTokenResponse);
    }
    const StoreWrite saved = turn.unlocked([&] { return store_->replace(generation, *record); });
    if (saved == StoreWrite::Done) {
        drop_credential();
        record_.credential = std::move(*record);
        record_.state = LoginState::SignedIn;
        record_.reason = InteractionReason::None;
        record_.refresh_failures = 0;
        record_.retry_not_before = 0;
        return published_snapshot();
    }
    InteractionReason reason =
        saved == StoreWrite::Conflict ? InteractionReason::StorageConflict : InteractionReason::StorageUnavailable;
    const StoreWrite deleted = turn.unlocked([&] { return store_->remove(generation); });
    if (deleted != StoreWrite::Done) reason = reason_of_delete(deleted, reason);
    require_interaction(reason);
    return error(ProductAuthFailure::Kind::Outcome, 0, reason);
}

LoginOutcome ProductLoginSession::ensure_fresh_access(std::uint64_t now, std::uint64_t min_remaining) {
    Lock lock(mutex_);
    Turn turn(*this, lock);
    if (record_.state != LoginState::SignedIn || !record_.credential)
        return error(ProductAuthFailure::Kind::InvalidState);
    const std::uint64_t expiry = record_.credential->expires_at_epoch_seconds;
    const std::uint64_t remaining = expiry > now ? expiry - now : 0;
    if (min_remaining < remaining) return published_snapshot();
    if (now < record_.retry_not_before)
        return error(ProductAuthFailure::Kind::Transport, static_cast<std::uint8_t>(TokenRequestFailure::NotSent));
    return refresh_credential(turn, now);
}

LoginOutcome ProductLoginSession::restore_saved_sign_in(std::uint64_t now) {
    Lock lock(mutex_);
    Turn turn(*this, lock);
    if (record_.state != LoginState::SignedOut || record_.credential)
        return error(ProductAuthFailure::Kind::InvalidState);
    StoreLoad loaded = turn.unlocked([&] { return store_->load(); });
    if (auto* failure = std::get_if<StoreFailure>(&loaded))
        return error(ProductAuthFailure::Kind::Storage, static_cast<std::uint8_t>(*failure));
    if (std::holds_alternative<NothingStored>(loaded)) return published_snapshot();
    ProductCredentialRecord& record = std::get<ProductCredentialRecord>(loaded);
    if (validate_product_token_set(record, record.scopes)) {
        for (const std::string& scope : config_.scopes)
            if (std::find(record.scopes.begin(), record.scopes.end(), scope) == record.scopes.end()) {
                require_interaction(InteractionReason::PermissionUpgradeRequired);
                return error(ProductAuthFailure::Kind::Outcome, 0, InteractionReason::PermissionUpgradeRequired);
            }
    }
    if (!validate_product_token_set(record, config_.scopes)) {
        require_interaction(InteractionReason::InvalidTokenResponse);
        return error(ProductAuthFailure::Kind::InvalidTokenResponse);
    }
    const bool expired = now >= record.expires_at_epoch_seconds;
    record_.credential = std::move(record);
    if (expired) return refresh_credential(turn, now);
    record_.state = LoginState::SignedIn;
    return published_snapshot();
}

LoginOutcome ProductLoginSession::restore_after_interaction(std::uint64_t now) {
    Lock lock(mutex_);
    Turn turn(*this, lock);
    if (record_.state != LoginState::InteractionRequired || record_.credential || record_.attempt)
        return error(ProductAuthFailure::Kind::InvalidState);
    StoreLoad loaded = turn.unlocked([&] { return store_->load(); });
    if (auto* failure = std::get_if<StoreFailure>(&loaded))
        return error(ProductAuthFailure::Kind::Storage, static_cast<std::uint8_t>(*failure));
    if (std::holds_alternative<NothingStored>(loaded)) {
        record_.state = LoginState::SignedOut;
        record_.reason = InteractionReason::None;
        return published_snapshot();
    }
    ProductCredentialRecord& record = std::get<ProductCredentialRecord>(loaded);
    if (!validate_product_token_set(record, config_.scopes)) {
        const std::uint64_t generation = record.generation;
        const StoreWrite deleted = turn.unlocked([&] { return store_->remove(generation); });
        if (deleted == StoreWrite::Done) {
            record_.state = LoginState::SignedOut;
            record_.reason = InteractionReason::None;
            return published_snapshot();
        }
        require_interaction(reason_of_delete(deleted, InteractionReason::StorageUnavailable));
        return storage_failed(deleted);
    }
    const bool current = record.expires_at_epoch_seconds > now;
    record_.credential = std::move(record);
    record_.reason = InteractionReason::None;
    if (!current) return refresh_credential(turn, now);
    record_.state = LoginState::SignedIn;
    return published_snapshot();
}

LoginOutcome ProductLoginSession::sign_out() {
    Lock lock(mutex_);
    Turn turn(*this, lock);
    if (!record_.credential) return error(ProductAuthFailure::Kind::InvalidState);
    ProductCredentialRecord credential = std::move(*record_.credential);
    record_.credential.reset();
    const std::uint64_t generation = credential.generation;
    const StoreWrite deleted = turn.unlocked([&] { return store_->remove(generation); });
    wipe(credential.access_token);
    if (deleted != StoreWrite::Done) {
        wipe(credential.refresh_token);
        require_interaction(InteractionReason::StorageUnavailable);
        return storage_failed(deleted);
    }
    record_.attempt.reset();
    record_.state = LoginState::SignedOut;
    record_.reason = InteractionReason::None;
    TokenRevocationRequest revoke{config_.revocation_endpoint, config_.client_id, std::move(credential.refresh_token)};
    auto revoked = turn.unlocked([&] { return tokens_->revoke(revoke); });
    if (std::holds_alternative<TokenRequestFailure>(revoked)) {
        if (record_.pending_revocation) wipe(*record_.pending_revocation);
        record_.pending_revocation = std::move(revoke.token);
    } else {
        wipe(revoke.token);
        record_.pending_revocation.reset();
    }
    return published_snapshot();
}

std::variant<ProductLoginSession::RevocationRetry, ProductAuthFailure> ProductLoginSession::retry_revocation() {
    Lock lock(mutex_);
    Turn turn(*this, lock);
    if (!record_.pending_revocation) return RevocationRetry::NothingToDo;
    TokenRevocationRequest revoke{config_.revocation_endpoint, config_.client_id, std::move(*record_.pending_revocation)};
    record_.pending_revocation.reset();
    auto revoked = turn.unlocked([&] { return tokens_->revoke(revoke); });
    if (auto* failure = std::get_if<TokenRequestFailure>(&revoked)) {
        if (!record_.pending_revocation) record_.pending_revocation = std::move(revoke.token);
        return error(ProductAuthFailure::Kind::Transport, static_cast<std::uint8_t>(*failure));
    }
    wipe(revoke.token);
    return RevocationRetry::Revoked;
}

std::variant<std::string, ProductAuthFailure> ProductLoginSession::current_access_token(std::uint64_t now) const {
    Lock lock(mutex_);
    if (record_.state == LoginState::SignedIn && record_.credential && now < record_.credential->expires_at_epoch_seconds)
        return record_.credential->access_token;
    return error(ProductAuthFailure::Kind::InvalidState);
}

}  // namespace vantoril::account
