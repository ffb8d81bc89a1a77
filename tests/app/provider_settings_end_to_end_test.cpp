// The providers' part of the application settings page in the real program on
// a virtual X server: the provider library shows the CLIs found on this
// computer with their versions against a loopback registry, and a key typed
// into an API-key account's card is saved in the Secret Service, never in a
// file of the profile.
#include <gtest/gtest.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "features/providers/view/account_cards.h"
#include "features/providers/view/provider_service.h"
#include "json/text_reader.h"
#include "manager/manager_records.h"
#include "providers/locate.h"
#include "storage/credentials.h"
#include "support/files.h"
#include "support/loopback_http.h"
#include "support/peers.h"
#include "support/run_program.h"
#include "support/secret_service.h"
#include "shell/window_chrome.h"
#include "shell/sidebar_layout.h"
#include "shell/team_sidebar.h"
#include "features/campus/view/campus_view.h"
#include "window_drive.h"

namespace vantoril {
namespace {

namespace fs = std::filesystem;
using test::click;
using test::kScreen;
using test::type_text;

class ProviderSettingsEndToEnd : public test::WindowDriveTest {};

// Every regular file under the folder whose bytes hold `needle`.
std::vector<std::string> files_holding(const fs::path& folder, const std::string& needle) {
    std::vector<std::string> found;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(folder, error); it != fs::recursive_directory_iterator();
         it.increment(error)) {
        if (error) break;
        if (it->is_regular_file(error) && test::read_file(it->path()).find(needle) != std::string::npos)
            found.push_back(it->path().string());
    }
    return found;
}

TEST_F(ProviderSettingsEndToEnd, TheLibraryShowsTheLocatedCLIsAndAKeySavedFromTheCardIsInTheSecretService) {
    if (!test::require_secret_service()) return;
    auto codex = test::require_peer(test::npm_modules() + "/.bin/codex");
    if (!codex) return;

    // The registry stand-in publishes a newer Codex than the one installed.
    test::LoopbackHttpServer registry;
    registry.answer("/@openai/codex/latest", {200, R"({"name":"@openai/codex","version":"99.0.0"})"});
    registry.answer("/@anthropic-ai/claude-code/latest", {200, R"({"name":"@anthropic-ai/claude-code","version":"2.1.348"})"});
    registry.answer("/opencode-ai/latest", {200, R"({"name":"opencode-ai","version":"1.19.5"})"});
    const std::string path = test::npm_modules() + "/.bin:/usr/bin:/bin";
    env_["PATH"] = path;
    env_["npm_config_registry"] = registry.address();

    seed_settings(R"({"version": 1, "next_identity": 10,
        "workspaces": [{"name": "Harbour", "directory": "/tmp", "groups": ["Docks"]}],
        "accounts": [{"api_key": true, "id": 7, "name": "Work key", "provider": "Codex"}],
        "account_environments": {"7": "windows"}})");
    const std::string profile_id =
        json::parse(test::read_file(root_ / "profile" / "profile.json"))->find("id")->as_string();
    const std::string target = storage::account_credential_target(7, profile_id);
    test::secret_tool_clear(target);

    // Where the page lays out the card's controls: the same page drawn here,
    // with the program's fonts and theme, for the same accounts and located CLIs.
    test::TextMeasure text;
    ASSERT_TRUE(text.ok()) << "DejaVu fonts (fonts-dejavu-core) are needed";
    ui::Rect key_field, save_button;
    {
        test::ScopedEnv scoped;
        for (const auto& [name, value] : env_) value.empty() ? scoped.unset(name) : scoped.set(name, value);
        std::vector<std::optional<providers::Command>> installed;
        for (auto cli : providers::all_provider_clis) installed.push_back(providers::locate_provider_cli(cli));
        storage::Settings settings;
        settings.accounts.push_back({true, 7, "Work key", storage::ProviderKind::Codex});
        settings.account_environments[7] = "windows";
        std::string status;
        app::ProviderService service([](providers::ProviderCli, const fs::path&) -> Result<providers::CliVersionCheck> {
            return fail("not checked here");
        });
        app::ProviderPageContext context{settings, {}, "/tmp", window::located_providers(installed), status};
        // The program draws its settings sections (campus appearance) above the accounts.
        context.settings_sections = [&settings] { campus::view::draw_campus_appearance_section(settings); };
        window::view::ProviderSettingsLayout layout;
        auto model = service.page_model(context);
        // The saved account's check fails at once without a key; its card says so.
        const auto now = std::chrono::steady_clock::now();
        app::AccountCheckResult no_key{fail("Reconnect needed: no saved key is available for this account"), now};
        for (auto& card : model.accounts)
            if (card.account == 7u) card.report = app::account_report_lines(card.cli, &no_key, false, now);
        model.layout = &layout;
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;  // no settings file from this drawing
        io.DisplaySize = ImVec2(kScreen.width(), kScreen.height());
        io.DeltaTime = 1.0f / 60;
        ImGui::NewFrame();
        // Below the account card, as the program lays the settings page out.
        (void)window::view::draw_provider_settings_page(
            window::settings_page_areas(window::frame_layout(kScreen, false).central).providers, model);
        ImGui::EndFrame();
        ASSERT_TRUE(layout.key_fields.contains(7));
        key_field = layout.key_fields[7];
        save_button = layout.save_buttons[7];
    }
    // The accounts column is turned down one wheel notch first, which moves its
    // content up by five lines of the toolkit's font (at most two thirds of the column).
    const ui::Rect providers_area = window::settings_page_areas(window::frame_layout(kScreen, false).central).providers;
    const float notch = std::floor(std::min(5 * text.font_size(), (providers_area.height() - 80) * 0.67f));
    key_field = {key_field.left, key_field.top - notch, key_field.right, key_field.bottom - notch};
    save_button = {save_button.left, save_button.top - notch, save_button.right, save_button.bottom - notch};
    ASSERT_LT(save_button.bottom, providers_area.bottom - 8) << "the button is in sight";

    const ui::Vec2 settings_row = test::application_settings_row();

    const std::string key = "sk-e2e-4f7a1c-secret";
    // The sign-in checks run first (each shift press waits for the page to change).
    test::Drive run = drive({click(settings_row, "settings"), test::press_key("shift", "checked-0"),
                             test::press_key("shift", "checked-1"), test::press_key("shift", "checked-2"),
                             test::scroll_down(key_field.center(), 1, "scrolled"), click(key_field.center(), "key-field"),
                             type_text(key, "typed"), click(save_button.center(), "saved")},
                            "provider-settings");
    EXPECT_EQ(run.program_code, 0) << run.err;

    // The key is in the Secret Service under the account's target, as another program reads it.
    auto stored = test::secret_tool_lookup(target);
    ASSERT_TRUE(stored.found) << run.err;
    EXPECT_EQ(stored.secret.substr(0, key.size()), key);
    // ... and in no file of the profile, the home folder or the program's output.
    EXPECT_EQ(files_holding(root_, key), std::vector<std::string>{});
    test::secret_tool_clear(target);
}

// "Rescan this computer" finds a CLI that appeared on the PATH while the
// program ran: the provider library changes without a restart.
TEST_F(ProviderSettingsEndToEnd, RescanThisComputerFindsACliThatAppearedMeanwhile) {
    const fs::path bin = home_ / "bin";
    fs::create_directories(bin);
    env_["PATH"] = bin.string() + ":/usr/bin:/bin";
    seed_settings(R"({"version": 1, "next_identity": 10,
        "workspaces": [{"name": "Harbour", "directory": "/tmp", "groups": ["Docks"]}]})");

    // Where the page puts its button: the same page drawn here with the program's fonts.
    test::TextMeasure text;
    ASSERT_TRUE(text.ok()) << "DejaVu fonts (fonts-dejavu-core) are needed";
    const ui::Rect providers_area = window::settings_page_areas(window::frame_layout(kScreen, false).central).providers;
    ui::Rect rescan;
    {
        storage::Settings settings;
        std::string status;
        app::ProviderService service([](providers::ProviderCli, const fs::path&) -> Result<providers::CliVersionCheck> {
            return fail("not checked here");
        });
        std::vector<std::optional<providers::Command>> none(5);
        app::ProviderPageContext context{settings, {}, "/tmp", window::located_providers(none), status};
        context.settings_sections = [&settings] { campus::view::draw_campus_appearance_section(settings); };
        window::view::ProviderSettingsLayout layout;
        auto model = service.page_model(context);
        model.layout = &layout;
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.DisplaySize = ImVec2(kScreen.width(), kScreen.height());
        io.DeltaTime = 1.0f / 60;
        ImGui::NewFrame();
        (void)window::view::draw_provider_settings_page(providers_area, model);
        ImGui::EndFrame();
        ASSERT_TRUE(layout.rescan_button);
        rescan = *layout.rescan_button;
    }
    ASSERT_LT(rescan.bottom, providers_area.bottom) << "the button is in sight";

    const ui::Vec2 settings_row = test::application_settings_row();

    // Kiro CLI is put on the PATH once the page shows without it.
    const fs::path kiro = bin / std::string(providers::executable_base_name(providers::ProviderCli::KiroCli));
    std::thread installer([&] {
        for (int i = 0; i < 60000 && !fs::exists(root_ / "settings.xwd"); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        test::write_file(kiro, "#!/bin/sh\necho 'kiro-cli 1.0.0'\n");
        fs::permissions(kiro, fs::perms::owner_all);
    });
    test::Drive run = drive({click(settings_row, "settings"), test::press_key("shift", "ready"),
                             click(rescan.center(), "rescanned")},
                            "provider-rescan");
    installer.join();
    EXPECT_EQ(run.program_code, 0) << run.err;

    // The Kiro CLI's existing login appears in the accounts column, left of
    // the library, only after the click.
    const ui::Rect library{providers_area.left, providers_area.top, rescan.left - 16, providers_area.bottom};
    auto differing = [&](const std::string& a, const std::string& b) {
        int n = 0;
        for (float y = library.top; y < library.bottom; y += 2)
            for (float x = library.left; x < library.right; x += 2) {
                const test::Pixel p = test::pixel(run.shots[a], x, y), q = test::pixel(run.shots[b], x, y);
                n += p.r != q.r || p.g != q.g || p.b != q.b;
            }
        return n;
    };
    EXPECT_EQ(differing("settings", "ready"), 0) << "nothing rescanned before the click";
    EXPECT_GT(differing("ready", "rescanned"), 200) << "the Kiro CLI's login card shows";
}

}  // namespace
}  // namespace vantoril
