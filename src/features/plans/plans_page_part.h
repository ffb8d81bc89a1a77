#pragma once
// What the window asks of the plans page.
#include <cstdint>
#include <functional>
#include <string>

#include "core/manager_runtime.h"
#include "storage/settings.h"
#include "ui/geometry.h"

namespace vantoril::ui {
class Frame;
}

namespace vantoril::app {

// Plans: the plans page of the selected workspace.
struct PlansPageContext {
    const storage::Workspace* workspace = nullptr;  // none selected: an empty page
    const manager::ManagerSnapshot* manager = nullptr;
    ManagerRuntime* runtime = nullptr;  // the gate the page's changes go through
    bool settings_loaded = false;
    std::function<void(std::uint64_t task_id)> open_task;
};
class PlansPage {
public:
    virtual ~PlansPage() = default;
    // Refreshes, draws over `area` and runs the page's actions.
    virtual void draw(ui::Frame& frame, ui::Rect area, const PlansPageContext& context) = 0;
    // The next frame lists the folder again (after a plan tool change).
    virtual void clear_refresh() = 0;
    // Another view asks the page to open a plan on its next frame.
    virtual void open_plan(std::string name) = 0;
};

}  // namespace vantoril::app
