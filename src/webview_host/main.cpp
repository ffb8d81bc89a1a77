// vantoril-webview: the web views of the plugin page tabs, one per
// (workspace, plugin), each with its own profile folder. It reads one JSON
// object a line on standard input and writes one a line on standard output;
// its windows are put inside the program's window (X11) over the tabs.
// The project's headers first: X11's macros (Bool, None, Status) would break them.
#include "json/text_reader.h"
#include "json/value.h"
#include "json/writer.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>
#include <X11/Xlib.h>

namespace {

using vantoril::json::Object;
using vantoril::json::Value;

constexpr std::size_t kLineLimit = 33554432;     // one command line (an HTML page included)
constexpr std::size_t kMessageLimit = 1048576;   // one page message
constexpr std::size_t kResultLimit = 4194304;    // one script result
constexpr const char* kHandler = "polvane";
// The handler is registered in this script world only, where nothing but the
// relay below runs, and only in the top frame: a frame inside the page, of any
// site, finds no handler to post to.
constexpr const char* kBridgeWorld = "vantoril-bridge";
// Script worlds have separate JavaScript globals but share the DOM, so a document event can cross
// between them. Both scripts below must use this one name.
constexpr const char* kRelayEvent = "vantoril-bridge-message";

// One web view with its window. Signal handlers hold a raw pointer to this struct, so it must stay
// at one address until close_view has disconnected them. The window owns the web widget; `context`
// is a reference of our own that close_view drops.
struct PageView {
    std::uint64_t id = 0;
    std::string origin;  // the plugin's own origin: bridge, messages and scripts only there
    std::string committed;  // the address of the document shown (not of one still loading)
    GtkWidget* window = nullptr;
    WebKitWebView* web = nullptr;
    WebKitWebContext* context = nullptr;
    // Whether the window is shown: set by "place", cleared by "hide".
    bool placed = false;
};

std::map<std::uint64_t, std::unique_ptr<PageView>> views;
// The X11 window that views are put into. While it is 0, new views stay toplevel windows and
// "unfocus" does nothing.
unsigned long parent_window = 0;
// Bytes read from standard input that do not yet form a whole line.
std::string input;

// Writes one event as one line. The flush is needed because stdout is fully buffered on a pipe,
// and the reader would otherwise wait for events that sit in the buffer.
void emit(const Object& event) {
    std::string line = vantoril::json::write_compact(Value(Object(event)));
    line.push_back('\n');
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
}

Object event(std::string_view name, std::uint64_t view) {
    Object e;
    e.set("ev", name);
    e.set("view", view);
    return e;
}

// "scheme://host[:port]" in lower case, the default port left out; empty for
// addresses without a host.
std::string origin_of(const char* address) {
    if (!address) return {};
    GUri* uri = g_uri_parse(address, G_URI_FLAGS_NONE, nullptr);
    if (!uri) return {};
    std::string origin;
    const char* scheme = g_uri_get_scheme(uri);
    const char* host = g_uri_get_host(uri);
    // Addresses such as about:blank have no host and give an empty origin, which on_own_origin
    // never accepts.
    if (scheme && host && *host) {
        gchar* s = g_ascii_strdown(scheme, -1);
        gchar* h = g_ascii_strdown(host, -1);
        origin = std::string(s) + "://" + h;
        const int port = g_uri_get_port(uri);
        // GLib returns -1 when the address names no port. On https, port 443 and no port give the
        // same origin, while http with port 443 keeps ":443".
        const bool default_port = port == -1 || (origin.starts_with("http://") && port == 80) ||
                                  (origin.starts_with("https://") && port == 443);
        if (!default_port) origin += ":" + std::to_string(port);
        g_free(s);
        g_free(h);
    }
    g_uri_unref(uri);
    return origin;
}

// May be null before the view has an address, so callers test it before making a string of it.
const char* current_uri(const PageView& view) { return webkit_web_view_get_uri(view.web); }
// The view's address changes as soon as a load starts; the document only at
// its commit, so that is what is checked.
bool on_own_origin(const PageView& view) {
    // The plugin's origin is compared as the "create" command gave it, so it must arrive in the
    // form origin_of builds: lower case, without a default port or a trailing slash. A view with
    // an empty origin matches no page.
    return !view.origin.empty() && origin_of(view.committed.c_str()) == view.origin;
}

// The page's side of the relay, run in the top frame before the bridge: the
// bridge's `window.webkit.messageHandlers.polvane` hands its text to the
// relay through an event on the document.
std::string page_side_script(const std::string& quoted_origin) {
    // `quoted_origin` is a JSON string with its quotes and is pasted in as a JavaScript literal.
    // CustomEvent and dispatchEvent are taken at document start, so a page that replaces them
    // later does not change how `post` sends. The property is neither writable nor configurable
    // and its objects are frozen, so the page cannot swap the handler. Nothing is defined on
    // another origin or where `window.webkit` already exists.
    return std::string("(function(){\n"
                       "if (location.origin !== ") + quoted_origin + " || window.webkit !== undefined) return;\n"
                       "var d = document, E = CustomEvent, send = EventTarget.prototype.dispatchEvent;\n"
                       "var post = function(text){ send.call(d, new E('" + kRelayEvent + "', {detail: String(text)})); };\n"
                       "Object.defineProperty(window, 'webkit', {value: Object.freeze({messageHandlers: Object.freeze("
                       "{polvane: Object.freeze({postMessage: post})})})});\n"
                       "})();\n";
}

// The relay in the bridge's world of the top frame: the only script that
// reaches the handler.
std::string relay_script(const std::string& quoted_origin) {
    // On any other origin no listener is added, so events there lead nowhere. The listener accepts
    // only string details of events aimed at the document itself, which is what page_side_script
    // dispatches.
    return std::string("(function(){\n"
                       "if (location.origin !== ") + quoted_origin + ") return;\n"
                       "var h = window.webkit.messageHandlers." + kHandler + ";\n"
                       "document.addEventListener('" + kRelayEvent + "', function(e){\n"
                       " if (e.target === document && typeof e.detail === 'string') h.postMessage(e.detail);\n"
                       "}, true);\n"
                       "})();\n";
}

// A null `world` means the page's own world. Document start puts the script ahead of the page's
// scripts, which the bridge relies on. The content manager keeps its own reference, so ours is
// dropped at the end.
void add_top_frame_script(WebKitUserContentManager* content, const std::string& source, const char* world) {
    WebKitUserScript* script =
        world ? webkit_user_script_new_for_world(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                 WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world, nullptr, nullptr)
              : webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                       WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
}

PageView* find_view(std::uint64_t id) {
    auto found = views.find(id);
    return found == views.end() ? nullptr : found->second.get();
}

// Receives what the relay posts and passes it on as a "message" event. `result` belongs to the
// signal and is not freed here; the string copied out of it is.
void relay_web_page_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
    auto* view = static_cast<PageView*>(data);
    // Only the plugin's own page may speak. The relay checks its origin too,
    // but a post may arrive after the view went on to another site.
    if (!on_own_origin(*view)) return;
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    if (!jsc_value_is_string(value)) return;
    gchar* text = jsc_value_to_string(value);
    // Counts UTF-8 bytes, not characters: 600000 two-byte letters make 1200000, which is over the
    // limit of 1048576.
    const std::size_t size = text ? std::strlen(text) : 0;
    // The tab refuses a message over its limit anyway; only its size crosses
    // the pipe, which keeps the program's line reader bounded.
    if (size > kMessageLimit) {
        Object e = event("dropped", view->id);
        e.set("bytes", static_cast<std::uint64_t>(size));
        emit(e);
    } else {
        Object e = event("message", view->id);
        e.set("url", view->committed);
        e.set("body", text ? text : "");
        emit(e);
    }
    g_free(text);
}

// Runs on each change of the address, which can come before the commit. It therefore leaves
// `committed` alone, and the origin checks still go by the document shown.
void on_uri(WebKitWebView*, GParamSpec*, gpointer data) {
    auto* view = static_cast<PageView*>(data);
    Object e = event("address", view->id);
    e.set("url", current_uri(*view) ? current_uri(*view) : "");
    emit(e);
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent load, gpointer data) {
    auto* view = static_cast<PageView*>(data);
    if (load == WEBKIT_LOAD_COMMITTED) {
        // The only place where `committed` changes. From here on messages and scripts are judged
        // by the new document's origin.
        view->committed = current_uri(*view) ? current_uri(*view) : "";
        Object e = event("committed", view->id);
        e.set("url", view->committed);
        // WebKit finishes a failed load with this state too, so "loaded" can follow "load_failed".
        emit(e);
    } else if (load == WEBKIT_LOAD_FINISHED) {
        Object e = event("loaded", view->id);
        e.set("url", view->committed);
        emit(e);
    }
}

gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer data) {
    auto* view = static_cast<PageView*>(data);
    // A load that was stopped or replaced by another navigation ends as cancelled and is not
    // reported as a failure.
    if (g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED)) return FALSE;
    Object e = event("load_failed", view->id);
    e.set("url", uri ? uri : "");
    e.set("error", error && error->message ? error->message : "the page did not load");
    emit(e);
    // FALSE leaves WebKit's default handling in place, which shows its error page.
    return FALSE;
}

// A click in the page gives it the keyboard: the window is no window
// manager's, so the focus is set here.
gboolean on_press(GtkWidget* widget, GdkEvent*, gpointer data) {
    auto* view = static_cast<PageView*>(data);
    GdkWindow* gdk = gtk_widget_get_window(gtk_widget_get_toplevel(widget));
    if (gdk) {
        Display* display = GDK_DISPLAY_XDISPLAY(gdk_window_get_display(gdk));
        XSetInputFocus(display, GDK_WINDOW_XID(gdk), RevertToParent, CurrentTime);
    }
    // The X focus above goes to the toplevel; this chooses the web view as the focused widget
    // inside it.
    gtk_widget_grab_focus(GTK_WIDGET(view->web));
    emit(event("focus", view->id));
    // FALSE lets the click go on to the page.
    return FALSE;
}

// Reported as a failed load with an empty address. The view stays in `views`, so a later "reload",
// "load" or "close" still finds it.
gboolean on_crashed(WebKitWebView*, gpointer data) {
    auto* view = static_cast<PageView*>(data);
    Object e = event("load_failed", view->id);
    e.set("url", "");
    e.set("error", "The page's web process stopped");
    emit(e);
    return FALSE;
}

// Travels with an asynchronous script call. It holds ids and no PageView pointer, so the
// completion can still answer after the view was closed.
struct EvalRequest {
    std::uint64_t view = 0;
    std::uint64_t call = 0;
};

// Replies to one "eval"; `call` returns the number from the command so that the program can match
// them. `value` is the result as JSON text when `ok` is true and an error message otherwise.
void answer(std::uint64_t view, std::uint64_t call, bool ok, std::string_view value) {
    Object e = event("result", view);
    e.set("call", call);
    e.set("ok", ok);
    e.set("value", value);
    emit(e);
}

void on_evaluated(GObject* source, GAsyncResult* result, gpointer data) {
    // Takes over the request allocated in run(), so each return below frees it.
    std::unique_ptr<EvalRequest> request(static_cast<EvalRequest*>(data));
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
    if (!value) {
        answer(request->view, request->call, false, error && error->message ? error->message : "the script failed");
        if (error) g_error_free(error);
        return;
    }
    // undefined has no JSON form and is answered as null, as is a value for which the conversion
    // gives nothing.
    std::string text = "null";
    if (!jsc_value_is_undefined(value)) {
        gchar* json = jsc_value_to_json(value, 0);
        if (json) text = json;
        g_free(json);
    }
    g_object_unref(value);
    if (text.size() > kResultLimit)
        answer(request->view, request->call, false, "the script's result is larger than 4 MiB");
    else
        answer(request->view, request->call, true, text);
}

// A missing member and one of another type both give an empty string, so callers cannot tell them
// from an empty value.
std::string text_member(const Value& v, std::string_view key) {
    const Value* m = v.find(key);
    return m && m->is_string() ? std::string(m->as_string()) : std::string();
}
// A missing or non-numeric member gives 0, and fractions are cut: 10.7 becomes 10. Unsigned values
// above the signed range wrap here and wrap back when run() casts them to uint64:
// 9223372036854775808 turns negative and returns unchanged, so large ids survive.
std::int64_t number_member(const Value& v, std::string_view key) {
    const Value* m = v.find(key);
    if (!m) return 0;
    if (m->kind() == vantoril::json::Kind::Unsigned) return static_cast<std::int64_t>(m->as_u64());
    if (m->kind() == vantoril::json::Kind::Signed) return m->as_i64();
    if (m->kind() == vantoril::json::Kind::Float) return static_cast<std::int64_t>(m->as_f64());
    return 0;
}

void load_target(PageView& view, const Value& command) {
    // The presence of "html" decides, even if its text is empty. "base" then serves as the page's
    // address, and so it is what the origin checks see.
    if (command.find("html"))
        webkit_web_view_load_html(view.web, text_member(command, "html").c_str(), text_member(command, "base").c_str());
    else
        webkit_web_view_load_uri(view.web, text_member(command, "url").c_str());
}

void create_view(std::uint64_t id, const Value& command) {
    // A repeated id is ignored without an event; the existing view stays as it is.
    if (find_view(id)) return;
    const std::string profile = text_member(command, "profile");
    if (profile.empty()) {
        Object e = event("failed", id);
        e.set("error", "no profile folder");
        emit(e);
        return;
    }
    auto view = std::make_unique<PageView>();
    view->id = id;
    view->origin = text_member(command, "origin");
    // Site data, cache and cookies all lie under the profile folder, and each view gets a context
    // of its own, so views with different profiles share no stored state.
    const std::string data = profile + "/data";
    const std::string cache = profile + "/cache";
    WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
        "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr);
    view->context = webkit_web_context_new_with_website_data_manager(manager);
    // WebKit requires this before the context starts its first web process, hence before the web
    // view is made.
    webkit_web_context_set_sandbox_enabled(view->context, TRUE);
    const std::string cookies = profile + "/cookies.sqlite";
    webkit_cookie_manager_set_persistent_storage(webkit_website_data_manager_get_cookie_manager(manager),
                                                 cookies.c_str(), WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
    g_object_unref(manager);

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    // Connected before the handler is registered, so that no message can arrive without a
    // receiver.
    g_signal_connect(content, (std::string("script-message-received::") + kHandler).c_str(),
                     G_CALLBACK(relay_web_page_message), view.get());
    webkit_user_content_manager_register_script_message_handler_in_world(content, kHandler, kBridgeWorld);
    const std::string bridge = text_member(command, "bridge");
    if (!bridge.empty() && !view->origin.empty()) {
        // Compact JSON of a string is also a JavaScript string literal, with quotes and escapes in
        // place.
        const std::string origin = vantoril::json::write_compact(Value(view->origin));
        add_top_frame_script(content, relay_script(origin), kBridgeWorld);
        // The bridge is appended to the page-side script so that it finds `window.webkit` already
        // defined when it runs.
        add_top_frame_script(content, page_side_script(origin) + bridge, nullptr);
    }
    view->web = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", view->context,
                                             "user-content-manager", content, nullptr));
    // The web view holds its own reference to the content manager.
    g_object_unref(content);
    g_signal_connect(view->web, "notify::uri", G_CALLBACK(on_uri), view.get());
    g_signal_connect(view->web, "load-failed", G_CALLBACK(on_load_failed), view.get());
    g_signal_connect(view->web, "load-changed", G_CALLBACK(on_load_changed), view.get());
    g_signal_connect(view->web, "web-process-terminated", G_CALLBACK(on_crashed), view.get());
    g_signal_connect(view->web, "button-press-event", G_CALLBACK(on_press), view.get());

    view->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_decorated(GTK_WINDOW(view->window), FALSE);
    gtk_window_set_default_size(GTK_WINDOW(view->window), 200, 200);
    gtk_container_add(GTK_CONTAINER(view->window), GTK_WIDGET(view->web));
    // Realizing creates the X window without showing it. The override-redirect flag and the
    // reparenting below both need that window, and both are best done while it is still unmapped.
    gtk_widget_realize(view->window);
    GdkWindow* gdk = gtk_widget_get_window(view->window);
    // Keeps the window manager from framing or placing the window.
    gdk_window_set_override_redirect(gdk, TRUE);
    if (parent_window != 0) {
        Display* display = GDK_DISPLAY_XDISPLAY(gdk_window_get_display(gdk));
        XReparentWindow(display, GDK_WINDOW_XID(gdk), parent_window, 0, 0);
        // Waits until the server has handled the reparenting before going on.
        XSync(display, False);
    }
    // Only the web widget is shown; its window stays hidden until the first "place".
    gtk_widget_show(GTK_WIDGET(view->web));
    load_target(*view, command);
    // Moving the unique_ptr does not move the PageView, so the pointers given to the signals stay
    // valid. The handlers do not look in `views`, so they already work during load_target above.
    views[id] = std::move(view);
    emit(event("created", id));
}

void close_view(std::uint64_t id) {
    auto found = views.find(id);
    if (found == views.end()) return;
    PageView& view = *found->second;
    // Handlers go first: tearing the widgets down can emit signals, and they would reach a view
    // about to be freed. The content manager is fetched while the web view still exists.
    g_signal_handlers_disconnect_by_data(view.web, &view);
    WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(view.web);
    g_signal_handlers_disconnect_by_data(content, &view);
    gtk_widget_destroy(view.window);
    g_object_unref(view.context);
    // Comes last because `view` refers into this entry.
    views.erase(found);
}

// Carries out one command. The operations at the top need no existing view; the rest look one up
// by id. Unknown operations are ignored.
void run(const Value& command) {
    const std::string op = text_member(command, "op");
    const auto id = static_cast<std::uint64_t>(number_member(command, "view"));
    if (op == "parent") {
        // Applies to views created afterwards; existing ones are not moved.
        parent_window = static_cast<unsigned long>(number_member(command, "window"));
        return;
    }
    if (op == "create") return create_view(id, command);
    if (op == "close") return close_view(id);
    if (op == "unfocus") {
        if (parent_window == 0) return;
        Display* display = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
        XSetInputFocus(display, parent_window, RevertToParent, CurrentTime);
        // Sends the request at once instead of leaving it in Xlib's output buffer.
        XFlush(display);
        return;
    }
    PageView* view = find_view(id);
    if (!view) {
        // The program expects an answer to each "eval", so this one is refused aloud, while other
        // commands for an unknown view are dropped.
        if (op == "eval") answer(id, static_cast<std::uint64_t>(number_member(command, "call")), false, "no such page");
        return;
    }
    if (op == "load") return load_target(*view, command);
    if (op == "reload") return webkit_web_view_reload(view->web);
    if (op == "back") return webkit_web_view_go_back(view->web);
    if (op == "forward") return webkit_web_view_go_forward(view->web);
    if (op == "place") {
        const int x = static_cast<int>(number_member(command, "x"));
        const int y = static_cast<int>(number_member(command, "y"));
        // X11 does not allow windows of zero size, so a width or height of 0 or less becomes 1.
        const int w = std::max<int>(1, static_cast<int>(number_member(command, "w")));
        const int h = std::max<int>(1, static_cast<int>(number_member(command, "h")));
        gtk_window_resize(GTK_WINDOW(view->window), w, h);
        // The resize above tells GTK the size to lay out for; this call also sets the position,
        // which counts from the parent window's corner after the reparenting.
        gdk_window_move_resize(gtk_widget_get_window(view->window), x, y, w, h);
        // Shown only after the move, so that it first appears in its right place.
        if (!view->placed) gtk_widget_show(view->window);
        view->placed = true;
        return;
    }
    if (op == "hide") {
        if (view->placed) gtk_widget_hide(view->window);
        view->placed = false;
        return;
    }
    if (op == "eval") {
        const auto call = static_cast<std::uint64_t>(number_member(command, "call"));
        // Scripts run only in the plugin's own page.
        if (!on_own_origin(*view)) return answer(id, call, false, "the page is not on the plugin's own site");
        const std::string script = text_member(command, "script");
        // The new EvalRequest passes to on_evaluated, which frees it.
        webkit_web_view_evaluate_javascript(view->web, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                            nullptr, nullptr, on_evaluated, new EvalRequest{id, call});
        return;
    }
}

// Reads up to 64 KiB each time standard input has data. Returning TRUE keeps the watch; the other
// exits also end the main loop. Pending data is tested before a hang-up, so commands still in the
// pipe are run first.
gboolean on_input(GIOChannel* channel, GIOCondition condition, gpointer) {
    char buffer[65536];
    gsize got = 0;
    if (condition & G_IO_IN) {
        const GIOStatus status = g_io_channel_read_chars(channel, buffer, sizeof buffer, &got, nullptr);
        if (status == G_IO_STATUS_EOF || status == G_IO_STATUS_ERROR) {
            gtk_main_quit();
            return FALSE;
        }
        input.append(buffer, got);
        std::size_t begin = 0;
        // Runs each complete line. If "A\nB\nCo" has been read, A and B run and "Co" waits for the
        // next read.
        for (std::size_t end; (end = input.find('\n', begin)) != std::string::npos; begin = end + 1) {
            auto command = vantoril::json::parse(std::string_view(input).substr(begin, end - begin));
            // Lines that are not a JSON object are skipped without a reply.
            if (command.ok() && command->is_object()) run(*command);
        }
        input.erase(0, begin);
        // Checked after the finished lines are gone, so only the unfinished rest counts towards
        // the limit.
        if (input.size() > kLineLimit) {
            std::fprintf(stderr, "vantoril-webview: a command line over 32 MiB was refused\n");
            gtk_main_quit();
            return FALSE;
        }
        return TRUE;
    }
    gtk_main_quit();
    return FALSE;
}

}  // namespace

int main(int argc, char** argv) {
    if (!gtk_init_check(&argc, &argv)) {
        std::fprintf(stderr, "vantoril-webview: cannot open the display\n");
        return 2;
    }
    // The windows are placed by X11 ids, which other GDK backends do not have.
    if (!GDK_IS_X11_DISPLAY(gdk_display_get_default())) {
        std::fprintf(stderr, "vantoril-webview: the page tabs need an X11 display\n");
        return 2;
    }
    GIOChannel* channel = g_io_channel_unix_new(0);
    // A null encoding passes raw bytes. GLib allows an unbuffered channel only with that encoding,
    // so this call precedes the next.
    g_io_channel_set_encoding(channel, nullptr, nullptr);
    g_io_channel_set_buffered(channel, FALSE);
    g_io_add_watch(channel, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), on_input, nullptr);
    // Sent once the input watch is in place. View 0 stands for the process itself here.
    emit(event("ready", 0));
    // Returns when on_input quits the loop; views still open are then closed one by one, so their
    // windows and contexts are released before the exit.
    gtk_main();
    while (!views.empty()) close_view(views.begin()->first);
    g_io_channel_unref(channel);
    return 0;
}
