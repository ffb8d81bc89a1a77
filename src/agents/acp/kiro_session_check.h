#pragma once
// The --verify-kiro-acp check: start the located Kiro CLI as a desk would,
// open a session without any prompt, and report the session id.
#include <string>

#include "base/result.h"

namespace vantoril::agents {

// The session id, or the failure's sentence.
Result<std::string> verify_kiro_acp_handshake();

}  // namespace vantoril::agents
