// The input is the standard output of `codex app-server`. It goes through the
// program's frame reader into the session's frame queue; the session's poll
// handles it while a user who always takes the next step starts a thread (new,
// or resumes a saved one) and a turn whenever the session is idle. Checks: the
// session's bounds (requests, server requests, items, display, model pages) and
// that every written message is within the limit and reads back.
#include "agents/codex/codex_session.h"
#include "conversation_checks.h"
#include "tools/tool_catalogue.h"

namespace {

using namespace vantoril;
using namespace vantoril::agents;
using fuzz::check;

void check_codex(CodexSession& s) {
    check(s.pending_requests.size() <= codex_pending_request_limit, "outstanding requests stay bounded");
    check(s.pending_server_requests.size() <= codex_pending_request_limit, "server requests stay bounded");
    check(s.running_items.size() <= codex_running_item_limit, "running items stay bounded");
    check(s.completed_item_ids.size() <= codex_completed_item_limit, "completed items stay bounded");
    check(s.model_cursors.size() <= codex_model_cursor_limit, "model pages stay bounded");
    check(s.display_lines.size() <= codex_display_line_limit, "display lines stay bounded");
    std::size_t bytes = 0;
    for (const auto& line : s.display_lines) {
        bytes += line.text.size();
        check(fuzz::valid_utf8(line.text), "display lines are UTF-8");
    }
    check(bytes == s.display_bytes && bytes <= codex_display_byte_limit, "display bytes are counted and bounded");
    check(s.entries.size() <= conversation_entry_limit, "transcript entries stay bounded");
    (void)take_codex_transcript_entries(s);
    check(fuzz::valid_utf8(s.last_error), "the error is UTF-8");
}

// What the user does between two polls.
void next_step(CodexSession& s, fuzz::Choices& choices) {
    if (!s.state || s.busy || s.process.exited) return;
    if (!s.thread_id) {
        if (choices.below(2) == 0) (void)resume_codex_thread(s, "thread-saved-1", false, std::nullopt);
        else (void)start_codex_thread(s, "", false);
        return;
    }
    if (!s.current_turn) (void)start_codex_turn(s, "Summarise the project", 0, std::nullopt);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::vector<json::Value> catalogue = tools::build_quarryden_tool_catalogue();
    const std::string_view bytes = fuzz::as_text(data, size);
    fuzz::Choices choices(bytes);
    auto out = providers::Channel<json::Value>::make(providers::outgoing_queue_places);
    auto in = providers::Channel<providers::ProviderFrame>::make(providers::incoming_queue_places);
    auto& written = out.second;
    auto opened = open_codex_session(providers::ProviderProcess::over_channels(std::move(out.first), std::move(in.second)),
                                     "/project", {{"OPENAI_API_KEY", "fuzz-secret-value"}}, catalogue);
    check(opened.ok(), "the session opens over channels");
    CodexSession& s = **opened;
    const auto start = s.started_at;
    s.now = [start] { return start; };
    auto poll = [&] {
        poll_codex_session(s);
        check_codex(s);
        fuzz::check_written(written, providers::provider_message_limit);
        next_step(s, choices);
        fuzz::check_written(written, providers::provider_message_limit);
    };
    fuzz::feed_provider_stdout(bytes, choices, in.first, s.process.pending_resume_id, poll);
    stop_codex_session(s);
    check_codex(s);
    return 0;
}
