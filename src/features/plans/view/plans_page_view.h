#pragma once
// The plans page body: header, messages, stashed texts, create row, the plan
// list and the editor. Draws only; every control appends a page action.
#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "manager/manager_records.h"
#include "features/plans/plans_page.h"
#include "storage/workspace.h"
#include "ui/geometry.h"

namespace vantoril::ui {
class Frame;
}

namespace vantoril::plans::view {

// Where the page's parts lie in its area: the header block (heading to create
// row; scrolls when taller), the list on the left, and on the right the
// editor's top block (title, status, lifecycle, links, notices), its toolbar
// row, the text and the save row along the bottom. The header and the top
// block are as tall as their contents measured last frame, at most their
// maximum heights below; unmeasured (0), they take the maximum.
inline constexpr float kPlansPagePadding = 16.0f;
inline constexpr float kPlansHeaderHeight = 196.0f;
inline constexpr float kPlanListWidth = 280.0f;  // default; the user drags it
inline constexpr float kPlanListMinWidth = 96.0f;
inline constexpr float kPlanRowHeight = 62.0f;
inline constexpr float kPlanEditorTopHeight = 150.0f;
inline constexpr float kPlansGap = 8.0f;
struct PlansPageLayout {
    ui::Rect header, list, editor_top, toolbar, text, save_row;
};
// How tall the header's and the top block's contents stood last frame
// (`PlansPageState::header_content`, `editor_top_content`).
struct PlansPageMeasured {
    float header = 0.0f, editor_top = 0.0f;
};
// `row_height` is the toolkit's frame height (font size plus 8). A top block
// taller than its maximum takes what the header's maximum leaves unused
// (`plans_page_lift`). The save row is `save_row_height` tall (its flow's
// height), one row when 0.
PlansPageLayout plans_page_layout(ui::Rect area, float row_height, float list_width = kPlanListWidth,
                                  PlansPageMeasured measured = {}, float save_row_height = 0);
// How far a top block taller than its area takes room from the header's
// empty part below its contents (all heights as they stood last frame).
float plans_page_lift(float header_content, float editor_top_content);
// The list row of position `index` (unlisted drafts first, then the listing).
ui::Rect plan_list_row(const PlansPageLayout& layout, std::size_t index);

// The save row flowed into `width`: "Save", "Cancel", the size label of a
// `draft_bytes` draft and the note, each at its offset from the row's
// top-left corner and centred on its line. An item that does not fit where
// the line stands starts the next line; the note wraps there to the row's
// width. The page measures it before drawing and reserves `height`. Needs a
// frame of the toolkit.
struct PlanSaveRowFlow {
    std::array<ui::Vec2, 4> at{};
    float height = 0.0f;
};
PlanSaveRowFlow flow_plan_save_row(ui::Frame& frame, float width, std::size_t draft_bytes);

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
    std::string waiting_text;    // a line under the messages while the page waits
    // When given: where the create row's "new-plan-title" field and
    // "create-plan" button, the "linked-tasks" header, each linked task's
    // "open-task-<i>" button and the save row's "save-draft" button lay this
    // frame.
    std::map<std::string, ui::Rect>* controls = nullptr;
    std::int64_t now_unix_seconds = 0;
};

std::vector<PlansPageAction> draw_plans_page_body(ui::Frame& frame, ui::Rect area, PlansPageViewInput& input);
// The same body drawn into the window that is current (a remote section's).
std::vector<PlansPageAction> draw_plans_page_contents(ui::Frame& frame, ui::Rect area, PlansPageViewInput& input);

// The plans view with no workspace selected.
void draw_plans_page_without_workspace(ui::Frame& frame, ui::Rect area);

}  // namespace vantoril::plans::view
