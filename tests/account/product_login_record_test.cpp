// The login record's answers to refusals, mismatched replies and stored
// records with too few scopes, over a scripted token service and a store kept
// in this process.
#include <gtest/gtest.h>

#include <limits>
#include <memory>

#include "account/product_login.h"

namespace vantoril::account {
namespace {

// Drives ProductLoginSession through refusals, mismatched replies, too few scopes and cancelled
// attempts, without any network. A record is put straight into a SessionCredentialSlot and the
// session restores it; a refresh then gets whatever answer the test placed in ScriptedTokens.
// After each step the tests compare the returned outcome, the session's snapshot and the content
// of the store, because the three must agree. Time is passed in as an argument, so this one
// constant stands for now and expiry times are offsets from it.
constexpr std::uint64_t kNow = 1'800'000'000;

struct ScriptedTokens final : ProductTokenService {
    // The answer must be set before the call that refreshes. Until a test does so, a refresh fails
    // as Unavailable.
    TokenResult<TokenReply> refresh_answer = TokenRequestFailure::Unavailable;
    // Counts calls, not successes, so a test can tell a refresh that was skipped from one that was
    // refused.
    int refreshes = 0;
    // No test here carries a sign-in as far as trading a code, so this answer only completes the
    // interface.
    TokenResult<TokenReply> exchange_code(const TokenExchangeRequest&) override {
        return TokenRequestFailure::NotSent;
    }
    TokenResult<TokenReply> refresh(const TokenRefreshRequest&) override {
        ++refreshes;
        return refresh_answer;
    }
    TokenResult<Revoked> revoke(const TokenRevocationRequest&) override { return Revoked{}; }
};

// Both the session and the records and replies below take their scopes from here, so they match
// unless a test removes one on purpose.
ProductLoginConfig full_config() {
    ProductLoginConfig c = build_default_product_login_config("https://accounts.test", "polvane", "development");
    add_workspace_scopes(c);
    add_session_scope(c);
    return c;
}

// Valid for 600 seconds after kNow and at generation 0, the starting points for the margin and
// generation checks below.
ProductCredentialRecord stored_record(std::vector<std::string> scopes) {
    ProductCredentialRecord r;
    r.subject = "user-00000001";
    r.display_name = "Ana Lima";
    r.access_token = "access-000001";
    r.refresh_token = "refresh-000001";
    r.scopes = std::move(scopes);
    r.expires_at_epoch_seconds = kNow + 600;
    r.generation = 0;
    return r;
}

// Both tokens differ from those in stored_record and the scopes are the configured ones. With the
// stored subject the reply is acceptable; with another, the subject is its only fault.
TokenReply reply_for(std::string subject) {
    TokenReply r;
    r.access_token = "access-000002";
    r.refresh_token = "refresh-000002";
    r.expires_in = 3600;
    r.scopes = full_config().scopes;
    r.subject = std::move(subject);
    r.display_name = "Ana Lima";
    return r;
}

struct RecordFixture : ::testing::Test {
    std::shared_ptr<SessionCredentialSlot> store = std::make_shared<SessionCredentialSlot>();
    std::shared_ptr<ScriptedTokens> tokens = std::make_shared<ScriptedTokens>();
    // Declared after store and tokens because members are initialised in order and create needs
    // both. The session shares them with the test, which can therefore change an answer or inspect
    // the store later.
    std::shared_ptr<ProductLoginSession> login = ProductLoginSession::create(full_config(), store, tokens);

    void signed_in() {
        ASSERT_TRUE(login);
        // The record has to be in the store before the restore, which is the step that turns it
        // into a signed-in session.
        ASSERT_EQ(store->save_new(stored_record(full_config().scopes)), StoreWrite::Done);
        auto restored = login->restore_saved_sign_in(kNow);
        ASSERT_TRUE(std::holds_alternative<ProductLoginSnapshot>(restored));
        ASSERT_EQ(login->snapshot().state, LoginState::SignedIn);
    }
};

TEST_F(RecordFixture, ARefusedRefreshDeletesTheStoredSignInAndNamesTheReason) {
    struct Case {
        TokenRequestFailure failure;
        InteractionReason reason;
    };
    for (const Case& c : {Case{TokenRequestFailure::InvalidGrant, InteractionReason::Revoked},
                          Case{TokenRequestFailure::Revoked, InteractionReason::Revoked},
                          Case{TokenRequestFailure::InvalidClient, InteractionReason::RefreshRejected},
                          Case{TokenRequestFailure::OtherOAuthError, InteractionReason::RefreshRejected}}) {
        // The refusal in the previous round emptied the store and left the session in
        // InteractionRequired, so each round needs a new pair. The token service is shared, since
        // its answer is set again.
        store = std::make_shared<SessionCredentialSlot>();
        login = ProductLoginSession::create(full_config(), store, tokens);
        signed_in();
        tokens->refresh_answer = c.failure;
        // The stored token has 600 seconds left; the largest margin makes the session refresh it
        // all the same.
        auto outcome = login->ensure_fresh_access(kNow, std::numeric_limits<std::uint64_t>::max());
        ASSERT_TRUE(std::holds_alternative<ProductAuthFailure>(outcome));
        EXPECT_EQ(std::get<ProductAuthFailure>(outcome).kind, ProductAuthFailure::Kind::Outcome);
        EXPECT_EQ(std::get<ProductAuthFailure>(outcome).reason, c.reason);
        EXPECT_EQ(login->snapshot().state, LoginState::InteractionRequired);
        EXPECT_EQ(login->snapshot().reason, c.reason);
        EXPECT_FALSE(login->snapshot().has_credential);
        // The refused credential must be gone from the store as well as from the snapshot, or a
        // later restore would find it again.
        EXPECT_TRUE(std::holds_alternative<NothingStored>(store->load()));
    }
}

TEST_F(RecordFixture, ARefreshForAnotherSubjectIsAnInvalidReplyAndDeletesTheStoredSignIn) {
    signed_in();
    // The reply is well formed and belongs to user-00000002, while the stored sign-in is for
    // user-00000001. It is therefore reported as InvalidTokenResponse, not as a refusal by the
    // service.
    tokens->refresh_answer = reply_for("user-00000002");
    auto outcome = login->ensure_fresh_access(kNow, std::numeric_limits<std::uint64_t>::max());
    ASSERT_TRUE(std::holds_alternative<ProductAuthFailure>(outcome));
    EXPECT_EQ(std::get<ProductAuthFailure>(outcome).kind, ProductAuthFailure::Kind::InvalidTokenResponse);
    EXPECT_EQ(login->snapshot().state, LoginState::InteractionRequired);
    EXPECT_EQ(login->snapshot().reason, InteractionReason::InvalidTokenResponse);
    EXPECT_TRUE(std::holds_alternative<NothingStored>(store->load()));
}

TEST_F(RecordFixture, TheLargestMarginAlwaysRefreshesAndASmallOneDoesNot) {
    signed_in();
    tokens->refresh_answer = reply_for("user-00000001");
    // 600 seconds remain and 60 are asked for, so the current token is good enough and no request
    // is made.
    EXPECT_TRUE(std::holds_alternative<ProductLoginSnapshot>(login->ensure_fresh_access(kNow, 60)));
    EXPECT_EQ(tokens->refreshes, 0);
    // Adding this margin to kNow in 64 bits would wrap round to kNow - 1 and make the token look
    // fresh; the session has to refresh instead.
    EXPECT_TRUE(std::holds_alternative<ProductLoginSnapshot>(
        login->ensure_fresh_access(kNow, std::numeric_limits<std::uint64_t>::max())));
    EXPECT_EQ(tokens->refreshes, 1);
    auto kept = store->load();
    ASSERT_TRUE(std::holds_alternative<ProductCredentialRecord>(kept));
    EXPECT_EQ(std::get<ProductCredentialRecord>(kept).generation, 1u);
    // The new expiry counts from the time of the refresh, kNow plus the 3600 of the reply, and
    // owes nothing to the old kNow + 600.
    EXPECT_EQ(std::get<ProductCredentialRecord>(kept).expires_at_epoch_seconds, kNow + 3600);
}

TEST_F(RecordFixture, AStoredSignInWithoutANewScopeAsksForAnUpgradeThenIsDeleted) {
    ASSERT_TRUE(login);
    std::vector<std::string> fewer = full_config().scopes;
    // The record stays valid in every other respect, so the missing scope is what the restore
    // objects to.
    std::erase(fewer, "workspace.session.create");
    ASSERT_EQ(store->save_new(stored_record(fewer)), StoreWrite::Done);

    auto restored = login->restore_saved_sign_in(kNow);
    ASSERT_TRUE(std::holds_alternative<ProductAuthFailure>(restored));
    EXPECT_EQ(std::get<ProductAuthFailure>(restored).reason, InteractionReason::PermissionUpgradeRequired);
    EXPECT_EQ(login->snapshot().state, LoginState::InteractionRequired);
    EXPECT_EQ(login->snapshot().reason, InteractionReason::PermissionUpgradeRequired);
    // Asking for the upgrade does not yet delete anything; the record goes in the next step.
    EXPECT_TRUE(std::holds_alternative<ProductCredentialRecord>(store->load()));

    // Restoring after the interaction drops the record that still lacks the scope. This counts as
    // a normal end: signed out, with no reason left to show.
    auto after = login->restore_after_interaction(kNow);
    ASSERT_TRUE(std::holds_alternative<ProductLoginSnapshot>(after));
    EXPECT_EQ(login->snapshot().state, LoginState::SignedOut);
    EXPECT_EQ(login->snapshot().reason, InteractionReason::None);
    EXPECT_TRUE(std::holds_alternative<NothingStored>(store->load()));
}

TEST_F(RecordFixture, ASignInAttemptBeginsOnlyWithItsDigestAndCancelsBackToSignedOut) {
    ASSERT_TRUE(login);
    // Fills every byte with 7 and reports success, so randomness cannot be what makes the first
    // attempt fail.
    const RandomSource random = [](std::span<std::uint8_t> bytes) {
        for (auto& b : bytes) b = 7;
        return true;
    };
    const std::string redirect = "http://127.0.0.1:4711/oauth/callback";
    // The digest function returns no value, so the attempt must fail before it is recorded: the
    // state stays SignedOut and there is nothing to cancel.
    auto failed = login->begin_sign_in_attempt(redirect, kNow, random,
                                               [](std::string_view) { return std::optional<std::string>(); });
    ASSERT_TRUE(std::holds_alternative<ProductAuthFailure>(failed));
    EXPECT_EQ(std::get<ProductAuthFailure>(failed),
              (ProductAuthFailure{ProductAuthFailure::Kind::AuthorizationFailed,
                                  static_cast<std::uint8_t>(AuthorizationRequestFailure::DigestFailed)}));
    EXPECT_EQ(login->snapshot().state, LoginState::SignedOut);
    EXPECT_FALSE(login->cancel_sign_in_attempt());

    // Works on the same session, which shows that the failed attempt left nothing in the way.
    auto begun = login->begin_sign_in_attempt(redirect, kNow, random, sha256_digest_function());
    ASSERT_TRUE(std::holds_alternative<std::string>(begun));
    EXPECT_NE(std::get<std::string>(begun).find("&code_challenge_method=S256"), std::string::npos);
    EXPECT_EQ(login->snapshot().state, LoginState::Authorizing);
    EXPECT_TRUE(login->cancel_sign_in_attempt());
    EXPECT_EQ(login->snapshot().state, LoginState::SignedOut);
    // The first cancel used up the attempt, so a second one has nothing to act on and returns
    // false.
    EXPECT_FALSE(login->cancel_sign_in_attempt());
}

TEST_F(RecordFixture, SigningOutWhileSignedOutChangesNothing) {
    ASSERT_TRUE(login);
    // The record is saved but never restored, so the session is still SignedOut. Sign-out is
    // refused as InvalidState and must leave that record alone.
    ASSERT_EQ(store->save_new(stored_record(full_config().scopes)), StoreWrite::Done);
    auto outcome = login->sign_out();
    ASSERT_TRUE(std::holds_alternative<ProductAuthFailure>(outcome));
    EXPECT_EQ(std::get<ProductAuthFailure>(outcome).kind, ProductAuthFailure::Kind::InvalidState);
    EXPECT_EQ(login->snapshot().state, LoginState::SignedOut);
    EXPECT_EQ(login->snapshot().reason, InteractionReason::None);
    EXPECT_TRUE(std::holds_alternative<ProductCredentialRecord>(store->load()));
}

}  // namespace
}  // namespace vantoril::account
