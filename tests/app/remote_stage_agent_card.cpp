#include "remote_stages.h"

namespace vantoril::test {

RemoteStage remote_agent_card_stage() { return {"agent-card", {}, {}, {}}; }

}  // namespace vantoril::test
