#include "shell/view/workspace_band.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <vector>

#include "ui/chrome.h"
#include "ui/frame.h"
#include "ui/palette.h"
#include "ui/panel.h"
#include "core/text_fit.h"
#include "ui/widgets.h"

#include <imgui.h>

namespace vantoril::window::view {
namespace {

constexpr float kCrumbGap = 9.0f;
constexpr float kCrumbHeight = 18.0f;  // a text action button's height
constexpr float kCrumbDivider = 1.0f;  // the thin line between the tabs and the crumb
constexpr float kCrumbDividerReach = 6.0f;  // above and below the band's middle line

struct BandStrip {
    std::string_view name;
    std::vector<ViewTab> tabs;
    std::vector<ui::ViewTabEntry> entries;
};

BandStrip band_strip(const BandModel& model) {
    BandStrip out;
    out.name = model.workspace_name;
    out.tabs = build_view_tabs(model.named_tabs, model.highlight, model.current, model.extra_tabs);
    out.entries = view_tab_entries(out.tabs);
    return out;
}

// The divider, the section's name and "← campus" after the tabs.
float crumb_width(const BandModel& model) {
    if (!model.crumb) return 0.0f;
    const float text = ImGui::CalcTextSize(model.crumb->data(), model.crumb->data() + model.crumb->size()).x +
                       ImGui::CalcTextSize(kCrumbCampus.data(), kCrumbCampus.data() + kCrumbCampus.size()).x;
    return std::ceil(kCrumbGap * 4.0f + kCrumbDivider + text + 8.0f);
}
// The divider and "← campus" alone.
float campus_crumb_width() {
    return std::ceil(kCrumbGap * 3.0f + kCrumbDivider +
                     ImGui::CalcTextSize(kCrumbCampus.data(), kCrumbCampus.data() + kCrumbCampus.size()).x + 4.0f);
}

}  // namespace

CrumbShown crumb_shown(float room, float whole, float campus_only) {
    if (whole <= room) return CrumbShown::Whole;
    if (campus_only <= room) return CrumbShown::CampusOnly;
    return CrumbShown::None;
}

float workspace_band_strip_width(ui::Frame& frame, const BandModel& model) {
    const BandStrip strip = band_strip(model);
    return ui::view_tab_strip_width(frame, strip.name, strip.entries) + crumb_width(model);
}

BandChoice draw_workspace_band(ui::Frame& frame, const WorkspaceBand& band, const BandModel& model) {
    frame.begin_widgets();
    const BandStrip strip = band_strip(model);
    std::string_view name = strip.name;
    const std::vector<ViewTab>& tabs = strip.tabs;
    const std::vector<ui::ViewTabEntry>& entries = strip.entries;
    // A long name gives way to the title bar's controls; the tabs keep their size.
    std::string fitted;
    if (model.right_limit && band.rect.left + ui::view_tab_strip_width(frame, name, entries) > *model.right_limit) {
        const float room = *model.right_limit - band.rect.left - ui::view_tab_strip_width(frame, "", entries);
        fitted = fit_text(name, std::max(room, 0.0f), [&](std::string_view t) {
            return layout_line(frame, t, ui::kTitlePlateNameSize, ui::TEXT).size.x;
        });
        name = fitted;
    }
    // Only as wide as the strip, so that the title bar's controls beyond it stay reachable.
    // Whole points: the toolkit rounds window sizes down.
    const float tabs_width = std::ceil(ui::view_tab_strip_width(frame, name, entries));
    // The crumb never runs under the title bar's controls: its section's name
    // goes first, then the way back.
    const float room = model.right_limit ? *model.right_limit - band.rect.left - tabs_width : FLT_MAX;
    const CrumbShown shown = model.crumb ? crumb_shown(room, crumb_width(model), campus_crumb_width()) : CrumbShown::None;
    const float crumb = shown == CrumbShown::Whole ? crumb_width(model) : shown == CrumbShown::CampusOnly ? campus_crumb_width() : 0.0f;
    const float width = std::min(tabs_width + crumb, band.rect.width());
    PanelWindow panel("##workspace-band", {band.rect.left, band.rect.top, band.rect.left + width, band.rect.bottom},
                      ImVec2(0, 0), 0, PanelLayer::AbovePanels);
    BandChoice choice;
    choice.right = band.rect.left + width;
    auto clicked = ui::draw_view_tab_strip(frame, name, entries);
    // The settings pages' navigation row is this crumb in the band itself,
    // not a strip of its own behind a 40-point lead: the tabs stay where
    // they are when a settings page opens, and the crumb keeps the bar's
    // 9-point gaps after them (a 40-point lead would break both).
    if (shown != CrumbShown::None) {
        // After the tabs, on the band's middle line: first the divider.
        const float middle = band.rect.top + band.rect.height() * 0.5f;
        const float divider = band.rect.left + tabs_width + kCrumbGap;
        ui::stroke_line(*ImGui::GetWindowDrawList(), {divider + kCrumbDivider * 0.5f, middle - kCrumbDividerReach},
                        {divider + kCrumbDivider * 0.5f, middle + kCrumbDividerReach}, ui::LINE, 1.0f);
        ImGui::SetCursorScreenPos(
            ImVec2(divider + kCrumbDivider + kCrumbGap, band.rect.top + (band.rect.height() - kCrumbHeight) * 0.5f));
        if (shown == CrumbShown::Whole) {
            // Shown as the active section; a click on it does nothing. Drawn
            // enabled, since a disabled label is grey and not in the accent.
            (void)ui::draw_text_action_button(frame, *model.crumb, kCrumbSectionColor, true, true);
            ImGui::SameLine(0.0f, kCrumbGap);
        }
        choice.campus = ui::draw_text_action_button(frame, kCrumbCampus, kCrumbCampusColor, false, true).clicked;
    }
    if (clicked && *clicked < tabs.size()) choice.view = tabs[*clicked].view;
    return choice;
}

TitleDragActions draw_title_drag_area(ui::Frame& frame, ui::Rect free_area) {
    const ui::Rect handle{free_area.left + 1.0f, free_area.top, free_area.right - 1.0f, free_area.bottom};
    TitleDragActions actions;
    if (handle.width() < kTitleDragMinimumWidth) return actions;
    frame.begin_widgets();
    // Over the title bar's own panel, never raised over a window that opened on the bar later.
    PanelWindow panel("##title-drag", handle, ImVec2(0, 0), ImGuiWindowFlags_NoBringToFrontOnFocus,
                      PanelLayer::AbovePanels);
    ImGui::SetCursorScreenPos(ImVec2(handle.left, handle.top));
    ImGui::InvisibleButton("title-drag", ImVec2(handle.width(), handle.height()));
    if (ImGui::IsItemHovered() && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) actions.toggle_maximized = true;
    // One move per press: it starts when the press becomes a drag.
    ImGuiStorage& storage = *ImGui::GetStateStorage();
    const ImGuiID moving = ImGui::GetItemID();
    bool started = ImGui::IsItemActive() && storage.GetBool(moving, false);
    if (ImGui::IsItemActive() && !started && ImGui::IsMouseDragging(ImGuiMouseButton_Left)) {
        actions.start_move = true;
        started = true;
    }
    storage.SetBool(moving, started);
    return actions;
}

}  // namespace vantoril::window::view
