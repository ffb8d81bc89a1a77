#pragma once
// Revisions of stored records: the SHA-256 of the record's compact JSON as 64
// lower-case hexadecimal digits. Commands and drafts carry them; every
// comparison is exact.
#include <string>

#include "storage/settings.h"

namespace vantoril::window {

std::string workspace_json_digest_hex(const storage::Workspace& workspace);
std::string launch_profile_json_digest_hex(const storage::LaunchProfile& profile);
std::string conversation_profile_json_digest_hex(const storage::ConversationProfile& profile);
std::string provider_session_json_digest_hex(const storage::ProviderSessionRecord& record);

}  // namespace vantoril::window
