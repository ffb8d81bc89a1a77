#pragma once
// The task inspector's "progress" and "linked plans" sections. The rows
// inside them belong to the inspector, which passes them in.
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "manager/manager_records.h"
#include "plans/task_plan_sections.h"

namespace vantoril::ui {
class Frame;
}

namespace vantoril::plans::view {

struct StepCountsInput {
    std::uint64_t done = 0, total = 0;
};

struct TaskProgressInput {
    manager::ManagedTaskState state = manager::ManagedTaskState::Todo;
    std::uint32_t attempt = 0;
    std::optional<StepCountsInput> progress;
    const manager::PlanLink* implementation_spec = nullptr;
    const manager::TaskStepJournal* journal = nullptr;
    std::vector<const manager::TaskStepJournal*> earlier;
    // The inspector's rows.
    std::function<void(bool complete, std::uint32_t color_rgb)> draw_step_counts;
    std::function<void(const manager::PlanLink&)> draw_implementation_spec;
    // A step row and its position in its own journal, counted from 0.
    std::function<void(std::size_t position, const manager::TaskStep&)> draw_step;
    std::function<void(std::size_t position, const manager::TaskStep&)> draw_previous_step;
};
void draw_task_progress_section(ui::Frame& frame, const TaskProgressInput& input);
// An earlier attempt's journal: the note that it does not carry over, then
// its steps numbered from 1.
void draw_previous_attempt_record(ui::Frame& frame, const manager::TaskStepJournal& attempt,
                                  const std::function<void(std::size_t, const manager::TaskStep&)>& draw_step);

struct LinkedPlansInput {
    std::uint64_t task_id = 0;
    const std::vector<manager::PlanLink>* links = nullptr;
    std::optional<std::uint64_t>* form_task = nullptr;
    PlanLinkForm* form = nullptr;
    std::function<void(const manager::PlanLink&)> draw_link_row;
    std::function<void()> draw_form;
};
void draw_linked_plans_section(ui::Frame& frame, const LinkedPlansInput& input);

}  // namespace vantoril::plans::view
