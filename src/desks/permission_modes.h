#pragma once
// The four Codex permission modes a conversation runs under, as the footer
// picker and workspace commands name them; 4 stands for none chosen.
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "storage/conversation_profile.h"

namespace vantoril::window {

inline constexpr std::uint8_t kPermissionModeNone = 4;

struct PermissionModeInfo {
    std::uint8_t value;
    std::string_view name;  // as commands give it
    std::string_view label;
    std::string_view description;
};

inline constexpr std::array<PermissionModeInfo, 4> kPermissionModes = {{
    {0, "read_only", "Read-only", "Read-only sandbox; Codex can ask for approval to expand access."},
    {1, "workspace", "Workspace", "Allow workspace edits; Codex asks before expanding sandbox access."},
    {2, "auto", "Auto (sandboxed)",
     "Allow workspace edits without approval prompts. Operations blocked by the sandbox fail rather than asking. "
     "Network access remains restricted."},
    {3, "full_access", "Full access",
     "No Codex sandbox or command approval prompts. Commands can modify files outside this workspace and access "
     "the network with your OS permissions."},
}};

inline constexpr std::string_view kPermissionsNextTurn = " Applies to the next turn; does not answer pending approvals.";

// The mode a name stands for, matched exactly.
std::optional<std::uint8_t> permission_mode_by_name(std::string_view name);
// The picker's text for a mode: any value but 1, 2 and 3 reads "Read-only".
std::string_view permission_mode_label(std::uint8_t mode);
// The picker's hover text: the mode's description and the next-turn note.
std::string permission_mode_hover(std::uint8_t mode);

std::uint8_t permission_mode_of(std::optional<storage::Permissions> permissions);
std::optional<storage::Permissions> permissions_of_mode(std::uint8_t mode);
// The mode the footer shows: the chosen one, or while none is chosen,
// workspace when edits are allowed and read-only otherwise.
std::uint8_t shown_permission_mode(std::optional<storage::Permissions> permissions, bool allow_edits);

}  // namespace vantoril::window
