#pragma once
// The web-page tabs of plugins: one web view per (workspace, plugin) in a web
// engine (the helper program, or a fake in tests), the script bridge
// (`window.polvane`) and the parsing of what pages post, the answers to their
// calls, placement over the tab, and the scripts agents run in them. Only the
// plugin's own site gets the bridge, may post messages and runs scripts. All
// of it runs on the window thread.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/channel.h"
#include "base/result.h"
#include "features/plugins/plugin_processes.h"
#include "json/value.h"
#include "storage/workspace.h"

namespace vantoril::plugins {

inline constexpr std::size_t kPageLogLimit = 512;                 // characters
inline constexpr std::size_t kPageMessageLimit = 1048576;         // bytes of one message
inline constexpr std::size_t kPageQueueMessages = 1024;           // a tab's waiting messages
inline constexpr std::size_t kPageQueueBytes = 16u * 1048576u;    // and their bytes
inline constexpr std::size_t kPageCallsWaiting = 64;              // a tab's calls out to its plugin

inline constexpr std::string_view kProfileFolderFailedPrefix = "Could not create the page profile folder: ";
// No shared folder under the temporary directory: other users could read the
// pages' cookies there.
inline constexpr std::string_view kNoDataFolderText =
    "Could not create the page profile folder: the program has no data folder";
inline constexpr std::string_view kPageCreateFailedPrefix = "The page could not be created (";
// The pages run in WebKitGTK views of a helper program on Linux.
inline constexpr std::string_view kPageCreateFailedSuffix =
    "). On Linux this needs the vantoril-webview helper next to the program, WebKitGTK 4.1 (libwebkit2gtk-4.1-0) "
    "and an X11 display.";
inline constexpr std::string_view kEvaluateFailedPrefix = "evaluate failed: ";
inline constexpr std::string_view kNotOwnSiteText = "the page is not on the plugin's own site";
inline constexpr std::string_view kMessageTooLargeText = "A page message over 1 MiB was dropped";
inline constexpr std::string_view kQueueFullText = "A page message was dropped: too many messages are waiting";
inline constexpr std::string_view kTooManyCallsText = "too many calls of this page are waiting";
inline constexpr std::string_view kNoPluginBehindCallText = "this page tab has no plugin behind it";
inline constexpr std::string_view kNoPluginBehindActionText = "This page tab has no plugin behind it to receive actions";
inline constexpr std::string_view kPageStoppedBeforeAnsweringText = "the plugin stopped before answering";

struct PageTarget {
    enum class Kind { Url, Html };
    Kind kind = Kind::Url;
    std::string text;
    bool operator==(const PageTarget&) const = default;
};

// Logical pixels inside the program's window.
struct PageBounds {
    int x = 0, y = 0, width = 1, height = 1;
    bool operator==(const PageBounds&) const = default;
};

// What a view is built with.
struct PageViewSpec {
    std::filesystem::path profile;
    PageTarget target;
    std::string origin;        // the plugin's own site
    std::string html_base;     // the address an HTML target is loaded under
    std::string bridge;        // the script run before the page's own, top frame only
};

// What the engine reports of its views.
struct PageEvent {
    // Address: the view's address (already while a page loads); Committed: the
    // address of the document now shown; Loaded: that document finished loading.
    enum class Kind { Created, Failed, Address, Committed, Loaded, LoadFailed, Message, Dropped, Result, Focus, Stopped };
    Kind kind = Kind::Stopped;
    std::uint64_t view = 0;
    std::string url;    // Address, LoadFailed, Message: the top frame's address
    std::string text;   // Failed/LoadFailed/Stopped: the error; Message: the body; Result: the value or error
    std::uint64_t call = 0;
    bool ok = false;
    std::uint64_t bytes = 0;
};

// The web engine behind the tabs.
class PageEngine {
public:
    virtual ~PageEngine() = default;
    // Starts building a view; a failure text when no view can be built now.
    virtual Result<void> create(std::uint64_t view, const PageViewSpec& spec) = 0;
    virtual void load(std::uint64_t view, const PageTarget& target, const std::string& html_base) = 0;
    // The answer comes as a Result event under `call`.
    virtual void evaluate(std::uint64_t view, std::uint64_t call, const std::string& script) = 0;
    virtual void reload(std::uint64_t view) = 0;
    virtual void back(std::uint64_t view) = 0;
    virtual void forward(std::uint64_t view) = 0;
    virtual void place(std::uint64_t view, PageBounds bounds) = 0;
    virtual void hide(std::uint64_t view) = 0;
    virtual void close(std::uint64_t view) = 0;
    // The program's window takes the keyboard back from a page.
    virtual void release_keyboard() = 0;
    // Everything reported since the last call, in order.
    virtual std::vector<PageEvent> poll() = 0;
};

// What a page posted, parsed.
struct PageAction {
    std::string action;
    json::Object form;
};
struct PageCall {
    std::uint64_t id = 0;
    std::string tool;
    json::Value arguments;
};
struct PageLog {
    std::string text;
};
using BridgeMessage = std::variant<PageAction, PageCall, PageLog>;

struct CollectedPageMessage {
    PluginKey key;
    BridgeMessage message;
};

// A call of the page out to its plugin, answered into the page's promise.
struct WaitingPageCall {
    PluginKey key;
    std::uint64_t id = 0;
    PluginToolReply reply;
};

// A script's one result: its value as JSON text, or "evaluate failed: ..."
using PageScriptResult = std::shared_ptr<base::Channel<std::string>>;

struct PageTab {
    std::uint64_t view = 0;
    // The target last asked for by the tab's owner; navigation inside the tab
    // does not change it, so the tab is not sent back to it every frame.
    PageTarget requested;
    // What the view was last loaded with.
    PageTarget target;
    std::string origin;
    std::string address;   // the address field's text
    bool editing = false;  // the person is typing into it: the page's address does not replace it
    std::string current;   // the view's address as last reported
    std::string committed; // the address of the document shown: the one checked
    bool loaded = false;   // that document finished loading
    std::string status;
    std::string failure;   // why the view could not be built or loaded
    bool created = false;
    std::optional<PageBounds> placed;
    bool placed_this_frame = false;
    bool has_keyboard = false;
    std::deque<std::string> messages;
    std::size_t queued_bytes = 0;
    std::map<std::uint64_t, PageScriptResult> scripts;
    std::size_t calls_waiting = 0;
};

// The bridge script for a page of `origin`: it does nothing on another site.
std::string page_bridge_script(std::string_view origin);
// The `_resolve` script answering call `id`.
std::string page_resolve_script(std::uint64_t id, bool ok, std::string_view text);
// One raw message parsed; none when it is malformed.
std::optional<BridgeMessage> parse_page_message(std::string_view text);
// "scheme://host[:port]", lower case, default port left out; empty without a host.
std::string page_origin(std::string_view address);
// The address typed into the field: trimmed, "https://" put before one without
// "http://" or "https://"; none when blank.
std::optional<std::string> typed_page_address(std::string_view typed);
// True for http and https addresses only: what "Open in browser" may open.
bool browser_may_open(std::string_view address);
// The address an HTML target of the plugin is loaded under.
std::string html_page_base(std::uint64_t plugin);
// "page-tabs/<workspace>/<plugin>" under `data`, each folder the owner's alone
// (0700); one that others can open is refused. One folder per plugin, not per
// workspace: a plugin's page never sees the cookies and storage another
// plugin's page left for the same site.
Result<std::filesystem::path> ensure_page_profile_folder(const std::optional<std::filesystem::path>& data,
                                                         std::uint64_t workspace, std::uint64_t plugin);

class PageTabs {
public:
    // `engine` none: every tab says the page could not be created.
    explicit PageTabs(std::unique_ptr<PageEngine> engine = nullptr,
                      std::optional<std::filesystem::path> data = std::nullopt);
    ~PageTabs();
    PageTabs(const PageTabs&) = delete;
    PageTabs& operator=(const PageTabs&) = delete;

    void set_engine(std::unique_ptr<PageEngine> engine);
    void set_data_folder(std::optional<std::filesystem::path> data) { data_ = std::move(data); }
    bool has_engine() const { return engine_ != nullptr; }

    // The tab, built when missing and loaded again when the asked-for target
    // changed; or the text to paint instead.
    Result<PageTab*> open(PluginKey key, const PageTarget& target);
    PageTab* find(PluginKey key);
    const std::map<PluginKey, PageTab>& tabs() const { return tabs_; }

    // Loads the address; the target becomes it.
    Result<void> navigate(PluginKey key, const std::string& address);
    // Runs the script in the page; the result arrives on the channel.
    PageScriptResult evaluate(PluginKey key, const std::string& script);
    // Answers the page's call `id` (errors of that are ignored).
    void resolve(PluginKey key, std::uint64_t id, bool ok, std::string_view text);
    void reload(PluginKey key);
    void back(PluginKey key);
    void forward(PluginKey key);
    void release_keyboard();

    // Applies what the engine reported; true when anything arrived.
    bool pump();
    // Every waiting message of every tab, parsed, in key order then arrival
    // order; malformed ones dropped.
    std::vector<CollectedPageMessage> collect_messages();

    void place(PluginKey key, PageBounds bounds);
    // After drawing: tabs not placed this frame are hidden.
    void hide_unplaced();
    // Closes, in key order, the tabs whose plugin is gone, disabled or has
    // its tab off.
    void close_workspace_plugin_pages(const std::vector<storage::Workspace>& workspaces);
    void close(PluginKey key);

    // The page's calls waiting for their plugin. Kept with the tabs rather
    // than with the agents' pending plugin requests: they answer a page, not
    // a tool caller, and each tab counts its own against kPageCallsWaiting.
    std::vector<WaitingPageCall>& waiting_calls() { return calls_; }

private:
    std::unique_ptr<PageEngine> engine_;
    std::optional<std::filesystem::path> data_;
    std::map<PluginKey, PageTab> tabs_;
    std::map<std::uint64_t, PluginKey> views_;
    std::vector<WaitingPageCall> calls_;
    std::uint64_t next_view_ = 1;
    std::uint64_t next_script_ = 1;
};

}  // namespace vantoril::plugins
