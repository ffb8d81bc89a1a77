/*
 * Builds the arguments that reopen a desk's conversation in a terminal. Arguments that already
 * choose a session come back unchanged, as do those that print once without continuing. Otherwise
 * the remembered session is tried first, then the caller's lookup, and the id found becomes a
 * history file path after "--resume".
 */
#include "agents/claude/claude_resume.h"

#include <algorithm>
#include <cctype>
#include <string_view>
#include <system_error>

namespace vantoril::agents {

std::vector<std::string> claude_terminal_resume_args(
    const std::vector<std::string>& args, const std::filesystem::path& history_folder,
    const std::optional<std::string>& remembered_session,
    const std::function<std::optional<std::string>(const std::filesystem::path&)>& first_listed_session) {
    auto has = [&](std::string_view wanted) { return std::find(args.begin(), args.end(), wanted) != args.end(); };
    auto has_prefix = [&](std::string_view prefix) {
        return std::any_of(args.begin(), args.end(), [&](const std::string& a) { return a.starts_with(prefix); });
    };
    if (has("-r") || has("--resume") || has_prefix("--resume=") || has("--session-id") || has_prefix("--session-id=")) {
        return args;
    }
    if (!has("-c") && !has("--continue") && (has("--print") || has("-p"))) return args;

    // The user's "-c" and "--continue" stay as given: the "--resume" added
    // after them names the conversation.
    std::vector<std::string> out = args;
    std::optional<std::string> session;
    // Only 36 characters of hex digits and dashes pass, the length of a UUID's text, so the id
    // cannot bring a slash or dot into the path below.
    if (remembered_session && remembered_session->size() == 36 &&
        std::all_of(remembered_session->begin(), remembered_session->end(),
                    [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) || c == '-'; })) {
        std::error_code ec;
        // With the error code, a failed lookup counts as no file and does not throw.
        if (std::filesystem::is_regular_file(history_folder / (*remembered_session + ".jsonl"), ec)) {
            session = remembered_session;
        }
    }
    if (!session && first_listed_session) session = first_listed_session(history_folder);
    if (session) {
        out.emplace_back("--resume");
        out.push_back((history_folder / (*session + ".jsonl")).string());
    }
    return out;
}

}  // namespace vantoril::agents
