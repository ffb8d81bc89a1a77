#include "remote_stages.h"

namespace vantoril::test {

RemoteStage remote_changes_stage() { return {"changes", {}, {}, {}}; }

}  // namespace vantoril::test
