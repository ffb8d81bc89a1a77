#pragma once
// The Claude CLI's own files in a configuration folder: transcripts grouped by
// project folder, one record per running CLI process, and the configuration
// folders the program knows (the default login's and one per saved account).
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"
#include "platform/process.h"

namespace vantoril::agents {

inline constexpr std::size_t claude_title_chars = 80;
inline constexpr std::size_t claude_title_lines = 400;

struct ClaudeSessionSummary {
    std::string session_id;
    std::string title;  // empty when no prompt was found
    std::optional<std::filesystem::file_time_type> modified;
    bool operator==(const ClaudeSessionSummary&) const = default;
};

struct ClaudeConfigDir {
    std::optional<std::uint64_t> account;  // none for the default login
    std::filesystem::path path;
    bool operator==(const ClaudeConfigDir&) const = default;
};

struct WorkspaceClaudeConversation {
    std::optional<std::uint64_t> account;
    std::filesystem::path config_dir;
    std::filesystem::path project_folder;
    ClaudeSessionSummary summary;
};

struct ClaudeSessionLocation {
    std::filesystem::path config_dir;
    std::filesystem::path project_folder;
    bool operator==(const ClaudeSessionLocation&) const = default;
};

// Every character other than an ASCII letter or digit becomes one "-".
std::string claude_project_folder_name(std::string_view project_dir);
// 36 bytes of hexadecimal digits and "-".
bool is_claude_transcript_session_id(std::string_view id);
// The id of a "<id>.jsonl" transcript name, or none.
std::optional<std::string> claude_transcript_file_id(const std::filesystem::path& name);

std::optional<std::filesystem::path> default_claude_config_dir();
std::optional<std::filesystem::path> claude_account_config_dir(std::uint64_t account);
std::optional<std::filesystem::path> claude_config_dir_for_account(std::optional<std::uint64_t> account);
std::vector<std::pair<std::uint64_t, std::filesystem::path>> list_claude_account_dirs();
std::vector<ClaudeConfigDir> list_claude_config_dirs();
std::optional<std::filesystem::path> locate_claude_terminal_history(std::uint64_t terminal_id);

// <config>/projects/<project name>/<id>.jsonl when it exists.
std::optional<std::filesystem::path> locate_claude_transcript(const std::filesystem::path& config_dir,
                                                              std::string_view project_dir, std::string_view session_id);
// Newest first; unreadable entries are passed over.
std::vector<ClaudeSessionSummary> list_claude_sessions(const std::filesystem::path& folder);
bool has_claude_transcripts(const std::filesystem::path& folder);
// Session ids held by running CLI processes.
std::vector<std::string> list_live_claude_sessions(const std::filesystem::path& config_dir);
std::optional<std::string> read_claude_process_session(const std::filesystem::path& config_dir, std::uint32_t pid);
std::vector<WorkspaceClaudeConversation> list_workspace_claude_conversations(std::string_view workspace_dir);
std::optional<ClaudeSessionLocation> find_claude_session_folder(const std::vector<std::filesystem::path>& config_dirs,
                                                                std::string_view session_id);
// Renames the transcript (and its tool-results folder) into the history folder.
Result<void> move_claude_transcript(const std::filesystem::path& source_project_folder,
                                    const std::filesystem::path& history_folder, std::string_view session_id);
// Makes `link` (a configuration folder's projects/terminal-<id>) lead to the
// terminal's history folder: a missing link is made, a plain folder's entries
// move into the history folder first (refused while a live session's
// transcript is in it, or when both hold an entry of one name).
Result<void> link_terminal_history(const std::filesystem::path& link, const std::filesystem::path& history,
                                   const std::vector<std::string>& live_sessions);
// Before a Claude Code terminal starts: every configuration folder it ran
// under leads to its own history folder, and `environment` names the folder
// and project the CLI writes its transcripts to.
Result<void> prepare_claude_terminal_history(std::uint64_t terminal_id, platform::VariableList& environment);
// True when a transcript was moved into the terminal's history folder.
Result<bool> adopt_claude_terminal_conversation(std::uint64_t terminal_id, std::string_view session_id);

// Summary order: with a time first, newest first, then by id; without a time last.
void sort_claude_session_summaries(std::vector<ClaudeSessionSummary>& summaries);

}  // namespace vantoril::agents
