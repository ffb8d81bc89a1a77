/*
 * Turns the pending requests of agents into cards and notices, and takes the user's answers back
 * to the client that asked. Cards are collected from the live client on each call, and an answer
 * carries the agent id, generation, request id and fingerprint copied from its card or notice.
 * answer_agent_request checks these against the live sessions before it passes the answer on;
 * answer_strip_request first makes its own checks, with more exact messages, and then calls it.
 * The question form in the session state is shared with this path and is wiped once it is answered
 * or its request is no longer the first card.
 */
#include "desks/agent_approvals.h"

#include <algorithm>

#include "agents/codex/codex_approvals.h"
#include "json/writer.h"
#include "desks/agent_questions.h"
#include "desks/agent_sessions.h"

namespace vantoril::window {
namespace {

// A request of one single-choice, non-secret question with options can be
// answered by one click: its id and the option labels.
std::optional<std::pair<std::string, std::vector<std::string>>> single_choice_question(const json::Value& params) {
    const json::Value* questions = params.find("questions");
    if (!questions || !questions->is_array() || questions->as_array().size() != 1) return std::nullopt;
    const json::Value& question = questions->as_array().front();
    const json::Value* id = question.find("id");
    const json::Value* multi = question.find("multiSelect");
    const json::Value* options = question.find("options");
    // A multiSelect that is absent or not a boolean counts as single choice; only an explicit true
    // rules the question out.
    if (!id || !id->is_string() || (multi && multi->is_bool() && multi->as_bool()) || has_secret_question(params) ||
        !options || !options->is_array())
        return std::nullopt;
    std::vector<std::string> labels;
    // Labels that are missing, empty or repeated are dropped and the first order is kept: "Yes",
    // "", "Yes", "No" gives "Yes", "No". Duplicates would be indistinguishable later, since the
    // label also serves as the option's id.
    for (const auto& option : options->as_array())
        if (const json::Value* label = option.find("label"); label && label->is_string() && !label->as_string().empty() &&
                                                             std::find(labels.begin(), labels.end(), label->as_string()) == labels.end())
            labels.push_back(label->as_string());
    if (labels.empty()) return std::nullopt;
    return std::make_pair(id->as_string(), std::move(labels));
}

// The generation must match as well as the id, so an answer meant for one run of an agent cannot
// reach another run of it. The pointer leads into the given span, and a non-null result guarantees
// a state, which the callers dereference without a test.
AgentSession* find_incarnation(std::span<AgentSession> agents, const AgentIncarnation& agent) {
    for (auto& session : agents)
        if (session.state && session.facts.agent_id == agent.agent_id && session.facts.generation == agent.generation &&
            !session.facts.exited)
            return &session;
    return nullptr;
}

// The pending request whose id text and fingerprint the answer names.
std::optional<json::Value> find_pending_request_by_id(const AgentClient& client, const ApprovalAnswer& answer) {
    for (json::Value& id : client.pending_request_ids())
        if (json::write_compact(id) == answer.request_id)
            return client.fingerprint(id) == answer.fingerprint ? std::optional(std::move(id)) : std::nullopt;
    return std::nullopt;
}

}  // namespace

std::vector<ApprovalCard> pending_approval_cards(const AgentSession& session) {
    std::vector<ApprovalCard> out;
    if (!session.state || session.facts.exited) return out;
    if (!session.state->client) return out;
    session.state->client->add_pending_cards(out);
    // Answers are matched to a session by this pair, so it is stamped on every card here, whatever
    // the client left in the field.
    for (ApprovalCard& card : out) card.agent = {session.facts.agent_id, session.facts.generation};
    return out;
}

// Joins the parts with colons, so agent 5, generation 2, request 7 and fingerprint ab give
// "5:2:7:ab". forget_gone_question_forms compares this text with the request kept in the form, so
// both must be built the same way.
std::string approval_card_key(const ApprovalCard& card) {
    return std::to_string(card.agent.agent_id) + ":" + std::to_string(card.agent.generation) + ":" + card.request_id +
           ":" + card.fingerprint;
}

// Fills the answer text and leaves answers unset, while answers_from_card does the reverse;
// answer_agent_request chooses the client call by whether answers is set.
ApprovalAnswer answer_from_card(const ApprovalCard& card, const ApprovalButton& button) {
    return {card.agent, card.session_id, card.request_id, card.fingerprint, button.answer, std::nullopt};
}

ApprovalAnswer answers_from_card(const ApprovalCard& card, json::Value answers) {
    return {card.agent, card.session_id, card.request_id, card.fingerprint, {}, std::move(answers)};
}

Result<void> answer_agent_request(std::span<AgentSession> agents, const ApprovalAnswer& answer) {
    // One failure serves a gone agent, a missing client and a changed request alike.
    const Failure stale = fail(FailureCode::not_found, std::string(kStaleApproval));
    AgentSession* session = find_incarnation(agents, answer.agent);
    if (!session) return stale;
    AgentSessionState& s = *session->state;
    if (!s.client) return stale;
    AgentClient& client = *s.client;
    const std::optional<json::Value> request_id = find_pending_request_by_id(client, answer);
    if (!request_id) return stale;
    VANTORIL_TRY(answer.answers ? client.answer_questions(*request_id, *answer.answers)
                                : client.answer_choice(*request_id, answer.answer));
    // Reached only after the client has taken the answer; a failure returns on the line above and
    // keeps what the user entered in the form.
    s.question_form.wipe();
    return {};
}

// The checks run from the widest to the narrowest: workspace, agent, client, request id,
// fingerprint. Each has its own sentence, where answer_agent_request would report them all as
// stale.
Result<void> answer_strip_request(std::span<AgentSession> agents, const ApprovalAnswer& answer, NoticeKind kind,
                                  storage::WorkspaceId entry_workspace, storage::WorkspaceId active_workspace) {
    const std::string noun = kind == NoticeKind::Permission ? "Permission" : "Approval";
    if (entry_workspace != active_workspace) return fail(noun + " is for a workspace that is no longer active");
    AgentSession* session = find_incarnation(agents, answer.agent);
    if (!session || session->facts.workspace_id != active_workspace) return fail(noun + " source is no longer active");
    if (!session->state->client) return fail(noun + " is no longer pending");
    const AgentClient& client = *session->state->client;
    // Kept apart from the fingerprint test so that a request that has gone and one whose content
    // changed under the same id get different messages.
    bool pending = false;
    for (const json::Value& id : client.pending_request_ids()) {
        if (json::write_compact(id) != answer.request_id) continue;
        pending = true;
        if (client.fingerprint(id) != answer.fingerprint) return fail(noun + " is stale: the provider request changed");
    }
    if (!pending) return fail(noun + " is no longer pending");
    return answer_agent_request(agents, answer);
}

void forget_gone_question_forms(std::span<AgentSession> agents) {
    for (auto& session : agents) {
        if (!session.state || session.state->question_form.empty()) continue;
        const std::vector<ApprovalCard> cards = pending_approval_cards(session);
        const std::string& shown = session.state->question_form.request();
        // The empty test must come first, since front() on an empty vector is undefined. Only the
        // first card can own the form, so a form for a request further down the list is wiped too;
        // an exited agent yields no cards and loses its form as well.
        if (cards.empty() || shown.empty() || approval_card_key(cards.front()) != shown)
            session.state->question_form.wipe();
    }
}

namespace {

// The choices of a Codex card's buttons ("0"…"4"), in the buttons' order.
std::vector<agents::CodexApprovalChoice> codex_choices_of(const ApprovalCard& card) {
    std::vector<agents::CodexApprovalChoice> out;
    for (const auto& button : card.buttons)
        if (button.answer.size() == 1 && button.answer[0] >= '0' && button.answer[0] <= '4')
            out.push_back(static_cast<agents::CodexApprovalChoice>(button.answer[0] - '0'));
    return out;
}

}  // namespace

std::vector<Notice> approval_notices(std::span<const AgentSession> agents, storage::WorkspaceId workspace) {
    std::vector<Notice> out;
    for (const auto& session : agents) {
        if (session.facts.workspace_id != workspace) continue;
        for (auto& card : pending_approval_cards(session)) {
            Notice notice;
            // The fingerprint ties the entry (and its dismissal) to one exact request.
            notice.key = std::string(card.kind == NoticeKind::Permission ? "permission:" : "approval:") +
                         std::to_string(card.agent.agent_id) + ":" + std::to_string(card.agent.generation) + ":" +
                         card.fingerprint;
            notice.kind = card.kind;
            notice.title = session.facts.name + " · " + card.kind_line;
            notice.body = card.heading;
            notice.detail = card.summary;
            notice.icon = "!";
            notice.accent = Color32::rgb(0xFFB20A);
            notice.owner = workspace.value();
            RequestNoticeSource source{card.agent, card.session_id, card.request_id, card.fingerprint, {}, {}};
            // Options come from one of three places: the labels of a single-choice question, the
            // filtered choices of a request with a method, or else the card's buttons as they are.
            if (card.questions) {
                if (auto quick = single_choice_question(*card.questions)) {
                    // A non-empty question_id marks the notice as a question: answer_from_notice
                    // then wraps the answer in JSON, and permission_answer declines it.
                    source.question_id = quick->first;
                    for (auto& label : quick->second) source.options.push_back({label, label});
                } else {
                    notice.detail = "Open the conversation to answer";
                    for (const auto& button : card.buttons) source.options.push_back({button.answer, button.label});
                }
            } else if (card.method) {
                // A Codex request: the strip offers its accept and decline, the card every allowed choice.
                for (agents::CodexApprovalChoice choice : agents::filter_kinds_zero_or_three(codex_choices_of(card))) {
                    // The choice is turned back into its digit to find the button it came from,
                    // because the label is held by the button.
                    const std::string answer = std::to_string(static_cast<int>(choice));
                    for (const auto& button : card.buttons)
                        if (button.answer == answer) source.options.push_back({button.answer, button.label});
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

// Yields an answer only for a permission notice that is not a question, and only when option_id is
// among the options the notice offers.
std::optional<ApprovalAnswer> permission_answer(const Notice& notice, std::string_view option_id) {
    // get_if gives null when the notice's source is of another kind, so such notices produce no
    // answer.
    const auto* request = std::get_if<RequestNoticeSource>(&notice.source);
    if (!request || notice.kind != NoticeKind::Permission || !request->question_id.empty()) return std::nullopt;
    const bool advertised = std::any_of(request->options.begin(), request->options.end(),
                                        [&](const PermissionOption& o) { return o.id == option_id; });
    if (!advertised) return std::nullopt;
    return ApprovalAnswer{request->agent,       request->session_id,       request->request_id,
                          request->fingerprint, std::string(option_id), std::nullopt};
}

std::optional<ApprovalAnswer> answer_from_notice(const Notice& notice, std::string_view answer) {
    if (auto chosen = permission_answer(notice, answer)) return chosen;
    const auto* request = std::get_if<RequestNoticeSource>(&notice.source);
    if (!request) return std::nullopt;
    if (!request->question_id.empty()) {
        json::Object entry;
        // For question id "q1" and the answer "Yes" the result is {"q1":{"answers":["Yes"]}}; the
        // answer is put in a list although one click gives just one.
        entry.set("answers", json::Array{json::Value(std::string(answer))});
        json::Object answers;
        answers.set(request->question_id, std::move(entry));
        return ApprovalAnswer{request->agent,       request->session_id, request->request_id,
                              request->fingerprint, {},                  json::Value(std::move(answers))};
    }
    return ApprovalAnswer{request->agent,       request->session_id,    request->request_id,
                          request->fingerprint, std::string(answer), std::nullopt};
}

}  // namespace vantoril::window
