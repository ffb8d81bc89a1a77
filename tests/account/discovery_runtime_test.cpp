// Workspace discovery against the stand-in account and directory services:
// two computers of one account, each with its own journal and device key.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <thread>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "account/discovery_runtime.h"
#include "base/clock.h"
#include "account_stand_in.h"
#include "directory_stand_in.h"
#include "platform/loopback.h"
#include "support/files.h"
#include "support/run_program.h"

namespace vantoril::account {
namespace {

namespace fs = std::filesystem;

// Members are built in the order written and destroyed in reverse. The browser needs the CA file
// of a running account service, so `accounts` has to stay above `browser`. `login` and `epoch`
// come later and go away before either service does.
struct DiscoveryFixture : ::testing::Test {
    // The scopes the service grants come from the same builder and the same two add calls as in
    // SetUp, so the two lists agree. The issuer here is a placeholder: the real one can't be asked
    // of `accounts` while it is still being constructed, and only the scopes are kept.
    test::AccountStandIn accounts{[] {
        ProductLoginConfig c = build_default_product_login_config("https://x.test", "polvane", "production");
        add_workspace_scopes(c);
        add_session_scope(c);
        return c.scopes;
    }()};
    test::DirectoryStandIn directory;
    test::FollowingBrowser browser{accounts.ca_file()};
    test::TempDir dir;
    std::shared_ptr<ProductLoginSession> login;
    // Shared with each session handed out. Adding one makes sessions taken earlier stale, which is
    // how the tests imitate a new sign-in without performing one.
    std::shared_ptr<std::atomic<std::uint64_t>> epoch = std::make_shared<std::atomic<std::uint64_t>>(0);

    void SetUp() override {
        ProductLoginConfig c = build_default_product_login_config(accounts.issuer(), "polvane", "production");
        add_workspace_scopes(c);
        add_session_scope(c);
        login =
            ProductLoginSession::create(c, std::make_shared<SessionCredentialSlot>(),
                                        std::make_shared<HttpTokenService>(product_http_settings(accounts.ca_file())));
        SignInCancellation cancellation;
        SignInServices s = system_sign_in_services();
        // The system services are kept except for the browser, which is replaced by one that
        // follows the sign-in pages inside the test process.
        s.open_browser = [this](const std::string& url) { return browser.open(url); };
        ASSERT_TRUE(std::holds_alternative<ProductLoginSnapshot>(test::sign_in_through_browser(*login, s, cancellation)));
    }
    // Pairs the shared epoch with its value at this moment. The copy stays valid until the epoch
    // moves, so a test that wants a stale session calls this first and bumps the epoch afterwards.
    ProductApiSession session() const { return {login, epoch, epoch->load(), session_account_key(login->snapshot())}; }
    // The name picks the journal's directory, so different names are different computers. Calling
    // it twice with the same name and the same `keys` models a restart: the second runner finds
    // the first one's journal and device key. Without `keys` it gets an empty store, and so a new
    // identity.
    DiscoveryConfig device(const std::string& name, std::shared_ptr<DeviceIdentityStore> keys = nullptr) {
        auto c = build_discovery_config(directory.origin(), name, "linux", "0.1.4", directory.ca_file());
        c->transport.random = [](std::span<std::uint8_t> b) { return platform::fill_secure_random(b).ok(); };
        c->identities = keys ? keys : std::make_shared<MemoryDeviceIdentityStore>();
        c->journal_path = fs::path(dir.path()) / name / "config" / "workspace-discovery.json";
        return std::move(*c);
    }
    // Reads the first account in the journal, which suffices because the fixture signs in to one
    // account. `key` is the local workspace number, such as 17; `at` throws if no intent was
    // recorded for it.
    static const WorkspaceIntent& intent(const DiscoveryRunner& r, std::uint64_t key) {
        return r.journal()->accounts.begin()->second.workspaces.at(key);
    }
};

// Follows one workspace through its whole life on the desk (published, listed elsewhere,
// withdrawn, published again) while the laptop only reads. Both computers use the same session but
// separate journals and device keys.
TEST_F(DiscoveryFixture, TwoComputersOneSharedWorkspace) {
    DiscoveryRunner desk(device("Desk")), laptop(device("Laptop"));
    // Signing in publishes nothing: the laptop shares no workspace.
    RunResult laptop_first = laptop.run_discovery_stages(session(), {}, false);
    ASSERT_FALSE(laptop_first.failure) << run_outcome_text(*laptop_first.failure) << " at " << laptop_first.stage;
    EXPECT_TRUE(directory.workspaces().empty());

    // The pair is a display name and the local number 17, which becomes the intent's key in the
    // journal. The service's own id for the workspace is separate and is learned from its reply.
    RunResult desk_run = desk.run_discovery_stages(session(), {{"Harbour", 17}}, false);
    ASSERT_FALSE(desk_run.failure) << run_outcome_text(*desk_run.failure) << " at " << desk_run.stage;
    EXPECT_TRUE(desk_run.presence_active);
    EXPECT_EQ(desk_run.heartbeat_delay_seconds, 21u);
    EXPECT_TRUE(intent(desk, 17).confirmed());
    ASSERT_EQ(directory.workspaces().size(), 1u);
    EXPECT_EQ(directory.devices()[0].platform, "linux");

    // The laptop's next run lists the desk's workspace; a heartbeat keeps presence.
    RunResult laptop_run = laptop.run_discovery_stages(session(), {}, false);
    ASSERT_TRUE(laptop_run.directory);
    const auto& devices = laptop_run.directory->devices;
    // The row is chosen by its flag instead of its position, since the laptop is itself an
    // enrolled device and may be listed too.
    auto desk_row = std::find_if(devices.begin(), devices.end(), [](const CachedDevice& d) { return !d.is_this_computer; });
    ASSERT_NE(desk_row, devices.end());
    EXPECT_EQ(desk_row->display_name, "Desk");
    ASSERT_EQ(desk_row->workspaces.size(), 1u);
    EXPECT_EQ(desk_row->workspaces[0].display_name, "Harbour");
    EXPECT_EQ(desk_row->workspaces[0].presence, DevicePresence::Online);
    // The last argument makes this a heartbeat run instead of a full one.
    RunResult heartbeat = desk.run_discovery_stages(session(), {{"Harbour", 17}}, true);
    EXPECT_FALSE(heartbeat.failure);

    // The journal on disk is the one in memory, pretty printed.
    auto stored = load_discovery_journal(fs::path(dir.path()) / "Desk" / "config" / "workspace-discovery.json");
    ASSERT_TRUE(std::holds_alternative<DiscoveryJournal>(stored));
    // Compared after the heartbeat, so a run that changed the journal in memory without saving it
    // would show up here.
    EXPECT_EQ(std::get<DiscoveryJournal>(stored), *desk.journal());
    EXPECT_TRUE(std::get<DiscoveryJournal>(stored).installation_id.starts_with("installation-"));

    // No longer shared: withdrawn at the service; the intent stays, absent and confirmed.
    EXPECT_FALSE(desk.run_discovery_stages(session(), {}, false).failure);
    // An empty list is a statement that nothing is shared, not a missing value: it withdraws what
    // the earlier run published.
    EXPECT_TRUE(directory.workspaces().empty());
    EXPECT_EQ(intent(desk, 17).desired_state, DesiredState::Absent);
    EXPECT_TRUE(intent(desk, 17).confirmed());
    // Shared again: published anew under the remote id it had.
    EXPECT_FALSE(desk.run_discovery_stages(session(), {{"Harbour", 17}}, false).failure);
    EXPECT_EQ(directory.workspaces().size(), 1u);
    // The desk withdrew the workspace itself and had that confirmed, so it knows the service's
    // state and publishes again without asking. The availability test below shows the other case,
    // where one check is needed.
    EXPECT_EQ(directory.registration_checks(), 0);
    EXPECT_EQ(directory.rejected_proofs(), 0);
}

// Covers a reply lost after the service has acted. The client can't tell whether its request
// arrived, so it must repeat the same operation id; a new id would look like a second change.
TEST_F(DiscoveryFixture, AnIntentSentBeforeTheProgramDiedIsResentUnchangedAndConfirmed) {
    // Declared outside the block because the store lives in memory: the second runner must present
    // the same device key, or it would be another computer to the service.
    auto keys = std::make_shared<MemoryDeviceIdentityStore>();
    std::string operation;
    {
        DiscoveryRunner first(device("Desk", keys));
        directory.drop_next_reconcile_reply = true;  // the service takes it; the reply never arrives
        RunResult lost = first.run_discovery_stages(session(), {{"Harbour", 17}}, false);
        ASSERT_TRUE(lost.failure);
        EXPECT_EQ(*lost.failure, RunOutcome::TemporarilyUnavailable);
        EXPECT_EQ(lost.stage, "workspace_reconcile");
        // The intent was recorded before the request went out and stays unconfirmed without a
        // reply, which is what lets the next runner find it.
        EXPECT_FALSE(intent(first, 17).confirmed());
        // Copied out because the runner, and its journal in memory, end with this block. From then
        // on the file is the only record.
        operation = intent(first, 17).operation_id;
    }
    // A new process reads the journal and sends the stored intent as it stands.
    DiscoveryRunner second(device("Desk", keys));
    RunResult resumed = second.run_discovery_stages(session(), {{"Harbour", 17}}, false);
    ASSERT_FALSE(resumed.failure) << run_outcome_text(*resumed.failure);
    EXPECT_TRUE(intent(second, 17).confirmed());
    EXPECT_EQ(intent(second, 17).operation_id, operation);
    const auto seen = directory.seen_operations();
    // Two sightings, one from the lost run and one from the resumed run, yet one workspace below:
    // the repeated id did not create a second registration.
    EXPECT_EQ(std::count(seen.begin(), seen.end(), operation), 2);
    EXPECT_EQ(directory.workspaces().size(), 1u);
}

TEST_F(DiscoveryFixture, ARefusedPublicationStaysQueuedAndIsResentAsStored) {
    DiscoveryRunner desk(device("Desk"));
    // Enrols the device first. Otherwise the failure armed on the next line would meet the
    // enrolment instead of the publishing run, and there would be no earlier directory to return
    // with the refusal.
    ASSERT_FALSE(desk.run_discovery_stages(session(), {}, false).failure);
    directory.fail_next_with = 403;
    RunResult refused = desk.run_discovery_stages(session(), {{"Harbour", 17}}, false);
    ASSERT_TRUE(refused.failure);
    EXPECT_EQ(*refused.failure, RunOutcome::PermissionDenied);
    // The last directory comes with the failure, for the view to keep showing.
    EXPECT_TRUE(refused.directory);
    const std::string operation = intent(desk, 17).operation_id;
    auto stored = load_discovery_journal(fs::path(dir.path()) / "Desk" / "config" / "workspace-discovery.json");
    // Unconfirmed on disk as well as in memory, so the refused publication would also survive a
    // restart.
    EXPECT_FALSE(std::get<DiscoveryJournal>(stored).accounts.begin()->second.workspaces.at(17).confirmed());
    // Renamed meanwhile: the refused state goes first, then the rename.
    RunResult retried = desk.run_discovery_stages(session(), {{"Harbour 2", 17}}, false);
    ASSERT_FALSE(retried.failure) << run_outcome_text(*retried.failure);
    const auto bodies = directory.reconcile_bodies();
    ASSERT_EQ(bodies.size(), 2u);
    // The stored state goes out under its original operation id and old name; the new name travels
    // in a request of its own after it. Reversed, the old name would be the last one the service
    // took.
    EXPECT_NE(bodies[0].find(operation), std::string::npos);
    EXPECT_NE(bodies[0].find("\"Harbour\""), std::string::npos);
    EXPECT_NE(bodies[1].find("\"Harbour 2\""), std::string::npos);
    EXPECT_TRUE(intent(desk, 17).confirmed());
    EXPECT_EQ(directory.workspaces()[0].name, "Harbour 2");
}

TEST_F(DiscoveryFixture, AvailabilityOffWithdrawsAndStopsPresence) {
    DiscoveryRunner desk(device("Desk"));
    ASSERT_FALSE(desk.run_discovery_stages(session(), {{"Harbour", 17}}, false).failure);
    // The request still lists "Harbour", to show that Off outranks the list: the intent ends up
    // Absent although the workspace is named here. The 1 is the generation.
    SyncRequest off{{{"Harbour", 17}}, session(), 1, false, false, AvailabilityChoice::Off};
    RunResult result = desk.run_discovery_stages(off);
    ASSERT_FALSE(result.failure) << run_outcome_text(*result.failure) << " at " << result.stage;
    // A successful run with Off ends at this stage, so it brings neither presence nor a directory.
    EXPECT_EQ(result.stage, "availability_policy");
    EXPECT_FALSE(result.presence_active);
    EXPECT_FALSE(result.directory);
    // The device stays enrolled and is merely disabled, which is why its row can still be read
    // here and used again when sharing resumes.
    EXPECT_FALSE(directory.devices()[0].enabled);
    const AccountJournal& account = desk.journal()->accounts.begin()->second;
    EXPECT_FALSE(account.availability_enabled);
    // Presence and the cached directory are dropped from the journal too, so nothing from before
    // the switch can be shown or continued later.
    EXPECT_FALSE(account.presence);
    EXPECT_FALSE(account.directory_cache);
    EXPECT_EQ(account.workspaces.at(17).desired_state, DesiredState::Absent);
    // No host context offers a registration while sharing is off.
    auto context = desk.host_context(session());
    ASSERT_TRUE(context);
    EXPECT_TRUE(context->registrations.empty());
    // On again: the service withdrew the workspace itself, so before publishing
    // it anew the runtime asks what the service still holds for it.
    ASSERT_FALSE(desk.run_discovery_stages(session(), {{"Harbour", 17}}, false).failure);
    // Exactly one check, made because turning availability off let the service remove the
    // workspace without a withdrawal sent for it. The journal alone therefore can't say what is
    // still registered.
    EXPECT_EQ(directory.registration_checks(), 1);
    EXPECT_TRUE(intent(desk, 17).confirmed());
    EXPECT_EQ(intent(desk, 17).desired_state, DesiredState::Present);
}

// Repeats the off and on sequence with a service that leaves the workspace out of its answer to
// the registration check. The runtime has to read that as "nothing registered" and publish, not
// treat the reply as malformed and fail.
TEST_F(DiscoveryFixture, ARegistrationStateWithoutItsWorkspaceKeyMeansNotRegistered) {
    DiscoveryRunner desk(device("Desk"));
    ASSERT_FALSE(desk.run_discovery_stages(session(), {{"Harbour", 17}}, false).failure);
    SyncRequest off{{{"Harbour", 17}}, session(), 1, false, false, AvailabilityChoice::Off};
    ASSERT_FALSE(desk.run_discovery_stages(off).failure);
    directory.omit_unregistered_workspace = true;
    RunResult result = desk.run_discovery_stages(session(), {{"Harbour", 17}}, false);
    ASSERT_FALSE(result.failure) << run_outcome_text(*result.failure) << " at " << result.stage;
    EXPECT_EQ(directory.registration_checks(), 1);
    EXPECT_TRUE(intent(desk, 17).confirmed());
    ASSERT_EQ(directory.workspaces().size(), 1u);
    EXPECT_EQ(directory.workspaces()[0].name, "Harbour");
}

// The context depends on both conditions separately: it is refused before enrolment with a good
// session, and refused after enrolment with an outdated one.
TEST_F(DiscoveryFixture, HostContextNeedsAnEnrolledCurrentSession) {
    DiscoveryRunner desk(device("Desk"));
    EXPECT_FALSE(desk.host_context(session()));
    ASSERT_FALSE(desk.run_discovery_stages(session(), {{"Harbour", 17}}, false).failure);
    auto context = desk.host_context(session());
    ASSERT_TRUE(context);
    EXPECT_EQ(context->device_id, directory.devices()[0].id);
    EXPECT_TRUE(context->host_incarnation.starts_with("inc-"));
    ASSERT_EQ(context->registrations.size(), 1u);
    // Each registration joins the local number to the service's id, here 17 and the id of the
    // single workspace. This is how a request naming the remote id can be led back to the local
    // workspace.
    EXPECT_EQ(context->registrations[0].first, 17u);
    EXPECT_EQ(context->registrations[0].second, directory.workspaces()[0].id);
    // Taken before the epoch moves, so it holds the older value. The runner and its enrolment are
    // unchanged; the epoch alone makes the context unavailable.
    ProductApiSession stale = session();
    epoch->fetch_add(1);
    EXPECT_FALSE(desk.host_context(stale));
}

TEST_F(DiscoveryFixture, AJournalThatCannotBeWrittenEndsTheRunWithoutADirectory) {
    DiscoveryRunner desk(device("Desk"));
    const RunResult first = desk.run_discovery_stages(session(), {{"Harbour", 17}}, false);
    ASSERT_FALSE(first.failure);
    ASSERT_TRUE(first.directory);
    // The file is damaged under the runner: the directory's save is refused.
    test::write_file(fs::path(dir.path()) / "Desk" / "config" / "workspace-discovery.json", "{not json");
    // The same runner goes on from the journal it holds in memory, so the damage is met only when
    // it saves. A new runner would stop earlier, at "protected_storage", as the unreadable journal
    // test shows.
    const RunResult refused = desk.run_discovery_stages(session(), {{"Harbour", 17}}, false);
    EXPECT_EQ(refused.failure, std::optional(RunOutcome::Invalid));
    EXPECT_EQ(refused.stage, "directory");
    // Unlike a refused publication, which still hands over the last directory, this run returns
    // none: a directory that could not be recorded is not shown.
    EXPECT_FALSE(refused.directory);
}

TEST_F(DiscoveryFixture, AnOlderGenerationIsSuperseded) {
    // The cell holds the current generation and is shared with the runner. A request for 2 is
    // behind the 3 in it and is superseded; a request for 3 matches and runs.
    auto cell = std::make_shared<std::atomic<std::uint64_t>>(3);
    DiscoveryRunner desk(device("Desk"), cell);
    SyncRequest old{{}, session(), 2, true, false, AvailabilityChoice::On};
    EXPECT_EQ(desk.run_discovery_stages(old).failure, std::optional(RunOutcome::Superseded));
    old.generation = 3;
    EXPECT_FALSE(desk.run_discovery_stages(old).failure);
}

// The journal is valid JSON under the real account key, but its two pending operations both carry
// local_revision 3, so the second does not advance on the first. The run must stop without
// repairing or replacing the file, since it may hold operations the service has already seen.
TEST_F(DiscoveryFixture, AnUnreadableJournalIsKeptAsItIsAndNothingIsSent) {
    const fs::path path = fs::path(dir.path()) / "Desk" / "config" / "workspace-discovery.json";
    // Pending operations out of order: not a journal this program can use.
    const std::string damaged = R"({"version": 1, "revision": 4, "installation_id": "installation-1", "accounts": {")" +
                                account_key_hex(session().account_key) + R"(": {"workspaces": {"17": {
        "operation_id": "workspace-9", "display_name": "Harbour", "desired_state": "present", "local_revision": 5,
        "pending_operations": [{"operation_id": "workspace-1", "display_name": "Harbour", "desired_state": "present",
        "local_revision": 3}, {"operation_id": "workspace-2", "display_name": "Harbour", "desired_state": "present",
        "local_revision": 3}]}}}}})";
    // No runner has saved anything yet, so the directory for the file doesn't exist.
    fs::create_directories(path.parent_path());
    test::write_file(path, damaged);
    DiscoveryRunner desk(device("Desk"));
    RunResult result = desk.run_discovery_stages(session(), {{"Harbour", 17}}, false);
    EXPECT_EQ(result.failure, std::optional(RunOutcome::Invalid));
    EXPECT_EQ(result.stage, "protected_storage");
    EXPECT_EQ(test::read_file(path), damaged);
    // Not even the enrolment was sent: the journal is read before the first request.
    EXPECT_TRUE(directory.devices().empty());
}

// A discovery request renews an access token with 60 seconds or less left
// before it is sent; one with more left is used as it is. The clock is the
// real one and a run takes about a second, so "more" is given a margin.
TEST_F(DiscoveryFixture, ARequestRenewsATokenWithSixtySecondsOrLessLeft) {
    struct Case {
        std::uint64_t left;  // seconds the token in hand has left
        bool renewed;
    };
    // The cases run on one login, each putting a token of its own lifetime in place first. 60 is
    // the boundary and renews; 90 stands for "more", leaving 30 seconds for the run itself.
    for (const Case c : {Case{3600, false}, Case{90, false}, Case{60, true}, Case{45, true}}) {
        SCOPED_TRACE(c.left);
        // Sets the lifetime of tokens issued from here on. Asking for UINT64_MAX seconds left,
        // more than a token can have, then forces a renewal, so the one in hand really has
        // `c.left` seconds.
        accounts.expires_in = c.left;
        ASSERT_TRUE(std::holds_alternative<ProductLoginSnapshot>(
            login->ensure_fresh_access(base::now_unix_seconds(), UINT64_MAX)));
        const std::string held = std::get<std::string>(login->current_access_token(base::now_unix_seconds()));
        // A renewal during the run must yield a long-lived token. If the lifetime stayed at 45,
        // say, each later request of the run would renew again and the count would exceed one.
        accounts.expires_in = 3600;
        // Read after the forced renewal above, so the difference counts what the run itself did.
        const int before = accounts.refreshes();
        // A name per case gives each one a fresh journal and device, so no run depends on what an
        // earlier case left behind.
        DiscoveryRunner desk(device("Desk-" + std::to_string(c.left)));
        const RunResult run = desk.run_discovery_stages(session(), {}, false);
        ASSERT_FALSE(run.failure) << run_outcome_text(*run.failure) << " at " << run.stage;
        EXPECT_EQ(accounts.refreshes(), before + (c.renewed ? 1 : 0));
        const std::string now_held = std::get<std::string>(login->current_access_token(base::now_unix_seconds()));
        // For 45 seconds the tokens differ and renewal is expected, so both sides are false; for
        // 90 both are true. This also catches a renewal that was counted but not kept.
        EXPECT_EQ(now_held == held, !c.renewed);
    }
}

// The runner tells why it could not use the session and then runs nothing.
TEST_F(DiscoveryFixture, TheSessionRunnerNamesWhyItCannotUseTheSession) {
    struct Case {
        const char* name;
        // Makes the session and does the damage in one call, just before use. The cases share one
        // login and their effects add up, so their order matters: signing out has to be last.
        std::function<ProductApiSession()> spoil;
        std::optional<SessionFailure> failure;
    };
    const Case cases[] = {
        {"current", [&] { return session(); }, std::nullopt},
        {"epoch moved on",
         [&] {
             // The session is taken before the bump. The next case calls session() again, picks up
             // the new epoch, and so starts from a valid one.
             ProductApiSession s = session();
             epoch->fetch_add(1);
             return s;
         },
         SessionFailure::StaleAuthority},
        {"another account",
         [&] {
             ProductApiSession s = session();
             // Flips one bit of the account key, so the session names an account other than the
             // one signed in while its epoch is still current.
             s.account_key[0] ^= 1;
             return s;
         },
         SessionFailure::StaleAuthority},
        {"refresh refused",
         [&] {
             // Puts a token with about 10 seconds left in hand, below the 60 asked for in the
             // loop, so the call has to refresh. Refreshing is switched off only afterwards, or
             // this preparation would fail too.
             accounts.expires_in = 10;
             (void)login->ensure_fresh_access(base::now_unix_seconds(), UINT64_MAX);
             accounts.refresh_unavailable = true;
             return session();
         },
         SessionFailure::TokenRefreshUnavailable},
        {"signed out",
         [&] {
             // Refreshing works again, so the failure reported can come only from signing out and
             // not from the case before.
             accounts.refresh_unavailable = false;
             ProductApiSession s = session();
             (void)login->sign_out();
             return s;
         },
         SessionFailure::SignedOut},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ProductApiSession s = c.spoil();
        std::string seen;
        const auto failure = run_with_product_session(s, 60, [&](const std::string& token) { seen = token; });
        EXPECT_EQ(failure, c.failure);
        // The callback received a token exactly when no failure is reported; a failure must mean
        // it was not called with one.
        EXPECT_EQ(seen.empty(), c.failure.has_value());
        if (failure) EXPECT_FALSE(session_failure_text(*failure).empty());
    }
    EXPECT_EQ(session_failure_text(SessionFailure::TokenRefreshUnavailable), "token_refresh_unavailable");
}

TEST_F(DiscoveryFixture, AStaleOrSignedOutSessionStopsTheRun) {
    DiscoveryRunner desk(device("Desk"));
    // The session's authority moved on (a new sign-in): the run is superseded.
    ProductApiSession stale = session();
    // Moving the epoch leaves the login signed in, so this is reported as superseded. Further down
    // the epoch matches and the login is gone, which gives SignedOut instead.
    epoch->fetch_add(1);
    EXPECT_EQ(desk.run_discovery_stages(stale, {{"Harbour", 17}}, false).failure, std::optional(RunOutcome::Superseded));
    // Signed out under the same authority.
    ProductApiSession current = session();
    (void)login->sign_out();
    EXPECT_EQ(desk.run_discovery_stages(current, {{"Harbour", 17}}, false).failure, std::optional(RunOutcome::SignedOut));
    EXPECT_TRUE(directory.workspaces().empty());
}

TEST_F(DiscoveryFixture, ASessionMadeForAnotherAccountIsSupersededAndSendsNothing) {
    DiscoveryRunner desk(device("Desk"));
    ProductApiSession other = session();
    other.account_key[0] ^= 1;
    const RunResult result = desk.run_discovery_stages(other, {{"Harbour", 17}}, false);
    EXPECT_EQ(result.failure, std::optional(RunOutcome::Superseded));
    // The mismatch is found before enrolment, so no device is registered under the wrong account.
    EXPECT_TRUE(directory.devices().empty());
    EXPECT_TRUE(directory.workspaces().empty());
}

// Like the lost reply test, but with a real process that gets no chance to clean up. What the
// restarted runner knows can come only from the journal the child had written before it was
// killed.
TEST_F(DiscoveryFixture, AProcessKilledBetweenRequestAndReplyResendsTheIntentUnchangedAfterARestart) {
    auto keys = std::make_shared<MemoryDeviceIdentityStore>();
    const fs::path journal = fs::path(dir.path()) / "Desk" / "config" / "workspace-discovery.json";
    {
        // Enrolment must happen before the fork. The child works on a copy of `keys`, so an
        // identity created there would vanish with it and the parent could not continue as the
        // same device.
        DiscoveryRunner first(device("Desk", keys));  // enrolled; the device key stays in `keys`
        ASSERT_FALSE(first.run_discovery_stages(session(), {}, false).failure);
    }
    // The child publishes; the service takes the request and the child is
    // killed before the reply reaches it.
    directory.hold_next_reconcile();
    const pid_t child = ::fork();
    ASSERT_NE(child, -1);
    // The child leaves through _exit, which skips destructors and gtest's own shutdown; otherwise
    // it would tear down its copy of the fixture, including the temporary directory the parent
    // still uses. Reaching that exit at all makes the signal check below fail.
    if (child == 0) {
        DiscoveryRunner runner(device("Desk", keys));
        (void)runner.run_discovery_stages(session(), {{"Harbour", 17}}, false);
        ::_exit(0);
    }
    // The result is kept and asserted only after the child is killed and reaped and the reply
    // released. Asserting here would leave a running child and a held request behind on a timeout.
    const bool held = directory.wait_until_held(60);
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    directory.release_held();
    ASSERT_TRUE(held);
    // Proves that the child died by the signal instead of finishing its run, so the unconfirmed
    // intent below is the state at the moment of the kill.
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGKILL);
    auto left = load_discovery_journal(journal);
    ASSERT_TRUE(std::holds_alternative<DiscoveryJournal>(left));
    // A copy, taken before the second runner rewrites the file, so the operation id can be
    // compared afterwards.
    const WorkspaceIntent stored = std::get<DiscoveryJournal>(left).accounts.begin()->second.workspaces.at(17);
    EXPECT_FALSE(stored.confirmed());

    // The restarted process sends the stored intent as it stands, and confirms it.
    DiscoveryRunner second(device("Desk", keys));
    RunResult resumed = second.run_discovery_stages(session(), {{"Harbour", 17}}, false);
    ASSERT_FALSE(resumed.failure) << run_outcome_text(*resumed.failure) << " at " << resumed.stage;
    EXPECT_TRUE(intent(second, 17).confirmed());
    EXPECT_EQ(intent(second, 17).operation_id, stored.operation_id);
    const auto bodies = directory.reconcile_bodies();
    ASSERT_EQ(bodies.size(), 2u);
    // The whole bodies are compared, not just the ids: the same operation id with different
    // content would not be a repeat of the same request.
    EXPECT_EQ(bodies[0], bodies[1]);
    EXPECT_NE(bodies[0].find(stored.operation_id), std::string::npos);
    ASSERT_EQ(directory.workspaces().size(), 1u);
    // The id that the killed process never received is learned from the reply to the repeated
    // request.
    EXPECT_EQ(intent(second, 17).remote_workspace_id, std::optional(directory.workspaces()[0].id));
    auto confirmed = load_discovery_journal(journal);
    EXPECT_TRUE(std::get<DiscoveryJournal>(confirmed).accounts.begin()->second.workspaces.at(17).confirmed());
}

// Polls the handle as the window does until `done` holds (or 30 s pass).
template <class Done>
bool poll_until(DiscoveryHandle& handle, Done done) {
    // At most 1200 rounds of 50 ms, about 60 seconds of sleeping. `done` is tested before each
    // poll, so a condition that already holds costs neither a poll nor a wait.
    for (int i = 0; i < 1200 && !done(); ++i) {
        handle.poll_discovery_results();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // Asked once more, because the last round's poll may have been the one that fulfilled it.
    // `done` must therefore bear being called repeatedly.
    return done();
}

TEST_F(DiscoveryFixture, TheHandleStartsSynchronizesAndShowsTheDirectory) {
    DiscoveryHandle handle(device("Desk"));
    EXPECT_EQ(handle.view().status, DiscoveryStatus::SignedOut);
    EXPECT_EQ(handle.view().last_outcome, 1);
    handle.refresh_discovery_session(session());
    // Status, generation and busy change within the call itself, before a poll, so the window can
    // show the start at once.
    EXPECT_EQ(handle.view().status, DiscoveryStatus::Starting);
    EXPECT_EQ(handle.view().generation, 2u);
    EXPECT_TRUE(handle.view().busy);
    // The same account again changes nothing.
    handle.refresh_discovery_session(session());
    EXPECT_EQ(handle.view().generation, 2u);
    handle.update_published_workspaces({{"Harbour", 17}});
    // Ready by itself doesn't show that the list was published, so the wait also asks for the
    // workspace at the service and in the view's own device row.
    ASSERT_TRUE(poll_until(handle, [&] {
        return handle.view().status == DiscoveryStatus::Ready && !directory.workspaces().empty() &&
               !handle.view().devices.empty() && !handle.view().devices[0].workspaces.empty();
    }));
    EXPECT_EQ(handle.view().last_outcome, kRunSucceeded);
    EXPECT_TRUE(handle.view().refresh_offered);
    EXPECT_TRUE(handle.view().devices[0].is_this_computer);
    EXPECT_TRUE(handle.viewer_targets().empty());  // only other devices' workspaces
    // A refresh from an older generation is refused.
    EXPECT_FALSE(handle.request_discovery_action({DiscoveryActionKind::Refresh, 1}));
    EXPECT_TRUE(handle.request_discovery_action({DiscoveryActionKind::Refresh, 2}));
    // Waits for the refresh to finish before the next request is made.
    EXPECT_TRUE(poll_until(handle, [&] { return !handle.view().busy; }));

    // The host context arrives on its own cell.
    auto reply = handle.request_host_context();
    ASSERT_TRUE(reply);
    // Two levels with different meanings: the outer is empty until the answer arrives, the inner
    // is empty if the answer is that there is no context.
    std::optional<std::optional<HostContext>> context;
    for (int i = 0; i < 3000 && !context; ++i) {
        context = DiscoveryHandle::take_host_context(*reply);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(context && *context);
    EXPECT_EQ((*context)->registrations.size(), 1u);

    // A bad list is not taken.
    handle.update_published_workspaces({{"A", 3}, {"B", 3}});
    EXPECT_EQ(handle.view().status, DiscoveryStatus::Unavailable);
    EXPECT_EQ(handle.view().last_outcome, 9);
    EXPECT_TRUE(handle.view().retry_offered);

    // Signing out moves the generation on and clears the directory.
    handle.refresh_discovery_session(std::nullopt);
    EXPECT_EQ(handle.view().generation, 3u);
    EXPECT_EQ(handle.view().status, DiscoveryStatus::SignedOut);
    EXPECT_TRUE(handle.view().devices.empty());
    EXPECT_FALSE(handle.request_host_context());
}

// The program starts again with "Harbour" still shared: the window gives the
// handle its session, then its list, in one frame. The first run takes the
// list, so the workspace keeps its registration and is never withdrawn.
TEST_F(DiscoveryFixture, AWorkspaceSharedAtTheLastStartKeepsItsRegistrationWhenTheProgramStartsAgain) {
    auto keys = std::make_shared<MemoryDeviceIdentityStore>();
    std::string first_id;
    // Each round destroys its handle at the end, while the key store and the journal file carry
    // over, as they would across two starts of the program.
    for (int start = 0; start < 2; ++start) {
        DiscoveryHandle handle(device("Desk", keys));
        handle.refresh_discovery_session(session());
        handle.update_published_workspaces({{"Harbour", 17}});
        ASSERT_TRUE(poll_until(handle, [&] {
            // Waiting for "not busy" as well lets the run finish before the handle is destroyed or
            // the registration is looked at.
            return handle.view().status == DiscoveryStatus::Ready && !handle.view().busy &&
                   !directory.workspaces().empty();
        })) << "start " << start;
        ASSERT_EQ(directory.workspaces().size(), 1u);
        if (start == 0) first_id = directory.workspaces()[0].id;
        EXPECT_EQ(directory.workspaces()[0].id, first_id) << "start " << start;
    }
    const auto loaded = load_discovery_journal(fs::path(dir.path()) / "Desk" / "config" / "workspace-discovery.json");
    const auto& workspace = std::get<DiscoveryJournal>(loaded).accounts.begin()->second.workspaces.at(17);
    EXPECT_EQ(workspace.remote_workspace_id, std::optional(first_id));
    // Still the first revision after two starts: the second run found the wanted state unchanged
    // and queued nothing new.
    EXPECT_EQ(workspace.local_revision, 1u);
}

// With no configuration, neither a session change nor a poll moves the handle out of
// NotConfigured, and actions are refused. No fixture is needed, since no service is contacted.
TEST(DiscoveryHandleStates, WithoutAConfigurationNothingRuns) {
    DiscoveryHandle handle(std::nullopt);
    EXPECT_EQ(handle.view().status, DiscoveryStatus::NotConfigured);
    EXPECT_EQ(handle.view().last_outcome, 0);
    handle.refresh_discovery_session(std::nullopt);
    handle.poll_discovery_results();
    EXPECT_EQ(handle.view().status, DiscoveryStatus::NotConfigured);
    EXPECT_FALSE(handle.request_discovery_action({DiscoveryActionKind::Retry, 1}));
}

TEST_F(DiscoveryFixture, AnUnavailableServiceIsRetriedEveryThreeSecondsWithOneLine) {
    EXPECT_EQ(kDiscoveryRetryDelay, std::chrono::seconds(3));
    DiscoveryHandle handle(device("Desk"));
    ::testing::internal::CaptureStderr();
    // Applies to one request. The device has never enrolled, so enrolment is the first thing it
    // meets; the automatic retry then finds a working service.
    directory.fail_next_with = 503;  // the enrolment
    handle.update_published_workspaces({{"Harbour", 17}});
    handle.refresh_discovery_session(session());  // one command, sent by the first poll
    // No further command: the worker runs again by itself and gets through.
    const bool ready = poll_until(handle, [&] {
        return handle.view().status == DiscoveryStatus::Ready && !directory.workspaces().empty();
    });
    // Collected before the first assertion, so stderr is restored even when the wait fails.
    const std::string printed = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(ready);
    const std::string line = "Workspace discovery unavailable: stage=enrollment detail=unspecified\n";
    ASSERT_NE(printed.find(line), std::string::npos) << printed;
    // The first and last occurrence being the same means the line was printed once. The check
    // above is needed with it, because two failed searches would also compare equal.
    EXPECT_EQ(printed.find(line), printed.rfind(line));
}

// The last argument of a save is the revision expected on disk, with 0 for no file yet. The first
// save takes the file to 1, the copy's save takes it to 2, and the original, still expecting 1, is
// refused instead of overwriting the newer content.
TEST(DiscoveryJournalFile, SaveNeedsTheRevisionOnDisk) {
    test::TempDir dir;
    const fs::path path = fs::path(dir.path()) / "config" / "workspace-discovery.json";
    DiscoveryJournal j;
    j.installation_id = "installation-1";
    EXPECT_EQ(save_discovery_journal(j, path, 0), JournalResult::Done);
    EXPECT_EQ(j.revision, 1u);
    DiscoveryJournal other = j;
    EXPECT_EQ(save_discovery_journal(other, path, 1), JournalResult::Done);
    // The first copy is now behind the file: refused, and its revision is kept for a retry.
    EXPECT_EQ(save_discovery_journal(j, path, 1), JournalResult::Conflict);
    EXPECT_EQ(j.revision, 1u);
    // A file that exists but can't be used is Corrupt, while a missing one is NoJournal. The two
    // must stay apart: a missing file may be started afresh, a damaged one must be left alone.
    test::write_file(path, "{\"version\": 2}");
    EXPECT_EQ(std::get<JournalResult>(load_discovery_journal(path)), JournalResult::Corrupt);
    EXPECT_TRUE(std::holds_alternative<NoJournal>(load_discovery_journal(fs::path(dir.path()) / "none.json")));
}


// A store whose identity is damaged: the run stops and names it.
struct DamagedIdentityStore final : DeviceIdentityStore {
    bool stored = false;
    DeviceIdentityLoad load() override { return DeviceIdentityError::Corrupt; }
    // Reports success, so a runner that tried to write a new identity would meet no error; the
    // flag is what gives it away.
    std::optional<DeviceIdentityError> store(const DeviceIdentityMaterial&) override {
        stored = true;
        return std::nullopt;
    }
};

TEST_F(DiscoveryFixture, ADamagedDeviceIdentityIsReportedAndNeverReplaced) {
    auto keys = std::make_shared<DamagedIdentityStore>();
    DiscoveryRunner runner(device("Desk", keys));
    RunResult result = runner.run_discovery_stages(session(), {{"Harbour", 17}}, false);
    ASSERT_TRUE(result.failure);
    EXPECT_EQ(*result.failure, RunOutcome::StorageUnavailable);
    EXPECT_EQ(result.stage, "device_identity");
    EXPECT_EQ(result.detail, "corrupt");
    // A replaced key would make this computer a new device to the service, so damage is reported
    // under its own stage and detail and the store is left untouched.
    EXPECT_FALSE(keys->stored);
}

// The id depends on the bytes alone: the same input gives the same id, and empty input is accepted
// too. The prefix is followed by 64 lower-case hex digits.
TEST(ReconnectRequestId, NamesTheDigestOfTheBytes) {
    struct Row {
        std::string_view bytes, want;
    };
    const Row rows[] = {
        {"", "reconnect-e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "reconnect-ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
    };
    for (const Row& r : rows) EXPECT_EQ(reconnect_request_id(r.bytes), r.want) << r.bytes;
}

}  // namespace
}  // namespace vantoril::account
