/*
 * Translates a Codex permission mode between its command name, its number and the stored setting,
 * and supplies the picker's texts. The number is also the index into kPermissionModes, so the
 * table's order and both switches must change together.
 */
#include "desks/permission_modes.h"

#include <string>

namespace vantoril::window {

std::optional<std::uint8_t> permission_mode_by_name(std::string_view name) {
    for (const PermissionModeInfo& mode : kPermissionModes)
        if (mode.name == name) return mode.value;
    return std::nullopt;
}

std::string_view permission_mode_label(std::uint8_t mode) {
    return mode >= 1 && mode <= 3 ? kPermissionModes[mode].label : kPermissionModes[0].label;
}

std::string permission_mode_hover(std::uint8_t mode) {
    const std::uint8_t shown = mode >= 1 && mode <= 3 ? mode : 0;
    // The note starts with its own space, so the two join without a separator.
    return std::string(kPermissionModes[shown].description) + std::string(kPermissionsNextTurn);
}

// Inverse of permissions_of_mode: no choice becomes 4, and 4 becomes no choice again.
std::uint8_t permission_mode_of(std::optional<storage::Permissions> permissions) {
    if (!permissions) return kPermissionModeNone;
    switch (*permissions) {
    case storage::Permissions::ReadOnly: return 0;
    case storage::Permissions::Workspace: return 1;
    case storage::Permissions::Auto: return 2;
    case storage::Permissions::FullAccess: return 3;
    }
    return kPermissionModeNone;
}

std::optional<storage::Permissions> permissions_of_mode(std::uint8_t mode) {
    switch (mode) {
    case 0: return storage::Permissions::ReadOnly;
    case 1: return storage::Permissions::Workspace;
    case 2: return storage::Permissions::Auto;
    case 3: return storage::Permissions::FullAccess;
    default: return std::nullopt;
    }
}

// An explicit choice outranks allow_edits: ReadOnly with edits allowed still shows 0, while no
// choice shows 1.
std::uint8_t shown_permission_mode(std::optional<storage::Permissions> permissions, bool allow_edits) {
    const std::uint8_t mode = permission_mode_of(permissions);
    if (mode != kPermissionModeNone) return mode;
    return allow_edits ? 1 : 0;
}

}  // namespace vantoril::window
