// The product account in the real window on a virtual X server: the sidebar's
// "Sign in to Polvane" row opens the account card on the settings page and
// starts a browser sign-in against the stand-in account service; the browser
// stand-in (an xdg-open on PATH) follows the redirect to the loopback
// callback, and the card then shows the signed-in account.
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <fstream>

#include "account/discovery_journal.h"
#include "account_drive.h"
#include "account_stand_in.h"
#include "directory_stand_in.h"
#include "support/secret_service.h"
#include "support/files.h"
#include "shell/window_chrome.h"
#include "window_drive.h"

namespace vantoril {
namespace {

namespace fs = std::filesystem;

class AccountEndToEnd : public test::WindowDriveTest {};

TEST_F(AccountEndToEnd, SidebarRowSignsInThroughTheBrowserTheLoginSurvivesARestartAndTheDeviceEnrols) {
    ASSERT_TRUE(test::require_secret_service());
    test::AccountStandIn service(test::product_login_scopes());
    test::DirectoryStandIn directory;
    seed_settings(R"({"version": 1, "workspaces": [{"name": "Harbour", "directory": "/tmp", "groups": ["Docks"]}]})");
    test::use_stand_in_account(env_, home_, root_, service, directory, {}, root_ / "callback-page.txt");
    env_["POLVANE_COMPUTER_NAME"] = "Desk";
    const ui::Vec2 account_row = test::account_row();

    const test::Drive run = drive({test::click(account_row, "signing-in"), test::signed_in("signed-in")},
                                  "account");
    EXPECT_EQ(run.program_code, 0) << run.err;
    EXPECT_EQ(service.exchanges(), 1);
    EXPECT_EQ(test::read_file(root_ / "callback-page.txt"), "Authorization received. Return to Polvane.");
    // No token, code or verifier reaches the program's output.
    EXPECT_EQ(run.err.find("refresh-"), std::string::npos);
    EXPECT_EQ(run.err.find("access-"), std::string::npos);
    EXPECT_EQ(run.err.find("code="), std::string::npos);

    // A restart is signed in through the Secret Service, without the browser.
    const test::Drive again = drive({test::click(account_row, "restarted")}, "account-restart");
    EXPECT_EQ(again.program_code, 0) << again.err;
    EXPECT_EQ(service.exchanges(), 1);
    // The computer enrolled as "linux" and shares nothing until asked.
    ASSERT_FALSE(directory.devices().empty());
    EXPECT_EQ(directory.devices()[0].display_name, "Desk");
    EXPECT_EQ(directory.devices()[0].platform, "linux");
    EXPECT_TRUE(directory.workspaces().empty());
    EXPECT_EQ(directory.rejected_proofs(), 0);
}

TEST_F(AccountEndToEnd, ASignedOutComputerWithTheNativeStoreSignsInOnItsOwnOnce) {
    ASSERT_TRUE(test::require_secret_service());
    test::AccountStandIn service(test::product_login_scopes());
    test::DirectoryStandIn directory;
    seed_settings(R"({"version": 1, "workspaces": [{"name": "Harbour", "directory": "/tmp", "groups": ["Docks"]}]})");
    test::use_stand_in_account(env_, home_, root_, service, directory, {}, root_ / "callback-page.txt");

    // Nothing is clicked: the browser sign-in starts once the store stands ready.
    const test::Drive run = drive({test::signed_in("signed-in")}, "account-automatic");
    EXPECT_EQ(run.program_code, 0) << run.err;
    EXPECT_EQ(service.exchanges(), 1);
    EXPECT_EQ(test::read_file(root_ / "callback-page.txt"), "Authorization received. Return to Polvane.");
    EXPECT_NE(run.err.find("Workspace host readiness: storage=NativePersistent session=SignedIn"), std::string::npos)
        << run.err;
}

TEST_F(AccountEndToEnd, OneComputerPublishesAnOptedInWorkspaceAndAnotherListsIt) {
    ASSERT_TRUE(test::require_secret_service());
    test::AccountStandIn service(test::product_login_scopes());
    test::DirectoryStandIn directory;
    directory.server_time_ms = static_cast<std::uint64_t>(std::time(nullptr)) * 1000;
    test::use_stand_in_account(env_, home_, root_, service, directory);
    const window::FrameLayout layout = window::frame_layout(test::kScreen, false);
    const ui::Vec2 account_row = test::account_row();

    // The desk: signs in; nothing is shared yet.
    env_["POLVANE_COMPUTER_NAME"] = "Desk";
    seed_settings(R"({"version": 1, "workspaces": [{"name": "Harbour", "directory": "/tmp", "groups": ["Docks"]}]})");
    const test::Drive desk = drive({test::click(account_row, "signing-in"), test::signed_in("signed-in")},
                                   "discovery-desk");
    EXPECT_EQ(desk.program_code, 0) << desk.err;
    ASSERT_EQ(directory.devices().size(), 1u);
    EXPECT_TRUE(directory.workspaces().empty());

    // The user's switch for "Harbour", as the program journals it: an intent to
    // publish, not yet sent.
    ASSERT_TRUE(test::share_first_workspace(root_ / "profile", "Harbour"));

    // Restarted, the desk publishes it from the journal.
    // Until the directory holds the published workspace.
    auto published = [&](const ui::RgbaImage&) { return directory.workspaces().size() == 1; };
    const test::Drive publish = drive({test::click(account_row, "account"), test::watch_screen(published, "published")},
                                      "discovery-desk-restart");
    EXPECT_EQ(publish.program_code, 0) << publish.err;
    ASSERT_EQ(directory.workspaces().size(), 1u);
    EXPECT_EQ(directory.workspaces()[0].name, "Harbour");

    // The laptop: a second program with its own candidate profile and device key.
    root_ = root_ / "laptop";
    fs::create_directories(root_);
    test::make_candidate_profile(root_, env_);
    env_["POLVANE_COMPUTER_NAME"] = "Laptop";
    const ui::Vec2 card{layout.central.left + 300, layout.central.top + 150};
    const test::Drive laptop =
        drive({test::click(account_row, "signing-in"), test::signed_in("signed-in"),
               test::hosts_listed(1, "discovered"), test::scroll_down(card, 6, "status"),
               test::scroll_down(card, 30, "listing")},
              "discovery-laptop");
    EXPECT_EQ(laptop.program_code, 0) << laptop.err;
    ASSERT_EQ(directory.devices().size(), 2u);
    EXPECT_EQ(directory.workspaces().size(), 1u);  // the laptop shares nothing

    // The laptop's journal holds the desk's workspace as another host's.
    auto listed = account::load_discovery_journal(root_ / "profile" / "config" / "workspace-discovery.json");
    ASSERT_TRUE(std::holds_alternative<account::DiscoveryJournal>(listed));
    const auto& cache = std::get<account::DiscoveryJournal>(listed).accounts.begin()->second.directory_cache;
    ASSERT_TRUE(cache);
    bool found = false;
    for (const account::CachedDevice& d : cache->devices)
        if (!d.is_this_computer && d.display_name == "Desk")
            for (const account::CachedWorkspace& w : d.workspaces) found = found || w.display_name == "Harbour";
    EXPECT_TRUE(found);
    // The listing shows the online badge's green in the card.
    EXPECT_GT(test::count_near(laptop.shots.at("listing"), layout.central, ui::Color32::rgb(0x5ABE87), 12), 20);
    EXPECT_EQ(directory.rejected_proofs(), 0);
}

}  // namespace
}  // namespace vantoril
