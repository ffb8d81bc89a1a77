#include "remote_stages.h"

namespace vantoril::test {

RemoteStage remote_connections_stage() { return {"connections", {}, {}, {}}; }

}  // namespace vantoril::test
