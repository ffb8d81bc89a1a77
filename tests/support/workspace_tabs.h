#pragma once
// The workspace's own view tabs as the window registers them, for tests of the
// tab strip that run without the registry.
#include <vector>

#include "core/view_tabs.h"

namespace vantoril::window::testing {

inline const std::vector<NamedTab>& workspace_tabs() {
    static const std::vector<NamedTab> tabs = {{"campus", ViewTabIcon::Campus, core::pages::kCampus},
                                               {"tasks", ViewTabIcon::Tasks, core::pages::kManagerTasks},
                                               {"managers", ViewTabIcon::Managers, core::pages::kManagers},
                                               {"plans", ViewTabIcon::Plans, core::pages::kPlans}};
    return tabs;
}

}  // namespace vantoril::window::testing
