/*
 * Holds the rules of the workspace's own task list, working directly on the vector of stored
 * tasks. A task starts as to-do, becomes queued with an assignee once sent, and ends as done,
 * while the board filters the same list into columns and picks card buttons by state. Sending is
 * split up: the target is checked, the prompt text built, and the task marked by id, so the caller
 * joins these steps.
 */
#include "features/tasks/local_task_board.h"

#include <algorithm>
#include <limits>

#include "base/text.h"
#include "core/agent_rows.h"

namespace vantoril::window {

using storage::LegacyTaskState;

Result<void> add_local_task(std::vector<storage::Task>& tasks, std::size_t workspace, std::string_view title,
                            std::string_view instructions) {
    // Blankness is judged on the trimmed title but the limit on the raw one: 198 letters with
    // three trailing spaces are 201 bytes and are refused.
    const std::string_view trimmed = base::trim_unicode_white_space(title);
    if (trimmed.empty() || title.size() > kLocalTitleLimit || instructions.size() > kLocalInstructionsLimit ||
        tasks.size() >= kLocalTaskCapacity)
        return fail(std::string(kLocalTaskRefusal));
    std::uint64_t id = 1;
    if (!tasks.empty()) {
        // The whole list is scanned, so its order doesn't matter: ids 7 and 3 give 8, and gaps are
        // not filled.
        std::uint64_t largest = 0;
        for (const storage::Task& t : tasks) largest = std::max(largest, t.id);
        id = largest == std::numeric_limits<std::uint64_t>::max() ? largest : largest + 1;
    }
    storage::Task task;
    task.id = id;
    task.workspace = workspace;
    task.title = std::string(trimmed);
    task.description = std::string(instructions);
    task.state = LegacyTaskState::Todo;
    tasks.push_back(std::move(task));
    return {};
}

std::string local_task_prompt(const storage::Task& task) { return "Task: " + task.title + "\n" + task.description; }

std::string send_target_label(std::span<const AgentDeskFacts> desks, std::optional<std::size_t> target) {
    if (target && *target < desks.size()) return desks[*target].name;
    return std::string(kSelectConversation);
}

Result<std::size_t> check_send_target(std::span<const AgentDeskFacts> desks, std::optional<std::size_t> target,
                                      storage::WorkspaceId workspace) {
    // The tests run left to right: the target must be set and in range before it is used as an
    // index.
    if (!target || *target >= desks.size() || desks[*target].workspace_id != workspace || desks[*target].closed)
        return fail(std::string(kSelectActiveConversation));
    return *target;
}

bool mark_local_task_queued(std::vector<storage::Task>& tasks, std::uint64_t id, std::string_view assignee) {
    for (storage::Task& t : tasks)
        if (t.id == id) {
            t.assignee = std::string(assignee);
            t.state = LegacyTaskState::Queued;
            return true;
        }
    return false;
}

bool mark_local_task_done(std::vector<storage::Task>& tasks, std::uint64_t id) {
    for (storage::Task& t : tasks)
        if (t.id == id) {
            t.state = LegacyTaskState::Done;
            return true;
        }
    return false;
}

std::vector<LocalBoardColumn> local_board_columns() {
    return {{LegacyTaskState::Todo, letter_space_uppercase("to do"), ui::Color32::rgb(0x00EDFF)},
            {LegacyTaskState::Queued, letter_space_uppercase("queued"), ui::Color32::rgb(0xB653FF)},
            {LegacyTaskState::Done, letter_space_uppercase("done"), ui::Color32::rgb(0xFF4AC4)}};
}

// The pointers lead into the caller's storage, so they must not be kept across an append to or
// removal from that list.
std::vector<const storage::Task*> local_column_tasks(std::span<const storage::Task> tasks, std::size_t workspace,
                                                     LegacyTaskState state) {
    std::vector<const storage::Task*> out;
    for (const storage::Task& t : tasks)
        if (t.workspace == workspace && t.state == state) out.push_back(&t);
    return out;
}

std::vector<LocalCardButton> local_card_buttons(LegacyTaskState state) {
    switch (state) {
        case LegacyTaskState::Todo: return {LocalCardButton::SendToAgent, LocalCardButton::MarkDone};
        case LegacyTaskState::Queued: return {LocalCardButton::MarkDone};
        // Leaves the switch for the shared return below, so a finished card offers only its
        // removal.
        case LegacyTaskState::Done: break;
    }
    return {LocalCardButton::RemoveCompleted};
}

std::string_view local_card_button_label(LocalCardButton button) {
    switch (button) {
        case LocalCardButton::SendToAgent: return "Send to agent";
        case LocalCardButton::MarkDone: return "Mark done";
        case LocalCardButton::RemoveCompleted: break;
    }
    return "Remove completed task";
}

}  // namespace vantoril::window
