#include "shell/view/workspace_band.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "ui/chrome.h"
#include "ui/frame.h"
#include "ui/palette.h"
#include "ui/panel.h"
#include "core/text_fit.h"

namespace vantoril::window::view {

namespace {

struct BandStrip {
    std::string_view name;
    std::vector<ViewTab> tabs;
    std::vector<SettingsPageTab> pages;
    std::vector<ui::ViewTabEntry> entries;
};

BandStrip band_strip(const BandModel& model) {
    BandStrip out;
    out.name = model.page_title ? *model.page_title : std::string_view(model.workspace_name);
    if (!model.page_title) out.tabs = build_view_tabs(model.named_tabs, model.highlight, model.current, model.extra_tabs);
    out.entries = view_tab_entries(out.tabs);
    if (model.settings_page) out.pages = settings_page_tabs(*model.settings_page);
    for (const SettingsPageTab& page : out.pages)
        out.entries.push_back({page.label, ui::ViewTabIcon::Extra, ui::ACCENT_CYAN, page.selected});
    return out;
}

}  // namespace

float workspace_band_strip_width(ui::Frame& frame, const BandModel& model) {
    const BandStrip strip = band_strip(model);
    return ui::view_tab_strip_width(frame, strip.name, strip.entries);
}

BandChoice draw_workspace_band(ui::Frame& frame, const WorkspaceBand& band, const BandModel& model) {
    frame.begin_widgets();
    const BandStrip strip = band_strip(model);
    std::string_view name = strip.name;
    const std::vector<ViewTab>& tabs = strip.tabs;
    const std::vector<SettingsPageTab>& pages = strip.pages;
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
    const float width = std::min(std::ceil(ui::view_tab_strip_width(frame, name, entries)), band.rect.width());
    PanelWindow panel("##workspace-band", {band.rect.left, band.rect.top, band.rect.left + width, band.rect.bottom},
                      ImVec2(0, 0), 0, PanelLayer::AbovePanels);
    auto clicked = ui::draw_view_tab_strip(frame, name, entries);
    if (!clicked) return {};
    if (*clicked < tabs.size()) return {.view = tabs[*clicked].view};
    return {.page = pages[*clicked - tabs.size()].page};
}

}  // namespace vantoril::window::view
