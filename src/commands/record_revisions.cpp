/*
 * Gives four kinds of stored record their revision string through one shared storage function, so
 * a revision held by a draft can be compared directly with one computed later from the record.
 */
#include "commands/record_revisions.h"

#include "storage/settings_json.h"

namespace vantoril::window {
namespace {

// One digest for the window and the stored records: storage's.
template <class T>
std::string revision_of(const T& record) {
    // The record's type alone decides how it is written out; the functions below only fix that
    // type.
    return storage::revision(record);
}

}  // namespace

std::string workspace_json_digest_hex(const storage::Workspace& workspace) { return revision_of(workspace); }
std::string launch_profile_json_digest_hex(const storage::LaunchProfile& profile) { return revision_of(profile); }
std::string conversation_profile_json_digest_hex(const storage::ConversationProfile& profile) {
    return revision_of(profile);
}
std::string provider_session_json_digest_hex(const storage::ProviderSessionRecord& record) {
    return revision_of(record);
}

}  // namespace vantoril::window
