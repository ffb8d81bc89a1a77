#pragma once
// The --verify-codex check: the located Codex answers initialize; no thread
// or model turn is started.
#include "base/result.h"

namespace vantoril::agents {

Result<void> verify_codex_handshake();

}  // namespace vantoril::agents
