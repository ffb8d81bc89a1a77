// The input is an ACP agent's standard output. It goes through the program's
// frame reader into the client's frame queue; the client's poll handles it while
// a user who always takes the next step opens a session (new, or a saved one
// when the agent can load it) and sends a prompt whenever the conversation is
// idle. Checks: the client's bounds (requests, tool calls, permissions, settings,
// display) and that every written message is within the limit and reads back.
#include "agents/acp/acp_conversation.h"
#include "conversation_checks.h"

namespace {

using namespace vantoril;
using namespace vantoril::agents;
using fuzz::check;

void check_acp(AcpConversation& c) {
    fuzz::check_conversation(c);
    check(c.pending_requests.size() <= acp_request_limit, "outstanding requests stay bounded");
    check(c.turn_tool_calls.size() <= acp_turn_tool_calls, "turn tool calls stay bounded");
    check(c.display.pending_permissions.size() <= acp_pending_permissions, "pending permissions stay bounded");
    for (const auto& p : c.display.pending_permissions)
        check(!p.options.empty() && p.options.size() <= acp_permission_options, "permission options stay bounded");
    check(c.config_options.size() <= acp_config_options + 1, "config options stay bounded");
}

// What the user does between two polls.
void next_step(AcpConversation& c, fuzz::Choices& choices) {
    if (!c.initialized || c.busy || c.process.exited) return;
    if (!c.session_id) {
        if (c.supports_load_session && choices.below(2) == 0)
            (void)load_acp_saved_session(c, "saved-session-1", std::nullopt);
        else
            (void)create_acp_session(c);
        return;
    }
    if (!c.active_turn && c.display.fatal_error.empty()) (void)send_acp_prompt_text(c, "Summarise the project");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes = fuzz::as_text(data, size);
    fuzz::Choices choices(bytes);
    auto out = providers::Channel<json::Value>::make(providers::outgoing_queue_places);
    auto in = providers::Channel<providers::ProviderFrame>::make(providers::incoming_queue_places);
    auto& written = out.second;
    const AcpProvider providers_tried[] = {AcpProvider::OpenCode, AcpProvider::Kiro, AcpProvider::Cursor};
    const AcpProvider provider = providers_tried[choices.below(3)];
    auto started = start_acp_conversation_with(
        providers::ProviderProcess::over_channels(std::move(out.first), std::move(in.second), {"fuzz-secret-value"}),
        "/project", provider, {});
    check(started.ok(), "the conversation starts over channels");
    AcpConversation c = std::move(*started);
    const auto start = c.created_at;
    c.now = [start] { return start; };
    auto awaited = c.process.pending_resume_id;
    auto poll = [&] {
        run_acp_conversation(c);
        check_acp(c);
        fuzz::check_written(written, providers::provider_message_limit);
        next_step(c, choices);
        fuzz::check_written(written, providers::provider_message_limit);
    };
    fuzz::feed_provider_stdout(bytes, choices, in.first, awaited, poll);
    stop_acp_session(c);
    check_acp(c);
    return 0;
}
