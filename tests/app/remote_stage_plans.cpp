#include "remote_stages.h"

namespace vantoril::test {

RemoteStage remote_plans_stage() { return {"plans", {}, {}, {}}; }

}  // namespace vantoril::test
