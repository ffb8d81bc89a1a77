#pragma once
// The manager task board without a window: how each task state is shown, the
// board's per-window view state, the one interface through which the task
// views ask for changes, and the steps of a frame (chip counts, filtering,
// card grid, section rows, the row-height cache and its visible range, the
// create form's command and the cancellation series).
#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "commands/drafts.h"
#include "manager/command_records.h"
#include "manager/manager_records.h"
#include "manager/runtime/manager_runtime.h"
#include "storage/workspace.h"
#include "ui/color.h"
#include "features/tasks/manager_view_snapshot.h"

namespace vantoril::window {

// ---- how a task state is shown

enum class TaskLane : std::uint8_t { NotStarted = 0, Started = 1, Finished = 2 };
enum class BoardSection : std::uint8_t { ActiveWork = 0, StartedNotDone = 1, EverythingElse = 2 };
inline constexpr std::size_t kBoardSections = 3;
inline constexpr std::size_t kTaskStates = 11;

struct TaskStatePresentation {
    std::string_view glyph;
    std::string_view label;
    ui::Color32 color;
    BoardSection section = BoardSection::EverythingElse;
    std::uint8_t order = 0;  // within the section
};
const TaskStatePresentation& task_state_presentation(manager::ManagedTaskState state);
TaskLane task_lane(manager::ManagedTaskState state);
std::string_view task_lane_name(TaskLane lane);

struct BoardSectionTexts {
    std::string_view title;
    ui::Color32 accent;
    std::string_view empty;           // no filter active
    std::string_view empty_filtered;  // a filter active
};
const BoardSectionTexts& board_section_texts(BoardSection section);

// Awaiting review, changes requested, blocked, failed, cancelled, uncertain.
bool task_needs_me(manager::ManagedTaskState state);

// ---- the view state

struct TaskStatusFilter {
    enum class Kind : std::uint8_t { All = 0, Lane = 1, State = 2, NeedsMe = 3 };
    Kind kind = Kind::All;
    std::uint8_t value = 0;  // a lane for Lane, a state for State
    bool operator==(const TaskStatusFilter&) const = default;
    bool passes(manager::ManagedTaskState state) const;
};

struct RowLayoutEntry {
    std::optional<float> measured_height;
    std::uint64_t fingerprint = 0;
    std::uint64_t layout_stamp = 0;
    float card_width = 0.0f;
    float headings_height = 0.0f;
    std::uint8_t layout_flag = 0;
    std::uint64_t first_task_id = 0;
    float estimated_height = 0.0f;
    float height() const { return measured_height ? *measured_height : estimated_height; }
};

struct RowLayoutCache {
    std::optional<std::uint64_t> anchor;
    float anchor_offset = 0.0f;
    std::vector<RowLayoutEntry> entries;
    std::vector<float> row_tops{0.0f};
    bool board_offset_known = false;
    float board_offset = 0.0f;
    bool row_tops_changed = false;
};

struct PendingCancellation {
    std::uint64_t task_id = 0;
    std::uint64_t expected_revision = 0;
    bool operator==(const PendingCancellation&) const = default;
};

struct ChipCounts {
    std::size_t total = 0, not_started = 0, started = 0, done = 0, failed = 0, cancelled = 0, needs_me = 0;
    bool operator==(const ChipCounts&) const = default;
};

// What the board's rows were built from: equal keys give equal rows.
struct BoardRowsKey {
    std::uint64_t revision = 0;  // of the manager view snapshot
    std::uint64_t workspace_id = 0;
    TaskStatusFilter filter;
    std::string search_text;
    std::optional<std::uint64_t> room_filter;
    std::uint64_t owner_filter = 0;
    std::uint64_t reviewer_filter = 0;
    std::optional<std::uint64_t> plan_task_filter;
    std::size_t per_row = 0;
    float card_width = 0.0f;
    std::uint64_t layout_stamp = 0;
    std::uint8_t layout_flag = 0;
    bool operator==(const BoardRowsKey&) const = default;
};

struct BoardRow {
    bool first_of_section = false;
    BoardSection section = BoardSection::ActiveWork;
    std::vector<std::size_t> tasks;  // manager positions, in board order
    bool operator==(const BoardRow&) const = default;
};

struct BoardRowsMemo {
    std::optional<BoardRowsKey> key;
    std::vector<std::size_t> filtered;  // sorted
    std::vector<BoardRow> rows;
};


// One per window, in memory only.
struct ManagerViewState {
    // Selection, filters and the rationale.
    std::optional<std::uint64_t> selected_task;
    TaskStatusFilter status_filter;
    std::string search_text;
    std::optional<std::uint64_t> room_filter;
    std::uint64_t owner_filter = 0;
    std::uint64_t reviewer_filter = 0;
    std::optional<std::uint64_t> plan_task_filter;
    bool scroll_to_plan_task = false;
    std::string rationale;
    // The task being created.
    std::uint64_t new_task_room = 0;
    std::string new_task_title;
    std::string new_task_instructions;
    std::string new_task_acceptance;
    std::optional<std::uint64_t> new_task_parent;
    std::uint64_t new_task_reviewer = 0;
    std::set<std::uint64_t> new_task_prerequisites;
    // The cards' eased highlight, by task.
    std::map<std::uint64_t, float> card_highlight;
    RowLayoutCache layout;
    BoardRowsMemo board_rows;  // the rows of the last frame, while nothing they depend on changed
    std::optional<std::pair<std::uint64_t, std::uint64_t>> counts_key;  // (revision, workspace) of `counts`
    ChipCounts counts;
    // The cancellation window.
    std::optional<PendingCancellation> pending_cancellation;
    std::string cancel_reason;
    bool cancel_dependents = false;
    // The inspector: the worker picked per task (0: none) and the drafts.
    std::map<std::uint64_t, std::uint64_t> worker_choices;
    // Amendments being written, each pinned to the task revision it was taken from.
    std::map<std::uint64_t, AmendmentDraft> amendment_drafts;
};

// Where the task views' changes go; a local host applies them through the
// manager storage gate, a remote one sends them to the host. It is the board's
// one way to the runtime's gated operations (archive, orphan plans, a command,
// field moves, plan links), named after the views that hold it because the
// remote host implements it too.
class ManagerViewHost {
public:
    virtual ~ManagerViewHost() = default;
    virtual Result<void> archive_completed(std::uint64_t workspace_id) = 0;
    // Links an orphaned field plan to its task again, or removes it.
    virtual Result<void> recover_field_plan(const std::string& directory, std::uint64_t workspace_id,
                                            const manager::FieldMoveOrphan& orphan, bool relink);
    // The command's outcome text, or one failure sentence.
    virtual Result<std::string> submit_manager_command(manager::ManagerCommand command) = 0;
    // A task's instructions or acceptance moved into a plan file of the
    // workspace, and back; success, or one failure sentence.
    virtual Result<void> move_task_field_to_plan(const std::string& directory, std::uint64_t task_id,
                                                 std::uint64_t expected_revision, manager::TaskField field,
                                                 const std::string& title);
    virtual Result<void> reinline_task_field(const std::string& directory, std::uint64_t task_id,
                                             std::uint64_t expected_revision, manager::TaskField field);
    // Links a plan file that exists in the workspace's folder to the task,
    // pinned at the file's revision as it is read now.
    virtual Result<void> link_existing_plan(const std::string& directory, std::uint64_t workspace_id,
                                            std::uint64_t task_id, std::uint64_t expected_revision,
                                            const std::string& name, manager::PlanLinkRole role,
                                            manager::PlanLinkRequirement requirement);
};

// ---- counts and filtering

ChipCounts count_workspace_tasks(std::span<const manager::ManagedTask> tasks, std::uint64_t workspace_id);

// One status chip: its filter, label, colour and the count it shows.
struct StatusChip {
    TaskStatusFilter filter;
    std::string text;  // "all 4", "✔ done 1"
    ui::Color32 color;
    bool active = false;
};
std::vector<StatusChip> status_chips(const ChipCounts& counts, const TaskStatusFilter& current);

// The search text trimmed of white space and lower-cased.
std::string search_needle(std::string_view search_text);
bool board_filter_active(const ManagerViewState& view);
// Positions in manager order of the workspace's tasks that pass every filter.
std::vector<std::size_t> filter_board_tasks(std::span<const manager::ManagedTask> tasks, std::uint64_t workspace_id,
                                            const ManagerViewState& view);
// The filtered positions sorted stably by (section, order within section).
void sort_board_tasks(std::vector<std::size_t>& positions, std::span<const manager::ManagedTask> tasks);

inline constexpr std::string_view kNoTasksYet = "No managed tasks in this workspace yet.";
// In its place while the manager state file was not read: its tasks exist, unshown.
inline constexpr std::string_view kStateNotRead =
    "Manager state not read, so its tasks are not shown; the file is kept as it is.";
inline constexpr std::string_view kNoTaskMatches =
    "No task matches this filter. Cancelled and failed work lives under \"finished\".";
// What an empty board says: no task matches the filters, the state was not
// read, or there are no tasks yet.
inline std::string_view empty_board_text(std::size_t total_tasks, bool state_unread) {
    if (total_tasks > 0) return kNoTaskMatches;
    return state_unread ? kStateNotRead : kNoTasksYet;
}

// ---- the card grid

inline constexpr float kCardHeight = 172.0f;
inline constexpr float kCardGap = 14.0f;
inline constexpr float kHeadingHeight = 34.0f;
inline constexpr float kEmptyTextHeight = 22.0f;

struct CardGrid {
    float width = 0.0f;  // W: the grid's width
    std::size_t per_row = 1;
    float card_width = 0.0f;
    bool operator==(const CardGrid&) const = default;
};
CardGrid card_grid(float available_width);

// The positions whose task's state falls in the column, in the given order.
std::vector<std::size_t> collect_task_indices_in_column(std::span<const std::size_t> positions,
                                                        std::span<const manager::ManagedTask> tasks,
                                                        BoardSection column);
// Sorted positions cut into rows of at most `per_row` cards per section.
std::vector<BoardRow> build_board_rows(std::span<const std::size_t> sorted, std::span<const manager::ManagedTask> tasks,
                                       std::size_t per_row);
std::array<bool, kBoardSections> empty_sections(std::span<const BoardRow> rows);

struct SectionHeading {
    BoardSection section = BoardSection::ActiveWork;
    bool empty = false;
    bool operator==(const SectionHeading&) const = default;
};
// The headings drawn in front of row k.
std::vector<SectionHeading> row_headings(std::span<const BoardRow> rows, std::size_t k);
float headings_height(std::span<const SectionHeading> headings);
// The empty sections that follow the last row (all three without rows).
std::vector<BoardSection> trailing_empty_sections(std::span<const BoardRow> rows);

std::uint64_t row_fingerprint(const BoardRow& row, std::span<const manager::ManagedTask> tasks);

// The frame's new cache entries; measured heights carry over only for the
// same row content, stamp, card width, headings and flag.
void update_row_cache(RowLayoutCache& cache, std::span<const BoardRow> rows,
                      std::span<const manager::ManagedTask> tasks, std::uint64_t layout_stamp,
                      std::uint8_t layout_flag, float card_width);
void recompute_row_tops(RowLayoutCache& cache);

// The view's filters and the grid as a key; `revision` none: never reused.
std::optional<BoardRowsKey> board_rows_key(const ManagerViewState& view, std::optional<std::uint64_t> revision,
                                           std::uint64_t workspace_id, const CardGrid& grid,
                                           std::uint64_t layout_stamp, std::uint8_t layout_flag);
// Filters, sorts and cuts the rows and updates the height cache, unless the
// key equals the last frame's; true when they were built again.
bool refresh_board_rows(ManagerViewState& view, std::span<const manager::ManagedTask> tasks,
                        std::uint64_t workspace_id, const std::optional<BoardRowsKey>& key, const CardGrid& grid,
                        std::uint64_t layout_stamp, std::uint8_t layout_flag);

struct VisibleRows {
    std::optional<std::uint64_t> anchor;
    float anchor_offset = 0.0f;
    // Rows first..last inclusive are drawn; none when empty.
    std::optional<std::pair<std::size_t, std::size_t>> range;
    bool operator==(const VisibleRows&) const = default;
};
// `top`/`bottom`: the viewport relative to the grid's top.
VisibleRows visible_board_rows(const RowLayoutCache& cache, float top, float bottom);

// A drawn row's real height; true when the cache changed (another frame is due).
bool record_row_height(RowLayoutCache& cache, std::size_t row, float height);

// The scroll offset that keeps the view on the anchor row, when it applies.
std::optional<float> anchored_scroll_offset(const RowLayoutCache& cache);

// ---- the card

struct PrerequisiteFacts {
    std::size_t open = 0;  // existing, not done
    std::optional<manager::ManagedTaskState> broken;  // first failed or cancelled
    bool operator==(const PrerequisiteFacts&) const = default;
};
PrerequisiteFacts prerequisite_facts(const manager::ManagedTask& task, std::span<const manager::ManagedTask> tasks,
                                     const RecordIndex& index);

struct CardLine {
    std::string text;
    ui::Color32 color;
    bool operator==(const CardLine&) const = default;
};
std::optional<std::string> card_preview(const manager::ManagedTask& task);
std::optional<CardLine> card_status_line(const manager::ManagedTask& task, const PrerequisiteFacts& prerequisites);
std::string card_footer(const manager::ManagedTask& task);
bool card_attention(const manager::ManagedTask& task, const PrerequisiteFacts& prerequisites);
// The highlight value moved toward the target for one frame.
float ease_card_highlight(float value, float target, float frame_seconds);

// ---- the create form

inline constexpr std::size_t kTitleLimit = 200;
inline constexpr std::size_t kTextLimit = 65536;
// Moves the form to the first room when its room is not the workspace's.
void keep_form_room(ManagerViewState& view, const storage::Workspace& workspace);
std::string create_form_sizes(const ManagerViewState& view);
// "Parent objective": the closed text (the parent's title, or "None" when
// unset or gone) and the tasks offered, the workspace's unfinished ones in
// manager order.
std::string parent_objective_text(const ManagerViewState& view, std::span<const manager::ManagedTask> tasks,
                                  const RecordIndex& index);
std::vector<const manager::ManagedTask*> parent_objective_choices(std::span<const manager::ManagedTask> tasks,
                                                                  std::uint64_t workspace_id);
manager::CreateTaskCommand build_create_task_command(const ManagerViewState& view,
                                                     std::span<const manager::ManagedTask> tasks,
                                                     const RecordIndex& index);
// Sends the form's command; on success the title is emptied, on failure the
// status message takes the sentence.
void submit_create_task(ManagerViewState& view, std::span<const manager::ManagedTask> tasks,
                        const RecordIndex& index, ManagerViewHost& host,
                        std::optional<std::string>& status);

// ---- cancellation

// The plans page's link to a task: the board, filtered to it and scrolled to it.
void show_plan_task(ManagerViewState& view, std::uint64_t task_id);

// "Cancel task": opens the confirmation for the task at its revision.
void request_task_cancellation(ManagerViewState& view, const manager::ManagedTask& task);
// The tasks of the set in the workspace, other than `own_id`, that are not
// done, failed or cancelled; in manager order.
std::vector<const manager::ManagedTask*> collect_open_tasks_in_set(std::span<const manager::ManagedTask> tasks,
                                                                   std::uint64_t workspace_id,
                                                                   const std::set<std::uint64_t>& ids,
                                                                   std::uint64_t own_id);
// Unfinished tasks of the workspace that depend on the task, in manager order.
std::vector<const manager::ManagedTask*> unfinished_dependents(std::span<const manager::ManagedTask> tasks,
                                                               std::uint64_t workspace_id, std::uint64_t task_id);
bool cancellation_confirmable(const ManagerViewState& view, bool enabled);
// "Confirm cancellation": one CancelTask per target until the first refusal;
// fails with the refusal's code when one was refused.
Result<void> confirm_cancellation(const ManagerViewState& view, std::span<const manager::ManagedTask> tasks,
                                  std::uint64_t workspace_id, ManagerViewHost& host, std::uint64_t now_seconds);

// Seconds since the Unix epoch; 0 before it.
std::uint64_t unix_seconds_now();

// Task id → position in the list.
RecordIndex index_tasks(std::span<const manager::ManagedTask> tasks);

}  // namespace vantoril::window
