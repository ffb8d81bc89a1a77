// The account cards of the application settings page in the real program on a
// virtual X server: the real Claude Code CLI (behind a wrapper that counts its
// runs) reports each login's sign-in status on its card, "Refresh accounts"
// checks them again, and "Use for new agents" marks the chosen card.
#include <gtest/gtest.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "features/campus/view/campus_view.h"
#include "features/providers/view/account_cards.h"
#include "features/providers/view/provider_service.h"
#include "manager/manager_records.h"
#include "support/files.h"
#include "support/loopback_http.h"
#include "support/peers.h"
#include "support/run_program.h"
#include "shell/sidebar_layout.h"
#include "shell/team_sidebar.h"
#include "shell/window_chrome.h"
#include "window_drive.h"

namespace vantoril {
namespace {

namespace fs = std::filesystem;
using test::click;
using test::kScreen;
using test::press_key;

class AccountCardsEndToEnd : public test::WindowDriveTest {};

std::size_t count_lines(const std::string& text) { return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')); }

TEST_F(AccountCardsEndToEnd, RefreshShowsEachLoginsStatusOnItsCardAndUseForNewAgentsMarksTheCard) {
    auto claude = test::require_peer(test::npm_modules() + "/.bin/claude");
    if (!claude) return;

    // The located Claude Code: a wrapper that notes each run and runs the real CLI.
    const fs::path bin = root_ / "bin", runs = root_ / "claude-runs.txt";
    fs::create_directories(bin);
    const fs::path wrapper = bin / "claude";
    test::write_file(wrapper, "#!/bin/sh\necho \"$*\" >> '" + runs.string() + "'\nexec '" + *claude + "' \"$@\"\n");
    fs::permissions(wrapper, fs::perms::owner_all);
    test::LoopbackHttpServer registry;  // the version check asks it, never the internet
    registry.answer("/@anthropic-ai/claude-code/latest", {200, R"({"name":"@anthropic-ai/claude-code","version":"2.1.348"})"});
    env_["PATH"] = bin.string() + ":/usr/bin:/bin";
    env_["npm_config_registry"] = registry.address();
    env_["DISABLE_AUTOUPDATER"] = "1";
    env_["CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC"] = "1";
    env_["ANTHROPIC_API_KEY"] = "";

    seed_settings(R"({"version": 1, "next_identity": 10,
        "workspaces": [{"name": "Harbour", "directory": "/tmp", "groups": ["Docks"]}],
        "accounts": [{"api_key": false, "id": 7, "name": "Work login", "provider": "Claude"}],
        "account_environments": {"7": "windows"}})");

    // Where the page lays out its buttons once both cards show a status: the
    // same page drawn here with the program's fonts and theme.
    test::TextMeasure text;
    ASSERT_TRUE(text.ok()) << "DejaVu fonts (fonts-dejavu-core) are needed";
    const ui::Rect providers_area = test::settings_providers_area(kScreen);
    ui::Rect refresh, use_work, layout_own;
    {
        std::vector<std::optional<providers::Command>> installed(5);
        installed[static_cast<std::size_t>(providers::ProviderCli::ClaudeCode)] = providers::Command{wrapper.string(), {}};
        storage::Settings settings;
        settings.accounts.push_back({false, 7, "Work login", providers::ProviderCli::ClaudeCode});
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
        const auto now = std::chrono::steady_clock::now();
        app::AccountCheckResult reported{providers::AccountStatus{"Not signed in to Claude Code", {}, {}}, now};
        for (auto& card : model.accounts) card.report = app::account_report_lines(card.cli, &reported, false, now);
        model.layout = &layout;
        test::draw_provider_page_once(kScreen, providers_area, model);
        ASSERT_TRUE(layout.refresh_button && layout.use_buttons.contains(7));
        refresh = *layout.refresh_button;
        use_work = layout.use_buttons[7];
        layout_own = layout.own_login_use_buttons[providers::ProviderCli::ClaudeCode];
        // Both cards side by side in one row (a row is at least a card's 276 points high; the
        // login's longer title may take a second line), the buttons in sight.
        ASSERT_NEAR(use_work.top, layout.own_login_use_buttons[providers::ProviderCli::ClaudeCode].top, 40.0f);
    }

    const ui::Vec2 settings_row = test::application_settings_row();

    // Opening the page checks both logins (its own and the saved account's);
    // each shift press waits for the page to change.
    // Once the checks are in, the accounts column is turned down a wheel notch,
    // so the cards below the campus appearance section come into sight.
    const ui::Vec2 column{providers_area.left + 40, providers_area.top + providers_area.height() / 2};
    std::vector<test::Step> steps = {click(settings_row, "settings")};
    for (int i = 0; i < 3; ++i) steps.push_back(press_key("shift", "checked-" + std::to_string(i)));
    steps.push_back(test::scroll_down(column, 1, "scrolled"));
    steps.push_back(click(refresh.center(), "refreshed"));
    for (int i = 0; i < 3; ++i) steps.push_back(press_key("shift", "rechecked-" + std::to_string(i)));
    // The re-check shortens the cards for a while, which may pull the column
    // back; turned to its end, it is where the look below saw it.
    steps.push_back(test::scroll_down(column, 4, "column-end"));
    steps.push_back(click(use_work.center(), "chosen"));
    // The buttons' rows as the program drew them: the own login's "Use for new
    // agents" is filled violet while it is chosen; the saved account's sits beside it.
    test::Drive look = drive({click(settings_row, "settings"), press_key("shift", "checked-0"),
                              press_key("shift", "checked-1"), press_key("shift", "checked-2"),
                              test::scroll_down(column, 1, "scrolled"), test::scroll_down(column, 4, "column-end")},
                             "account-cards-look");
    ASSERT_EQ(look.program_code, 0) << look.err;
    const ui::Color32 violet = ui::Color32::rgb(0xB653FF);
    const ui::Rect own_button = layout_own;
    // The filled button is the tallest run of violet rows across its width
    // (the card's frame gives runs of a row or two).
    std::optional<float> first, last;
    std::optional<float> run_first;
    for (float y = providers_area.top; y <= providers_area.bottom; ++y) {
        const bool filled =
            y < providers_area.bottom &&
            test::count_near(look.shots["column-end"], {own_button.left, y, own_button.right, y + 1}, violet, 40) >
                own_button.width() / 2;
        if (filled && !run_first) run_first = y;
        if (!filled && run_first) {
            if (!first || y - *run_first > *last - *first + 1) {
                first = run_first;
                last = y - 1;
            }
            run_first.reset();
        }
    }
    ASSERT_TRUE(first) << "the chosen own login's button is drawn";
    const float shift = (*first + *last) / 2 - own_button.center().y;
    use_work = {use_work.left, use_work.top + shift, use_work.right, use_work.bottom + shift};
    // The refresh row sits above the cards, whose lines may be laid out
    // otherwise than here: it moves by the notch alone (five lines of the
    // toolkit's font, at most two thirds of the column).
    const float notch = std::floor(std::min(5 * text.font_size(), (providers_area.height() - 80) * 0.67f));
    refresh = {refresh.left, refresh.top - notch, refresh.right, refresh.bottom - notch};
    ASSERT_LT(use_work.bottom, providers_area.bottom) << "the button is in sight";
    steps[5] = click(refresh.center(), "refreshed");
    steps.back() = click(use_work.center(), "chosen");
    std::size_t looked_runs = 0;
    const std::string looked = test::read_file(runs);
    for (std::size_t at = looked.find("auth status"); at != std::string::npos; at = looked.find("auth status", at + 1))
        ++looked_runs;
    test::write_file(runs, "");

    test::Drive run = drive(steps, "account-cards");
    SCOPED_TRACE("use button at " + std::to_string(use_work.left) + "," + std::to_string(use_work.top) + " to " + std::to_string(use_work.right) + "," + std::to_string(use_work.bottom));
    EXPECT_EQ(run.program_code, 0) << run.err;

    // Two checks on opening, two more after "Refresh accounts", each "auth status".
    const std::string ran = test::read_file(runs);
    std::size_t status_runs = 0;
    for (std::size_t at = ran.find("auth status"); at != std::string::npos; at = ran.find("auth status", at + 1))
        ++status_runs;
    // (A slow machine that needs over a minute also sees the once-a-minute refresh.)
    EXPECT_GE(looked_runs, 2u);
    EXPECT_GE(status_runs, 4u) << "two on opening and two after the refresh\n" << ran << " (" << count_lines(ran) << " runs)";

    // The chosen card's frame turns violet; before, the own login's card had it.
    // From the saved account's button to past its card's right edge; the own card lies left of it.
    const ui::Rect work_card{use_work.left, use_work.top - 200, use_work.left + 260, use_work.bottom + 4};
    EXPECT_EQ(test::count_near(run.shots["column-end"], work_card, violet, 40), 0);
    EXPECT_GT(test::count_near(run.shots["chosen"], work_card, violet, 40), 20);
}

}  // namespace
}  // namespace vantoril
