/*
 * Draws the provider section of the settings page with Dear ImGui, rebuilding it on each call from
 * a read-only model and returning what the user clicked. draw_provider_settings_page creates one
 * empty ProviderSettingsActions and passes it to draw_accounts and then draw_library, which hand
 * it down to the cards, rows and buttons. A click only records a request there; installing,
 * signing in or saving a key is left to the caller. Typed text is the exception: key fields and
 * the new account name are edited in place through pointers in the model. When model.layout is
 * given, control rectangles are stored in it straight after each control is drawn, because ImGui
 * remembers only the last item. Nothing here empties that layout, so earlier entries stay until
 * the caller resets it.
 */
#include "features/providers/view/provider_settings.h"

#include <imgui.h>
#include <imgui_internal.h>
#include <string.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "base/text.h"
#include "providers/accounts.h"
#include "ui/panel.h"
#include "ui/usage_gauges.h"

namespace vantoril::window::view {
namespace {

using providers::ProviderCli;

constexpr ui::Color32 accent = ui::Color32::rgb(0x00EDFF);
constexpr ui::Color32 muted = ui::Color32::rgb(0xA0A0AA);

// The theme's small text style.
constexpr float kSmallTextSize = 12.0f;

// One label in the window's font scaled to `size` points.
void text_at_size(const std::string& text, float size, ui::Color32 color) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    const float saved = window->FontWindowScale;
    // ImGui::GetFontSize() already includes the current window scale, so dividing by it and
    // multiplying by `saved` gives the scale at which the text comes out at `size`. With a 16
    // point font at scale 1, a size of 12 gives 1 * 12 / 16 = 0.75.
    ImGui::SetWindowFontScale(saved * size / ImGui::GetFontSize());
    // The text goes through "%s" because TextColored takes a format string; a percent sign in a
    // provider's name would otherwise be read as a conversion.
    ImGui::TextColored(ImGui::ColorConvertU32ToFloat4(col(color)), "%s", text.c_str());
    ImGui::SetWindowFontScale(saved);
}
constexpr ui::Color32 warning = ui::Color32::rgb(0xFFB20A);
constexpr ui::Color32 card_fill = ui::Color32::rgb(0x111113);
constexpr ui::Color32 card_border = ui::Color32::rgb(0x343438);
// Marks the login that new agents use, both as its card's border and as the fill of its "Use for
// new agents" button.
constexpr ui::Color32 selected_border = ui::Color32::rgb(0xB653FF);

// Declared ahead because report_lines calls both functions before they are defined. The default
// colour has to stay on this declaration: C++ allows a default argument to be given only once per
// scope, so the definition below leaves it out.
void small_label(std::string_view text, ui::Color32 color = muted);
void wrapped_text(std::string_view text);

// Draws a card's report in order, choosing the colour or the widget from each line's tone. A
// RateLimits line draws from `limits` and ignores `text`. An empty report draws nothing.
void report_lines(const std::vector<AccountReportLine>& lines) {
    using Tone = AccountReportLine::Tone;
    for (const AccountReportLine& line : lines) {
        // SameLine has to come before the item it moves, so it is called ahead of the switch. It
        // places this line to the right of whatever was drawn last.
        if (line.same_line) ImGui::SameLine();
        switch (line.tone) {
            case Tone::Plain: wrapped_text(line.text); break;
            case Tone::Small: small_label(line.text, ui::Color32::rgb(0xA0A0AA)); break;
            case Tone::Warning: small_label(line.text, ui::Color32::rgb(0xFFB20A)); break;
            case Tone::Identity: small_label(line.text, ui::Color32::rgb(0x00F5A0)); break;
            case Tone::Plan: small_label(line.text, ui::Color32::rgb(0xFF4AC4)); break;
            case Tone::RateLimits: draw_rate_limit_rows(line.limits); break;
        }
    }
}

// Text wrapped at the card's edge inside a card, else at the window's.
void wrapped_text(std::string_view text) {
    // ImGui keeps a negative wrap position while wrapping is off, and card() pushes a positive
    // one. Testing for it keeps the card's narrower limit in force; pushing 0 there would wrap at
    // the window's edge and let text run out of the card. The pop repeats the same test so that
    // pushes and pops stay paired.
    const bool inside_card = ImGui::GetCurrentWindow()->DC.TextWrapPos >= 0.0f;
    if (!inside_card) ImGui::PushTextWrapPos(0.0f);
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    if (!inside_card) ImGui::PopTextWrapPos();
}

void small_label(std::string_view text, ui::Color32 color) {
    ImGui::PushStyleColor(ImGuiCol_Text, col(color));
    wrapped_text(text);
    ImGui::PopStyleColor();
}

// Sets the font scale back to 1.0 instead of to a saved value, so it is meant for places that draw
// at normal scale; text_at_size is the one that restores whatever scale it found.
void heading(std::string_view text) {
    ImGui::Dummy(ImVec2(0, 10));
    ImGui::PushStyleColor(ImGuiCol_Text, col(ui::Color32::rgb(0xF4F4F5)));
    ImGui::SetWindowFontScale(1.25f);
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    ImGui::SetWindowFontScale(1.0f);
    ImGui::PopStyleColor();
    ImGui::Separator();
}

// Decides which library cards get a session key field: those whose catalogue entry names a key
// variable.
bool uses_key_variable(ProviderCli cli) { return !providers::provider_info(cli).accounts.key_variable.empty(); }

// A framed card; the body runs inside a group so the frame fits it.
template <class Body>
ui::Rect card(const char* id, float width, Body body, ui::Color32 border = card_border, float min_height = 0.0f,
          float margin_y = 0.0f) {
    ImDrawList* painter = ImGui::GetWindowDrawList();
    // The frame's height is known only once the body has been laid out, yet the frame must lie
    // beneath it. The body is therefore drawn into channel 1 and the fill and border afterwards
    // into channel 0, which the merge puts first. ImDrawList does not support nested splits, so a
    // body must not split this same draw list; a child window is fine because it has its own.
    painter->ChannelsSplit(2);
    painter->ChannelsSetCurrent(1);
    const ImVec2 start = ImGui::GetCursorScreenPos();
    // The cards repeat the same button labels, and ImGui derives a control's identity from its
    // label and the id stack. Without this scope, "Use this provider" on two cards would be one
    // and the same control.
    ImGui::PushID(id);
    ImGui::BeginGroup();
    ImGui::Indent(12);
    // `margin_y`: the body's exact distance from the top and bottom edges
    // (the item spacing counted in); none: 8 and 4 before the spacing.
    const float spacing = ImGui::GetStyle().ItemSpacing.y;
    // ImGui adds the item spacing after each item, so it is taken off the margin here, and the 4
    // points added to the frame's end come off the bottom. With a margin of 12 and a spacing of 4,
    // the top filler is 8 and the bottom one 4: 8 + 4 = 12 above the body and 4 + 4 + 4 = 12 below
    // it. The clamp keeps a spacing larger than the margin from giving a negative height.
    const float top = margin_y > 0 ? std::max(margin_y - spacing, 0.0f) : 8.0f;
    const float bottom = margin_y > 0 ? std::max(margin_y - spacing - 4.0f, 0.0f) : 4.0f;
    ImGui::Dummy(ImVec2(width - 24, top));
    // The cursor already stands 12 points in from the left edge, so adding width - 24 puts the
    // wrap limit 12 points inside the right edge. The position is window-local, which is what
    // PushTextWrapPos expects.
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + width - 24);
    body();
    ImGui::PopTextWrapPos();
    ImGui::Dummy(ImVec2(0, bottom));
    // Cards of one list share a minimum height so that their rows line up.
    const float used = ImGui::GetCursorScreenPos().y - start.y;
    // The 4 points are those added below the group when the frame's end is computed. For a minimum
    // of 276 and a body that used 200, the filler is 276 - 4 - 200 = 72, ending at 272, and the
    // frame closes at 276. With the default minimum of 0 the test fails and nothing is added.
    if (used < min_height - 4.0f) ImGui::Dummy(ImVec2(0, min_height - 4.0f - used));
    ImGui::Unindent(12);
    ImGui::EndGroup();
    ImGui::PopID();
    // The width comes from the argument and only the height from the content, so an overlong item
    // cannot widen the frame. GetItemRectMax refers to the whole group here, which is why this
    // must follow EndGroup with no other item between them.
    const ImVec2 end(start.x + width, ImGui::GetItemRectMax().y + 4);
    painter->ChannelsSetCurrent(0);
    painter->AddRectFilled(start, end, col(card_fill), 12.0f);
    painter->AddRect(start, end, col(border), 12.0f);
    painter->ChannelsMerge();
    // This gap below the card becomes ImGui's last item, so a caller cannot get the frame from
    // last_item_rect() and uses the returned rectangle instead.
    ImGui::Dummy(ImVec2(0, 8));
    return {start.x, start.y, end.x, end.y};
}

// Must be called directly after the control it is meant for, since any item drawn in between, even
// a Dummy, replaces the remembered rectangle. EndDisabled and PopStyleColor submit no item and may
// come first.
ui::Rect last_item_rect() {
    return {ImGui::GetItemRectMin().x, ImGui::GetItemRectMin().y, ImGui::GetItemRectMax().x, ImGui::GetItemRectMax().y};
}

// Underlined accent text with the hand cursor; true when clicked.
bool link(std::string_view caption) {
    ImGui::PushStyleColor(ImGuiCol_Text, col(accent));
    ImGui::TextUnformatted(caption.data(), caption.data() + caption.size());
    ImGui::PopStyleColor();
    // The underline goes straight to the draw list and is not an item, so the hover and click
    // tests below, and a caller's last_item_rect() after link() returns, still refer to the
    // caption.
    const ImVec2 link_min = ImGui::GetItemRectMin(), link_max = ImGui::GetItemRectMax();
    ImGui::GetWindowDrawList()->AddLine(ImVec2(link_min.x, link_max.y), link_max, col(accent), 1.0f);
    if (ImGui::IsItemHovered()) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    return ImGui::IsItemClicked();
}

// The provider's key typed for this session: masked, every character a
// bullet, with "Clear key" while it holds one, then the note on where it goes.
void draw_session_key_row(ProviderCli cli, providers::KeyBuffer& key, const ProviderSettingsModel& model, float width,
                          ProviderSettingsActions& acts) {
    // account_key_variable(cli) must hold a value because it is dereferenced here; the library
    // card calls this row only after uses_key_variable(cli) has returned true.
    const std::string hint = "Optional " + std::string(*providers::account_key_variable(cli));
    const float button = ImGui::CalcTextSize("Clear key").x + ImGui::GetStyle().FramePadding.x * 2;
    // Leaves room for the 12 point inset on both sides, the button and the gap before it. A card
    // 400 wide with an 80 point button and a spacing of 8 gives a field of 400 - 24 - 80 - 8 =
    // 288; a very narrow card still gets 60.
    ImGui::SetNextItemWidth(std::max(width - 24 - button - ImGui::GetStyle().ItemSpacing.x, 60.0f));
    masked_key_field("##session-key", hint.c_str(), key);
    if (model.layout) model.layout->library_key_fields[cli] = last_item_rect();
    ImGui::SameLine();
    // Read after the field has been drawn, so the first typed character enables the button and
    // changes the note below within the same frame. The button does not empty the buffer; it only
    // names the provider in clear_key.
    ImGui::BeginDisabled(key.empty());
    if (ImGui::Button("Clear key")) acts.clear_key = cli;
    ImGui::EndDisabled();
    if (model.layout) model.layout->clear_key_buttons[cli] = last_item_rect();
    small_label(key.empty() ? kNoKeySet : kKeyHeld);
}

// "Use this provider", then the provider's own sign-in: a note for Kiro CLI,
// whose identities are named profiles; the device code for Codex only.
void draw_provider_sign_in_row(ProviderCli cli, const ProviderSettingsModel& model, ProviderSettingsActions& acts) {
    if (ImGui::Button("Use this provider")) acts.use_provider = cli;
    if (model.layout) model.layout->use_provider_buttons[cli] = last_item_rect();
    if (cli == ProviderCli::KiroCli) {
        small_label("The existing computer login is shown above. To add another Kiro identity, use Kiro "
                    "login under Provider accounts; Vantoril will open that named profile directly.");
        return;
    }
    ImGui::SameLine();
    // No account is given, so the request concerns the computer's own login for this provider,
    // unlike the "Sign in" button of a saved account's card, which passes its number.
    if (ImGui::Button("Sign in with subscription")) acts.sign_in = ProviderSettingsActions::SignIn{cli};
    if (model.layout) model.layout->sign_in_buttons[cli] = last_item_rect();
    if (ImGui::IsItemHovered())
        ImGui::SetTooltip("Opens the provider-owned browser sign-in flow in a temporary terminal desk");
    if (cli != ProviderCli::Codex) return;
    ImGui::SameLine();
    if (ImGui::Button("Use device code instead")) acts.sign_in = ProviderSettingsActions::SignIn{cli, std::nullopt, true};
    if (model.layout) model.layout->device_code_buttons[cli] = last_item_rect();
}

// The installer terminal's screen as the maintenance step last took it, in
// the monospace face; the card places it in a scroll area.
void draw_installer_screen(const std::string& screen, ImFont* monospace) {
    if (monospace) ImGui::PushFont(monospace);
    ImGui::TextUnformatted(screen.c_str(), screen.c_str() + screen.size());
    if (monospace) ImGui::PopFont();
}

// One provider's entry in the library: credentials first, then where the executable was found, the
// version, and the install controls. The sign-in row appears only if an executable was found,
// while the install button is there either way, so that a missing provider can be installed from
// its card.
void draw_provider_library_card(const ProviderLibraryCard& c, const ProviderSettingsModel& model, float width,
                  ProviderSettingsActions& acts) {
    const std::string name(providers::display_name(c.cli));
    card(name.c_str(), width, [&] {
        ImGui::PushStyleColor(ImGuiCol_Text, col(ui::Color32::rgb(0xF4F4F5)));
        ImGui::TextUnformatted(name.c_str());
        ImGui::PopStyleColor();
        // Without a session key store the card falls back to the sentence about the computer's
        // account, even for a provider that has a key variable.
        if (uses_key_variable(c.cli) && model.session_keys)
            draw_session_key_row(c.cli, *model.session_keys->provider_key(c.cli), model, width, acts);
        else
            small_label("Uses the " + name + " account on this computer. Sign-in is managed by the provider.");
        if (!c.executable) {
            ImGui::TextUnformatted("Not found on this computer");
        } else {
            small_label("Executable found on this computer", accent);
            small_label(*c.executable);
            draw_provider_sign_in_row(c.cli, model, acts);
        }
        if (!c.version_status.empty()) small_label(c.version_status);
        const std::string installation =
            providers::npm_package(c.cli)
                ? "Vantoril-managed npm package: " + std::string(*providers::npm_package(c.cli))
                : std::string("Runs the provider's official installation command with your user permissions.");
        wrapped_text(installation);
        const bool npm = providers::is_npm_provider(c.cli);
        const char* label = npm ? "Install / update managed copy" : "Install / update with official installer";
        // job_running belongs to the whole model, so one running installer disables the install
        // button on every card, not just on its own.
        ImGui::BeginDisabled(model.job_running);
        if (ImGui::Button(label)) acts.install = c.cli;
        ImGui::EndDisabled();
        // ImGui reports a disabled item as not hovered unless this flag is passed; without it the
        // explanation would vanish just while an installer runs and the button is greyed out.
        if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
            ImGui::SetTooltip("Installer output stays visible below and can be cancelled; Vantoril rescans when it exits");
        // On Linux the vendors' shell installers run; their command is shown in
        // place of the Windows 11 and PowerShell note.
        if (!npm) small_label(providers::installer_description(c.cli));
        if (!providers::provider_info(c.cli).installer.guide.empty()) {
            const std::string caption = "Review " + name + " installation guide";
            if (link(caption)) acts.open_guide = c.cli;
            if (model.layout) model.layout->guide_links[c.cli] = last_item_rect();
        }
        if (!c.output.empty()) {
            ImGui::PushStyleColor(ImGuiCol_ChildBg, col(ui::Color32::rgb(0x09090B)));
            ImGui::BeginChild("installer-output", ImVec2(width - 24, 120), true);
            draw_installer_screen(c.output, model.monospace_font);
            // Keeps the newest output in view while the installer runs by scrolling the end of the
            // text to the bottom of the area. Once `updating` is false the position is left alone
            // and the user can scroll back.
            if (c.updating) ImGui::SetScrollHereY(1.0f);
            ImGui::EndChild();
            ImGui::PopStyleColor();
        }
    });
}

// The body of an account card: title, kind of login, the latest report,
// "Use for new agents", then the key field or the sign-in buttons.
void draw_provider_account_card_body(const ProviderAccountCard& c, const ProviderSettingsModel& model, float width,
                                     ProviderSettingsActions& acts) {
    ImGui::PushStyleColor(ImGuiCol_Text, col(ui::Color32::rgb(0xF4F4F5)));
    if (model.card_title_font) ImGui::PushFont(model.card_title_font);
    ImGui::TextUnformatted(c.title.c_str());
    if (model.card_title_font) ImGui::PopFont();
    ImGui::PopStyleColor();
    if (model.layout) {
        if (c.account) model.layout->card_titles[*c.account] = last_item_rect();
    }
    small_label(!c.account ? "Existing computer login" : c.uses_api_key ? "API key" : "Provider sign-in");
    ImGui::Dummy(ImVec2(0, 4));
    report_lines(c.report);
    ImGui::Dummy(ImVec2(0, 6));
    // The push and the pop after the button test the same flag, which must not change between
    // them, or ImGui's colour stack would be left unbalanced.
    if (c.is_new_agent_account) ImGui::PushStyleColor(ImGuiCol_Button, col(selected_border));
    if (ImGui::Button("Use for new agents"))
        acts.use_for_new_agents = ProviderSettingsActions::UseForNewAgents{c.cli, c.account};
    if (c.is_new_agent_account) ImGui::PopStyleColor();
    // The computer's own login has no account number, so its button is recorded under the provider
    // and a saved account's under its number.
    if (model.layout) {
        const ui::Rect r{ImGui::GetItemRectMin().x, ImGui::GetItemRectMin().y, ImGui::GetItemRectMax().x,
                         ImGui::GetItemRectMax().y};
        if (c.account) model.layout->use_buttons[*c.account] = r;
        else model.layout->own_login_use_buttons[c.cli] = r;
    }
    // The computer's own login ends here: it has no stored key to edit, and its sign-in is offered
    // on the library card.
    if (!c.account) return;
    if (c.uses_api_key) {
        providers::KeyBuffer& field = model.session_keys->account_key(*c.account);
        ImGui::SetNextItemWidth(std::max(width - 24, 60.0f));
        masked_key_field("##key", "Session-only key", field);
        if (model.layout) model.layout->key_fields[*c.account] = last_item_rect();
        // Tested after the field is drawn, so this frame's edit already counts. An empty key can
        // never be sent for saving, and save_key carries only the account number; the key itself
        // stays in the session buffer.
        ImGui::BeginDisabled(field.empty());
        if (ImGui::Button("Save in OS vault")) acts.save_key = *c.account;
        ImGui::EndDisabled();
        if (model.layout) model.layout->save_buttons[*c.account] = last_item_rect();
    } else {
        if (ImGui::Button("Sign in")) acts.sign_in = ProviderSettingsActions::SignIn{c.cli, c.account};
        if (c.cli == ProviderCli::Codex) {
            ImGui::SameLine();
            if (ImGui::Button("Use device code instead"))
                acts.sign_in = ProviderSettingsActions::SignIn{c.cli, c.account, true};
            if (ImGui::IsItemHovered()) ImGui::SetTooltip("Alternative if browser-link sign-in is unavailable");
        }
    }
}

// The card's frame (a #B653FF border on the login new agents use) around its body.
void draw_provider_account_card(const ProviderAccountCard& c, const ProviderSettingsModel& model, float width,
                                ProviderSettingsActions& acts) {
    // The two prefixes keep a saved account and the computer's own login apart in ImGui's id
    // stack, whatever the title says. Account 7 becomes "account-7", and a card without a number
    // uses its title.
    const std::string id = c.account ? "account-" + std::to_string(*c.account) : "login-" + c.title;
    const ui::Rect frame = card(id.c_str(), width, [&] { draw_provider_account_card_body(c, model, width, acts); },
                                c.is_new_agent_account ? selected_border : card_border, kAccountCardMinHeight, 12.0f);
    if (model.layout && c.account) model.layout->account_cards[*c.account] = frame;
}

}  // namespace

bool masked_key_field(const char* id, const char* hint, providers::KeyBuffer& key) {
    // The toolkit masks with the current font's '*'; for this call '*' looks
    // up the bullet instead, so that every character shows as a bullet.
    constexpr int kStar = '*', kBullet = 0x2022;
    ImFont* font = ImGui::GetFont();
    // The lookup table is indexed by character code and holds -1 where the font has no glyph. The
    // size is checked first because a font with only low character codes has a table that ends
    // before 0x2022. If there is no bullet, the table is left alone and the field shows asterisks.
    const bool has_bullet = font->IndexLookup.Size > kBullet && font->IndexLookup[kBullet] != static_cast<ImWchar>(-1);
    const ImWchar star = font->IndexLookup.Size > kStar ? font->IndexLookup[kStar] : static_cast<ImWchar>(-1);
    if (has_bullet && font->IndexLookup.Size > kStar) font->IndexLookup[kStar] = font->IndexLookup[kBullet];
    // InputText counts the terminating zero in the size it is given, and it is told one byte less
    // than the buffer has. A 256 byte buffer would thus take at most 254 bytes of text, and its
    // last byte would never be written.
    const bool edited =
        ImGui::InputTextWithHint(id, hint, key.text.data(), key.text.size() - 1, ImGuiInputTextFlags_Password);
    // The font is shared by everything drawn with it, so the entry must be put back under the same
    // condition before returning; otherwise each later asterisk in this font would appear as a
    // bullet.
    if (has_bullet && font->IndexLookup.Size > kStar) font->IndexLookup[kStar] = star;
    return edited;
}

// Clears ImGui's working copies only. The buffer that was passed to the field belongs to the
// caller and is not touched here.
void wipe_active_text_field() {
    ImGuiContext& g = *GImGui;
    ImGuiInputTextState& state = g.InputTextState;
    // The whole capacity is zeroed, not just the current length, because text that was longer
    // before a deletion can remain past the end. explicit_bzero is used since a plain memset just
    // before the memory is freed may be optimised away. For the same reason, the wiping has to
    // precede ClearFreeMemory: afterwards the pointers are gone and the old bytes could no longer
    // be reached.
    if (!state.TextW.empty()) explicit_bzero(state.TextW.Data, static_cast<std::size_t>(state.TextW.Capacity) * sizeof(ImWchar));
    if (!state.TextA.empty()) explicit_bzero(state.TextA.Data, static_cast<std::size_t>(state.TextA.Capacity));
    if (!state.InitialTextA.empty())
        explicit_bzero(state.InitialTextA.Data, static_cast<std::size_t>(state.InitialTextA.Capacity));
    // The undo records hold the typed characters too.
    explicit_bzero(&state.Stb, sizeof state.Stb);
    state.ClearFreeMemory();
    state.CurLenA = state.CurLenW = 0;
    // Ends the editing, so that the field does not carry on with a state whose text has just been
    // emptied.
    ImGui::ClearActiveID();
}

namespace {

// "CONNECTED ACCOUNTS" and "Refresh accounts", a spinner after it while the checks run.
void draw_connected_accounts_title(const ProviderSettingsModel& model, ProviderSettingsActions& acts) {
    // The title in the monospace text style, in the accent colour.
    if (model.monospace_font) ImGui::PushFont(model.monospace_font);
    ImGui::PushStyleColor(ImGuiCol_Text, col(accent));
    ImGui::TextUnformatted("CONNECTED ACCOUNTS");
    ImGui::PopStyleColor();
    if (model.monospace_font) ImGui::PopFont();
    if (model.layout) model.layout->connected_title = last_item_rect();
    ImGui::SameLine();
    ImGui::BeginDisabled(model.checks_busy);
    if (ImGui::SmallButton("Refresh accounts")) acts.refresh_accounts = true;
    ImGui::EndDisabled();
    if (model.layout)
        model.layout->refresh_button = ui::Rect{ImGui::GetItemRectMin().x, ImGui::GetItemRectMin().y,
                                                ImGui::GetItemRectMax().x, ImGui::GetItemRectMax().y};
    if (model.checks_busy) {
        // A spinner after the button while the checks run.
        const ImVec2 at(ImGui::GetItemRectMax().x + 14, (ImGui::GetItemRectMin().y + ImGui::GetItemRectMax().y) / 2);
        // The angle grows by 6 radians a second, about one turn each second. The arc spans 4.2
        // radians, roughly two thirds of a circle, and the remaining gap is what makes the
        // rotation visible.
        const float t = static_cast<float>(ImGui::GetTime()) * 6.0f;
        ImDrawList& p = *ImGui::GetWindowDrawList();
        p.PathArcTo(at, 6, t, t + 4.2f, 12);
        p.PathStroke(col(accent), 0, 2.0f);
        // The half-width of 7 is the arc's radius of 6 plus half of its 2 point stroke.
        if (model.layout) model.layout->refresh_spinner = ui::Rect{at.x - 7, at.y - 7, at.x + 7, at.y + 7};
    }
}

// One provider's group header: its logo, its title and count, "+ Add account".
void draw_provider_accounts_header(const ProviderSettingsModel& model, ProviderCli cli, ProviderSettingsActions& acts) {
    const std::string name(providers::display_name(cli));
    const ImVec2 logo = ImGui::GetCursorScreenPos();
    // The square is reserved even when there is no logo painter, so headings keep the same
    // position with and without logos. The painter draws over it without moving the cursor.
    ImGui::Dummy(ImVec2(34, 34));
    if (model.paint_logo)
        model.paint_logo(*ImGui::GetWindowDrawList(), {logo.x, logo.y, logo.x + 34, logo.y + 34},
                         providers::provider_info(cli).stored_kind);
    ImGui::SameLine();
    // Centres the text beside the 34 point logo: with a frame height of 22 it moves down by (34 -
    // 22) / 2 = 6.
    ImGui::SetCursorPosY(ImGui::GetCursorPosY() + (34 - ImGui::GetFrameHeight()) / 2);
    text_at_size(name + " accounts", 16.0f, ui::Color32::rgb(0xF4F4F5));
    ImGui::SameLine();
    text_at_size(provider_accounts_total(model.accounts, cli), kSmallTextSize, muted);
    ImGui::SameLine();
    // Drawn selected while this provider's form is open; a second click closes it.
    const char* add = "+ Add account";
    // A Selectable normally stretches across the rest of the row; the explicit width limits the
    // highlight and the clickable area to the label. The click only reports the toggle, and
    // model.add_form decides what is drawn open.
    if (ImGui::Selectable(add, model.add_form == cli, 0, ImVec2(ImGui::CalcTextSize(add).x, 0)))
        acts.toggle_add_form = cli;
    if (model.layout) model.layout->add_account_buttons[cli] = last_item_rect();
}

// One provider's add-account row: the name field and a button per kind of
// account, enabled for a name that is not blank while fewer than 32 are stored.
void draw_add_account_row(ProviderCli cli, const ProviderSettingsModel& model, float width,
                          ProviderSettingsActions& acts) {
    std::string& typed = *model.new_account_name;
    char buffer[256] = {};
    // ImGui edits a plain character array, so the name is copied in and, after an edit, back out.
    // At most 255 bytes are copied into the zeroed array, which leaves a terminator at the end. A
    // longer name is shown cut off, and the stored string changes only when the user edits it.
    std::memcpy(buffer, typed.data(), std::min(typed.size(), sizeof buffer - 1));
    ImGui::SetNextItemWidth(std::min(width, 320.0f));
    if (ImGui::InputTextWithHint("##name", "Account name, e.g. Personal", buffer, sizeof buffer))
        typed = buffer;
    // Worked out after the field, so it follows what was typed this frame. A name of three spaces
    // trims to nothing and disables the buttons, as does a count of 32 stored accounts.
    const bool enabled = !base::trim_unicode_white_space(typed).empty() && model.stored_accounts < 32;
    // Its kinds of account: "Codex login", "Codex API key", ...
    const providers::ProviderEntry& row = providers::provider_info(cli);
    ImGui::BeginDisabled(!enabled);
    // Offers the login before the API key and skips a kind the provider's catalogue entry does not
    // support. The action carries the provider and the kind but not the name, which the receiver
    // has to take from the string behind new_account_name.
    for (const bool api_key : {false, true}) {
        if (!(api_key ? row.accounts.api_key : row.accounts.sign_in)) continue;
        ImGui::SameLine();
        const std::string label = std::string(row.stored_kind) + (api_key ? " API key" : " login");
        if (ImGui::Button(label.c_str())) acts.add_account = ProviderSettingsActions::AddAccount{cli, api_key};
        if (model.layout) model.layout->account_kind_buttons[label] = last_item_rect();
    }
    ImGui::EndDisabled();
}

// Saved accounts no environment claims: a button each that binds it to this
// workspace's environment, disabled while the account is in use.
void draw_unbound_account_profiles(const ProviderSettingsModel& model, ProviderSettingsActions& acts) {
    small_label(kOlderProfilesNote);
    for (const OlderProfile& profile : model.older_profiles) {
        // The id comes from the account number and not from the button's text, so two profiles
        // with the same name remain separate buttons.
        ImGui::PushID(static_cast<int>(profile.account));
        ImGui::BeginDisabled(profile.in_use);
        if (ImGui::Button(("Use " + profile.name + " in this environment").c_str())) acts.bind_profile = profile.account;
        ImGui::EndDisabled();
        if (model.layout) model.layout->bind_buttons[profile.account] = last_item_rect();
        ImGui::PopID();
    }
}

void draw_accounts(const ProviderSettingsModel& model, ProviderSettingsActions& acts) {
    const float width = std::max(ImGui::GetContentRegionAvail().x - 8.0f, 150.0f);
    if (model.before_accounts) model.before_accounts();
    heading("Provider accounts");
    if (!model.wsl_distribution.empty()) {
        small_label("Codex execution · WSL " + model.wsl_distribution, accent);
        small_label("Codex runs entirely inside this WSL distribution. Account cards and sign-in below use its Linux "
                    "login storage. Sign in once per named WSL profile; Windows logins stay unchanged. Install "
                    "official Linux Codex in this distribution first.");
    }
    // The header is drawn only if there are older profiles, and CollapsingHeader returns true only
    // while it is open, so the buttons take no space when it is folded.
    if (!model.older_profiles.empty() && ImGui::CollapsingHeader("Older profiles without a saved environment"))
        draw_unbound_account_profiles(model, acts);
    draw_connected_accounts_title(model, acts);
    small_label("Reads existing provider logins — no conversation or model prompt. Account details stay in these "
                "private settings.");
    small_label("Use for new agents selects the account new agents of that provider start with; already-running "
                "agents keep theirs.");
    // A provider with no card and no open form gets no group at all. The id scope per provider
    // keeps controls with equal labels, such as "+ Add account", apart between groups.
    for (ProviderCli cli : account_group_order(model.accounts, model.add_form)) {
        ImGui::PushID(static_cast<int>(cli));
        ImGui::Dummy(ImVec2(0, 6));
        draw_provider_accounts_header(model, cli, acts);
        if (model.add_form == cli && model.new_account_name) draw_add_account_row(cli, model, width, acts);
        const AccountCardGrid grid = account_card_grid(ImGui::GetContentRegionAvail().x);
        int shown = 0;
        for (const ProviderAccountCard& c : model.accounts) {
            if (c.cli != cli) continue;
            // Counts only this provider's cards. In three columns, cards 0 and 3 start a row,
            // while 1, 2 and 4 continue one. The gap of 12 must match the one account_card_grid
            // subtracts, or full rows would no longer fit the width.
            if (shown % grid.columns != 0) ImGui::SameLine(0, 12);
            // Joins the card and the gap below it into one item, so that SameLine places the next
            // card beside the top of this one and not beside that trailing gap.
            ImGui::BeginGroup();
            draw_provider_account_card(c, model, grid.card_width, acts);
            ImGui::EndGroup();
            ++shown;
        }
        ImGui::PopID();
    }
    ImGui::Dummy(ImVec2(0, 6));
    small_label(kProviderHomesNote);
}

void draw_library(const ProviderSettingsModel& model, ProviderSettingsActions& acts) {
    const float width = std::max(ImGui::GetContentRegionAvail().x - 8.0f, 150.0f);
    ImGui::Separator();
    heading("Providers and installations");
    if (model.discovering) {
        // A spinner before the sentence while the search runs.
        const ImVec2 start = ImGui::GetCursorScreenPos();
        const float line = ImGui::GetTextLineHeight();
        const ImVec2 at(start.x + line / 2, start.y + line / 2);
        const float t = static_cast<float>(ImGui::GetTime()) * 6.0f;
        ImDrawList& p = *ImGui::GetWindowDrawList();
        // The circle fits one text line: at a line height of 16 its centre is 8 points in and its
        // radius 7. Path drawing does not move the cursor, so the Dummy below reserves the square
        // and the sentence starts after it.
        p.PathArcTo(at, line / 2 - 1, t, t + 4.2f, 12);
        p.PathStroke(col(accent), 0, 2.0f);
        ImGui::Dummy(ImVec2(line, line));
        ImGui::SameLine();
        small_label("Searching PATH and standard install locations\u2026");
    }
    ImGui::BeginDisabled(model.discovering);
    if (ImGui::Button("Rescan this computer")) acts.rescan = true;
    ImGui::EndDisabled();
    if (model.layout)
        model.layout->rescan_button = ui::Rect{ImGui::GetItemRectMin().x, ImGui::GetItemRectMin().y,
                                               ImGui::GetItemRectMax().x, ImGui::GetItemRectMax().y};
    small_label("Use guided provider-owned subscription sign-in, or enter an optional session-only API key. Keys are "
                "masked and never saved by Vantoril.");
    for (const ProviderLibraryCard& c : model.library) draw_provider_library_card(c, model, width, acts);
    small_label("Installs require internet and run downloaded npm/vendor installer code with your OS user "
                "permissions. Kiro and Cursor use provider-managed locations and may update your user PATH or shell "
                "profile. Sign-in remains provider-owned.",
                warning);
    // A link that opens the download page.
    if (link(kGetNodeJs)) acts.open_node_download = true;
    if (model.layout) model.layout->node_link = last_item_rect();
    if (!model.maintenance_status.empty()) small_label(model.maintenance_status, ui::Color32::rgb(0xF4F4F5));
    if (model.elapsed_seconds)
        small_label("Elapsed: " + std::to_string(*model.elapsed_seconds) + "s · automatic stop after 10 minutes");
    // The button is submitted only while can_cancel is true, since the condition stops before
    // calling Button otherwise.
    if (model.can_cancel && ImGui::Button("Cancel installation")) acts.cancel = true;
}

}  // namespace

std::vector<ProviderCli> account_group_order(std::span<const ProviderAccountCard> cards,
                                             std::optional<ProviderCli> add_form) {
    std::vector<ProviderCli> order;
    for (const ProviderAccountCard& c : cards)
        if (std::find(order.begin(), order.end(), c.cli) == order.end()) order.push_back(c.cli);
    // The provider with the open form is added only if no card named it already. Two Codex cards
    // with the form open for KiroCli give Codex, KiroCli; with the form open for Codex they give
    // Codex alone.
    if (add_form && std::find(order.begin(), order.end(), *add_form) == order.end()) order.push_back(*add_form);
    return order;
}

std::string provider_accounts_total(std::span<const ProviderAccountCard> cards, providers::ProviderCli cli) {
    // The computer's own login has no account number and is not counted: a provider with that
    // login and two saved accounts shows "2 total".
    const auto saved = std::count_if(cards.begin(), cards.end(),
                                     [&](const ProviderAccountCard& c) { return c.cli == cli && c.account; });
    return std::to_string(saved) + " total";
}

AccountCardGrid account_card_grid(float available_width) {
    const float w = std::max(available_width - 10.0f, 140.0f);
    AccountCardGrid grid;
    // Columns are chosen for cards of at least 200 points: n cards need 200n + 12(n - 1), which
    // fits while n is at most (w + 12) / 212. For 700 available, w is 690 and 702 / 212 gives 3
    // columns of floor((690 - 24) / 3) = 222. For 100 available, w is raised to 140, the quotient
    // 0 is clamped to 1, and the card is 140 wide.
    grid.columns = std::clamp(static_cast<int>(std::floor((w + 12.0f) / 212.0f)), 1, 5);
    grid.card_width = std::max(std::floor((w - 12.0f * static_cast<float>(grid.columns - 1)) / static_cast<float>(grid.columns)), 140.0f);
    return grid;
}

ProviderSettingsActions draw_provider_settings_page(ui::Rect area, const ProviderSettingsModel& model) {
    // Starts empty on every call, so a click is reported in one returned value only, and the
    // caller has to act on it before drawing the next frame.
    ProviderSettingsActions acts;
    PanelWindow panel("##provider-settings", area, ImVec2(24, 16));
    ImGui::PushStyleColor(ImGuiCol_Text, col(ui::Color32::rgb(0xF4F4F5)));
    ImGui::SetWindowFontScale(1.4f);
    ImGui::TextUnformatted("Application settings");
    ImGui::SetWindowFontScale(1.0f);
    ImGui::PopStyleColor();
    // The accounts, then the provider library below them, in one scrolling column.
    ImGui::BeginChild("##settings", ImGui::GetContentRegionAvail());
    draw_accounts(model, acts);
    draw_library(model, acts);
    // Has to be read before EndChild, while the scrolling child is still the current window; after
    // it, the value would be that of the surrounding panel.
    if (model.layout) model.layout->page_scroll_max = ImGui::GetScrollMaxY();
    ImGui::EndChild();
    return acts;
}

}  // namespace vantoril::window::view
