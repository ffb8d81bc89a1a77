#include "desks/remote_console_model.h"

#include <fmt/format.h>

#include "agents/codex/codex_approvals.h"
#include "agents/codex/codex_models.h"
#include "conversation/console_remote.h"
#include "conversation/console_row.h"

namespace vantoril::window {
namespace {

const json::Value* rcm_member(const json::Value* object, std::string_view key) {
    return object && object->is_object() ? object->find(key) : nullptr;
}

std::optional<std::uint64_t> rcm_unsigned_of(const json::Value* v) {
    if (!v || v->kind() != json::Kind::Unsigned) return std::nullopt;
    return v->as_u64();
}

std::optional<double> rcm_number_of(const json::Value* v) {
    if (!v) return std::nullopt;
    switch (v->kind()) {
    case json::Kind::Unsigned: return static_cast<double>(v->as_u64());
    case json::Kind::Signed: return static_cast<double>(v->as_i64());
    case json::Kind::Float: return v->as_f64();
    default: return std::nullopt;
    }
}

std::string rcm_text_of(const json::Value* v, std::string_view fallback = {}) {
    return v && v->is_string() ? std::string(v->as_string()) : std::string(fallback);
}

const json::Array* rcm_array_of(const json::Value* v) { return v && v->is_array() ? &v->as_array() : nullptr; }

bool rcm_same_ascii_word(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

}  // namespace

std::string remote_agent_key(std::string_view workspace_key, std::uint64_t agent) {
    return fmt::format("{}:{}", workspace_key, agent);
}

std::string remote_composer_id(std::string_view agent_key) { return "remote:" + std::string(agent_key); }

std::optional<std::uint64_t> remote_agent_generation(const json::Value* manager, std::uint64_t agent) {
    const json::Array* agents = rcm_array_of(rcm_member(manager, "agents"));
    if (!agents) return std::nullopt;
    for (const json::Value& a : *agents)
        if (rcm_unsigned_of(rcm_member(&a, "id")) == agent) return rcm_unsigned_of(rcm_member(&a, "generation"));
    return std::nullopt;
}

Result<workspace_net::Action> remote_message_action(const json::Value* manager, std::uint64_t agent, std::string text) {
    const std::optional<std::uint64_t> generation = remote_agent_generation(manager, agent);
    if (!generation) return fail(std::string(kGenerationUnavailable));
    return workspace_net::Action{workspace_net::Action::Message{agent, *generation, std::move(text)}};
}

bool remote_provider_is(const json::Value* provider, std::string_view word) {
    const json::Value* kind = rcm_member(provider, "provider");
    return kind && kind->is_string() && rcm_same_ascii_word(kind->as_string(), word);
}

RemotePromptOutcome remote_prompt_outcome(const json::Value* provider, const json::Value* manager,
                                          std::uint64_t agent, std::string text) {
    RemotePromptOutcome out;
    if (remote_provider_is(provider, "codex")) {
        if (const std::optional<agents::EffortSlashCommand> effort = agents::parse_effort_slash_command(text)) {
            if (!effort->level || effort->level->empty()) {
                const std::string summary = rcm_text_of(rcm_member(rcm_member(provider, "state"), "effort_summary"));
                out.notice = summary.empty() ? std::string(kEffortStateLoading) : summary;
                return out;
            }
            const json::Value* revision = rcm_member(provider, "revision");
            if (!revision || !revision->is_string()) return out;
            const std::optional<std::uint64_t> generation = remote_agent_generation(manager, agent);
            if (!generation) {
                out.error = std::string(kGenerationUnavailable);
                return out;
            }
            out.action = workspace_net::Action{workspace_net::Action::ProviderSetting{
                agent, *generation, std::string(revision->as_string()), "effort", *effort->level}};
            return out;
        }
    }
    Result<workspace_net::Action> message = remote_message_action(manager, agent, std::move(text));
    if (message.ok()) out.action = std::move(message).value();
    else out.error = message.error();
    return out;
}

std::string remote_model_caption(const json::Value* provider) {
    const json::Value* state = rcm_member(provider, "state");
    for (const json::Value* v : {rcm_member(state, "model"), rcm_member(state, "selected_model"), rcm_member(provider, "model")})
        if (v && v->is_string() && !v->as_string().empty()) return std::string(v->as_string());
    return std::string(kProviderDefaultModel);
}

RemoteContextUse remote_context_use(const json::Value* provider) {
    const json::Value* state = rcm_member(provider, "state");
    RemoteContextUse out;
    out.used = rcm_unsigned_of(rcm_member(state, "context_used"));
    out.size = rcm_unsigned_of(rcm_member(state, "context_size"));
    if (!(out.used && out.size))
        if (const std::optional<double> percent = rcm_number_of(rcm_member(state, "context_percent")))
            out.percent = static_cast<float>(*percent);
    return out;
}

std::string remote_credits_text(const json::Value* provider) {
    const std::optional<double> credits = rcm_number_of(rcm_member(rcm_member(provider, "state"), "reported_credits"));
    return credits ? fmt::format("{:.2f}", *credits) : std::string(kCreditsNotExposed);
}

std::vector<RemoteApprovalCard> remote_approval_cards(const json::Value* approvals) {
    std::vector<RemoteApprovalCard> out;
    const json::Array* list = rcm_array_of(approvals);
    if (!list) return out;
    for (const json::Value& element : *list) {
        const json::Value* request = rcm_member(&element, "request");
        const json::Value* binding = rcm_member(&element, "binding");
        if (!request || !request->is_string() || !binding || !binding->is_string()) continue;
        RemoteApprovalCard card;
        card.request = std::string(request->as_string());
        card.binding = std::string(binding->as_string());
        if (const json::Value* method = rcm_member(&element, "method"); method && method->is_string()) {
            // A Codex request: the host takes accept and decline for an approval;
            // questions need answers, which no button gives.
            const std::string_view name = method->as_string();
            const std::optional<std::string_view> title = agents::codex_request_title(name);
            card.title = title ? std::string(*title) : std::string(name);
            const json::Value* details = rcm_member(&element, "details");
            card.detail = rcm_text_of(rcm_member(details, "command"));
            if (card.detail.empty()) card.detail = rcm_text_of(rcm_member(details, "reason"));
            if (name.ends_with("/requestApproval")) {
                using agents::CodexApprovalChoice;
                card.decisions.push_back(
                    {std::string(agents::codex_approval_choice_text(CodexApprovalChoice::Accept).label), "accept"});
                card.decisions.push_back(
                    {std::string(agents::codex_approval_choice_text(CodexApprovalChoice::Decline).label), "decline"});
            }
        } else {
            card.title = rcm_text_of(rcm_member(&element, "title"), "Permission request");
            if (const json::Array* options = rcm_array_of(rcm_member(&element, "options")))
                for (const json::Value& option : *options) {
                    const json::Value* id = rcm_member(&option, "id");
                    if (!id || !id->is_string() || id->as_string().empty()) continue;
                    std::string label = rcm_text_of(rcm_member(&option, "name"));
                    if (label.empty()) label = std::string(id->as_string());
                    card.decisions.push_back({std::move(label), std::string(id->as_string())});
                }
        }
        out.push_back(std::move(card));
    }
    return out;
}

Result<workspace_net::Action> remote_approval_action(const json::Value* provider, std::uint64_t agent,
                                                     const RemoteApprovalCard& card, std::string_view choice) {
    const std::optional<std::uint64_t> generation = rcm_unsigned_of(rcm_member(provider, "generation"));
    if (!generation) return fail(std::string(kGenerationUnavailable));
    return workspace_net::Action{
        workspace_net::Action::Approval{agent, *generation, card.request, card.binding, std::string(choice)}};
}

std::string remote_approval_key(std::uint64_t agent, std::string_view request) {
    return std::to_string(agent) + ":" + std::string(request);
}

bool remote_approval_answer_pending(const RemoteSessionView& view, std::uint64_t agent, std::string_view request) {
    const std::string key = remote_approval_key(agent, request);
    for (const auto& [id, pending] : view.pending_approvals)
        if (pending == key) return true;
    return false;
}

bool remote_conversation_has_older(const json::Value* conversation) {
    const json::Value* more = rcm_member(rcm_member(conversation, "_sync"), "more");
    return more && more->is_bool() && more->as_bool();
}


std::optional<std::string> merge_remote_conversation(RemoteConsole& console,
                                                     const std::shared_ptr<const json::Value>& document) {
    if (!document) {
        console.applied.reset();
        return std::nullopt;
    }
    if (document == console.applied) return std::nullopt;
    Result<conversation::ConsoleDocument> read = conversation::read_console_document_from_value(*document);
    if (!read.ok()) return read.error();
    if (std::optional<std::string> refused = conversation::read_remote_transcript_page(console.console, read.value()))
        return refused;
    // The transcript measures its rows again.
    ++console.console.change_count;
    console.applied = document;
    return std::nullopt;
}

}  // namespace vantoril::window
