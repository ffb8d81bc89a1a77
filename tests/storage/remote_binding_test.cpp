/*
 * Checks remote workspace bindings from three sides: the rules a single binding must meet, the
 * JSON forms it is read from and written in, and its place inside a whole settings document. Small
 * text builders (binding_text, pending, settings_text) supply the valid remainder, so each row
 * shows just the part that matters. The last test covers next_binding_revisions, which works out
 * new revision numbers for several workspaces together or refuses them together.
 */
#include "storage/remote_binding.h"

#include <gtest/gtest.h>

#include <limits>
#include <map>
#include <vector>

#include "json/text_reader.h"
#include "json/writer.h"
#include "storage/settings_json.h"
#include "storage/settings_store.h"

namespace vantoril::storage {
namespace {

TEST(RemoteBinding, ConsistencyRules) {
    using S = RemoteBindingState;
    struct Case {
        const char* name;
        // The key the binding is stored under; the binding itself names workspace 5 in each row,
        // so any other key is a mismatch.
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
    // The rows add up to these rules: a pending binding has no remote id, registration revision or
    // issue; a published one needs both remote values and no issue; conflict and recovery need an
    // issue. Local and registration revisions start at 1, so 0 is refused for either.
    for (const auto& c : cases) {
        RemoteWorkspaceBinding b;
        b.local_workspace_id = storage::WorkspaceId{5};
        b.state = c.state;
        b.remote_workspace_id = c.remote;
        b.registration_revision = c.registration;
        b.issue = c.issue;
        b.local_revision = c.local_revision;
        auto result = check_remote_binding_metadata(storage::WorkspaceId{c.key}, b);
        EXPECT_EQ(result.ok(), c.valid) << c.name;
        if (!result.ok()) {
            EXPECT_EQ(result.error(), "remote binding metadata is invalid");
        }
    }
}

// Two kinds work a member into their text: invalid_identifier takes the name ("operation") and
// revision_conflict the current revision (42). The other rows leave both at their empty values.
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

namespace vantoril::storage {
namespace {

// The five required members other than state, without braces, so that binding_text can put more
// members after them. A row that needs one of these missing has to spell out its whole object.
constexpr const char* kRequired =
    R"("local_workspace_id":5,"operation_id":"o","installation_id":"i","host_device_id":"h","product_principal_ref":"p")";

std::string binding_text(std::string_view rest) { return "{" + std::string(kRequired) + "," + std::string(rest) + "}"; }

// The reader's message without its position, or "ok".
std::string read_message(const std::string& text) {
    auto r = json::read_record_from_text<RemoteWorkspaceBinding>(text);
    if (r) return "ok";
    // The last " at line " is the one the reader adds, so the same words inside a quoted value
    // would survive the cut.
    auto at = r.error().rfind(" at line ");
    return at == std::string::npos ? r.error() : r.error().substr(0, at);
}

TEST(RemoteBinding, ReadingRules) {
    struct Case {
        std::string text;
        std::string_view message;
    } cases[] = {
        {binding_text(R"("state":"registration_pending","extra":[1,{"deep":null}])"), "ok"},
        {binding_text(R"("state":{"published":null},"remote_workspace_id":"r","registration_revision":2)"), "ok"},
        {binding_text(R"("state":"conflict","issue":{"local_identity_mismatch":null})"), "ok"},
        {binding_text(R"("state":"registration_pending","operation_id":"again")"), "duplicate field `operation_id`"},
        {R"({"local_workspace_id":5,"state":"published"})", "missing field `operation_id`"},
        {R"({"state":"published","product_principal_ref":"p"})", "missing field `local_workspace_id`"},
        {binding_text(R"("state":"Published")"),
         "unknown variant `Published`, expected one of `registration_pending`, `published`, `unpublished`, "
         "`conflict`, `recovery_required`"},
        {binding_text(R"("state":"conflict","issue":"Ambiguous_response")"),
         "unknown variant `Ambiguous_response`, expected one of `ambiguous_response`, `conflicting_registration`, "
         "`conflicting_completion`, `duplicate_remote_workspace`, `local_identity_mismatch`"},
        // The array form: the values in table order, `issue` may be left off.
        {R"([5,"o","i","h","p",null,null,1,"registration_pending"])", "ok"},
        {R"([5,"o","i","h","p",null,null,1])", "invalid length 8, expected struct RemoteWorkspaceBinding with 10 elements"},
    };
    // An enum value may be given as a word or as an object with that word as its key and null as
    // its value. When several members are missing, the first in table order is named: with only
    // the workspace id and state present, that is `operation_id`. The array of nine ends at state
    // and is accepted, while eight values stop short of it.
    for (const auto& c : cases) EXPECT_EQ(read_message(c.text), c.message) << c.text;

    auto read = json::read_record_from_text<RemoteWorkspaceBinding>(
        binding_text(R"("state":{"conflict":null},"issue":{"ambiguous_response":null},"remote_workspace_id":"r",)"
                     R"("registration_revision":7,"local_revision":3)"));
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(read->state, RemoteBindingState::Conflict);
    EXPECT_EQ(read->issue, RemoteBindingIssue::AmbiguousResponse);
    EXPECT_EQ(read->registration_revision, 7u);
    EXPECT_EQ(read->local_revision, 3u);
    // Written back with plain strings, every key in table order.
    EXPECT_EQ(json::write_to_text(*read, json::TextForm::Compact),
              R"({"local_workspace_id":5,"operation_id":"o","installation_id":"i","host_device_id":"h",)"
              R"("product_principal_ref":"p","remote_workspace_id":"r","registration_revision":7,"local_revision":3,)"
              R"("state":"conflict","issue":"ambiguous_response"})");
}


// workspaces.json with workspaces 2, 5, 6 and 10 and the given bindings.
std::string settings_text(std::string_view bindings) {
    // Workspace 2 gets room 102 and workspace 10 gets room 110, so the identities differ from each
    // other and stay below next_identity 200.
    std::string workspaces;
    for (int id : {2, 5, 6, 10}) {
        if (!workspaces.empty()) workspaces += ",";
        workspaces += R"({"id":)" + std::to_string(id) + R"(,"name":"W)" + std::to_string(id) +
                      R"(","directory":"/w","groups":["Room"],"group_ids":[)" + std::to_string(100 + id) +
                      R"(],"seats":[4]})";
    }
    return R"({"version":1,"next_identity":200,"workspaces":[)" + workspaces + R"(],"remote_workspace_bindings":{)" +
           std::string(bindings) + "}}";
}

// The smallest binding that meets the rules for its own workspace id; the remote id, registration
// revision and issue are left out.
std::string pending(int id) {
    return R"({"local_workspace_id":)" + std::to_string(id) +
           R"(,"operation_id":"o","installation_id":"i","host_device_id":"h","product_principal_ref":"p","state":"registration_pending"})";
}

TEST(RemoteBinding, TheSettingsKeepBindingsByTheirWorkspaceInNumericOrder) {
    // A binding stored under another workspace's key fails the load.
    auto moved = parse_workspace_settings(settings_text(R"("5":)" + pending(6)));
    ASSERT_FALSE(moved);
    EXPECT_EQ(moved.error(), "remote binding metadata is invalid");
    // "05" has the value 5 but is not how 5 is written, so the key is refused although the binding
    // inside matches it.
    auto leading_zero = parse_workspace_settings(settings_text(R"("05":)" + pending(5)));
    ASSERT_FALSE(leading_zero);
    EXPECT_NE(leading_zero.error().find("invalid number"), std::string::npos) << leading_zero.error();

    // 10 is given before 2, and byte order would also put "10" first, so finding 2 first in the
    // written text shows numeric order.
    auto loaded = parse_workspace_settings(settings_text(R"("10":)" + pending(10) + R"(,"2":)" + pending(2)));
    ASSERT_TRUE(loaded) << loaded.error();
    EXPECT_FALSE(loaded->migrated);
    const std::string written = write_settings_text(loaded->settings);
    // The brace after the key limits the search to the binding entries, since the workspaces carry
    // their ids as plain numbers.
    const auto two = written.find("\"2\": {"), ten = written.find("\"10\": {");
    ASSERT_NE(two, std::string::npos) << written;
    ASSERT_NE(ten, std::string::npos) << written;
    EXPECT_LT(two, ten);
    // Without remote identity both are written as null.
    EXPECT_NE(written.find("\"remote_workspace_id\": null,\n"), std::string::npos);
    EXPECT_NE(written.find("\"registration_revision\": null,\n"), std::string::npos);
}

// Revisions advance by one in the order asked; one at the largest value
// gives nothing for any of them.
TEST(RemoteBinding, NextRevisionsNeverWrap) {
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    std::map<WorkspaceId, RemoteWorkspaceBinding> table;
    for (auto [key, revision] : {std::pair<std::uint64_t, std::uint64_t>{3, 1}, {7, 41}, {9, kMax - 1}, {12, kMax}})
        table[WorkspaceId{key}].local_revision = revision;
    // The order differs from the table's key order, so the result {kMax, 2, 42} shows that it
    // follows the request. Workspace 9 goes from kMax - 1 to kMax, the last step that still fits.
    const std::vector<WorkspaceId> ordered{WorkspaceId{9}, WorkspaceId{3}, WorkspaceId{7}};
    auto next = next_binding_revisions(ordered, table);
    ASSERT_TRUE(next.ok()) << next.error();
    EXPECT_EQ(*next, (std::vector<std::uint64_t>{kMax, 2, 42}));
    EXPECT_TRUE(next_binding_revisions({}, table)->empty());
    // The exhausted workspace stands in the middle, with ones that could advance on both sides of
    // it, and the whole request is still refused.
    const std::vector<WorkspaceId> with_exhausted{WorkspaceId{3}, WorkspaceId{12}, WorkspaceId{7}};
    auto refused = next_binding_revisions(with_exhausted, table);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), "remote binding revision is exhausted");
    // Working out revisions leaves the table as it was; storing them is a separate step.
    EXPECT_EQ(table.at(WorkspaceId{3}).local_revision, 1u);
}

}  // namespace
}  // namespace vantoril::storage
