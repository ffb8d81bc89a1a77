#pragma once
// A host agent's console as a viewer works it, window-free: the agent's key,
// what a submitted prompt becomes (a message, or for Codex an effort setting),
// what the composer area takes from the Provider document's record, the
// approval cards and their answers, and the transcript merged from the
// Conversation document.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "conversation/console_instructions.h"
#include "conversation/console_state.h"
#include "core/remote_sections.h"
#include "desks/composer_editing.h"
#include "json/value.h"
#include "storage/provider_account.h"
#include "workspace_net/remote_actions.h"
#include "workspace_net/remote_documents.h"

namespace vantoril::window {

inline constexpr std::string_view kGenerationUnavailable = "Agent generation unavailable";
inline constexpr std::string_view kEffortStateLoading = "Provider effort state is loading";
inline constexpr std::string_view kCreditsNotExposed = "balance not exposed through this connection";
inline constexpr std::string_view kProviderDefaultModel = "provider default";

// "<workspace key>:<agent id>".
std::string remote_agent_key(std::string_view workspace_key, std::uint64_t agent);

// The agent's generation in the host's Manager document; none: the agent is not listed.
std::optional<std::uint64_t> remote_agent_generation(const workspace_net::ManagerDocument* manager, std::uint64_t agent);
// The host's workspace of the agent, as the host's manager lists it.
std::optional<std::uint64_t> remote_agent_workspace(const workspace_net::ManagerDocument* manager, std::uint64_t agent);
// A message to an agent, with its generation from the host's Manager document.
Result<workspace_net::Action> remote_message_action(const workspace_net::ManagerDocument* manager, std::uint64_t agent,
                                                    std::string text);

// The Provider document names the provider `kind`.
bool remote_provider_is(const workspace_net::ProviderDocument* provider, providers::ProviderCli kind);

// What a submitted prompt becomes: a command, a notice for the agent, an
// error, or nothing at all.
struct RemotePromptOutcome {
    std::optional<workspace_net::Action> action;
    std::optional<std::string> notice;
    std::optional<std::string> error;
};
// A Codex agent's "/effort <level>" is a setting (sent only when the Provider
// document has a revision) and "/effort" alone a notice of its effort
// summary; any other prompt is a message.
RemotePromptOutcome remote_prompt_outcome(const workspace_net::ProviderDocument* provider,
                                          const workspace_net::ManagerDocument* manager, std::uint64_t agent,
                                          std::string text);

// The model a non-Codex agent runs: the session's own "model" or
// "selected_model", the desk's "model", else "provider default".
std::string remote_model_caption(const workspace_net::ProviderDocument* provider);
// Context use as the state reports it: both counts, else a percentage.
struct RemoteContextUse {
    std::optional<std::uint64_t> used;
    std::optional<std::uint64_t> size;
    std::optional<float> percent;
    bool operator==(const RemoteContextUse&) const = default;
};
RemoteContextUse remote_context_use(const workspace_net::ProviderDocument* provider);
// A Kiro agent's credits: "reported_credits" with two decimals, or that the
// balance is not exposed.
std::string remote_credits_text(const workspace_net::ProviderDocument* provider);

// A waiting approval as its card shows it, with one decision per choice the
// host takes for it.
struct RemoteApprovalDecision {
    std::string label;
    std::string choice;
    bool operator==(const RemoteApprovalDecision&) const = default;
};
struct RemoteApprovalCard {
    std::string request;
    std::string binding;
    std::string title;
    std::string detail;
    // {"questions": [...]} for the question form; none when the request asks none.
    std::optional<json::Value> questions;
    std::vector<RemoteApprovalDecision> decisions;
};
inline constexpr std::string_view kRemoteUserInputMethod = "item/tool/requestUserInput";
inline constexpr std::string_view kApproveLabel = "Approve";
inline constexpr std::string_view kDeclineLabel = "Decline";
inline constexpr std::string_view kOptionLabel = "Option";
// The Approvals document's requests in order: the questions of each, and one
// decision per offered option (labelled "Option" without a name, an empty
// choice without an id); without options, "Approve" and "Decline" unless the
// request asks for the user's input.
std::vector<RemoteApprovalCard> remote_approval_cards(const workspace_net::ApprovalsDocument* approvals);
// The answers to the card's questions, sent as the choice's JSON text.
Result<workspace_net::Action> remote_question_answers_action(const workspace_net::ProviderDocument* provider,
                                                             std::uint64_t agent, const RemoteApprovalCard& card,
                                                             const json::Value& answers);
// The answer to `card`, for the agent generation its Provider document names.
Result<workspace_net::Action> remote_approval_action(const workspace_net::ProviderDocument* provider,
                                                     std::uint64_t agent, const RemoteApprovalCard& card,
                                                     std::string_view choice);
std::string remote_approval_key(std::uint64_t agent, std::string_view request);
// True while an answer to the request waits for its receipt.
bool remote_approval_answer_pending(const RemoteSessionView& view, std::uint64_t agent, std::string_view request);

// The Conversation document's "_sync"."more": the host holds older rows.
bool remote_conversation_has_older(const json::Value* conversation);

// One host agent's console on the viewer: its transcript, the composer's
// history and keys, and the Conversation document last merged.
// A prompt waiting in the host's provider queue, as its Conversation document lists it.
struct RemoteQueuedPrompt {
    std::string uuid;
    std::string text;
    std::string state;
    bool operator==(const RemoteQueuedPrompt&) const = default;
};
// The document's "queued" entries, in queue order; an entry without its three
// texts is skipped.
std::vector<RemoteQueuedPrompt> remote_queued_prompts(const json::Value* conversation);
// The caption a waiting prompt shows over its text.
std::string remote_queued_prompt_caption(const RemoteQueuedPrompt& prompt);

struct RemoteConsole {
    conversation::StructuredConsole console = conversation::new_conversation_state();
    std::vector<RemoteQueuedPrompt> queued;
    conversation::ComposerState composer;
    ComposerInput input;
    std::shared_ptr<const json::Value> applied;
};
// Merges the document into the console when its handle is not the one merged
// last; an absent document forgets the handle. Fails when the document does
// not read or merge (the handle is then not kept).
Result<void> merge_remote_conversation(RemoteConsole& console, const std::shared_ptr<const json::Value>& document);
// A prompt the viewer sent: the draft empties when it holds that text, the
// history keeps the newest 100 and browsing it starts over.
void remember_remote_prompt(RemoteConsole& viewer, std::string_view text);

}  // namespace vantoril::window
