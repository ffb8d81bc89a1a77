// The library cards' session key rows, drawn headless: which providers have
// one, "Clear key" enabled only with a key, and a cleared key gone from the
// field and from the toolkit's own copies and undo records; and the library's
// "Rescan this computer", which takes no click while its search runs.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <filesystem>
#include <string_view>

#include "features/providers/view/provider_service.h"
#include "features/providers/view/provider_settings.h"
#include "ui/color.h"

namespace vantoril::app {
namespace {

using providers::ProviderCli;

class SessionKeyRow : public ::testing::Test {
protected:
    SessionKeyRow() {
        context_ = ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.DisplaySize = ImVec2(1380, 850);
        io.DeltaTime = 1.0f / 60;
        io.Fonts->AddFontDefault();
        unsigned char* pixels = nullptr;
        int w = 0, h = 0;
        io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
        for (ProviderCli cli : providers::all_provider_clis) {
            window::view::ProviderLibraryCard card;
            card.cli = cli;
            card.executable = "/opt/cli";
            model_.library.push_back(card);
        }
        model_.session_keys = &service_.session_keys();
        model_.layout = &layout_;
    }
    ~SessionKeyRow() override { ImGui::DestroyContext(context_); }

    // One frame with the pointer at `at`, the button held or not, and typed text.
    window::view::ProviderSettingsActions frame(ImVec2 at, bool down, const char* typed = nullptr) {
        ImGuiIO& io = ImGui::GetIO();
        io.MousePos = at;
        io.MouseDown[0] = down;
        if (typed) io.AddInputCharactersUTF8(typed);
        ImGui::NewFrame();
        auto acts = window::view::draw_provider_settings_page({0, 0, io.DisplaySize.x, io.DisplaySize.y}, model_);
        ImGui::EndFrame();
        return acts;
    }
    // A press and release over the rectangle's centre; the actions of the release.
    window::view::ProviderSettingsActions click(ui::Rect r) {
        const ImVec2 at(r.center().x, r.center().y);
        frame(at, false);
        frame(at, true);
        return frame(at, false);
    }

    // How wide the glyphs of `text` at `size` points are, drawn alone.
    float glyph_width(const char* text, float size) {
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(600, 100));
        ImGui::Begin("glyphs");
        ImGui::SetWindowFontScale(size / ImGui::GetFontSize());
        ImGui::TextColored(ImVec4(0.1f, 0.2f, 0.3f, 1.0f), "%s", text);
        const ImDrawList& list = *ImGui::GetWindowDrawList();
        ImGui::End();
        ImGui::EndFrame();
        const ImU32 want = ImGui::ColorConvertFloat4ToU32(ImVec4(0.1f, 0.2f, 0.3f, 1.0f));
        float left = 1e9f, right = -1e9f;
        for (const ImDrawVert& v : list.VtxBuffer)
            if (v.col == want) {
                left = std::min(left, v.pos.x);
                right = std::max(right, v.pos.x);
            }
        return right - left;
    }

    ImGuiContext* context_ = nullptr;
    ProviderService service_{[](ProviderCli, const std::filesystem::path&) -> Result<providers::CliVersionCheck> {
        return fail("not checked");
    }};
    window::view::ProviderSettingsModel model_;
    window::view::ProviderSettingsLayout layout_;
};

TEST_F(SessionKeyRow, OnlyProvidersReadingAKeyHaveOneAndClearKeyWaitsForAKey) {
    frame({0, 0}, false);
    std::vector<ProviderCli> rows;
    for (const auto& [cli, rect] : layout_.library_key_fields) rows.push_back(cli);
    EXPECT_EQ(rows, (std::vector<ProviderCli>{ProviderCli::Codex, ProviderCli::ClaudeCode, ProviderCli::Cursor}));
    // Empty: the button does nothing.
    EXPECT_FALSE(click(layout_.clear_key_buttons.at(ProviderCli::ClaudeCode)).clear_key);
}

// A typed key shows one bullet per character, and no asterisk; a font
// without a bullet falls back to the toolkit's asterisk.
TEST(MaskedKeyField, EveryCharacterShowsAsABullet) {
    constexpr const char* kFace = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    ASSERT_TRUE(std::filesystem::exists(kFace)) << "DejaVu fonts (fonts-dejavu-core) are needed";
    for (const bool with_bullet : {true, false}) {
        SCOPED_TRACE(with_bullet);
        ImGuiContext* context = ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.DisplaySize = ImVec2(600, 200);
        io.DeltaTime = 1.0f / 60;
        static constexpr ImWchar kBoth[] = {0x0020, 0x007E, 0x2022, 0x2022, 0};
        static constexpr ImWchar kAscii[] = {0x0020, 0x007E, 0};
        ImFont* font = io.Fonts->AddFontFromFileTTF(kFace, 16.0f, nullptr, with_bullet ? kBoth : kAscii);
        ASSERT_NE(font, nullptr);
        unsigned char* pixels = nullptr;
        int w = 0, h = 0;
        io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
        const ImFontGlyph* star = font->FindGlyphNoFallback('*');
        const ImFontGlyph* bullet = font->FindGlyphNoFallback(0x2022);
        ASSERT_NE(star, nullptr);
        ASSERT_EQ(bullet != nullptr, with_bullet);

        providers::KeyBuffer key;
        std::copy_n("sk-key", 6, key.text.begin());
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(600, 200));
        ImGui::Begin("key");
        window::view::masked_key_field("##k", "Optional OPENAI_API_KEY", key);
        const ImDrawList& list = *ImGui::GetWindowDrawList();
        // Each glyph's quad has one corner at the glyph's top-left texture point.
        auto quads = [&](const ImFontGlyph* g) {
            if (!g) return 0;
            return static_cast<int>(std::count_if(list.VtxBuffer.begin(), list.VtxBuffer.end(), [&](const ImDrawVert& v) {
                return v.uv.x == g->U0 && v.uv.y == g->V0;
            }));
        };
        EXPECT_EQ(quads(with_bullet ? bullet : star), 6);
        if (with_bullet) EXPECT_EQ(quads(star), 0);
        EXPECT_EQ(font->FindGlyph('*'), star) << "the font's own asterisk is back after the field";
        ImGui::End();
        ImGui::EndFrame();
        ImGui::DestroyContext(context);
    }
}

TEST_F(SessionKeyRow, RescanTakesNoClickWhileTheSearchRuns) {
    for (const bool discovering : {false, true}) {
        model_.discovering = discovering;
        frame({0, 0}, false);
        ASSERT_TRUE(layout_.rescan_button);
        EXPECT_EQ(click(*layout_.rescan_button).rescan, !discovering) << discovering;
    }
}

TEST_F(SessionKeyRow, ATypedKeyIsClearedFromTheFieldAndTheToolkitsCopies) {
    ImGui::GetIO().DisplaySize = ImVec2(1380, 4000);  // the library below the accounts in view
    frame({0, 0}, false);
    const ui::Rect field = layout_.library_key_fields.at(ProviderCli::Cursor);
    click(field);
    frame({field.center().x, field.center().y}, false, "sk-cursor-typed");
    frame({field.center().x, field.center().y}, false);
    EXPECT_EQ(service_.session_keys().provider_key_text(ProviderCli::Cursor), "sk-cursor-typed");
    EXPECT_FALSE(service_.session_keys().provider_key_text(ProviderCli::Codex));

    const auto acts = click(layout_.clear_key_buttons.at(ProviderCli::Cursor));
    ASSERT_EQ(acts.clear_key, ProviderCli::Cursor);
    service_.clear_session_key(*acts.clear_key);
    EXPECT_FALSE(service_.session_keys().provider_key_text(ProviderCli::Cursor));
    const providers::KeyBuffer& buffer = *service_.session_keys().provider_key(ProviderCli::Cursor);
    EXPECT_TRUE(std::all_of(buffer.text.begin(), buffer.text.end(), [](char c) { return c == 0; }));
    // Nothing of the key is left with the toolkit: neither its edit buffers nor its undo records.
    const ImGuiInputTextState& state = GImGui->InputTextState;
    EXPECT_EQ(state.TextW.Size, 0);
    EXPECT_EQ(state.TextA.Size, 0);
    const auto& undo = state.Stb.undostate.undo_char;
    EXPECT_TRUE(std::all_of(std::begin(undo), std::end(undo), [](ImWchar c) { return c == 0; }));
    // The next frame shows the empty field.
    frame({0, 0}, false);
    EXPECT_FALSE(service_.session_keys().provider_key_text(ProviderCli::Cursor));
}

// However wide the page, "Providers and installations" comes below the
// accounts, at the left edge of the page.
TEST_F(SessionKeyRow, TheLibraryComesBelowTheAccountsAtEveryWidth) {
    for (const float width : {960.0f, 1380.0f, 2400.0f}) {
        ImGui::GetIO().DisplaySize = ImVec2(width, 4000);
        frame({0, 0}, false);
        ASSERT_TRUE(layout_.refresh_button && layout_.rescan_button) << width;
        EXPECT_GT(layout_.rescan_button->top, layout_.refresh_button->bottom) << width;
        EXPECT_LT(layout_.rescan_button->left, layout_.refresh_button->left) << width;
        EXPECT_LT(layout_.rescan_button->right, width / 2) << width;
    }
}

// Each located CLI's card offers "Use this provider"; only the Kiro CLI and
// Cursor cards link to their installation guides, found or not.
TEST_F(SessionKeyRow, UseThisProviderAndTheInstallationGuideLinks) {
    model_.library[static_cast<std::size_t>(ProviderCli::Cursor)].executable.reset();
    ImGui::GetIO().DisplaySize = ImVec2(1380, 4000);  // every card in view
    frame({0, 0}, false);
    std::vector<ProviderCli> usable, guides;
    for (const auto& [cli, rect] : layout_.use_provider_buttons) usable.push_back(cli);
    for (const auto& [cli, rect] : layout_.guide_links) guides.push_back(cli);
    EXPECT_EQ(usable, (std::vector<ProviderCli>{ProviderCli::Codex, ProviderCli::ClaudeCode, ProviderCli::KiroCli,
                                                ProviderCli::OpenCode}))
        << "a CLI not found has no button";
    EXPECT_EQ(guides, (std::vector<ProviderCli>{ProviderCli::KiroCli, ProviderCli::Cursor}));
    EXPECT_EQ(click(layout_.use_provider_buttons.at(ProviderCli::ClaudeCode)).use_provider, ProviderCli::ClaudeCode);
    // A link acts when pressed, as the page's other links do.
    for (ProviderCli cli : {ProviderCli::KiroCli, ProviderCli::Cursor}) {
        const ui::Rect link = layout_.guide_links.at(cli);
        const ImVec2 at(link.center().x, link.center().y);
        frame(at, false);
        EXPECT_EQ(frame(at, true).open_guide, cli);
        frame(at, false);
    }
}

// A located CLI's sign-in row: Kiro CLI has no sign-in button, only Codex
// offers the device code, and each button asks for its own sign-in.
TEST_F(SessionKeyRow, SignInButtonsFollowTheProvider) {
    ImGui::GetIO().DisplaySize = ImVec2(1380, 4000);  // every card in view
    frame({0, 0}, false);
    std::vector<ProviderCli> sign_in, device_code;
    for (const auto& [cli, rect] : layout_.sign_in_buttons) sign_in.push_back(cli);
    for (const auto& [cli, rect] : layout_.device_code_buttons) device_code.push_back(cli);
    EXPECT_EQ(sign_in, (std::vector<ProviderCli>{ProviderCli::Codex, ProviderCli::ClaudeCode, ProviderCli::Cursor,
                                                 ProviderCli::OpenCode}));
    EXPECT_EQ(device_code, (std::vector<ProviderCli>{ProviderCli::Codex}));
    const struct {
        ui::Rect button;
        ProviderCli cli;
        bool device_code;
    } cases[] = {
        {layout_.sign_in_buttons.at(ProviderCli::Codex), ProviderCli::Codex, false},
        {layout_.device_code_buttons.at(ProviderCli::Codex), ProviderCli::Codex, true},
        {layout_.sign_in_buttons.at(ProviderCli::OpenCode), ProviderCli::OpenCode, false},
    };
    for (const auto& c : cases) {
        const auto acts = click(c.button);
        ASSERT_TRUE(acts.sign_in);
        EXPECT_EQ(acts.sign_in->cli, c.cli);
        EXPECT_EQ(acts.sign_in->device_code, c.device_code);
        EXPECT_FALSE(acts.sign_in->account) << "the library's sign-in uses the computer's own login";
    }
}

// Each accounts group opens with its provider's logo, looked up by the short
// name; "Refresh accounts" has a spinner beside it only while checks run.
TEST_F(SessionKeyRow, AccountGroupsShowTheirLogoAndRefreshASpinnerWhileChecking) {
    for (ProviderCli cli : {ProviderCli::ClaudeCode, ProviderCli::KiroCli}) {
        window::view::ProviderAccountCard card;
        card.cli = cli;
        card.title = "login";
        model_.accounts.push_back(card);
    }
    std::vector<std::string> logos;
    model_.paint_logo = [&](ImDrawList&, ui::Rect square, std::string_view name) {
        EXPECT_EQ(square.width(), 34.0f);
        EXPECT_EQ(square.height(), 34.0f);
        logos.emplace_back(name);
    };
    frame({0, 0}, false);
    EXPECT_EQ(logos, (std::vector<std::string>{"Claude", "Kiro"}));
    EXPECT_FALSE(layout_.refresh_spinner);
    model_.checks_busy = true;
    frame({0, 0}, false);
    ASSERT_TRUE(layout_.refresh_spinner);
    ASSERT_TRUE(layout_.refresh_button);
    EXPECT_GT(layout_.refresh_spinner->left, layout_.refresh_button->right) << "after the button";
}

// A group's heading counts its saved accounts, not the login already on the
// computer; "+ Add account" asks to open, or with the form open to close,
// that provider's form.
TEST_F(SessionKeyRow, AccountGroupsCountTheirSavedAccountsAndToggleTheirAddForm) {
    window::view::ProviderAccountCard own;
    own.cli = ProviderCli::Codex;
    own.title = "login";
    window::view::ProviderAccountCard work = own;
    work.account = 7;
    window::view::ProviderAccountCard home = own;
    home.account = 8;
    window::view::ProviderAccountCard kiro = own;
    kiro.cli = ProviderCli::KiroCli;
    model_.accounts = {own, work, home, kiro};
    EXPECT_EQ(window::view::provider_accounts_total(model_.accounts, ProviderCli::Codex), "2 total");
    EXPECT_EQ(window::view::provider_accounts_total(model_.accounts, ProviderCli::KiroCli), "0 total");
    EXPECT_EQ(window::view::provider_accounts_total(model_.accounts, ProviderCli::Cursor), "0 total");

    for (const bool open : {false, true}) {
        SCOPED_TRACE(open ? "form open" : "form closed");
        model_.add_form = open ? std::optional(ProviderCli::KiroCli) : std::nullopt;
        frame({0, 0}, false);
        ASSERT_TRUE(layout_.add_account_buttons.count(ProviderCli::KiroCli));
        const ui::Rect r = layout_.add_account_buttons.at(ProviderCli::KiroCli);
        const ImVec2 at(r.center().x, r.center().y);
        frame(at, false);
        frame(at, true);
        EXPECT_EQ(frame(at, false).toggle_add_form, ProviderCli::KiroCli);
    }
}

// A group's heading: its title at 16 points in the bright text colour, then
// the count in the small text style's 12 points, grey.
TEST_F(SessionKeyRow, AGroupsTitleIsLargeAndItsCountSmall) {
    window::view::ProviderAccountCard own;
    own.cli = ProviderCli::Codex;
    own.title = "login";
    model_.accounts = {own};
    frame({0, 0}, false);
    ASSERT_TRUE(layout_.add_account_buttons.count(ProviderCli::Codex));
    const ui::Rect add = layout_.add_account_buttons.at(ProviderCli::Codex);
    ImGuiWindow* page = nullptr;
    for (ImGuiWindow* w : GImGui->Windows)
        if (w->Active && w->DrawList->VtxBuffer.Size > 0 && w->Rect().Contains(ImVec2(add.center().x, add.center().y)))
            page = w;
    ASSERT_NE(page, nullptr);
    // The width of the row's glyphs of one colour left of "+ Add account".
    auto width_of = [&](ui::Color32 c) {
        const ImU32 want = ui::to_toolkit_color(c);
        float left = 1e9f, right = -1e9f;
        for (const ImDrawVert& v : page->DrawList->VtxBuffer)
            if (v.col == want && v.pos.y > add.top - 12 && v.pos.y < add.bottom + 12 && v.pos.x < add.left) {
                left = std::min(left, v.pos.x);
                right = std::max(right, v.pos.x);
            }
        return right - left;
    };
    const float base = ImGui::GetFontSize();
    EXPECT_NEAR(width_of(ui::Color32::rgb(0xF4F4F5)), ImGui::CalcTextSize("Codex accounts").x * 16.0f / base, 3.0f);
    EXPECT_NEAR(width_of(ui::Color32::rgb(0xA0A0AA)), glyph_width("0 total", 12.0f), 0.5f);
}

// The account card's title in the face it is given, 12 points below the
// card's top edge.
// A toolkit context of the window's size with the default face and a second
// face of `points`, which it returns.
ImFont* begin_context_with_face(float points) {
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(1380, 850);
    io.DeltaTime = 1.0f / 60;
    io.Fonts->AddFontDefault();
    ImFontConfig config;
    config.SizePixels = points;
    ImFont* face = io.Fonts->AddFontDefault(&config);
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    return face;
}

TEST(AccountCardFrame, TheTitleUsesTheGivenFaceTwelvePointsInside) {
    ImFont* title_font = begin_context_with_face(15.0f);
    ImGuiIO& io = ImGui::GetIO();
    ProviderService service{[](ProviderCli, const std::filesystem::path&) -> Result<providers::CliVersionCheck> {
        return fail("not checked");
    }};
    window::view::ProviderSettingsLayout layout;
    window::view::ProviderSettingsModel model;
    model.session_keys = &service.session_keys();
    model.layout = &layout;
    model.card_title_font = title_font;
    for (bool key : {true, false}) {
        window::view::ProviderAccountCard card;
        card.cli = ProviderCli::Codex;
        card.account = key ? 7 : 8;
        card.title = key ? "Work key" : "Home";
        card.uses_api_key = key;
        model.accounts.push_back(card);
    }
    ImGui::NewFrame();
    (void)window::view::draw_provider_settings_page({0, 0, io.DisplaySize.x, io.DisplaySize.y}, model);
    ImGui::EndFrame();
    for (std::uint64_t account : {7u, 8u}) {
        SCOPED_TRACE(account);
        ASSERT_TRUE(layout.card_titles.contains(account) && layout.account_cards.contains(account));
        const ui::Rect title = layout.card_titles[account], frame = layout.account_cards[account];
        EXPECT_FLOAT_EQ(title.height(), 15.0f);
        EXPECT_FLOAT_EQ(title.top - frame.top, 12.0f);
        EXPECT_FLOAT_EQ(title.left - frame.left, 12.0f);
        EXPECT_GE(frame.height(), window::view::kAccountCardMinHeight);
    }
    ImGui::DestroyContext();
}

// "CONNECTED ACCOUNTS" is set in the monospace face it is given.
TEST(AccountCardFrame, TheConnectedAccountsTitleUsesTheMonospaceFace) {
    ImFont* mono = begin_context_with_face(21.0f);
    ImGuiIO& io = ImGui::GetIO();
    window::view::ProviderSettingsLayout layout;
    window::view::ProviderSettingsModel model;
    model.layout = &layout;
    model.monospace_font = mono;
    ImGui::NewFrame();
    (void)window::view::draw_provider_settings_page({0, 0, io.DisplaySize.x, io.DisplaySize.y}, model);
    ImGui::EndFrame();
    ASSERT_TRUE(layout.connected_title.has_value());
    EXPECT_FLOAT_EQ(layout.connected_title->height(), 21.0f);
    ImGui::DestroyContext();
}

// The add-account row of each provider offers its kinds of account, each
// pressable only with a name that is not blank while fewer than 32 are stored.
TEST_F(SessionKeyRow, TheAddAccountRowOffersTheProvidersKindsForANamedAccount) {
    const std::pair<ProviderCli, std::vector<std::string>> kinds[] = {
        {ProviderCli::Codex, {"Codex login", "Codex API key"}},
        {ProviderCli::ClaudeCode, {"Claude login", "Claude API key"}},
        {ProviderCli::KiroCli, {"Kiro login"}},
        {ProviderCli::Cursor, {"Cursor API key"}},
        {ProviderCli::OpenCode, {"OpenCode login"}},
    };
    std::string name = "Personal";
    model_.new_account_name = &name;
    for (const auto& [cli, labels] : kinds) {
        SCOPED_TRACE(std::string(providers::display_name(cli)));
        model_.add_form = cli;
        layout_.account_kind_buttons.clear();
        frame({0, 0}, false);
        std::vector<std::string> shown;
        for (const auto& [label, rect] : layout_.account_kind_buttons) shown.push_back(label);
        std::vector<std::string> sorted = labels;
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(shown, sorted);
        const auto pressed = click(layout_.account_kind_buttons.at(labels.back())).add_account;
        ASSERT_TRUE(pressed);
        EXPECT_EQ(pressed->cli, cli);
        EXPECT_EQ(pressed->api_key, labels.back().ends_with("API key"));
    }

    struct Case {
        const char* name;
        std::string typed;
        std::size_t stored;
        bool pressable;
    };
    const Case cases[] = {
        {"a name", "Personal", 0, true},
        {"empty", "", 0, false},
        {"only spaces", "   ", 0, false},
        {"only an ideographic space", "\u3000", 0, false},
        {"31 stored", "Work", 31, true},
        {"32 stored", "Work", 32, false},
    };
    model_.add_form = ProviderCli::Codex;
    for (const Case& with : cases) {
        SCOPED_TRACE(with.name);
        name = with.typed;
        model_.stored_accounts = with.stored;
        frame({0, 0}, false);
        EXPECT_EQ(click(layout_.account_kind_buttons.at("Codex login")).add_account.has_value(), with.pressable);
    }
}

// The installer's screen under a running installation is set in the
// monospace face: one line is as tall as that face.
TEST(AccountCardFrame, TheInstallerScreenUsesTheMonospaceFace) {
    ImFont* mono = begin_context_with_face(21.0f);
    ImGuiIO& io = ImGui::GetIO();
    window::view::ProviderSettingsModel model;
    model.monospace_font = mono;
    window::view::ProviderLibraryCard card;
    card.cli = ProviderCli::Codex;
    card.output = "added 12 packages";
    model.library.push_back(card);
    ImGui::NewFrame();
    (void)window::view::draw_provider_settings_page({0, 0, io.DisplaySize.x, io.DisplaySize.y}, model);
    ImGui::EndFrame();
    const ImGuiWindow* screen = nullptr;
    for (const ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
        if (std::string_view(w->Name).find("installer-output") != std::string_view::npos) screen = w;
    ASSERT_NE(screen, nullptr) << "the screen stands in its scroll area";
    EXPECT_FLOAT_EQ(screen->DC.CursorMaxPos.y - screen->DC.CursorStartPos.y, 21.0f);
    ImGui::DestroyContext();
}

}  // namespace
}  // namespace vantoril::app
