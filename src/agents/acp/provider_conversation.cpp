// What the ACP and Claude wires share: the running turn, the stop of pending
// settings and the poll steps that end a conversation.
#include "agents/acp/acp_conversation.h"

namespace vantoril::agents {

std::optional<std::uint64_t> running_turn(const ProviderConversation& c) {
    if (c.active_turn) return c.active_turn->seq;
    return std::nullopt;
}

void cancel_pending_settings_on_stop(ProviderConversation& c) {
    if (!c.pending_settings.empty())
        c.setting_error = std::to_string(c.pending_settings.size()) +
                          " pending provider setting request(s) were cancelled because the session stopped";
    c.pending_settings.clear();
    c.display.pending_notice.reset();
    c.reported_effort.reset();
    c.initialized = false;
    c.busy = false;
}

void tear_down_provider(ProviderConversation& c, const std::string& text, bool push_entry) {
    if (push_entry) c.display.push_entry(event::StreamClosed{text}, running_turn(c), c.session_id);
    c.display.last_error = text;
    terminate_acp_provider(c);
    cancel_pending_settings_on_stop(c);
    c.display.fatal_error.clear();
}

void sweep_provider_git_orphans(ProviderConversation& c) {
    auto now = c.now();
    if (now - c.process.last_git_sweep_at < acp_git_sweep_interval) return;
    c.process.last_git_sweep_at = now;
    if (c.process.job) (void)c.process.job->terminate_orphans_by_name("git");
}

std::string closed_stream_text(const ProviderConversation& c, const providers::ClosedFrame& closed) {
    // The clean end of the output is the stream's end; any other reason is a read failure.
    if (closed.reason == "Provider protocol stream closed") return std::string(provider_stream_ended_text);
    return redact_secret_values(closed.reason, c.process.redaction_secrets);
}

bool initialize_timed_out(const ProviderConversation& c) {
    return !c.initialized && !c.process.exited && c.now() - c.created_at > acp_initialize_timeout;
}

}  // namespace vantoril::agents
