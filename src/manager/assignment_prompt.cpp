/*
 * Builds the text brief that a managed task's worker receives. compose_assignment_prompt joins
 * fixed wording with the task's fields in one order: identity, instructions, criteria, feedback of
 * a refused review, the earlier journal, then the plan and step rules. The helpers return pieces
 * of text and share no state, so the result depends on the arguments alone. Several pieces end in
 * mid-sentence and rely on the next one being appended directly after them.
 */
#include "manager/assignment_prompt.h"

#include "base/digests.h"
#include "manager/manager_digests.h"

namespace vantoril::manager {
namespace {

// Limit on the rationale text placed inline, in bytes rather than characters. A rationale of
// exactly 2048 bytes is still shown whole.
constexpr std::size_t kShownFeedbackBytes = 2048;

// Stands in for a text kept in a plan: the brief carries the excerpt, the total size and the
// pinned revision, and the worker reads the rest itself from offset 0.
std::string plan_reference_text(const PlanFieldReference& ref) {
    return "Plan reference: plans/" + ref.name + ".md (pinned revision " + ref.revision + ", " +
           std::to_string(ref.total_bytes) + " bytes). Excerpt: " + ref.excerpt +
           ". Read with quarryden_plan using operation=read, name=" + ref.name +
           ", offset=0; refuse to rely on it if the revision changed.";
}

// The longest prefix of at most max bytes that ends on a character boundary.
std::size_t utf8_prefix(std::string_view text, std::size_t max) {
    // This return also guards the loop below: past it max is less than the size, so text[n] is a
    // readable byte.
    if (text.size() <= max) return text.size();
    // Steps back while the first byte left out is a continuation byte. For "abcd" followed by a
    // three-byte character and max 5, text[5] is a continuation and text[4] a lead byte, so the
    // result is 4 and the character is dropped whole.
    std::size_t n = max;
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
    return n;
}

// Gives an empty string unless the last review refused the work and the task still waits in
// ChangesRequested, so old feedback vanishes once the state moves on. The attempt printed is the
// one stored in the task, not the attempt passed to compose_assignment_prompt.
std::string review_feedback(const ManagedTask& task) {
    if (!task.last_review || task.last_review->accepted || task.state != ManagedTaskState::ChangesRequested) return {};
    const ReviewRecord& review = *task.last_review;
    const std::string& rationale = review.rationale;
    // Taken over the whole rationale, even when a prefix is shown, because the worker passes it
    // back to fetch the complete text.
    const std::string digest = fnv1a_hex_digest_of_text(rationale);
    const std::string id = std::to_string(task.id);
    const std::string revision = std::to_string(review.task_revision);
    // A review by the user names reviewer 0.
    std::string out = "\nReview feedback for prior attempt " + std::to_string(task.attempt) + " (reviewer " +
                      std::to_string(review.reviewer_id.value_or(0)) + ", task revision " + revision + ", feedback revision " +
                      digest + ", " + std::to_string(rationale.size()) + " bytes):\n";
    if (rationale.size() <= kShownFeedbackBytes) return out + rationale + "\n";
    const std::size_t shown = utf8_prefix(rationale, kShownFeedbackBytes);
    out.append(rationale, 0, shown);
    // Reports the length really shown, which can be below the limit: if a two-byte character
    // straddles byte 2048 of a 3000-byte rationale, this says 2047 of 3000. The rationale itself
    // is not placed in the shell command, just the two numbers and the digest.
    out += "\n[REVIEW FEEDBACK TRUNCATED: showing " + std::to_string(shown) + " of " + std::to_string(rationale.size()) +
           " bytes; the remainder was not silently discarded.]\nRetrieve the complete immutable rationale with "
           "quarryden_report operation=read_feedback, task_id=" +
           id + ", review_task_revision=" + revision + ", expected_feedback_revision=" + digest +
           ", offset=0. Bridge invocation: printf '%s' '{\"operation\":\"read_feedback\",\"task_id\":" + id +
           ",\"review_task_revision\":" + revision + ",\"expected_feedback_revision\":\"" + digest +
           "\",\"offset\":0}' | \"$BRINMARSH_QUARRYDEN_EXE\" --quarryden-tool quarryden_report - feedback-" + id + "-" +
           revision + "-1 .\n";
    return out;
}

// A missing journal gets its own sentence, so that it differs from a journal without steps, which
// yields the heading alone.
std::string prior_journal_text(const std::optional<TaskStepJournal>& journal) {
    if (!journal) return "\nPrior-attempt step journal: absent. No progress is inferred.\n";
    std::string out = "\nPrior-attempt worker-reported journal (attempt " + std::to_string(journal->attempt) +
                      ", unverified; re-check effects before resuming and do not assume the next step began):\n";
    for (std::size_t i = 0; i < journal->steps.size(); ++i) {
        const TaskStep& step = journal->steps[i];
        out += std::to_string(i + 1) + ". " + std::string(json::display_name(step.state)) + ": " + step.label + "\n";
    }
    return out;
}

// The first link with the ImplementationSpec role decides the wording; links with other roles are
// skipped and later specs are not mentioned. With no such link the worker is told to write and
// link a plan first.
std::string plan_contract(const ManagedTask& task) {
    for (const PlanLink& link : task.plan_links) {
        if (link.role != PlanLinkRole::ImplementationSpec) continue;
        return "Implementation plan already linked: plans/" + link.name + ".md at pinned revision " +
               link.pinned_content_revision +
               ". Read and follow that exact revision with quarryden_plan when available, or read the ordinary "
               "Markdown file and refuse to rely on it if its contents differ. Then call quarryden_report "
               "operation=declare_steps with an ordered steps array matching its sections; omit implementation_plan "
               "unless replacing/adding a spec.";
    }
    return "No implementation_spec is linked. BEFORE doing implementation work, create plans/<name>.md from your own "
           "real decomposition of this assignment (never mechanically split or fabricate steps). If quarryden_plan is "
           "available, use operation=write and pass implementation_plan {name, expected_revision} to quarryden_report "
           "operation=declare_steps. If quarryden_plan is absent, write the same Markdown file with ordinary file "
           "tools, then pass implementation_plan {name} without expected_revision; Quarryden will re-read and pin the "
           "exact current file. A loose plan file does not satisfy this contract: declare_steps must link it before "
           "implementation proceeds.";
}

// Starts and ends in mid-sentence: it follows directly on "expected_task_revision=" and its
// number, and the task id is appended right after its final "task_id=". Text added at either end
// must keep both joins intact.
constexpr std::string_view kWorkflow =
    ", steps=[{\"label\":\"...\"}]. Mark each step as work happens with operation=update_step and state not_started, "
    "in_progress, done, failed, or skipped. Use the task_revision returned by declare_steps for every update_step and "
    "final submit; linking a new plan advances it. Step records are your unverified claims; after interruption a "
    "successor must verify effects rather than blindly continue. Final submit is refused until an implementation_spec "
    "is linked and every declared step is done or skipped. If you create child tasks, use a real task-shaped title "
    "such as 'Implement X' and a clear description and acceptance criteria; never use vague names. Submit the final "
    "result with quarryden_report operation=submit, task_id=";

}  // namespace

// Attempt and revision come from the caller and are repeated in the header, the declare_steps call
// and the submit call, so the three places agree.
std::string compose_assignment_prompt(const ManagedTask& task, std::uint32_t attempt, std::uint64_t expected_revision,
                                      const std::optional<TaskStepJournal>& prior_journal) {
    const std::string id = std::to_string(task.id);
    const std::string att = std::to_string(attempt);
    const std::string rev = std::to_string(expected_revision);
    std::string out = "Quarryden managed assignment\nTask ID: " + id + "\nAttempt: " + att +
                      "\nExpected task revision: " + rev + "\nTitle: " + task.title + "\nInstructions: ";
    // A plan reference takes precedence over the inline text, here and for the acceptance criteria
    // below; the inline text is then left out altogether.
    out += task.description_ref ? plan_reference_text(*task.description_ref) : task.description;
    out += "\nAcceptance criteria: ";
    out += task.acceptance_criteria_ref ? plan_reference_text(*task.acceptance_criteria_ref) : task.acceptance_criteria;
    out += review_feedback(task);
    out += prior_journal_text(prior_journal);
    out += "\nMANDATORY durable workflow: " + plan_contract(task);
    out += "\nDeclare steps once before work with quarryden_report operation=declare_steps, task_id=" + id +
           ", attempt=" + att + ", expected_task_revision=" + rev;
    out += kWorkflow;
    out += id + ", attempt=" + att + ", expected_task_revision=" + rev +
           ", summary and evidence. Evidence and claims remain unverified until review.";
    return out;
}

// All three tests must hold. The criteria are compared as a whole, so a task with edited criteria
// no longer counts, whatever its title.
bool is_legacy_launch_task(const ManagedTask& task) {
    return task.title.starts_with("Task for ") && task.acceptance_criteria == kLaunchPlaceholderCriteria &&
           !task.acceptance_criteria_ref;
}

}  // namespace vantoril::manager
