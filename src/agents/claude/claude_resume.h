#pragma once
// Resuming Claude Code in a terminal desk: the arguments that reopen the
// conversation a desk last held.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vantoril::agents {

// `args` with "--resume <file>" added unless they already choose a session or
// print once without continuing ("-c", "--continue"). `first_listed_session`
// gives the id of the first session that the history folder's listing holds,
// if any.
std::vector<std::string> claude_terminal_resume_args(
    const std::vector<std::string>& args, const std::filesystem::path& history_folder,
    const std::optional<std::string>& remembered_session,
    const std::function<std::optional<std::string>(const std::filesystem::path&)>& first_listed_session);

}  // namespace vantoril::agents
