#pragma once
// The task inspector: one managed task in full, section by section, with its
// actions and the amendment form as its last section. It changes nothing
// itself: its requests go to the manager view host or into the view state.
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "manager/manager_audit.h"
#include "manager/manager_records.h"
#include "plans/plans_refresher.h"
#include "storage/workspace.h"
#include "features/tasks/task_board_model.h"
#include "features/tasks/task_inspector_model.h"

namespace vantoril::ui {
class Frame;
}

namespace vantoril::window::view {

// What the progress and linked plans sections are drawn from.
struct InspectedTask {
    const manager::ManagedTask* task = nullptr;
    std::span<const plans::LinkedPlanRow> linked_plans;
    bool plans_loading = false;
    const manager::TaskStepJournal* journal = nullptr;  // of the current attempt
    std::optional<manager::TaskStepSummary> summary;     // of that journal
    std::vector<const manager::TaskStepJournal*> earlier;
    std::optional<std::string>* plan_to_open = nullptr;
};
// The plans pages draw these two sections; the inspector hands them its rows.
using InspectorSection = std::function<void(ui::Frame&, const InspectedTask&)>;

struct TaskInspectorModel {
    InspectedTask inspected;
    std::optional<std::string> parent_objective;
    std::span<const PrerequisiteRow> prerequisites;
    std::span<const manager::AgentRecord> agents;  // the workspace's agent views
    const storage::Workspace* workspace = nullptr;
    InspectorSection draw_progress;
    InspectorSection draw_linked_plans;
    std::vector<const manager::HandoffReceipt*> handoffs;  // the task's, oldest first
};

// The lines of a task's handoff card: "Handoff · <state>", the link and its
// rule's trigger when it went along a link, the summary, the next-stage task.
struct HandoffCardText {
    std::string heading;
    std::optional<std::string> link;
    std::string summary;
    std::optional<std::string> next_stage;
    bool operator==(const HandoffCardText&) const = default;
};
HandoffCardText handoff_card_text(const manager::HandoffReceipt& handoff);
// The card: the heading in bold, then the link line, summary and next-stage
// task where the handoff has them.
void draw_handoff_card(ui::Frame& frame, const manager::HandoffReceipt& handoff);

void draw_task_inspector(ui::Frame& frame, const TaskInspectorModel& model, ManagerViewState& view,
                         ManagerViewHost& host, std::optional<std::string>& status);

// Rows of the progress and linked plans sections.
void draw_task_step_summary_row(ui::Frame& frame, const manager::TaskStepSummary& counts, bool all_done,
                                ui::Color32 bar);
void draw_task_step_row(ui::Frame& frame, std::size_t position, const manager::TaskStep& step);
// A step of an earlier attempt: the current journal's row, numbered within its own attempt.
void draw_previous_attempt_step_row(ui::Frame& frame, std::size_t position, const manager::TaskStep& step);
void draw_step_state_chip(ui::Frame& frame, manager::TaskStepState state);
void draw_task_spec_status_row(ui::Frame& frame, const plans::LinkedPlanRow& row, bool loading,
                               std::optional<std::string>& plan_to_open);
void draw_task_plan_link_row(ui::Frame& frame, const plans::LinkedPlanRow& row, bool loading,
                             std::optional<std::string>& plan_to_open);
void draw_glyph_pill(ui::Frame& frame, const GlyphPill& pill);

// Where each item of a row that wraps at `room` goes: its line, first 0, and
// its left from the row's left. An item wider than the room has a line of its own.
struct FlowSpot {
    std::size_t line = 0;
    float left = 0;
    bool operator==(const FlowSpot&) const = default;
};
std::vector<FlowSpot> flow_spots(std::span<const float> widths, float spacing, float room);

// Offsets of the actions section's rows from the top of its rationale field.
// The section ends with the plan row, the last row of the inspector, below
// the `action_lines` lines of the action row.
struct TaskActionRows {
    float rationale = 0, amend = 0;
    float stale_notice = 0, reload = 0;  // while the draft is stale
    float instructions_label = 0, instructions = 0, acceptance_label = 0, acceptance = 0, save = 0;
    float actions = 0, plan = 0, bottom = 0;
    float field_height = 0;  // of the two multi-line fields
};
TaskActionRows task_action_rows(float font_size, bool amend_open, bool stale, std::size_t action_lines = 1);

}  // namespace vantoril::window::view
