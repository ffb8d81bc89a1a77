#pragma once
// The workspace band over the title bar: the selected workspace's title plate
// and its view tabs.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/view_tabs.h"
#include "shell/window_chrome.h"

namespace vantoril::ui {
class Frame;
}

namespace vantoril::window::view {

struct BandModel {
    std::string workspace_name;
    std::vector<NamedTab> named_tabs;  // the registered pages' tabs, in strip order
    bool highlight = true;  // cleared while an application page covers the workspace
    CentralView current = CentralView::Campus;
    std::vector<ExtraTab> extra_tabs;
    // While an application page is open the band shows its title instead of the
    // workspace's tabs, and the row that moves between the settings pages.
    std::optional<std::string_view> page_title;
    std::optional<SettingsPage> settings_page;
    // Where the title bar's own controls begin: the plate's name is cut with
    // "…" so that the strip ends before it.
    std::optional<float> right_limit;
};

struct BandChoice {
    std::optional<CentralView> view;
    std::optional<SettingsPage> page;
};

// The band over the title bar, as wide as what it holds (so that the title
// bar's controls beyond it stay reachable) and at most the band's width.
BandChoice draw_workspace_band(ui::Frame& frame, const WorkspaceBand& band, const BandModel& model);
// The strip's width with the whole name, before any limit.
float workspace_band_strip_width(ui::Frame& frame, const BandModel& model);

}  // namespace vantoril::window::view
