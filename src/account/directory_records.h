#pragma once
// Words of the workspace directory: device enrollment, presence and the
// desired state of a workspace registration.
#include <cstdint>

#include "json/record.h"

namespace vantoril::account {

enum class EnrollmentStatus : std::uint8_t { Created, Existing };
const json::EnumDesc& json_enum(EnrollmentStatus*);
enum class DirectoryPresence : std::uint8_t { Online, Offline, Revoked };
const json::EnumDesc& json_enum(DirectoryPresence*);
enum class DesiredState : std::uint8_t { Present, Absent };
const json::EnumDesc& json_enum(DesiredState*);

}  // namespace vantoril::account
