#pragma once
// The local task board: the person's own short task list of a workspace,
// kept in the settings' `tasks` (workspaces.json), not in the manager. Tasks
// are entered with a title and instructions, sent to a conversation of the
// workspace, marked done and removed.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "storage/settings.h"
#include "ui/color.h"
#include "core/desk_facts.h"

namespace vantoril::window {

inline constexpr std::string_view kLocalBoardHeading = "Workspace task board";
inline constexpr std::string_view kLocalBoardNote =
    "Tasks are saved locally. Queued means sent to an agent, not completed. Mark Done after reviewing the result.";
inline constexpr std::string_view kLocalTaskRefusal =
    "Enter a title up to 200 bytes and instructions up to 16 KiB (500 tasks maximum).";
inline constexpr std::string_view kSelectActiveConversation = "Select an active conversation in this workspace";
inline constexpr std::string_view kSelectConversation = "Select a conversation";
inline constexpr std::size_t kLocalTitleLimit = 200;
inline constexpr std::size_t kLocalInstructionsLimit = 16384;
inline constexpr std::size_t kLocalTaskCapacity = 500;

// Appends a to-do task to the list (ids continue from the largest); the
// refusal leaves the list as it was.
Result<void> add_local_task(std::vector<storage::Task>& tasks, std::size_t workspace, std::string_view title,
                            std::string_view instructions);

// "Task: <title>", a line feed, the instructions.
std::string local_task_prompt(const storage::Task& task);

// The closed text of "Send tasks to".
std::string send_target_label(std::span<const AgentDeskFacts> desks, std::optional<std::size_t> target);

// The desk a task can be sent to: set, existing, in the workspace, not closed.
Result<std::size_t> check_send_target(std::span<const AgentDeskFacts> desks, std::optional<std::size_t> target,
                                      storage::WorkspaceId workspace);

// After a send: the assignee and the queued state. False when the id is gone.
bool mark_local_task_queued(std::vector<storage::Task>& tasks, std::uint64_t id, std::string_view assignee);
bool mark_local_task_done(std::vector<storage::Task>& tasks, std::uint64_t id);

struct LocalBoardColumn {
    storage::LegacyTaskState state = storage::LegacyTaskState::Todo;
    std::string heading;  // letter-spaced
    ui::Color32 color;
};
// "TO DO", "QUEUED", "DONE" in their colours.
std::vector<LocalBoardColumn> local_board_columns();
// The workspace's tasks of the column, in stored order.
std::vector<const storage::Task*> local_column_tasks(std::span<const storage::Task> tasks, std::size_t workspace,
                                                     storage::LegacyTaskState state);

// The buttons of a card in its state.
enum class LocalCardButton : std::uint8_t { SendToAgent, MarkDone, RemoveCompleted };
std::vector<LocalCardButton> local_card_buttons(storage::LegacyTaskState state);
std::string_view local_card_button_label(LocalCardButton button);

}  // namespace vantoril::window
