/*
 * Turns a viewer's answer or task request into a call on the live session's client. An answer is
 * matched to a pending card, converted to the form that card and client accept, then passed to
 * answer_agent_request. The outcomes are graded: refused when a check fails or the request is
 * gone, uncertain when a send fails otherwise, applied once the send went through. Applied does
 * not mean finished, since the provider reports the effect itself.
 */
#include "desks/remote_agent_requests.h"

#include <algorithm>
#include <optional>
#include <string>

#include "agents/claude/claude_records.h"
#include "agents/permission_requests.h"
#include "commands/saved_lookups.h"
#include "json/text_reader.h"
#include "desks/agent_approvals.h"

namespace vantoril::window {
namespace {

using Outcome = WorkspaceCommandOutcome;

}  // namespace

Result<json::Value> parse_question_answers(std::string_view answers, const json::Value& questions) {
    auto parsed = json::parse(answers);
    // Providers take the answers as an object only, also when no question needs one.
    if (!parsed || !parsed->is_object()) return fail("Invalid answers");
    // A failed check returns with its own message, which answer_agent_provider_request shows as
    // the refusal text.
    VANTORIL_TRY(agents::validate_question_answers(questions, *parsed));
    return std::move(*parsed);
}

Outcome control_agent_provider_task(AgentSessionState& s, std::string_view task, bool background) {
    BackgroundTasks* client = s.client ? s.client->as<BackgroundTasks>() : nullptr;
    if (!client) return Outcome::refused("This provider does not expose its tasks");
    const std::vector<agents::ProviderTask>* tasks = &client->provider_tasks();
    if (!background) {
        if (auto sent = client->stop_provider_task(task); !sent) return Outcome::uncertain(sent.error());
        return Outcome::applied("Stop request sent; the task reports its own end");
    }
    // Stays empty only for an empty `task`, which asks for every foreground task. A named task
    // must resolve to a tool-use id first, so a stale name is refused instead of widening the
    // request to all tasks.
    std::optional<std::string> tool_use;
    if (!task.empty()) {
        // Only a task that carries its tool-use id can be moved to the background.
        const agents::ProviderTask* listed = find_provider_task_by_id(*tasks, task);
        if (!listed || !listed->tool_use_id) return Outcome::refused("Task is no longer listed");
        tool_use = listed->tool_use_id;
    }
    if (auto sent = client->background_provider_task(tool_use); !sent) return Outcome::uncertain(sent.error());
    return Outcome::applied("Background request sent; the provider reports the move itself");
}

Outcome answer_agent_provider_request(AgentSession& session, std::string_view request, std::string_view binding,
                                      std::string_view choice) {
    AgentSessionState* s = session.state.get();
    if (!s || !s->client) return Outcome::refused("Provider is not ready");
    // A client with ViewerDecisions translates the viewer's word itself; for the others the choice
    // must equal the answer of a button on the card.
    const ViewerDecisions* decisions = s->client->as<ViewerDecisions>();
    const bool by_decision = decisions != nullptr;
    const std::string gone =
        by_decision ? "Approval is no longer pending for this turn" : "Permission is no longer pending for this turn";
    // `card` points into this local list, so the list has to live until the answer is built. An id
    // that matches with another fingerprint counts as gone.
    const std::vector<ApprovalCard> cards = pending_approval_cards(session);
    auto card = std::find_if(cards.begin(), cards.end(), [&](const ApprovalCard& c) {
        return c.request_id == request && c.fingerprint == binding;
    });
    if (card == cards.end()) return Outcome::refused(gone);
    std::optional<ApprovalAnswer> answer;
    // Without ViewerDecisions a question card can also be answered by a button, so the first
    // character decides: text starting with "{" is parsed as answers, while "allow" is looked up
    // among the buttons.
    if (card->questions && (by_decision || choice.starts_with("{"))) {
        // Checked before sending: an answer that misses a question is refused, not possibly delivered.
        auto answers = parse_question_answers(choice, *card->questions);
        if (!answers) return Outcome::refused(answers.error());
        answer = answers_from_card(*card, std::move(*answers));
    } else if (by_decision) {
        const std::optional<std::string> picked = decisions->decision_answer(choice);
        if (!picked) return Outcome::refused("Unsupported approval choice");
        // No advertised button exists on this path, so one is made to carry the translated answer
        // through answer_from_card.
        answer = answer_from_card(*card, ApprovalButton{{}, {}, *picked});
    } else {
        auto button = std::find_if(card->buttons.begin(), card->buttons.end(),
                                   [&](const ApprovalButton& b) { return b.answer == choice; });
        if (button == card->buttons.end()) return Outcome::refused("Permission option is not advertised");
        answer = answer_from_card(*card, *button);
    }
    // The span holds just this session, so the answer cannot reach a request of another one.
    if (auto answered = answer_agent_request(std::span<AgentSession>(&session, 1), *answer); !answered) {
        // The request is gone, or the send failed: it may have reached the provider.
        if (answered.code() == FailureCode::not_found) return Outcome::refused(gone);
        return Outcome::uncertain(answered.error());
    }
    return Outcome::applied("Decision sent for the still-pending provider request");
}

}  // namespace vantoril::window
