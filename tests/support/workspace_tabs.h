#pragma once
// The workspace's own view tabs as the window registers them, for tests of the
// tab strip that run without the registry.
#include <vector>

#include "core/view_tabs.h"

namespace vantoril::window::testing {

inline const std::vector<NamedTab>& workspace_tabs() {
    static const std::vector<NamedTab> tabs = {{"campus", ViewTabIcon::Campus, CentralView::Campus},
                                               {"tasks", ViewTabIcon::Tasks, CentralView::ManagerTasks},
                                               {"managers", ViewTabIcon::Managers, CentralView::Managers},
                                               {"plans", ViewTabIcon::Plans, CentralView::Plans}};
    return tabs;
}

}  // namespace vantoril::window::testing
