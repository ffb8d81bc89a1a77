// Handlers not filled in yet refuse plainly.
#include "tools/handlers/agent_control_tool.h"
#include "tools/handlers/collaboration_tool_call.h"
#include "tools/handlers/coordination_rules.h"
#include "tools/handlers/host_documents.h"
#include "tools/handlers/image_fit.h"
#include "tools/handlers/image_read.h"
#include "tools/handlers/move_agent_tool.h"
#include "tools/handlers/peer_message_tool.h"
#include "tools/handlers/provider_settings.h"
#include "tools/handlers/provider_workers.h"
#include "tools/handlers/report_tool.h"
#include "tools/handlers/task_field_tool.h"
#include "tools/handlers/tool_commits.h"
#include "tools/handlers/tool_requests.h"

namespace vantoril::tools::handlers {
namespace {
// Takes the tool's name as its only varying part, so both entries below refuse with the same
// wording.
Failure pending(const char* what) { return fail(std::string(what) + " is not available in this build yet"); }
}  // namespace

// The parameters are unnamed because none is read: a bad path or argument gets the same refusal as
// a good one.
Result<json::Value> run_read_image_tool(const std::filesystem::path&, const std::optional<std::filesystem::path>&,
                                        const json::Value&) {
    return pending("quarryden_read_image");
}
void start_image_read(std::filesystem::path, json::Value, ReplySender reply) {
    // This entry returns nothing, so the refusal goes out through the reply, wrapped in an outcome
    // record, before the function ends.
    reply.send(make_tool_outcome_record(Result<json::Value>(pending("quarryden_read_image"))));
}

}  // namespace vantoril::tools::handlers
