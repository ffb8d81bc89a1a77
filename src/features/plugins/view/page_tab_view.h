#pragma once
// A plugin's web-page tab: its toolbar (← → ↻, the address and Go, "Open in
// browser"; "Refresh" for a page the plugin made), its status lines, and the
// page itself placed over the rest of the tab.
#include <optional>
#include <string>

#include "features/plugins/page_tabs.h"
#include "features/plugins/plugin_tool.h"
#include "ui/geometry.h"

namespace vantoril::ui {
class Frame;
}

namespace vantoril::plugins::view {

struct PageTabInput {
    PluginKey key;
    std::string title;
    PageTarget target;
    bool busy = false;
    std::string error;  // the panel's, for a page the plugin made
    // The page is the plugin's view: "Refresh" asks the plugin again, also
    // for an address, so that a view of blocks can replace it.
    bool from_plugin = false;
};

// What the person asked for that the caller carries out.
struct PageTabOutcome {
    bool refresh = false;  // ask the plugin for its page again
};

// The toolbar's requests of one frame; the toolbar itself never acts.
struct PageToolbarRequests {
    bool back = false, forward = false, reload = false, open_in_browser = false, refresh = false;
    std::optional<std::string> navigate_to;
    bool pressed = false;  // any toolbar control was clicked: the window takes the keyboard back
};

// The row above the tab's content, left to right: the title, a spinner while
// busy, then for an address ← → ↻, the address field, "Go" and "Open in
// browser", or "Refresh" alone for a page the plugin made. It only reports
// what was asked for; `tab`, when open, keeps the field's draft.
PageToolbarRequests draw_plugin_page_toolbar(ui::Frame& frame, const PageTabInput& input, PageTab* tab);

// Where the address field and its buttons go. `beside`: the width left on
// the title's line after the arrows; `line`: a whole line's width;
// `buttons`: Go, "Open in browser" and Refresh with the spacings before
// them. The row stays beside the title when a 120-point field and the
// buttons fit there, else it takes a line of its own; when even that is too
// narrow, the buttons go on the line under the field, which is never
// narrower than 120 points. No label is cut.
struct PageAddressRow {
    bool own_line = false;
    bool buttons_below = false;
    float field = 0.0f;
    bool operator==(const PageAddressRow&) const = default;
};
PageAddressRow page_address_row(float beside, float line, float buttons);

// Draws the tab in `area` and places the page; `navigations` holds the
// address an agent asked for before the tab was open.
PageTabOutcome draw_plugin_page_tab(ui::Frame& frame, ui::Rect area, PageTabs& pages, PageNavigations& navigations,
                                    const PageTabInput& input);

}  // namespace vantoril::plugins::view
