/*
 * Checks what the strip shows in a frame and what opening one of its notices does to the window.
 * Gathering compares the tasks with the states remembered in the window, posts review notices for
 * the changes, stores the new states and returns the active workspace's notices together with its
 * open requests. The window state therefore carries over between calls, and the order of the calls
 * matters in these tests. Opening a notice either changes the view or fails with a message and
 * leaves the view as it was.
 */
#include <gtest/gtest.h>

#include "core/notification_centre.h"

namespace vantoril::window {
namespace {

// Both flags are set, so an awaiting task counts as submitted and a finished one as accepted by
// review.
TaskSummary summary(std::uint64_t id, ManagedTaskState state, std::uint64_t revision = 1) {
    return TaskSummary{"Task " + std::to_string(id), id, revision, state, true, true};
}

// The source holds the agent's id and generation, which the last test uses to find the desk.
Notice request(std::string key, std::uint64_t owner, AgentIncarnation agent = {1, 1}) {
    Notice n;
    n.key = std::move(key);
    n.kind = NoticeKind::Approval;
    n.owner = owner;
    n.source = RequestNoticeSource{agent, "", "1", "f", {}};
    return n;
}

std::vector<std::string> keys(const std::vector<Notice>& notices) {
    std::vector<std::string> out;
    for (const Notice& n : notices) out.push_back(n.key);
    return out;
}

TEST(NotificationCentre, ReviewNoticesAndRequestsOfTheWorkspace) {
    using S = ManagedTaskState;
    WindowState state;
    // The second request belongs to workspace 8 and must not show up while 7 is active.
    std::vector<TaskSummary> tasks = {summary(1, S::Running), summary(2, S::AwaitingReview)};
    std::vector<Notice> requests = {request("permission:9", 7), request("approval:3", 8)};

    // First frame: nothing seen before, so no review notices.
    EXPECT_EQ(keys(gather_strip_notices(state.notices, state.task_states, tasks, 7, requests, false)),
              (std::vector<std::string>{"permission:9"}));

    // Task 1 goes from Running to AwaitingReview at revision 2 and task 2 from AwaitingReview to
    // Done at revision 3, which gives the two keys expected below. The result is sorted by key, so
    // "permission" comes before "task".
    tasks = {summary(1, S::AwaitingReview, 2), summary(2, S::Done, 3)};
    auto shown = gather_strip_notices(state.notices, state.task_states, tasks, 7, requests, false);
    EXPECT_EQ(keys(shown), (std::vector<std::string>{"permission:9", "task:1:submitted:2", "task:2:accepted:3"}));
    EXPECT_EQ(shown[2].body, "Review completed \u2014 accepted");

    // A dismissed review notice stays away when the centre makes it again.
    state.notices.dismiss("task:2:accepted:3");
    // No task has changed since the last call, so task 1's notice can come only from the store,
    // where that call put it.
    EXPECT_EQ(keys(gather_strip_notices(state.notices, state.task_states, tasks, 7, requests, false)),
              (std::vector<std::string>{"permission:9", "task:1:submitted:2"}));
    // Setting the old state back makes the step to Done happen again under the same key, and the
    // store has to refuse it because that key was dismissed.
    state.task_states[2] = S::AwaitingReview;
    EXPECT_EQ(keys(gather_strip_notices(state.notices, state.task_states, tasks, 7, requests, false)),
              (std::vector<std::string>{"permission:9", "task:1:submitted:2"}));
}

TEST(NotificationCentre, RequestCardsWinOverPostedNoticesOfTheSameKey) {
    WindowState state;
    // Posted and live notice share key and owner, so only one of them can be shown; the title
    // tells which. The live one has to win, since it reflects the request as it stands now.
    Notice posted = request("approval:1", 7);
    posted.title = "posted";
    state.notices.push(posted);
    Notice live = request("approval:1", 7);
    live.title = "live";
    std::vector<Notice> requests = {live};
    auto shown = gather_strip_notices(state.notices, state.task_states, {}, 7, requests, false);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].title, "live");
}

TEST(NotificationCentre, RemoteWorkspaceHidesLocalNotices) {
    WindowState state;
    // With Running remembered and Done in the task list, a completion is waiting to be reported.
    state.task_states[1] = ManagedTaskState::Running;
    std::vector<TaskSummary> tasks = {summary(1, ManagedTaskState::Done)};
    std::vector<Notice> requests = {request("approval:1", 7)};
    // The last argument says that a remote workspace is shown. The call must then touch neither
    // the store nor the remembered states; had it stored Done here, the completion would never be
    // reported.
    EXPECT_TRUE(gather_strip_notices(state.notices, state.task_states, tasks, 7, requests, true).empty());
    EXPECT_EQ(state.notices.size(), 0u);
    EXPECT_EQ(state.task_states.at(1), ManagedTaskState::Running);  // picked up once it closes
    // The two are the request and the completion notice that was held back.
    EXPECT_EQ(gather_strip_notices(state.notices, state.task_states, tasks, 7, requests, false).size(), 2u);
}

TEST(NotificationCentre, OpeningATask) {
    manager::ManagerSnapshot manager;
    manager.tasks.resize(1);
    manager.tasks[0].id = 5;
    manager.tasks[0].workspace_id = 7;
    struct Row {
        OpenTask open;
        std::uint64_t active;
        std::string error;
    };
    // The workspace is checked before the task. With {5, 8} and 8 active that check passes, but
    // task 5 belongs to workspace 7, so it is treated as gone. Task 6 does not exist at all and
    // gives the same message.
    const Row rows[] = {
        {{5, 8}, 7, "Task is not in the active workspace"},
        {{6, 7}, 7, "Task is no longer available"},
        {{5, 8}, 8, "Task is no longer available"},
        {{5, 7}, 7, ""},
    };
    for (const Row& r : rows) {
        WindowState state;
        // Opened beforehand so that both outcomes show: success has to close the page, or it would
        // cover the task, and failure has to leave it open.
        state.settings_page_open = true;
        auto opened = open_notice_task(state, r.open, r.active, manager);
        EXPECT_EQ(opened.ok() ? std::string() : opened.error(), r.error);
        EXPECT_EQ(state.central_view, r.error.empty() ? core::pages::kManagerTasks : core::pages::kCampus);
        EXPECT_EQ(state.manager_view_selection.task, r.error.empty() ? std::optional<std::uint64_t>(5) : std::nullopt);
        EXPECT_EQ(state.settings_page_open, !r.error.empty());
    }
}

TEST(NotificationCentre, ARequestCardOpensTheDeskOfTheIncarnationThatAsked) {
    auto agent = [](std::uint64_t id, std::uint64_t generation, std::uint64_t workspace, std::uint64_t desk,
                    bool exited = false) {
        AgentDeskFacts a;
        a.agent_id = id;
        a.generation = generation;
        a.workspace_id = storage::WorkspaceId{workspace};
        a.desk = DeskId{desk};
        a.exited = exited;
        return a;
    };
    // Agent 1 is listed under three generations, so a search by id alone would find the wrong
    // entry. Generation 1 runs in workspace 8, generation 2 has exited, and only generation 3
    // leads to a desk, number 12.
    const AgentDeskFacts agents[] = {agent(1, 1, 8, 10), agent(1, 2, 7, 11, true), agent(1, 3, 7, 12),
                                     agent(2, 1, 7, 13)};
    struct Row {
        AgentIncarnation asked;
        std::uint64_t owner, active;
        std::string error;
        std::optional<std::uint64_t> desk;
    };
    // The card's owner is compared with the active workspace first: agent {1, 3} is running in
    // workspace 7, yet a card owned by 8 is refused with a message of its own.
    const Row rows[] = {
        {{1, 3}, 8, 7, "Notification source is in a workspace that is no longer active", std::nullopt},
        {{1, 1}, 7, 7, "Notification source is no longer active", std::nullopt},  // runs in another workspace
        {{1, 2}, 7, 7, "Notification source is no longer active", std::nullopt},  // exited
        {{2, 2}, 7, 7, "Notification source is no longer active", std::nullopt},  // restarted since
        {{1, 3}, 7, 7, "", 12},
        {{2, 1}, 7, 7, "", 13},
    };
    for (const Row& r : rows) {
        WindowState state;
        const Notice card = request("k", r.owner, r.asked);
        auto opened = open_notice_source(state, std::get<RequestNoticeSource>(card.source), card.owner, r.active,
                                         agents);
        EXPECT_EQ(opened.ok() ? std::string() : opened.error(), r.error);
        // A refused card must select nothing, so the expected desk is empty in each row that has
        // an error.
        EXPECT_EQ(state.selected_agent ? std::optional<std::uint64_t>(state.selected_agent->value()) : std::nullopt,
                  r.desk);
    }
}

}  // namespace
}  // namespace vantoril::window
