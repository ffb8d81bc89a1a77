#pragma once
// What the task inspector's "progress" and "linked plans" sections say: the
// state line, the step bar, the journal notes and the link form's target.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "manager/manager_records.h"
#include "plans/plan_link_form.h"

namespace vantoril::plans {

struct TaskStateWords {
    std::string_view word;
    std::string_view phase;
};
TaskStateWords task_state_words(manager::ManagedTaskState state);
// "State running (started) on attempt 2."
std::string task_state_line(manager::ManagedTaskState state, std::uint32_t attempt);

struct StepBar {
    float fraction = 0;
    bool complete = false;  // every step done, and there are steps
    std::uint32_t color_rgb = 0;  // green when complete, else cyan
};
StepBar step_bar(std::uint64_t done, std::uint64_t total);

// "declared by agent 7 at task revision 3 · worker-reported, unverified"
std::string journal_declaration(const manager::TaskStepJournal& journal);
// The warning of an uncertain attempt, if any.
std::optional<std::string_view> uncertain_attempt_warning(manager::ManagedTaskState state,
                                                          const manager::TaskStepJournal* journal);

// "Link plan…": the form moves to this task with cleared fields.
void open_plan_link_form(std::optional<std::uint64_t>& form_task, PlanLinkForm& form, std::uint64_t task_id);

}  // namespace vantoril::plans
