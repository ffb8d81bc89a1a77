// The input is a file Claude Code keeps: a saved conversation transcript
// (JSON lines) and a running CLI's session record (sessions/<pid>.json, "@PID@"
// standing for this process's id). The transcript is listed as the history
// listing lists it and restored into a conversation's display; the record is
// read for this process's id and listed with the live sessions. Checks: a
// listed title is at most 80 characters of one UTF-8 line; a restored display
// keeps its bounds; a session read from a record is a transcript id and is
// listed as live.
#include <unistd.h>

#include <algorithm>

#include "agents/claude/claude_conversation.h"
#include "agents/claude/claude_history.h"
#include "agents/claude/claude_restore.h"
#include "agents/claude/claude_wire.h"
#include "base/utf8.h"
#include "conversation_checks.h"

using namespace vantoril;
using namespace vantoril::agents;
using fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::filesystem::path config = fuzz::scratch_folder() / "claude";
    static const std::filesystem::path project = config / "projects" / claude_project_folder_name("/project");
    static const std::string id = "0f8fad5b-d9cb-469f-a165-70867728950e";
    static const std::uint32_t pid = static_cast<std::uint32_t>(::getpid());
    const std::string_view bytes = fuzz::as_text(data, size);
    const std::filesystem::path transcript = project / (id + ".jsonl");
    fuzz::write_file(transcript, bytes);
    fuzz::write_file(config / "sessions" / (std::to_string(pid) + ".json"),
                     fuzz::replace_all(bytes, "@PID@", std::to_string(pid)));

    const auto summaries = list_claude_sessions(project);
    check(summaries.size() == 1 && summaries.front().session_id == id, "the transcript is listed");
    const std::string& title = summaries.front().title;
    check(fuzz::valid_utf8(title) && title.find('\n') == std::string::npos, "a title is one UTF-8 line");
    std::size_t characters = 0;
    for (std::size_t at = 0; at < title.size(); at += base::decode_utf8(title, at).length) ++characters;
    check(characters <= claude_title_chars, "a title is at most 80 characters");

    if (auto session = read_claude_process_session(config, pid)) {
        check(is_claude_transcript_session_id(*session), "a recorded session is a transcript id");
        const auto live = list_live_claude_sessions(config);
        check(std::find(live.begin(), live.end(), *session) != live.end(), "this process's session is live");
    }

    ClaudeConversation c;
    c.project_dir = "/project";
    c.wire.config_dir = config.string();
    c.wire.session_identity = id;
    c.wire.history_file = transcript.string();
    restore_claude_transcript(c);
    fuzz::check_conversation(c);
    return 0;
}
