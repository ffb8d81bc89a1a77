/*
 * Turns task state, step counts and journal data into the words, numbers and colours that the
 * inspector's sections draw. Apart from opening the link form, which writes to the caller's
 * objects, the functions compute from their arguments alone and keep no state. No drawing is done
 * here.
 */
#include "plans/task_plan_sections.h"

#include <fmt/format.h>

#include <algorithm>

namespace vantoril::plans {

// The views point at string literals, so they stay valid after the call. Failed and cancelled
// count as finished, while blocked counts as not started.
TaskStateWords task_state_words(manager::ManagedTaskState state) {
    using S = manager::ManagedTaskState;
    switch (state) {
    case S::Todo: return {"todo", "not started"};
    case S::Queued: return {"queued", "started"};
    case S::Running: return {"running", "started"};
    case S::AwaitingReview: return {"awaiting review", "started"};
    case S::ChangesRequested: return {"changes requested", "started"};
    case S::Done: return {"done", "finished"};
    case S::Blocked: return {"blocked", "not started"};
    case S::Failed: return {"failed", "finished"};
    case S::Cancelled: return {"cancelled", "finished"};
    case S::Cancelling: return {"cancelling", "started"};
    case S::Uncertain: return {"uncertain", "started"};
    }
    // Reached by a value that matches no case above, which then reads as uncertain.
    return {"uncertain", "started"};
}

std::string task_state_line(manager::ManagedTaskState state, std::uint32_t attempt) {
    const TaskStateWords w = task_state_words(state);
    return fmt::format("State {} ({}) on attempt {}.", w.word, w.phase, attempt);
}

StepBar step_bar(std::uint64_t done, std::uint64_t total) {
    StepBar bar;
    // The zero test avoids dividing by zero, and the cap keeps the bar within its width. 3 of 4
    // gives 0.75; 5 of 4 gives 1.0 but is not complete, because that needs equal counts. 0 of 0
    // gives an empty, incomplete bar.
    bar.fraction = total == 0 ? 0.0f : std::min(1.0f, static_cast<float>(done) / static_cast<float>(total));
    bar.complete = total != 0 && done == total;
    bar.color_rgb = bar.complete ? 0x00F5A0 : 0x00EDFF;
    return bar;
}

std::string journal_declaration(const manager::TaskStepJournal& journal) {
    return fmt::format("declared by agent {} at task revision {} · {}", journal.reported_by,
                       journal.declared_task_revision,
                       journal.claims_verified ? "claims verified by review" : "worker-reported, unverified");
}

std::optional<std::string_view> uncertain_attempt_warning(manager::ManagedTaskState state,
                                                          const manager::TaskStepJournal* journal) {
    // Without a journal there is no warning, even for an uncertain task.
    if (state != manager::ManagedTaskState::Uncertain || !journal) return std::nullopt;
    const bool in_progress = std::any_of(journal->steps.begin(), journal->steps.end(), [](const manager::TaskStep& s) {
        return s.state == manager::TaskStepState::InProgress;
    });
    // A single step in progress, at any position, selects the stronger wording.
    if (in_progress)
        return "This attempt ended without a durable outcome while a step was in progress. That step's true state is "
               "unknown, and no later step should be read as started; a successor must verify effects rather than "
               "continue.";
    return "This attempt ended without a durable outcome. How far it got is unknown; nothing here should be read as "
           "partial completion.";
}

void open_plan_link_form(std::optional<std::uint64_t>& form_task, PlanLinkForm& form, std::uint64_t task_id) {
    form_task = task_id;
    // The reset comes before open is set, as it replaces the whole form. Anything entered for
    // another task is dropped, since the form has one target at a time.
    form = PlanLinkForm{};
    form.open = true;
}

}  // namespace vantoril::plans
