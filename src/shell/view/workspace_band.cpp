#include "shell/view/workspace_band.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "ui/chrome.h"
#include "ui/frame.h"
#include "ui/palette.h"
#include "ui/panel.h"
#include "ui/widgets.h"

#include <imgui.h>

namespace vantoril::window::view {
namespace {

constexpr float kCrumbGap = 10.0f;
constexpr float kCrumbHeight = 18.0f;  // a text action button's height

}  // namespace

BandChoice draw_workspace_band(ui::Frame& frame, const WorkspaceBand& band, const BandModel& model) {
    frame.begin_widgets();
    const std::string_view name = model.page_title ? *model.page_title : std::string_view(model.workspace_name);
    std::vector<ViewTab> tabs;
    if (!model.page_title) tabs = build_view_tabs(model.named_tabs, model.highlight, model.current, model.extra_tabs);
    std::vector<ui::ViewTabEntry> entries = view_tab_entries(tabs);
    const std::vector<SettingsPageTab> pages = model.settings_page ? settings_page_tabs(*model.settings_page)
                                                                   : std::vector<SettingsPageTab>{};
    for (const SettingsPageTab& page : pages) entries.push_back({page.label, ui::ViewTabIcon::Extra, ui::ACCENT_CYAN, page.selected});
    // Only as wide as the strip, so that the title bar's controls beyond it stay reachable.
    // Whole points: the toolkit rounds window sizes down.
    const float strip = std::ceil(ui::view_tab_strip_width(frame, name, entries));
    float crumb = 0.0f;
    if (model.crumb) {
        const float text = ImGui::CalcTextSize(model.crumb->data(), model.crumb->data() + model.crumb->size()).x +
                           ImGui::CalcTextSize(kCrumbCampus.data(), kCrumbCampus.data() + kCrumbCampus.size()).x;
        crumb = std::ceil(kCrumbGap * 3.0f + text + 8.0f);
    }
    const float width = std::min(strip + crumb, band.rect.width());
    PanelWindow panel("##workspace-band", {band.rect.left, band.rect.top, band.rect.left + width, band.rect.bottom},
                      ImVec2(0, 0), 0, PanelLayer::AbovePanels);
    BandChoice choice;
    choice.right = band.rect.left + width;
    auto clicked = ui::draw_view_tab_strip(frame, name, entries);
    if (model.crumb) {
        // After the tabs, on the band's middle line.
        ImGui::SetCursorScreenPos(ImVec2(band.rect.left + strip + kCrumbGap,
                                         band.rect.top + (band.rect.height() - kCrumbHeight) * 0.5f));
        // Shown as the active section; a click on it does nothing.
        (void)ui::draw_text_action_button(frame, *model.crumb, kCrumbSectionColor, true, true);
        ImGui::SameLine(0.0f, kCrumbGap);
        choice.campus = ui::draw_text_action_button(frame, kCrumbCampus, kCrumbCampusColor, false, true).clicked;
    }
    if (!clicked) return choice;
    if (*clicked < tabs.size()) choice.view = tabs[*clicked].view;
    else choice.page = pages[*clicked - tabs.size()].page;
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
