#include "account/directory_records.h"

namespace vantoril::account {

VANTORIL_JSON_UNIT_ENUM(EnrollmentStatus, "EnrollmentStatus", "created", "existing")
VANTORIL_JSON_UNIT_ENUM(DirectoryPresence, "DirectoryPresence", "online", "offline", "revoked")
VANTORIL_JSON_UNIT_ENUM(DesiredState, "DesiredState", "present", "absent")

}  // namespace vantoril::account
