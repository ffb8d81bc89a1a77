// The product account in the real window on a virtual X server: the sidebar's
// "Sign in to Polvane" row opens the account card on the settings page and
// starts a browser sign-in against the stand-in account service; the browser
// stand-in (an xdg-open on PATH) follows the redirect to the loopback
// callback, and the card then shows the signed-in account.
#include <gtest/gtest.h>
#include <imgui.h>

#include <filesystem>
#include <fstream>

#include "account/view/account_panel.h"
#include "account_stand_in.h"
#include "support/files.h"
#include "window/sidebar_layout.h"
#include "window/view/panel.h"
#include "window/window_chrome.h"
#include "window_drive.h"

namespace vantoril {
namespace {

namespace fs = std::filesystem;

class AccountEndToEnd : public test::WindowDriveTest {};

// Where the account card puts the "Continue for this session only" button, laid
// out with the program's fonts and theme exactly as the window does.
ui::Vec2 session_only_button(ui::Rect central) {
    test::TextMeasure text;
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = ImVec2(test::kScreen.width(), test::kScreen.height());
    io.DeltaTime = 1.0f / 60.0f;
    ImGui::NewFrame();
    ui::Vec2 centre{};
    {
        window::view::PanelWindow panel("##account-page", central, ImVec2(28.0f, 24.0f));
        ImGui::BeginChild("##account-card", ImVec2(std::min(central.width() - 56.0f, 760.0f), 0.0f), false,
                          ImGuiWindowFlags_NoBackground);
        account::LoginStatus status;
        status.config_status = account::ConfigStatus::Valid;
        status.storage_status = account::StorageStatus::NativeUnavailable;
        account::ProductLoginConfig config =
            account::build_default_product_login_config("https://127.0.0.1:40000", "polvane", "production");
        (void)account::view::draw_account_panel({&status, &config});
        const ImVec2 min = ImGui::GetItemRectMin(), max = ImGui::GetItemRectMax();
        centre = {(min.x + max.x) / 2, (min.y + max.y) / 2};
        ImGui::EndChild();
    }
    ImGui::EndFrame();
    return centre;
}

TEST_F(AccountEndToEnd, SidebarRowSignsInThroughTheBrowserAndTheCardShowsTheAccount) {
    std::vector<std::string> scopes;
    {
        account::ProductLoginConfig c = account::build_default_product_login_config("https://x", "polvane", "production");
        account::add_workspace_scopes(c);
        account::add_session_scope(c);
        scopes = c.scopes;
    }
    test::AccountStandIn service(scopes);
    seed_settings(R"({"version": 1, "workspaces": [{"name": "Harbour", "directory": "/tmp", "groups": ["Docks"]}]})");

    // The browser stand-in: follows the redirect to the callback, in the background as a browser would.
    fs::create_directories(home_ / "bin");
    const fs::path browser = home_ / "bin" / "xdg-open";
    std::ofstream(browser) << "#!/bin/sh\n(curl -s -L --cacert \"$VANTORIL_TEST_ACCOUNT_CA_FILE\" \"$1\" > \""
                           << (root_ / "callback-page.txt").string() << "\" 2>&1 &)\nexit 0\n";
    fs::permissions(browser, fs::perms::owner_all);
    env_["PATH"] = (home_ / "bin").string() + ":/usr/bin:/bin";
    env_["VANTORIL_TEST_ACCOUNT_ISSUER"] = service.issuer();
    env_["VANTORIL_TEST_ACCOUNT_CA_FILE"] = service.ca_file();

    const window::FrameLayout layout = window::frame_layout(test::kScreen, false);
    const window::SidebarFrame side = window::sidebar_frame(layout.sidebar);
    const ui::Vec2 account_row{side.account.left + 60, side.account.top + 6 + window::kSidebarRowHeight / 2};
    const ui::Vec2 session_only = session_only_button(layout.central);

    const test::Drive run = drive({test::click(account_row, "account-card"),
                                   test::click(session_only, "session-storage"),
                                   test::click(account_row, "signing-in"),
                                   test::press_key("shift", "signed-in")},
                                  "account");
    EXPECT_EQ(run.program_code, 0) << run.err;
    EXPECT_EQ(service.exchanges(), 1);
    EXPECT_EQ(test::read_file(root_ / "callback-page.txt"), "Authorization received. Return to Polvane.");
    // No token, code or verifier reaches the program's output.
    EXPECT_EQ(run.err.find("refresh-"), std::string::npos);
    EXPECT_EQ(run.err.find("access-"), std::string::npos);
    EXPECT_EQ(run.err.find("code="), std::string::npos);
}

}  // namespace
}  // namespace vantoril
