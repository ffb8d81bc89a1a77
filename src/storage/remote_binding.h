#pragma once
// Registration of a local workspace with the remote directory service.
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "json/record.h"
#include "base/result.h"
#include "storage/workspace.h"

namespace vantoril::storage {

enum class RemoteBindingState : std::uint8_t { RegistrationPending, Published, Unpublished, Conflict, RecoveryRequired };
const json::EnumDesc& json_enum(RemoteBindingState*);
enum class RemoteBindingIssue : std::uint8_t {
    AmbiguousResponse,
    ConflictingRegistration,
    ConflictingCompletion,
    DuplicateRemoteWorkspace,
    LocalIdentityMismatch,
};
const json::EnumDesc& json_enum(RemoteBindingIssue*);

struct RemoteWorkspaceBinding {
    WorkspaceId local_workspace_id{};
    std::string operation_id;
    std::string installation_id;
    std::string host_device_id;
    std::string product_principal_ref;
    std::optional<std::string> remote_workspace_id;
    std::optional<std::uint64_t> registration_revision;
    std::uint64_t local_revision = 1;
    RemoteBindingState state = RemoteBindingState::RegistrationPending;
    std::optional<RemoteBindingIssue> issue;

    bool operator==(const RemoteWorkspaceBinding&) const = default;
};

struct RemoteBindingError {
    enum class Kind : std::uint8_t {
        invalid_identifier,
        local_workspace_missing,
        binding_missing,
        revision_conflict,
        invalid_transition,
        revision_exhausted,
        invalid_metadata,
    };
    Kind kind = Kind::invalid_metadata;
    std::string identifier;           // invalid_identifier: the identifier's name
    std::uint64_t current_revision = 0;  // revision_conflict
};

std::string remote_binding_error_text(const RemoteBindingError& error);

// The consistency rules of a stored binding under its map key; a failure is
// the invalid-metadata sentence. Named for the metadata it checks, as the
// settings validation calls it.
Result<void> check_remote_binding_metadata(WorkspaceId key, const RemoteWorkspaceBinding& binding);

// Each named binding's revision plus one, in the order of `ids` (keys of
// `table`); nothing when any of them is already at the largest value, since
// a revision never wraps.
Result<std::vector<std::uint64_t>> next_binding_revisions(std::span<const WorkspaceId> ids,
                                                          const std::map<WorkspaceId, RemoteWorkspaceBinding>& table);

}  // namespace vantoril::storage
