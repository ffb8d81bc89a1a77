#include "remote_stages.h"

namespace vantoril::test {

RemoteStage remote_team_stage() { return {"team", {}, {}, {}}; }

}  // namespace vantoril::test
