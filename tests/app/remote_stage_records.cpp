#include "remote_stages.h"

namespace vantoril::test {

RemoteStage remote_records_stage() { return {"records", {}, {}, {}}; }

}  // namespace vantoril::test
