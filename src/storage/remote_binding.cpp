/*
 * Checks a stored remote binding for consistency, works out the next revisions of a batch of
 * bindings, and turns binding errors into sentences. Both checks word their failures through the
 * sentence function, so a caller gets the text and not the error kind. Bindings are read and left
 * unchanged; the new revision numbers are returned, not stored.
 */
#include "storage/remote_binding.h"

#include <limits>

namespace vantoril::storage {

std::string remote_binding_error_text(const RemoteBindingError& error) {
    using K = RemoteBindingError::Kind;
    switch (error.kind) {
    case K::invalid_identifier:
        return "invalid " + error.identifier + " identifier";
    case K::local_workspace_missing:
        return "local workspace does not exist";
    case K::binding_missing:
        return "remote workspace binding does not exist";
    case K::revision_conflict:
        return "remote binding revision conflict (current " + std::to_string(error.current_revision) + ")";
    case K::invalid_transition:
        return "remote binding state transition is invalid";
    case K::revision_exhausted:
        return "remote binding revision is exhausted";
    case K::invalid_metadata:
        // Shares the return after the switch, so a kind outside the listed ones gets a sentence
        // too.
        break;
    }
    return "remote binding metadata is invalid";
}

Result<void> check_remote_binding_metadata(WorkspaceId key, const RemoteWorkspaceBinding& binding) {
    auto invalid = [] { return fail(remote_binding_error_text({RemoteBindingError::Kind::invalid_metadata, {}, 0})); };
    if (key == kNoWorkspace || key != binding.local_workspace_id) return invalid();
    if (binding.local_revision == 0) return invalid();
    if (binding.registration_revision && *binding.registration_revision == 0) return invalid();
    // The remote id and its registration revision come as a pair. One without the other fails in
    // every state, also in the two whose case below looks at the issue alone.
    if (binding.remote_workspace_id.has_value() != binding.registration_revision.has_value()) return invalid();
    switch (binding.state) {
    case RemoteBindingState::RegistrationPending:
        if (binding.registration_revision || binding.remote_workspace_id || binding.issue) return invalid();
        break;
    case RemoteBindingState::Published:
    case RemoteBindingState::Unpublished:
        if (!binding.registration_revision || !binding.remote_workspace_id || binding.issue) return invalid();
        break;
    case RemoteBindingState::Conflict:
    case RemoteBindingState::RecoveryRequired:
        if (!binding.issue) return invalid();
        break;
    }
    return {};
}

Result<std::vector<std::uint64_t>> next_binding_revisions(std::span<const WorkspaceId> ids,
                                                          const std::map<WorkspaceId, RemoteWorkspaceBinding>& table) {
    std::vector<std::uint64_t> next;
    next.reserve(ids.size());
    for (WorkspaceId id : ids) {
        // `at` throws for an id that is no key of the table.
        const std::uint64_t revision = table.at(id).local_revision;
        // Tested before adding, since the largest value plus one would wrap to 0, which
        // check_remote_binding_metadata refuses.
        if (revision == std::numeric_limits<std::uint64_t>::max())
            return fail(remote_binding_error_text({RemoteBindingError::Kind::revision_exhausted, {}, 0}));
        next.push_back(revision + 1);
    }
    return next;
}

}  // namespace vantoril::storage
