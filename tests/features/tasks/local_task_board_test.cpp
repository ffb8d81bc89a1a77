// The local task board: the entry limits and ids, the send target, the
// columns and each card's buttons.
#include "features/tasks/local_task_board.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace vantoril::window {
namespace {

using storage::LegacyTaskState;

// The title defaults to a placeholder for tests that look just at id, workspace or state;
// description and assignee keep their defaults.
storage::Task local(std::uint64_t id, std::size_t workspace, LegacyTaskState state, std::string title = "T") {
    storage::Task t;
    t.id = id;
    t.workspace = workspace;
    t.state = state;
    t.title = std::move(title);
    return t;
}

TEST(LocalTaskEntry, LimitsAreCheckedOnTheTextsAsTyped) {
    struct Case {
        const char* name;
        std::string title;
        std::size_t instructions;
        std::size_t existing;
        bool accepted;
    };
    // Length and emptiness are judged differently. One space, 199 letters and one space make 201
    // bytes and are refused, although trimming would leave 199. Three spaces are well under the
    // limit and are refused because nothing remains after trimming.
    const Case cases[] = {
        {"spaces only", "   ", 0, 0, false},
        {"201 bytes that trim shorter", " " + std::string(199, 'a') + " ", 0, 0, false},
        {"exactly 200 bytes", std::string(200, 'a'), 0, 0, true},
        {"16 KiB of instructions", "Ship", 16384, 0, true},
        {"one byte more", "Ship", 16385, 0, false},
        {"499 tasks, even of other workspaces", "Ship", 0, 499, true},
        {"500 tasks", "Ship", 0, 500, false},
    };
    for (const Case& c : cases) {
        std::vector<storage::Task> tasks;
        // The existing tasks belong to workspace 3 and the new one goes to workspace 0, so the
        // limit of 500 has to count the whole list and not one workspace.
        for (std::size_t i = 0; i < c.existing; ++i) tasks.push_back(local(i + 1, 3, LegacyTaskState::Todo));
        const std::vector<storage::Task> before = tasks;
        auto added = add_local_task(tasks, 0, c.title, std::string(c.instructions, 'x'));
        EXPECT_EQ(added.ok(), c.accepted) << c.name;
        if (!c.accepted) {
            EXPECT_EQ(added.error(), kLocalTaskRefusal) << c.name;
            // A refusal must leave the list exactly as it was, hence the copy taken before the
            // call.
            EXPECT_EQ(tasks, before) << c.name;
        }
    }
}

TEST(LocalTaskEntry, NewTaskIsTrimmedTodoInTheWorkspaceWithTheNextId) {
    std::vector<storage::Task> tasks;
    ASSERT_TRUE(add_local_task(tasks, 2, "  Paint the hull ", "  blue \n").ok());
    ASSERT_EQ(tasks.size(), 1u);
    EXPECT_EQ(tasks[0].id, 1u);
    EXPECT_EQ(tasks[0].title, "Paint the hull");
    EXPECT_EQ(tasks[0].description, "  blue \n") << "instructions as typed";
    EXPECT_EQ(tasks[0].workspace, 2u);
    EXPECT_EQ(tasks[0].state, LegacyTaskState::Todo);
    EXPECT_FALSE(tasks[0].assignee.has_value());

    // The highest id sits in the middle on purpose: the next id is the largest plus one, 8.
    // Counting from the last entry would give 3 and counting from the size would give 4.
    tasks = {local(1, 0, LegacyTaskState::Done), local(7, 0, LegacyTaskState::Todo), local(2, 0, LegacyTaskState::Todo)};
    ASSERT_TRUE(add_local_task(tasks, 0, "Next", "").ok());
    EXPECT_EQ(tasks.back().id, 8u);
    // One more than the largest 64-bit value would wrap to 0, so the id stays at the maximum.
    tasks = {local(std::numeric_limits<std::uint64_t>::max(), 0, LegacyTaskState::Todo)};
    ASSERT_TRUE(add_local_task(tasks, 0, "Next", "").ok());
    EXPECT_EQ(tasks.back().id, std::numeric_limits<std::uint64_t>::max()) << "saturates";
}

TEST(LocalTaskSend, TargetMustBeAnOpenConversationOfTheWorkspace) {
    // A target is an index into this list. Desk 0 is open in workspace 0, desk 1 is open in
    // workspace 1, and desk 2 is closed, so each refused desk fails for one reason alone.
    std::vector<AgentDeskFacts> desks(3);
    desks[0].name = "Ada";
    desks[1].name = "Bo";
    desks[1].workspace_id = storage::WorkspaceId{1};
    desks[2].name = "Cy";
    desks[2].closed = true;
    struct Case {
        std::optional<std::size_t> target;
        bool ok;
        std::string label;
    };
    // The label does not depend on the check: desks 1 and 2 are refused but still shown by name.
    // The prompt to select appears just for no target or an index past the end, such as 9 with
    // three desks.
    const Case cases[] = {{std::nullopt, false, "Select a conversation"},
                          {0, true, "Ada"},
                          {1, false, "Bo"},
                          {2, false, "Cy"},
                          {9, false, "Select a conversation"}};
    for (const Case& c : cases) {
        auto checked = check_send_target(desks, c.target, storage::WorkspaceId{0});
        EXPECT_EQ(checked.ok(), c.ok) << c.label;
        if (!c.ok) {
            EXPECT_EQ(checked.error(), kSelectActiveConversation);
        }
        EXPECT_EQ(send_target_label(desks, c.target), c.label);
    }
    // The task has no description, so the prompt is the title line alone.
    EXPECT_EQ(local_task_prompt(local(1, 0, LegacyTaskState::Todo, "Paint")), "Task: Paint\n");
}

TEST(LocalTaskColumns, TasksOfTheWorkspaceByStateAndTheirButtons) {
    const std::vector<LocalBoardColumn> columns = local_board_columns();
    ASSERT_EQ(columns.size(), 3u);
    EXPECT_EQ(columns[0].heading, "T O   D O");
    EXPECT_EQ(columns[1].heading, "Q U E U E D");
    EXPECT_EQ(columns[2].heading, "D O N E");
    EXPECT_EQ(columns[1].color, ui::Color32::rgb(0xB653FF));

    // Tasks 1 and 2 share a title and workspace, which leaves the id as the way to tell them
    // apart; task 3 is the one the column of workspace 0 must leave out.
    std::vector<storage::Task> tasks = {local(1, 0, LegacyTaskState::Todo, "Same"),
                                        local(2, 0, LegacyTaskState::Todo, "Same"),
                                        local(3, 1, LegacyTaskState::Todo), local(4, 0, LegacyTaskState::Done)};
    auto todo = local_column_tasks(tasks, 0, LegacyTaskState::Todo);
    ASSERT_EQ(todo.size(), 2u) << "other workspaces never show";
    EXPECT_TRUE(mark_local_task_done(tasks, 2));
    EXPECT_EQ(tasks[0].state, LegacyTaskState::Todo) << "the same title told apart by id";
    // Queueing sets the assignee and the state together.
    EXPECT_TRUE(mark_local_task_queued(tasks, 1, "Ada"));
    EXPECT_EQ(tasks[0].assignee, "Ada");
    EXPECT_EQ(tasks[0].state, LegacyTaskState::Queued);
    // An id that is not in the list reports false.
    EXPECT_FALSE(mark_local_task_done(tasks, 99));

    using B = LocalCardButton;
    // Vectors compare in order, so these lines fix the sequence of the buttons as well as the
    // choice.
    EXPECT_EQ(local_card_buttons(LegacyTaskState::Todo), (std::vector<B>{B::SendToAgent, B::MarkDone}));
    EXPECT_EQ(local_card_buttons(LegacyTaskState::Queued), (std::vector<B>{B::MarkDone}));
    EXPECT_EQ(local_card_buttons(LegacyTaskState::Done), (std::vector<B>{B::RemoveCompleted}));
    EXPECT_EQ(local_card_button_label(B::RemoveCompleted), "Remove completed task");
}

}  // namespace
}  // namespace vantoril::window
