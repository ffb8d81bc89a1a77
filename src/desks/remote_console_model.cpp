/*
 * Reads the host's Manager, Provider, Approvals and Conversation documents into what a viewer's
 * console shows, and turns the viewer's prompts and answers into workspace_net::Action values.
 * Nothing is sent here: an action goes back to the caller, and it names the agent generation it
 * was made for. Messages and effort settings take that generation from the Manager document,
 * approval answers from the Provider document. The documents arrive as pointers that may be null,
 * and null yields an empty result, a default text or a failure. Only merge_remote_conversation and
 * remember_remote_prompt change state, both in a RemoteConsole.
 */
#include "desks/remote_console_model.h"

#include <fmt/format.h>

#include "agents/codex/codex_approvals.h"
#include "json/writer.h"
#include "agents/codex/codex_models.h"
#include "conversation/console_remote.h"
#include "conversation/console_row.h"

namespace vantoril::window {

std::string remote_agent_key(std::string_view workspace_key, std::uint64_t agent) {
    return fmt::format("{}:{}", workspace_key, agent);
}

// A null document and an unlisted agent give the same empty result, so callers cannot tell the two
// apart. The first record with the id wins.
std::optional<std::uint64_t> remote_agent_generation(const workspace_net::ManagerDocument* manager, std::uint64_t agent) {
    if (!manager) return std::nullopt;
    for (const manager::AgentRecord& a : manager->agents)
        if (a.id == agent) return a.generation;
    return std::nullopt;
}

std::optional<std::uint64_t> remote_agent_workspace(const workspace_net::ManagerDocument* manager, std::uint64_t agent) {
    if (!manager) return std::nullopt;
    for (const manager::AgentRecord& a : manager->agents)
        if (a.id == agent) return a.workspace_id;
    return std::nullopt;
}

Result<workspace_net::Action> remote_message_action(const workspace_net::ManagerDocument* manager, std::uint64_t agent,
                                                    std::string text) {
    // The generation is looked up before the action is built, so no message exists for an agent
    // the Manager document does not list.
    const std::optional<std::uint64_t> generation = remote_agent_generation(manager, agent);
    if (!generation) return fail(std::string(kGenerationUnavailable));
    return workspace_net::Action{workspace_net::Action::Message{agent, *generation, std::move(text)}};
}

// The host writes the settings kind's word ("Codex", "Kiro"); the record reads
// only those exact words, so the kind stands for the word in any case.
bool remote_provider_is(const workspace_net::ProviderDocument* provider, providers::ProviderCli kind) {
    // A null document is false for every kind, so remote_prompt_outcome then treats even "/effort
    // high" as a plain message.
    return provider && provider->desk.provider == kind;
}

RemotePromptOutcome remote_prompt_outcome(const workspace_net::ProviderDocument* provider,
                                          const workspace_net::ManagerDocument* manager, std::uint64_t agent,
                                          std::string text) {
    // At most one of the three members is set on return, and all three can stay empty.
    RemotePromptOutcome out;
    if (remote_provider_is(provider, providers::ProviderCli::Codex)) {
        if (const std::optional<agents::EffortSlashCommand> effort = agents::parse_effort_slash_command(text)) {
            // "/effort" alone asks for the state and changes nothing, so it needs neither a
            // revision nor a generation.
            if (!effort->level || effort->level->empty()) {
                const std::optional<std::string> summary =
                    provider->session ? provider->session->effort_summary : std::nullopt;
                out.notice = summary && !summary->empty() ? *summary : std::string(kEffortStateLoading);
                return out;
            }
            // Without a revision the outcome stays wholly empty, so there is nothing to send or
            // show. This test comes before the generation lookup, so a missing generation goes
            // unreported in that case.
            if (!provider->desk.revision) return out;
            const std::optional<std::uint64_t> generation = remote_agent_generation(manager, agent);
            if (!generation) {
                out.error = std::string(kGenerationUnavailable);
                return out;
            }
            // The revision tells the host which settings the viewer was looking at;
            // apply_remote_provider_setting refuses the command when its own revision differs.
            out.action = workspace_net::Action{workspace_net::Action::ProviderSetting{
                agent, *generation, *provider->desk.revision, "effort", *effort->level}};
            return out;
        }
    }
    // Every other provider's text ends here, as does Codex text the effort parser does not
    // recognise. The text is moved only now because the parser above still had to read it.
    Result<workspace_net::Action> message = remote_message_action(manager, agent, std::move(text));
    if (message.ok()) out.action = std::move(message).value();
    else out.error = message.error();
    return out;
}

// Empty names are passed over like absent ones. With a session model of "", no selected model and
// a desk model of "m1", the caption is "m1".
std::string remote_model_caption(const workspace_net::ProviderDocument* provider) {
    if (!provider) return std::string(kProviderDefaultModel);
    // The session's own members, as the provider names its model.
    const workspace_net::ProviderSessionMembers& session = provider->own.state;
    if (session.model && !session.model->empty()) return *session.model;
    // selected_model is an optional within an optional, so both layers must hold a value before
    // the text is read.
    if (session.selected_model && *session.selected_model && !(*session.selected_model)->empty())
        return **session.selected_model;
    if (!provider->desk.model.empty()) return provider->desk.model;
    return std::string(kProviderDefaultModel);
}

RemoteContextUse remote_context_use(const workspace_net::ProviderDocument* provider) {
    RemoteContextUse out;
    if (!provider || !provider->session) return out;
    const workspace_net::ProviderSessionFields& session = *provider->session;
    out.used = session.context_used;
    out.size = session.context_size;
    // The test is for presence, so a count of 0 still counts as reported. With used 1200, no size
    // and 40 percent, the result keeps used 1200 and adds percent 40; with both counts the
    // percentage is left out.
    if (!(out.used && out.size) && session.context_percent && *session.context_percent)
        out.percent = static_cast<float>(**session.context_percent);
    return out;
}

std::string remote_credits_text(const workspace_net::ProviderDocument* provider) {
    // A reported 0 shows as "0.00"; only an absent or null balance gives the fallback text. 12.5
    // shows as "12.50".
    if (provider && provider->session && provider->session->reported_credits && *provider->session->reported_credits)
        return fmt::format("{:.2f}", **provider->session->reported_credits);
    return std::string(kCreditsNotExposed);
}

std::vector<RemoteApprovalCard> remote_approval_cards(const workspace_net::ApprovalsDocument* approvals) {
    std::vector<RemoteApprovalCard> out;
    if (!approvals) return out;
    for (const workspace_net::ApprovalEntry& element : *approvals) {
        RemoteApprovalCard card;
        card.request = element.request;
        card.binding = element.binding;
        // This flag decides two things below: whether the details may supply the questions, and
        // whether a request without options gets the default decisions.
        const bool user_input = element.method && *element.method == kRemoteUserInputMethod;
        if (element.method) {
            const std::string_view name = *element.method;
            const std::optional<std::string_view> title = agents::codex_request_title(name);
            // A method without a known title shows its raw name, so the card still has a heading.
            card.title = title ? std::string(*title) : std::string(name);
            // The request's own parameters, as Codex gives them.
            const json::Value details = element.details.value_or(json::Value());
            // The order is the preference: a command hides a reason, and an empty command falls
            // through to the reason. With neither, the detail stays empty.
            for (std::string_view key : {"command", "reason"}) {
                const json::TextRef text = json::member_string(details, key);
                if (text && !text->empty()) {
                    card.detail = *text;
                    break;
                }
            }
        } else {
            card.title = element.title.value_or("Permission request");
        }
        // The questions of the request, else those of a user-input request's parameters.
        if (element.questions && element.questions->is_array()) {
            // The bare array is wrapped in an object so that both sources give the form the same
            // shape: [q1, q2] becomes {"questions": [q1, q2]}.
            json::Object params;
            params.set("questions", *element.questions);
            card.questions = json::Value(std::move(params));
        } else if (user_input && element.details) {
            // Here the details already have that shape and are kept whole, with any members beside
            // "questions".
            const json::Value* asked = element.details->find("questions");
            if (asked && asked->is_array()) card.questions = *element.details;
        }
        // An options list that is present but empty also takes this branch, so the card then has
        // no decisions and no default pair. A user-input request without options has none either;
        // its answer goes through remote_question_answers_action.
        if (element.options) {
            for (const workspace_net::ApprovalOption& option : *element.options)
                card.decisions.push_back({option.name.empty() ? std::string(kOptionLabel) : option.name, option.id});
        } else if (!user_input) {
            // "accept" and "decline" are the choices sent back to the host; the labels are only
            // what the card shows.
            card.decisions.push_back({std::string(kApproveLabel), "accept"});
            card.decisions.push_back({std::string(kDeclineLabel), "decline"});
        }
        out.push_back(std::move(card));
    }
    return out;
}

Result<workspace_net::Action> remote_question_answers_action(const workspace_net::ProviderDocument* provider,
                                                             std::uint64_t agent, const RemoteApprovalCard& card,
                                                             const json::Value& answers) {
    // The JSON text travels in the same choice field that otherwise holds a decision's id, so both
    // kinds of answer share one action.
    return remote_approval_action(provider, agent, card, json::write_compact(answers));
}

Result<workspace_net::Action> remote_approval_action(const workspace_net::ProviderDocument* provider,
                                                     std::uint64_t agent, const RemoteApprovalCard& card,
                                                     std::string_view choice) {
    // The generation comes from the Provider document, not the Manager document that messages use.
    // The request and binding go back as the card received them.
    if (!provider || !provider->desk.generation) return fail(std::string(kGenerationUnavailable));
    return workspace_net::Action{workspace_net::Action::Approval{agent, *provider->desk.generation, card.request,
                                                                 card.binding, std::string(choice)}};
}

// Agent 7 and request "r1" give "7:r1". The agent part is all digits, so the first colon ends it,
// and equal request ids of two agents stay apart.
std::string remote_approval_key(std::uint64_t agent, std::string_view request) {
    return std::to_string(agent) + ":" + std::string(request);
}

bool remote_approval_answer_pending(const RemoteSessionView& view, std::uint64_t agent, std::string_view request) {
    const std::string key = remote_approval_key(agent, request);
    // The approval key is the second half of each pair, so the entries are walked and not looked
    // up by key.
    for (const auto& [id, pending] : view.pending_approvals)
        if (pending == key) return true;
    return false;
}

bool remote_conversation_has_older(const json::Value* conversation) {
    // The paging mark the document's replica keeps beside the console's members.
    const json::Value* sync = conversation ? conversation->find("_sync") : nullptr;
    const json::Value* more = sync ? sync->find("more") : nullptr;
    // Only a real boolean true counts; a missing member, a number or a text reads as no older
    // rows.
    return more && more->is_bool() && more->as_bool();
}


std::vector<RemoteQueuedPrompt> remote_queued_prompts(const json::Value* conversation) {
    std::vector<RemoteQueuedPrompt> out;
    const json::Value* queued = conversation && conversation->is_object() ? conversation->find("queued") : nullptr;
    if (!queued || !queued->is_array()) return out;
    for (const json::Value& entry : queued->as_array()) {
        if (!entry.is_object()) continue;
        const json::Value* uuid = entry.find("uuid");
        const json::Value* text = entry.find("text");
        const json::Value* state = entry.find("state");
        // An entry such as {"uuid": "u1", "text": "hi"} is dropped for its missing state without
        // failing the rest. Empty texts are kept.
        if (!uuid || !uuid->is_string() || !text || !text->is_string() || !state || !state->is_string()) continue;
        out.push_back({std::string(uuid->as_string()), std::string(text->as_string()), std::string(state->as_string())});
    }
    return out;
}

std::string remote_queued_prompt_caption(const RemoteQueuedPrompt& prompt) {
    // The speaker the host's provider gives the user, and the prompt's queue state.
    return "You \u00B7 " + prompt.state;
}

Result<void> merge_remote_conversation(RemoteConsole& console, const std::shared_ptr<const json::Value>& document) {
    if (!document) {
        // Forgetting the handle makes the same document merge again when it returns. The waiting
        // prompts go, but the transcript rows already merged stay.
        console.applied.reset();
        console.queued.clear();
        return {};
    }
    // This compares handles, not contents, so an equal document under a new handle is merged
    // again.
    if (document == console.applied) return {};
    // Reading comes before any change to the console. A failure here or in the merge leaves the
    // queued prompts, the change count and the handle as they were, so the next call tries the
    // document again.
    const conversation::ConsoleDocument read = VANTORIL_TRY(conversation::read_console_document_from_value(*document));
    VANTORIL_TRY(conversation::read_remote_transcript_page(console.console, read));
    console.queued = remote_queued_prompts(document.get());
    // The transcript measures its rows again.
    ++console.console.change_count;
    // Holding the shared pointer also keeps the document alive, so a later document cannot take
    // its address and pass for the one already merged.
    console.applied = document;
    return {};
}

void remember_remote_prompt(RemoteConsole& viewer, std::string_view text) {
    conversation::ComposerState& composer = viewer.composer;
    // The text is kept before the draft empties: it may be the draft itself.
    composer.sent_history.emplace_back(text);
    // The comparison uses the stored copy, because clearing the draft may invalidate `text`. A
    // draft that differs from the sent text is left alone.
    if (composer.draft == composer.sent_history.back()) composer.draft.clear();
    while (composer.sent_history.size() > conversation::kSentHistoryLimit) composer.sent_history.pop_front();
    composer.history_browsing = false;
    // One past the newest entry means no entry is selected. It is taken after trimming: with a
    // full history of 100, one more prompt gives 101, then 100 again, and the index is 100.
    composer.history_index = composer.sent_history.size();
    composer.history_stash.clear();
}

}  // namespace vantoril::window
