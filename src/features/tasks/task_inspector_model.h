#pragma once
// The task inspector without a window: the rows it gathers for one task, the
// texts and colours of its sections, and its actions as requests to the
// manager view host.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "manager/manager_records.h"
#include "plans/plans_refresher.h"
#include "ui/color.h"
#include "features/tasks/task_board_model.h"

namespace vantoril::window {

// ---- rows

// State 11: the prerequisite is not in the manager.
inline constexpr std::uint8_t kMissingTaskState = 11;

struct PrerequisiteRow {
    std::string title;
    std::uint64_t task_id = 0;
    std::uint8_t state = 0;  // a ManagedTaskState ordinal, or 11
    bool operator==(const PrerequisiteRow&) const = default;
};
std::vector<PrerequisiteRow> prerequisite_rows(const manager::ManagedTask& task,
                                               std::span<const manager::ManagedTask> tasks, const RecordIndex& index);

// ---- texts

// The first 8 characters; "unknown" when empty.
std::string short_revision(std::string_view revision);

// A section heading as the inspector shows it: its Latin letters upper-cased.
std::string inspector_heading(std::string_view heading);
inline constexpr std::string_view kLegacyLaunchNotice =
    "Legacy launch prompt. Cancel if obsolete, or edit its acceptance criteria to make it a concrete task. "
    "Automatic handoff is disabled.";

// A small badge: glyph, colour, text.
struct GlyphPill {
    std::string glyph;
    ui::Color32 color;
    std::string text;
    bool operator==(const GlyphPill&) const = default;
};
GlyphPill state_pill(std::uint8_t state);

struct ProvenanceLook {
    std::string_view heading;
    ui::Color32 color;
    GlyphPill pill;
    std::string_view explanation;
};
ProvenanceLook provenance_look(const manager::TaskResultProvenance& provenance);

struct StepStateLook {
    int icon = 0;
    ui::Color32 color;
    std::string_view word;
};
StepStateLook step_state_look(manager::TaskStepState state);

// The brief's lines.
std::string instructions_reference_line(const manager::PlanFieldReference& ref);
std::string acceptance_reference_line(const manager::PlanFieldReference& ref);
std::string inline_bytes_line(const manager::ManagedTask& task);

// The prerequisite row's note; none for a done prerequisite.
std::optional<std::pair<std::string_view, ui::Color32>> prerequisite_note(std::uint8_t state);
std::string missing_prerequisite_text(const PrerequisiteRow& row);

GlyphPill claims_pill(bool verified);
GlyphPill evidence_pill(bool verified);

struct ReviewLook {
    ui::Color32 color;
    GlyphPill pill;
    std::string by_line;    // "reviewer {} · at task revision {}"
    std::optional<std::string> rationale;  // none: "No rationale was recorded."
};
ReviewLook review_look(const manager::ReviewRecord& review);

std::string cancelled_by_line(const manager::CancellationRecord& record);
std::string cancellation_times_line(const manager::CancellationRecord& record);
std::string earlier_cancellation_line(const manager::CancellationRecord& record);
inline constexpr std::string_view kLegacyCancellation =
    "Legacy cancellation: this task was cancelled before a rationale was recorded, so the reason is unavailable "
    "rather than empty.";

std::string amendment_revisions_line(const manager::TaskAmendmentRecord& record);
std::string amendment_digests_line(const manager::TaskAmendmentRecord& record);

// The status pills of linked-plan rows: the spec row and the plan link row.
GlyphPill spec_status_pill(const plans::PlanLinkState& drift, bool loading);
GlyphPill plan_link_status_pill(const plans::LinkedPlanRow& row, bool loading);
std::string_view plan_link_role_name(manager::PlanLinkRole role);
std::string_view plan_link_requirement_name(manager::PlanLinkRequirement requirement);

// ---- actions

inline constexpr std::string_view kAssignHover =
    "Cancel active work and wait for its outcome before reassigning; uncertain work needs explicit retry.";
inline constexpr std::string_view kReopenHover = "Enter a reason in the rationale field.";
inline constexpr std::string_view kStaleDraft = kTaskChangedOnHost;

std::string accept_button_label(const manager::ManagedTask& task);

// Which buttons of the action row are shown and enabled.
struct TaskActionButtons {
    bool assign = false;
    bool review = false;         // accept and "Request changes"
    bool reopen_shown = false;   // the task is done
    bool reopen = false;
    bool cancel = false;
    bool save_amendment = false;
    bool operator==(const TaskActionButtons&) const = default;
};
TaskActionButtons task_action_buttons(const manager::ManagedTask& task, std::string_view rationale);

enum class TaskAction : std::uint8_t {
    Assign,
    Accept,
    RequestChanges,
    Reopen,
    Cancel,
    MoveInstructions,  // to a plan, or back when already in one
    MoveAcceptance,
    SaveAmendment,
    ReloadDraft,
};

// The plan row's label for the field.
std::string_view field_plan_button(const manager::ManagedTask& task, manager::TaskField field);

// The task's draft, made from the task when there is none.
AmendmentDraft& amendment_draft(ManagerViewState& view, const manager::ManagedTask& task);
bool draft_stale(const AmendmentDraft& draft, const manager::ManagedTask& task);
// The worker chosen for the task; an entry with 0 is made on first use.
std::uint64_t& worker_choice(ManagerViewState& view, std::uint64_t task_id);

manager::ManagerCommand amend_task_command(const manager::ManagedTask& task, const AmendmentDraft& draft,
                                           std::string_view rationale, std::uint64_t now_seconds);

// Runs one action of the inspector on its task: a request to the host, or a
// change of the view state ("Cancel task", "Reload task and discard
// amendment"). A refusal replaces the status message.
void run_task_action(TaskAction action, ManagerViewState& view, const manager::ManagedTask& task,
                     const std::string& workspace_directory, ManagerViewHost& host, std::uint64_t now_seconds,
                     std::optional<std::string>& status);

}  // namespace vantoril::window
