#include "shell/view/workspace_band.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "ui/chrome.h"
#include "ui/frame.h"
#include "ui/palette.h"
#include "ui/panel.h"

namespace vantoril::window::view {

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
    const float width = std::min(std::ceil(ui::view_tab_strip_width(frame, name, entries)), band.rect.width());
    PanelWindow panel("##workspace-band", {band.rect.left, band.rect.top, band.rect.left + width, band.rect.bottom},
                      ImVec2(0, 0), 0, PanelLayer::AbovePanels);
    auto clicked = ui::draw_view_tab_strip(frame, name, entries);
    if (!clicked) return {};
    if (*clicked < tabs.size()) return {.view = tabs[*clicked].view};
    return {.page = pages[*clicked - tabs.size()].page};
}

}  // namespace vantoril::window::view
