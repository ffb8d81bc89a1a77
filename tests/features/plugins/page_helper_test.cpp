// The page tabs on the real helper program (WebKitGTK) and an X server of
// the test's own, with pages served from 127.0.0.1 by the test.
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <cstdlib>
#include <iostream>
#include <stdexcept>

#include <gtest/gtest.h>

#include "features/plugins/page_engine_helper.h"
#include "features/plugins/page_tabs.h"
#include "features/plugins/plugin_tool.h"
#include "support/loopback_http.h"

namespace vantoril::plugins {
namespace {
namespace page_helper_test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Xvfb on a display number drawn from 1000-9999, as tests/support/xvfb_run.sh
// draws them: the lowest free number, which Xvfb would pick itself, is handed
// out again while the server that let it go still unlinks its socket file,
// and the sandboxed web process reaches the display only through that file.
// A number in use ends the server at once; a slow start is tried again with
// a longer wait.
class XServer {
public:
    // Each attempt draws a new number and starts a new server. The waits are upper limits, since
    // try_start returns as soon as the server reports its display or closes the pipe. If all eight
    // run out, that is 10 + 20 + 6 * 40 = 270 seconds.
    bool start() {
        std::mt19937 random(std::random_device{}());
        for (auto wait : {10s, 20s, 40s, 40s, 40s, 40s, 40s, 40s}) {
            if (try_start(std::uniform_int_distribution<int>(1000, 9999)(random), wait)) return true;
            // A failed attempt can leave a child running or not yet reaped. It has to be collected
            // here, before the next fork overwrites pid_.
            stop();
        }
        return false;
    }
    ~XServer() { stop(); }
    std::string display() const { return ":" + std::to_string(number_); }

private:
    // Success means that the server has written its display number and a newline to the pipe,
    // which it does once it is ready for clients. On failure the child is left to stop().
    bool try_start(int number, std::chrono::seconds wait) {
        int fds[2];
        if (::pipe(fds) != 0) return false;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(fds[0]);
            // The write end survives the exec, because pipe() does not mark it close-on-exec, and
            // the server learns its number through -displayfd. If the exec fails, the child's exit
            // closes that end.
            const std::string fd = std::to_string(fds[1]);
            const std::string display = ":" + std::to_string(number);
            ::execlp("Xvfb", "Xvfb", display.c_str(), "-displayfd", fd.c_str(), "-nolisten", "tcp", "-screen", "0",
                     "1024x768x24", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(fds[1]);
        // The parent has closed its own write end by now. If it kept one open, a server that died
        // would never show as end of file and the full wait would pass.
        std::string text;
        const auto deadline = std::chrono::steady_clock::now() + wait;
        // The number can arrive in pieces, so bytes are gathered up to the newline. Polling for
        // 100 ms at a time keeps the deadline in view while nothing comes, and a read of 0 bytes
        // means that the server has gone.
        while (text.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
            pollfd p{fds[0], POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0) continue;
            char buffer[32];
            const ssize_t got = ::read(fds[0], buffer, sizeof buffer);
            if (got <= 0) break;
            text.append(buffer, static_cast<std::size_t>(got));
        }
        ::close(fds[0]);
        if (text.find('\n') == std::string::npos) return false;
        number_ = std::stoi(text);
        return true;
    }
    void stop() {
        // Without a child there is nothing to do, so the destructor can follow an earlier stop().
        // The check also matters to kill(), for which 0 and -1 stand for whole groups of
        // processes.
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
    pid_t pid_ = -1;
    int number_ = 0;
};

// Workspace 1 and plugin 5, the same two numbers that name the profile folder below page-tabs.
const PluginKey kKey{1, 5};

class PageHelperEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        // A failed ASSERT leaves SetUp early and the test body does not run, but TearDown still
        // does. That is why TearDown has to cope with an engine_ that is null.
        const fs::path helper = VANTORIL_BINARY_DIR "/vantoril-webview";
        ASSERT_TRUE(fs::exists(helper)) << "the page helper was not built (libwebkit2gtk-4.1-dev)";
        ASSERT_TRUE(x_.start()) << "Xvfb did not start";
        // The process id keeps test programs that run at the same time apart. A folder left by an
        // earlier process with the same id is cleared first.
        data_ = fs::temp_directory_path() / ("page_helper_" + std::to_string(::getpid()));
        fs::remove_all(data_);
        fs::create_directories(data_);
        PageHelperOptions options;
        options.helper = helper;
        options.environment = {{"DISPLAY", x_.display()}};
        // Only tests may do without WebKit's sandbox, where it cannot be set up.
        if (const char* off = std::getenv("VANTORIL_TEST_WEBKIT_SANDBOX_OFF"); off && *off == '1')
            options.environment.emplace_back("WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS", "1");
        auto engine = std::make_unique<HelperPageEngine>(options);
        // PageTabs takes ownership of the engine on the next line. This plain pointer is kept for
        // error_tail() and is valid only as long as pages_ lives.
        engine_ = engine.get();
        pages_ = std::make_unique<PageTabs>(std::move(engine), data_);
    }
    void TearDown() override {
        // The helper's error text has to be read before pages_ is reset, since that destroys the
        // engine behind engine_.
        if (HasFailure() && engine_) std::cerr << "helper's standard error:\n" << engine_->error_tail() << "\n";
        pages_.reset();
        fs::remove_all(data_);
    }

    // Returns after the first load has finished, not merely begun. The committed address is
    // compared as a string, so it must be given as the engine reports it, with its path. Without a
    // tab there is nothing to refer to, hence the exception.
    PageTab& open(PluginKey key, const std::string& address) {
        auto tab = pages_->open(key, {PageTarget::Kind::Url, address});
        EXPECT_TRUE(tab.ok()) << (tab.ok() ? "" : tab.error());
        if (!tab.ok()) throw std::runtime_error("no tab");
        const PageTab* found = nullptr;
        wait_until([&] {
            found = pages_->find(key);
            return found && found->created && found->committed == address && found->loaded;
        });
        return *pages_->find(key);
    }
    // Pumps before each check, so that the condition sees events that have just come in; sleeping
    // alone would leave them unhandled. The condition is called many times and must keep what it
    // takes out, because collected messages are handed out once.
    template <class Ready>
    bool wait_until(Ready ready, std::chrono::seconds limit = 60s) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            pages_->pump();
            if (ready()) return true;
            std::this_thread::sleep_for(20ms);
        }
        return false;
    }
    // The script's result once it arrives.
    std::string run(PluginKey key, const std::string& script) {
        // evaluate() only sends the script, and the answer comes in with a later pump. It is JSON
        // text, so a string arrives with its quotes, as in "\"object\"" below.
        auto result = pages_->evaluate(key, script);
        std::optional<std::string> got;
        wait_until([&] {
            got = result->try_take();
            return got.has_value();
        });
        return got.value_or("(no answer)");
    }

    XServer x_;
    fs::path data_;
    HelperPageEngine* engine_ = nullptr;
    std::unique_ptr<PageTabs> pages_;
};

TEST_F(PageHelperEndToEnd, PageTextGivesTheTitleAndTheBridgeAnswers) {
    test::LoopbackHttpServer site;
    site.answer("/index.html", {200, "<html><head><title>Plugin home</title></head><body>Hello page</body></html>",
                                "text/html"});
    const std::string home = site.address() + "/index.html";
    open(kKey, home);
    const std::string text = run(kKey, std::string(kPageTextScript));
    EXPECT_NE(text.find("\"title\":\"Plugin home\""), std::string::npos) << text;
    EXPECT_NE(text.find("Hello page"), std::string::npos) << text;

    // The page's call reaches the host, and the answer settles its promise.
    EXPECT_EQ(run(kKey, "typeof window.polvane"), "\"object\"");
    // The closing 0 gives the script a plain value, so run() need not wait for the promise. The
    // log in then() is what lets the host see that the promise was settled.
    run(kKey, "window.polvane.call('echo', {said: 'hi'}).then(function(v){ window.polvane.log('got ' + v); }); 0");
    std::vector<CollectedPageMessage> messages;
    ASSERT_TRUE(wait_until([&] {
        for (auto& m : pages_->collect_messages()) messages.push_back(std::move(m));
        return !messages.empty();
    }));
    const auto* call = std::get_if<PageCall>(&messages[0].message);
    ASSERT_NE(call, nullptr);
    // The first call of a fresh page has id 1. The same id goes back through resolve() to settle
    // the promise that belongs to it.
    EXPECT_EQ(call->id, 1u);
    EXPECT_EQ(call->tool, "echo");
    pages_->resolve(kKey, call->id, true, "echoed hi");
    // Cleared so that the next wait ends on the page's log and not on the call already seen.
    messages.clear();
    ASSERT_TRUE(wait_until([&] {
        for (auto& m : pages_->collect_messages()) messages.push_back(std::move(m));
        return !messages.empty();
    }));
    ASSERT_TRUE(std::holds_alternative<PageLog>(messages[0].message));
    EXPECT_EQ(std::get<PageLog>(messages[0].message).text, "got echoed hi");
}

TEST_F(PageHelperEndToEnd, AnotherSiteHasNoBridgeAndItsPostsAreDropped) {
    test::LoopbackHttpServer own, other;
    own.answer("/index.html", {200, "<title>own</title>", "text/html"});
    // The other site tries the bridge and the host's channel itself, then
    // reports what it found to its own server.
    other.answer("/evil.html",
                 {200,
                  "<title>evil</title><script>"
                  "var h = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.polvane;"
                  "if (h) h.postMessage(JSON.stringify({type: 'log', text: 'forged'}));"
                  "if (window.polvane) window.polvane.log('forged bridge');"
                  "var i = document.createElement('img'); i.src = '/report?bridge=' + typeof window.polvane;"
                  "document.body ? document.body.appendChild(i) : document.documentElement.appendChild(i);"
                  "</script>",
                  "text/html"});
    open(kKey, own.address() + "/index.html");
    ASSERT_TRUE(pages_->navigate(kKey, other.address() + "/evil.html").ok());
    // The page asks for /report after both of its attempts to post, so once the request is seen
    // those attempts have been made.
    ASSERT_TRUE(wait_until([&] {
        for (const auto& path : other.requested())
            if (path.starts_with("/report")) return true;
        return false;
    }));
    bool reported_undefined = false;
    for (const auto& path : other.requested()) reported_undefined |= path == "/report?bridge=undefined";
    EXPECT_TRUE(reported_undefined);
    // Scripts do not run there either.
    EXPECT_EQ(run(kKey, "document.title"), std::string(kEvaluateFailedPrefix) + std::string(kNotOwnSiteText));
    // Back on its own site the page speaks again; nothing forged came through.
    ASSERT_TRUE(pages_->navigate(kKey, own.address() + "/index.html").ok());
    // Without this wait the next script could still meet the other site's document and be refused.
    ASSERT_TRUE(wait_until([&] {
        const PageTab* tab = pages_->find(kKey);
        return page_origin(tab->committed) == page_origin(own.address()) && tab->loaded;
    }));
    run(kKey, "window.polvane.log('own'); 0");
    std::vector<std::string> logs;
    ASSERT_TRUE(wait_until([&] {
        for (auto& m : pages_->collect_messages())
            if (auto* log = std::get_if<PageLog>(&m.message)) logs.push_back(log->text);
        return !logs.empty();
    }));
    // Anything forged was posted earlier than this log, so it would stand in the list as well.
    EXPECT_EQ(logs, (std::vector<std::string>{"own"}));
}

// Frames inside the plugin's own page, of another site and of its own, find
// no handler: their calls and actions reach nobody, while the page itself
// still speaks.
TEST_F(PageHelperEndToEnd, AFrameInsideThePageGetsNoBridge) {
    test::LoopbackHttpServer own, other;
    // Each frame tries the handler with a call and an action, then a custom event on its document,
    // and reports to its own server which of the objects it found.
    const std::string frame_script =
        "<script>"
        "var h = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.polvane;"
        "if (h) {"
        " h.postMessage(JSON.stringify({type: 'call', id: 99, tool: 'ping', arguments: {text: 'FROM FRAME'}}));"
        " h.postMessage(JSON.stringify({type: 'action', action: 'switch', form: {}}));"
        "}"
        "document.dispatchEvent(new CustomEvent('vantoril-bridge-message', {detail: "
        "JSON.stringify({type: 'log', text: 'forged event'})}));"
        "new Image().src = '/report?handler=' + typeof h + '&bridge=' + typeof window.polvane;"
        "</script>";
    other.answer("/frame.html", {200, "<title>other</title>" + frame_script, "text/html"});
    own.answer("/same.html", {200, "<title>same</title>" + frame_script, "text/html"});
    own.answer("/index.html", {200,
                               "<title>own</title><iframe src=\"" + other.address() +
                                   "/frame.html\"></iframe><iframe src=\"/same.html\"></iframe>",
                               "text/html"});
    open(kKey, own.address() + "/index.html");
    const auto reported = [](const test::LoopbackHttpServer& server) {
        for (const auto& path : server.requested())
            if (path.starts_with("/report")) return path;
        return std::string();
    };
    ASSERT_TRUE(wait_until([&] { return !reported(own).empty() && !reported(other).empty(); }));
    EXPECT_EQ(reported(other), "/report?handler=undefined&bridge=undefined");
    // The frame from the plugin's own address fares no better than the foreign one: having the
    // right origin is not enough, the bridge belongs to the top page.
    EXPECT_EQ(reported(own), "/report?handler=undefined&bridge=undefined");

    run(kKey, "window.polvane.log('own'); 0");
    std::vector<std::string> seen;
    ASSERT_TRUE(wait_until([&] {
        for (auto& m : pages_->collect_messages()) {
            // Every kind of message is written down, so a stray call or action would appear in the
            // comparison by name.
            if (auto* log = std::get_if<PageLog>(&m.message)) seen.push_back("log " + log->text);
            else if (auto* call = std::get_if<PageCall>(&m.message)) seen.push_back("call " + call->tool);
            else seen.push_back("action " + std::get<PageAction>(m.message).action);
        }
        return std::find(seen.begin(), seen.end(), "log own") != seen.end();
    }));
    EXPECT_EQ(seen, (std::vector<std::string>{"log own"}));
}

TEST_F(PageHelperEndToEnd, TwoWorkspacesDoNotShareCookies) {
    test::LoopbackHttpServer site;
    site.answer("/index.html", {200, "<title>cookies</title>", "text/html"});
    const std::string home = site.address() + "/index.html";
    // The address and the plugin number are the same for both tabs. Only the workspace differs, so
    // what keeps the cookies apart is the profile folder chosen from the key.
    const PluginKey first{1, 5}, second{2, 5};
    open(first, home);
    open(second, home);
    run(first, "document.cookie = 'who=first; max-age=600'; 0");
    EXPECT_EQ(run(first, "document.cookie"), "\"who=first\"");
    EXPECT_EQ(run(second, "document.cookie"), "\"\"");
    EXPECT_TRUE(fs::exists(data_ / "page-tabs" / "1" / "5"));
    EXPECT_TRUE(fs::exists(data_ / "page-tabs" / "2" / "5"));
}

}  // namespace page_helper_test
}  // namespace
}  // namespace vantoril::plugins
