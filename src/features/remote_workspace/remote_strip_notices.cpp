/*
 * Builds the cards of a remote workspace's strip and turns a decision on one back into a command
 * for the host. The same waiting test picks the agents in remote_agents_waiting and in
 * remote_request_notices, so cards are built just for agents the first one names. The request
 * cards then go into gather_remote_strip_notices, which joins them with task notices using the
 * store and task states kept in the strip between frames. Each request card carries its own
 * source, and remote_strip_answer needs nothing else but the choice to build the action.
 */
#include "features/remote_workspace/remote_strip_notices.h"

#include <string>

#include "core/manager_filters.h"
#include "core/notification_centre.h"
#include "desks/remote_console_model.h"

namespace vantoril::window {

namespace {

constexpr std::string_view kAnswerInConversation = "Open the conversation to answer";

bool waiting(const workspace_net::NotificationAgent& agent) { return !agent.stopped && agent.approvals > 0; }

}  // namespace

std::vector<std::uint64_t> remote_agents_waiting(const workspace_net::NotificationsDocument* notifications) {
    std::vector<std::uint64_t> out;
    if (!notifications) return out;
    for (const workspace_net::NotificationAgent& a : notifications->agents)
        if (waiting(a)) out.push_back(a.id);
    return out;
}

std::vector<Notice> remote_request_notices(const workspace_net::NotificationsDocument* notifications,
                                           const RemoteApprovalsOf& approvals, std::uint64_t workspace_id,
                                           const RemoteSessionView& session) {
    std::vector<Notice> out;
    // An empty std::function throws when called, so a missing lookup gives no cards, just as a
    // missing document does.
    if (!notifications || !approvals) return out;
    for (const workspace_net::NotificationAgent& agent : notifications->agents) {
        if (!waiting(agent)) continue;
        for (const RemoteApprovalCard& card : remote_approval_cards(approvals(agent.id))) {
            if (remote_approval_answer_pending(session, agent.id, card.request)) continue;
            // Agent 7 at generation 2 with request r1 and binding b9 gets the key
            // remote-request:7:2:r1:b9; a new generation alone makes it another key, so a
            // dismissal of the old one no longer matches.
            Notice notice;
            // The binding ties the card (and its dismissal) to one exact request.
            notice.key = "remote-request:" + std::to_string(agent.id) + ":" + std::to_string(agent.generation) + ":" +
                         card.request + ":" + card.binding;
            notice.title = agent.name + " \u00b7 " + card.title;
            notice.body = card.detail;
            notice.icon = "!";
            notice.accent = Color32::rgb(0xFFB20A);
            notice.owner = workspace_id;
            // Filled by position: remote_strip_answer later reads the agent, generation, request
            // and binding back from here to address its answer.
            RequestNoticeSource source{{agent.id, agent.generation}, "", card.request, card.binding, {}, {}};
            if (card.questions) {
                // The question form is the conversation's.
                notice.kind = NoticeKind::Question;
                // No options are added for a question, and remote_strip_answer gives no action for
                // this kind.
                notice.detail = std::string(kAnswerInConversation);
            } else {
                // The host's choices by their own names, as the conversation's buttons offer them.
                notice.kind = NoticeKind::Permission;
                for (const RemoteApprovalDecision& d : card.decisions) source.options.push_back({d.choice, d.label});
            }
            notice.source = std::move(source);
            out.push_back(std::move(notice));
        }
    }
    return out;
}

std::vector<Notice> gather_remote_strip_notices(RemoteStripNotices& strip, std::span<const Notice> requests,
                                                const workspace_net::ManagerDocument* manager,
                                                std::uint64_t workspace_id) {
    if (!manager) {
        // Without the Manager document the tasks are not known: the states last seen are kept.
        const TaskStateSnapshot kept = strip.task_states;
        std::vector<Notice> out =
            gather_strip_notices(strip.notices, strip.task_states, {}, workspace_id, requests, false);
        // The call above was given an empty task list. With the copy put back, the next frame that
        // holds the document compares its tasks with the last real states, not with whatever that
        // call left.
        strip.task_states = kept;
        return out;
    }
    const std::vector<TaskSummary> tasks = summarize_workspace_tasks(manager->tasks, workspace_id);
    return gather_strip_notices(strip.notices, strip.task_states, tasks, workspace_id, requests, false);
}

std::optional<workspace_net::Action> remote_strip_answer(const Notice& notice, std::string_view choice) {
    const auto* request = std::get_if<RequestNoticeSource>(&notice.source);
    // The pointer is null when the notice holds another kind of source, such as a task's, so it is
    // tested before the kind and before any field is read.
    if (!request || notice.kind != NoticeKind::Permission) return std::nullopt;
    return workspace_net::Action{workspace_net::Action::Approval{request->agent.agent_id, request->agent.generation,
                                                                 request->request_id, request->fingerprint,
                                                                 std::string(choice)}};
}

}  // namespace vantoril::window
