#pragma once
// Gives every workspace, room, saved agent and launch profile a unique non-zero
// identity, fills references from positions, resolves legacy task assignees,
// marks duplicate remote bindings as conflicts, raises the identity counter and
// validates. Idempotent.
#include "base/result.h"
#include "storage/settings.h"

namespace vantoril::storage {

// Whether anything changed (settings changed in place), or the first broken rule.
// Filling empty desk counts alone does not count as a change.
Result<bool> migrate_settings_identities(Settings& settings);

}  // namespace vantoril::storage
