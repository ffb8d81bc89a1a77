// What the ACP and Claude wires share: the running turn, the stop of pending
// settings and the poll steps that end a conversation.
#include "agents/provider_conversation.h"

#include <algorithm>

#include "base/utf8.h"
#include "providers/provider_table.h"

namespace vantoril::agents {

// A provider that maps to no known CLI speaks as "Agent".
std::string_view acp_provider_speaker(AcpProvider provider) {
    const std::optional<providers::ProviderCli> cli =
        providers::provider_cli_from_acp_provider(static_cast<std::uint8_t>(provider));
    return cli ? providers::provider_info(*cli).stored_kind : std::string_view("Agent");
}

// Handles the secrets in list order, each pass working on the text that the previous one left.
std::string redact_secret_values(std::string text, const std::vector<std::string>& secrets) {
    static constexpr std::string_view mask = "[REDACTED]";
    for (const auto& secret : secrets) {
        // An empty secret would match without moving `from` forward, and the search would never
        // end.
        if (secret.empty()) continue;
        std::string out;
        std::size_t from = 0;
        for (std::size_t at; (at = text.find(secret, from)) != std::string::npos; from = at + secret.size()) {
            out.append(text, from, at - from);
            out.append(mask);
        }
        // `from` moves past zero only after a match, so zero means that the text holds no such
        // secret and can stay as it is.
        if (from == 0) continue;
        out.append(text, from, std::string::npos);
        text = std::move(out);
    }
    return text;
}

Result<void> send_acp_frame(ProviderConversation& c, const json::Value& message) {
    return c.process.send(message, c.now());
}

void terminate_acp_provider(ProviderConversation& c) { c.process.terminate(); }

// Without a stderr tail the result is empty. Valid output is taken whole; otherwise it is repaired
// piece by piece. Masking comes last, on the repaired text.
std::string read_acp_provider_stderr(const ProviderConversation& c) {
    std::string bytes = c.process.stderr_tail ? c.process.stderr_tail->text() : std::string();
    std::string text;
    if (base::is_valid_utf8(bytes)) {
        text = std::move(bytes);
    } else {
        // Each invalid byte becomes U+FFFD.
        for (std::size_t i = 0; i < bytes.size();) {
            std::size_t len = 1;
            unsigned char lead = static_cast<unsigned char>(bytes[i]);
            if (lead >= 0xF0) len = 4;
            else if (lead >= 0xE0) len = 3;
            else if (lead >= 0xC0) len = 2;
            // A multi-byte sequence is copied only if it fits in the remaining bytes and is valid
            // by itself. Otherwise its lead alone is replaced and the scan resumes at the next
            // byte: E2 82 41 gives two U+FFFD and then "A".
            if (len > 1 && i + len <= bytes.size() && base::is_valid_utf8(std::string_view(bytes).substr(i, len))) {
                text.append(bytes, i, len);
                i += len;
            } else if (lead < 0x80) {
                text.push_back(bytes[i++]);
            } else {
                text.append("\xEF\xBF\xBD");
                ++i;
            }
        }
    }
    return redact_secret_values(std::move(text), c.process.redaction_secrets);
}

std::optional<std::uint64_t> running_turn(const ProviderConversation& c) {
    if (c.active_turn) return c.active_turn->seq;
    return std::nullopt;
}

// The first check that fails gives the message, so a busy session reports the running turn even
// for an unknown model. Nothing is reserved here: a second change is refused only once "model" is
// in pending_settings.
Result<void> check_session_model_change(const ProviderConversation& c, const std::string& model_id) {
    if (!c.session_id) return fail("No active session");
    if (c.busy) return fail("Wait for the active turn to finish before changing model");
    if (std::none_of(c.models.begin(), c.models.end(), [&](const SessionChoice& m) { return m.id == model_id; }))
        return fail("Model is not advertised by this provider");
    if (c.pending_settings.contains("model"))
        return fail("A model change is already awaiting provider acknowledgement");
    return {};
}

// Leaves session_id and active_turn as they are. The count must be read before the settings are
// cleared, and with none pending an earlier setting_error stays.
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

// The text goes to last_error whether or not an event is queued. Cancelling the settings also
// resets initialized and busy.
void tear_down_provider(ProviderConversation& c, const std::string& text, bool push_entry) {
    if (push_entry) c.display.push_acp_transcript_entry(event::StreamClosed{text}, running_turn(c), c.session_id);
    c.display.last_error = text;
    terminate_acp_provider(c);
    cancel_pending_settings_on_stop(c);
    c.display.fatal_error.clear();
}

void sweep_provider_git_orphans(ProviderConversation& c) {
    auto now = c.now();
    // Calls within the interval do nothing: after a sweep at 100 s, one at 129 s returns here and
    // one at 130 s sweeps.
    if (now - c.process.last_git_sweep_at < provider_git_sweep_interval) return;
    // Stored before the job is looked at, so a conversation without a job also waits a full
    // interval before the next try.
    c.process.last_git_sweep_at = now;
    // Linux names the image "git"; there is no ".exe" to match.
    if (c.process.job) (void)c.process.job->terminate_job_process_by_name("git");
}

std::string closed_stream_text(const ProviderConversation& c, const providers::ClosedFrame& closed) {
    // The clean end of the output is the stream's end; any other reason is a read failure.
    if (closed.ended) return std::string(provider_stream_ended_text);
    // Masks the same secrets as read_acp_provider_stderr does, so both texts hide the same values.
    return redact_secret_values(closed.reason, c.process.redaction_secrets);
}

// A child that has exited does not count as timed out, whatever its age. The comparison is strict,
// so exactly 20 seconds after created_at is still in time.
bool initialize_timed_out(const ProviderConversation& c) {
    return !c.initialized && !c.process.exited && c.now() - c.created_at > provider_initialize_timeout;
}

}  // namespace vantoril::agents
