#include "remote_stages.h"

namespace vantoril::test {

RemoteStage remote_tasks_stage() { return {"tasks", {}, {}, {}}; }

}  // namespace vantoril::test
