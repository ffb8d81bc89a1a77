/*
 * Keeps a web view for each plugin key and mirrors its state in a `PageTab`, while the engine does
 * the loading and drawing. Requests go out through `open`, `navigate`, `evaluate` and `place`;
 * what became of them comes back as events that `pump` applies, so a tab from `open` is not yet
 * `created`. `views_` leads from an event's view number back to the key in `tabs_`, and the two
 * maps have to change together. Posted messages wait raw in their tab until `collect_messages`
 * parses them. In a frame, `place` comes before `hide_unplaced`, which hides the tabs that were
 * not placed.
 */
#include "features/plugins/page_tabs.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "base/text.h"
#include "features/plugins/plugin_tables.h"
#include "json/text_reader.h"
#include "json/writer.h"

namespace vantoril::plugins {
namespace {

// The first `limit` characters of UTF-8 text.
std::string first_utf8_characters(std::string_view text, std::size_t limit) {
    // Counts lead bytes only, so the cut never splits a character. With "aéb" (bytes 61 C3 A9 62)
    // and limit 2, A9 is skipped, and at 62 the count is already 2, so the first three bytes,
    // "aé", are returned.
    std::size_t count = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
        if (count == limit) return std::string(text.substr(0, i));
        ++count;
    }
    return std::string(text);
}

// Only the document shown counts: one still loading is not there yet.
bool tab_on_own_site(const PageTab& tab) {
    // An empty `origin` has to be ruled out first: `page_origin` also gives an empty string for an
    // address without a host, and two empty strings would compare equal.
    return tab.created && !tab.origin.empty() && page_origin(tab.committed) == tab.origin;
}

Result<void> private_profile_folder(const std::filesystem::path& folder) {
    // A folder left from an earlier run is accepted here and then has to pass the checks below
    // like a new one.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return fail(std::string(kProfileFolderFailedPrefix) + folder.string() + ": " + std::strerror(errno));
    // `lstat` looks at the entry itself, so a symbolic link fails the folder test even when it
    // points to a folder.
    struct stat info {};
    if (::lstat(folder.c_str(), &info) != 0)
        return fail(std::string(kProfileFolderFailedPrefix) + folder.string() + ": " + std::strerror(errno));
    if (!S_ISDIR(info.st_mode))
        return fail(std::string(kProfileFolderFailedPrefix) + folder.string() + " is not a folder");
    // The mode given to `mkdir` has no effect on a folder that already exists, so owner and mode
    // are read back. Mode 0750 leaves 050 after the mask and is refused; 0700 leaves 0.
    if (info.st_uid != ::geteuid() || (info.st_mode & 077) != 0)
        return fail(std::string(kProfileFolderFailedPrefix) + folder.string() +
                    " can be opened by other users; make it yours alone (chmod 700)");
    return {};
}

}  // namespace

// The origin goes in as a JSON string, which is also a valid script literal. The test for
// `window.polvane` makes a second run in the same document do nothing; the property is not
// configurable, so defining it again would throw. Each `call` parks its promise functions in
// `waiting` under a number, and `_resolve` removes them before use, so a repeated or unknown
// number is ignored.
std::string page_bridge_script(std::string_view origin) {
    std::string quoted;
    json::append_json_string(quoted, origin);
    // WebKitGTK's script message handler is the page's way to the host.
    return "(function(){\n"
           "if (location.origin !== " + quoted + " || window.polvane) return;\n"
           "var h = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.polvane;\n"
           "if (!h) return;\n"
           "var post = function(m){ h.postMessage(JSON.stringify(m)); };\n"
           "var next = 1, waiting = {};\n"
           "var api = {\n"
           " action: function(action, form){ post({type: 'action', action: action ? String(action) : '', form: form || {}}); },\n"
           " call: function(tool, args){ var id = next++; return new Promise(function(ok, no){ waiting[id] = [ok, no];"
           " post({type: 'call', id: id, tool: String(tool), arguments: args || {}}); }); },\n"
           " log: function(text){ post({type: 'log', text: String(text)}); },\n"
           " _resolve: function(id, ok, value){ var w = waiting[id]; if (!w) return; delete waiting[id];"
           " (ok ? w[0] : w[1])(value); }\n"
           "};\n"
           "Object.defineProperty(window, 'polvane', {value: Object.freeze(api), writable: false, configurable: false});\n"
           "})();\n";
}

// The page receives `text` as a string, not as a parsed value: id 7, true and `hi` give
// `_resolve(7, true, "hi")`. The leading test makes the script do nothing in a document that has
// no bridge.
std::string page_resolve_script(std::uint64_t id, bool ok, std::string_view text) {
    std::string script = "window.polvane && window.polvane._resolve(" + std::to_string(id) + ", " +
                         (ok ? "true" : "false") + ", ";
    json::append_json_string(script, text);
    script += ");";
    return script;
}

// A log or action with missing or mistyped fields still counts, with empty values in their place.
// A call is stricter, because its answer has to find its way back to a promise.
std::optional<BridgeMessage> parse_page_message(std::string_view text) {
    auto parsed = json::parse(text);
    if (!parsed.ok()) return std::nullopt;
    const json::Value* type = parsed->find("type");
    if (!type || !type->is_string()) return std::nullopt;
    const std::string_view kind = type->as_string();
    if (kind == "log") {
        const json::Value* t = parsed->find("text");
        return PageLog{t && t->is_string() ? first_utf8_characters(t->as_string(), kPageLogLimit) : std::string()};
    }
    if (kind == "call") {
        const json::Value* id = parsed->find("id");
        const json::Value* tool = parsed->find("tool");
        // The id must have parsed as an unsigned number and the tool as a string; otherwise the
        // whole call is dropped and no answer is sent.
        if (!id || id->kind() != json::Kind::Unsigned || !tool || !tool->is_string()) return std::nullopt;
        const json::Value* arguments = parsed->find("arguments");
        // Missing arguments become an empty object; a value of any other kind is passed on as it
        // came.
        return PageCall{id->as_u64(), std::string(tool->as_string()),
                        arguments ? json::Value(*arguments) : json::Value(json::Object{})};
    }
    if (kind == "action") {
        const json::Value* action = parsed->find("action");
        const json::Value* form = parsed->find("form");
        return PageAction{action && action->is_string() ? std::string(action->as_string()) : std::string(),
                          form && form->is_object() ? form->as_object() : json::Object{}};
    }
    return std::nullopt;
}

std::string page_origin(std::string_view address) {
    const auto scheme_end = address.find("://");
    if (scheme_end == std::string_view::npos || scheme_end == 0) return {};
    const std::string scheme = base::ascii_lower(address.substr(0, scheme_end));
    for (char c : scheme)
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.')) return {};
    std::string_view rest = address.substr(scheme_end + 3);
    rest = rest.substr(0, rest.find_first_of("/?#\\"));
    if (const auto at = rest.rfind('@'); at != std::string_view::npos) rest.remove_prefix(at + 1);
    std::string_view host = rest, port;
    // An IPv6 host contains colons itself, so its port is looked for only after the bracket:
    // "[::1]:8080" gives host "[::1]" and port "8080".
    if (rest.starts_with('[')) {
        const auto close = rest.find(']');
        if (close == std::string_view::npos) return {};
        host = rest.substr(0, close + 1);
        if (close + 1 < rest.size() && rest[close + 1] == ':') port = rest.substr(close + 2);
    } else if (const auto colon = rest.rfind(':'); colon != std::string_view::npos) {
        host = rest.substr(0, colon);
        port = rest.substr(colon + 1);
    }
    if (host.empty()) return {};
    for (char c : port)
        if (c < '0' || c > '9') return {};
    std::string origin = scheme + "://" + base::ascii_lower(host);
    const bool default_port = port.empty() || (scheme == "http" && port == "80") || (scheme == "https" && port == "443");
    if (!default_port) origin += ":" + std::string(port);
    return origin;
}

std::optional<std::string> typed_page_address(std::string_view typed) {
    const std::string text(base::trim_unicode_white_space(typed));
    if (text.empty()) return std::nullopt;
    if (text.starts_with("http://") || text.starts_with("https://")) return text;
    return "https://" + text;
}

bool browser_may_open(std::string_view address) {
    const std::string scheme = base::ascii_lower(address.substr(0, address.find(':')));
    return (scheme == "http" || scheme == "https") && address.find(':') != std::string_view::npos &&
           !page_origin(address).empty();
}

std::string html_page_base(std::uint64_t plugin) {
    // .invalid never resolves, so no other page can have this origin.
    return "http://page-" + std::to_string(plugin) + ".polvane.invalid/";
}

// The data folder is created with any missing parents, and its mode is not examined. The three
// levels below it are made one at a time from the top, each checked before anything is put inside
// it.
Result<std::filesystem::path> ensure_page_profile_folder(const std::optional<std::filesystem::path>& data,
                                                         std::uint64_t workspace, std::uint64_t plugin) {
    if (!data || data->empty()) return fail(std::string(kNoDataFolderText));
    std::error_code error;
    std::filesystem::create_directories(*data, error);
    if (error) return fail(std::string(kProfileFolderFailedPrefix) + data->string() + ": " + error.message());
    std::filesystem::path folder = *data / "page-tabs";
    VANTORIL_TRY(private_profile_folder(folder));
    folder /= std::to_string(workspace);
    VANTORIL_TRY(private_profile_folder(folder));
    folder /= std::to_string(plugin);
    VANTORIL_TRY(private_profile_folder(folder));
    return folder;
}

PageTabs::PageTabs(std::unique_ptr<PageEngine> engine, std::optional<std::filesystem::path> data)
    : engine_(std::move(engine)), data_(std::move(data)) {}

// Views are closed while the engine still exists. The explicit reset then destroys the engine
// before the tab maps; by declaration order the maps would go first.
PageTabs::~PageTabs() {
    if (engine_)
        for (const auto& [key, tab] : tabs_) engine_->close(tab.view);
    engine_.reset();
}

// `next_view_` is not reset, so the new engine's views get numbers the old one never had. Pointers
// obtained from `find` or `open` are dangling afterwards.
void PageTabs::set_engine(std::unique_ptr<PageEngine> engine) {
    if (engine_)
        for (const auto& [key, tab] : tabs_) engine_->close(tab.view);
    tabs_.clear();
    views_.clear();
    engine_ = std::move(engine);
}

// The pointer stays valid while other tabs come and go, since map entries do not move, but not
// once this tab is erased.
PageTab* PageTabs::find(PluginKey key) {
    auto found = tabs_.find(key);
    return found == tabs_.end() ? nullptr : &found->second;
}

// A failure reported after `create` succeeded is returned once, and the tab is closed with it.
// Otherwise the tab is returned as it stands, perhaps with its view still being built.
Result<PageTab*> PageTabs::open(PluginKey key, const PageTarget& target) {
    if (PageTab* tab = find(key)) {
        if (!tab->created && !tab->failure.empty()) {
            // Built again next time.
            std::string failure = tab->failure;
            // `close` destroys the tab, so the text had to be copied out first.
            close(key);
            return fail(std::move(failure));
        }
        if (tab->requested == target) return tab;
        // The engine loads in the background: a failed load comes back as a
        // LoadFailed event for the status line, and the new target stays, so
        // that the next frame does not load it again.
        tab->requested = target;
        tab->target = target;
        // `committed` keeps the old address until the engine reports the new document. After a
        // change of site, the own-site check therefore fails until that report arrives.
        tab->current.clear();
        tab->address = target.kind == PageTarget::Kind::Url ? target.text : std::string();
        tab->origin = page_origin(target.kind == PageTarget::Kind::Url ? target.text : html_page_base(key.plugin));
        engine_->load(tab->view, target, html_page_base(key.plugin));
        return tab;
    }
    if (!engine_)
        return fail(std::string(kPageCreateFailedPrefix) + "the page helper is not available" +
                    std::string(kPageCreateFailedSuffix));
    auto folder = ensure_page_profile_folder(data_, key.workspace, key.plugin);
    if (!folder.ok()) return fail(folder.error());
    PageViewSpec spec;
    spec.profile = *folder;
    spec.target = target;
    spec.html_base = html_page_base(key.plugin);
    spec.origin = page_origin(target.kind == PageTarget::Kind::Url ? target.text : spec.html_base);
    spec.bridge = page_bridge_script(spec.origin);
    const std::uint64_t view = next_view_++;
    // Nothing has been stored yet when this fails, so the next `open` starts afresh with a new
    // view number.
    if (auto created = engine_->create(view, spec); !created.ok())
        return fail(std::string(kPageCreateFailedPrefix) + created.error() + std::string(kPageCreateFailedSuffix));
    PageTab tab;
    tab.view = view;
    tab.requested = target;
    tab.target = target;
    tab.origin = spec.origin;
    tab.address = target.kind == PageTarget::Kind::Url ? target.text : std::string();
    // Without this entry `pump` could not find the tab and would drop each event of the view.
    views_[view] = key;
    auto [entry, inserted] = tabs_.insert_or_assign(key, std::move(tab));
    return &entry->second;
}

// Neither `requested` nor `origin` changes. The next `open` with the same target leaves the view
// where it went, and on a foreign site scripts and messages are refused until the view is back on
// the plugin's own.
Result<void> PageTabs::navigate(PluginKey key, const std::string& address) {
    PageTab* tab = find(key);
    if (!tab) return fail("The page tab is not open");
    // Agents navigate too: no file:, javascript: or other local schemes.
    if (page_origin(address).empty() || !browser_may_open(address))
        return fail("navigate needs an http:// or https:// address");
    tab->target = PageTarget{PageTarget::Kind::Url, address};
    tab->address = address;
    tab->current.clear();
    tab->status.clear();
    engine_->load(tab->view, tab->target, {});
    return {};
}

// Refusals arrive on the same channel as results, so a caller waits in one way only. The channel
// is shared and can outlive the tab.
PageScriptResult PageTabs::evaluate(PluginKey key, const std::string& script) {
    auto result = std::make_shared<base::Channel<std::string>>();
    PageTab* tab = find(key);
    if (!tab) {
        result->offer(std::string(kEvaluateFailedPrefix) + "the page tab is not open");
        return result;
    }
    // Scripts run only on the plugin's own site; the helper checks again.
    if (!tab_on_own_site(*tab)) {
        result->offer(std::string(kEvaluateFailedPrefix) + std::string(kNotOwnSiteText));
        return result;
    }
    // Numbers start at 1, which leaves 0 free for scripts whose result nobody waits for.
    const std::uint64_t call = next_script_++;
    tab->scripts[call] = result;
    engine_->evaluate(tab->view, call, script);
    return result;
}

void PageTabs::resolve(PluginKey key, std::uint64_t id, bool ok, std::string_view text) {
    PageTab* tab = find(key);
    if (!tab || !tab_on_own_site(*tab)) return;
    // No entry in `scripts` has number 0, so `pump` discards the result of this script.
    engine_->evaluate(tab->view, 0, page_resolve_script(id, ok, text));
}

void PageTabs::reload(PluginKey key) {
    // The engine needs no null check: `open` stores no tab without one, and `set_engine` clears
    // the tabs.
    if (PageTab* tab = find(key)) engine_->reload(tab->view);
}
void PageTabs::back(PluginKey key) {
    if (PageTab* tab = find(key)) engine_->back(tab->view);
}
void PageTabs::forward(PluginKey key) {
    if (PageTab* tab = find(key)) engine_->forward(tab->view);
}
// The flags of all tabs are cleared, but the engine is asked once at most, and not at all when no
// page held the keyboard.
void PageTabs::release_keyboard() {
    bool held = false;
    for (auto& [key, tab] : tabs_) {
        held = held || tab.has_keyboard;
        tab.has_keyboard = false;
    }
    if (held && engine_) engine_->release_keyboard();
}

bool PageTabs::pump() {
    if (!engine_) return false;
    std::vector<PageEvent> events = engine_->poll();
    for (PageEvent& event : events) {
        // Closing the channels tells whoever waits for a script that no result will come.
        if (event.kind == PageEvent::Kind::Stopped) {
            // Every view went with the helper; the next frame builds them again.
            for (auto& [key, tab] : tabs_)
                for (auto& [call, result] : tab.scripts) result->close();
            // With `views_` empty, later events in this batch that name an old view find no owner
            // and are skipped.
            tabs_.clear();
            views_.clear();
            continue;
        }
        auto owner = views_.find(event.view);
        if (owner == views_.end()) continue;
        PageTab* tab = find(owner->second);
        if (!tab) continue;
        switch (event.kind) {
            case PageEvent::Kind::Created: tab->created = true; break;
            case PageEvent::Kind::Failed:
                tab->failure = std::string(kPageCreateFailedPrefix) + event.text + std::string(kPageCreateFailedSuffix);
                break;
            // `current` always follows the view. The address field does not while the person
            // types, nor for an HTML target, where it would show the made-up base address.
            case PageEvent::Kind::Address:
                tab->current = event.url;
                if (!tab->editing && tab->target.kind == PageTarget::Kind::Url) tab->address = event.url;
                break;
            case PageEvent::Kind::Committed:
                // What the status said was about the page before.
                if (event.url != tab->committed) tab->status.clear();
                tab->committed = event.url;
                tab->loaded = false;
                break;
            case PageEvent::Kind::Loaded: tab->loaded = true; break;
            case PageEvent::Kind::LoadFailed: tab->status = event.text; break;
            // Both the address sent with the message and the document now shown must match, so a
            // message from a page that has since been replaced by another site is dropped.
            case PageEvent::Kind::Message: {
                // Checked again here: only the plugin's own page speaks.
                if (tab->origin.empty() || page_origin(event.url) != tab->origin ||
                    page_origin(tab->committed) != tab->origin)
                    break;
                if (event.text.size() > kPageMessageLimit) {
                    tab->status = std::string(kMessageTooLargeText);
                    break;
                }
                // Either limit alone refuses the message. With 16,777,000 bytes waiting, 216 more
                // just fit into 16 MiB and 217 do not. Messages already waiting are kept.
                if (tab->messages.size() >= kPageQueueMessages ||
                    tab->queued_bytes + event.text.size() > kPageQueueBytes) {
                    tab->status = std::string(kQueueFullText);
                    break;
                }
                // The size has to be added before the move below, which leaves the text
                // unspecified.
                tab->queued_bytes += event.text.size();
                tab->messages.push_back(std::move(event.text));
                break;
            }
            case PageEvent::Kind::Dropped: tab->status = std::string(kMessageTooLargeText); break;
            case PageEvent::Kind::Result: {
                auto found = tab->scripts.find(event.call);
                if (found == tab->scripts.end()) break;
                found->second->offer(event.ok ? std::move(event.text)
                                              : std::string(kEvaluateFailedPrefix) + event.text);
                tab->scripts.erase(found);
                break;
            }
            case PageEvent::Kind::Focus: tab->has_keyboard = true; break;
            case PageEvent::Kind::Stopped: break;
        }
    }
    // True even when every event was skipped, for example because its view is already closed.
    return !events.empty();
}

// Parsing happens here rather than in `pump`, so malformed messages count against the queue limits
// until they are collected.
std::vector<CollectedPageMessage> PageTabs::collect_messages() {
    std::vector<CollectedPageMessage> out;
    for (auto& [key, tab] : tabs_) {
        for (const std::string& raw : tab.messages)
            if (auto message = parse_page_message(raw)) out.push_back({key, std::move(*message)});
        tab.messages.clear();
        // Has to be reset together with the queue, or the byte limit would soon refuse messages
        // for an empty one.
        tab.queued_bytes = 0;
    }
    return out;
}

void PageTabs::place(PluginKey key, PageBounds bounds) {
    PageTab* tab = find(key);
    if (!tab) return;
    // Clamped before the comparison, so a tab squeezed to width 0 is stored as 1 and is not sent
    // to the engine again each frame.
    bounds.width = std::max(bounds.width, 1);
    bounds.height = std::max(bounds.height, 1);
    if (!tab->placed || *tab->placed != bounds) engine_->place(tab->view, bounds);
    tab->placed = bounds;
    tab->placed_this_frame = true;
}

// Call it after the frame's last `place`. The flag is cleared for the next frame, so a tab has to
// be placed again each time to stay visible.
void PageTabs::hide_unplaced() {
    for (auto& [key, tab] : tabs_) {
        if (tab.placed_this_frame) {
            tab.placed_this_frame = false;
            continue;
        }
        if (!tab.placed) continue;
        engine_->hide(tab.view);
        // Forgetting the bounds makes the next `place` reach the engine even with the same
        // rectangle, which is needed after a hide.
        tab.placed.reset();
        if (tab.has_keyboard) {
            tab.has_keyboard = false;
            engine_->release_keyboard();
        }
    }
}

// Script channels are closed first, so nobody waits for a result that cannot come. The entry in
// `tabs_` goes last because the steps before still read the view number from it.
void PageTabs::close(PluginKey key) {
    auto found = tabs_.find(key);
    if (found == tabs_.end()) return;
    for (auto& [call, result] : found->second.scripts) result->close();
    if (engine_) engine_->close(found->second.view);
    views_.erase(found->second.view);
    // A tab opened later under this key numbers its calls from 1 again, so an old answer left here
    // could settle the wrong promise.
    std::erase_if(calls_, [&](const WaitingPageCall& c) { return c.key == key; });
    tabs_.erase(found);
}

// Each tab handed back by the prune gets the same teardown as in `close`: script channels, view,
// `views_` entry and waiting calls.
void PageTabs::close_workspace_plugin_pages(const std::vector<storage::Workspace>& workspaces) {
    for (auto& [key, tab] : prune_orphan_plugin_pages(tabs_, workspaces)) {
        for (auto& [call, result] : tab.scripts) result->close();
        if (engine_) engine_->close(tab.view);
        views_.erase(tab.view);
        std::erase_if(calls_, [&removed = key](const WaitingPageCall& c) { return c.key == removed; });
    }
}

}  // namespace vantoril::plugins
