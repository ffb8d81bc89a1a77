/*
 * Holds the state behind a workspace's plugins page and turns what a person does there into
 * changes of the settings. The user interface passes requests to carry_out, which edits the plugin
 * list in place and reports through its outcome what the caller still has to do, such as saving.
 * Checks run on threads of their own and answer through channels, so poll_checks has to be called
 * repeatedly to collect the results. The maps and the form belong to one workspace at a time, and
 * show_workspace resets them when the id changes. The free functions convert between form text and
 * plugin fields, read the project files for the import and compose the lines of a card.
 */
#include "features/plugins/plugins_page.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <thread>
#include <utility>

#include "base/channel.h"
#include "base/text.h"
#include "base/utf8.h"
#include "features/plugins/mcp_import.h"
#include "features/plugins/plugin_consent.h"
#include "features/plugins/plugin_definitions.h"
#include "features/plugins/plugin_environment.h"
#include "features/plugins/plugin_requests.h"
#include "platform/environment.h"
#include "storage/workspace_operations.h"

namespace vantoril::plugins {
namespace {

std::string trimmed(std::string_view text) { return std::string(base::trim_unicode_white_space(text)); }

// The pointer leads into the workspace's vector, so it holds only until a plugin is added or
// erased. Null means that the id is not in this workspace, which happens when a plugin was removed
// while a form or a check still referred to it.
storage::WorkspacePlugin* find_plugin(storage::Workspace& workspace, std::uint64_t id) {
    for (auto& plugin : workspace.plugins)
        if (plugin.id == id) return &plugin;
    return nullptr;
}

std::string joined(const std::vector<std::string>& items, std::string_view separator) {
    std::string out;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i) out += separator;
        out += items[i];
    }
    return out;
}

// The first `count` code points of the text, whole.
std::string first_chars(std::string_view text, std::size_t count) {
    // Steps by whole encoded characters, so the cut never lands inside a multi-byte sequence. A
    // count beyond the end gives back the whole text.
    std::size_t at = 0;
    for (std::size_t n = 0; n < count && at < text.size(); ++n) at += base::decode_utf8(text, at).length;
    return std::string(text.substr(0, at));
}

// Gives check_plugin_server the two-argument shape of PluginCheckRun by fixing the timeout.
Result<PluginCheckResult> run_check_plugin_server(const storage::PluginServer& server,
                                                  const std::filesystem::path& folder) {
    return check_plugin_server(server, folder, kPluginCheckTimeout);
}

}  // namespace

// One check thread and the channel it answers on. The thread owns copies of
// what it needs; the page joins it once its channel is closed, or at the end.
struct PluginsPageState::Worker {
    // Shared with the thread's closure, so the channel lives as long as either side still uses it.
    std::shared_ptr<base::Channel<Result<PluginCheckResult>>> answer =
        std::make_shared<base::Channel<Result<PluginCheckResult>>>();
    std::thread thread;
};

// An empty function selects the real check; passing another one replaces what the check threads
// run.
PluginsPageState::PluginsPageState(PluginCheckRun run) : run_(run ? std::move(run) : PluginCheckRun(run_check_plugin_server)) {}

// Destroying a std::thread that is still joinable ends the process, so each one is joined first.
// This blocks until running checks have ended, the abandoned ones included.
PluginsPageState::~PluginsPageState() {
    for (auto& worker : workers_)
        if (worker->thread.joinable()) worker->thread.join();
}

// Closing the channel is the last thing a check thread does, so joining after closed() waits only
// for the thread's final return and does not hold up the page. Workers whose channel is still open
// are kept for a later call.
void PluginsPageState::join_finished_workers() {
    std::erase_if(workers_, [](const std::shared_ptr<Worker>& worker) {
        if (!worker->answer->closed()) return false;
        if (worker->thread.joinable()) worker->thread.join();
        return true;
    });
}

void PluginsPageState::show_workspace(std::uint64_t workspace_id) {
    join_finished_workers();
    // Calling again with the same id changes nothing, so carry_out can do it on each request
    // without losing the open form.
    if (workspace_ == workspace_id) return;
    workspace_ = workspace_id;
    form_ = PluginForm{};
    status_.clear();
    error_.clear();
    checks_.clear();
    // Drops the claim on the answers, not the threads: workers_ still holds each worker until it
    // can be joined.
    running_.clear();
    pending_removal_.reset();
    // With this memory cleared, a check made after coming back to a workspace may switch a panel
    // tab on again.
    auto_tabs_.clear();
}

bool PluginsPageState::checks_running() const { return !running_.empty(); }

// Goes once through the checks whose answers still count, moves each finished one to Failed or
// Done, and copies what a successful one learned into the plugin. It never waits: a check without
// an answer stays in running_ for the next call.
bool PluginsPageState::poll_checks(storage::Workspace& workspace) {
    bool changed = false;
    for (auto it = running_.begin(); it != running_.end();) {
        const std::uint64_t id = it->first;
        Worker& worker = *it->second;
        // Must be read before try_take. In the other order a thread could offer its answer and
        // close between the two calls, and a good result would be reported as a check that
        // stopped. A channel seen closed here already holds whatever answer it will ever have.
        const bool closed = worker.answer->closed();
        auto answer = worker.answer->try_take();
        if (!answer && !closed) {
            ++it;
            continue;
        }
        // Erasing yields the next iterator, so the paths below continue without advancing it. The
        // worker itself stays alive through workers_.
        it = running_.erase(it);
        auto state = checks_.find(id);
        if (state == checks_.end()) continue;
        // Closed without an answer: the run threw, and the thread closed its channel without
        // offering anything.
        if (!answer) {
            state->second.kind = PluginCheckState::Kind::Failed;
            state->second.error = std::string(kCheckThreadStoppedText);
            continue;
        }
        if (!answer->ok()) {
            state->second.kind = PluginCheckState::Kind::Failed;
            state->second.error = answer->error();
            continue;
        }
        // Done and the result are set together; plugin_card_lines relies on this when it reads the
        // result without testing it.
        state->second.kind = PluginCheckState::Kind::Done;
        state->second.result = std::move(answer->value());
        const PluginCheckResult& result = *state->second.result;
        storage::WorkspacePlugin* plugin = find_plugin(workspace, id);
        if (!plugin) continue;
        // The tab goes on once; a person who switches it off again keeps it off.
        if (has_panel_tool(result.tools) && !plugin->panel && !auto_tabs_.count(id)) {
            auto_tabs_.insert(id);
            plugin->panel = true;
            changed = true;
        }
        // Compared first, so a check that finds the same tools as before does not cause the
        // settings to be saved.
        if (plugin->tools != result.tools) {
            plugin->tools = result.tools;
            changed = true;
        }
    }
    join_finished_workers();
    return changed;
}

// Starts one check thread for the plugin, or records in checks_ why none was started. The outcome
// is always read from checks_, as nothing is returned.
void PluginsPageState::start_check(const storage::WorkspacePlugin& plugin, const std::filesystem::path& folder,
                              PageClock::time_point now) {
    // A page without a command has nothing to run, and a second request while a check is running
    // is ignored, so its start time and answer are kept.
    if (plugin.server.command.empty() || running_.count(plugin.id)) return;
    PluginCheckState& state = checks_[plugin.id];
    // Replaces the whole state, so an earlier error or result does not show beside the new check.
    // The reference stays valid below because a std::map does not move its elements.
    state = PluginCheckState{PluginCheckState::Kind::Checking, now, {}, std::nullopt};
    // A check runs the plugin's code: not before its launch is approved.
    if (!plugin_may_start(plugin)) {
        state.kind = PluginCheckState::Kind::Failed;
        state.error = std::string(kCheckWaitsText);
        return;
    }
    auto worker = std::make_shared<Worker>();
    try {
        // The closure owns copies of the run function, the server and the folder. The plugin can
        // thus be edited or removed, and the page can switch workspaces, while the check is still
        // running.
        worker->thread = std::thread([answer = worker->answer, run = run_, server = plugin.server, folder] {
            try {
                answer->offer(run(server, folder));
            } catch (...) {
                // Answered as a check that stopped.
            }
            // Reached after a throw as well. Without it poll_checks would wait forever for an
            // answer, and the worker would never count as finished.
            answer->close();
        });
    } catch (const std::system_error& error) {
        state.kind = PluginCheckState::Kind::Failed;
        state.error = std::string("The check could not be started: ") + error.what();
        return;
    }
    // Held in two places: running_ says whose answer counts, workers_ keeps the thread until it is
    // joined. Erasing the first entry abandons a check, after which a new one for the same plugin
    // may run beside the old.
    running_[plugin.id] = worker;
    workers_.push_back(std::move(worker));
}

// Applies one request to the workspace at the index and returns what is left for the caller. An
// index out of range gives an empty outcome and changes nothing. The settings are edited in memory
// here; writing them is up to the caller when save is set.
PluginsPageOutcome PluginsPageState::carry_out(const PluginsPageRequest& request, storage::Settings& settings,
                                          std::size_t index, PageClock::time_point now) {
    PluginsPageOutcome out;
    if (index >= settings.workspaces.size()) return out;
    storage::Workspace& workspace = settings.workspaces[index];
    // Comes before the request is handled, so the form, checks and pending removal used below
    // belong to this workspace and not to the one shown earlier.
    show_workspace(workspace.id.value());
    std::visit(
        [&](const auto& r) {
            using R = std::decay_t<decltype(r)>;
            if constexpr (std::is_same_v<R, AddPluginRequest>) {
                // An open form is kept, so pressing add again does not discard typed text.
                if (form_.mode != PluginFormMode::Closed) return;
                form_ = PluginForm{};
                form_.mode = PluginFormMode::New;
                status_.clear();
                error_.clear();
            } else if constexpr (std::is_same_v<R, RescanRequest>) {
                out.rescan = true;
            } else if constexpr (std::is_same_v<R, ImportRequest>) {
                out.save = import_mcp_json(settings, index);
            } else if constexpr (std::is_same_v<R, SaveFormRequest>) {
                out.save = save_form(settings, index);
            } else if constexpr (std::is_same_v<R, CancelFormRequest>) {
                form_ = PluginForm{};
                error_.clear();
            } else if constexpr (std::is_same_v<R, CheckRequest>) {
                if (const auto* plugin = find_plugin(workspace, r.plugin))
                    start_check(*plugin, workspace.directory, now);
            } else if constexpr (std::is_same_v<R, EditRequest>) {
                const auto* plugin = find_plugin(workspace, r.plugin);
                if (!plugin) return;
                // Arguments and variables become one line each, the shape that save_form splits
                // again with nonblank_lines and parse_env_lines. The id is stored rather than a
                // pointer, since the list may change while the form is open.
                form_ = PluginForm{PluginFormMode::Edit, plugin->id, plugin->server.name, plugin->server.command,
                                   joined(plugin->server.args, "\n"), joined(env_map_to_lines(plugin->server.env), "\n"),
                                   plugin->url};
                error_.clear();
            } else if constexpr (std::is_same_v<R, RemoveRequest>) {
                pending_removal_ = r.plugin;
            } else if constexpr (std::is_same_v<R, KeepRequest>) {
                pending_removal_.reset();
            } else if constexpr (std::is_same_v<R, ConfirmRemovalRequest>) {
                const auto before = workspace.plugins.size();
                std::erase_if(workspace.plugins, [&](const storage::WorkspacePlugin& p) { return p.id == r.plugin; });
                checks_.erase(r.plugin);
                // Abandons a check still under way, so its late answer cannot touch the page; the
                // thread is joined once it ends.
                running_.erase(r.plugin);
                pending_removal_.reset();
                // An edit form for the removed plugin has nothing left to save to and is closed. A
                // form for a new plugin stays open.
                if (form_.mode == PluginFormMode::Edit && form_.plugin == r.plugin) form_ = PluginForm{};
                out.save = workspace.plugins.size() != before;
            } else if constexpr (std::is_same_v<R, FlagRequest>) {
                auto* plugin = find_plugin(workspace, r.plugin);
                if (!plugin) return;
                bool& flag = r.flag == PluginFlag::Enabled ? plugin->enabled
                             : r.flag == PluginFlag::Panel ? plugin->panel
                                                           : plugin->private_;
                // Setting a flag to the value it already has does not ask for a save.
                if (flag == r.value) return;
                flag = r.value;
                out.save = true;
            } else if constexpr (std::is_same_v<R, ApproveRequest>) {
                // Passes the id on only while the launch may not start yet. The plugin is not
                // changed here; the approval itself is the caller's step.
                if (const auto* plugin = find_plugin(workspace, r.plugin); plugin && !plugin_may_start(*plugin))
                    out.approve = r.plugin;
            }
        },
        request);
    return out;
}

void PluginsPageState::show_rescan(const Result<std::string>& summary) {
    if (summary.ok()) {
        status_ = std::string(kTabFilesPrefix) + *summary;
        error_.clear();
    } else {
        // The previous status stays beside the error, since a failed rescan does not clear it.
        error_ = summary.error();
    }
}

// Checks the form in full before it touches the settings, so a refusal leaves both the plugin list
// and the typed text as they were, with the reason in error_. True means that the settings changed
// and the form was closed.
bool PluginsPageState::save_form(storage::Settings& settings, std::size_t index) {
    if (form_.mode == PluginFormMode::Closed) {
        error_ = std::string(kNoFormOpenText);
        return false;
    }
    auto env = parse_env_lines(form_.env);
    if (!env.ok()) {
        error_ = env.error();
        return false;
    }
    storage::WorkspacePlugin candidate;
    candidate.url = trimmed(form_.url);
    candidate.server = {trimmed(form_.name), trimmed(form_.command), nonblank_lines(form_.args), std::move(*env)};
    // Either one is enough: a command alone is a plugin process, an address alone is a page tab.
    if (candidate.server.command.empty() && candidate.url.empty()) {
        error_ = std::string(kNothingToStartText);
        return false;
    }
    candidate.panel = !candidate.url.empty();
    if (auto valid = validate_workspace_plugin_entry(candidate); !valid) {
        error_ = valid.error();
        return false;
    }
    storage::Workspace& workspace = settings.workspaces[index];
    const bool editing = form_.mode == PluginFormMode::Edit;
    // Names are compared exactly, after trimming. The edited plugin is left out of the comparison,
    // or saving it under its own name would be refused.
    for (const auto& other : workspace.plugins)
        if (other.server.name == candidate.server.name && !(editing && other.id == form_.plugin)) {
            error_ = "A plugin named \"" + candidate.server.name + "\" already exists in this workspace";
            return false;
        }
    if (editing) {
        storage::WorkspacePlugin* plugin = find_plugin(workspace, form_.plugin);
        if (!plugin) {
            error_ = std::string(kEditedPluginGoneText);
            return false;
        }
        // Only the launch and the address are replaced. The id, the enabled and private flags and
        // the stored tools stay with the plugin, and clearing the address does not switch its tab
        // off.
        plugin->server = std::move(candidate.server);
        plugin->url = std::move(candidate.url);
        if (!plugin->url.empty()) plugin->panel = true;
        // The person typed this launch: it needs no further approval.
        if (plugin->approved_launch) approve_plugin_launch(*plugin);
        // What was learned from the old launch no longer applies, so its result is dropped and a
        // check still running is abandoned.
        checks_.erase(plugin->id);
        running_.erase(plugin->id);
    } else {
        // Applies to additions only; a full workspace can still have its plugins edited.
        if (workspace.plugins.size() >= kMaxWorkspacePlugins) {
            error_ = std::string(kPluginLimitText);
            return false;
        }
        // Taken after the last refusal, so a rejected form uses up no identity.
        candidate.id = storage::take_next_identity(settings);
        candidate.enabled = true;
        settings.workspaces[index].plugins.push_back(std::move(candidate));
    }
    // Read from the form before it is reset, because the candidate's address has been moved away
    // by now.
    const bool page_tab = !trimmed(form_.url).empty();
    form_ = PluginForm{};
    error_.clear();
    status_ = std::string(page_tab ? kPageTabSavedText : kPluginSavedText);
    return true;
}

// Works in two passes: first all present files are read and parsed, then the servers are added. An
// error in any file therefore ends the import before a single plugin is added. True means that at
// least one was added and a save is needed.
bool PluginsPageState::import_mcp_json(storage::Settings& settings, std::size_t index) {
    const std::filesystem::path folder = settings.workspaces[index].directory;
    // Claude Code's file, then OpenCode's and Codex's when the workspace holds them.
    struct ServerFile {
        std::filesystem::path path;
        std::string_view label;
        Result<McpJsonImport> (*parse)(std::string_view);
    };
    // The order decides between equal names: servers are added in file order, so one from
    // .mcp.json wins over one of the same name in a later file.
    const ServerFile files[] = {{".mcp.json", ".mcp.json", parse_mcp_json_servers},
                                {kOpencodeJsonFile, kOpencodeJsonFile, parse_opencode_json_servers},
                                {kCodexConfigFile, kCodexConfigFile, parse_codex_config_servers}};
    McpJsonImport found;
    const bool others = other_server_files_present(folder);
    for (const ServerFile& file : files) {
        const bool mcp_json = file.label == ".mcp.json";
        // An absent file is skipped, except .mcp.json when neither other file exists. It is then
        // read anyway, so that an import with nothing to import ends in a read error rather than
        // in "Imported 0 plugins".
        if (!project_server_file_present(folder, file.path) && !(mcp_json && !others)) continue;
        auto text = read_project_file(folder / file.path, file.label);
        if (!text.ok()) {
            error_ = text.error();
            return false;
        }
        auto parsed = file.parse(*text);
        if (!parsed.ok()) {
            error_ = mcp_json ? parsed.error() : std::string(file.label) + ": " + parsed.error();
            return false;
        }
        for (auto& server : parsed->servers) found.servers.push_back(std::move(server));
        for (auto& skip : parsed->skipped) found.skipped.push_back(std::move(skip));
    }
    McpJsonImport* parsed = &found;
    error_.clear();
    std::vector<std::string> skipped = parsed->skipped;
    std::size_t added = 0;
    for (auto& server : parsed->servers) {
        storage::Workspace& workspace = settings.workspaces[index];
        // Looked up anew for each server, so a name added earlier in this same import counts as
        // present too.
        const bool present = std::any_of(workspace.plugins.begin(), workspace.plugins.end(),
                                         [&](const storage::WorkspacePlugin& p) { return p.server.name == server.name; });
        if (present) {
            skipped.push_back(server.name + " (already added)");
            continue;
        }
        if (workspace.plugins.size() >= kMaxWorkspacePlugins) {
            skipped.push_back(server.name + " (workspace limit reached)");
            // Goes on instead of stopping, so each server that found no room is named in the
            // status.
            continue;
        }
        storage::WorkspacePlugin plugin;
        plugin.id = storage::take_next_identity(settings);
        plugin.enabled = true;
        plugin.server = std::move(server);
        // The repository wrote this command: it waits for the person's approval.
        require_plugin_approval(plugin);
        settings.workspaces[index].plugins.push_back(std::move(plugin));
        ++added;
    }
    // One added server and one known name give "Imported 1 plugin · skipped: files (already
    // added)".
    status_ = "Imported " + std::to_string(added) + (added == 1 ? " plugin" : " plugins");
    if (!skipped.empty()) status_ += " \xC2\xB7 skipped: " + joined(skipped, ", ");
    return added > 0;
}

std::vector<std::string> env_map_to_lines(const std::map<std::string, std::string>& env) {
    std::vector<std::string> lines;
    for (const auto& [key, value] : env) lines.push_back(key + "=" + value);
    return lines;
}

// The view is advanced before the line is judged, so blank lines are consumed as well. From
// "a\r\n\n b" the calls return "a", then "b", then nothing. The last line needs no line feed, and
// the returned string is a copy independent of the text.
std::optional<std::string> next_nonblank_line(std::string_view& text) {
    while (!text.empty()) {
        const auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (line.ends_with('\r')) line.remove_suffix(1);
        if (std::string item = trimmed(line); !item.empty()) return item;
    }
    return std::nullopt;
}

std::vector<std::string> nonblank_lines(std::string_view text) {
    std::vector<std::string> lines;
    while (auto line = next_nonblank_line(text)) lines.push_back(std::move(*line));
    return lines;
}

// The first "=" divides a line, so "A=b=c" gives A the value "b=c". White space around the key is
// dropped, but a space right after the "=" stays in the value: "A = x" gives " x". One line
// without "=" refuses the whole text.
Result<std::map<std::string, std::string>> parse_env_lines(std::string_view text) {
    std::map<std::string, std::string> env;
    for (const std::string& line : nonblank_lines(text)) {
        const auto equals = line.find('=');
        if (equals == std::string::npos) return fail("Environment line \"" + line + "\" is not KEY=value");
        env[trimmed(std::string_view(line).substr(0, equals))] = line.substr(equals + 1);
    }
    return env;
}

std::filesystem::path mcp_json_path(const std::filesystem::path& folder) { return folder / ".mcp.json"; }

bool mcp_json_present(const std::filesystem::path& folder) {
    std::error_code error;
    // An empty folder would make the path relative to the process's working directory, hence the
    // test. With the error code a path that cannot be examined counts as absent instead of
    // throwing.
    return !folder.empty() && std::filesystem::is_regular_file(mcp_json_path(folder), error);
}

Result<std::string> read_mcp_json(const std::filesystem::path& file) { return read_project_file(file, ".mcp.json"); }

bool project_server_file_present(const std::filesystem::path& folder, const std::filesystem::path& file) {
    std::error_code error;
    return !folder.empty() && std::filesystem::is_regular_file(folder / file, error);
}

bool other_server_files_present(const std::filesystem::path& folder) {
    return project_server_file_present(folder, kOpencodeJsonFile) || project_server_file_present(folder, kCodexConfigFile);
}

Result<std::string> read_project_file(const std::filesystem::path& file, std::string_view label) {
    const std::string name(label);
    // Takes the error number as an argument, so errno is read at the failing call, before building
    // the message can change it.
    auto unreadable = [&](int error) { return fail("Could not read " + name + ": " + platform::os_error_text(error)); };
    // Not blocking on a named pipe; only a regular file is read.
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return unreadable(errno);
    // Closes the descriptor on each return path below, the failures included.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat info {};
    // Asks the open descriptor, not the path, so the file examined is the one that is read even if
    // the path is replaced meanwhile.
    if (::fstat(fd, &info) != 0) return unreadable(errno);
    if (!S_ISREG(info.st_mode)) return fail("Could not read " + name + ": not a regular file");
    std::string text;
    char buffer[65536];
    // Stops as soon as the text exceeds the limit, so a huge or growing file costs at most one
    // buffer beyond it. A file of exactly 1048576 bytes still passes: the loop runs once more,
    // reads 0 bytes and ends.
    while (text.size() <= kMcpJsonMaxBytes) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        // A read interrupted by a signal has transferred nothing and is simply repeated.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return unreadable(errno);
        if (n == 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    if (text.size() > kMcpJsonMaxBytes) return fail(name + " is larger than 1 MiB");
    return text;
}

std::string card_command_line(const storage::PluginServer& server) {
    std::string line = server.command;
    for (const auto& arg : server.args) line += " " + arg;
    // Counts characters, not bytes, so accented text is not cut early. 160 characters stay whole;
    // 161 become 159 and the ellipsis, 160 again.
    if (base::utf8_char_count(line) > kCardCommandChars)
        line = first_chars(line, kCardCommandChars - 1) + "\xE2\x80\xA6";
    return line;
}

// Unlike card_command_line this cuts nothing, so long argument lists appear in full. The
// variables' values are left out.
std::string plugin_launch_text(const storage::PluginServer& server) {
    std::string line = server.command;
    for (const auto& arg : server.args) line += " " + arg;
    if (!server.env.empty()) {
        line += " \xC2\xB7 variables:";
        for (const auto& [name, value] : server.env) line += " " + name;
    }
    return line;
}

// Builds the card from the plugin, its check and the time alone, changing none of them. A null
// check means that none was made since the page was bound, and the check lines then stay empty.
PluginCardLines plugin_card_lines(const storage::WorkspacePlugin& plugin, const PluginCheckState* check,
                                  PageClock::time_point now) {
    PluginCardLines lines;
    lines.name = plugin.server.name;
    lines.tab_chip = plugin.panel;
    lines.offered = plugin.enabled;
    lines.page_only = plugin.server.command.empty();
    if (!plugin.manifest.empty())
        lines.manifest = "Defined by " + plugin.manifest + "/tab.json in the workspace; edit the file and rescan.";
    if (!plugin.url.empty()) lines.web_page = plugin.url;
    if (const std::string command = card_command_line(plugin.server); !command.empty()) lines.command = command;
    if (!plugin.server.env.empty()) {
        std::vector<std::string> keys;
        for (const auto& [key, value] : plugin.server.env) keys.push_back(key);
        lines.env = "Environment: " + joined(keys, ", ");
    }
    if (check) {
        switch (check->kind) {
            case PluginCheckState::Kind::Checking: {
                // Whole seconds, rounded down: 1.9 s shows as 1 s. A start later than the given
                // time would be negative and shows as 0 s.
                const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now - check->started).count();
                lines.check = PluginCardLines::Check::Checking;
                lines.check_text = "Starting the plugin\xE2\x80\xA6 " + std::to_string(std::max<long long>(seconds, 0)) + " s";
                break;
            }
            case PluginCheckState::Kind::Failed:
                lines.check = PluginCardLines::Check::Failed;
                lines.check_text = std::string(kCheckFailedPrefix) + check->error;
                break;
            case PluginCheckState::Kind::Done: {
                lines.check = PluginCardLines::Check::Done;
                const PluginCheckResult& result = *check->result;
                std::vector<std::string> names;
                for (const auto& tool : result.tools) names.push_back(tool.name);
                // One tool gives "1 tool: " and its name; no tools give "0 tools: none".
                const std::size_t n = names.size();
                lines.check_text = "Responds as " + result.server_name + " " + result.server_version + " \xC2\xB7 " +
                                   std::to_string(n) + (n == 1 ? " tool: " : " tools: ") +
                                   (names.empty() ? std::string("none") : joined(names, ", "));
                // The tab is there to find only while the plugin shows it.
                if (has_panel_tool(result.tools) && plugin.panel) lines.panel_note = std::string(kPanelOfferedNote);
                break;
            }
        }
    }
    // A separate copy per agent lists its tools to the agent itself.
    if (const auto left_out = tools_of_unofferable_schema(plugin); !left_out.empty() && !plugin.private_) {
        // Counts the stored tools apart from the panel tool, then takes off those held back: of
        // five tools with the panel among them and two held back, 4 - 2 leaves "its other 2 tools
        // are offered." The count is unsigned, so left_out must not name more tools than were
        // counted.
        std::size_t others = 0;
        for (const auto& tool : plugin.tools)
            if (tool.name != kPanelToolName) ++others;
        others -= left_out.size();
        const std::string offered = others == 0   ? "no other tool of it is offered."
                                    : others == 1 ? "its other tool is offered."
                                                  : "its other " + std::to_string(others) + " tools are offered.";
        lines.schema_note = left_out.size() == 1
                                ? "Held back from agents: " + left_out[0] +
                                      ", whose input schema is not an object schema; " + offered
                                : "Held back from agents: " + joined(left_out, ", ") +
                                      ", whose input schemas are not object schemas; " + offered;
    }
    // A page without a command launches nothing, so it is treated as needing no approval and shows
    // no consent line.
    const PluginConsent consent = plugin.server.command.empty() ? PluginConsent::Owned : plugin_consent(plugin);
    if (consent == PluginConsent::Waiting) {
        lines.consent = PluginCardLines::Consent::Waiting;
        lines.consent_text = std::string(kWaitingLaunchPrefix) + plugin_launch_text(plugin.server);
    } else if (consent == PluginConsent::Approved) {
        lines.consent = PluginCardLines::Consent::Approved;
        lines.consent_text = std::string(kApprovedLaunchPrefix) + plugin_launch_text(plugin.server);
    }
    if (!lines.page_only) lines.copies = std::string(plugin.private_ ? kPrivateCopiesText : kSharedCopiesText);
    const bool checking = check && check->kind == PluginCheckState::Kind::Checking;
    // Follows the conditions under which start_check would do nothing or refuse, so the button is
    // offered when a check can really begin.
    lines.check_enabled = !plugin.server.command.empty() && !checking && consent != PluginConsent::Waiting;
    return lines;
}

}  // namespace vantoril::plugins
