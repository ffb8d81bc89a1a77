#pragma once
// The workspace's own view tabs as the window registers them, for tests of the
// tab strip that run without the registry.
#include <vector>

#include "core/view_tabs.h"

namespace vantoril::window::testing {

inline const std::vector<NamedTab>& workspace_tabs() {
    static const std::vector<NamedTab> tabs = {{"campus", ui::ViewTabIcon::Campus, CentralView::Campus},
                                               {"tasks", ui::ViewTabIcon::Tasks, CentralView::ManagerTasks},
                                               {"managers", ui::ViewTabIcon::Managers, CentralView::Managers},
                                               {"plans", ui::ViewTabIcon::Plans, CentralView::Plans}};
    return tabs;
}

}  // namespace vantoril::window::testing
