#pragma once
// The workspace band over the title bar: the selected workspace's title plate
// and its view tabs.
#include <optional>
#include <span>
#include <string_view>

#include "window/view_tabs.h"

namespace vantoril::ui {
class Frame;
}

namespace vantoril::window::view {

// The plate and the tabs of build_view_tabs in a row at the cursor; the view
// of the clicked tab (the last in strip order), or none.
std::optional<CentralView> draw_workspace_view_tabs(ui::Frame& frame, std::string_view workspace_name,
                                                    bool highlight, CentralView current,
                                                    std::span<const ExtraTab> extra_tabs);

}  // namespace vantoril::window::view
