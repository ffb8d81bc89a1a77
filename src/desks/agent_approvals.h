#pragma once
// Requests of agents that wait for the user: the cards the desk and the
// notification strip show, and the one lookup every answer goes through. A
// card names its request by the agent's process generation, the request id
// and the request's fingerprint; an answer is refused unless all three still
// name a pending request of the same running process.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "json/value.h"
#include "desks/desk_board.h"
#include "core/notices.h"

namespace vantoril::window {

struct ApprovalButton {
    std::string label;
    std::string hover;   // empty when the button has none
    std::string answer;  // the option id, or a Codex choice number "0"…"4"
    std::string kind;    // the offered permission option's kind; empty for Codex's choices
    bool operator==(const ApprovalButton&) const = default;
};

struct ApprovalCard {
    AgentIncarnation agent;
    std::string session_id;
    std::string request_id;   // compact JSON text of the request id
    std::string fingerprint;  // taken when the card was made
    NoticeKind kind = NoticeKind::Approval;
    std::string heading;      // "Approval required", "Tool permission required"
    std::string kind_line;    // "Run a command", "Change files", or the request's title
    std::string summary;      // first line of the command, reason, folder or root
    std::vector<ApprovalButton> buttons;
    // A question request: the params holding its "questions", for the form.
    std::optional<json::Value> questions;
    // The request as the provider sent it, where viewers draw it from its
    // method and params (Codex); none where the title and buttons serve.
    std::optional<std::string> method;
    json::Value params;
    // The command prefix a Codex "Always approve matching commands" answer
    // saves; empty when the card offers no such answer.
    std::vector<std::string> saved_rule;
    bool operator==(const ApprovalCard&) const = default;
};

// Names one card's request exactly: agent, generation, request id, fingerprint.
std::string approval_card_key(const ApprovalCard& card);

// Every pending request of the session, oldest first.
std::vector<ApprovalCard> pending_approval_cards(const AgentSession& session);

// What a click on a card's button asks for.
struct ApprovalAnswer {
    AgentIncarnation agent;
    std::string session_id;  // the provider session the request came in
    std::string request_id;
    std::string fingerprint;
    std::string answer;
    // Answers to the request's questions ({id: {"answers": [text…]}}) in
    // place of a button's answer.
    std::optional<json::Value> answers;
    bool operator==(const ApprovalAnswer&) const = default;
};
ApprovalAnswer answer_from_card(const ApprovalCard& card, const ApprovalButton& button);
ApprovalAnswer answers_from_card(const ApprovalCard& card, json::Value answers);

inline constexpr std::string_view kStaleApproval = "This request is no longer pending";

// The one lookup: the session of that agent and generation, then the pending
// request whose id text matches and whose fingerprint is unchanged; then the
// provider's own answer. A request that is no longer pending fails as not_found.
Result<void> answer_agent_request(std::span<AgentSession> agents, const ApprovalAnswer& answer);
// An answer from the notification strip's entry, checked in order with the
// entry's own sentences (an approval of Codex or a permission of ACP): its
// workspace is the active one, its agent still runs there, its request is
// pending and unchanged.
Result<void> answer_strip_request(std::span<AgentSession> agents, const ApprovalAnswer& answer, NoticeKind kind,
                                  storage::WorkspaceId entry_workspace, storage::WorkspaceId active_workspace);

// Wipes each session's question form whose request is no longer the one its
// desk shows (answered, withdrawn, ended with its turn, or its process gone).
void forget_gone_question_forms(std::span<AgentSession> agents);

// The strip's request notices for the agents of one workspace, which owns them.
std::vector<Notice> approval_notices(std::span<const AgentSession> agents, storage::WorkspaceId workspace);
// The answer choosing one of a permission request's advertised options: its
// session and request, the option id and its agent; nothing for any other request or id.
std::optional<ApprovalAnswer> permission_answer(const Notice& notice, std::string_view option_id);
// The answer a strip button gives, for a request notice.
std::optional<ApprovalAnswer> answer_from_notice(const Notice& notice, std::string_view answer);

}  // namespace vantoril::window
