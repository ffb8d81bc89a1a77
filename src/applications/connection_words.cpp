/*
 * Ties each enumerator to its JSON word by position, so the words must follow the order of the
 * enum declarations.
 */
#include "applications/connection_words.h"

namespace vantoril::applications {

VANTORIL_JSON_UNIT_ENUM(ConnectionPhase, "ConnectionPhase", "disconnected", "connecting", "connected", "failed")
VANTORIL_JSON_UNIT_ENUM(OutcomeClass, "OutcomeClass", "refused_no_effect", "accepted", "completed", "failed_no_effect",
                        "cancelled", "uncertain")

}  // namespace vantoril::applications
