#pragma once
// The root record of workspaces.json and the legacy task record in it.
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "storage/conversation_profile.h"
#include "storage/launch_profile.h"
#include "storage/provider_account.h"
#include "storage/remote_binding.h"
#include "storage/workspace.h"

namespace vantoril::storage {

// A task of the legacy task list: "Todo", "Queued", "Done".
enum class LegacyTaskState : std::uint8_t { Todo, Queued, Done };
const json::EnumDesc& json_enum(LegacyTaskState*);

struct Task {
    std::uint64_t id = 0;
    std::uint64_t workspace = 0;  // workspace position
    std::string title;
    std::string description;
    LegacyTaskState state = LegacyTaskState::Todo;
    std::optional<std::string> assignee;
    std::optional<std::uint64_t> assignee_id;

    bool operator==(const Task&) const = default;
};

using Rgb = std::array<std::uint8_t, 3>;

struct Settings {
    bool remote_administration = false;
    bool campus_reduced_motion = false;
    std::map<std::string, Rgb> campus_provider_colors;  // by agent kind's display name
    std::vector<ProviderAccount> accounts;
    std::map<std::uint64_t, std::string> account_environments;  // account id -> environment key
    bool restore_agents = false;
    std::string release_notes_seen;
    std::uint32_t version = 1;
    std::uint64_t next_identity = 1;
    std::vector<Workspace> workspaces;
    std::map<WorkspaceId, RemoteWorkspaceBinding> remote_workspace_bindings;  // by local workspace id
    std::vector<LaunchProfile> profiles;
    std::vector<ConversationProfile> conversations;
    std::vector<ProviderSessionRecord> session_history;  // oldest first
    std::vector<Task> tasks;

    bool operator==(const Settings&) const = default;
};

}  // namespace vantoril::storage
