// The provider child of an ACP conversation and the messages written to it.
#include "agents/acp/acp_conversation.h"
#include "agents/acp/acp_wire.h"
#include "base/utf8.h"
#include "platform/environment.h"
#include "providers/child_environment.h"
#include "providers/provider_process.h"

namespace vantoril::agents {

Result<providers::ProviderProcess> launch_acp_provider_process(const providers::Command& launch,
                                                               const std::string& project_dir,
                                                               const platform::VariableList& launch_env,
                                                               const std::vector<std::string>& extra_args,
                                                               const platform::VariableList& switches) {
    auto prepared = VANTORIL_TRY(providers::prepare_candidate_environment(launch_env));
    return providers::launch_provider_process(launch, extra_args, project_dir, prepared,
                                              platform::current_environment(), switches);
}

Result<void> send_acp_request(AcpConversation& c, std::string_view method, json::Value params, PendingRequest kind) {
    if (c.pending_requests.size() >= acp_request_limit)
        return fail("Too many pending provider requests; wait or reconnect");
    std::uint64_t id = c.next_request_id;
    VANTORIL_TRY(send_acp_frame(c, wire::request(id, method, std::move(params))));
    c.next_request_id = id + 1;
    c.pending_requests.insert_or_assign(id, std::move(kind));
    return {};
}

}  // namespace vantoril::agents
