/*
 * Lays out the row above a console and the block of provider diagnostics, in immediate mode,
 * keeping no state between frames. The toolbar measures the layout controls and the toggle first,
 * gives the status text what is left, and then draws the three side by side. Clicks on the toggle
 * come back as a return value, so the caller owns the open flag and passes it in again next frame.
 * One state label function words both the toggle's hover text and the block's heading.
 */
#include "desks/view/console_toolbar.h"

#include <fmt/format.h>
#include <imgui.h>

#include <algorithm>
#include <string>

#include "base/text.h"
#include "ui/frame.h"
#include "ui/palette.h"
#include "desks/view/console_transcript.h"
#include "ui/panel.h"

namespace vantoril::window::view {
namespace {

constexpr float kDiagnosticsMaxHeight = 120.0f;

// A label of one row in the proportional font at `size`, one item.
void size_label(ui::Frame& frame, std::string_view text, float size, ui::Color32 color, float width = -1.0f) {
    const ui::Galley galley = layout_line(frame, text, size, color, width);
    // Read before the Dummy, which moves the cursor on. The painted text is no item itself, so the
    // Dummy is what later hover tests meet.
    const ImVec2 at = ImGui::GetCursorScreenPos();
    // A given width is taken whole even for a short text, so the items to the right stay put while
    // the status changes. Without one the item is as wide as the text.
    ImGui::Dummy(ImVec2(width > 0 ? width : galley.size.x, std::max(galley.size.y, 1.0f)));
    ui::paint_galley(*ImGui::GetWindowDrawList(), {at.x, at.y}, galley, frame.fonts());
}

}  // namespace

bool draw_diagnostics_toggle(DiagnosticsState state, bool open) {
    // An accent action label, shown pressed while the diagnostics are open.
    ImGui::PushStyleColor(ImGuiCol_Text, col(ui::ACCENT_CYAN));
    ImGui::PushStyleColor(ImGuiCol_Button, open ? ImGui::GetStyleColorVec4(ImGuiCol_ButtonActive) : ImVec4(0, 0, 0, 0));
    const bool clicked = ImGui::SmallButton(open ? "\u25a3 diag" : "\u25a2 diag");
    ImGui::PopStyleColor(2);
    // Asked here because the Dummy below becomes the last item; the later test then covers the
    // mark, and hovering either shows the state.
    const bool hovered = ImGui::IsItemHovered();
    ImGui::SameLine();
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const float height = ImGui::GetFrameHeight();
    ImGui::Dummy(ImVec2(kDiagnosticsMarkWidth, height));
    const ImVec2 centre(at.x + kDiagnosticsMarkWidth / 2, at.y + height / 2);
    ImDrawList& painter = *ImGui::GetWindowDrawList();
    if (state == DiagnosticsState::OutputAvailable) {
        painter.AddCircleFilled(centre, 3.0f, col(ui::OK_GREEN), 12);
    } else if (state == DiagnosticsState::ErrorReported) {
        painter.AddRectFilled(ImVec2(centre.x - 3.0f, centre.y - 3.0f), ImVec2(centre.x + 3.0f, centre.y + 3.0f),
                              col(ui::ERROR_ROSE));
    }
    if (hovered || ImGui::IsItemHovered())
        ImGui::SetTooltip("%s", fmt::format("Private provider diagnostics \u00B7 {}", diagnostics_state_label(state)).c_str());
    return clicked;
}

std::string_view diagnostics_state_label(DiagnosticsState state) {
    switch (state) {
    case DiagnosticsState::ErrorReported: return "error reported";
    case DiagnosticsState::OutputAvailable: return "output available";
    case DiagnosticsState::NothingReceived: return "nothing received yet";
    }
    // Reached by a value outside the enumerators. With no default case, the compiler can still
    // warn about an enumerator the switch lacks.
    return "nothing received yet";
}

float console_status_region_width(float available, float controls) {
    // The controls keep the width they draw at when that is over 210, so the
    // diag toggle never leaves the panel.
    return std::max(available - std::max(controls, 210.0f), 64.0f);
}

bool draw_console_toolbar(ui::Frame& frame, std::string_view status_text, conversation::StructuredConsole& console,
                          DiagnosticsState state, bool diagnostics_open, bool status_on_hover) {
    ImGui::PushID("console-toolbar");
    // Pushed before anything is measured: the widths below read the spacing from the style, so
    // they count the same gaps of 9 that the row is drawn with.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(9.0f, 4.0f));
    const float row_top = ImGui::GetCursorPosY();
    // Has to match the label in draw_diagnostics_toggle, or the width kept for the toggle no
    // longer fits it.
    const char* toggle = diagnostics_open ? "\u25a3 diag" : "\u25a2 diag";
    const ImGuiStyle& style = ImGui::GetStyle();
    // The two spacings are the gaps on either side of the layout controls, the third is the one
    // before the mark. A small button keeps its horizontal frame padding, hence two of those.
    const float controls = console_layout_controls_width(console) + 2.0f * style.ItemSpacing.x +
                           ImGui::CalcTextSize(toggle).x + 2.0f * style.FramePadding.x + style.ItemSpacing.x +
                           kDiagnosticsMarkWidth;
    const float width = console_status_region_width(ImGui::GetContentRegionAvail().x, controls);
    ImGui::BeginGroup();
    size_label(frame, status_text, 11.5f, ui::TEXT_MUTED, width);
    ImGui::EndGroup();
    // EndGroup makes the whole status region the last item. The view may lack a terminating zero,
    // so it is copied for the tooltip.
    if (status_on_hover && ImGui::IsItemHovered())
        ImGui::SetTooltip("%s", std::string(status_text).c_str());
    ImGui::SameLine();
    ImGui::BeginGroup();
    draw_console_layout_controls(console, frame);
    ImGui::EndGroup();
    ImGui::SameLine();
    const bool toggled = draw_diagnostics_toggle(state, diagnostics_open);
    // The row is at least 18 points high.
    const float used = ImGui::GetCursorPosY() - row_top;
    // The filler brings its own spacing of 4: with 10 used it is 4 high, and 10 + 4 + 4 makes 18.
    if (used < 18.0f) ImGui::Dummy(ImVec2(0.0f, 18.0f - used - 4.0f));
    ImGui::PopStyleVar();
    ImGui::PopID();
    return toggled;
}

void draw_provider_diagnostics(ui::Frame& frame, DiagnosticsState state, std::string_view text) {
    const std::string heading = fmt::format("Private provider diagnostics \u00B7 {}", diagnostics_state_label(state));
    size_label(frame, heading, 10.5f, ui::TEXT_MUTED);
    const bool blank = base::is_blank(text);
    // Colour codes of the provider's log lines are not shown as text.
    const std::string shown = blank ? std::string("No provider stderr received.") : base::strip_terminal_escapes(text);
    const float width = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
    const ImGuiStyle& style = ImGui::GetStyle();
    // Measured at a wrap width so that a short text gets a low block; a long one stops at the
    // maximum height and scrolls.
    const float text_height =
        ImGui::CalcTextSize(shown.c_str(), nullptr, false, width - 2.0f * style.WindowPadding.x).y;
    const float height = std::min(text_height + 2.0f * style.WindowPadding.y, kDiagnosticsMaxHeight);
    const char* id = "provider-diagnostics";
    if (ImGui::BeginChild(id, ImVec2(width, height), false)) {
        ImGui::PushTextWrapPos(0.0f);
        ImGui::TextUnformatted(shown.c_str(), shown.c_str() + shown.size());
        ImGui::PopTextWrapPos();
    }
    // Called whatever BeginChild returned, as the toolkit requires.
    ImGui::EndChild();
    ImGui::PushID(id);
    // The text as stored, blanks included.
    if (ImGui::Button("Copy diagnostics")) ImGui::SetClipboardText(std::string(text).c_str());
    ImGui::PopID();
}

}  // namespace vantoril::window::view
