#pragma once
// The open remote workspace's notification strip, window-free: the host
// agents' waiting requests as the viewer holds them in their Approvals
// documents, the notices of the host's task reviews, and what a card's click
// becomes: an answer sent to the host, or the agent or task it opens.
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "core/notices.h"
#include "core/remote_sections.h"
#include "workspace_net/remote_actions.h"
#include "workspace_net/remote_documents.h"

namespace vantoril::window {

// The strip's notices of one viewer link: the posted task notices with the
// dismissed keys, and the host's tasks as the last frame saw them.
struct RemoteStripNotices {
    NoticeStore notices;
    TaskStateSnapshot task_states;
    bool expanded = false;
};

// The agents the host lists in its Notifications document that still run and
// have requests waiting: the ones whose Approvals documents the strip asks for.
std::vector<std::uint64_t> remote_agents_waiting(const workspace_net::NotificationsDocument* notifications);

// One card per request of each running agent's Approvals document (`approvals`
// gives it, null while the viewer holds none), except those whose answer
// waits for its receipt: its decisions as the conversation offers them, or,
// for a question, the note that the conversation answers it.
using RemoteApprovalsOf = std::function<const workspace_net::ApprovalsDocument*(std::uint64_t agent)>;
std::vector<Notice> remote_request_notices(const workspace_net::NotificationsDocument* notifications,
                                           const RemoteApprovalsOf& approvals, std::uint64_t workspace_id,
                                           const RemoteSessionView& session);

// The frame's cards: the requests, then the task notices of the host's tasks
// (`tasks`, null while its Manager document is not held) since the last frame.
std::vector<Notice> gather_remote_strip_notices(RemoteStripNotices& strip, std::span<const Notice> requests,
                                                const workspace_net::ManagerDocument* manager,
                                                std::uint64_t workspace_id);

// The host's command for a decision on a request card; none for another card.
std::optional<workspace_net::Action> remote_strip_answer(const Notice& notice, std::string_view choice);

}  // namespace vantoril::window
