/*
 * Draws a plugin's page tab in two steps: the toolbar first collects what was clicked or typed
 * into a PageToolbarRequests, then draw_plugin_page_tab acts on it through PageTabs. That order
 * matters, because the page may only be opened by the second step, so the toolbar has to cope with
 * a tab that does not exist yet. The page is placed below whatever the toolbar and status lines
 * took up in this frame. A refresh is the one request handed back to the caller, in
 * PageTabOutcome.
 */
#include "features/plugins/view/page_tab_view.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>

#include "platform/browser.h"
#include "ui/fonts.h"
#include "ui/frame.h"
#include "ui/palette.h"

namespace vantoril::plugins::view {
namespace page_toolbar {

constexpr ui::Color32 kLightRed{255, 128, 128, 255};

ImVec4 vec4(ui::Color32 c) { return ImGui::ColorConvertU32ToFloat4(ui::to_toolkit_color(c)); }

// Draws text at an exact size whatever the window's scale is. GetFontSize already includes that
// scale, so it cancels out: for a 16-point font and size 17, a scale of 1 gives 17 / 16, and a
// scale of 2 gives 2 * 17 / 32, the same factor. The old scale is put back at the end, or all
// later text in the window would change size.
void sized_text(ui::Frame& frame, std::string_view text, float size, ui::Color32 color) {
    ImFont* font = frame.fonts().font(ui::FontFamily::Proportional, size);
    ImGui::PushFont(font ? font : ImGui::GetFont());
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    const float saved = window->FontWindowScale;
    ImGui::SetWindowFontScale(saved * size / ImGui::GetFontSize());
    ImGui::PushStyleColor(ImGuiCol_Text, vec4(color));
    ImGui::PushTextWrapPos(0.0f);
    // Unformatted, so a percent sign in a title or an error is shown as it is.
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
    ImGui::SetWindowFontScale(saved);
    ImGui::PopFont();
}

// Adds to `pressed` without clearing it, so one click among several buttons is kept.
bool button(const char* label, const char* hover, PageToolbarRequests& requests) {
    const bool clicked = ImGui::Button(label);
    if (hover && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", hover);
    requests.pressed = requests.pressed || clicked;
    return clicked;
}

void spinner(ui::Frame& frame) {
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const float t = static_cast<float>(ImGui::GetTime());
    // The arc spans 4.2 radians, about two thirds of a circle, and turns 6 radians a second, so
    // one turn takes just over a second.
    ImGui::GetWindowDrawList()->PathArcTo(ImVec2(at.x + 8.0f, at.y + 8.0f), 6.0f, t * 6.0f, t * 6.0f + 4.2f, 16);
    ImGui::GetWindowDrawList()->PathStroke(ui::to_toolkit_color(ui::TEXT), 0, 2.0f);
    // Drawing on the list moves no cursor; the dummy reserves the 16-point square the arc was
    // painted in.
    ImGui::Dummy(ImVec2(16.0f, 16.0f));
    // Asks for another frame, as the arc moves only when it is redrawn.
    frame.repaint().request_now();
}

}  // namespace page_toolbar

using namespace page_toolbar;

PageToolbarRequests draw_plugin_page_toolbar(ui::Frame& frame, const PageTabInput& input, PageTab* tab) {
    PageToolbarRequests requests;
    ImGui::AlignTextToFramePadding();
    sized_text(frame, input.title, 17.0f, ui::TEXT);
    if (input.busy) {
        ImGui::SameLine();
        spinner(frame);
    }
    ImGui::SameLine();
    // A page made by the plugin has no address, so none of the navigation requests can be set for
    // it.
    if (input.target.kind == PageTarget::Kind::Html) {
        requests.refresh = button("Refresh", "Asks the plugin for its page again", requests);
        return requests;
    }
    requests.back = button("\xE2\x86\x90", "Back", requests);  // ←
    ImGui::SameLine();
    requests.forward = button("\xE2\x86\x92", "Forward", requests);  // →
    ImGui::SameLine();
    requests.reload = button("\xE2\x86\xBB", "Reload", requests);  // ↻
    ImGui::SameLine();

    const ImGuiStyle& style = ImGui::GetStyle();
    auto width_of = [&](const char* label) { return ImGui::CalcTextSize(label).x + style.FramePadding.x * 2.0f; };
    // The widths are worked out before anything is drawn, as the field has to know what the
    // buttons after it will need. They must match the labels used below.
    const float refresh_width = input.from_plugin ? width_of("Refresh") + style.ItemSpacing.x : 0.0f;
    const float buttons = width_of("Go") + width_of("Open in browser") + 2.0f * style.ItemSpacing.x + refresh_width;
    const PageAddressRow row = page_address_row(
        ImGui::GetContentRegionAvail().x, ImGui::GetWindowContentRegionMax().x - ImGui::GetWindowContentRegionMin().x,
        buttons);
    // The SameLine above let the width beside the arrows be measured; this ends that line after
    // all.
    if (row.own_line) ImGui::NewLine();
    const float field = row.field;
    std::string text = tab ? tab->address : input.target.text;
    char buffer[4096];
    // At most 4095 bytes of the address fit, leaving one for the closing zero.
    const std::size_t size = std::min(text.size(), sizeof buffer - 1);
    std::copy_n(text.data(), size, buffer);
    buffer[size] = '\0';
    ImGui::SetNextItemWidth(field);
    // Enter confirms in the frame it is pressed.
    const bool entered = ImGui::InputTextWithHint("##page-address", "https://", buffer, sizeof buffer,
                                                  ImGuiInputTextFlags_EnterReturnsTrue);
    // This and the click check refer to the last item drawn, so they must directly follow the
    // input field.
    const bool editing = ImGui::IsItemActive();
    requests.pressed = requests.pressed || ImGui::IsItemClicked();
    // Without an open tab there is nowhere to keep the draft, and the next frame starts from the
    // target's address again.
    if (tab) {
        tab->address = buffer;
        tab->editing = editing;
    }
    if (!row.buttons_below) ImGui::SameLine();
    // Drawn into its own variable, so that pressing Enter cannot skip the button through a
    // short-circuited condition.
    const bool go = button("Go", nullptr, requests);
    if (go || entered) requests.navigate_to = std::string(buffer);
    ImGui::SameLine();
    requests.open_in_browser = button("Open in browser", "Opens the current address in your own browser", requests);
    if (input.from_plugin) {
        ImGui::SameLine();
        requests.refresh = button("Refresh", "Asks the plugin for its page again", requests);
    }
    return requests;
}

// With buttons of 250: beside 400 gives a field of 150 next to the title; beside 300 leaves 50, so
// a line of 600 gives its own line and a field of 350; a line of 300 also leaves 50, so the field
// takes all 300 and the buttons go below.
PageAddressRow page_address_row(float beside, float line, float buttons) {
    constexpr float kLeast = 120.0f;
    if (beside - buttons >= kLeast) return {false, false, beside - buttons};
    if (line - buttons >= kLeast) return {true, false, line - buttons};
    return {true, true, std::max(line, kLeast)};
}

PageTabOutcome draw_plugin_page_tab(ui::Frame& frame, ui::Rect area, PageTabs& pages, PageNavigations& navigations,
                                    const PageTabInput& input) {
    PageTabOutcome outcome;
    PageTab* existing = pages.find(input.key);
    const PageToolbarRequests requests = draw_plugin_page_toolbar(frame, input, existing);
    if (!input.error.empty()) sized_text(frame, input.error, 13.0f, kLightRed);
    if (existing && !existing->status.empty()) sized_text(frame, existing->status, 11.0f, ui::TEXT_MUTED);
    // A click anywhere in the program's window takes the keyboard back from
    // the page (clicks in the page never reach it).
    if (requests.pressed || ImGui::IsMouseClicked(ImGuiMouseButton_Left)) pages.release_keyboard();

    auto opened = pages.open(input.key, input.target);
    const ImVec2 at = ImGui::GetCursorScreenPos();
    // Without a page the other requests are dropped, but a waiting navigation stays in the map for
    // a later frame.
    if (!opened.ok()) {
        ImGui::SetCursorScreenPos(ImVec2(at.x + 8.0f, at.y + 8.0f));
        sized_text(frame, opened.error(), 13.0f, kLightRed);
        if (requests.refresh) outcome.refresh = true;
        return outcome;
    }
    if (auto waiting = navigations.find(input.key); waiting != navigations.end()) {
        // Copied before the erase destroys it. Erasing first means an address is tried once, not
        // again in each frame after a failure.
        const std::string address = waiting->second;
        navigations.erase(waiting);
        if (auto navigated = pages.navigate(input.key, address); !navigated.ok())
            if (PageTab* tab = pages.find(input.key)) tab->status = navigated.error();
    }
    PageBounds bounds;
    bounds.x = static_cast<int>(std::floor(at.x));
    bounds.y = static_cast<int>(std::floor(at.y));
    // Measured from the unrounded cursor, keeping 18 points free at the right and 14 at the
    // bottom: a cursor at 100.6 and a right edge of 900 give x 100 and width 781.
    bounds.width = static_cast<int>(std::floor(area.right - 18.0f - at.x));
    bounds.height = static_cast<int>(std::floor(area.bottom - 14.0f - at.y));
    pages.place(input.key, bounds);

    if (requests.back) pages.back(input.key);
    if (requests.forward) pages.forward(input.key);
    if (requests.reload) pages.reload(input.key);
    if (requests.refresh) outcome.refresh = true;
    // Text that yields no address is ignored. A failure goes into the tab's status, which is drawn
    // further up and so appears in the next frame.
    if (requests.navigate_to)
        if (auto address = typed_page_address(*requests.navigate_to))
            if (auto navigated = pages.navigate(input.key, *address); !navigated.ok())
                if (PageTab* tab = pages.find(input.key)) tab->status = navigated.error();
    if (requests.open_in_browser)
        if (PageTab* tab = pages.find(input.key)) {
            // Before the page has reported an address of its own, the one it was opened with is
            // used.
            const std::string address = tab->current.empty() ? tab->target.text : tab->current;
            // Only web addresses leave for the browser.
            if (!address.empty() && browser_may_open(address)) (void)platform::open_in_browser(address);
        }
    return outcome;
}

}  // namespace vantoril::plugins::view
