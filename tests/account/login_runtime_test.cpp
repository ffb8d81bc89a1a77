// The login runtime's recovery of an unreadable saved sign-in: only the exact
// bytes that were seen unreadable are removed.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "account/login_runtime.h"
#include "platform/loopback.h"
#include "storage/credentials.h"
#include "support/wait.h"

namespace vantoril::account {
namespace {

// Composing the sign-in client: the transport is built before the
// configuration is checked, every handle is let go on a failure, and a new
// client starts signed out.
TEST(SignInClientComposition, TransportFirstThenTheCheck) {
    const ProductLoginConfig good = build_default_product_login_config("https://127.0.0.1:9", "polvane", "production");
    // Differs from the good configuration only by its empty client id, so the refusal below can be
    // put down to that field.
    ProductLoginConfig bad = good;
    bad.client_id.clear();
    auto store = std::make_shared<SessionCredentialSlot>();
    std::shared_ptr<ProductTokenService> made;
    // Keeps a second handle in made, so the test can count afterwards who still holds the
    // transport.
    auto native = [&] {
        made = std::make_shared<HttpTokenService>(product_http_settings(std::nullopt));
        return made;
    };

    // Both things are wrong here: the factory yields no transport and the configuration is
    // invalid. Getting CompositionUnavailable rather than InvalidConfiguration shows that the
    // transport is asked for first.
    auto unbuilt = new_native_product_auth_client(bad, store, [] { return std::shared_ptr<ProductTokenService>(); });
    ASSERT_TRUE(std::holds_alternative<SignInFailureKind>(unbuilt));
    EXPECT_EQ(std::get<SignInFailureKind>(unbuilt), SignInFailureKind::CompositionUnavailable);

    // The same bad configuration with a working factory now gets as far as the check.
    auto invalid = new_native_product_auth_client(bad, store, native);
    ASSERT_TRUE(std::holds_alternative<SignInFailureKind>(invalid));
    EXPECT_EQ(std::get<SignInFailureKind>(invalid), SignInFailureKind::InvalidConfiguration);
    // A count of 1 leaves just the test's own handle, so the failed composition kept none.
    EXPECT_EQ(made.use_count(), 1) << "the transport was let go";
    EXPECT_EQ(store.use_count(), 1) << "the store was let go";

    // A saved sign-in in the store is not read: the new client is signed out.
    ProductCredentialRecord saved;
    saved.subject = "user-1";
    saved.access_token = "access";
    saved.refresh_token = "refresh";
    // Far beyond the clock values used in this file, so expiry cannot be the reason that the new
    // client starts signed out.
    saved.expires_at_epoch_seconds = 4102444800;
    saved.scopes = good.scopes;
    // The save has to succeed first; with an empty store the signed-out result below would prove
    // nothing.
    ASSERT_EQ(store->save_new(saved), StoreWrite::Done);
    auto composed = new_native_product_auth_client(good, store, native);
    ASSERT_TRUE(std::holds_alternative<std::shared_ptr<ProductLoginSession>>(composed));
    const auto& client = std::get<std::shared_ptr<ProductLoginSession>>(composed);
    // The caller holds the sole handle, so letting go of it ends the session.
    EXPECT_EQ(client.use_count(), 1);
    EXPECT_EQ(client->snapshot().state, LoginState::SignedOut);
    EXPECT_FALSE(client->snapshot().has_credential);
}

// Runs a table of failures through every operation listed below, then pins the numeric values that
// the loops depend on. Each failure carries two expected kinds because a transport failure reads
// differently while refreshing.
TEST(SignInFailureKinds, EachFailureHasItsKindAndEachKindItsSentence) {
    using K = ProductAuthFailure::Kind;
    using F = SignInFailureKind;
    using Op = ProductLoginOperation;
    // Builds a failure by hand. The reason is set just for Outcome, where the code is the reason's
    // number; the other kinds keep the default reason.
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
    // The transport rows are the ones whose two expectations differ: code 4 gives RequestNotSent
    // in an ordinary step, codes 0 and 5 give AuthorizationFailed, and all three become
    // RefreshDeferred in a refresh step.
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
    // The position in the array is the storage failure's code, so code 1 must map to
    // StorageConflict and code 2 to CorruptCredential. Renumbering the codes means reordering this
    // array.
    const F storage[] = {F::StorageUnavailable, F::StorageConflict, F::CorruptCredential, F::CompositionUnavailable};
    for (std::uint8_t code = 0; code < 4; ++code)
        cases.push_back({failure(K::Storage, code), storage[code], storage[code]});
    // Indexed by the interaction reason's number in the same way: code 5 gives RefreshAmbiguous
    // and code 7 gives Revoked. These kinds are the same in every operation tested.
    const F outcome[] = {
        F::PermissionUpgradeRequired, F::AuthorizationFailed, F::StorageConflict, F::StorageUnavailable,
        F::InvalidTokenResponse,      F::RefreshAmbiguous,    F::RefreshRejected, F::Revoked};
    for (std::uint8_t code = 0; code < 8; ++code)
        cases.push_back({failure(K::Outcome, code), outcome[code], outcome[code]});
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << int(c.failure.kind) << " code " << int(c.failure.code));
        for (Op op : {Op::SigningIn, Op::SigningOut, Op::RecoveringCorruptCredential, Op::RetryingRevocation})
            EXPECT_EQ(sign_in_failure_kind(c.failure, op), c.kind);
        // InspectingAndRestoring counts as a refresh step too, so a transport failure there also
        // reads as deferred.
        for (Op op : {Op::Refreshing, Op::InspectingAndRestoring})
            EXPECT_EQ(sign_in_failure_kind(c.failure, op), c.in_refresh);
    }
    using B = CallbackListenerError;
    // Listener errors are mapped without an operation. Four of them share AuthorizationFailed; a
    // cancellation and an elapsed deadline keep kinds of their own.
    for (const auto& [browser, kind] : std::vector<std::pair<B, F>>{{B::BindFailed, F::AuthorizationFailed},
                                                                    {B::ListenerFailed, F::AuthorizationFailed},
                                                                    {B::ClockUnavailable, F::AuthorizationFailed},
                                                                    {B::BrowserLaunchFailed, F::AuthorizationFailed},
                                                                    {B::Cancelled, F::AuthorizationCancelled},
                                                                    {B::DeadlineElapsed, F::CallbackDeadlineElapsed}})
        EXPECT_EQ(sign_in_failure_kind(browser), kind) << int(browser);
    // Covers the values 0 to 18, which are all those before None. The check that None equals 19
    // ties this bound to the enum: a kind inserted before None fails there until the loop is
    // extended.
    for (int value = 0; value <= 18; ++value) EXPECT_FALSE(login_error_text(static_cast<F>(value)).empty()) << value;
    EXPECT_EQ(static_cast<int>(F::None), 19);
    EXPECT_TRUE(login_error_text(F::None).empty());
    EXPECT_EQ(static_cast<int>(Op::None), 7);
}

// A protected slot holding raw bytes that may not be a readable record.
class UnreadableSlot final : public CredentialSlot {
public:
    // Guards raw and removals within the slot's methods, since the runtime may call them from a
    // worker while a test changes the bytes.
    std::mutex mutex;
    // An empty string means that nothing is stored; any other content counts as an unreadable
    // record.
    std::string raw = "not a credential";
    bool readable = false;
    int removals = 0;

    StorageStatus kind() const override { return StorageStatus::NativePersistent; }
    // Never yields a credential: the slot is either empty or corrupt, which is what puts the
    // runtime into its recovery state.
    StoreLoad load() override {
        std::lock_guard lock(mutex);
        if (raw.empty()) return NothingStored{};
        return StoreFailure::Corrupt;
    }
    // Saving and replacing are refused, so no test can turn this slot into one with a readable
    // record.
    StoreWrite save_new(const ProductCredentialRecord&) override { return StoreWrite::Unavailable; }
    StoreWrite replace(std::uint64_t, const ProductCredentialRecord&) override { return StoreWrite::Unavailable; }
    // The unconditional removal is counted together with the guarded one, so a test expecting zero
    // removals covers both ways of deleting the record.
    StoreWrite remove(std::optional<std::uint64_t>) override {
        std::lock_guard lock(mutex);
        ++removals;
        raw.clear();
        return StoreWrite::Done;
    }
    // Hands out a copy of the bytes as they are now. A later change to raw does not reach that
    // copy, and this is what lets remove_unreadable() notice the change.
    std::optional<storage::UnreadableCredential> inspect_unreadable() override {
        std::lock_guard lock(mutex);
        if (raw.empty()) return std::nullopt;
        return storage::UnreadableCredential{"slot", platform::SecretBytes(raw)};
    }
    // Compares and removes under one lock, so the bytes cannot change between the two steps. If
    // they differ from those observed, the record stays and the caller gets a conflict.
    StoreWrite remove_unreadable(storage::UnreadableCredential observed) override {
        std::lock_guard lock(mutex);
        if (observed.raw.view() != raw) return StoreWrite::Conflict;
        ++removals;
        raw.clear();
        return StoreWrite::Done;
    }
};

// Brings a runtime to the point where an unreadable record has been found and its recovery is
// offered. The slot is shared between the fixture and the runtime, so tests can change the stored
// bytes behind the runtime's back and count removals.
struct RecoveryFixture : ::testing::Test {
    std::shared_ptr<UnreadableSlot> slot = std::make_shared<UnreadableSlot>();
    std::unique_ptr<ProductLoginRuntime> runtime;

    void SetUp() override {
        LoginRuntimeServices services;
        // A fixed time keeps the tests independent of the machine's clock.
        services.sign_in.clock = [] { return std::optional<std::uint64_t>(1700000000); };
        services.open_native_store = [this](const std::string&) -> OpenedSlot {
            return slot;
        };
        services.make_token_service = [] {
            return std::make_shared<HttpTokenService>(product_http_settings(std::nullopt));
        };
        runtime = std::make_unique<ProductLoginRuntime>(
            build_default_product_login_config("https://127.0.0.1:9", "polvane", "production"), services);
        // The assertions in SetUp are preconditions: when one marked ASSERT fails, GoogleTest
        // skips the test body, so no test runs without a pending recovery.
        ASSERT_TRUE(settle());
        ASSERT_TRUE(runtime->status().recovery_pending);
        EXPECT_EQ(runtime->status().error, SignInFailureKind::CorruptCredential);
    }
    // Polls until no operation or storage preparation runs.
    bool settle() {
        // Worker results take effect in poll(), so the wait has to poll as well as look. Requiring
        // a composed store keeps a failed preparation from passing as a settled one.
        return test::wait_until([&] {
            runtime->poll();
            return !runtime->operation_running() && !runtime->status().storage_pending &&
                   runtime->status().store_composed;
        });
    }
};

// A clock without a time must not hide the recovery offer: finding the record unreadable does not
// depend on knowing the hour.
TEST(Recovery, AnUnreadableRecordIsOfferedEvenWhenTheClockFails) {
    auto slot = std::make_shared<UnreadableSlot>();
    LoginRuntimeServices services;
    // An empty optional stands for a clock that cannot be read.
    services.sign_in.clock = [] { return std::optional<std::uint64_t>(); };
    services.open_native_store = [slot](const std::string&) -> OpenedSlot {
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
    // The offer and the held bytes are checked separately, because a runtime can show the offer
    // without having bytes to remove.
    EXPECT_TRUE(runtime.holds_recovery_data());
    EXPECT_EQ(runtime.status().error, SignInFailureKind::CorruptCredential);
}

TEST_F(RecoveryFixture, TheObservedUnreadableRecordIsRemoved) {
    // Starts the removal of the bytes seen during SetUp. The slot still holds the same ones, so
    // its comparison succeeds and exactly one removal is counted.
    ASSERT_TRUE(runtime->recover_corrupt_credential());
    ASSERT_TRUE(settle());
    EXPECT_EQ(slot->removals, 1);
    EXPECT_TRUE(slot->raw.empty());
    EXPECT_FALSE(runtime->status().recovery_pending);
    // Success also clears the CorruptCredential error that SetUp saw.
    EXPECT_EQ(runtime->status().error, SignInFailureKind::None);
}

TEST_F(RecoveryFixture, ARecordWrittenSinceByAnotherProcessIsKept) {
    {
        std::lock_guard lock(slot->mutex);
        // SetUp has already let the runtime observe "not a credential"; changing the slot now
        // makes the held copy outdated before the recovery starts.
        slot->raw = "written since by another process";
    }
    // Starting succeeds, since the runtime cannot know of the change yet. The conflict shows up
    // when the slot compares the bytes, and is reported after the operation settles.
    ASSERT_TRUE(runtime->recover_corrupt_credential());
    ASSERT_TRUE(settle());
    EXPECT_EQ(slot->removals, 0);
    EXPECT_EQ(slot->raw, "written since by another process");
    EXPECT_EQ(runtime->status().error, SignInFailureKind::StorageConflict);
}

// While the unreadable record waits for its recovery, every other action but
// sign-out is refused and starts nothing.
TEST_F(RecoveryFixture, OtherActionsWaitForTheRecovery) {
    // Pointers to member functions let one loop check that each action is refused in the same way.
    const std::vector<std::pair<const char*, bool (ProductLoginRuntime::*)()>> actions{
        {"check", &ProductLoginRuntime::check_saved_sign_in},
        {"sign in", &ProductLoginRuntime::sign_in},
        {"refresh", &ProductLoginRuntime::refresh},
        {"retry revocation", &ProductLoginRuntime::retry_revocation},
    };
    for (const auto& [name, action] : actions) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(((*runtime).*action)());
        EXPECT_FALSE(runtime->operation_running());
        EXPECT_EQ(runtime->status().error, SignInFailureKind::InvalidState);
        // A refusal changes the error but not the offer, so the next action in the loop meets the
        // same pending recovery.
        EXPECT_TRUE(runtime->status().recovery_pending);
        EXPECT_TRUE(runtime->holds_recovery_data());
    }
    // Checked after all the refusals and before the recovery, so the single removal counted at the
    // end belongs to the recovery alone.
    EXPECT_EQ(slot->removals, 0);
    // The recovery itself still starts.
    ASSERT_TRUE(runtime->recover_corrupt_credential());
    ASSERT_TRUE(settle());
    EXPECT_EQ(slot->removals, 1);
}

TEST_F(RecoveryFixture, LeavingItUnchangedTouchesNothing) {
    // Takes effect within the call: the offer and the error are gone without a poll or a wait.
    runtime->leave_corrupt_credential();
    EXPECT_FALSE(runtime->status().recovery_pending);
    EXPECT_EQ(runtime->status().error, SignInFailureKind::None);
    EXPECT_EQ(slot->removals, 0);
    // Nothing is held any more to remove.
    EXPECT_FALSE(runtime->recover_corrupt_credential());
    // The unreadable record is still in the slot, so declining gives up the held copy and not the
    // stored data.
    EXPECT_EQ(slot->raw, "not a credential");
}

TEST_F(RecoveryFixture, SigningOutDropsTheHeldBytesAndRemovesNothing) {
    ASSERT_TRUE(runtime->holds_recovery_data());
    ASSERT_TRUE(runtime->sign_out());
    // Checked before settle(), so the held bytes are dropped by the call itself and not by a
    // result that arrives later.
    EXPECT_FALSE(runtime->holds_recovery_data());
    EXPECT_FALSE(runtime->status().recovery_pending);
    ASSERT_TRUE(settle());
    EXPECT_EQ(runtime->status().state, LoginState::SignedOut);
    EXPECT_FALSE(runtime->recover_corrupt_credential());
    // The slot counts both kinds of removal, so zero means that sign-out deleted the record by
    // neither of them.
    EXPECT_EQ(slot->removals, 0);
}

// A slot that reports its record corrupt but hands over no bytes to remove.
class CorruptWithoutBytesSlot final : public CredentialSlot {
public:
    // Leaves inspect_unreadable() and remove_unreadable() to the base class. The test below relies
    // on this giving the runtime no bytes, and so nothing that a guarded removal could be compared
    // with.
    StorageStatus kind() const override { return StorageStatus::NativePersistent; }
    StoreLoad load() override { return StoreFailure::Corrupt; }
    StoreWrite save_new(const ProductCredentialRecord&) override { return StoreWrite::Unavailable; }
    StoreWrite replace(std::uint64_t, const ProductCredentialRecord&) override { return StoreWrite::Unavailable; }
    // The unconditional removal is refused as well, so no call on this slot can report that the
    // record was removed.
    StoreWrite remove(std::optional<std::uint64_t>) override { return StoreWrite::Unavailable; }
};

TEST(Recovery, WithoutTheUnreadableBytesNothingStarts) {
    LoginRuntimeServices services;
    services.sign_in.clock = [] { return std::optional<std::uint64_t>(1700000000); };
    services.open_native_store = [](const std::string&) -> OpenedSlot {
        return std::make_shared<CorruptWithoutBytesSlot>();
    };
    services.make_token_service = [] {
        return std::make_shared<HttpTokenService>(product_http_settings(std::nullopt));
    };
    ProductLoginRuntime runtime(build_default_product_login_config("https://127.0.0.1:9", "polvane", "production"),
                                services);
    // The wait includes a reported error because the slot is composed like a usable one; the
    // corrupt record becomes visible through the error.
    ASSERT_TRUE(test::wait_until([&] {
        runtime.poll();
        return !runtime.operation_running() && !runtime.status().storage_pending && runtime.status().store_composed &&
               runtime.status().error != SignInFailureKind::None;
    }));
    ASSERT_TRUE(runtime.status().recovery_pending);
    // The state under test: the offer is pending but no bytes are held.
    ASSERT_FALSE(runtime.holds_recovery_data());
    // Without observed bytes nothing could be compared before removing, so the request is refused
    // with InvalidState and no operation starts.
    EXPECT_FALSE(runtime.recover_corrupt_credential());
    EXPECT_FALSE(runtime.operation_running());
    EXPECT_EQ(runtime.status().error, SignInFailureKind::InvalidState);
    // Signing out still clears the offer.
    ASSERT_TRUE(runtime.sign_out());
    EXPECT_FALSE(runtime.status().recovery_pending);
}

// Session-only storage claims the owner inside this process: a second claim is
// refused as busy, and the claim is free again once its holder lets go.
TEST(SessionOnlyStorage, AnOwnerAlreadyClaimedInThisProcessIsBusy) {
    // An owner name of its own, because claims are shared by the whole process and other tests
    // here open stores too.
    const std::string owner = "product-login.session-claim-test";
    const storage::ProductServiceIdentity identity{"https://127.0.0.1:9", "polvane", "production"};
    // Takes the claim before the runtime exists and keeps it for as long as held contains the
    // store.
    auto held = storage::open_session_credential_store(owner);
    ASSERT_TRUE(std::holds_alternative<std::shared_ptr<storage::CredentialStore>>(held));

    LoginRuntimeServices services;
    services.sign_in.clock = [] { return std::optional<std::uint64_t>(1700000000); };
    // The native store refuses, which leaves the runtime without storage until the session-only
    // choice is made below.
    services.open_native_store = [](const std::string&) { return OpenedSlot(platform::CredentialEntryError::no_logon_session); };
    services.credential_owner = owner;
    services.make_token_service = [] { return std::make_shared<HttpTokenService>(product_http_settings(std::nullopt)); };
    ProductLoginRuntime runtime(build_default_product_login_config(identity.issuer, "polvane", "production"), services);
    // Does not require a composed store, unlike the recovery fixture, since two of the three waits
    // here end without one.
    const auto settled = [&] {
        return test::wait_until([&] {
            runtime.poll();
            return !runtime.operation_running() && !runtime.status().storage_pending;
        });
    };
    ASSERT_TRUE(settled());
    EXPECT_EQ(runtime.status().storage_status, StorageStatus::NativeUnavailable);

    // The first attempt meets the claim in held. It ends as busy with a storage conflict, and no
    // store is composed.
    runtime.continue_for_session_only();
    ASSERT_TRUE(settled());
    EXPECT_EQ(runtime.status().storage_status, StorageStatus::NativeBusy);
    EXPECT_EQ(runtime.status().error, SignInFailureKind::StorageConflict);
    EXPECT_FALSE(runtime.status().store_composed);

    // Assigning an error to the variant destroys the store handle it contained. That was the last
    // handle, so the owner becomes free and the next attempt can succeed.
    held = platform::CredentialEntryError::invalid_name;  // lets the claim go
    runtime.continue_for_session_only();
    ASSERT_TRUE(settled());
    EXPECT_EQ(runtime.status().storage_status, StorageStatus::SessionOnly);
    EXPECT_EQ(runtime.status().error, SignInFailureKind::None);
    EXPECT_TRUE(runtime.status().store_composed);
    // The runtime's own store now holds the claim.
    EXPECT_TRUE(std::holds_alternative<platform::CredentialEntryError>(open_session_product_slot(owner, identity)));
}

// Opening the sign-in session: each failure names its cause, and every handle
// passed in is let go with it.
struct OpeningFixture : ::testing::Test {
    // Const, so each test that needs a faulty configuration changes a copy.
    const ProductLoginConfig config = build_default_product_login_config("https://127.0.0.1:9", "polvane", "production");
    LoginRuntimeServices services;
    // Supplies just the token service; the store openers keep their defaults, so these tests go
    // through the real opening path.
    void SetUp() override {
        services.make_token_service = [] {
            return std::make_shared<HttpTokenService>(product_http_settings(std::nullopt));
        };
    }
    // Takes the store failure out of the two nested variants. Anything else is recorded as a test
    // failure and gives a default value, so a caller's comparison can still run without a bad
    // variant access.
    static SessionOpenFailure::StoreUnavailable store_failure(const SessionOpening& opening) {
        const auto* failed = std::get_if<SessionOpenFailure>(&opening);
        if (!failed || !std::holds_alternative<SessionOpenFailure::StoreUnavailable>(failed->reason)) {
            ADD_FAILURE() << "not a store failure";
            return {};
        }
        return std::get<SessionOpenFailure::StoreUnavailable>(failed->reason);
    }
};

TEST_F(OpeningFixture, OwnerIdsTheNativeStoreRefuses) {
    using F = SessionOpenFailure::StoreUnavailable;
    // Four ids that are refused: one of 65 characters, one with a space, one with a slash and an
    // empty one.
    for (const std::string& owner : {std::string(65, 'a'), std::string("product login"), std::string("owner/1"),
                                    std::string("")}) {
        SCOPED_TRACE(owner);
        // The two modes report the refusal differently: {true, 0, 0} for the native store and
        // {false, 1, 0} for the session-only one. The last number is 0 for a bad id, and 2 in the
        // tests where the owner is already held.
        EXPECT_EQ(store_failure(open_product_login_session(config, {CredentialStoreMode::Native}, owner, services)),
                  (F{true, 0, 0}));
        EXPECT_EQ(store_failure(open_product_login_session(config, {CredentialStoreMode::SessionOnly}, owner, services)),
                  (F{false, 1, 0}));
    }
}

TEST_F(OpeningFixture, SessionOnlyOwnerAlreadyHeldInThisProcess) {
    const std::string owner = "product-login.opening-held";
    // Claims the owner directly at the storage layer, so the opening below meets a holder that is
    // not a login session.
    auto held = storage::open_session_credential_store(owner);
    ASSERT_TRUE(std::holds_alternative<std::shared_ptr<storage::CredentialStore>>(held));
    EXPECT_EQ(store_failure(open_product_login_session(config, {CredentialStoreMode::SessionOnly}, owner, services)),
              (SessionOpenFailure::StoreUnavailable{false, 1, 2}));
    // Replacing the store with an error releases the claim; the same request then succeeds with
    // nothing else changed.
    held = platform::CredentialEntryError::invalid_name;
    auto opened = open_product_login_session(config, {CredentialStoreMode::SessionOnly}, owner, services);
    ASSERT_TRUE(std::holds_alternative<OpenedLoginSession>(opened));
    const OpenedLoginSession& session = std::get<OpenedLoginSession>(opened);
    EXPECT_EQ(session.kind, StorageStatus::SessionOnly);
    EXPECT_FALSE(session.protected_native);
    EXPECT_TRUE(session.session_only);
    ASSERT_TRUE(session.login);
    EXPECT_EQ(session.login->snapshot().state, LoginState::SignedOut);
    EXPECT_FALSE(session.login->snapshot().has_credential);
    // The session-only store starts empty, which agrees with the signed-out state above.
    EXPECT_TRUE(std::holds_alternative<NothingStored>(session.store->load()));
}

TEST_F(OpeningFixture, TheNativeStoreIsOpenedUnderTheOwnerLock) {
    const std::string owner = "product-login.opening-native";
    // The opened session stays in this variable until the test ends. The second request therefore
    // comes while the owner is held, and is refused with 2 as its last number.
    auto opened = open_product_login_session(config, {CredentialStoreMode::Native}, owner, services);
    ASSERT_TRUE(std::holds_alternative<OpenedLoginSession>(opened));
    EXPECT_EQ(std::get<OpenedLoginSession>(opened).kind, StorageStatus::NativePersistent);
    EXPECT_TRUE(std::get<OpenedLoginSession>(opened).protected_native);
    EXPECT_FALSE(std::get<OpenedLoginSession>(opened).session_only);
    // The owner is held while the session lives.
    EXPECT_EQ(store_failure(open_product_login_session(config, {CredentialStoreMode::Native}, owner, services)),
              (SessionOpenFailure::StoreUnavailable{true, 0, 2}));
}

TEST_F(OpeningFixture, KeepReusesTheGivenStore) {
    auto store = std::make_shared<SessionCredentialSlot>();
    // Keep carries the store together with its kind and its two flags. The same values come back
    // in the opened session, because no store is opened here that could supply them.
    CredentialStoreRequest keep{CredentialStoreMode::Keep, store, StorageStatus::SessionOnly, false, true};
    // This owner holds a slash and a space, both refused when a store is opened. Success here
    // shows that the owner is not checked when an existing store is kept.
    auto opened = open_product_login_session(config, keep, "not/an owner", services);
    ASSERT_TRUE(std::holds_alternative<OpenedLoginSession>(opened));
    const OpenedLoginSession& session = std::get<OpenedLoginSession>(opened);
    // Compares the handles themselves: it must be the same store, not an equal one.
    EXPECT_EQ(session.store, store);
    EXPECT_EQ(session.kind, StorageStatus::SessionOnly);
    EXPECT_FALSE(session.protected_native);
    EXPECT_TRUE(session.session_only);
}

TEST_F(OpeningFixture, ClientAndConfigurationFailuresLetTheStoreGo) {
    auto store = std::make_shared<SessionCredentialSlot>();
    // A copy of the fixture's services whose factory yields no transport, so the failure comes
    // after the store has been handed over.
    LoginRuntimeServices unbuilt = services;
    unbuilt.make_token_service = [] { return std::shared_ptr<ProductTokenService>(); };
    auto no_client = open_product_login_session(
        config, {CredentialStoreMode::Keep, store, StorageStatus::SessionOnly, false, true}, "", unbuilt);
    ASSERT_TRUE(std::holds_alternative<SessionOpenFailure>(no_client));
    EXPECT_TRUE(std::holds_alternative<SessionOpenFailure::ClientUnavailable>(std::get<SessionOpenFailure>(no_client).reason));
    // The request was a temporary and is gone by now, so a count above 1 would mean that the
    // failed opening still holds the store.
    EXPECT_EQ(store.use_count(), 1);

    ProductLoginConfig bad = config;
    // The transport can be built this time, so the opening fails at the configuration check, the
    // later of the two steps.
    bad.environment = "nowhere";
    auto refused = open_product_login_session(
        bad, {CredentialStoreMode::Keep, store, StorageStatus::SessionOnly, false, true}, "", services);
    ASSERT_TRUE(std::holds_alternative<SessionOpenFailure>(refused));
    // A reference into refused, which has to stay alive and unchanged while reason is read.
    const auto& reason = std::get<SessionOpenFailure>(refused).reason;
    ASSERT_TRUE(std::holds_alternative<SessionOpenFailure::Configuration>(reason));
    EXPECT_EQ(std::get<SessionOpenFailure::Configuration>(reason).failure.kind, ProductAuthFailure::Kind::InvalidConfiguration);
    EXPECT_EQ(store.use_count(), 1);

    // A session-only owner opened before a failure is free again.
    const std::string owner = "product-login.opening-released";
    // The pair of calls is the check: the first opens the owner's store and then fails for want of
    // a client, and the second can succeed only if that claim was released.
    ASSERT_TRUE(std::holds_alternative<SessionOpenFailure>(
        open_product_login_session(config, {CredentialStoreMode::SessionOnly}, owner, unbuilt)));
    EXPECT_TRUE(std::holds_alternative<OpenedLoginSession>(
        open_product_login_session(config, {CredentialStoreMode::SessionOnly}, owner, services)));
}

// What the account panel shows when the storage preparation fails.
TEST(StoragePreparation, FailuresReachTheStatus) {
    // One preparation and what it should leave in the status. When client is false, the token
    // service factory returns null although the store opens.
    struct Case {
        const char* name;
        std::function<OpenedSlot(const std::string&)> open;
        bool client;
        StorageStatus storage;
        SignInFailureKind error;
    };
    const auto slot = [](const std::string&) { return OpenedSlot(std::make_shared<SessionCredentialSlot>()); };
    // Returns an opener that fails with the given error. The error is captured by value, because
    // the parameter is gone by the time the runtime calls the opener.
    const auto failing = [](platform::CredentialEntryError e) {
        return [e](const std::string&) { return OpenedSlot(e); };
    };
    // The storage state and the error are independent: invalid_name and generation_conflict both
    // show NativeError, but the first reports StorageUnavailable and the second StorageConflict.
    // In the last row the slot is a SessionCredentialSlot and still shows as NativePersistent,
    // because it came from the native opener.
    const std::vector<Case> cases{
        {"held", failing(platform::CredentialEntryError::owner_conflict), true, StorageStatus::NativeBusy,
         SignInFailureKind::StorageConflict},
        {"no lock", failing(platform::CredentialEntryError::owner_lock_failed), true, StorageStatus::NativeBusy,
         SignInFailureKind::StorageConflict},
        {"bad owner", failing(platform::CredentialEntryError::invalid_name), true, StorageStatus::NativeError,
         SignInFailureKind::StorageUnavailable},
        {"changed meanwhile", failing(platform::CredentialEntryError::generation_conflict), true,
         StorageStatus::NativeError, SignInFailureKind::StorageConflict},
        {"no session", failing(platform::CredentialEntryError::no_logon_session), true,
         StorageStatus::NativeUnavailable, SignInFailureKind::StorageUnavailable},
        {"no client", slot, false, StorageStatus::Unselected, SignInFailureKind::CompositionUnavailable},
        {"opened", slot, true, StorageStatus::NativePersistent, SignInFailureKind::None},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoginRuntimeServices services;
        services.sign_in.clock = [] { return std::optional<std::uint64_t>(1700000000); };
        services.open_native_store = c.open;
        const bool client = c.client;
        services.make_token_service = [client]() -> std::shared_ptr<ProductTokenService> {
            if (!client) return nullptr;
            return std::make_shared<HttpTokenService>(product_http_settings(std::nullopt));
        };
        ProductLoginRuntime runtime(build_default_product_login_config("https://127.0.0.1:9", "polvane", "production"),
                                    services);
        // Waits without asking for a composed store, since every case but the last is expected to
        // end without one.
        ASSERT_TRUE(test::wait_until([&] {
            runtime.poll();
            return !runtime.operation_running() && !runtime.status().storage_pending;
        }));
        EXPECT_EQ(runtime.status().storage_status, c.storage);
        EXPECT_EQ(runtime.status().error, c.error);
        // A store counts as composed exactly in the case that reports no error; a slot that opened
        // without a client does not.
        EXPECT_EQ(runtime.status().store_composed, c.error == SignInFailureKind::None);
    }
}

// A signed-out session against an unreachable endpoint, with the system's
// sign-in services and a fresh cancellation, for a browser sign-in.
struct BrowserSignInSetup {
    // May come back null, so each test asserts the session before using it. The tests then replace
    // single services, such as the clock or the browser, before they start a sign-in.
    std::shared_ptr<ProductLoginSession> login = ProductLoginSession::create(
        build_default_product_login_config("https://127.0.0.1:9", "polvane", "production"),
        std::make_shared<SessionCredentialSlot>(), std::make_shared<HttpTokenService>(product_http_settings(std::nullopt)));
    SignInCancellation cancellation;
    SignInServices services = system_sign_in_services();
};

// The wait after a started browser sign-in ends in a kind, and always ends the
// pending authorization.
TEST(BrowserCallbackStep, EndsOfTheWait) {
    // The three causes that can end the wait in this test; the clock and the cancellation below
    // are arranged so that just one of them applies in each case.
    enum class End { Deadline, Cancel, Clock };
    const std::vector<std::pair<End, SignInFailureKind>> cases{{End::Deadline, SignInFailureKind::CallbackDeadlineElapsed},
                                                               {End::Cancel, SignInFailureKind::AuthorizationCancelled},
                                                               {End::Clock, SignInFailureKind::AuthorizationFailed}};
    for (const auto& [end_of_wait, kind] : cases) {
        // A plain copy for the clock's lambda, since a structured binding cannot be captured
        // before C++20.
        const End end = end_of_wait;
        SCOPED_TRACE(static_cast<int>(kind));
        BrowserSignInSetup setup;
        auto& [login, cancellation, services] = setup;
        ASSERT_TRUE(login);
        std::atomic<int> reads{0};
        // Answers by the number of the read. The first read succeeds in every case so that the
        // start goes through; later reads give the end under test. For Deadline the time jumps by
        // the whole attempt lifetime, so no real waiting is needed and reaching the limit exactly
        // already counts as elapsed. For Cancel it moves one second, well inside the lifetime.
        services.clock = [&reads, end]() -> std::optional<std::uint64_t> {
            const int n = reads++;
            if (n == 0) return 1700000000;  // the start
            if (end == End::Clock) return std::nullopt;
            return end == End::Deadline ? 1700000000 + kAttemptLifetimeSeconds : 1700000001;
        };
        // Claims success without opening anything, so no callback ever reaches the listener.
        services.open_browser = [](const std::string&) { return true; };
        BrowserSignInStart started = start_browser_sign_in(*login, services, cancellation);
        ASSERT_TRUE(std::holds_alternative<PendingBrowserSignIn>(started));
        EXPECT_EQ(login->snapshot().state, LoginState::Authorizing);
        // Cancelled after the start and before the wait, so the step finds the cancellation
        // already set.
        if (end == End::Cancel) cancellation.cancel();
        // The pending sign-in is moved into the step, which then owns it; the session is back to
        // signed out when the step returns.
        const SignInStepResult result = run_browser_callback_step(std::get<PendingBrowserSignIn>(std::move(started)));
        ASSERT_TRUE(std::holds_alternative<SignInFailureKind>(result));
        EXPECT_EQ(std::get<SignInFailureKind>(result), kind);
        EXPECT_EQ(login->snapshot().state, LoginState::SignedOut);
    }
}

// A started sign-in dropped before its wait ends the authorization and closes
// the listener; a moved-from one ends nothing.
TEST(BrowserCallbackStep, ADroppedStartEndsTheAuthorizationOnce) {
    BrowserSignInSetup setup;
    auto& [login, cancellation, services] = setup;
    ASSERT_TRUE(login);
    std::string opened;
    // Keeps the address that the browser would have opened, because the listener's port can be
    // read from it.
    services.open_browser = [&opened](const std::string& url) {
        opened = url;
        return true;
    };
    const std::string marker = "redirect_uri=http%3A%2F%2F127.0.0.1%3A";
    // Declared outside the block so that the second attempt outlives started, whose moved-from
    // value is destroyed at the block's end.
    std::optional<BrowserSignInStart> again;
    {
        BrowserSignInStart started = start_browser_sign_in(*login, services, cancellation);
        ASSERT_TRUE(std::holds_alternative<PendingBrowserSignIn>(started));
        ASSERT_NE(opened.find(marker), std::string::npos);
        // std::stoi stops at the first character that is not a digit, so the rest of the address
        // after the port is dropped.
        const std::string port = std::to_string(std::stoi(opened.substr(opened.find(marker) + marker.size())));
        const auto address = platform::parse_socket_address("127.0.0.1:" + port);
        ASSERT_TRUE(address);
        // Connecting proves that the listener is open at this point; without it, the refused
        // connection further down would prove nothing.
        EXPECT_TRUE(platform::connect_with_timeout(*address, std::chrono::seconds(5))) << "the listener is open";
        {
            // Takes over the pending sign-in and is destroyed at the next brace, which must end
            // the authorization and close the listener. The variant started still contains a
            // moved-from value.
            PendingBrowserSignIn moved(std::get<PendingBrowserSignIn>(std::move(started)));
            (void)moved;
        }
        EXPECT_EQ(login->snapshot().state, LoginState::SignedOut);
        EXPECT_FALSE(platform::connect_with_timeout(*address, std::chrono::seconds(5))) << "the listener is closed";
        // A second attempt on the same session, begun while the moved-from start still exists. If
        // that one also ended the authorization when destroyed, this attempt would be lost.
        again.emplace(start_browser_sign_in(*login, services, cancellation));
        ASSERT_TRUE(std::holds_alternative<PendingBrowserSignIn>(*again));
    }
    // The moved-from start, dropped at the end of the block, left the second attempt alone.
    EXPECT_EQ(login->snapshot().state, LoginState::Authorizing);
    // Dropping the real owner of the second attempt ends it, so the earlier check passed because
    // the moved-from value did nothing and not because ending had stopped working.
    again.reset();
    EXPECT_EQ(login->snapshot().state, LoginState::SignedOut);
}

// A start that fails leaves nothing pending.
TEST(BrowserCallbackStep, AFailedBrowserLaunchEndsTheAuthorization) {
    BrowserSignInSetup setup;
    auto& [login, cancellation, services] = setup;
    ASSERT_TRUE(login);
    // The launch fails after the authorization has begun, so the start has to undo that itself;
    // the caller gets an error and no pending object to drop.
    services.open_browser = [](const std::string&) { return false; };
    BrowserSignInStart started = start_browser_sign_in(*login, services, cancellation);
    ASSERT_TRUE(std::holds_alternative<CallbackListenerError>(started));
    EXPECT_EQ(std::get<CallbackListenerError>(started), CallbackListenerError::BrowserLaunchFailed);
    // Back to signed out, so the session can start another attempt.
    EXPECT_EQ(login->snapshot().state, LoginState::SignedOut);
}

// The automatic sign-in: decided once, the first time the native store stands
// ready with nothing running; only a signed-out session starts it, and a job
// that cannot be prepared leaves the status as it was.
TEST(AutomaticSignIn, OnceWhenTheNativeStoreFirstStandsReady) {
    // Selects what the native opener returns: an empty slot, an unreadable record or an error.
    // NoConfig leaves the runtime without a configuration altogether.
    enum class Store { Native, Unreadable, Refused, NoConfig };
    struct Case {
        const char* name;
        Store store;
        bool starts;
        StorageStatus storage;
        SignInFailureKind error;
    };
    const std::vector<Case> cases{
        {"signed out on the native store", Store::Native, true, StorageStatus::NativePersistent,
         SignInFailureKind::None},
        {"unreadable saved sign-in", Store::Unreadable, false, StorageStatus::NativePersistent,
         SignInFailureKind::CorruptCredential},
        {"native store refused", Store::Refused, false, StorageStatus::NativeError,
         SignInFailureKind::StorageUnavailable},
        {"not configured", Store::NoConfig, false, StorageStatus::NotConfigured, SignInFailureKind::None},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Counts browser launches. It is atomic because the launch happens while the test polls
        // and waits, and it is declared before the runtime so that it outlives the opener that
        // refers to it.
        std::atomic<int> opened{0};
        LoginRuntimeServices services;
        services.sign_in = system_sign_in_services();
        services.sign_in.open_browser = [&opened](const std::string&) {
            ++opened;
            return true;
        };
        const Store store = c.store;
        // The SessionCredentialSlot here is empty, so the runtime settles signed out, the one
        // state from which the automatic sign-in starts.
        services.open_native_store = [store](const std::string&) -> OpenedSlot {
            if (store == Store::Refused) return platform::CredentialEntryError::invalid_name;
            if (store == Store::Unreadable) return std::make_shared<UnreadableSlot>();
            return std::make_shared<SessionCredentialSlot>();
        };
        services.make_token_service = [] {
            return std::make_shared<HttpTokenService>(product_http_settings(std::nullopt));
        };
        std::optional<ProductLoginConfig> config;
        if (c.store != Store::NoConfig)
            config = build_default_product_login_config("https://127.0.0.1:9", "polvane", "production");
        ProductLoginRuntime runtime(config, services);
        // While the store is still being prepared nothing is decided.
        if (c.store != Store::NoConfig) {
            // Preparation results wait for a poll, so the status is still pending right after
            // construction.
            ASSERT_TRUE(runtime.status().storage_pending);
            // An early call returns false without using up the single chance: in the first case
            // the later call still starts a sign-in.
            EXPECT_FALSE(runtime.sign_in_once_on_native_storage());
        }
        ASSERT_TRUE(test::wait_until([&] {
            runtime.poll();
            return !runtime.operation_running() && !runtime.status().storage_pending;
        }));
        EXPECT_EQ(runtime.status().storage_status, c.storage);
        // The one deciding call. It reports whether a sign-in was started, and a refusal leaves
        // the error that the preparation set, as the next check shows.
        EXPECT_EQ(runtime.sign_in_once_on_native_storage(), c.starts);
        EXPECT_EQ(runtime.status().error, c.error);
        if (c.starts) {
            EXPECT_EQ(runtime.status().shown_operation, ProductLoginOperation::SigningIn);
            // The launch comes some time after the call returns. Waiting for it before cancelling
            // makes sure that the job really reached the browser, so the final count is exact.
            ASSERT_TRUE(test::wait_until([&] { return opened.load() == 1; }));
            ASSERT_TRUE(runtime.cancel_sign_in());
            ASSERT_TRUE(test::wait_until([&] {
                runtime.poll();
                return !runtime.operation_running();
            }));
            EXPECT_EQ(runtime.status().state, LoginState::SignedOut);
        }
        // Removes the recovery offer, so the pending recovery cannot be what makes the last call
        // return false.
        if (c.store == Store::Unreadable) runtime.leave_corrupt_credential();
        // Signed out again, with nothing running: once per run.
        EXPECT_FALSE(runtime.sign_in_once_on_native_storage());
        // Checked after the repeated call: one launch in the case that starts and none in the
        // others.
        EXPECT_EQ(opened.load(), c.starts ? 1 : 0);
    }
}

// The job is only started when it can be prepared; the user's own sign-in
// reports why it cannot.
TEST(AutomaticSignIn, AJobThatCannotBePreparedSaysNothing) {
    LoginRuntimeServices services;
    // Without a configuration no sign-in can be prepared, whichever way it is asked for.
    ProductLoginRuntime runtime(std::nullopt, services);
    // The automatic path returns false and leaves the error at None, so a user who asked for
    // nothing sees no message.
    EXPECT_FALSE(runtime.start_product_sign_in_job());
    EXPECT_EQ(runtime.status().error, SignInFailureKind::None);
    // The same obstacle met through the user's own action is reported as ConfigurationRequired.
    EXPECT_FALSE(runtime.sign_in());
    EXPECT_EQ(runtime.status().error, SignInFailureKind::ConfigurationRequired);
}

}  // namespace
}  // namespace vantoril::account

namespace vantoril::account {

// Hands the results the workers have sent back latest preparation first, as
// when a later preparation's worker takes the operation lock first.
struct LoginRuntimeProbe {
    // Takes the results lock because workers may be adding to the queue while the test counts it.
    static std::size_t queued(ProductLoginRuntime& runtime) {
        std::lock_guard lock(runtime.results_mutex_);
        return runtime.results_.size();
    }
    // Reorders the waiting results by falling generation, so the newest is taken first. Call it
    // once the expected results are queued; one that arrives later is not sorted in.
    static void latest_first(ProductLoginRuntime& runtime) {
        std::lock_guard lock(runtime.results_mutex_);
        std::sort(runtime.results_.begin(), runtime.results_.end(),
                  [](const auto& a, const auto& b) { return a.generation > b.generation; });
    }
};

namespace {

// A preparation result that arrives after the current one was applied starts
// the current choice again; a store composed for that choice is reused rather
// than claimed a second time, and nothing is signed out.
TEST(StoragePreparation, ASupersededResultArrivingLastPreparesTheCurrentChoiceAgain) {
    struct Case {
        const char* name;
        bool current_opens;  // the current (session-only) preparation succeeds
        // When the current choice was composed, its store is reused and one opening is enough.
        // When it failed, the repeated preparation has to open again, which makes two.
        int session_opens;   // session-only store openings in all
    };
    const std::vector<Case> cases{
        {"current composed", true, 1},
        {"current failed", false, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::atomic<int> native_opens{0};
        std::atomic<int> session_opens{0};
        LoginRuntimeServices services;
        services.sign_in.clock = [] { return std::optional<std::uint64_t>(1700000000); };
        services.open_native_store = [&native_opens](const std::string&) -> OpenedSlot {
            ++native_opens;
            return std::make_shared<SessionCredentialSlot>();
        };
        const bool current_opens = c.current_opens;
        // Just the first session-only opening can fail, and only in the second case, so the
        // repeated preparation succeeds in both cases.
        services.open_session_store = [&session_opens, current_opens](const std::string&) -> OpenedSlot {
            if (++session_opens == 1 && !current_opens) return platform::CredentialEntryError::owner_conflict;
            return std::make_shared<SessionCredentialSlot>();
        };
        services.make_token_service = [] {
            return std::make_shared<HttpTokenService>(product_http_settings(std::nullopt));
        };
        ProductLoginRuntime runtime(build_default_product_login_config("https://127.0.0.1:9", "polvane", "production"),
                                    services);
        const auto settled = [&] {
            return test::wait_until([&] {
                runtime.poll();
                return !runtime.operation_running() && !runtime.status().storage_pending;
            });
        };
        // Lets the preparation from start-up finish first, so the queue below holds just the two
        // results that the test asks for.
        ASSERT_TRUE(settled());
        ASSERT_EQ(runtime.status().storage_status, StorageStatus::NativePersistent);

        // Two choices in a row without a poll between them: the native one is superseded by the
        // session-only one before either result has been read.
        ASSERT_TRUE(runtime.prepare_credential_storage(CredentialStoreMode::Native));
        ASSERT_TRUE(runtime.prepare_credential_storage(CredentialStoreMode::SessionOnly));
        // Both results must be waiting before they are reordered, and the runtime is not polled
        // here because that would take them out.
        ASSERT_TRUE(test::wait_until([&] { return LoginRuntimeProbe::queued(runtime) == 2; }));
        LoginRuntimeProbe::latest_first(runtime);
        // A single poll takes both. The session-only result comes first and is applied; the older
        // native result then finds nothing pending and starts the current choice again, so storage
        // is pending once more.
        runtime.poll();
        // The current result was applied, then the superseded one started the current choice again.
        EXPECT_TRUE(runtime.status().storage_pending);
        EXPECT_EQ(runtime.status().shown_operation, ProductLoginOperation::PreparingCredentialStorage);
        ASSERT_TRUE(settled());
        EXPECT_EQ(runtime.status().storage_status, StorageStatus::SessionOnly);
        // In the second case the first session-only opening failed with a conflict; the repeated
        // preparation clears that error.
        EXPECT_EQ(runtime.status().error, SignInFailureKind::None);
        EXPECT_TRUE(runtime.status().store_composed);
        // One native opening at start-up and one for the superseded choice; preparing the current
        // choice again adds none.
        EXPECT_EQ(native_opens.load(), 2);
        EXPECT_EQ(session_opens.load(), c.session_opens);

        // In order, the superseded result is dropped while the current one is pending.
        ASSERT_TRUE(runtime.prepare_credential_storage(CredentialStoreMode::Native));
        ASSERT_TRUE(runtime.prepare_credential_storage(CredentialStoreMode::SessionOnly));
        ASSERT_TRUE(settled());
        EXPECT_EQ(runtime.status().storage_status, StorageStatus::SessionOnly);
        EXPECT_EQ(native_opens.load(), 3);
        // One more session-only opening than before, so here the choice was prepared once and not
        // started again.
        EXPECT_EQ(session_opens.load(), c.session_opens + 1);
    }
}

// The workers' channel holds 16 results: a worker finding it full waits for the
// window to take some, one poll takes at most 16, and no result is lost.
TEST(StoragePreparation, AFullChannelHoldsItsWorkersUntilTheWindowReads) {
    // Declared before the runtime, so the counter outlives the opener that refers to it.
    std::atomic<int> session_opens{0};
    LoginRuntimeServices services;
    services.sign_in.clock = [] { return std::optional<std::uint64_t>(1700000000); };
    services.open_native_store = [](const std::string&) -> OpenedSlot { return std::make_shared<SessionCredentialSlot>(); };
    services.open_session_store = [&session_opens](const std::string&) -> OpenedSlot {
        ++session_opens;
        return std::make_shared<SessionCredentialSlot>();
    };
    services.make_token_service = [] { return std::make_shared<HttpTokenService>(product_http_settings(std::nullopt)); };
    ProductLoginRuntime runtime(build_default_product_login_config("https://127.0.0.1:9", "polvane", "production"),
                                services);
    // With the one at start-up, 21 preparations before the window reads any.
    for (int i = 0; i < 20; ++i) ASSERT_TRUE(runtime.prepare_credential_storage(CredentialStoreMode::SessionOnly));
    // Of the 21 results 16 fit, which leaves 5 workers with nowhere to put theirs. Nothing is
    // polled during this wait, so the queue can only grow to its limit.
    ASSERT_TRUE(test::wait_until([&] { return LoginRuntimeProbe::queued(runtime) == 16; }));
    // Makes room by taking up to 16 results, which lets the waiting workers add theirs.
    runtime.poll();
    // Besides a settled status, the wait asks for at least 20 session-only openings, one for each
    // request, so workers that had to wait are included. It is a lower bound because a superseded
    // result that arrives late may prepare the choice again.
    ASSERT_TRUE(test::wait_until([&] {
        runtime.poll();
        return !runtime.operation_running() && !runtime.status().storage_pending && session_opens.load() >= 20;
    }));
    // The limit still holds after the workers have been released.
    EXPECT_LE(LoginRuntimeProbe::queued(runtime), 16u);
    EXPECT_EQ(runtime.status().storage_status, StorageStatus::SessionOnly);
    EXPECT_EQ(runtime.status().error, SignInFailureKind::None);
    EXPECT_TRUE(runtime.status().store_composed);
}

}  // namespace
}  // namespace vantoril::account
