#include "storage/remote_binding.h"

#include <gtest/gtest.h>

namespace vantoril::storage {
namespace {

TEST(RemoteBinding, ConsistencyRules) {
    using S = RemoteBindingState;
    struct Case {
        const char* name;
        std::uint64_t key;
        S state;
        std::optional<std::string> remote;
        std::optional<std::uint64_t> registration;
        std::optional<RemoteBindingIssue> issue;
        std::uint64_t local_revision;
        bool valid;
    } cases[] = {
        {"pending", 5, S::RegistrationPending, {}, {}, {}, 1, true},
        {"key 0", 0, S::RegistrationPending, {}, {}, {}, 1, false},
        {"key differs from local id", 6, S::RegistrationPending, {}, {}, {}, 1, false},
        {"local revision 0", 5, S::RegistrationPending, {}, {}, {}, 0, false},
        {"pending with remote id", 5, S::RegistrationPending, "r", 1, {}, 1, false},
        {"pending with issue", 5, S::RegistrationPending, {}, {}, RemoteBindingIssue::AmbiguousResponse, 1, false},
        {"published", 5, S::Published, "r", 1, {}, 1, true},
        {"published without registration revision", 5, S::Published, "r", {}, {}, 1, false},
        {"unpublished without remote id", 5, S::Unpublished, {}, 1, {}, 1, false},
        {"published with issue", 5, S::Published, "r", 1, RemoteBindingIssue::AmbiguousResponse, 1, false},
        {"registration revision 0", 5, S::Published, "r", 0, {}, 1, false},
        {"conflict without issue", 5, S::Conflict, "r", 1, {}, 1, false},
        {"conflict with issue", 5, S::Conflict, "r", 1, RemoteBindingIssue::DuplicateRemoteWorkspace, 1, true},
        {"recovery with issue, no remote", 5, S::RecoveryRequired, {}, {}, RemoteBindingIssue::LocalIdentityMismatch, 1,
         true},
    };
    for (const auto& c : cases) {
        RemoteWorkspaceBinding b;
        b.local_workspace_id = 5;
        b.state = c.state;
        b.remote_workspace_id = c.remote;
        b.registration_revision = c.registration;
        b.issue = c.issue;
        b.local_revision = c.local_revision;
        auto result = check_remote_binding(c.key, b);
        EXPECT_EQ(result.ok(), c.valid) << c.name;
        if (!result.ok()) {
            EXPECT_EQ(result.error(), "remote binding metadata is invalid");
        }
    }
}

TEST(RemoteBinding, ErrorTexts) {
    using K = RemoteBindingError::Kind;
    struct Case {
        RemoteBindingError error;
        const char* text;
    } cases[] = {
        {{K::invalid_identifier, "operation", 0}, "invalid operation identifier"},
        {{K::local_workspace_missing, {}, 0}, "local workspace does not exist"},
        {{K::binding_missing, {}, 0}, "remote workspace binding does not exist"},
        {{K::revision_conflict, {}, 42}, "remote binding revision conflict (current 42)"},
        {{K::invalid_transition, {}, 0}, "remote binding state transition is invalid"},
        {{K::revision_exhausted, {}, 0}, "remote binding revision is exhausted"},
        {{K::invalid_metadata, {}, 0}, "remote binding metadata is invalid"},
    };
    for (const auto& c : cases) EXPECT_EQ(remote_binding_error_text(c.error), c.text);
}

}  // namespace
}  // namespace vantoril::storage
