#pragma once
// The local task board page: heading and note, the entry form, "Send tasks
// to", and the three columns of cards with their buttons.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "storage/settings.h"
#include "ui/geometry.h"
#include "core/desk_facts.h"
#include "features/tasks/local_task_board.h"

namespace vantoril::ui {
class Frame;
}

namespace vantoril::window::view {

// Offsets from the page's inner top (the window tests click by these).
struct LocalBoardRows {
    float heading = 0, note = 0, title = 0, instructions = 0, add = 0, send_to = 0, columns = 0;
};
LocalBoardRows local_board_rows(float font_size);
// The page's area inside its margins.
ui::Rect local_board_inner(ui::Rect area);

struct LocalBoardModel {
    std::span<const storage::Task> tasks;
    std::size_t workspace = 0;              // the tasks' key
    storage::WorkspaceId workspace_id{};  // the desks' key
    std::span<const AgentDeskFacts> desks;
    std::optional<std::size_t> send_target;
    std::string* title_draft = nullptr;
    std::string* instructions_draft = nullptr;
};

struct LocalBoardActions {
    bool add = false;
    std::optional<std::size_t> send_target;  // a conversation chosen in "Send tasks to"
    std::optional<std::pair<LocalCardButton, std::uint64_t>> card;  // a card's button and its task
};

// The entries of "Send tasks to": the workspace's agent sessions in list
// order, except those stopped on the campus; the one at `chosen` is
// selected, and a click on another writes its position to `clicked`.
void draw_send_target_entries(std::span<const AgentDeskFacts> desks, storage::WorkspaceId workspace_id,
                                    std::optional<std::size_t> chosen, std::optional<std::size_t>& clicked);

LocalBoardActions draw_local_task_board(ui::Frame& frame, ui::Rect area, const LocalBoardModel& model);

}  // namespace vantoril::window::view
