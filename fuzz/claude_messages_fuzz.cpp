// The input is the standard output of Claude Code in stream-JSON mode. It goes
// through the program's frame reader into the conversation's frame queue, set
// up as a new conversation is (initialize sent, permission modes offered), and
// the conversation's poll handles it. Checks: the conversation's bounds (tool
// calls, models, display, retained reply) and that every written line is within
// the limit and reads back.
#include "agents/claude/claude_launch.h"
#include "agents/claude/claude_wire.h"
#include "conversation_checks.h"

namespace {

using namespace vantoril;
using namespace vantoril::agents;
using fuzz::check;

void check_claude(ClaudeConversation& c) {
    fuzz::check_conversation(c);
    check(c.turn_tool_calls.size() <= claude_turn_tool_calls, "turn tool calls stay bounded");
    check(c.models.size() <= claude_models_kept, "models stay bounded");
    check(c.wire.pending_controls.size() <= c.wire.next_control_id, "pending controls are ones sent");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes = fuzz::as_text(data, size);
    fuzz::Choices choices(bytes);
    auto out = providers::Channel<json::Value>::make(providers::outgoing_queue_places);
    auto in = providers::Channel<providers::ProviderFrame>::make(providers::incoming_queue_places);
    auto& written = out.second;

    ClaudeConversation c;
    c.process = providers::ProviderProcess::over_channels(std::move(out.first), std::move(in.second),
                                                          {"fuzz-secret-value"});
    const auto start = c.created_at;
    c.now = [start] { return start; };
    c.supports_load_session = true;
    c.project_dir = "/project";
    c.turn_counter = 1;
    c.modes = claude_permission_modes();
    c.current_mode = "default";
    c.wire.config_dir = "/home/fuzz/.claude";
    c.wire.session_identity = "0f8fad5b-d9cb-469f-a165-70867728950e";
    json::Object initialize;
    initialize.set("subtype", "initialize");
    check(send_claude_control_request(c, std::move(initialize), {PendingControl::Kind::Initialize, {}}).ok(),
          "initialize is sent");

    auto poll = [&] {
        run_claude_conversation(c);
        check_claude(c);
        fuzz::check_written(written, providers::provider_message_limit);
    };
    fuzz::feed_provider_stdout(bytes, choices, in.first, c.process.pending_resume_id, poll);
    tear_down_provider(c, "stopped", false);
    check_claude(c);
    return 0;
}
