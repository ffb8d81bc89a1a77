#include "desks/agent_approvals.h"

#include <algorithm>

#include "agents/acp/acp_conversation.h"
#include "agents/claude/claude_conversation.h"
#include "agents/claude/claude_wire.h"
#include "agents/codex/codex_approvals.h"
#include "agents/codex/codex_session.h"
#include "agents/permission_requests.h"
#include "json/writer.h"
#include "desks/agent_questions.h"
#include "desks/agent_sessions.h"

namespace vantoril::window {
namespace {

constexpr std::string_view user_input_method = "item/tool/requestUserInput";

std::string codex_kind_line(const std::string& method) {
    if (method == "item/fileChange/requestApproval") return "Change files";
    if (method == "item/commandExecution/requestApproval") return "Run a command";
    return "Answer the agent";
}

void add_codex_cards(const AgentSession& session, const agents::CodexSession& codex, std::vector<ApprovalCard>& out) {
    for (const auto& request : codex.pending_server_requests) {
        ApprovalCard card;
        card.agent = {session.facts.agent_id, session.facts.generation};
        card.session_id = codex.thread_id.value_or("");
        card.request_id = json::write_compact(request.id);
        card.fingerprint = agents::fingerprint_codex_approval_request(codex, request.id);
        card.kind = request.method == user_input_method ? NoticeKind::Question : NoticeKind::Approval;
        card.heading = "Approval required";
        card.kind_line = codex_kind_line(request.method);
        card.summary = approval_summary(request.params);
        if (request.method == user_input_method) card.questions = request.params;
        for (auto choice : agents::list_codex_approval_choices(request)) {
            auto text = agents::codex_approval_choice_text(choice);
            card.buttons.push_back({std::string(text.label), std::string(text.explanation),
                                    std::to_string(static_cast<int>(choice))});
        }
        out.push_back(std::move(card));
    }
}

void add_permission_cards(const AgentSession& session, const agents::ProviderConversation& c,
                          std::vector<ApprovalCard>& out) {
    for (const auto& pending : c.display.pending_permissions) {
        ApprovalCard card;
        card.agent = {session.facts.agent_id, session.facts.generation};
        card.session_id = c.session_id.value_or("");
        card.request_id = json::write_compact(pending.request_id);
        card.fingerprint = agents::fingerprint_permission_request(c, pending.request_id);
        card.kind = pending.tool_input ? NoticeKind::Question : NoticeKind::Permission;
        card.heading = pending.tool_input ? "The agent has a question" : "Tool permission required";
        card.kind_line = pending.title;
        for (const auto& option : pending.options) card.buttons.push_back({option.name, {}, option.option_id});
        card.questions = pending.tool_input;
        out.push_back(std::move(card));
    }
}

// A request of one single-choice, non-secret question with options can be
// answered by one click: its id and the option labels.
std::optional<std::pair<std::string, std::vector<std::string>>> single_choice_question(const json::Value& params) {
    const json::Value* questions = params.find("questions");
    if (!questions || !questions->is_array() || questions->as_array().size() != 1) return std::nullopt;
    const json::Value& question = questions->as_array().front();
    const json::Value* id = question.find("id");
    const json::Value* multi = question.find("multiSelect");
    const json::Value* options = question.find("options");
    if (!id || !id->is_string() || (multi && multi->is_bool() && multi->as_bool()) || has_secret_question(params) ||
        !options || !options->is_array())
        return std::nullopt;
    std::vector<std::string> labels;
    for (const auto& option : options->as_array())
        if (const json::Value* label = option.find("label"); label && label->is_string() && !label->as_string().empty() &&
                                                             std::find(labels.begin(), labels.end(), label->as_string()) == labels.end())
            labels.push_back(label->as_string());
    if (labels.empty()) return std::nullopt;
    return std::make_pair(id->as_string(), std::move(labels));
}

AgentSession* find_incarnation(std::span<AgentSession> agents, const AgentIncarnation& agent) {
    for (auto& session : agents)
        if (session.state && session.facts.agent_id == agent.agent_id && session.facts.generation == agent.generation &&
            !session.facts.exited)
            return &session;
    return nullptr;
}

template <class List, class IdOf>
const json::Value* find_id(const List& list, std::string_view id_text, IdOf id_of) {
    for (const auto& entry : list)
        if (json::write_compact(id_of(entry)) == id_text) return &id_of(entry);
    return nullptr;
}

}  // namespace

std::vector<ApprovalCard> pending_approval_cards(const AgentSession& session) {
    std::vector<ApprovalCard> out;
    if (!session.state || session.facts.exited) return out;
    const AgentSessionState& s = *session.state;
    if (s.codex) add_codex_cards(session, *s.codex, out);
    if (s.acp) add_permission_cards(session, *s.acp, out);
    if (s.claude) add_permission_cards(session, *s.claude, out);
    return out;
}

std::string approval_card_key(const ApprovalCard& card) {
    return std::to_string(card.agent.agent_id) + ":" + std::to_string(card.agent.generation) + ":" + card.request_id +
           ":" + card.fingerprint;
}

ApprovalAnswer answer_from_card(const ApprovalCard& card, const ApprovalButton& button) {
    return {card.agent, card.request_id, card.fingerprint, button.answer, std::nullopt};
}

ApprovalAnswer answers_from_card(const ApprovalCard& card, json::Value answers) {
    return {card.agent, card.request_id, card.fingerprint, {}, std::move(answers)};
}

std::optional<std::string> answer_agent_request(std::span<AgentSession> agents, const ApprovalAnswer& answer) {
    AgentSession* session = find_incarnation(agents, answer.agent);
    if (!session) return std::string(kStaleApproval);
    AgentSessionState& s = *session->state;
    Result<void> sent;
    if (s.codex) {
        const json::Value* id = find_id(s.codex->pending_server_requests, answer.request_id,
                                        [](const agents::CodexServerRequest& r) -> const json::Value& { return r.id; });
        if (!id || agents::fingerprint_codex_approval_request(*s.codex, *id) != answer.fingerprint)
            return std::string(kStaleApproval);
        json::Value request_id = *id;
        if (answer.answers) {
            sent = agents::answer_codex_user_input_request(*s.codex, request_id, *answer.answers);
            if (!sent) return sent.failure().text;
            s.question_form.wipe();
            return std::nullopt;
        }
        int choice = answer.answer.size() == 1 ? answer.answer[0] - '0' : -1;
        if (choice < 0 || choice > 4) return std::string("This approval choice is not supported by the pending request");
        sent = agents::answer_codex_approval_request(*s.codex, request_id,
                                                     static_cast<agents::CodexApprovalChoice>(choice));
    } else if (s.acp || s.claude) {
        agents::ProviderConversation& c = s.acp ? static_cast<agents::ProviderConversation&>(*s.acp)
                                                : static_cast<agents::ProviderConversation&>(*s.claude);
        const json::Value* id = find_id(c.display.pending_permissions, answer.request_id,
                                        [](const agents::PendingPermission& p) -> const json::Value& { return p.request_id; });
        if (!id || agents::fingerprint_permission_request(c, *id) != answer.fingerprint)
            return std::string(kStaleApproval);
        json::Value request_id = *id;
        if (answer.answers) {
            sent = s.acp ? agents::answer_acp_questions(*s.acp, request_id, *answer.answers)
                         : agents::answer_acp_questions(*s.claude, request_id, *answer.answers);
            if (!sent) return sent.failure().text;
            s.question_form.wipe();
            return std::nullopt;
        }
        sent = s.acp ? agents::answer_acp_permission_request(*s.acp, request_id, answer.answer)
                     : agents::answer_claude_permission(*s.claude, request_id, answer.answer);
    } else {
        return std::string(kStaleApproval);
    }
    if (!sent) return sent.failure().text;
    s.question_form.wipe();
    return std::nullopt;
}

void refuse_queued_codex_tool_calls(std::span<AgentSession> agents) {
    for (auto& session : agents) {
        if (!session.state || !session.state->codex) continue;
        agents::CodexSession& codex = *session.state->codex;
        while (!codex.tool_call_queue.empty()) {
            const agents::CodexToolCall call = std::move(codex.tool_call_queue.front());
            codex.tool_call_queue.pop_front();
            (void)agents::reply_codex_dynamic_tool_text(
                codex, call, true, "refused, no effect: " + call.tool + " cannot be executed by this build yet");
        }
    }
}

void forget_gone_question_forms(std::span<AgentSession> agents) {
    for (auto& session : agents) {
        if (!session.state || session.state->question_form.empty()) continue;
        const std::vector<ApprovalCard> cards = pending_approval_cards(session);
        const std::string& shown = session.state->question_form.request();
        if (cards.empty() || shown.empty() || approval_card_key(cards.front()) != shown)
            session.state->question_form.wipe();
    }
}

std::vector<Notice> approval_notices(std::span<const AgentSession> agents, std::size_t workspace_index,
                                     std::uint64_t owner) {
    std::vector<Notice> out;
    for (const auto& session : agents) {
        if (session.facts.workspace_index != workspace_index) continue;
        for (auto& card : pending_approval_cards(session)) {
            Notice notice;
            notice.key = "request:" + std::to_string(card.agent.agent_id) + ":" + std::to_string(card.agent.generation) +
                         ":" + card.request_id;
            notice.kind = card.kind;
            notice.title = session.facts.name + " · " + card.kind_line;
            notice.body = card.heading;
            notice.detail = card.summary;
            notice.icon = "!";
            notice.accent = ui::Color32::rgb(0xFFB20A);
            notice.owner = owner;
            RequestNoticeSource source{card.agent, card.session_id, card.request_id, card.fingerprint, {}, {}};
            if (card.questions) {
                if (auto quick = single_choice_question(*card.questions)) {
                    source.question_id = quick->first;
                    for (auto& label : quick->second) source.options.push_back({label, label});
                } else {
                    notice.detail = "Open the conversation to answer";
                    for (const auto& button : card.buttons) source.options.push_back({button.answer, button.label});
                }
            } else {
                for (const auto& button : card.buttons) source.options.push_back({button.answer, button.label});
            }
            notice.source = std::move(source);
            out.push_back(std::move(notice));
        }
    }
    return out;
}

std::optional<ApprovalAnswer> answer_from_notice(const Notice& notice, std::string_view answer) {
    const auto* request = std::get_if<RequestNoticeSource>(&notice.source);
    if (!request) return std::nullopt;
    if (!request->question_id.empty()) {
        json::Object entry;
        entry.set("answers", json::Array{json::Value(std::string(answer))});
        json::Object answers;
        answers.set(request->question_id, std::move(entry));
        return ApprovalAnswer{request->agent, request->request_id, request->fingerprint, {}, json::Value(std::move(answers))};
    }
    return ApprovalAnswer{request->agent, request->request_id, request->fingerprint, std::string(answer), std::nullopt};
}

}  // namespace vantoril::window
