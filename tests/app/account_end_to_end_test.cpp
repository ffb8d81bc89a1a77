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
#include "account/sign_in_request.h"
#include "json/text_reader.h"
#include "json/value.h"
#include "account_stand_in.h"
#include "directory_stand_in.h"
#include "support/secret_service.h"
#include "support/files.h"
#include "window/sidebar_layout.h"
#include "window/window_chrome.h"
#include "window_drive.h"

namespace vantoril {
namespace {

namespace fs = std::filesystem;

class AccountEndToEnd : public test::WindowDriveTest {};

TEST_F(AccountEndToEnd, SidebarRowSignsInThroughTheBrowserTheLoginSurvivesARestartAndTheDeviceEnrols) {
    ASSERT_TRUE(test::require_secret_service());
    std::vector<std::string> scopes;
    {
        account::ProductLoginConfig c = account::build_default_product_login_config("https://x", "polvane", "production");
        account::add_workspace_scopes(c);
        account::add_session_scope(c);
        scopes = c.scopes;
    }
    test::AccountStandIn service(scopes);
    test::DirectoryStandIn directory;
    seed_settings(R"({"version": 1, "workspaces": [{"name": "Harbour", "directory": "/tmp", "groups": ["Docks"]}]})");

    // The browser stand-in: follows the redirect to the callback, in the background as a browser would.
    fs::create_directories(home_ / "bin");
    const fs::path browser = home_ / "bin" / "xdg-open";
    std::ofstream(browser) << "#!/bin/sh\n(curl -s -L --cacert \"$VANTORIL_TEST_ACCOUNT_CA_FILE\" \"$1\" > \""
                           << (root_ / "callback-page.txt").string() << "\" 2>&1 &)\nexit 0\n";
    fs::permissions(browser, fs::perms::owner_all);
    env_["PATH"] = (home_ / "bin").string() + ":/usr/bin:/bin";
    env_["DBUS_SESSION_BUS_ADDRESS"] = test::secret_service_bus_address();
    env_["VANTORIL_TEST_ACCOUNT_ISSUER"] = service.issuer();
    // Both stand-ins' authorities, trusted through the one test setting.
    const fs::path authorities = root_ / "stand-in-authorities.pem";
    test::write_file(authorities, test::read_file(service.ca_file()) + test::read_file(directory.ca_file()));
    env_["VANTORIL_TEST_ACCOUNT_CA_FILE"] = authorities.string();
    env_["POLVANE_DISCOVERY_URL"] = directory.origin();
    env_["POLVANE_DISCOVERY_SCOPES_READY"] = "1";
    env_["POLVANE_COMPUTER_NAME"] = "Desk";

    const window::FrameLayout layout = window::frame_layout(test::kScreen, false);
    const window::SidebarFrame side = window::sidebar_frame(layout.sidebar);
    const ui::Vec2 account_row{side.account.left + 60, side.account.top + 6 + window::kSidebarRowHeight / 2};

    const test::Drive run = drive({test::click(account_row, "signing-in"), test::press_key("shift", "signed-in")},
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

// Makes a profile's folders, as the fixture does for its own.
void make_profile(const fs::path& root, const std::map<std::string, std::string>& env) {
    auto made = test::run_program({VANTORIL_PROGRAM, "--candidate-profile-root", (root / "profile").string(),
                                   "--diagnose-providers"},
                                  env);
    ASSERT_EQ(made.exit_code, 0) << made.err;
}

// The id the program gave the profile's first workspace.
std::uint64_t first_workspace_id(const fs::path& settings) {
    auto v = json::parse(test::read_file(settings));
    if (!v || !v->find("workspaces")) return 0;
    const json::Value& first = v->find("workspaces")->as_array().at(0);
    return first.find("id") ? first.find("id")->as_u64() : 0;
}

TEST_F(AccountEndToEnd, OneComputerPublishesAnOptedInWorkspaceAndAnotherListsIt) {
    ASSERT_TRUE(test::require_secret_service());
    std::vector<std::string> scopes;
    {
        account::ProductLoginConfig c = account::build_default_product_login_config("https://x", "polvane", "production");
        account::add_workspace_scopes(c);
        account::add_session_scope(c);
        scopes = c.scopes;
    }
    test::AccountStandIn service(scopes);
    test::DirectoryStandIn directory;
    directory.server_time_ms = static_cast<std::uint64_t>(std::time(nullptr)) * 1000;
    fs::create_directories(home_ / "bin");
    const fs::path browser = home_ / "bin" / "xdg-open";
    std::ofstream(browser) << "#!/bin/sh\n(curl -s -L --cacert \"$VANTORIL_TEST_ACCOUNT_CA_FILE\" \"$1\" > /dev/null 2>&1 &)\n"
                              "exit 0\n";
    fs::permissions(browser, fs::perms::owner_all);
    env_["PATH"] = (home_ / "bin").string() + ":/usr/bin:/bin";
    env_["DBUS_SESSION_BUS_ADDRESS"] = test::secret_service_bus_address();
    env_["VANTORIL_TEST_ACCOUNT_ISSUER"] = service.issuer();
    const fs::path authorities = root_ / "stand-in-authorities.pem";
    test::write_file(authorities, test::read_file(service.ca_file()) + test::read_file(directory.ca_file()));
    env_["VANTORIL_TEST_ACCOUNT_CA_FILE"] = authorities.string();
    env_["POLVANE_DISCOVERY_URL"] = directory.origin();
    env_["POLVANE_DISCOVERY_SCOPES_READY"] = "1";

    const window::FrameLayout layout = window::frame_layout(test::kScreen, false);
    const window::SidebarFrame side = window::sidebar_frame(layout.sidebar);
    const ui::Vec2 account_row{side.account.left + 60, side.account.top + 6 + window::kSidebarRowHeight / 2};

    // The desk: signs in; nothing is shared yet.
    env_["POLVANE_COMPUTER_NAME"] = "Desk";
    seed_settings(R"({"version": 1, "workspaces": [{"name": "Harbour", "directory": "/tmp", "groups": ["Docks"]}]})");
    const test::Drive desk = drive({test::click(account_row, "signing-in"), test::press_key("shift", "signed-in")},
                                   "discovery-desk");
    EXPECT_EQ(desk.program_code, 0) << desk.err;
    ASSERT_EQ(directory.devices().size(), 1u);
    EXPECT_TRUE(directory.workspaces().empty());

    // The user's switch for "Harbour", as the program journals it: an intent to
    // publish, not yet sent.
    const fs::path desk_journal = root_ / "profile" / "config" / "workspace-discovery.json";
    auto loaded = account::load_discovery_journal(desk_journal);
    ASSERT_TRUE(std::holds_alternative<account::DiscoveryJournal>(loaded));
    account::DiscoveryJournal journal = std::get<account::DiscoveryJournal>(loaded);
    ASSERT_EQ(journal.accounts.size(), 1u);
    const std::string key = journal.accounts.begin()->first;
    const std::uint64_t harbour = first_workspace_id(settings_file());
    ASSERT_NE(harbour, 0u);
    int ids = 0;
    ASSERT_EQ(account::apply_published_workspaces(journal, key, {{harbour, "Harbour"}},
                                                  [&](std::string_view prefix) {
                                                      return std::string(prefix) + "-seeded" + std::to_string(++ids);
                                                  }),
              account::JournalResult::Done);
    ASSERT_EQ(account::save_discovery_journal(journal, desk_journal, journal.revision), account::JournalResult::Done);

    // Restarted, the desk publishes it from the journal.
    const test::Drive publish = drive({test::click(account_row, "account"), test::press_key("shift", "published")},
                                      "discovery-desk-restart");
    EXPECT_EQ(publish.program_code, 0) << publish.err;
    ASSERT_EQ(directory.workspaces().size(), 1u);
    EXPECT_EQ(directory.workspaces()[0].name, "Harbour");

    // The laptop: a second program with its own candidate profile and device key.
    root_ = root_ / "laptop";
    fs::create_directories(root_);
    make_profile(root_, env_);
    env_["POLVANE_COMPUTER_NAME"] = "Laptop";
    const ui::Vec2 card{layout.central.left + 300, layout.central.top + 150};
    const test::Drive laptop =
        drive({test::click(account_row, "signing-in"), test::press_key("shift", "signed-in"),
               test::press_key("shift", "discovered"), test::scroll_down(card, 6, "status"),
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
