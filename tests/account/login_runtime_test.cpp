// The login runtime's recovery of an unreadable saved sign-in: only the exact
// bytes that were seen unreadable are removed.
#include <gtest/gtest.h>

#include <mutex>
#include <utility>
#include <vector>

#include "account/login_runtime.h"
#include "support/wait.h"

namespace vantoril::account {
namespace {

// Composing the sign-in client: the transport is built before the
// configuration is checked, every handle is let go on a failure, and a new
// client starts signed out.
TEST(SignInClientComposition, TransportFirstThenTheCheck) {
    const ProductLoginConfig good = build_default_product_login_config("https://127.0.0.1:9", "polvane", "production");
    ProductLoginConfig bad = good;
    bad.client_id.clear();
    auto store = std::make_shared<SessionCredentialSlot>();
    std::shared_ptr<ProductTokenService> made;
    auto native = [&] {
        made = std::make_shared<HttpTokenService>(product_http_settings(std::nullopt));
        return made;
    };

    auto unbuilt = new_native_product_auth_client(bad, store, [] { return std::shared_ptr<ProductTokenService>(); });
    ASSERT_TRUE(std::holds_alternative<SignInFailureKind>(unbuilt));
    EXPECT_EQ(std::get<SignInFailureKind>(unbuilt), SignInFailureKind::CompositionUnavailable);

    auto invalid = new_native_product_auth_client(bad, store, native);
    ASSERT_TRUE(std::holds_alternative<SignInFailureKind>(invalid));
    EXPECT_EQ(std::get<SignInFailureKind>(invalid), SignInFailureKind::InvalidConfiguration);
    EXPECT_EQ(made.use_count(), 1) << "the transport was let go";
    EXPECT_EQ(store.use_count(), 1) << "the store was let go";

    // A saved sign-in in the store is not read: the new client is signed out.
    ProductCredentialRecord saved;
    saved.subject = "user-1";
    saved.access_token = "access";
    saved.refresh_token = "refresh";
    saved.expires_at_epoch_seconds = 4102444800;
    saved.scopes = good.scopes;
    ASSERT_EQ(store->save_new(saved), StoreWrite::Done);
    auto composed = new_native_product_auth_client(good, store, native);
    ASSERT_TRUE(std::holds_alternative<std::shared_ptr<ProductLoginSession>>(composed));
    const auto& client = std::get<std::shared_ptr<ProductLoginSession>>(composed);
    EXPECT_EQ(client.use_count(), 1);
    EXPECT_EQ(client->snapshot().state, LoginState::SignedOut);
    EXPECT_FALSE(client->snapshot().has_credential);
}

TEST(SignInFailureKinds, EachFailureHasItsKindAndEachKindItsSentence) {
    using K = ProductAuthFailure::Kind;
    using F = SignInFailureKind;
    using Op = ProductLoginOperation;
    auto failure = [](K kind, std::uint8_t code = 0) {
        ProductAuthFailure f;
        f.kind = kind;
        f.code = code;
        if (kind == K::Outcome) f.reason = static_cast<InteractionReason>(code);
        return f;
    };
    struct Case {
        ProductAuthFailure failure;
        F kind;        // in every step but the two refresh steps
        F in_refresh;  // in those
    };
    std::vector<Case> cases = {
        {failure(K::InvalidConfiguration), F::InvalidConfiguration, F::InvalidConfiguration},
        {failure(K::InvalidState), F::InvalidState, F::InvalidState},
        {failure(K::AuthorizationFailed), F::AuthorizationFailed, F::AuthorizationFailed},
        {failure(K::CallbackRejected), F::CallbackRejected, F::CallbackRejected},
        {failure(K::Transport, 4), F::RequestNotSent, F::RefreshDeferred},
        {failure(K::Transport, 0), F::AuthorizationFailed, F::RefreshDeferred},
        {failure(K::Transport, 5), F::AuthorizationFailed, F::RefreshDeferred},
        {failure(K::InvalidTokenResponse), F::InvalidTokenResponse, F::InvalidTokenResponse},
    };
    const F storage[] = {F::StorageUnavailable, F::StorageConflict, F::CorruptCredential, F::CompositionUnavailable};
    for (std::uint8_t code = 0; code < 4; ++code)
        cases.push_back({failure(K::Storage, code), storage[code], storage[code]});
    const F outcome[] = {
        F::PermissionUpgradeRequired, F::AuthorizationFailed, F::StorageConflict, F::StorageUnavailable,
        F::InvalidTokenResponse,      F::RefreshAmbiguous,    F::RefreshRejected, F::Revoked};
    for (std::uint8_t code = 0; code < 8; ++code)
        cases.push_back({failure(K::Outcome, code), outcome[code], outcome[code]});
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << int(c.failure.kind) << " code " << int(c.failure.code));
        for (Op op : {Op::SigningIn, Op::SigningOut, Op::RecoveringCorruptCredential, Op::RetryingRevocation})
            EXPECT_EQ(sign_in_failure_kind(c.failure, op), c.kind);
        for (Op op : {Op::Refreshing, Op::InspectingAndRestoring})
            EXPECT_EQ(sign_in_failure_kind(c.failure, op), c.in_refresh);
    }
    using B = CallbackListenerError;
    for (const auto& [browser, kind] : std::vector<std::pair<B, F>>{{B::BindFailed, F::AuthorizationFailed},
                                                                    {B::ListenerFailed, F::AuthorizationFailed},
                                                                    {B::ClockUnavailable, F::AuthorizationFailed},
                                                                    {B::BrowserLaunchFailed, F::AuthorizationFailed},
                                                                    {B::Cancelled, F::AuthorizationCancelled},
                                                                    {B::DeadlineElapsed, F::CallbackDeadlineElapsed}})
        EXPECT_EQ(sign_in_failure_kind(browser), kind) << int(browser);
    for (int value = 0; value <= 18; ++value) EXPECT_FALSE(login_error_text(static_cast<F>(value)).empty()) << value;
    EXPECT_EQ(static_cast<int>(F::None), 19);
    EXPECT_TRUE(login_error_text(F::None).empty());
    EXPECT_EQ(static_cast<int>(Op::None), 7);
}

// A protected slot holding raw bytes that may not be a readable record.
class UnreadableSlot final : public CredentialSlot {
public:
    std::mutex mutex;
    std::string raw = "not a credential";
    bool readable = false;
    int removals = 0;

    StorageStatus kind() const override { return StorageStatus::NativePersistent; }
    StoreLoad load() override {
        std::lock_guard lock(mutex);
        if (raw.empty()) return NothingStored{};
        return StoreFailure::Corrupt;
    }
    StoreWrite save_new(const ProductCredentialRecord&) override { return StoreWrite::Unavailable; }
    StoreWrite replace(std::uint64_t, const ProductCredentialRecord&) override { return StoreWrite::Unavailable; }
    StoreWrite remove(std::optional<std::uint64_t>) override {
        std::lock_guard lock(mutex);
        ++removals;
        raw.clear();
        return StoreWrite::Done;
    }
    std::optional<storage::UnreadableCredential> inspect_unreadable() override {
        std::lock_guard lock(mutex);
        if (raw.empty()) return std::nullopt;
        return storage::UnreadableCredential{"slot", platform::SecretBytes(raw)};
    }
    StoreWrite remove_unreadable(storage::UnreadableCredential observed) override {
        std::lock_guard lock(mutex);
        if (observed.raw.view() != raw) return StoreWrite::Conflict;
        ++removals;
        raw.clear();
        return StoreWrite::Done;
    }
};

struct RecoveryFixture : ::testing::Test {
    std::shared_ptr<UnreadableSlot> slot = std::make_shared<UnreadableSlot>();
    std::unique_ptr<ProductLoginRuntime> runtime;

    void SetUp() override {
        LoginRuntimeServices services;
        services.sign_in.clock = [] { return std::optional<std::uint64_t>(1700000000); };
        services.open_native_store = [this]() -> std::variant<std::shared_ptr<CredentialSlot>, StorageStatus> {
            return slot;
        };
        services.make_token_service = [] {
            return std::make_shared<HttpTokenService>(product_http_settings(std::nullopt));
        };
        runtime = std::make_unique<ProductLoginRuntime>(
            build_default_product_login_config("https://127.0.0.1:9", "polvane", "production"), services);
        ASSERT_TRUE(settle());
        ASSERT_TRUE(runtime->status().recovery_pending);
        EXPECT_EQ(runtime->status().error, SignInFailureKind::CorruptCredential);
    }
    // Polls until no operation or storage preparation runs.
    bool settle() {
        return test::wait_until([&] {
            runtime->poll();
            return !runtime->operation_running() && !runtime->status().storage_pending &&
                   runtime->status().store_composed;
        });
    }
};

TEST(Recovery, AnUnreadableRecordIsOfferedEvenWhenTheClockFails) {
    auto slot = std::make_shared<UnreadableSlot>();
    LoginRuntimeServices services;
    services.sign_in.clock = [] { return std::optional<std::uint64_t>(); };
    services.open_native_store = [slot]() -> std::variant<std::shared_ptr<CredentialSlot>, StorageStatus> {
        return slot;
    };
    services.make_token_service = [] {
        return std::make_shared<HttpTokenService>(product_http_settings(std::nullopt));
    };
    ProductLoginRuntime runtime(build_default_product_login_config("https://127.0.0.1:9", "polvane", "production"),
                                services);
    ASSERT_TRUE(test::wait_until([&] {
        runtime.poll();
        return !runtime.operation_running() && !runtime.status().storage_pending && runtime.status().store_composed;
    }));
    EXPECT_TRUE(runtime.status().recovery_pending);
    EXPECT_TRUE(runtime.holds_recovery_data());
    EXPECT_EQ(runtime.status().error, SignInFailureKind::CorruptCredential);
}

TEST_F(RecoveryFixture, TheObservedUnreadableRecordIsRemoved) {
    ASSERT_TRUE(runtime->recover_corrupt_credential());
    ASSERT_TRUE(settle());
    EXPECT_EQ(slot->removals, 1);
    EXPECT_TRUE(slot->raw.empty());
    EXPECT_FALSE(runtime->status().recovery_pending);
    EXPECT_EQ(runtime->status().error, SignInFailureKind::None);
}

TEST_F(RecoveryFixture, ARecordWrittenSinceByAnotherProcessIsKept) {
    {
        std::lock_guard lock(slot->mutex);
        slot->raw = "written since by another process";
    }
    ASSERT_TRUE(runtime->recover_corrupt_credential());
    ASSERT_TRUE(settle());
    EXPECT_EQ(slot->removals, 0);
    EXPECT_EQ(slot->raw, "written since by another process");
    EXPECT_EQ(runtime->status().error, SignInFailureKind::StorageConflict);
}

TEST_F(RecoveryFixture, LeavingItUnchangedTouchesNothing) {
    runtime->leave_corrupt_credential();
    EXPECT_FALSE(runtime->status().recovery_pending);
    EXPECT_EQ(runtime->status().error, SignInFailureKind::None);
    EXPECT_EQ(slot->removals, 0);
    // Nothing is held any more to remove.
    EXPECT_FALSE(runtime->recover_corrupt_credential());
    EXPECT_EQ(slot->raw, "not a credential");
}

TEST_F(RecoveryFixture, SigningOutDropsTheHeldBytesAndRemovesNothing) {
    ASSERT_TRUE(runtime->holds_recovery_data());
    ASSERT_TRUE(runtime->sign_out());
    EXPECT_FALSE(runtime->holds_recovery_data());
    EXPECT_FALSE(runtime->status().recovery_pending);
    ASSERT_TRUE(settle());
    EXPECT_EQ(runtime->status().state, LoginState::SignedOut);
    EXPECT_FALSE(runtime->recover_corrupt_credential());
    EXPECT_EQ(slot->removals, 0);
}

// Session-only storage claims the owner inside this process: a second claim is
// refused as busy, and the claim is free again once its holder lets go.
TEST(SessionOnlyStorage, AnOwnerAlreadyClaimedInThisProcessIsBusy) {
    const std::string owner = "product-login.session-claim-test";
    const storage::ProductServiceIdentity identity{"https://127.0.0.1:9", "polvane", "production"};
    auto held = storage::open_session_credential_store(owner);
    ASSERT_TRUE(std::holds_alternative<std::shared_ptr<storage::CredentialStore>>(held));

    LoginRuntimeServices services;
    services.sign_in.clock = [] { return std::optional<std::uint64_t>(1700000000); };
    services.open_native_store = [] { return OpenedSlot(StorageStatus::NativeUnavailable); };
    services.open_session_store = [&] { return open_session_product_slot(owner, identity); };
    services.make_token_service = [] { return std::make_shared<HttpTokenService>(product_http_settings(std::nullopt)); };
    ProductLoginRuntime runtime(build_default_product_login_config(identity.issuer, "polvane", "production"), services);
    const auto settled = [&] {
        return test::wait_until([&] {
            runtime.poll();
            return !runtime.operation_running() && !runtime.status().storage_pending;
        });
    };
    ASSERT_TRUE(settled());
    EXPECT_EQ(runtime.status().storage_status, StorageStatus::NativeUnavailable);

    runtime.continue_for_session_only();
    ASSERT_TRUE(settled());
    EXPECT_EQ(runtime.status().storage_status, StorageStatus::NativeBusy);
    EXPECT_EQ(runtime.status().error, SignInFailureKind::StorageConflict);
    EXPECT_FALSE(runtime.status().store_composed);

    held = platform::CredentialEntryError::invalid_name;  // lets the claim go
    runtime.continue_for_session_only();
    ASSERT_TRUE(settled());
    EXPECT_EQ(runtime.status().storage_status, StorageStatus::SessionOnly);
    EXPECT_EQ(runtime.status().error, SignInFailureKind::None);
    EXPECT_TRUE(runtime.status().store_composed);
    // The runtime's own store now holds the claim.
    EXPECT_TRUE(std::holds_alternative<StorageStatus>(open_session_product_slot(owner, identity)));
}

}  // namespace
}  // namespace vantoril::account
