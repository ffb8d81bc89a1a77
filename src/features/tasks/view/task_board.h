#pragma once
// The manager "tasks" view of a workspace: the snapshot gauge, the task board
// page in its scroll area (status chips, filters, the "New task" form, the
// rationale field and the card grid in three sections), the task inspector of
// the selected task, and the "Cancel task" confirmation window.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "manager/manager_records.h"
#include "manager/runtime/manager_runtime.h"
#include "storage/workspace.h"
#include "ui/geometry.h"
#include "core/central_views.h"
#include "features/tasks/task_board_model.h"
#include "features/tasks/view/task_inspector.h"

namespace vantoril::ui {
class Frame;
}

namespace vantoril::window::view {

// ---- where things are (the window tests click by these)

inline constexpr float kBoardGap = 6.0f;  // the theme's vertical item spacing

struct TasksTabLayout {
    ui::Rect header;  // the storage error or "Saving manager state…"
    ui::Rect gauge;   // the snapshot gauge and its "headroom low"; no height when it is not shown
    ui::Rect board;   // the board's scroll area
};
// `row_height`: the toolkit's frame height (font size + 8). Without the
// gauge its row collapses and the board starts under the header.
TasksTabLayout tasks_tab_layout(ui::Rect area, float row_height, bool gauge_shown = false);

// Offsets from the top of the board's content, scrolled to its top.
struct BoardTopRows {
    float chips = 0, filters = 0, new_task = 0;
    // The form while "New task" is open.
    float form_room = 0, form_title = 0, form_instructions = 0, form_acceptance = 0, form_sizes = 0,
          form_hierarchy = 0, form_create = 0;
    float rationale = 0;
    float after_rationale = 0;
};
BoardTopRows board_top_rows(float font_size, bool form_open, std::size_t chip_lines = 1);

// The "Cancel task" window and the rows of its body.
struct CancelWindowSpots {
    ui::Rect window;
    ui::Rect reason;      // the reason field
    float buttons_top = 0;  // "Keep task", then "Confirm cancellation"
    float content_left = 0;
    float dependents_height = 0;  // the listed dependents' area: their lines, 160 at most
};
CancelWindowSpots cancel_window_spots(ui::Rect screen, float font_size, std::size_t dependents, bool listed);

// ---- the tab

struct TasksTabModel {
    const storage::Workspace* workspace = nullptr;
    const manager::ManagerSnapshot* manager = nullptr;
    // The snapshot's task lookup and revision; without them the board builds
    // its rows every frame.
    const RecordIndex* task_index = nullptr;
    std::optional<std::uint64_t> revision;
    ManagerViewHeader header;
    bool enabled = false;  // the manager storage accepts writes
    bool state_unread = false;  // the manager state file was not read, so its tasks are not here
    std::optional<std::uint64_t> gauge_bytes;
    std::uint64_t gauge_limit = 0;
    bool gauge_pending = false;
    ui::Rect screen;  // where the cancellation window goes
    // The inspector's plans: the listed plans of the workspace and the two
    // sections that the plans pages draw; a plan the inspector asks to open.
    const plans::PlansSnapshot* plans = nullptr;
    bool plans_loading = false;
    InspectorSection draw_progress;
    InspectorSection draw_linked_plans;
    std::optional<std::string>* plan_to_open = nullptr;
    bool local_board_link = true;  // "Local task board" in the header row
    // The orphaned field plans of every workspace; the board lists its own.
    std::span<const manager::FieldMoveOrphan> orphans;
};

// Whether the tab draws the snapshot gauge: only while its headroom is low
// (otherwise it is a figure for developers, not for the board).
bool tasks_tab_shows_gauge(const TasksTabModel& model);

// The board has no control that asks for a refresh: the folder's plans are
// listed again by themselves, at most once a second (TaskBoardService).
struct TasksTabActions {
    bool open_local_board = false;  // "Local task board" in the header row
};
inline constexpr std::string_view kLocalBoardLink = "Local task board";

// Draws one frame over `area`; effects go to the view state, the status
// message and the host.
TasksTabActions draw_tasks_tab(ui::Frame& frame, ui::Rect area, const TasksTabModel& model, ManagerViewState& view,
                    ManagerViewHost& host, std::optional<std::string>& status);
// The same page drawn into the current window over `area`, without the
// cancellation window (draw_task_cancellation_window draws it).
TasksTabActions draw_tasks_tab_here(ui::Frame& frame, ui::Rect area, const TasksTabModel& model,
                                    ManagerViewState& view, ManagerViewHost& host, std::optional<std::string>& status);

}  // namespace vantoril::window::view
