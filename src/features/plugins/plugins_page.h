#pragma once
// The plugins page of a workspace, without the toolkit: the add and edit
// form with its rules, the import of the workspace's .mcp.json, the checks
// that run on threads of their own, removal with its confirmation, the flags
// of each plugin, and the lines its card shows. One page state serves the
// workspace being shown; showing another starts it afresh.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/result.h"
#include "features/plugins/mcp_client.h"
#include "storage/settings.h"

namespace vantoril::plugins {

using PageClock = std::chrono::steady_clock;

inline constexpr std::size_t kMcpJsonMaxBytes = 1024 * 1024;
inline constexpr std::size_t kCardCommandChars = 160;

inline constexpr std::string_view kPluginsIntroText =
    "A plugin is any program that speaks the Model Context Protocol over standard input and output: a Python "
    "script, a Node package, a compiled binary. Every agent started in this workspace afterwards gets the plugin's "
    "tools, whichever provider it runs on: Claude Code, Codex, Kiro, Cursor or OpenCode. Agents that are already "
    "running keep the tools they started with.";
// The page's weak line speaks only of permissions: whether each agent starts
// its own copy depends on the plugin's "Separate copy per agent" switch, so
// each card says which of the two copy texts below holds for it.
inline constexpr std::string_view kPermissionPromptsText =
    "Permission prompts apply to plugin tools like any other tool.";
inline constexpr std::string_view kPrivateCopiesText =
    "Each agent starts its own copy of the plugin, the same way it starts the Quarryden tool server.";
inline constexpr std::string_view kSharedCopiesText =
    "One process, started here, serves the tab and every agent's calls; new agents get its tools through the "
    "quarryden server.";
inline constexpr std::string_view kNoPluginsText =
    "No plugins yet. Add one, or import the servers from this workspace's .mcp.json.";

inline constexpr std::string_view kNoFormOpenText = "No plugin form is open";
inline constexpr std::string_view kNothingToStartText = "Enter a command to start, or a web page address";
inline constexpr std::string_view kEditedPluginGoneText = "The plugin being edited was removed";
inline constexpr std::string_view kPluginLimitText = "Each workspace supports up to 32 plugins";
inline constexpr std::string_view kPageTabSavedText = "Web page tab saved. Find it in the navigation strip.";
inline constexpr std::string_view kPluginSavedText = "Plugin saved. Agents started from now on get its tools.";
inline constexpr std::string_view kMcpJsonUnreadablePrefix = "Could not read .mcp.json: ";
inline constexpr std::string_view kMcpJsonTooLargeText = ".mcp.json is larger than 1 MiB";
inline constexpr std::string_view kCheckThreadStoppedText = "The check stopped unexpectedly";
inline constexpr std::string_view kCheckFailedPrefix = "Check failed: ";
inline constexpr std::string_view kCheckWaitsText = "The plugin waits for your approval of its launch";
inline constexpr std::string_view kPanelOfferedNote =
    "Offers a workspace tab (polvane_panel): find it in the navigation strip.";
inline constexpr std::string_view kWaitingLaunchPrefix = "Waits for your approval before it starts: ";
inline constexpr std::string_view kApprovedLaunchPrefix = "Launch approved: ";
inline constexpr std::string_view kTabFilesPrefix = "Tab files: ";

enum class PluginFormMode { Closed, New, Edit };

struct PluginForm {
    PluginFormMode mode = PluginFormMode::Closed;
    std::uint64_t plugin = 0;  // the edited plugin
    std::string name, command, args, env, url;
};

struct PluginCheckState {
    enum class Kind { Checking, Failed, Done };
    Kind kind = Kind::Checking;
    PageClock::time_point started;
    std::string error;
    std::optional<PluginCheckResult> result;
};

// What a check thread runs; the page's own runs check_plugin_server with 15 s a step.
using PluginCheckRun =
    std::function<Result<PluginCheckResult>(const storage::PluginServer&, const std::filesystem::path&)>;

// What the person asked for on the page this frame.
struct AddPluginRequest {};
struct RescanRequest {};
struct ImportRequest {};
struct SaveFormRequest {};
struct CancelFormRequest {};
struct CheckRequest {
    std::uint64_t plugin = 0;
};
struct EditRequest {
    std::uint64_t plugin = 0;
};
struct RemoveRequest {
    std::uint64_t plugin = 0;
};
struct KeepRequest {};
struct ConfirmRemovalRequest {
    std::uint64_t plugin = 0;
};
enum class PluginFlag { Enabled, Panel, Private };
struct FlagRequest {
    std::uint64_t plugin = 0;
    PluginFlag flag = PluginFlag::Enabled;
    bool value = false;
};
struct ApproveRequest {
    std::uint64_t plugin = 0;
};
using PluginsPageRequest =
    std::variant<AddPluginRequest, RescanRequest, ImportRequest, SaveFormRequest, CancelFormRequest, CheckRequest,
                 EditRequest, RemoveRequest, KeepRequest, ConfirmRemovalRequest, FlagRequest, ApproveRequest>;

// What the caller does after a request: save the settings, read the tab
// files, or approve the plugin's launch (and start it).
struct PluginsPageOutcome {
    bool save = false;
    bool rescan = false;
    std::optional<std::uint64_t> approve;
};

class PluginsPageState {
public:
    explicit PluginsPageState(PluginCheckRun run = {});
    // Waits for every check thread it started.
    ~PluginsPageState();
    PluginsPageState(const PluginsPageState&) = delete;
    PluginsPageState& operator=(const PluginsPageState&) = delete;

    // Binds the page to the workspace; another one than before starts it
    // afresh (its running checks are left to end and are joined later).
    void show_workspace(std::uint64_t workspace_id);
    std::optional<std::uint64_t> workspace() const { return workspace_; }

    // Takes the results of finished checks. A result may switch the plugin's
    // tab on (once while this workspace is shown) and store its tools: true
    // when the plugin list changed and should be saved.
    bool poll_checks(storage::Workspace& workspace);
    bool checks_running() const;

    PluginsPageOutcome carry_out(const PluginsPageRequest& request, storage::Settings& settings,
                                 std::size_t workspace, PageClock::time_point now = PageClock::now());
    // The summary of a rescan of the tab files, or why it failed.
    void show_rescan(const Result<std::string>& summary);

    PluginForm& form() { return form_; }
    const PluginForm& form() const { return form_; }
    const std::string& status() const { return status_; }
    const std::string& error() const { return error_; }
    const std::map<std::uint64_t, PluginCheckState>& checks() const { return checks_; }
    std::optional<std::uint64_t> pending_removal() const { return pending_removal_; }
    const std::set<std::uint64_t>& auto_tabs() const { return auto_tabs_; }

private:
    struct Worker;
    bool save_form(storage::Settings& settings, std::size_t workspace);
    bool import_mcp_json(storage::Settings& settings, std::size_t workspace);
    void start_check(const storage::WorkspacePlugin& plugin, const std::filesystem::path& folder,
                     PageClock::time_point now);
    void join_finished_workers();

    PluginCheckRun run_;
    std::optional<std::uint64_t> workspace_;
    PluginForm form_;
    std::string status_, error_;
    std::map<std::uint64_t, PluginCheckState> checks_;
    std::optional<std::uint64_t> pending_removal_;
    std::set<std::uint64_t> auto_tabs_;
    // Each check's thread and the channel it answers on, by plugin while its
    // answer counts; abandoned ones stay until they end.
    std::map<std::uint64_t, std::shared_ptr<Worker>> running_;
    std::vector<std::shared_ptr<Worker>> workers_;
};

// ---- the form's texts

// One "KEY=value" line per entry, in key order.
std::vector<std::string> env_map_to_lines(const std::map<std::string, std::string>& env);
// The next trimmed, non-blank line of a text (lines end with a line feed or a
// carriage return and line feed), with `text` moved past it; none at the end.
std::optional<std::string> next_nonblank_line(std::string_view& text);
// Every such line of a text, in order.
std::vector<std::string> nonblank_lines(std::string_view text);
// The form's environment text: a later key replaces an earlier one.
Result<std::map<std::string, std::string>> parse_env_lines(std::string_view text);

// ---- the import

// ".mcp.json" of the folder: a regular file, read to at most 1 MiB.
std::filesystem::path mcp_json_path(const std::filesystem::path& folder);
bool mcp_json_present(const std::filesystem::path& folder);
Result<std::string> read_mcp_json(const std::filesystem::path& file);
// The import takes the servers of OpenCode's and Codex's project files too.
inline constexpr std::string_view kOpencodeJsonFile = "opencode.json";
inline constexpr std::string_view kCodexConfigFile = ".codex/config.toml";
bool project_server_file_present(const std::filesystem::path& folder, const std::filesystem::path& file);
bool other_server_files_present(const std::filesystem::path& folder);
// A project file named `label` in the errors, read as .mcp.json is.
Result<std::string> read_project_file(const std::filesystem::path& file, std::string_view label);

// ---- the card

struct PluginCardLines {
    std::string name;
    bool tab_chip = false;
    bool offered = false;  // "offered to new agents", else "off"
    // A page without a command: it has no process and no tools, so neither
    // chip nor the line about its copies is about agents.
    bool page_only = false;
    std::optional<std::string> manifest;
    std::optional<std::string> web_page;
    std::optional<std::string> command;
    std::optional<std::string> env;
    enum class Check { None, Checking, Failed, Done } check = Check::None;
    std::string check_text;
    std::optional<std::string> panel_note;
    std::optional<std::string> schema_note;  // the tools left out of the agents' list for their schemas
    enum class Consent { None, Waiting, Approved } consent = Consent::None;
    std::string consent_text;
    std::string copies;
    bool check_enabled = false;
};
PluginCardLines plugin_card_lines(const storage::WorkspacePlugin& plugin, const PluginCheckState* check,
                                  PageClock::time_point now);
// The command and each argument, with single spaces; over 160 characters
// the first 159 and "…".
std::string card_command_line(const storage::PluginServer& server);
// The command line and the variables' names, as the person approves it.
std::string plugin_launch_text(const storage::PluginServer& server);

}  // namespace vantoril::plugins
