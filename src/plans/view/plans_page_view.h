#pragma once
// The plans page body: header, messages, stashed texts, create row, the plan
// list and the editor. Draws only; every control appends a page action.
#include <cstdint>
#include <string>
#include <vector>

#include "manager/manager_records.h"
#include "plans/plans_page.h"
#include "storage/workspace.h"
#include "ui/geometry.h"

namespace vantoril::ui {
class Frame;
}

namespace vantoril::plans::view {

struct PlansPageViewInput {
    PlansPageState* page = nullptr;
    std::uint64_t workspace_id = 0;
    std::string folder_display;  // plans_folder_display_path of the workspace
    const storage::Workspace* workspace = nullptr;
    const manager::PlanIndex* index = nullptr;
    const std::vector<manager::ManagedTask>* tasks = nullptr;
    bool writable = true;
    bool lifecycle = false;
    bool settings_note = false;  // the local page's read-only line
    std::int64_t now_unix_seconds = 0;
};

std::vector<PlansPageAction> draw_plans_page_body(ui::Frame& frame, ui::Rect area, PlansPageViewInput& input);

// The plans view with no workspace selected.
void draw_plans_page_without_workspace(ui::Frame& frame, ui::Rect area);

}  // namespace vantoril::plans::view
