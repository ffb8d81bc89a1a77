/*
 * Finds Claude Code transcripts on disk, summarises them for lists, and gathers each terminal's
 * conversations in a history folder of its own. Config folders come from the default login and the
 * numbered account folders; below each, "projects" holds the transcripts and "sessions" the
 * records of running processes. Listing functions treat what they cannot read as absent, while
 * functions that move or link files report failures as sentences. prepare_claude_terminal_history
 * turns the terminal's project folder in the config folders into links to the one history folder,
 * then points the child's environment at it.
 */
#include "agents/claude/claude_history.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <system_error>

#include "base/text.h"
#include "base/utf8.h"
#include "json/content_blocks.h"
#include "json/text_reader.h"
#include "platform/environment.h"
#include "platform/process_liveness.h"
#include "platform/regular_file.h"
#include "providers/child_environment.h"
#include "providers/locate.h"
#include "providers/path_confinement.h"
#include "storage/profile.h"

namespace vantoril::agents {

namespace fs = std::filesystem;

namespace {

bool ascii_alnum(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// Follows links, and an error counts as "not there".
bool exists_file(const fs::path& path) {
    std::error_code error;
    return fs::is_regular_file(path, error);
}

// Looks at the entry itself, so a link whose target is gone still counts as occupying the name.
bool exists_any(const fs::path& path) {
    std::error_code error;
    return fs::exists(fs::symlink_status(path, error));
}

std::string system_text(const std::error_code& error) { return error.message(); }

// The first `limit` characters of valid UTF-8 text.
std::string first_chars(std::string_view text, std::size_t limit) {
    std::size_t at = 0;
    // Steps by whole characters, so a cut never splits one: "aéb" with a limit of 2 keeps three
    // bytes.
    for (std::size_t taken = 0; at < text.size() && taken < limit; ++taken)
        at += base::decode_utf8(text, at).length;
    return std::string(text.substr(0, at));
}

// The prompt a transcript line carries as a title, if it qualifies.
std::optional<std::string> title_of_line(std::string_view line) {
    auto parsed = json::parse(line);
    if (!parsed || !parsed->is_object()) return std::nullopt;
    const auto* type = parsed->find("type");
    if (!type || !type->is_string() || type->as_string() != "user") return std::nullopt;
    // Only a true boolean excludes the line; a missing "isMeta" or one of another type does not.
    if (const auto* meta = parsed->find("isMeta"); meta && meta->is_bool() && meta->as_bool()) return std::nullopt;
    const auto* message = parsed->find("message");
    const auto* content = message ? message->find("content") : nullptr;
    if (!content) return std::nullopt;
    std::string text;
    if (content->is_string()) {
        text = content->as_string();
    } else if (content->is_array()) {
        // Content given as blocks contributes its text parts, joined by single spaces.
        const auto parts = json::collect_text_blocks(*content);
        for (std::size_t i = 0; i < parts.size(); ++i) {
            if (i > 0) text += ' ';
            text += parts[i];
        }
    } else {
        return std::nullopt;
    }
    std::string_view trimmed = base::trim_unicode_white_space(text);
    // Text opening with "<" is taken for markup rather than a typed prompt, and the search moves
    // on to a later line.
    if (trimmed.empty() || trimmed.front() == '<') return std::nullopt;
    // Without a line break find() returns npos, and substr then keeps the whole text.
    std::string_view first_line = trimmed.substr(0, trimmed.find('\n'));
    if (first_line.ends_with('\r')) first_line.remove_suffix(1);
    return first_chars(base::trim_unicode_white_space(first_line), claude_title_chars);
}

// Reads only the first `claude_title_lines` lines, so a long transcript costs little to list. An
// empty result means that none of them gave a title.
std::string transcript_title(const fs::path& file) {
    platform::RegularFileStream in(file);
    if (!in) return {};
    std::string line;
    for (std::size_t read = 0; read < claude_title_lines && std::getline(in, line); ++read) {
        // Bytes that are not UTF-8 end the search, so title_of_line gets valid text only.
        if (!base::is_valid_utf8(line)) break;
        if (auto title = title_of_line(line)) return *title;
    }
    return {};
}

// The trailing separators of a project folder go, except the one after a
// drive's ":" and the first of a text made only of separators.
std::string strip_trailing_separators(std::string_view text) {
    std::size_t end = text.size();
    while (end > 0 && (text[end - 1] == '/' || text[end - 1] == '\\')) --end;
    if (end == text.size()) return std::string(text);
    // Only separators were given: "///" becomes "/".
    if (end == 0) return std::string(text.substr(0, 1));
    if (text[end - 1] == ':') return std::string(text.substr(0, end + 1));
    return std::string(text.substr(0, end));
}

// Reads the account number from "claude-7"; "claude-+7" gives 7 as well. "claude-", "claude-7x"
// and numbers beyond 64 bits give nothing.
std::optional<std::uint64_t> account_of_folder_name(std::string_view name) {
    if (!name.starts_with("claude-")) return std::nullopt;
    std::string_view digits = name.substr(7);
    // from_chars does not accept a plus sign, so it is taken off beforehand.
    if (digits.starts_with('+')) digits.remove_prefix(1);
    if (digits.empty()) return std::nullopt;
    std::uint64_t value = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // from_chars stops quietly at the first non-digit; comparing `end` is what refuses trailing
    // text.
    if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return value;
}

bool is_terminal_folder_name(const fs::path& name) {
    const std::string text = name.string();
    return base::is_valid_utf8(text) && text.size() >= 9 && text.starts_with("terminal-");
}

std::optional<std::string> read_history_file(const fs::path& file) {
    auto read = platform::read_regular_file(file, platform::kWholeFile);
    if (!read) return std::nullopt;
    return std::move(read->bytes);
}

// Sorts newest first, puts entries without a time last and settles ties by session id, so the
// order does not depend on how the directory was read.
bool summary_before(const ClaudeSessionSummary& a, const ClaudeSessionSummary& b) {
    if (a.modified.has_value() != b.modified.has_value()) return a.modified.has_value();
    if (a.modified && *a.modified != *b.modified) return *a.modified > *b.modified;
    return a.session_id < b.session_id;
}

}  // namespace

// Each character other than an ASCII letter or digit becomes one "-", however many bytes it has:
// "/home/é1" gives "-home--1". Different paths can share a name, as "/a/b" and "/a-b" do, so the
// path cannot be recovered from it.
std::string claude_project_folder_name(std::string_view project_dir) {
    std::string out;
    for (std::size_t at = 0; at < project_dir.size();) {
        auto decoded = base::decode_utf8(project_dir, at);
        out.push_back(decoded.valid && ascii_alnum(decoded.code_point) ? static_cast<char>(decoded.code_point) : '-');
        at += decoded.length;
    }
    return out;
}

// Tests the length and the alphabet, not where the hyphens stand. The alphabet has no dots or
// separators, so callers can build a file name from an accepted id.
bool is_claude_transcript_session_id(std::string_view id) {
    return id.size() == 36 && std::all_of(id.begin(), id.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == '-';
           });
}

std::optional<std::string> claude_transcript_file_id(const fs::path& name) {
    if (name.extension() != ".jsonl") return std::nullopt;
    std::string stem = name.stem().string();
    if (!base::is_valid_utf8(stem) || !is_claude_transcript_session_id(stem)) return std::nullopt;
    return stem;
}

// The folder a child on the CLI's own login uses.
std::optional<fs::path> default_claude_config_dir() {
    // A variable that is set but empty counts as unset.
    if (auto dir = platform::get_env("CLAUDE_CONFIG_DIR"); dir && !dir->empty()) return fs::path(*dir);
    if (auto home = providers::user_home_directory()) return *home / ".claude";
    return std::nullopt;
}

// Only builds the path; the folder need not exist.
std::optional<fs::path> claude_account_config_dir(std::uint64_t account) {
    auto dirs = storage::resolve_program_directories();
    if (!dirs) return std::nullopt;
    return dirs->local_data / "accounts" / ("claude-" + std::to_string(account));
}

std::optional<fs::path> claude_config_dir_for_account(std::optional<std::uint64_t> account) {
    return account ? claude_account_config_dir(*account) : default_claude_config_dir();
}

std::vector<std::pair<std::uint64_t, fs::path>> list_claude_account_dirs() {
    std::vector<std::pair<std::uint64_t, fs::path>> out;
    auto dirs = storage::resolve_program_directories();
    if (!dirs) return out;
    std::error_code error;
    // A missing "accounts" folder sets `error` at once, which leaves the list empty.
    for (fs::directory_iterator it(dirs->local_data / "accounts", error); !error && it != fs::directory_iterator();
         it.increment(error))
        if (auto account = account_of_folder_name(it->path().filename().string()))
            out.emplace_back(*account, it->path());
    // Directory order is unspecified. Sorting by number puts account 9 before account 10, which
    // sorting by name would not.
    std::sort(out.begin(), out.end());
    return out;
}

std::vector<ClaudeConfigDir> list_claude_config_dirs() {
    std::vector<ClaudeConfigDir> out;
    for (auto& [account, path] : list_claude_account_dirs()) out.push_back({account, path});
    if (auto fallback = default_claude_config_dir()) {
        // CLAUDE_CONFIG_DIR may name one of the account folders; that folder is then listed once,
        // with its account number. The paths are compared as written, without resolving links.
        const bool listed = std::any_of(out.begin(), out.end(), [&](const ClaudeConfigDir& d) { return d.path == *fallback; });
        if (!listed) out.push_back({std::nullopt, *fallback});
    }
    return out;
}

std::optional<fs::path> locate_claude_terminal_history(std::uint64_t terminal_id) {
    // Zero stands for "no terminal" and has no history folder.
    if (terminal_id == 0) return std::nullopt;
    auto dirs = storage::resolve_program_directories();
    if (!dirs) return std::nullopt;
    return dirs->local_data / "terminal-history" / "claude" / ("terminal-" + std::to_string(terminal_id));
}

// Builds the transcript's path from its parts and returns it only if the file exists, so a caller
// need not check again for a missing one.
std::optional<fs::path> locate_claude_transcript(const fs::path& config_dir, std::string_view project_dir,
                                                 std::string_view session_id) {
    // Looser than is_claude_transcript_session_id: up to 64 letters, digits and hyphens. It still
    // keeps separators and dots out of the path.
    if (session_id.empty() || session_id.size() > 64 ||
        !std::all_of(session_id.begin(), session_id.end(), [](char c) { return ascii_alnum(c) || c == '-'; }))
        return std::nullopt;
    // Trailing separators would become hyphens: "/work/" would look in "-work-" where "/work"
    // looks in "-work".
    fs::path file = config_dir / "projects" / claude_project_folder_name(strip_trailing_separators(project_dir)) /
                    (std::string(session_id) + ".jsonl");
    if (!file.is_absolute() || !exists_file(file)) return std::nullopt;
    return file;
}

void sort_claude_session_summaries(std::vector<ClaudeSessionSummary>& summaries) {
    std::stable_sort(summaries.begin(), summaries.end(), summary_before);
}

std::vector<ClaudeSessionSummary> list_claude_sessions(const fs::path& folder) {
    std::vector<ClaudeSessionSummary> out;
    std::error_code error;
    for (fs::directory_iterator it(folder, error); !error && it != fs::directory_iterator(); it.increment(error)) {
        auto id = claude_transcript_file_id(it->path().filename());
        if (!id) continue;
        ClaudeSessionSummary summary;
        summary.session_id = *id;
        // Kept apart from the loop's `error`, so a file whose time cannot be read is listed
        // without one and the listing goes on.
        std::error_code time_error;
        auto modified = it->last_write_time(time_error);
        if (!time_error) summary.modified = modified;
        // A transcript without a usable title stays in the list with an empty one.
        summary.title = transcript_title(it->path());
        out.push_back(std::move(summary));
    }
    sort_claude_session_summaries(out);
    return out;
}

// Stops at the first match and opens no file, which makes it much cheaper than asking
// list_claude_sessions for an empty result.
bool has_claude_transcripts(const fs::path& folder) {
    std::error_code error;
    for (fs::directory_iterator it(folder, error); !error && it != fs::directory_iterator(); it.increment(error))
        if (claude_transcript_file_id(it->path().filename())) return true;
    return false;
}

// Reports the sessions whose recorded process is still running. A record file can outlive its
// process, so the file alone is no proof; damaged or incomplete records are skipped.
std::vector<std::string> list_live_claude_sessions(const fs::path& config_dir) {
    std::vector<std::string> out;
    std::error_code error;
    for (fs::directory_iterator it(config_dir / "sessions", error); !error && it != fs::directory_iterator();
         it.increment(error)) {
        if (it->path().extension() != ".json") continue;
        auto bytes = read_history_file(it->path());
        if (!bytes) continue;
        auto record = json::parse_bytes(*bytes);
        if (!record) continue;
        const auto* pid = record->find("pid");
        const auto* session = record->find("sessionId");
        if (!pid || pid->kind() != json::Kind::Unsigned || !session || !session->is_string()) continue;
        // Checked before the narrowing cast: 4294967296 would otherwise become process 0.
        if (pid->as_u64() > 0xFFFFFFFFull) continue;
        // The process table stands in for OpenProcess and GetExitCodeProcess.
        if (platform::process_is_running(static_cast<std::uint32_t>(pid->as_u64()))) out.push_back(session->as_string());
    }
    return out;
}

// Looks up one process by its file name, "<pid>.json". Unlike list_live_claude_sessions, it does
// not ask whether the process still runs.
std::optional<std::string> read_claude_process_session(const fs::path& config_dir, std::uint32_t pid) {
    auto bytes = read_history_file(config_dir / "sessions" / (std::to_string(pid) + ".json"));
    if (!bytes) return std::nullopt;
    auto record = json::parse_bytes(*bytes);
    if (!record) return std::nullopt;
    const auto* recorded = record->find("pid");
    const auto* session = record->find("sessionId");
    // The number inside the record must agree with the file name, so a copied or renamed record is
    // not believed.
    if (!recorded || recorded->kind() != json::Kind::Unsigned || recorded->as_u64() != pid) return std::nullopt;
    if (!session || !session->is_string() || !is_claude_transcript_session_id(session->as_string())) return std::nullopt;
    return session->as_string();
}

std::vector<WorkspaceClaudeConversation> list_workspace_claude_conversations(std::string_view workspace_dir) {
    const std::string name = claude_project_folder_name(workspace_dir);
    std::vector<WorkspaceClaudeConversation> out;
    for (const ClaudeConfigDir& dir : list_claude_config_dirs()) {
        fs::path project = dir.path / "projects" / name;
        for (auto& summary : list_claude_sessions(project)) out.push_back({dir.account, dir.path, project, std::move(summary)});
    }
    // Each folder's list arrives sorted, but the joined list is not; this orders conversations
    // across all accounts.
    std::stable_sort(out.begin(), out.end(), [](const WorkspaceClaudeConversation& a, const WorkspaceClaudeConversation& b) {
        return summary_before(a.summary, b.summary);
    });
    return out;
}

// Returns the first match in the order of `config_dirs`, so that order decides when two config
// folders hold the same session.
std::optional<ClaudeSessionLocation> find_claude_session_folder(const std::vector<fs::path>& config_dirs,
                                                                std::string_view session_id) {
    if (!is_claude_transcript_session_id(session_id)) return std::nullopt;
    for (const fs::path& config : config_dirs) {
        std::error_code error;
        for (fs::directory_iterator it(config / "projects", error); !error && it != fs::directory_iterator();
             it.increment(error)) {
            // Transcripts in these folders already belong to a terminal, so they are not offered
            // for another one to take.
            if (is_terminal_folder_name(it->path().filename())) continue;
            if (exists_file(it->path() / (std::string(session_id) + ".jsonl"))) return ClaudeSessionLocation{config, it->path()};
        }
    }
    return std::nullopt;
}

// Moves a transcript and then the folder of the same name beside it, if there is one. The two
// renames are separate steps: when the second fails, the transcript stays in its new place and the
// message says so.
Result<void> move_claude_transcript(const fs::path& source_project_folder, const fs::path& history_folder,
                                    std::string_view session_id) {
    if (!is_claude_transcript_session_id(session_id)) return fail("Not a Claude Code session id");
    const std::string file = std::string(session_id) + ".jsonl";
    if (!exists_file(source_project_folder / file)) return fail("The conversation's transcript is no longer there");
    std::error_code error;
    fs::create_directories(history_folder, error);
    if (error) return fail("Cannot create the terminal's history folder: " + system_text(error));
    // rename() would silently replace an existing file, so an occupied name is refused first, even
    // if a dangling link holds it.
    if (exists_any(history_folder / file)) return fail("The terminal already holds that conversation");
    fs::rename(source_project_folder / file, history_folder / file, error);
    if (error) return fail("Cannot move the transcript: " + system_text(error));
    const fs::path results = source_project_folder / std::string(session_id);
    // A session without such a folder is normal and ends in success. A link to a folder does not
    // count as one.
    if (fs::is_directory(fs::symlink_status(results, error))) {
        fs::rename(results, history_folder / std::string(session_id), error);
        if (error) return fail("The transcript moved but its tool results did not: " + system_text(error));
    }
    return {};
}

// True means a transcript was moved. False means there was nothing to do: the terminal already has
// it, or no config folder holds it.
Result<bool> adopt_claude_terminal_conversation(std::uint64_t terminal_id, std::string_view session_id) {
    auto history = locate_claude_terminal_history(terminal_id);
    if (!history) return fail("Cannot locate terminal history");
    if (!is_claude_transcript_session_id(session_id)) return fail("Not a Claude Code session id");
    if (exists_file(*history / (std::string(session_id) + ".jsonl"))) return false;
    std::vector<fs::path> configs;
    for (const auto& dir : list_claude_config_dirs()) configs.push_back(dir.path);
    auto found = find_claude_session_folder(configs, session_id);
    if (!found) return false;
    // Only the config folder that holds the transcript is asked. Moving the file away under a
    // running process would separate that process from its conversation.
    const auto live = list_live_claude_sessions(found->config_dir);
    if (std::find(live.begin(), live.end(), session_id) != live.end())
        return fail(
            "This terminal's last conversation is still open in another running Claude Code process. Close it there, "
            "then restart this terminal.");
    VANTORIL_TRY(move_claude_transcript(found->project_folder, *history, session_id));
    return true;
}


namespace {

Failure history_failure(const std::error_code& error) {
    return fail("Cannot prepare this terminal's history: " + error.message());
}

// A directory symbolic link stands in for the NTFS junction here: it is made
// with create_directory_symlink and recognised by its link status.
Result<bool> is_history_junction(const fs::path& path) {
    std::error_code error;
    const fs::file_status status = fs::symlink_status(path, error);
    if (error) return history_failure(error);
    return fs::is_symlink(status);
}

// Renames the moved entries back, newest move first; stops at the first
// failure and returns it.
std::error_code move_entries_back(const fs::path& link, const fs::path& history, const std::vector<fs::path>& moved) {
    for (auto it = moved.rbegin(); it != moved.rend(); ++it) {
        std::error_code error;
        fs::rename(history / *it, link / *it, error);
        if (error) return error;
    }
    return {};
}

// The entries of a plain folder move into the history folder, then the folder
// becomes a link to it; every move is undone when a later step fails.
Result<void> migrate_terminal_history(const fs::path& link, const fs::path& history,
                                      const std::vector<std::string>& live_sessions) {
    // The folder may have been swapped for a link since it was looked at.
    if (VANTORIL_TRY(is_history_junction(link)))
        return fail("Terminal history junction points somewhere unexpected: " + link.string());
    std::error_code error;
    // Only sessions with a transcript in this very folder block the move; others in the same
    // config folder do not matter.
    for (const std::string& id : live_sessions)
        if (fs::exists(link / (id + ".jsonl"), error))
            return fail("Stop the Claude process using this terminal's history before migrating it.");
    // With a history folder already present, the two are merged entry by entry. Without one, the
    // whole folder is renamed further down.
    if (fs::exists(history, error)) {
        std::vector<fs::path> names;
        // The names are collected first, because renaming entries during the iteration would
        // change the directory being read.
        for (fs::directory_iterator it(link, error), end; !error && it != end; it.increment(error))
            names.push_back(it->path().filename());
        if (error) return history_failure(error);
        // All names are compared before the first move, so a duplicate is reported while both
        // folders are still complete.
        for (const fs::path& name : names)
            if (fs::exists(fs::symlink_status(history / name, error)))
                return fail("Two histories for this terminal contain " + providers::path_text(name) +
                            ". Both were preserved; resolve the duplicate before restarting.");
        std::vector<fs::path> moved;
        for (const fs::path& name : names) {
            fs::rename(link / name, history / name, error);
            if (error) {
                // Failures of the undo are passed over; the first error is the one told.
                for (auto it = moved.rbegin(); it != moved.rend(); ++it) {
                    std::error_code ignored;
                    fs::rename(history / *it, link / *it, ignored);
                }
                return history_failure(error);
            }
            // Added only after its rename succeeded, so the undo touches nothing that was in the
            // history folder before.
            moved.push_back(name);
        }
        // The link needs this name, so the emptied folder has to go. remove() does not delete a
        // folder with entries, so one that arrived since the listing is not lost.
        fs::remove(link, error);
        if (error) return history_failure(error);
        fs::create_directory_symlink(history, link, error);
        if (error) {
            // Saved because the undo steps reuse `error`, and the link's failure is what the
            // caller should read once the undo has worked.
            const std::error_code link_error = error;
            // The folder was removed above and must exist again before its entries can be renamed
            // back into it.
            fs::create_directories(link, error);
            if (error) return history_failure(error);
            if (const std::error_code back = move_entries_back(link, history, moved)) return history_failure(back);
            return history_failure(link_error);
        }
        return {};
    }
    if (!history.has_parent_path()) return fail("Invalid history path");
    fs::create_directories(history.parent_path(), error);
    if (error) return history_failure(error);
    // With no history to merge, one rename moves everything, and one rename undoes it if the link
    // cannot be made.
    fs::rename(link, history, error);
    if (error) return history_failure(error);
    fs::create_directory_symlink(history, link, error);
    if (error) {
        const std::error_code link_error = error;
        fs::rename(history, link, error);
        // The data now sits in a place the user would not expect, so the message names it along
        // with both errors.
        if (error)
            return fail("History remains at " + history.string() + ". Link failed: " + link_error.message() +
                        "; restoring its old location failed: " + error.message());
        return history_failure(link_error);
    }
    return {};
}

}  // namespace

// Makes `link` lead to `history`, whatever stands there now. If both already resolve to one folder
// nothing changes; if `link` is absent it is created; a plain folder is migrated. A link to
// somewhere else, or a file, is refused and left as it is.
Result<void> link_terminal_history(const fs::path& link, const fs::path& history,
                                   const std::vector<std::string>& live_sessions) {
    std::error_code error;
    // canonical() needs existing paths, so the comparison is made only when both are there.
    if (fs::exists(link, error) && fs::exists(history, error)) {
        const fs::path a = fs::canonical(link, error);
        if (error) return history_failure(error);
        const fs::path b = fs::canonical(history, error);
        if (error) return history_failure(error);
        if (a == b) return {};
    }
    // The entry's own status: a dangling link counts as present here and ends in the refusal below
    // instead of being overwritten.
    const fs::file_status status = fs::symlink_status(link, error);
    if (!fs::exists(status)) {
        // The target is created before the link, so the link never points at nothing.
        fs::create_directories(history, error);
        if (error) return history_failure(error);
        if (!link.has_parent_path()) return fail("Invalid account history path");
        fs::create_directories(link.parent_path(), error);
        if (error) return history_failure(error);
        fs::create_directory_symlink(history, link, error);
        if (error) return history_failure(error);
        return {};
    }
    // A link to a folder does not pass this test, because `status` describes the link itself.
    if (fs::is_directory(status)) return migrate_terminal_history(link, history, live_sessions);
    return fail("Terminal history path points somewhere unexpected: " + link.string());
}

// Gathers the terminal's history from all known config folders, links the chosen one and then
// edits `environment`. The order matters: a failure on the way returns before the variables are
// rewritten.
Result<void> prepare_claude_terminal_history(std::uint64_t terminal_id, platform::VariableList& environment) {
    if (terminal_id == 0) return fail("Terminal history requires a stable terminal ID");
    const platform::VariableList prepared = VANTORIL_TRY(providers::prepare_candidate_environment(environment));
    std::optional<fs::path> config;
    // The loop does not stop at a match, so the last entry wins if the name occurs twice.
    for (const auto& [name, value] : prepared)
        if (name == "CLAUDE_CONFIG_DIR") config = fs::path(value);
    if (!config) config = default_claude_config_dir();
    if (!config) return fail("Cannot locate the existing Claude login directory");
    const std::optional<fs::path> history = locate_claude_terminal_history(terminal_id);
    if (!history) return fail("Cannot locate terminal history");
    VANTORIL_TRY(providers::check_candidate_home_directory(*config));
    VANTORIL_TRY(providers::check_candidate_home_directory(*history));
    const std::string entry = "terminal-" + std::to_string(terminal_id);
    std::vector<fs::path> folders = {*config};
    for (const auto& [account, folder] : list_claude_account_dirs()) folders.push_back(folder);
    // unique() removes only neighbouring duplicates, hence the sort. The chosen config folder is
    // often an account folder too and should be handled once.
    std::sort(folders.begin(), folders.end());
    folders.erase(std::unique(folders.begin(), folders.end()), folders.end());
    for (const fs::path& folder : folders) {
        VANTORIL_TRY(providers::check_candidate_home_directory(folder));
        std::error_code error;
        // Folders without an entry for this terminal are left alone, so no links appear in
        // accounts it never used.
        if (fs::exists(folder / "projects" / entry, error))
            VANTORIL_TRY(link_terminal_history(folder / "projects" / entry, *history, list_live_claude_sessions(folder)));
    }
    // Covers the chosen folder when it had no entry yet. An existing one was handled in the loop
    // with its live sessions and now resolves to the history folder, so the empty list skips no
    // check.
    VANTORIL_TRY(link_terminal_history(*config / "projects" / entry, *history, {}));
    // Old values are removed first, so each name occurs exactly once in the list the child
    // receives.
    std::erase_if(environment, [](const auto& variable) {
        return variable.first == "CLAUDE_CONFIG_DIR" || variable.first == "CLAUDE_CODE_PROJECT_DIR_NAME";
    });
    environment.emplace_back("CLAUDE_CONFIG_DIR", providers::path_text(*config));
    // Must be the same name as the link under "projects", since that is how the child's
    // transcripts reach the history folder.
    environment.emplace_back("CLAUDE_CODE_PROJECT_DIR_NAME", entry);
    return {};
}

}  // namespace vantoril::agents
