// Workspace discovery against the stand-in account and directory services:
// two computers of one account, each with its own journal and device key.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "account/discovery_runtime.h"
#include "account_stand_in.h"
#include "directory_stand_in.h"
#include "platform/loopback.h"
#include "support/files.h"
#include "support/run_program.h"

namespace vantoril::account {
namespace {

namespace fs = std::filesystem;

struct DiscoveryFixture : ::testing::Test {
    test::AccountStandIn accounts{[] {
        ProductLoginConfig c = build_default_product_login_config("https://x.test", "polvane", "production");
        add_workspace_scopes(c);
        add_session_scope(c);
        return c.scopes;
    }()};
    test::DirectoryStandIn directory;
    test::FollowingBrowser browser{accounts.ca_file()};
    test::TempDir dir;
    std::shared_ptr<ProductLogin> login;
    std::shared_ptr<std::atomic<std::uint64_t>> epoch = std::make_shared<std::atomic<std::uint64_t>>(0);

    void SetUp() override {
        ProductLoginConfig c = build_default_product_login_config(accounts.issuer(), "polvane", "production");
        add_workspace_scopes(c);
        add_session_scope(c);
        login = ProductLogin::create(c, std::make_shared<SessionCredentialSlot>(),
                                     std::make_shared<HttpTokenService>(product_http_settings(accounts.ca_file())));
        SignInCancellation cancellation;
        SignInServices s = system_sign_in_services();
        s.open_browser = [this](const std::string& url) { return browser.open(url); };
        ASSERT_TRUE(std::holds_alternative<LoginSnapshot>(run_browser_sign_in(*login, s, cancellation)));
    }
    ProductApiSession session() const { return {login, epoch, epoch->load(), session_account_key(login->snapshot())}; }
    DiscoveryConfig device(const std::string& name, std::shared_ptr<DeviceIdentityStore> keys = nullptr) {
        auto e = build_directory_endpoint(directory.origin(), name, "linux", "0.1.4", directory.ca_file());
        e->random = [](std::span<std::uint8_t> b) { return platform::fill_secure_random(b).ok(); };
        return {*e, keys ? keys : std::make_shared<MemoryDeviceIdentityStore>(),
                fs::path(dir.path()) / name / "config" / "workspace-discovery.json"};
    }
    static const WorkspaceIntent& intent(const DiscoveryRunner& r, std::uint64_t key) {
        return r.journal()->accounts.begin()->second.workspaces.at(key);
    }
};

TEST_F(DiscoveryFixture, TwoComputersOneSharedWorkspace) {
    DiscoveryRunner desk(device("Desk")), laptop(device("Laptop"));
    // Signing in publishes nothing: the laptop shares no workspace.
    RunResult laptop_first = laptop.run(session(), {}, false);
    ASSERT_FALSE(laptop_first.failure) << run_outcome_text(*laptop_first.failure) << " at " << laptop_first.stage;
    EXPECT_TRUE(directory.workspaces().empty());

    RunResult desk_run = desk.run(session(), {{"Harbour", 17}}, false);
    ASSERT_FALSE(desk_run.failure) << run_outcome_text(*desk_run.failure) << " at " << desk_run.stage;
    EXPECT_TRUE(desk_run.presence_active);
    EXPECT_EQ(desk_run.heartbeat_delay_seconds, 21u);
    EXPECT_TRUE(intent(desk, 17).confirmed());
    ASSERT_EQ(directory.workspaces().size(), 1u);
    EXPECT_EQ(directory.devices()[0].platform, "linux");

    // The laptop's next run lists the desk's workspace; a heartbeat keeps presence.
    RunResult laptop_run = laptop.run(session(), {}, false);
    ASSERT_TRUE(laptop_run.directory);
    const auto& devices = laptop_run.directory->devices;
    auto desk_row = std::find_if(devices.begin(), devices.end(), [](const CachedDevice& d) { return !d.is_this_computer; });
    ASSERT_NE(desk_row, devices.end());
    EXPECT_EQ(desk_row->display_name, "Desk");
    ASSERT_EQ(desk_row->workspaces.size(), 1u);
    EXPECT_EQ(desk_row->workspaces[0].display_name, "Harbour");
    EXPECT_EQ(desk_row->workspaces[0].presence, DirectoryPresence::Online);
    RunResult heartbeat = desk.run(session(), {{"Harbour", 17}}, true);
    EXPECT_FALSE(heartbeat.failure);

    // The journal on disk is the one in memory, pretty printed.
    auto stored = load_discovery_journal(fs::path(dir.path()) / "Desk" / "config" / "workspace-discovery.json");
    ASSERT_TRUE(std::holds_alternative<DiscoveryJournal>(stored));
    EXPECT_EQ(std::get<DiscoveryJournal>(stored), *desk.journal());
    EXPECT_TRUE(std::get<DiscoveryJournal>(stored).installation_id.starts_with("installation-"));

    // No longer shared: withdrawn at the service and dropped from the journal.
    EXPECT_FALSE(desk.run(session(), {}, false).failure);
    EXPECT_TRUE(directory.workspaces().empty());
    EXPECT_TRUE(desk.journal()->accounts.begin()->second.workspaces.empty());
    EXPECT_EQ(directory.rejected_proofs(), 0);
}

TEST_F(DiscoveryFixture, AnIntentSentBeforeTheProgramDiedIsResentUnchangedAndConfirmed) {
    auto keys = std::make_shared<MemoryDeviceIdentityStore>();
    std::string operation;
    {
        DiscoveryRunner first(device("Desk", keys));
        directory.drop_next_reconcile_reply = true;  // the service takes it; the reply never arrives
        RunResult lost = first.run(session(), {{"Harbour", 17}}, false);
        ASSERT_TRUE(lost.failure);
        EXPECT_EQ(*lost.failure, RunOutcome::TemporarilyUnavailable);
        EXPECT_EQ(lost.stage, "workspace_reconcile");
        EXPECT_FALSE(intent(first, 17).confirmed());
        operation = intent(first, 17).operation_id;
    }
    // A new process reads the journal and sends the stored intent as it stands.
    DiscoveryRunner second(device("Desk", keys));
    RunResult resumed = second.run(session(), {{"Harbour", 17}}, false);
    ASSERT_FALSE(resumed.failure) << run_outcome_text(*resumed.failure);
    EXPECT_TRUE(intent(second, 17).confirmed());
    EXPECT_EQ(intent(second, 17).operation_id, operation);
    const auto seen = directory.seen_operations();
    EXPECT_EQ(std::count(seen.begin(), seen.end(), operation), 2);
    EXPECT_EQ(directory.workspaces().size(), 1u);
}

TEST_F(DiscoveryFixture, ARefusedPublicationIsRolledBack) {
    DiscoveryRunner desk(device("Desk"));
    ASSERT_FALSE(desk.run(session(), {}, false).failure);
    directory.fail_next_with = 403;
    RunResult refused = desk.run(session(), {{"Harbour", 17}}, false);
    ASSERT_TRUE(refused.failure);
    EXPECT_EQ(*refused.failure, RunOutcome::PermissionDenied);
    EXPECT_TRUE(desk.journal()->accounts.begin()->second.workspaces.empty());
    auto stored = load_discovery_journal(fs::path(dir.path()) / "Desk" / "config" / "workspace-discovery.json");
    EXPECT_TRUE(std::get<DiscoveryJournal>(stored).accounts.begin()->second.workspaces.empty());
}

TEST_F(DiscoveryFixture, ASignedOutSessionStopsTheRun) {
    DiscoveryRunner desk(device("Desk"));
    ProductApiSession stale = session();
    epoch->fetch_add(1);
    EXPECT_EQ(desk.run(stale, {{"Harbour", 17}}, false).failure, std::optional(RunOutcome::SignedOut));
}

TEST(DiscoveryRetry, CappedExponentialBackOffWithJitter) {
    using std::chrono::milliseconds;
    EXPECT_EQ(discovery_retry_delay(0, 0), milliseconds(3000));
    EXPECT_EQ(discovery_retry_delay(1, 0), milliseconds(6000));
    EXPECT_EQ(discovery_retry_delay(6, 0), milliseconds(192000));
    EXPECT_EQ(discovery_retry_delay(7, 0), milliseconds(300000));
    EXPECT_EQ(discovery_retry_delay(40, 0), milliseconds(300000));
    EXPECT_EQ(discovery_retry_delay(0, 1000), milliseconds(3750));
}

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
    test::write_file(path, "{\"version\": 2}");
    EXPECT_EQ(std::get<JournalResult>(load_discovery_journal(path)), JournalResult::Corrupt);
    EXPECT_TRUE(std::holds_alternative<NoJournal>(load_discovery_journal(fs::path(dir.path()) / "none.json")));
}

}  // namespace
}  // namespace vantoril::account
