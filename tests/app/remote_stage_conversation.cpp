#include "remote_stages.h"

namespace vantoril::test {

RemoteStage remote_conversation_stage() { return {"conversation", {}, {}, {}}; }

}  // namespace vantoril::test
