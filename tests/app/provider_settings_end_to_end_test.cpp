// The providers' part of the application settings page in the real program on
// a virtual X server: the provider library shows the CLIs found on this
// computer with their versions against a loopback registry; a key typed into
// an API-key account's card is saved in the Secret Service, never in a file of
// the profile; a key typed into the Codex card is masked, cleared from the
// program's memory, and given to the sign-in it starts.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <sstream>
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
#include "support/wait.h"
#include "ui/palette.h"
#include "shell/view/terminal_launch_dialog.h"
#include "shell/view/workspace_dialogs.h"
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

// The window opens as tall as the screen, so every control of the page is in
// sight without scrolling.
constexpr ui::Rect kTall{0, 0, 1380, 1000};

// Outside a frame, with a TextMeasure's context.
ui::Rect providers_area_of(ui::Rect screen) { return test::settings_providers_area(screen); }

// Where the page lays out its controls: the same page drawn here, with the
// program's fonts and theme, for these settings and the CLIs located with
// `env`; the saved API-key accounts' checks report that no key is saved.
// With `codex_key_typed` the Codex card holds a key (its note is longer).
window::view::ProviderSettingsLayout page_layout(const std::map<std::string, std::string>& env,
                                                 storage::Settings settings, ui::Rect screen,
                                                 bool codex_key_typed = false) {
    test::ScopedEnv scoped;
    for (const auto& [name, value] : env) value.empty() ? scoped.unset(name) : scoped.set(name, value);
    std::vector<std::optional<providers::Command>> installed;
    for (auto cli : providers::all_provider_clis) installed.push_back(providers::locate_provider_cli(cli));
    std::string status;
    app::ProviderService service([](providers::ProviderCli, const fs::path&) -> Result<providers::CliVersionCheck> {
        return fail("not checked here");
    });
    const std::string folder = settings.workspaces.empty() ? "/tmp" : settings.workspaces[0].directory;
    app::ProviderPageContext context{settings, {}, folder, window::located_providers(installed), status};
    // The program draws its settings sections (campus appearance) above the accounts.
    context.settings_sections = [&settings] { campus::view::draw_campus_appearance_section(settings); };
    window::view::ProviderSettingsLayout layout;
    if (codex_key_typed) service.session_keys().provider_key(providers::ProviderCli::Codex)->text[0] = 'k';
    auto model = service.page_model(context);
    const auto now = std::chrono::steady_clock::now();
    app::AccountCheckResult no_key{fail("Reconnect needed: no saved key is available for this account"), now};
    for (auto& card : model.accounts)
        if (card.account && card.uses_api_key) card.report = app::account_report_lines(card.cli, &no_key, false, now);
    model.layout = &layout;
    const ui::Rect area = providers_area_of(screen);
    // A few frames, so the page's scroll bar and how far it scrolls are as the program has them.
    for (int frame = 0; frame < 3; ++frame) test::draw_provider_page_once(screen, area, model);
    return layout;
}

// How far one wheel notch turns the page (the toolkit's step: five lines, at
// most two thirds of the page).
float page_notch(ui::Rect screen, const test::TextMeasure& text) {
    return std::floor(std::min(5 * text.font_size(), (providers_area_of(screen).height() - 80) * 0.67f));
}

// The notches up from the page's end that bring `r` into sight below the
// page's title (which stays, with its margin, within the top 80 pixels).
int notches_back_to(ui::Rect r, const window::view::ProviderSettingsLayout& layout, ui::Rect screen,
                    const test::TextMeasure& text) {
    const float above = providers_area_of(screen).top + 80 - (r.top - layout.page_scroll_max);
    return above <= 0 ? 0 : static_cast<int>(std::ceil(above / page_notch(screen, text)));
}

// Where a control the page laid out shows once the page is turned to its end
// and then `back` notches up. That depends only on what lies below it, so
// the sign-in checks of the cards above cannot move it.
ui::Rect at_page_end(ui::Rect r, const window::view::ProviderSettingsLayout& layout, int back, ui::Rect screen,
                     const test::TextMeasure& text) {
    const float shift = layout.page_scroll_max - static_cast<float>(back) * page_notch(screen, text);
    return {r.left, r.top - shift, r.right, r.bottom - shift};
}

// The middle of the page, where the wheel turns it.
ui::Vec2 page_middle(ui::Rect screen) {
    const ui::Rect area = providers_area_of(screen);
    return {area.left + 40, area.top + area.height() / 2};
}

// The masked characters a field shows: runs of columns holding the text
// colour (a caret after them makes one more).
std::size_t masked_characters(const ui::RgbaImage& image, ui::Rect field) {
    std::size_t runs = 0;
    bool in_run = false;
    for (float x = field.left + 2; x < field.right - 2; ++x) {
        bool lit = false;
        for (float y = field.top + 2; y < field.bottom - 2 && !lit; ++y) lit = test::near(test::pixel(image, x, y), ui::TEXT, 60);
        if (lit && !in_run) ++runs;
        in_run = lit;
    }
    return runs;
}

bool shows_masked(const ui::RgbaImage& image, ui::Rect field, std::size_t characters) {
    const std::size_t shown = masked_characters(image, field);
    return shown == characters || shown == characters + 1;
}

constexpr ui::Color32 kWarning = ui::Color32::rgb(0xFFB20A);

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
    open_size_ = shot_size_ = {kTall.width(), kTall.height()};

    seed_settings(R"({"version": 1, "next_identity": 10,
        "workspaces": [{"name": "Harbour", "directory": "/tmp", "groups": ["Docks"]}],
        "accounts": [{"api_key": true, "id": 7, "name": "Work key", "provider": "Codex"}],
        "account_environments": {"7": "windows"}})");
    const std::string profile_id =
        json::parse(test::read_file(root_ / "profile" / "profile.json"))->find("id")->as_string();
    const std::string target = storage::account_credential_target(7, profile_id);
    test::secret_tool_clear(target);

    test::TextMeasure text;
    ASSERT_TRUE(text.ok()) << "DejaVu fonts (fonts-dejavu-core) are needed";
    storage::Settings settings;
    settings.workspaces.push_back({});
    settings.workspaces[0].directory = "/tmp";
    settings.accounts.push_back({true, 7, "Work key", providers::ProviderCli::Codex});
    settings.account_environments[7] = "windows";
    auto layout = page_layout(env_, settings, kTall);
    ASSERT_TRUE(layout.key_fields.contains(7));
    const ui::Rect key_field = layout.key_fields[7], save_button = layout.save_buttons[7], title = layout.card_titles[7];
    ASSERT_LT(save_button.bottom, providers_area_of(kTall).bottom - 8) << "the button is in sight";

    const std::string key = "sk-e2e-4f7a1c-secret";
    auto window = open_window("provider-settings");
    ASSERT_TRUE(window->ok()) << window->failure();
    // The card's check line has come between the title and the key field: the
    // field stands where the page lays it out then.
    const ui::Rect report{key_field.left, title.bottom, key_field.right, key_field.top};
    auto checked = test::click_until(*window, test::application_settings_row(), [&](const ui::RgbaImage& image) {
        return test::count_near(image, report, kWarning, 40) > 15;
    });
    ASSERT_TRUE(checked) << "the card's check did not report";
    window->keep(*checked, "checked");
    ASSERT_TRUE(test::focus_field(*window, key_field, ui::TEXT)) << "the key field takes no focus";
    window->type(key);
    auto typed = test::wait_for_screen(*window, [&](const ui::RgbaImage& image) {
        return shows_masked(image, key_field, key.size());
    });
    ASSERT_TRUE(typed) << "the typed key does not show masked";
    window->keep(*typed, "typed");
    auto saved = test::click_until(*window, save_button.center(), [&](const ui::RgbaImage& image) {
        return masked_characters(image, key_field) == 0;
    });
    ASSERT_TRUE(saved) << "the saved key did not leave the field";
    window->keep(*saved, "saved");
    EXPECT_EQ(window->close(), 0) << window->errors();

    // The key is in the Secret Service under the account's target, as another program reads it.
    auto stored = test::secret_tool_lookup(target);
    ASSERT_TRUE(stored.found) << window->errors();
    EXPECT_EQ(stored.secret.substr(0, key.size()), key);
    // ... and in no file of the profile, the home folder or the program's output.
    EXPECT_EQ(files_holding(root_, key), std::vector<std::string>{});
    test::secret_tool_clear(target);
}

// The program's processes below `root` whose command line holds `word`.
std::vector<pid_t> descendants_running(pid_t root, const std::string& word) {
    const auto processes = test::list_processes();
    std::vector<pid_t> found;
    for (const auto& [pid, entry] : processes) {
        pid_t up = entry.parent;
        for (int depth = 0; depth < 16 && up > 1 && up != root; ++depth) {
            auto parent = processes.find(up);
            up = parent == processes.end() ? 0 : parent->second.parent;
        }
        if (up != root) continue;
        std::string cmdline = test::read_proc_file("/proc/" + std::to_string(pid) + "/cmdline");
        std::replace(cmdline.begin(), cmdline.end(), '\0', ' ');
        if (cmdline.find(word) != std::string::npos) found.push_back(pid);
    }
    return found;
}

// The writable mappings of the process that hold `needle` (none when its
// memory cannot be read: `readable` says so).
std::vector<std::string> memory_holding(pid_t pid, const std::string& needle, bool& readable) {
    std::vector<std::string> found;
    const std::string proc = "/proc/" + std::to_string(pid);
    const int memory = ::open((proc + "/mem").c_str(), O_RDONLY | O_CLOEXEC);
    readable = memory >= 0;
    if (!readable) return found;
    std::istringstream maps(test::read_file(proc + "/maps"));
    std::vector<char> chunk(1 << 20);
    for (std::string line; std::getline(maps, line);) {
        std::istringstream fields(line);
        std::string range, perms, offset, device, inode, name;
        fields >> range >> perms >> offset >> device >> inode;
        std::getline(fields, name);
        if (perms.size() < 2 || perms[0] != 'r' || perms[1] != 'w') continue;
        const auto dash = range.find('-');
        std::uint64_t at = std::stoull(range.substr(0, dash), nullptr, 16);
        const std::uint64_t end = std::stoull(range.substr(dash + 1), nullptr, 16);
        std::string carried;
        while (at < end) {
            const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size(), end - at));
            const ssize_t got = ::pread(memory, chunk.data(), want, static_cast<off_t>(at));
            if (got <= 0) break;
            // The chunk with the end of the one before, so a match across them is seen.
            const std::string text = carried + std::string(chunk.data(), static_cast<std::size_t>(got));
            if (text.find(needle) != std::string::npos) {
                found.push_back(range + name);
                break;
            }
            carried = text.substr(text.size() - std::min(text.size(), needle.size() - 1));
            at += static_cast<std::uint64_t>(got);
        }
    }
    ::close(memory);
    return found;
}

// A key typed into the Codex card shows masked and "Clear key" empties the
// field; typed again, it reaches the real `codex login` that "Sign in with
// subscription" starts through that process's environment, on no command line.
TEST_F(ProviderSettingsEndToEnd, AKeyTypedIntoTheCodexCardIsMaskedClearedAndGivenToTheSignIn) {
    if (!test::require_peer(test::npm_modules() + "/.bin/codex")) return;
    const fs::path project = use_scripted_codex("127.0.0.1:9", "");
    env_["BROWSER"] = "/bin/true";  // the login's browser page is never opened
    open_size_ = shot_size_ = {kTall.width(), kTall.height()};
    seed_settings(R"({"version": 1, "next_identity": 10,
        "workspaces": [{"name": "Harbour", "directory": ")" + project.string() + R"(", "groups": ["Docks"]}]})");

    test::TextMeasure text;
    ASSERT_TRUE(text.ok()) << "DejaVu fonts (fonts-dejavu-core) are needed";
    storage::Settings settings;
    settings.workspaces.push_back({});
    settings.workspaces[0].directory = project.string();
    auto layout = page_layout(env_, settings, kTall);
    // With a key typed, the card's note takes more room and the sign-in row moves down.
    auto typed_layout = page_layout(env_, settings, kTall, true);
    using providers::ProviderCli;
    ASSERT_TRUE(layout.library_key_fields.contains(ProviderCli::Codex));
    ASSERT_TRUE(layout.sign_in_buttons.contains(ProviderCli::Codex)) << "Codex is located";
    // The library is below the accounts: its controls come into sight with the page turned to its end,
    // where they stay put while the key typed lengthens the card below the field.
    const int back = notches_back_to(layout.library_key_fields[ProviderCli::Codex], layout, kTall, text);
    ui::Rect field = at_page_end(layout.library_key_fields[ProviderCli::Codex], layout, back, kTall, text);
    ui::Rect clear = at_page_end(layout.clear_key_buttons[ProviderCli::Codex], layout, back, kTall, text);
    ASSERT_TRUE(typed_layout.sign_in_buttons.contains(ProviderCli::Codex));
    ui::Rect sign_in = at_page_end(typed_layout.sign_in_buttons[ProviderCli::Codex], layout, back, kTall, text);
    EXPECT_EQ(typed_layout.library_key_fields[ProviderCli::Codex].top, layout.library_key_fields[ProviderCli::Codex].top)
        << "the field stays where it was";
    ASSERT_GT(field.top, providers_area_of(kTall).top + 60) << "the field is in sight";
    ASSERT_LT(sign_in.bottom, providers_area_of(kTall).bottom - 8) << "the button is in sight";

    auto window = open_window("provider-session-key");
    ASSERT_TRUE(window->ok()) << window->failure();
    const ui::RgbaImage start = window->screen();
    const ui::Rect header = *layout.refresh_button;  // above every card: in sight on opening
    ASSERT_TRUE(test::click_until(*window, test::application_settings_row(), [&](const ui::RgbaImage& image) {
        return test::count_near(image, header, ui::TEXT, 60) > 10 &&
               test::count_near(start, header, ui::TEXT, 60) <= 10;
    })) << "the settings page did not open";
    // Turned to its end once the sign-in checks above it have settled.
    auto shown = test::scroll_to_end_until_settled(*window, page_middle(kTall), back, providers_area_of(kTall),
                                                   [&](const ui::RgbaImage& image) {
                                                       int changed = 0;
                                                       for (float y = field.top; y < field.bottom; ++y)
                                                           for (float x = field.left; x < field.right; ++x) {
                                                               const test::Pixel p = test::pixel(image, x, y),
                                                                                 q = test::pixel(start, x, y);
                                                               changed += p.r != q.r || p.g != q.g || p.b != q.b;
                                                           }
                                                       return changed > 100;
                                                   });
    ASSERT_TRUE(shown) << "the library did not come into sight";
    window->keep(*shown, "settings");
    {
        // The wheel's steps may leave the page a few pixels off: the field's
        // fill, followed up and down from its middle, says where it is.
        const float x = field.left + 4;
        const test::Pixel fill = test::pixel(*shown, x, field.center().y);
        auto filled = [&](float y) {
            const test::Pixel p = test::pixel(*shown, x, y);
            return std::abs(p.r - fill.r) + std::abs(p.g - fill.g) + std::abs(p.b - fill.b) < 12;
        };
        float top = field.center().y, bottom = field.center().y;
        while (top > field.top - 30 && filled(top - 1)) --top;
        while (bottom < field.bottom + 30 && filled(bottom + 1)) ++bottom;
        ASSERT_NEAR(bottom + 1 - top, field.height(), 4.0f) << "the field's frame at " << top << " to " << bottom;
        const float shift = top - field.top;
        for (ui::Rect* r : {&field, &clear, &sign_in}) *r = {r->left, r->top + shift, r->right, r->bottom + shift};
    }

    const std::string first = "sk-first-typed-91d2";
    ASSERT_TRUE(test::focus_field(*window, field, ui::TEXT))
        << "the key field takes no focus at " << field.left << "," << field.top << " to " << field.right << ","
        << field.bottom;
    window->type(first);
    auto typed = test::wait_for_screen(*window, [&](const ui::RgbaImage& image) {
        return shows_masked(image, field, first.size());
    });
    ASSERT_TRUE(typed) << "the typed key does not show masked";
    window->keep(*typed, "typed");
    bool readable = false;
    EXPECT_FALSE(memory_holding(window->program(), first, readable).empty()) << "the typed key is held";
    ASSERT_TRUE(readable) << "the program's memory cannot be read";
    auto cleared = test::click_until(*window, clear.center(), [&](const ui::RgbaImage& image) {
        return masked_characters(image, field) == 0;
    });
    ASSERT_TRUE(cleared) << "Clear key left the field as it was";
    window->keep(*cleared, "cleared");
    // Nothing of it is left in the program's memory: neither the field's buffer nor the toolkit's copies.
    EXPECT_EQ(memory_holding(window->program(), first, readable), std::vector<std::string>{});

    const std::string key = "sk-second-typed-5be8";
    ASSERT_TRUE(test::focus_field(*window, field, ui::TEXT)) << "the key field takes no focus";
    window->type(key);
    ASSERT_TRUE(test::wait_for_screen(*window, [&](const ui::RgbaImage& image) {
        return shows_masked(image, field, key.size());
    })) << "the typed key does not show masked";

    // The sign-in terminal's `codex login`, caught while it runs.
    std::vector<pid_t> logins;
    std::string environ;
    auto signing_in = test::click_until(*window, sign_in.center(), [&](const ui::RgbaImage&) {
        return vantoril::test::wait_until(
            [&] {
                logins = descendants_running(window->program(), "login");
                for (pid_t pid : logins) {
                    environ = test::read_file("/proc/" + std::to_string(pid) + "/environ");
                    if (!environ.empty()) return true;
                }
                return false;
            },
            std::chrono::seconds(2), std::chrono::milliseconds(10));
    });
    if (!signing_in) window->keep(window->screen(), "no-sign-in");
    ASSERT_TRUE(signing_in) << "no codex login started";
    window->keep(*signing_in, "signing-in");
    EXPECT_NE(environ.find("OPENAI_API_KEY=" + key + '\0'), std::string::npos);
    EXPECT_EQ(environ.find(first), std::string::npos) << "the cleared key is gone";
    for (pid_t pid : logins)
        EXPECT_EQ(test::read_proc_file("/proc/" + std::to_string(pid) + "/cmdline").find(key), std::string::npos);
    // The sign-in terminal still runs (closing would ask first): the window is killed when dropped.
    EXPECT_EQ(files_holding(root_ / "profile", key), std::vector<std::string>{});
    EXPECT_EQ(files_holding(project, key), std::vector<std::string>{});
}

// "Rescan this computer" finds a CLI that appeared on the PATH while the
// program ran: the provider library changes without a restart.
// "Use this provider" on the located Codex card leaves the settings page for
// the launch window, filled from the located CLI.
TEST_F(ProviderSettingsEndToEnd, TheAdministrationBoxIsSavedAtOnce) {
    seed_settings(R"({"version": 1, "workspaces": [{"name": "Harbour", "directory": "/tmp", "groups": ["Docks"]}]})");
    test::TextMeasure text;  // the program's fonts and theme, for the card's layout
    ASSERT_TRUE(text.ok()) << "DejaVu fonts (fonts-dejavu-core) are needed";
    const ui::Vec2 box = test::remote_administration_box(kScreen);
    const test::Drive run =
        drive({click(test::application_settings_row(), "settings"), click(box, "allowed"),
               test::wait_for_text(settings_file().string(), "\"remote_administration\": true", "saved")},
              "provider-remote-administration");
    EXPECT_EQ(run.program_code, 0) << run.err;
    EXPECT_NE(test::read_file(settings_file()).find("\"remote_administration\": true"), std::string::npos);
}

// "Campus appearance" opens above the provider accounts, and its "Reduced
// motion" check box is saved at once.
TEST_F(ProviderSettingsEndToEnd, TheCampusAppearanceSectionOpensAndSavesReducedMotion) {
    seed_settings(R"({"version": 1, "workspaces": [{"name": "Harbour", "directory": "/tmp", "groups": ["Docks"]}]})");
    // Where the page puts the section's header: the same page drawn here with the program's fonts.
    test::TextMeasure text;
    ASSERT_TRUE(text.ok()) << "DejaVu fonts (fonts-dejavu-core) are needed";
    const ui::Rect providers_area = test::settings_providers_area(kScreen);
    ui::Rect header{};
    float row_height = 0.0f, gap = 0.0f;
    {
        storage::Settings settings;
        std::string status;
        app::ProviderService service([](providers::ProviderCli, const fs::path&) -> Result<providers::CliVersionCheck> {
            return fail("not checked here");
        });
        std::vector<std::optional<providers::Command>> none(5);
        app::ProviderPageContext context{settings, {}, "/tmp", window::located_providers(none), status};
        context.settings_sections = [&] {
            (void)campus::view::draw_campus_appearance_section(settings);
            // Closed, its header is the section's last item.
            header = {ImGui::GetItemRectMin().x, ImGui::GetItemRectMin().y, ImGui::GetItemRectMax().x,
                      ImGui::GetItemRectMax().y};
            row_height = ImGui::GetFrameHeight();
            gap = ImGui::GetStyle().ItemSpacing.y;
        };
        auto model = service.page_model(context);
        test::draw_provider_page_once(kScreen, providers_area, model);
    }
    ASSERT_GT(header.width(), 0.0f);
    ASSERT_LT(header.bottom + gap + row_height, providers_area.bottom) << "the check box is in sight";
    const ui::Vec2 open{header.left + 40.0f, header.center().y};
    const ui::Vec2 box{header.left + row_height / 2, header.bottom + gap + row_height / 2};
    const test::Drive run =
        drive({click(test::application_settings_row(), "settings"), click(open, "opened"), click(box, "reduced"),
               test::wait_for_text(settings_file().string(), "\"campus_reduced_motion\": true", "saved")},
              "campus-appearance");
    EXPECT_EQ(run.program_code, 0) << run.err;
    EXPECT_NE(test::read_file(settings_file()).find("\"campus_reduced_motion\": true"), std::string::npos);
}

TEST_F(ProviderSettingsEndToEnd, UseThisProviderOpensTheLaunchWindowInPlaceOfTheSettingsPage) {
    if (!test::require_peer(test::npm_modules() + "/.bin/codex")) return;
    const fs::path project = use_scripted_codex("127.0.0.1:9", "");
    open_size_ = shot_size_ = {kTall.width(), kTall.height()};
    seed_settings(R"({"version": 1, "next_identity": 10,
        "workspaces": [{"name": "Harbour", "directory": ")" + project.string() + R"(", "groups": ["Docks"]}]})");
    test::TextMeasure text;  // the program's fonts and theme, for the page's layout
    ASSERT_TRUE(text.ok()) << "DejaVu fonts (fonts-dejavu-core) are needed";
    storage::Settings settings;
    settings.workspaces.push_back({});
    settings.workspaces[0].directory = project.string();
    auto layout = page_layout(env_, settings, kTall);
    using providers::ProviderCli;
    ASSERT_TRUE(layout.use_provider_buttons.contains(ProviderCli::Codex)) << "Codex is located";
    ASSERT_TRUE(layout.guide_links.contains(ProviderCli::KiroCli));
    ASSERT_TRUE(layout.guide_links.contains(ProviderCli::Cursor));
    // Below the accounts: in sight with the page turned to its end.
    const int back = notches_back_to(layout.use_provider_buttons[ProviderCli::Codex], layout, kTall, text);
    const ui::Rect use = at_page_end(layout.use_provider_buttons[ProviderCli::Codex], layout, back, kTall, text);
    ASSERT_GT(use.top, providers_area_of(kTall).top + 60) << "the button is in sight";
    ASSERT_LT(use.bottom, providers_area_of(kTall).bottom - 8) << "the button is in sight";

    auto window = open_window("provider-use-this-provider");
    ASSERT_TRUE(window->ok()) << window->failure();
    const ui::Rect header = *layout.refresh_button;  // above every card: in sight on opening
    ASSERT_TRUE(test::click_until(*window, test::application_settings_row(), [&](const ui::RgbaImage& image) {
        return test::count_near(image, header, ui::TEXT, 60) > 10;
    })) << "the settings page did not open";
    auto settings_shown = test::scroll_to_end_until_settled(
        *window, page_middle(kTall), back, providers_area_of(kTall),
        [&](const ui::RgbaImage& image) { return test::count_near(image, use, ui::TEXT, 60) > 10; });
    ASSERT_TRUE(settings_shown) << "the library did not come into sight";
    window->keep(*settings_shown, "settings-shown");
    window->click(use.center());
    auto changed = [&](const ui::RgbaImage& before, const ui::RgbaImage& after, ui::Rect area) {
        int n = 0;
        for (float y = area.top; y < area.bottom; ++y)
            for (float x = area.left; x < area.right; ++x) {
                const test::Pixel a = test::pixel(before, x, y), b = test::pixel(after, x, y);
                n += std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b) > 30;
            }
        return n;
    };
    const float middle = kTall.width() / 2;
    const ui::Rect dialog{middle - window::view::kLaunchDialogWidth / 2 + 10, window::view::kDialogTop + 4,
                          middle + window::view::kLaunchDialogWidth / 2 - 10, window::view::kDialogTop + 160};
    auto used = test::wait_for_screen(*window, [&](const ui::RgbaImage& image) {
        return changed(*settings_shown, image, dialog) > 3000 && changed(*settings_shown, image, use) > 50;
    });
    if (used) window->keep(*used, "used");
    EXPECT_TRUE(used) << "the launch window did not open in place of the settings page";
    EXPECT_EQ(window->close(), 0) << window->errors();
}

TEST_F(ProviderSettingsEndToEnd, RescanThisComputerFindsACliThatAppearedMeanwhile) {
    const fs::path bin = home_ / "bin";
    fs::create_directories(bin);
    env_["PATH"] = bin.string() + ":/usr/bin:/bin";
    seed_settings(R"({"version": 1, "next_identity": 10,
        "workspaces": [{"name": "Harbour", "directory": "/tmp", "groups": ["Docks"]}]})");

    // Where the page puts its button: the same page drawn here with the program's fonts.
    test::TextMeasure text;
    ASSERT_TRUE(text.ok()) << "DejaVu fonts (fonts-dejavu-core) are needed";
    const ui::Rect providers_area = test::settings_providers_area(kScreen);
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
        test::draw_provider_page_once(kScreen, providers_area, model);
        ASSERT_TRUE(layout.rescan_button);
        rescan = *layout.rescan_button;
    }
    ASSERT_LT(rescan.bottom, providers_area.bottom) << "the button is in sight";

    const ui::Vec2 settings_row = test::application_settings_row();

    // Kiro CLI is put on the PATH once the page shows without it.
    const fs::path kiro = bin / std::string(providers::executable_base_name(providers::ProviderCli::KiroCli));
    std::thread installer([&] {
        for (int i = 0; i < 60000 && !fs::exists(root_ / "settings.shot"); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        test::write_file(kiro, "#!/bin/sh\necho 'kiro-cli 1.0.0'\n");
        fs::permissions(kiro, fs::perms::owner_all);
    });
    test::Drive run = drive({click(settings_row, "settings"), test::press_key("shift", "ready"),
                             click(rescan.center(), "rescanned")},
                            "provider-rescan");
    installer.join();
    EXPECT_EQ(run.program_code, 0) << run.err;

    // The Kiro CLI's existing login appears among the accounts, above the
    // library, only after the click. Text still fading in when the page opens
    // may move a level or two, so only a real change counts.
    const ui::Rect library{providers_area.left, providers_area.top, providers_area.right, rescan.top - 40};
    auto differing = [&](const std::string& a, const std::string& b) {
        int n = 0;
        for (float y = library.top; y < library.bottom; y += 2)
            for (float x = library.left; x < library.right; x += 2) {
                const test::Pixel p = test::pixel(run.shots[a], x, y), q = test::pixel(run.shots[b], x, y);
                n += std::abs(p.r - q.r) > 16 || std::abs(p.g - q.g) > 16 || std::abs(p.b - q.b) > 16;
            }
        return n;
    };
    EXPECT_EQ(differing("settings", "ready"), 0) << "nothing rescanned before the click";
    EXPECT_GT(differing("ready", "rescanned"), 200) << "the Kiro CLI's login card shows";
}

}  // namespace
}  // namespace vantoril
