// The open remote workspace's strip cards: the host agents' waiting requests
// from their Approvals documents, the notices of the host's task reviews, and
// the host command a card's decision becomes.
#include "features/remote_workspace/remote_strip_notices.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "json/text_reader.h"

namespace vantoril::window {
namespace {

using workspace_net::Action;
using workspace_net::ApprovalEntry;
using workspace_net::ApprovalsDocument;
using workspace_net::NotificationsDocument;

// Reduces notices to their keys in order, so one comparison checks which cards are shown, how many
// there are and how they are sorted.
std::vector<std::string> keys(const std::vector<Notice>& notices) {
    std::vector<std::string> out;
    for (const Notice& n : notices) out.push_back(n.key);
    return out;
}

// Holds the three inputs of the request cards: the notifications that say who waits, an Approvals
// document for each agent, and the session's unsettled answers. A test changes one of them and
// calls requests() again to see the effect.
class RemoteStripNoticesTest : public ::testing::Test {
protected:
    // In each agent row the first two numbers are the id and the incarnation, and the last is the
    // count of waiting requests. Scout's 7 and 3 come back in the card keys and in the card's
    // source.
    RemoteStripNoticesTest() {
        // Scout waits on two requests; Quill has stopped; Wren waits on none.
        notifications_.agents = {{7, 3, "Scout", std::nullopt, false, 3},
                                 {8, 1, "Quill", std::nullopt, true, 1},
                                 {9, 2, "Wren", std::nullopt, false, 0}};
        // The Codex form names a method and carries parameters, with no title or options of its
        // own. The card's title, body and choices must therefore be derived from the method and
        // from the "command" parameter.
        ApprovalEntry codex{"req-1", "bind-1", "item/commandExecution/requestApproval",
                            *json::parse(R"({"command": "make test"})"), std::nullopt, std::nullopt,
                            std::nullopt};
        // This form has a title and its own options, each with an id, a name and a kind. The card
        // keeps the id as the decision and the name as the label.
        ApprovalEntry permission{"req-2", "bind-2", std::nullopt, std::nullopt, std::string("Edit files"),
                                 std::vector<workspace_net::ApprovalOption>{{"allow", "Allow once", "allow_once"},
                                                                            {"reject", "Reject", "reject_once"}},
                                 std::nullopt};
        // The question form has questions in place of options, which is what makes its card a
        // Question with no choices.
        ApprovalEntry question{"req-3", "bind-3", std::nullopt, std::nullopt, std::string("Which branch?"),
                               std::nullopt, *json::parse(R"([{"id": "q"}])")};
        approvals_[7] = {codex, permission, question};
        // Quill and Wren hold a request in their documents too. Their missing cards are then due
        // to the stopped flag and the zero count in the notifications, not to an empty lookup.
        approvals_[8] = {codex};
        approvals_[9] = {codex};
    }
    // Builds the cards from the fixture's present state at each call, for workspace 10, which
    // becomes the owner of the cards.
    std::vector<Notice> requests() const {
        return remote_request_notices(
            &notifications_,
            [&](std::uint64_t agent) -> const ApprovalsDocument* {
                // A null result means that the agent's document is not held. The pointer refers
                // into the map, so the entry must stay in place while the notices are built.
                auto it = approvals_.find(agent);
                return it == approvals_.end() ? nullptr : &it->second;
            },
            10, session_);
    }
    NotificationsDocument notifications_;
    std::map<std::uint64_t, ApprovalsDocument> approvals_;
    RemoteSessionView session_;
};

TEST_F(RemoteStripNoticesTest, EachRequestOfARunningWaitingAgentIsACardWithTheConversationsChoices) {
    EXPECT_EQ(remote_agents_waiting(&notifications_), (std::vector<std::uint64_t>{7}));
    EXPECT_TRUE(remote_agents_waiting(nullptr).empty());
    const std::vector<Notice> cards = requests();
    // A key joins the agent, its incarnation, the request and its binding: 7, 3, "req-1" and
    // "bind-1" give "remote-request:7:3:req-1:bind-1". The cards follow the order of the Approvals
    // document.
    ASSERT_EQ(keys(cards), (std::vector<std::string>{"remote-request:7:3:req-1:bind-1", "remote-request:7:3:req-2:bind-2",
                                                      "remote-request:7:3:req-3:bind-3"}));
    for (const Notice& card : cards) {
        EXPECT_EQ(card.owner, 10u);
        EXPECT_EQ(card.icon, "!");
        EXPECT_EQ(card.accent, Color32::rgb(0xFFB20A));
        const auto* source = std::get_if<RequestNoticeSource>(&card.source);
        ASSERT_TRUE(source);
        EXPECT_EQ(source->agent, (AgentIncarnation{7, 3}));
    }
    // A Codex request offers the host's accept and decline.
    EXPECT_EQ(cards[0].kind, NoticeKind::Permission);
    EXPECT_EQ(cards[0].title, "Scout \u00b7 Run a command");
    EXPECT_EQ(cards[0].body, "make test");
    EXPECT_EQ(std::get<RequestNoticeSource>(cards[0].source).options,
              (std::vector<PermissionOption>{{"accept", "Approve"}, {"decline", "Decline"}}));
    // A permission offers its options by their names.
    EXPECT_EQ(cards[1].title, "Scout \u00b7 Edit files");
    EXPECT_EQ(std::get<RequestNoticeSource>(cards[1].source).options,
              (std::vector<PermissionOption>{{"allow", "Allow once"}, {"reject", "Reject"}}));
    // A question is answered in the conversation's form.
    EXPECT_EQ(cards[2].kind, NoticeKind::Question);
    // With no options to press, the detail line tells the user where the answer is given.
    EXPECT_EQ(cards[2].detail, "Open the conversation to answer");
    EXPECT_TRUE(std::get<RequestNoticeSource>(cards[2].source).options.empty());
}

TEST_F(RemoteStripNoticesTest, ARequestWhoseAnswerAwaitsItsReceiptOrWhoseDocumentIsNotHeldHasNoCard) {
    // The entry maps a sent command to the approval it answers. Only the card of that agent and
    // request goes away; the other two requests of the same agent stay.
    session_.pending_approvals["cmd-1"] = remote_approval_key(7, "req-2");
    EXPECT_EQ(keys(requests()), (std::vector<std::string>{"remote-request:7:3:req-1:bind-1", "remote-request:7:3:req-3:bind-3"}));
    // The notifications still count agent 7 as waiting, but its lookup now gives null, so no card
    // can be made.
    approvals_.erase(7);
    EXPECT_TRUE(requests().empty());
    EXPECT_TRUE(remote_request_notices(nullptr, [](std::uint64_t) { return nullptr; }, 10, session_).empty());
}

TEST_F(RemoteStripNoticesTest, ADecisionIsTheHostsApprovalCommandOnlyForACardThatOffersOne) {
    const std::vector<Notice> cards = requests();
    // The command repeats the agent, incarnation, request and binding of the card, and the chosen
    // option's id becomes the decision. The first card's "accept" is the host's own choice, the
    // second's "reject" one of the request's options.
    EXPECT_EQ(remote_strip_answer(cards[0], "accept"), (Action{Action::Approval{7, 3, "req-1", "bind-1", "accept"}}));
    EXPECT_EQ(remote_strip_answer(cards[1], "reject"), (Action{Action::Approval{7, 3, "req-2", "bind-2", "reject"}}));
    // The question's card has no options, so a decision on it gives no command.
    EXPECT_EQ(remote_strip_answer(cards[2], "x"), std::nullopt);
    Notice task;
    task.kind = NoticeKind::TaskReview;
    // A task notice has another kind of source, with no request to answer, so it gives no command
    // either.
    task.source = TaskNoticeSource{4};
    EXPECT_EQ(remote_strip_answer(task, "ok"), std::nullopt);
}

TEST(RemoteStripTaskNotices, TheHostsTaskReviewsSinceTheLastFrameArePostedAfterTheRequests) {
    using S = manager::ManagedTaskState;
    // Builds a Manager document whose tasks get the ids 1, 2 and so on by position. The same
    // position in two documents is therefore the same task, and the state and revision given there
    // are what changed.
    const auto manager_with = [](std::vector<std::pair<S, std::uint64_t>> states) {
        workspace_net::ManagerDocument m;
        std::uint64_t id = 0;
        for (const auto& [state, revision] : states) {
            manager::ManagedTask t;
            t.id = ++id;
            t.workspace_id = 10;
            t.title = "Task " + std::to_string(id);
            t.state = state;
            t.revision = revision;
            m.tasks.push_back(t);
        }
        return m;
    };
    Notice request;
    request.key = "remote-request:7:3:a:b";
    request.kind = NoticeKind::Permission;
    request.owner = 10;
    const std::vector<Notice> requests = {request};
    RemoteStripNotices strip;
    // Task 2 already awaits review in the first document, yet no notice is posted: the first look
    // only records the tasks to compare with later.
    const auto first = manager_with({{S::Running, 1}, {S::AwaitingReview, 1}});
    EXPECT_EQ(keys(gather_remote_strip_notices(strip, requests, &first, 10)), (std::vector<std::string>{request.key}));
    // Without the Manager document the tasks as last seen are kept.
    EXPECT_EQ(keys(gather_remote_strip_notices(strip, requests, nullptr, 10)), (std::vector<std::string>{request.key}));
    // Task 2 goes from AwaitingReview to Done at revision 3 and posts "task:2:accepted:3". Task 1
    // also has a new revision but is still Running, so it posts nothing. Had the null document
    // before this cleared the remembered tasks, this would count as a first look and post no
    // notice.
    const auto second = manager_with({{S::Running, 2}, {S::Done, 3}});
    const std::vector<Notice> shown = gather_remote_strip_notices(strip, requests, &second, 10);
    EXPECT_EQ(keys(shown), (std::vector<std::string>{request.key, "task:2:accepted:3"}));
    EXPECT_EQ(std::get<TaskNoticeSource>(shown[1].source).task_id, 2u);
    EXPECT_EQ(shown[1].owner, 10u);
    // The notice stays until it is dismissed, then stays away.
    EXPECT_EQ(keys(gather_remote_strip_notices(strip, requests, &second, 10)), keys(shown));
    // Dismissal goes by the key, which includes the revision. The same document gathered once more
    // must not bring the notice back.
    strip.notices.dismiss("task:2:accepted:3");
    EXPECT_EQ(keys(gather_remote_strip_notices(strip, requests, &second, 10)), (std::vector<std::string>{request.key}));
}

}  // namespace
}  // namespace vantoril::window
