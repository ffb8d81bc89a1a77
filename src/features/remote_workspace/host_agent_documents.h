#pragma once
// The host's documents of one agent desk as viewers read them: its
// conversation, its provider's captured standard error, the requests that
// wait for an answer and its provider settings.
#include <cstdint>
#include <deque>
#include <optional>
#include <string_view>

#include "base/result.h"
#include "conversation/console_remote.h"
#include "desks/desks.h"
#include "desks/agent_sessions.h"
#include "document_sync/document_sources.h"
#include "json/value.h"
#include "providers/maintenance.h"
#include "storage/settings.h"

namespace vantoril::app {

inline constexpr std::string_view kAgentNotInWorkspace = "Agent not in workspace";
inline constexpr std::string_view kCannotProjectConversation = "Cannot project conversation";

// The first open desk of the agent in the workspace (by its index in the settings).
std::optional<std::size_t> agent_desk_in_workspace(const DeskFacts& desks, storage::WorkspaceId workspace,
                                                   std::uint64_t agent);

inline constexpr std::string_view kQueuedPromptsMember = "queued";

// One object per prompt waiting in the provider's queue, in queue order:
// "uuid", "text" and "state", copied unchanged.
json::Value project_queued_prompt_entries(const std::deque<agents::QueuedUserMessage>* queued);
// The whole console, for a page read, with the prompts waiting in its queue.
Result<json::Value> build_conversation_document(const conversation::StructuredConsole& console,
                                                const std::deque<agents::QueuedUserMessage>* queued = nullptr);
// {"diagnostics": the provider's captured standard error}; empty without a session.
json::Value build_diagnostics_document(const window::AgentSessionState* state);
// One object per waiting request, oldest first, with the `request` and
// `binding` that an answer must name.
json::Value build_approvals_document(const window::AgentDeskFacts& desk, const window::AgentSessionState* state);
// The agent's provider document as the workspace document lists it: an ACP
// agent that takes settings from a viewer adds its settings view to "state".
json::Value listed_provider_document(const window::AgentSessionState& state, std::uint64_t generation);
// The desk's fields around its provider document, whose revision provider
// commands are checked against.
// `maintenance`: the provider CLI's version, update and restart state, when known.
json::Value build_provider_document(const storage::Workspace& workspace, const window::AgentDeskFacts& desk,
                                    const window::AgentSessionState* state, bool workspace_manager,
                                    const std::optional<providers::ProviderControls>& maintenance = std::nullopt);

// A console published into a document source as a header and one row per
// console row.
class SourceConsoleStore final : public conversation::ConsoleDocumentStore {
public:
    // `queued` (the "queued" entries) goes into every header it publishes.
    explicit SourceConsoleStore(document_sync::DocumentSource& source, json::Value queued = json::Value(json::Array{}))
        : source_(source), queued_(std::move(queued)) {}
    Result<void> publish_document_state(const json::Value& header) override;
    Result<void> remove_document_records_except(const std::vector<std::string>& ids) override;
    std::optional<std::uint64_t> document_record_revision(std::string_view id) const override;
    Result<void> put_document_record(json::Value row_object, std::uint64_t revision) override;
    std::optional<std::uint64_t>& published_change_count() override { return source_.console_published; }

private:
    document_sync::DocumentSource& source_;
    json::Value queued_;
};

}  // namespace vantoril::app
