#pragma once
// Collectors and predicates over the window's lists that several panels share.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "json/value.h"
#include "storage/provider_account.h"
#include "storage/workspace.h"
#include "core/desk_facts.h"
#include "core/manager_filters.h"

namespace vantoril::window {

// One agent of a workspace as the terminal inspector lists it.
struct WorkspaceAgentRow {
    std::string name;
    std::string room_name;  // empty when the room has no name entry
    std::uint64_t live_handle = 0;
    DeskId desk;
    std::uint64_t room_id = 0;
    bool operator==(const WorkspaceAgentRow&) const = default;
};
std::vector<WorkspaceAgentRow> collect_workspace_agent_rows(std::span<const AgentDeskFacts> desks,
                                                            const storage::Workspace& workspace);

// (account id, label) of the provider's accounts that `serves` accepts for the
// workspace's provider environment; API-key accounts read "<name> · API billing".
std::vector<std::pair<std::uint64_t, std::string>> collect_account_choice_labels(
    std::span<const storage::ProviderAccount> accounts, storage::ProviderKind provider,
    const std::function<bool(const storage::ProviderAccount&)>& serves);

// Keys of an account-limits object, in key order, that are not listed and
// whose value is an object with a string "scope".
std::vector<std::string> collect_scope_strings(const json::Value& limits, std::span<const std::string> listed);

// A queued application-tool call: the key of the agent that made it and its text.
struct QueuedToolCall {
    std::pair<std::uint64_t, std::uint64_t> agent_key;  // (live handle, agent id)
    std::string text;
};
struct ToolCallSession {
    std::string session_id;
    std::uint64_t agent_handle = 0;
    std::string call_text;
    bool operator==(const ToolCallSession&) const = default;
};
// The provider session of the first open desk with the call's agent key.
std::optional<ToolCallSession> provider_session_of_tool_call(std::span<const AgentDeskFacts> desks,
                                                             const QueuedToolCall& call);

// The room of the workspace named so, ignoring the case of ASCII letters only.
bool room_name_matches(const WorkspaceRoom& room, std::uint64_t workspace_id, std::string_view name);

}  // namespace vantoril::window
