// The product account in the real window on a virtual X server: the sidebar's
// "Sign in to Polvane" row opens the account card on the settings page and
// starts a browser sign-in against the stand-in account service; the browser
// stand-in (an xdg-open on PATH) follows the redirect to the loopback
// callback, and the card then shows the signed-in account.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "account/sign_in_request.h"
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

}  // namespace
}  // namespace vantoril
