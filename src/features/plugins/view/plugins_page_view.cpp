/*
 * Draws the plugins page with Dear ImGui and returns what the user asked for as a list of
 * requests; apart from the text typed into the form, it changes no plugin data itself. Each call
 * first reduces the input to a shape (which lines exist and what they say), then turns that shape
 * into offsets from the page's top left, and finally draws at the scrolled origin plus those
 * offsets. Layout and drawing are separate passes over the same strings, widths and font, so a
 * change to one needs the matching change in the other or texts and controls overlap. An optional
 * offset doubles as the flag that its line is to be drawn.
 */
#include "features/plugins/view/plugins_page_view.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "platform/browser.h"
#include "ui/frame.h"
#include "ui/palette.h"
#include "ui/panel.h"
#include "ui/text_field.h"

namespace vantoril::plugins::view {
namespace {

ImU32 rgba(ui::Color32 c) { return window::view::col(c); }
ImVec2 point(ui::Vec2 v) { return window::view::im(v); }

// The same margins narrow the content rectangle in plugins_page_content and pad the panel window,
// so the width that is laid out agrees with where the scrolled child begins.
constexpr float kMarginX = 18.0f, kMarginY = 14.0f;
// Used by the layout for heights and wrap widths and by the drawing for positions; both take the
// inner width as the box width less twice this value.
constexpr float kBoxPadding = 12.0f;
constexpr float kCardGap = 8.0f;
constexpr float kNameFieldWidth = 260.0f;
constexpr float kSpace = 6.0f;
constexpr float kScrollBarRoom = 10.0f;

constexpr ui::Color32 kStatusGreen = ui::Color32::rgb(0x90EE90);
constexpr ui::Color32 kErrorRed = ui::Color32::rgb(0xFF8080);
constexpr ui::Color32 kChipPanel = ui::Color32::rgb(0x28282C);
constexpr ui::Color32 kTabChip = ui::Color32::rgb(0xFF4AC4);
constexpr ui::Color32 kOfferedChip = ui::Color32::rgb(0x00EDFF);
constexpr ui::Color32 kOffChip = ui::Color32::rgb(0xA0A0AA);
constexpr ui::Color32 kBoxFill = ui::SURFACE_2;
constexpr ui::Color32 kBoxLine = ui::LINE_STRONG;

// The form's longer texts are constants because they are measured in plugins_page_layout and drawn
// in draw_plugin_form; two differing copies would wrap to different heights.
constexpr std::string_view kFormNote =
    "Saved in plain text in the workspace settings file and passed to every provider. Keep passwords and tokens in "
    "the plugin's own configuration instead.";
constexpr std::string_view kNameHelp =
    "Lower-case letters, digits, - and _. Tools appear to the model under this name.";
constexpr std::string_view kUrlLabel =
    "Web page address (for a page tab: a dev server, a dashboard, any site; leave the command empty)";
constexpr std::string_view kCommandLabel = "Command (program name on PATH, or a full path) for an MCP server plugin";
constexpr std::string_view kArgsLabel = "Arguments, one per line (no shell quoting)";
constexpr std::string_view kEnvLabel = "Environment variables, one KEY=value per line";
constexpr std::string_view kRescanHover =
    "Reads .polvane/tabs/*/tab.json in the workspace folder and registers or updates those tabs";
constexpr std::string_view kImportHover =
    "Adds the stdio servers listed in this workspace's .mcp.json (the file Claude Code reads)\n"
    "with their exact commands; none of them runs until you approve it on its card";
constexpr std::string_view kImportMoreHover =
    "Adds the stdio servers listed in this workspace's .mcp.json (the file Claude Code reads)\n"
    "and those of opencode.json (OpenCode's) and .codex/config.toml (Codex's),\n"
    "with their exact commands; none of them runs until you approve it on its card";
constexpr std::string_view kNoImportHover = "No .mcp.json in the workspace folder";
constexpr std::string_view kCheckHover = "Starts the plugin, lists its tools, stops it";
constexpr std::string_view kCheckWaitsHover = "Approve the plugin's launch first: a check runs its code";
constexpr std::string_view kTabHover =
    "For plugins that implement the polvane_panel tool; Check turns this on when it finds one";
constexpr std::string_view kPrivateHover =
    "Off: one process, started here, serves the tab and every agent's calls, and new agents get its tools through "
    "the quarryden server. On: every agent starts its own copy, with its own state.";

}  // namespace

// The mcp_json flag decides first, so without that file the answer is the "No .mcp.json" text even
// when more_server_files is true. That matches the import button, which is enabled by mcp_json
// alone.
std::string_view import_hover_text(bool mcp_json, bool more_server_files) {
    if (!mcp_json) return kNoImportHover;
    return more_server_files ? kImportMoreHover : kImportHover;
}

namespace {

// ---- measures of the current context

ImFont* default_font() {
    // Measures with the default font instead of the current window's, because the layout runs
    // before any window of the page is open. It needs an ImGui context with at least one font
    // loaded, since the fallback is the first font of the atlas.
    ImGuiIO& io = ImGui::GetIO();
    return io.FontDefault ? io.FontDefault : io.Fonts->Fonts[0];
}
float line_height() { return default_font()->FontSize; }
// The height ImGui gives a framed widget such as a button or checkbox: a 16 px font with 3 px
// vertical padding makes 22 px.
float row_height() { return line_height() + 2 * ImGui::GetStyle().FramePadding.y; }
float gap() { return ImGui::GetStyle().ItemSpacing.y; }
float text_width(std::string_view text) {
    ImFont* font = default_font();
    const ImVec2 size = font->CalcTextSizeA(font->FontSize, FLT_MAX, 0.0f, text.data(), text.data() + text.size());
    // Rounds up to whole pixels, so a label is never given less room than it needs: 40.2 becomes
    // 41, while an exact 40.0 stays 40.
    return std::floor(size.x + 0.99999f);
}
float wrapped_height(std::string_view text, float width) {
    ImFont* font = default_font();
    // ImGui treats a wrap width of zero or less as no wrapping, so a very narrow page would
    // measure as a single line. The floor of 1 keeps wrapping on.
    return font->CalcTextSizeA(font->FontSize, FLT_MAX, std::max(width, 1.0f), text.data(), text.data() + text.size())
        .y;
}
float button_width(std::string_view label) { return text_width(label) + 2 * ImGui::GetStyle().FramePadding.x; }
// Follows how ImGui builds a checkbox: a square as high as a frame, the inner spacing, then the
// label. RowFlow relies on this to know when the next control still fits.
float checkbox_width(std::string_view label) {
    return row_height() + ImGui::GetStyle().ItemInnerSpacing.x + text_width(label);
}
// Room for two lines of text plus one frame padding above and one below; the form draws its text
// areas at this same height.
float two_line_field() { return 2 * line_height() + 2 * ImGui::GetStyle().FramePadding.y; }

// Places controls left to right from `left`, on the next row when one does
// not fit before `right`.
class RowFlow {
public:
    // Holds the caller's y by reference and moves it down whenever a row wraps, so the caller
    // should not place anything else at y until finish() has run.
    RowFlow(float left, float right, float& y) : left_(left), right_(right), x_(left), y_(y) {}
    PlacedControl place(float width) {
        // The first test keeps a control wider than the whole row at the start of that row instead
        // of leaving an empty row above it. With left 12, right 200 and a spacing of 8, a 120 px
        // control sits at 12 and the next would start at 140; if that one is 90 px wide it would
        // end at 230, so it goes to 12 on the next row.
        if (x_ > left_ && x_ + width > right_) {
            y_ += row_height() + gap();
            x_ = left_;
        }
        PlacedControl placed{x_, y_, width, row_height()};
        x_ += width + ImGui::GetStyle().ItemSpacing.x;
        return placed;
    }
    // While controls are being placed, y stays at the top of the current row; this step moves it
    // below that row. Without it, whatever follows would be laid over the last controls.
    void finish() { y_ += row_height() + gap(); }

private:
    float left_, right_, x_;
    float& y_;
};

// Adds a wrapped text's block at `y`.
float block(float& y, std::string_view text, float width) {
    // Returns the offset where the text starts, while y itself moves on past the wrapped text and
    // one gap, ready for the next block.
    const float top = y;
    y += wrapped_height(text, width) + gap();
    return top;
}

// Takes y at the card's top and leaves it at the top of the next card. Vertical offsets count from
// the page's top and horizontal ones from the card's left edge. An offset is set only when its
// line has content, which is what draw_plugin_card tests before it reads that content.
PluginCardLayout card_layout(const PluginCardLines& card, float width, bool confirming, float& y) {
    PluginCardLayout c;
    c.top = y;
    const float inner = width - 2 * kBoxPadding;
    y += kBoxPadding;
    c.header = y;
    y += line_height() + gap();
    if (card.manifest) c.manifest = block(y, *card.manifest, inner);
    // The web page, command and environment rows are given exactly one line each, because they are
    // drawn without wrapping.
    if (card.web_page) {
        c.web_page = y;
        y += line_height() + gap();
    }
    if (card.command) {
        c.command = y;
        y += line_height() + gap();
    }
    if (card.env) {
        c.env = y;
        y += line_height() + gap();
    }
    // While a check runs, its text starts one line height plus 6 px further right to clear the
    // spinner, so it also wraps that much earlier. draw_plugin_check_progress uses the same
    // indent; with a 16 px font it is 22 px.
    if (card.check == PluginCardLines::Check::Checking)
        c.check = block(y, card.check_text, inner - line_height() - 6);  // after the spinner
    else if (card.check != PluginCardLines::Check::None)
        c.check = block(y, card.check_text, inner);
    if (card.panel_note) c.panel_note = block(y, *card.panel_note, inner);
    if (card.schema_note) c.schema_note = block(y, *card.schema_note, inner);
    if (card.consent != PluginCardLines::Consent::None) {
        c.consent = block(y, card.consent_text, inner);
        // The approve button gets a place only while consent is waiting. Drawing needs no second
        // test of the consent state, because an unset place means no button.
        if (card.consent == PluginCardLines::Consent::Waiting) {
            c.approve = PlacedControl{kBoxPadding, y, button_width(kApproveLabel), row_height()};
            y += row_height() + gap();
        }
    }
    if (!card.copies.empty()) c.copies = block(y, card.copies, inner);
    // The flow's limits are the card's inner edges, so on a narrow window the controls wrap inside
    // the box and the card grows taller.
    RowFlow flow(kBoxPadding, width - kBoxPadding, y);
    c.check_button = flow.place(button_width(kCheckLabel));
    c.offer = flow.place(checkbox_width(kOfferLabel));
    c.tab = flow.place(checkbox_width(kTabLabel));
    c.copy = flow.place(checkbox_width(kPrivateLabel));
    c.edit = flow.place(button_width(kEditLabel));
    // Setting keep here is also how draw_plugin_card_controls later learns that this card is
    // asking for confirmation.
    if (confirming) {
        c.question = flow.place(text_width(kRemoveQuestion)).left;
        c.remove = flow.place(button_width(kConfirmRemoveLabel));
        c.keep = flow.place(button_width(kKeepLabel));
    } else {
        c.remove = flow.place(button_width(kRemoveLabel));
    }
    flow.finish();
    // finish() has already added a gap after the last row, so it is taken off again. With a
    // padding of 12 and a gap of 4, y moves by 8 and the box ends exactly 12 px below the
    // controls.
    y += kBoxPadding - gap();
    c.bottom = y;
    // Added after bottom is stored, so the space between cards stays outside the box that is
    // painted.
    y += kCardGap;
    return c;
}

// ---- drawing

void text_at(ui::Vec2 at, std::string_view text, ui::Color32 color, float wrap_width = -1.0f) {
    // Draws at an absolute screen position, and leaves the text as ImGui's last item, which the
    // web page row depends on for hover and click tests.
    ImGui::SetCursorScreenPos(point(at));
    ImGui::PushStyleColor(ImGuiCol_Text, ImGui::ColorConvertU32ToFloat4(rgba(color)));
    // The wrap position is measured from the window's left edge, not the screen's, hence the
    // window-local cursor. A width of zero or less, the default included, leaves the text on one
    // line.
    if (wrap_width > 0) ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + wrap_width);
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    if (wrap_width > 0) ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
}

// The place is relative to origin, so one layout works at any scroll position. A click counts only
// if the button is enabled, whatever draw_button reports for a disabled one.
bool button_at(ui::Vec2 origin, const PlacedControl& place, std::string_view label, bool enabled,
               std::string_view hover = {}) {
    ImGui::SetCursorScreenPos(point({origin.x + place.left, origin.y + place.top}));
    const bool clicked = window::view::draw_button(label, enabled);
    window::view::draw_hover_text_below_item(hover);
    return clicked && enabled;
}

// Returns the new value only in the frame where the user toggles the box, and nothing in all other
// frames. ImGui works on a local copy, so the stored flag stays as it was until the resulting
// request is handled.
std::optional<bool> checkbox_at(ui::Vec2 origin, const PlacedControl& place, std::string_view label, bool value,
                                std::string_view hover = {}) {
    ImGui::SetCursorScreenPos(point({origin.x + place.left, origin.y + place.top}));
    bool shown = value;
    // ImGui expects a zero-terminated label, which a string_view does not promise, so the label is
    // copied first.
    const bool changed = ImGui::Checkbox(std::string(label).c_str(), &shown);
    window::view::draw_hover_text_below_item(hover);
    if (changed && shown != value) return shown;
    return std::nullopt;
}

// Mixes each channel by weight and rounds to the nearest step; amount should lie between 0 and 1
// so the result fits a byte. A channel of 255 over 40 at 0.22 gives 56.1 + 31.2 = 87.3, stored as
// 87. The result is fully opaque.
ui::Color32 blend(ui::Color32 over, ui::Color32 under, float amount) {
    auto mix = [&](std::uint8_t a, std::uint8_t b) {
        return static_cast<std::uint8_t>(std::lround(a * amount + b * (1.0f - amount)));
    };
    return ui::Color32{mix(over.r, under.r), mix(over.g, under.g), mix(over.b, under.b), 255};
}

// A chip: the symbol and word in the chip's colour over its fill; its right edge.
float chip_at(ui::Vec2 at, std::string_view symbol, std::string_view word, ui::Color32 color) {
    const std::string text = std::string(symbol) + " " + std::string(word);
    // The extra 12 px are 6 px of padding on each side of the text, matching the offset at which
    // the text is painted below.
    const float width = text_width(text) + 12.0f;
    // Painting on the draw list creates no ImGui item and leaves the cursor alone, so a chip
    // cannot be hovered or clicked; the returned right edge lets the caller line up the next one.
    ImDrawList& painter = *ImGui::GetWindowDrawList();
    painter.AddRectFilled(point({at.x, at.y - 1}), point({at.x + width, at.y + line_height() + 1}),
                          rgba(blend(color, kChipPanel, 0.22f)), 4.0f);
    painter.AddText(point({at.x + 6, at.y}), rgba(color), text.c_str());
    return at.x + width;
}

void spinner_at(ui::Vec2 at, double seconds) {
    const float radius = line_height() * 0.38f;
    const ImVec2 centre(at.x + radius + 1, at.y + line_height() / 2);
    // The arc turns 6 radians a second, a full turn in about 1.05 s. The remainder is taken in
    // double before narrowing, since a large count of seconds held as a float would lose its
    // fractions and the arc would jump.
    const float start = static_cast<float>(std::fmod(seconds * 6.0, 2 * 3.14159265));
    ImDrawList& painter = *ImGui::GetWindowDrawList();
    // An arc of 4.2 out of about 6.28 radians covers two thirds of the circle; the open third is
    // what makes the turning visible.
    painter.PathArcTo(centre, radius, start, start + 4.2f, 16);
    painter.PathStroke(rgba(ui::ACCENT_CYAN), 0, 2.0f);
}

// ImGui calls this when the text needs a buffer of another size. The user data must be the very
// string whose storage was passed as the buffer.
int grow_text(ImGuiInputTextCallbackData* data) {
    if (data->EventFlag == ImGuiInputTextFlags_CallbackResize) {
        auto* text = static_cast<std::string*>(data->UserData);
        text->resize(static_cast<std::size_t>(data->BufTextLen));
        // Resizing may move the string's storage, so ImGui has to be given the new address;
        // otherwise it would go on writing to freed memory.
        data->Buf = text->data();
    }
    return 0;
}

// A multi-line field of this size over a string of any length.
void text_area(const char* id, std::string& text, const char* hint, ImVec2 size) {
    // Leaves at least one spare character, so typing has room before the first resize. The size
    // passed below is the capacity plus one because ImGui counts the terminating zero, which a
    // string's capacity does not.
    text.reserve(text.size() + 1);
    // The internal InputTextEx is called because the public multi-line function takes no hint
    // text; this is what imgui_internal.h is included for.
    ImGui::InputTextEx(id, hint, text.data(), static_cast<int>(text.capacity() + 1), size,
                       ImGuiInputTextFlags{ImGuiInputTextFlags_Multiline} | ImGuiInputTextFlags_CallbackResize,
                       &grow_text, &text);
}

// "Name", its field and its help text.
void draw_plugin_form_name_row(ui::Vec2 origin, const PluginFormLayout& f, PluginForm& form, float inner) {
    const float left = origin.x + kBoxPadding;
    text_at({left, origin.y + f.name_label}, "Name", ui::TEXT_MUTED, inner);
    ImGui::SetCursorScreenPos(point({left, origin.y + f.name_field}));
    (void)ui::draw_text_field("##plugin-name", form.name, "mail", kNameFieldWidth);
    text_at({left, origin.y + f.name_help}, kNameHelp, ui::TEXT_MUTED, inner);
}

void draw_plugin_form_buttons(ui::Vec2 origin, const PluginFormLayout& f, std::vector<PluginsPageRequest>& requests) {
    if (button_at(origin, f.save, kSavePluginLabel, true)) requests.push_back(SaveFormRequest{});
    if (button_at(origin, f.cancel, kCancelLabel, true)) requests.push_back(CancelFormRequest{});
}

// Typing changes the form's strings directly, frame by frame, whereas saving and cancelling are
// only queued as requests for the caller.
void draw_plugin_form(ui::Vec2 origin, float width, const PluginFormLayout& f, PluginForm& form,
                      std::vector<PluginsPageRequest>& requests) {
    ImDrawList& painter = *ImGui::GetWindowDrawList();
    // The fill and the border go to the draw list before the texts and fields, because later
    // entries are painted over earlier ones.
    painter.AddRectFilled(point({origin.x, origin.y + f.top}), point({origin.x + width, origin.y + f.bottom}), rgba(kBoxFill),
                          4.0f);
    painter.AddRect(point({origin.x, origin.y + f.top}), point({origin.x + width, origin.y + f.bottom}), rgba(ui::ACCENT_VIOLET),
                    4.0f);
    const float left = origin.x + kBoxPadding;
    const float inner = width - 2 * kBoxPadding;
    // Labels wrap at the inner width, the same width at which plugins_page_layout measured them.
    auto label = [&](float y, std::string_view text) { text_at({left, origin.y + y}, text, ui::TEXT_MUTED, inner); };
    auto field = [&](float y, const char* id, std::string& text, const char* hint, float field_width) {
        ImGui::SetCursorScreenPos(point({left, origin.y + y}));
        (void)ui::draw_text_field(id, text, hint, field_width);
    };
    auto area = [&](float y, const char* id, std::string& text, const char* hint) {
        ImGui::SetCursorScreenPos(point({left, origin.y + y}));
        text_area(id, text, hint, {inner, two_line_field()});
    };
    text_at({left, origin.y + f.heading}, form.mode == PluginFormMode::Edit ? "Edit plugin" : "New plugin", ui::WHITE);
    draw_plugin_form_name_row(origin, f, form, inner);
    label(f.url_label, kUrlLabel);
    field(f.url_field, "##plugin-url", form.url, "http://127.0.0.1:5173", inner);
    label(f.command_label, kCommandLabel);
    field(f.command_field, "##plugin-command", form.command, "python3", inner);
    label(f.args_label, kArgsLabel);
    area(f.args_field, "##plugin-args", form.args, "/home/me/plugins/mail.py");
    label(f.env_label, kEnvLabel);
    area(f.env_field, "##plugin-env", form.env, "MAIL_FOLDER=/home/me/Mail");
    label(f.note, kFormNote);
    draw_plugin_form_buttons(origin, f, requests);
}

// The name and the chips after it.
void draw_plugin_card_header(ui::Vec2 at, const PluginCardLines& lines) {
    text_at(at, lines.name, ui::WHITE);
    // x moves right past each chip that is drawn, so without a tab chip the next one takes its
    // place. An offered plugin that is only a page gets neither of the last two chips, while one
    // that is not offered shows "off" in either case.
    float x = at.x + text_width(lines.name) + 10.0f;
    if (lines.tab_chip) x = chip_at({x, at.y}, "\xE2\x96\xA3", "tab", kTabChip) + 6.0f;
    // A page without a command has no tools to offer: no chip says it is offered.
    if (lines.offered && !lines.page_only)
        chip_at({x, at.y}, "\xE2\x97\x8F", "offered to new agents", kOfferedChip);
    else if (!lines.offered)
        chip_at({x, at.y}, "\xE2\x97\x8B", "off", kOffChip);
}

// "Web page" and the address as a link.
void draw_plugin_web_page_row(ui::Vec2 at, const std::string& address) {
    text_at(at, "Web page", ui::TEXT_MUTED);
    const ui::Vec2 link{at.x + text_width("Web page") + 8.0f, at.y};
    text_at(link, address, ui::ACCENT_CYAN);
    // The hover and click tests refer to the last item submitted, here the address text. Another
    // item drawn in between would take over the link's behaviour.
    if (ImGui::IsItemHovered()) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    // Only an http or https address is handed to the browser.
    if (ImGui::IsItemClicked()) (void)platform::open_in_browser(address);
}

// A spinner and "Starting the plugin… <n> s".
void draw_plugin_check_progress(ui::Vec2 at, std::string_view text, double seconds, float width) {
    spinner_at(at, seconds);
    text_at({at.x + line_height() + 6, at.y}, text, ui::TEXT, width - line_height() - 6);
}

// Labels and states come from the prepared lines, but the checkbox values come straight from the
// plugin. A toggled box therefore shows its old value again until the caller has applied the
// FlagRequest.
void draw_plugin_card_controls(ui::Vec2 origin, const PluginCardLayout& c, const PluginCardLines& lines,
                               const storage::WorkspacePlugin& plugin, std::vector<PluginsPageRequest>& requests) {
    // While consent is waiting, the hover text says to approve the launch first; otherwise it
    // describes what a check does.
    if (button_at(origin, c.check_button, kCheckLabel, lines.check_enabled,
                  lines.consent == PluginCardLines::Consent::Waiting ? kCheckWaitsHover : kCheckHover))
        requests.push_back(CheckRequest{plugin.id});
    if (auto v = checkbox_at(origin, c.offer, kOfferLabel, plugin.enabled))
        requests.push_back(FlagRequest{plugin.id, PluginFlag::Enabled, *v});
    if (auto v = checkbox_at(origin, c.tab, kTabLabel, plugin.panel, kTabHover))
        requests.push_back(FlagRequest{plugin.id, PluginFlag::Panel, *v});
    if (auto v = checkbox_at(origin, c.copy, kPrivateLabel, plugin.private_, kPrivateHover))
        requests.push_back(FlagRequest{plugin.id, PluginFlag::Private, *v});
    if (button_at(origin, c.edit, kEditLabel, true)) requests.push_back(EditRequest{plugin.id});
    if (c.keep) {
        // Plain text has no frame, so the frame padding is added to bring the question level with
        // the labels inside the buttons.
        text_at({origin.x + *c.question, origin.y + c.remove.top + ImGui::GetStyle().FramePadding.y}, kRemoveQuestion,
                kErrorRed);
        // The same slot serves two steps: "remove" sends RemoveRequest in the normal state, and
        // its confirming version sends ConfirmRemovalRequest. KeepRequest carries no id because it
        // answers the one removal that is pending.
        if (button_at(origin, c.remove, kConfirmRemoveLabel, true)) requests.push_back(ConfirmRemovalRequest{plugin.id});
        if (button_at(origin, *c.keep, kKeepLabel, true)) requests.push_back(KeepRequest{});
    } else if (button_at(origin, c.remove, kRemoveLabel, true)) {
        requests.push_back(RemoveRequest{plugin.id});
    }
}

// The layout and the lines must describe the same card from the same frame: each optional line is
// read without a test of its own, on the strength of its offset being set.
void draw_plugin_card(ui::Vec2 origin, float width, const PluginCardLayout& c, const PluginCardLines& lines,
                      const storage::WorkspacePlugin& plugin, double seconds, std::vector<PluginsPageRequest>& requests) {
    ImDrawList& painter = *ImGui::GetWindowDrawList();
    painter.AddRectFilled(point({origin.x, origin.y + c.top}), point({origin.x + width, origin.y + c.bottom}), rgba(kBoxFill),
                          4.0f);
    painter.AddRect(point({origin.x, origin.y + c.top}), point({origin.x + width, origin.y + c.bottom}), rgba(kBoxLine), 4.0f);
    const float left = origin.x + kBoxPadding;
    const float inner = width - 2 * kBoxPadding;
    auto at = [&](float y) { return ui::Vec2{left, origin.y + y}; };
    // Every control of the card is its plugin's: two cards' buttons never share an identity.
    ImGui::PushID(static_cast<int>(plugin.id));

    draw_plugin_card_header(at(c.header), lines);
    if (c.manifest) text_at(at(*c.manifest), *lines.manifest, ui::TEXT_MUTED, inner);
    if (c.web_page) draw_plugin_web_page_row(at(*c.web_page), *lines.web_page);
    if (c.command) {
        // A long command is cut off at the card's inner edge instead of running out of the box.
        // The last argument intersects this clip with the current one, so a card scrolled partly
        // out of view stays inside the scroll area.
        ImGui::PushClipRect(point({left, origin.y + *c.command}), point({left + inner, origin.y + *c.command + line_height()}),
                            true);
        text_at(at(*c.command), *lines.command, ui::TEXT);
        ImGui::PopClipRect();
    }
    if (c.env) text_at(at(*c.env), *lines.env, ui::TEXT_MUTED);
    if (c.check) {
        // The offset is set only when a check state other than None exists, so the None case just
        // completes the switch.
        switch (lines.check) {
            case PluginCardLines::Check::Checking:
                draw_plugin_check_progress(at(*c.check), lines.check_text, seconds, inner);
                break;
            case PluginCardLines::Check::Failed: text_at(at(*c.check), lines.check_text, kErrorRed, inner); break;
            case PluginCardLines::Check::Done: text_at(at(*c.check), lines.check_text, kStatusGreen, inner); break;
            case PluginCardLines::Check::None: break;
        }
    }
    if (c.panel_note) text_at(at(*c.panel_note), *lines.panel_note, ui::TEXT_MUTED, inner);
    if (c.schema_note) text_at(at(*c.schema_note), *lines.schema_note, ui::WARN_AMBER, inner);
    if (c.consent)
        text_at(at(*c.consent), lines.consent_text,
                lines.consent == PluginCardLines::Consent::Waiting ? ui::WARN_AMBER : ui::TEXT_MUTED, inner);
    if (c.approve && button_at(origin, *c.approve, kApproveLabel, true))
        requests.push_back(ApproveRequest{plugin.id});
    if (c.copies) text_at(at(*c.copies), lines.copies, ui::TEXT_MUTED, inner);
    draw_plugin_card_controls(origin, c, lines, plugin, requests);
    // Must be reached for every card; leaving the function early after PushID would carry this
    // plugin's id over into the cards that follow.
    ImGui::PopID();
}

// "Add plugin", "Rescan tab files" and "Import from .mcp.json", left to right.
void draw_plugins_page_actions(ui::Vec2 origin, const PluginsPageLayout& l, const PluginsPageInput& input,
                               std::vector<PluginsPageRequest>& requests) {
    // "Add plugin" is disabled while the form is open in either mode, so a half-filled form is not
    // replaced by a new one from this button.
    const bool form_open = input.page->form().mode != PluginFormMode::Closed;
    if (button_at(origin, l.add, kAddPluginLabel, !form_open)) requests.push_back(AddPluginRequest{});
    if (button_at(origin, l.rescan, kRescanLabel, true, kRescanHover)) requests.push_back(RescanRequest{});
    const std::string_view import_hover = import_hover_text(input.mcp_json, input.more_server_files);
    if (button_at(origin, l.import, kImportLabel, input.mcp_json, import_hover))
        requests.push_back(ImportRequest{});
}

}  // namespace

// Gives the width that all wrapping is based on. An area from 0 to 800 yields 18 to 772, so texts
// and cards are 754 px wide.
ui::Rect plugins_page_content(ui::Rect area) {
    // Clear of the scroll bar at the right edge.
    return {area.left + kMarginX, area.top + kMarginY, area.right - kMarginX - kScrollBarRoom, area.bottom - kMarginY};
}

// Walks down the page with one running y, in the order in which things appear. The result depends
// only on the width, the shape and ImGui's current font and style, so it can be worked out before
// a window is open.
PluginsPageLayout plugins_page_layout(float width, const PluginsPageShape& shape) {
    PluginsPageLayout l;
    l.width = width;
    float y = 0;
    l.heading = y;
    y += line_height() + gap();
    l.intro = block(y, kPluginsIntroText, width);
    l.permissions = block(y, kPermissionPromptsText, width);
    if (shape.note) l.note = block(y, *shape.note, width);
    // Empty error and status texts take no room at all, so the buttons and cards below move up
    // when a message goes away.
    if (!shape.error.empty()) l.error = block(y, shape.error, width);
    if (!shape.status.empty()) l.status = block(y, shape.status, width);
    y += kSpace;
    {
        // This row spans the full page width from 0, without the box padding used for the rows
        // inside the form and the cards.
        RowFlow flow(0, width, y);
        l.add = flow.place(button_width(kAddPluginLabel));
        l.rescan = flow.place(button_width(kRescanLabel));
        l.import = flow.place(button_width(kImportLabel));
        flow.finish();
    }
    if (shape.form != PluginFormMode::Closed) {
        // The form's blocks follow the order and the strings of draw_plugin_form: single-line
        // fields advance y by a row height and the two text areas by two_line_field.
        PluginFormLayout f;
        const float inner = width - 2 * kBoxPadding;
        f.top = y;
        f.field_left = kBoxPadding;
        y += kBoxPadding;
        f.heading = y;
        y += line_height() + gap();
        f.name_label = block(y, "Name", inner);
        f.name_field = y;
        y += row_height() + gap();
        f.name_help = block(y, kNameHelp, inner);
        f.url_label = block(y, kUrlLabel, inner);
        f.url_field = y;
        y += row_height() + gap();
        f.command_label = block(y, kCommandLabel, inner);
        f.command_field = y;
        y += row_height() + gap();
        f.args_label = block(y, kArgsLabel, inner);
        f.args_field = y;
        y += two_line_field() + gap();
        f.env_label = block(y, kEnvLabel, inner);
        f.env_field = y;
        y += two_line_field() + gap();
        f.note = block(y, kFormNote, inner);
        RowFlow flow(kBoxPadding, width - kBoxPadding, y);
        f.save = flow.place(button_width(kSavePluginLabel));
        f.cancel = flow.place(button_width(kCancelLabel));
        flow.finish();
        y += kBoxPadding - gap();
        f.bottom = y;
        y += kCardGap;
        l.form = f;
    }
    // The hint for an empty page gives way to the form as soon as it opens, even if no plugin
    // exists yet.
    if (shape.cards.empty() && shape.form == PluginFormMode::Closed) {
        y += kSpace;
        l.empty = block(y, kNoPluginsText, width);
    }
    // Cards are added in shape order, so index i names the same plugin in the shape, the layout
    // and the workspace. Only the card at removal_card gets the confirming row of controls.
    for (std::size_t i = 0; i < shape.cards.size(); ++i)
        l.cards.push_back(card_layout(shape.cards[i], width, shape.removal_card == i, y));
    // This is the full scroll height, including the gap after the last box; draw_plugins_page
    // places its closing item here.
    l.bottom = y;
    return l;
}

// Without a page or a workspace only the note is filled in. Otherwise there is exactly one card
// for each workspace plugin, in the same order.
PluginsPageShape plugins_page_shape(const PluginsPageInput& input) {
    PluginsPageShape shape;
    shape.note = input.note;
    if (!input.page || !input.workspace) return shape;
    shape.error = input.page->error();
    shape.status = input.page->status();
    shape.form = input.page->form().mode;
    for (std::size_t i = 0; i < input.workspace->plugins.size(); ++i) {
        const storage::WorkspacePlugin& plugin = input.workspace->plugins[i];
        // An entry in the page's checks wins, whatever its state. Failing that, a known tool
        // listing is presented as a finished check, and with neither the card gets a null state.
        auto check = input.page->checks().find(plugin.id);
        std::optional<PluginCheckState> listed;
        if (check == input.page->checks().end())
            if (auto found = input.listings.find(plugin.id); found != input.listings.end())
                listed = PluginCheckState{PluginCheckState::Kind::Done, input.now, {}, found->second};
        // The pointer may refer to the local listed value, which ends with this pass of the loop,
        // so the state has to be turned into card lines before then and must not be kept.
        const PluginCheckState* state = check != input.page->checks().end() ? &check->second
                                        : listed                             ? &*listed
                                                                             : nullptr;
        shape.cards.push_back(plugin_card_lines(plugin, state, input.now));
        if (input.page->pending_removal() == plugin.id) shape.removal_card = i;
    }
    return shape;
}

// Draws one frame of the page and returns the requests in the order the controls were drawn.
// Without a workspace, a page or a form it draws nothing and returns an empty list. Shape and
// layout are rebuilt on every call, so a resized window or a changed text takes effect at once.
std::vector<PluginsPageRequest> draw_plugins_page(ui::Frame& frame, ui::Rect area, const PluginsPageInput& input) {
    (void)frame;
    std::vector<PluginsPageRequest> requests;
    if (!input.workspace || !input.page || !input.form) return requests;
    const ui::Rect content = plugins_page_content(area);
    const PluginsPageShape shape = plugins_page_shape(input);
    const PluginsPageLayout l = plugins_page_layout(content.width(), shape);

    window::view::PanelWindow panel("##plugins-page", area, ImVec2(kMarginX, kMarginY));
    // Painted on the panel's own draw list, before the child opens; the child is created without a
    // background so this colour shows through.
    ImGui::GetWindowDrawList()->AddRectFilled(point({area.left, area.top}), point({area.right, area.bottom}),
                                              rgba(ui::SURFACE_1));
    // A size of zero fills the space left in the panel. EndChild is needed whatever BeginChild
    // returns, so the result is not tested.
    ImGui::BeginChild("##plugins-page-scroll", ImVec2(0, 0), false, ImGuiWindowFlags_NoBackground);
    // The child's starting cursor already includes the scroll offset. Taking the origin from it is
    // what makes everything drawn at origin plus offset scroll together.
    const ImVec2 start = ImGui::GetCursorScreenPos();
    const ui::Vec2 origin{start.x, start.y};
    const float width = content.width();

    text_at({origin.x, origin.y + l.heading}, "Plugins", ui::WHITE);
    text_at({origin.x, origin.y + l.intro}, kPluginsIntroText, ui::TEXT, width);
    text_at({origin.x, origin.y + l.permissions}, kPermissionPromptsText, ui::TEXT_MUTED, width);
    if (l.note) text_at({origin.x, origin.y + *l.note}, *shape.note, ui::ACCENT_CYAN, width);
    if (l.error) text_at({origin.x, origin.y + *l.error}, shape.error, kErrorRed, width);
    if (l.status) text_at({origin.x, origin.y + *l.status}, shape.status, kStatusGreen, width);

    draw_plugins_page_actions(origin, l, input, requests);

    if (l.form) draw_plugin_form(origin, width, *l.form, *input.form, requests);
    if (l.empty) text_at({origin.x, origin.y + *l.empty}, kNoPluginsText, ui::TEXT_MUTED, width);

    // Only the spinner uses this value; it stays a double so that its fractions survive until the
    // angle is computed.
    const double seconds = std::chrono::duration<double>(input.now.time_since_epoch()).count();
    // The cards were built from this same plugin list, so equal indexes belong together; the
    // double bound keeps every access within both lists.
    for (std::size_t i = 0; i < l.cards.size() && i < input.workspace->plugins.size(); ++i)
        draw_plugin_card(origin, width, l.cards[i], shape.cards[i], input.workspace->plugins[i], seconds, requests);

    // The scrolled height: the last card's foot.
    ImGui::SetCursorScreenPos(point({origin.x, origin.y + l.bottom}));
    // Moving the cursor alone does not reliably extend the scroll range; submitting a small item
    // at that point does, so the gap below the last box can be scrolled into view.
    ImGui::Dummy(ImVec2(1, 1));
    ImGui::EndChild();
    return requests;
}

}  // namespace vantoril::plugins::view
