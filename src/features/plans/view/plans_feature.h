#pragma once
// The plans feature: the plans page of the selected workspace with its tab and
// empty state, its state kept for the window's life, and the action that
// opens a plan for other features.
#include <cstdint>
#include <functional>
#include <string>

#include "core/manager_runtime.h"
#include "core/registry.h"
#include "features/plans/plans_page.h"
#include "storage/settings.h"
#include "ui/geometry.h"

namespace vantoril::ui {
class Frame;
}

namespace vantoril::app {

// What the plans page works on, read fresh each frame.
struct PlansPageContext {
    const storage::Workspace* workspace = nullptr;  // none selected: an empty page
    const manager::ManagerSnapshot* manager = nullptr;
    ManagerRuntime* runtime = nullptr;  // the gate the page's changes go through
    bool settings_loaded = false;
};

// The page's state, refreshed and drawn each frame over the central area,
// with its actions run afterwards.
class PlansService {
public:
    // `open_task` shows a task the page links to.
    void show_local_plans_page(ui::Frame& frame, ui::Rect area, const PlansPageContext& context,
                                const std::function<void(std::uint64_t task_id)>& open_task);
    // The next frame lists the folder again (after a plan tool change).
    void clear_refresh() { page_.last_refresh.reset(); }
    // Another view asks the page to open a plan on its next frame.
    void open_plan(std::string name) { page_.open_request = std::move(name); }
    plans::PlansPageState& page() { return page_; }

private:
    plans::PlansPageState page_;
};

// Registers the plans page and its "open plan" action; a task the page opens
// goes to the registry's "show task" action. Without `page` the page shows its
// empty state. `page` and `registry` outlive the registration.
void register_plans(core::Registry& registry, PlansService* page, std::function<PlansPageContext()> context);

}  // namespace vantoril::app
