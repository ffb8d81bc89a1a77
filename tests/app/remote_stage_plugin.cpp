#include "remote_stages.h"

namespace vantoril::test {

RemoteStage remote_plugin_stage() { return {"plugin", {}, {}, {}}; }

}  // namespace vantoril::test
