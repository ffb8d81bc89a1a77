/*
 * Drives the page tabs without a browser: a fake engine writes down what it is asked to do and
 * hands back the events a test has queued. A test queues events, lets the tabs take them in
 * through pump() or the frame's message step, and then reads the tab, the collected messages or
 * the engine's log. The plain tests near the top check the text rules for messages, origins and
 * addresses. The later ones add plugin processes and the plugin tool, two of them with real child
 * processes.
 */
#include "features/plugins/page_tabs.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "features/plugins/page_messages.h"
#include "features/plugins/plugin_consent.h"
#include "features/plugins/plugin_requests.h"
#include "features/plugins/plugin_tool.h"
#include "json/text_reader.h"
#include "json/writer.h"
#include "support/peers.h"
#include "support/wait.h"

namespace vantoril::plugins {
namespace {
namespace page_tabs_test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// What the tabs asked of the engine, and what it reports back.
class FakeEngine final : public PageEngine {
public:
    // Kept outside the engine, because PageTabs owns the engine while the tests go on reading and
    // feeding this log. The next poll() returns events, and refuse, when set, makes create() fail
    // with its text.
    struct Log {
        std::vector<std::string> calls;
        std::vector<PageViewSpec> specs;
        std::vector<std::pair<std::uint64_t, std::string>> scripts;
        std::vector<PageEvent> events;
        std::optional<std::string> refuse;
    };
    explicit FakeEngine(Log& log) : log_(log) {}
    Result<void> create(std::uint64_t view, const PageViewSpec& spec) override {
        // A refusal comes before anything is recorded, so a failed create leaves no call, spec or
        // event behind.
        if (log_.refuse) return fail(*log_.refuse);
        log_.calls.push_back("create " + std::to_string(view));
        log_.specs.push_back(spec);
        // Both events are queued at once, so one pump() after opening leaves the tab created and
        // committed. The tests that run scripts or post messages depend on that committed address.
        PageEvent created;
        created.kind = PageEvent::Kind::Created;
        created.view = view;
        log_.events.push_back(created);
        PageEvent shown;
        shown.kind = PageEvent::Kind::Committed;
        shown.view = view;
        // An address target commits as itself; any other kind commits at the base address given
        // for its HTML.
        shown.url = spec.target.kind == PageTarget::Kind::Url ? spec.target.text : spec.html_base;
        log_.events.push_back(shown);
        return {};
    }
    // Only records the request. No Committed event follows, so a test in which the new page has to
    // arrive must queue that event itself.
    void load(std::uint64_t view, const PageTarget& target, const std::string&) override {
        log_.calls.push_back("load " + std::to_string(view) + " " + target.text);
    }
    // The script is stored with its call number, because a result must carry the same number to
    // find the one waiting for it.
    void evaluate(std::uint64_t view, std::uint64_t call, const std::string& script) override {
        log_.calls.push_back("eval " + std::to_string(view) + " " + std::to_string(call));
        log_.scripts.emplace_back(call, script);
    }
    void reload(std::uint64_t view) override { log_.calls.push_back("reload " + std::to_string(view)); }
    void back(std::uint64_t view) override { log_.calls.push_back("back " + std::to_string(view)); }
    void forward(std::uint64_t view) override { log_.calls.push_back("forward " + std::to_string(view)); }
    void place(std::uint64_t view, PageBounds b) override {
        log_.calls.push_back("place " + std::to_string(view) + " " + std::to_string(b.x) + "," + std::to_string(b.y) +
                             " " + std::to_string(b.width) + "x" + std::to_string(b.height));
    }
    void hide(std::uint64_t view) override { log_.calls.push_back("hide " + std::to_string(view)); }
    void close(std::uint64_t view) override { log_.calls.push_back("close " + std::to_string(view)); }
    void release_keyboard() override { log_.calls.push_back("release keyboard"); }
    // The exchange empties the list while returning it, so an event is delivered once.
    std::vector<PageEvent> poll() override { return std::exchange(log_.events, {}); }

private:
    Log& log_;
};

constexpr PluginKey kKey{7, 3};
const std::string kSite = "http://127.0.0.1:8123";

class PageTabsTest : public ::testing::Test {
protected:
    void SetUp() override {
        data_ = fs::temp_directory_path() / ("page_tabs_" + std::to_string(::getpid()));
        fs::remove_all(data_);
        fs::create_directories(data_);
        pages_ = std::make_unique<PageTabs>(std::make_unique<FakeEngine>(log_), data_);
    }
    void TearDown() override {
        pages_.reset();
        fs::remove_all(data_);
    }
    // Workspace 7 in the data folder, with plugin 3 running this server in an enabled panel.
    std::vector<storage::Workspace> plugin_workspace(storage::PluginServer server) const {
        std::vector<storage::Workspace> workspaces(1);
        workspaces[0].id = storage::WorkspaceId{7};
        workspaces[0].directory = data_.string();
        workspaces[0].plugins.resize(1);
        auto& plugin = workspaces[0].plugins[0];
        plugin.id = 3;
        plugin.server = std::move(server);
        plugin.enabled = plugin.panel = true;
        return workspaces;
    }
    // The pump takes in the fake's Created and Committed events, so the tab can be used at once.
    // The reference is good only until the tab is closed.
    PageTab& open(PluginKey key = kKey, PageTarget target = {PageTarget::Kind::Url, kSite + "/index.html"}) {
        auto tab = pages_->open(key, target);
        EXPECT_TRUE(tab.ok()) << (tab.ok() ? "" : tab.error());
        pages_->pump();
        return **tab;
    }
    // Queues a message as if the page had sent it; the tab sees it at the next poll. Without a url
    // it claims to come from the plugin's own index page.
    void post(const PageTab& tab, std::string body, std::string url = {}) {
        PageEvent e;
        e.kind = PageEvent::Kind::Message;
        e.view = tab.view;
        e.url = url.empty() ? kSite + "/index.html" : url;
        e.text = std::move(body);
        log_.events.push_back(std::move(e));
    }
    // Answers by call number, so a test can answer scripts out of turn. With ok false, value is
    // the error text.
    void answer(const PageTab& tab, std::uint64_t call, bool ok, std::string value) {
        PageEvent e;
        e.kind = PageEvent::Kind::Result;
        e.view = tab.view;
        e.call = call;
        e.ok = ok;
        e.text = std::move(value);
        log_.events.push_back(std::move(e));
    }

    fs::path data_;
    // Declared before pages_ and so destroyed after it, because the engine inside pages_ holds a
    // reference to this log.
    FakeEngine::Log log_;
    std::unique_ptr<PageTabs> pages_;
};

TEST(PageBridge, MessagesAreParsedAsTheBridgePostsThem) {
    struct Case {
        std::string text;
        std::string expected;  // "" for a dropped message
    };
    // The limit on a log text is 512 characters, not bytes. The 600 x's are cut to 512 bytes and
    // the 600 two-byte letters to 1024, so no letter is split in the middle.
    const std::string long_log(600, 'x');
    std::string accented;
    for (int i = 0; i < 600; ++i) accented += "\xC3\xA9";  // é, two bytes each
    // A log whose text is not a string stays a log with an empty text. A call is stricter: without
    // a whole, non-negative id and a string for its tool it is dropped. Missing arguments become
    // {}, but an explicit null is passed on as null. An action is lenient again, so a name of 3
    // becomes empty and a form that is a list becomes {}.
    const Case cases[] = {
        {R"({"type":"log","text":"hello"})", "log hello"},
        {R"( {"type":"log","text":7} )", "log "},
        {R"({"type":"log","text":")" + long_log + "\"}", "log " + std::string(512, 'x')},
        {R"({"type":"log","text":")" + accented + "\"}", "log " + accented.substr(0, 1024)},
        {R"({"type":"call","id":1,"tool":"echo","arguments":{"a":1}})", R"(call 1 echo {"a":1})"},
        {R"({"type":"call","id":2,"tool":"echo"})", "call 2 echo {}"},
        {R"({"type":"call","id":3,"tool":"echo","arguments":null})", "call 3 echo null"},
        {R"({"type":"call","id":-1,"tool":"echo"})", ""},
        {R"({"type":"call","id":1.5,"tool":"echo"})", ""},
        {R"({"type":"call","id":4,"tool":5})", ""},
        {R"({"type":"call","tool":"echo"})", ""},
        {R"({"type":"action","action":"save","form":{"name":"x"}})", R"(action save {"name":"x"})"},
        {R"({"type":"action","action":3,"form":[1]})", "action  {}"},
        {R"({"type":"other"})", ""},
        {R"({"type":1})", ""},
        {"not json", ""},
        {R"({"type":"log"} trailing)", ""},
    };
    for (const Case& c : cases) {
        auto parsed = parse_page_message(c.text);
        // Each kind is written back as one line of text, so a single comparison covers the kind
        // and its fields. A dropped message leaves the line empty.
        std::string got;
        if (parsed) {
            if (auto* log = std::get_if<PageLog>(&*parsed)) got = "log " + log->text;
            if (auto* call = std::get_if<PageCall>(&*parsed))
                got = "call " + std::to_string(call->id) + " " + call->tool + " " + json::write_compact(call->arguments);
            if (auto* action = std::get_if<PageAction>(&*parsed))
                got = "action " + action->action + " " + json::write_compact(json::Value(action->form));
        }
        EXPECT_EQ(got, c.expected) << c.text;
    }
}

TEST(PageBridge, AnswersAndAddresses) {
    // The script looks for the bridge before calling it, so in a page without one it does nothing
    // instead of raising an error. The answer is written as a JSON string, which keeps its quotes
    // and line ends inside the literal.
    EXPECT_EQ(page_resolve_script(2, true, "he said \"hi\"\n"),
              "window.polvane && window.polvane._resolve(2, true, \"he said \\\"hi\\\"\\n\");");
    EXPECT_EQ(page_resolve_script(9, false, "no"), "window.polvane && window.polvane._resolve(9, false, \"no\");");

    const std::pair<std::string, std::string> origins[] = {
        {"http://127.0.0.1:8123/a/b?c#d", "http://127.0.0.1:8123"},
        {"HTTPS://Example.COM:443/", "https://example.com"},
        {"http://example.com:80", "http://example.com"},
        {"https://user:pw@example.com:8443/x", "https://example.com:8443"},
        {"http://[::1]:9000/", "http://[::1]:9000"},
        {"about:blank", ""},
        {"http:///nohost", ""},
        {"http://example.com:80x/", ""},
    };
    for (const auto& [address, origin] : origins) EXPECT_EQ(page_origin(address), origin) << address;

    const std::pair<std::string, std::optional<std::string>> typed[] = {
        {"example.com", "https://example.com"},
        {"  http://a.test  ", "http://a.test"},
        {"https://a.test", "https://a.test"},
        {"HTTPS://a.test", "https://HTTPS://a.test"},
        {"   ", std::nullopt},
    };
    for (const auto& [text, expected] : typed) EXPECT_EQ(typed_page_address(text), expected) << text;

    for (const char* address : {"http://a.test/", "https://a.test/x", "HTTPS://a.test"})
        EXPECT_TRUE(browser_may_open(address)) << address;
    // Other schemes are refused, and so is "http:" with nothing behind it.
    for (const char* address : {"file:///etc/passwd", "javascript:alert(1)", "ftp://a.test", "", "http:"})
        EXPECT_FALSE(browser_may_open(address)) << address;
}

TEST(PageBridge, BridgeGuardsItsOrigin) {
    // The script is made for one origin and compares it with location.origin in the page itself.
    const std::string script = page_bridge_script("http://127.0.0.1:8123");
    EXPECT_NE(script.find("location.origin !== \"http://127.0.0.1:8123\""), std::string::npos);
    EXPECT_NE(script.find("window.polvane"), std::string::npos);
    // The origin is a JSON string: a quote in it cannot end the literal.
    EXPECT_NE(page_bridge_script("http://a\"b").find("\"http://a\\\"b\""), std::string::npos);
}

TEST_F(PageTabsTest, ProfileFolderIsTheOwnersAloneUnderTheDataFolder) {
    PageTab& tab = open();
    ASSERT_EQ(log_.specs.size(), 1u);
    EXPECT_EQ(log_.specs[0].profile, data_ / "page-tabs" / "7" / "3");
    EXPECT_EQ(log_.specs[0].origin, kSite);
    // Every level below the data folder must be 0700, not just the last one. The mask 0777 takes
    // the file type bits out of st_mode before the comparison.
    for (const fs::path& folder : {data_ / "page-tabs", data_ / "page-tabs" / "7", data_ / "page-tabs" / "7" / "3"}) {
        struct stat info {};
        ASSERT_EQ(::stat(folder.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0700u) << folder;
    }
    // Two plugins of one workspace, and two workspaces, keep apart.
    open(PluginKey{7, 4});
    open(PluginKey{8, 3});
    ASSERT_EQ(log_.specs.size(), 3u);
    EXPECT_EQ(log_.specs[1].profile, data_ / "page-tabs" / "7" / "4");
    EXPECT_EQ(log_.specs[2].profile, data_ / "page-tabs" / "8" / "3");
    (void)tab;

    // A folder others can open is refused; no data folder is refused too.
    ::chmod((data_ / "page-tabs" / "9").c_str(), 0);
    fs::create_directories(data_ / "page-tabs" / "9" / "1");
    ::chmod((data_ / "page-tabs" / "9" / "1").c_str(), 0755);
    // A folder that is already there with mode 0755 makes open() fail; it is not narrowed to 0700
    // and then used.
    auto refused = pages_->open(PluginKey{9, 1}, {PageTarget::Kind::Url, kSite});
    ASSERT_FALSE(refused.ok());
    EXPECT_NE(refused.error().find("can be opened by other users"), std::string::npos) << refused.error();
    EXPECT_EQ(ensure_page_profile_folder(std::nullopt, 1, 1).error(), kNoDataFolderText);
}

TEST_F(PageTabsTest, WithoutAnEngineTheTabSaysWhatLinuxNeeds) {
    // PageTabs can be built on a null engine. The failure appears only when a tab is opened, with
    // the same prefix as a refusal by a real engine.
    PageTabs none(nullptr, data_);
    auto opened = none.open(kKey, {PageTarget::Kind::Url, kSite});
    ASSERT_FALSE(opened.ok());
    EXPECT_TRUE(opened.error().starts_with(kPageCreateFailedPrefix));
    EXPECT_NE(opened.error().find("WebKitGTK"), std::string::npos);
    log_.refuse = "no display";
    auto refused = pages_->open(kKey, {PageTarget::Kind::Url, kSite});
    ASSERT_FALSE(refused.ok());
    // The engine's own reason stands between a fixed beginning and a fixed end.
    EXPECT_EQ(refused.error(), std::string(kPageCreateFailedPrefix) + "no display" + std::string(kPageCreateFailedSuffix));
}

TEST_F(PageTabsTest, NavigationIsNotUndoneByTheNextFrame) {
    const PageTarget home{PageTarget::Kind::Url, kSite + "/index.html"};
    open(kKey, home);
    ASSERT_TRUE(pages_->navigate(kKey, kSite + "/other.html").ok());
    // Every frame asks again for the plugin's own address.
    for (int frame = 0; frame < 3; ++frame) ASSERT_TRUE(pages_->open(kKey, home).ok());
    // The three repeated calls add nothing to the log. open() has to compare the target with the
    // one the plugin asked for last, not with the page now shown, or each frame would load
    // index.html over the page navigated to.
    EXPECT_EQ(log_.calls, (std::vector<std::string>{"create 1", "load 1 " + kSite + "/other.html"}));
    EXPECT_EQ(pages_->find(kKey)->target.text, kSite + "/other.html");
    EXPECT_EQ(pages_->find(kKey)->address, kSite + "/other.html");
    // A changed target from the plugin loads.
    ASSERT_TRUE(pages_->open(kKey, {PageTarget::Kind::Url, kSite + "/v2.html"}).ok());
    EXPECT_EQ(log_.calls.back(), "load 1 " + kSite + "/v2.html");
    // An open tab does not widen what may be loaded: navigate() still refuses a file address.
    EXPECT_FALSE(pages_->navigate(kKey, "file:///etc/passwd").ok());
}

TEST_F(PageTabsTest, PlaceHideAndPrune) {
    open();
    // A width of 0 and a height of -5 are both raised to 1. The second call has the same bounds
    // and sends nothing, so the log has a single entry for the two.
    pages_->place(kKey, {10, 20, 0, -5});
    pages_->place(kKey, {10, 20, 0, -5});
    // The tab was placed since the frame began, so nothing is hidden here. The call only ends that
    // frame, and the next one finds the tab without a place.
    pages_->hide_unplaced();
    // Not placed in this frame: hidden once, then placed again with its bounds.
    pages_->hide_unplaced();
    pages_->hide_unplaced();
    // These bounds equal the last ones but must be sent again, since hiding came between. If they
    // were treated as unchanged, the view would stay hidden.
    pages_->place(kKey, {10, 20, 0, -5});
    EXPECT_EQ(log_.calls, (std::vector<std::string>{"create 1", "place 1 10,20 1x1", "hide 1", "place 1 10,20 1x1"}));

    std::vector<storage::Workspace> workspaces(1);
    workspaces[0].id = storage::WorkspaceId{7};
    workspaces[0].plugins.resize(1);
    workspaces[0].plugins[0].id = 3;
    workspaces[0].plugins[0].enabled = true;
    workspaces[0].plugins[0].panel = true;
    pages_->close_workspace_plugin_pages(workspaces);
    EXPECT_NE(pages_->find(kKey), nullptr);
    // The plugin still exists and is enabled. Turning its panel off is enough to close the page.
    workspaces[0].plugins[0].panel = false;
    pages_->close_workspace_plugin_pages(workspaces);
    EXPECT_EQ(pages_->find(kKey), nullptr);
    EXPECT_EQ(log_.calls.back(), "close 1");
}

// Posts reach the tab's queue in order and unchanged, an empty one too; once
// the tab is closed its view's posts are lost without a word.
TEST_F(PageTabsTest, PostsReachTheQueueInOrderAndAClosedTabLosesThem) {
    const PageTab& tab = open();
    // Copied now, because close() below removes the tab that the reference points to.
    const std::uint64_t view = tab.view;
    const std::vector<std::string> bodies = {R"({"type":"log","text":"a"})", "", " not json ", "\xC3\xA9"};
    for (const std::string& body : bodies) post(tab, body);
    pages_->pump();
    const PageTab* queued = pages_->find(kKey);
    ASSERT_NE(queued, nullptr);
    // The queue holds the raw text. Parsing comes later, when messages are collected, so a body
    // that is no message at all is still kept at this stage.
    EXPECT_EQ(std::vector<std::string>(queued->messages.begin(), queued->messages.end()), bodies);
    EXPECT_TRUE(queued->status.empty());

    pages_->close(kKey);
    // Built by hand, since post() would read the view number from a tab that no longer exists.
    PageEvent late;
    late.kind = PageEvent::Kind::Message;
    late.view = view;
    late.url = kSite + "/index.html";
    late.text = R"({"type":"log","text":"late"})";
    log_.events.push_back(late);
    pages_->pump();
    EXPECT_EQ(pages_->find(kKey), nullptr);
    EXPECT_TRUE(pages_->collect_messages().empty());
}

TEST_F(PageTabsTest, MessagesFromAnotherSiteAndOverTheBoundsAreDropped) {
    PageTab& tab = open();
    post(tab, R"({"type":"log","text":"one"})");
    post(tab, R"({"type":"log","text":"forged"})", "http://127.0.0.1:9999/evil.html");
    post(tab, R"({"type":"log","text":"two"})");
    pages_->pump();
    auto collected = pages_->collect_messages();
    // The post in the middle came from another port, which makes it another origin. Dropping it
    // does not disturb its neighbours or their order.
    ASSERT_EQ(collected.size(), 2u);
    EXPECT_EQ(std::get<PageLog>(collected[0].message).text, "one");
    EXPECT_EQ(std::get<PageLog>(collected[1].message).text, "two");

    // One byte above the limit is enough to lose the message, and the status line says so.
    post(tab, std::string(kPageMessageLimit + 1, ' '));
    pages_->pump();
    EXPECT_EQ(pages_->find(kKey)->status, kMessageTooLargeText);
    EXPECT_TRUE(pages_->collect_messages().empty());

    // Five more than the queue holds arrive in one pump, with no collecting in between. The queue
    // stops at its limit and the status reports the loss.
    for (std::size_t i = 0; i < kPageQueueMessages + 5; ++i) post(tab, R"({"type":"log","text":"x"})");
    pages_->pump();
    EXPECT_EQ(pages_->find(kKey)->status, kQueueFullText);
    EXPECT_EQ(pages_->collect_messages().size(), kPageQueueMessages);
}

TEST_F(PageTabsTest, ScriptsRunOnlyOnThePluginsOwnSite) {
    PageTab& tab = open();
    auto first = pages_->evaluate(kKey, "document.title");
    auto second = pages_->evaluate(kKey, "1+1");
    ASSERT_EQ(log_.scripts.size(), 2u);
    // The second script is answered first. Results are matched by call number, so each waiter
    // still gets its own.
    answer(tab, log_.scripts[1].first, true, "2");
    answer(tab, log_.scripts[0].first, false, "ReferenceError");
    pages_->pump();
    EXPECT_EQ(second->try_take(), std::optional<std::string>("2"));
    // A failed script also delivers a value, the error text behind a fixed prefix, so nobody waits
    // for it in vain.
    EXPECT_EQ(first->try_take(), std::optional<std::string>(std::string(kEvaluateFailedPrefix) + "ReferenceError"));

    // Another site's document is shown; a load of the plugin's own address
    // that has not committed yet does not count.
    PageEvent moved;
    moved.kind = PageEvent::Kind::Committed;
    moved.view = tab.view;
    moved.url = "https://elsewhere.test/";
    log_.events.push_back(moved);
    // An Address event tells where the tab is heading, and a Committed event tells which document
    // it shows. Only the latter counts when deciding whether the page is the plugin's own.
    PageEvent loading = moved;
    loading.kind = PageEvent::Kind::Address;
    loading.url = kSite + "/index.html";
    log_.events.push_back(loading);
    pages_->pump();
    auto refused = pages_->evaluate(kKey, "document.cookie");
    // The refusal can be taken at once, without a pump, because no script went to the engine: the
    // count below is still 2.
    EXPECT_EQ(refused->try_take(),
              std::optional<std::string>(std::string(kEvaluateFailedPrefix) + std::string(kNotOwnSiteText)));
    EXPECT_EQ(log_.scripts.size(), 2u);
    // Its posts are dropped even when they claim the plugin's address.
    post(tab, R"({"type":"log","text":"forged"})");
    pages_->pump();
    EXPECT_TRUE(pages_->collect_messages().empty());
    // Nor are answers written into another site's page.
    pages_->resolve(kKey, 1, true, "x");
    EXPECT_EQ(log_.scripts.size(), 2u);
}

// The tool's page scripts: answered (however late), timed out after 30 s, or
// gone with the tab; the failures name the plugin, the answers the operation.
TEST_F(PageTabsTest, PendingPageScriptsHaveThirtySeconds) {
    PageTab& tab = open();
    std::vector<storage::Workspace> workspaces;
    // The later times are computed from this one and passed to the poll, so thirty seconds go by
    // without the test waiting for them.
    const auto start = std::chrono::steady_clock::now();
    PendingPluginRequests pending;
    auto add = [&](std::uint64_t ticket, std::string operation, std::string script) {
        pending.push_back({ticket, PendingPageScript{operation, start, pages_->evaluate(kKey, script)}});
    };
    add(1, "eval", "a");
    add(2, "eval", "b");
    add(3, "eval", "c");
    add(4, "page_text", "d");
    // A result that is not JSON is handed on as a string, while {"title":"T"} in the next answer
    // becomes an object in the reply.
    answer(tab, log_.scripts[0].first, true, "ok");  // not JSON
    answer(tab, log_.scripts[1].first, true, R"({"title":"T"})");
    pages_->pump();
    auto poll = poll_pending_plugin_requests(pending, workspaces, start + 29s);
    ASSERT_EQ(poll.answers.size(), 2u);
    EXPECT_EQ(json::write_compact(poll.answers[0].value), R"({"operation":"eval","result":"ok"})");
    EXPECT_EQ(json::write_compact(poll.answers[1].value), R"({"operation":"eval","result":{"title":"T"}})");
    // Tickets 3 and 4 remain: answered entries leave the list, and the others keep their order.
    ASSERT_EQ(pending.size(), 2u);
    // Exactly 30 s still waits.
    EXPECT_TRUE(poll_pending_plugin_requests(pending, workspaces, start + 30s).answers.empty());
    ASSERT_EQ(pending.size(), 2u);

    // At the next poll the limit has passed for both remaining tickets, but ticket 3 has its
    // answer by then. The poll must therefore look for an answer before it looks at the clock, or
    // a finished result would be thrown away.
    answer(tab, log_.scripts[2].first, true, "\"late\"");
    pages_->pump();
    poll = poll_pending_plugin_requests(pending, workspaces, start + 30s + 50ms);
    ASSERT_EQ(poll.answers.size(), 2u);
    EXPECT_FALSE(poll.answers[0].failed) << "an answer present at the poll is delivered";
    EXPECT_EQ(json::write_compact(poll.answers[0].value), R"({"operation":"eval","result":"late"})");
    EXPECT_TRUE(poll.answers[1].failed);
    EXPECT_EQ(poll.answers[1].text, "page_text: the page did not answer within 30 s");
    EXPECT_TRUE(pending.empty());

    add(5, "page_text", "e");
    pages_->close(kKey);
    // Closing the tab ends the wait at once: the failure is reported after 1 s, long before the
    // time limit.
    poll = poll_pending_plugin_requests(pending, workspaces, start + 1s);
    ASSERT_EQ(poll.answers.size(), 1u);
    EXPECT_EQ(poll.answers[0].text, "page_text: the page tab went away before answering");
}

// A page's calls to its plugin and actions, through the frame's message step.
TEST_F(PageTabsTest, CallsOfAPageWithoutItsPluginAreAnswered) {
    std::vector<storage::Workspace> workspaces(1);
    workspaces[0].id = storage::WorkspaceId{7};
    workspaces[0].plugins.resize(2);
    auto& page = workspaces[0].plugins[0];
    page.id = 3;
    // This plugin has an address but no server command, so there is nothing to pass a call to. The
    // second plugin has a command but still waits for approval.
    page.url = kSite + "/index.html";
    page.enabled = page.panel = true;
    auto& waiting = workspaces[0].plugins[1];
    waiting.id = 4;
    waiting.server.command = "node";
    waiting.server.name = "waits";
    waiting.enabled = waiting.panel = true;
    require_plugin_approval(waiting);
    PluginProcessRegistry processes;
    PageMessageContext context{*pages_, processes, workspaces, {}};

    PageTab& tab = open();
    PageTab& other = open(PluginKey{7, 4});
    post(tab, R"({"type":"call","id":1,"tool":"echo"})");
    post(tab, R"({"type":"action","action":"go"})");
    post(other, R"({"type":"call","id":5,"tool":"echo"})");
    // The message step takes in the queued posts itself, so no pump() is needed before it.
    EXPECT_TRUE(handle_plugin_page_messages(context));
    // A call that cannot be passed on is still answered, with false, because the page's promise
    // would otherwise stay open. An action carries no id to answer, so its failure goes to the
    // status line.
    ASSERT_EQ(log_.scripts.size(), 2u);
    EXPECT_EQ(log_.scripts[0].second, page_resolve_script(1, false, kNoPluginBehindCallText));
    EXPECT_EQ(log_.scripts[1].second, page_resolve_script(5, false, kPluginAwaitingApprovalText));
    EXPECT_EQ(pages_->find(kKey)->status, kNoPluginBehindActionText);
    // A page cannot start a plugin that waits for approval.
    EXPECT_TRUE(processes.empty());

    // The status was about that page: a reload of it keeps it, the next page
    // shown (followed in the page, or navigated to) clears it.
    auto committed = [&](std::string url) {
        PageEvent e;
        e.kind = PageEvent::Kind::Committed;
        e.view = tab.view;
        e.url = std::move(url);
        log_.events.push_back(std::move(e));
        pages_->pump();
    };
    committed(kSite + "/index.html");
    EXPECT_EQ(pages_->find(kKey)->status, kNoPluginBehindActionText);
    committed(kSite + "/next.html");
    EXPECT_EQ(pages_->find(kKey)->status, "");
    post(tab, R"({"type":"action","action":"go"})", kSite + "/next.html");
    EXPECT_TRUE(handle_plugin_page_messages(context));
    EXPECT_EQ(pages_->find(kKey)->status, kNoPluginBehindActionText);
    ASSERT_TRUE(pages_->navigate(kKey, kSite + "/third.html").ok());
    // navigate() clears the status itself. No Committed event has arrived here, as the fake engine
    // only records the load.
    EXPECT_EQ(pages_->find(kKey)->status, "");
}

TEST_F(PageTabsTest, AtMostSixtyFourCallsWait) {
    // A plugin that ends at once: its calls wait until the next frame finds it gone.
    storage::PluginServer gone;
    gone.name = "gone";
    gone.command = "/bin/true";
    std::vector<storage::Workspace> workspaces = plugin_workspace(gone);
    PluginProcessRegistry processes;
    PageMessageContext context{*pages_, processes, workspaces, {}};
    PageTab& tab = open();
    // Two more than may wait. Calls 1 to 64 are kept, and 65 and 66 are answered with a refusal in
    // the same step.
    for (int id = 1; id <= 66; ++id)
        post(tab, R"({"type":"call","id":)" + std::to_string(id) + R"(,"tool":"echo"})");
    handle_plugin_page_messages(context);
    EXPECT_EQ(pages_->waiting_calls().size(), kPageCallsWaiting);
    ASSERT_EQ(log_.scripts.size(), 2u);
    EXPECT_EQ(log_.scripts[0].second, page_resolve_script(65, false, kTooManyCallsText));
    EXPECT_EQ(log_.scripts[1].second, page_resolve_script(66, false, kTooManyCallsText));
    // Then every waiting call is answered.
    for (const auto until = std::chrono::steady_clock::now() + 60s;
         !pages_->waiting_calls().empty() && std::chrono::steady_clock::now() < until;) {
        // The end of the child process is noticed in some later round, so the step is repeated as
        // the frames would repeat it. The deadline keeps a failure from hanging the test.
        std::this_thread::sleep_for(20ms);
        handle_plugin_page_messages(context);
    }
    EXPECT_TRUE(pages_->waiting_calls().empty());
    // The tab keeps a count of its own beside the list of waiting calls, and the two must come
    // back to zero together.
    EXPECT_EQ(pages_->find(kKey)->calls_waiting, 0u);
    EXPECT_EQ(log_.scripts.back().second.find("window.polvane && window.polvane._resolve("), 0u);
    pages_->close(kKey);
    // The plugin's worker ends before the test does.
    std::vector<std::shared_ptr<base::Channel<PanelReply>>> replies;
    // The channels are shared, so they are copied out before clear() drops the processes. A
    // channel that closes afterwards shows that its worker has ended.
    for (const auto& [key, process] : processes) replies.push_back(process->replies);
    processes.clear();
    for (const auto& r : replies) EXPECT_TRUE(r->wait_closed_until(std::chrono::steady_clock::now() + 20s));
}

// A page of a running plugin: its log and its prompt go to the status line,
// its action reaches the plugin with the form, and its calls are answered in
// the order the answers come, each into its own promise.
TEST_F(PageTabsTest, APagesMessagesReachItsPluginAndItsAgent) {
    // This test runs a real plugin under Node with the MCP SDK from npm, and goes no further when
    // either is missing.
    auto node = test::require_peer("node", test::PeerSource::System);
    ASSERT_TRUE(node);
    ASSERT_TRUE(test::require_peer(test::npm_modules() + "/@modelcontextprotocol/sdk/package.json"));
    std::vector<storage::Workspace> workspaces = plugin_workspace(storage::PluginServer{
        "counter", *node, {VANTORIL_SOURCE_DIR "/tests/features/plugins/fixtures/panel_plugin.js"},
        {{"NODE_PATH", test::npm_modules()}}});
    PluginProcessRegistry processes;
    std::vector<std::pair<PluginKey, PanelRequest>> prompts;
    // Takes the part of the host that passes prompts to an agent. The request is recorded, and the
    // text returned here becomes the page's status.
    PageMessageContext context{*pages_, processes, workspaces, [&](PluginKey key, const PanelRequest& request) {
                                   prompts.emplace_back(key, request);
                                   return std::string("Sent to Ada");
                               }};
    PageTab& tab = open();

    post(tab, R"({"type":"log","text":"ready"})");
    EXPECT_TRUE(handle_plugin_page_messages(context));
    EXPECT_EQ(pages_->find(kKey)->status, "ready");
    post(tab, R"({"type":"action","action":"polvane:prompt","form":{"agent":"","prompt":"hi","then":"next"}})");
    handle_plugin_page_messages(context);
    ASSERT_EQ(prompts.size(), 1u);
    EXPECT_EQ(prompts[0].first, kKey);
    EXPECT_EQ(prompts[0].second,
              (PanelRequest{"polvane:prompt", {{"agent", ""}, {"prompt", "hi"}, {"then", "next"}}}));
    EXPECT_EQ(pages_->find(kKey)->status, "Sent to Ada");
    EXPECT_TRUE(processes.empty()) << "a prompt is not the plugin's";

    // The order of these posts matters. The action goes first, so that last-arguments can report
    // what the plugin received from it. The call to die goes last, because it ends the process
    // that the calls before it still need.
    post(tab, R"({"type":"action","action":"save","form":{"q":"x"}})");
    post(tab, R"({"type":"call","id":1,"tool":"last-arguments"})");
    post(tab, R"({"type":"call","id":2,"tool":"echo","arguments":{"value":"b"}})");
    post(tab, R"({"type":"call","id":3,"tool":"die"})");
    handle_plugin_page_messages(context);
    ASSERT_EQ(processes.size(), 1u);
    // Three and not four: the action was sent to the plugin as well, but no promise in the page
    // waits for it.
    EXPECT_EQ(pages_->waiting_calls().size(), 3u);
    // Each check also does the work of a frame, because the answers are read in the message step.
    const auto answered = [&] {
        handle_plugin_page_messages(context);
        return pages_->waiting_calls().empty();
    };
    ASSERT_TRUE(test::wait_until(answered, std::chrono::seconds(60)));
    ASSERT_EQ(log_.scripts.size(), 3u);
    EXPECT_EQ(log_.scripts[0].second, page_resolve_script(1, true, R"({"action":"save","form":{"q":"x"}})"));
    EXPECT_EQ(log_.scripts[1].second, page_resolve_script(2, true, "echo b"));
    // The process ended during this call, so its promise is settled with false and a fixed text
    // instead of staying open.
    EXPECT_EQ(log_.scripts[2].second, page_resolve_script(3, false, kPageStoppedBeforeAnsweringText));

    std::vector<std::shared_ptr<base::Channel<PanelReply>>> replies;
    for (const auto& [key, process] : processes) replies.push_back(process->replies);
    processes.clear();
    for (const auto& r : replies) EXPECT_TRUE(r->wait_closed_until(std::chrono::steady_clock::now() + 20s));
}

// The plugin tool drives an open page; without one it opens the tab.
TEST_F(PageTabsTest, PluginToolNavigatesAndEvaluatesAnOpenPage) {
    storage::Settings settings;
    settings.workspaces.resize(1);
    settings.workspaces[0].id = storage::WorkspaceId{7};
    settings.workspaces[0].plugins.resize(1);
    auto& plugin = settings.workspaces[0].plugins[0];
    plugin.id = 3;
    plugin.server.name = "site";
    plugin.url = kSite + "/index.html";
    plugin.enabled = plugin.panel = true;
    PluginProcessRegistry processes;
    PendingPluginRequests pending;
    PageNavigations navigations;
    int shown = 0;
    PluginToolContext context{settings, processes, pending, navigations, pages_.get()};
    context.show_plugin_tab = [&](storage::WorkspaceId, std::uint64_t) { ++shown; };
    auto call = [&](std::string_view text) {
        // The 11 is the ticket. It comes back with the delayed answer below and ties that answer
        // to this request.
        return handle_plugin_tool(context, 0, *json::parse(text), 11);
    };

    // No tab is open yet, so the tool asks for it to be shown and says that the page is opening.
    // The navigate after it also asks for the tab and leaves its address in navigations, which is
    // why shown ends at 2.
    auto closed = call(R"({"operation":"page_text","name":"site"})");
    EXPECT_EQ(closed.text, kPageOpeningText);
    auto queued = call(R"({"operation":"navigate","name":"site","url":"http://127.0.0.1:8123/b.html"})");
    EXPECT_EQ(queued.kind, PluginToolResult::Kind::Value);
    EXPECT_EQ(navigations.at(kKey), "http://127.0.0.1:8123/b.html");
    EXPECT_EQ(shown, 2);

    PageTab& tab = open();
    // With the tab open the address is loaded directly, as the engine's log shows.
    auto navigated = call(R"({"operation":"navigate","name":"site","url":"http://127.0.0.1:8123/c.html"})");
    EXPECT_EQ(navigated.kind, PluginToolResult::Kind::Value);
    EXPECT_EQ(log_.calls.back(), "load 1 http://127.0.0.1:8123/c.html");
    auto text = call(R"({"operation":"page_text","name":"site"})");
    // The text has to come from the page, so the tool sends its script and returns without a
    // value. The answer is picked up by the poll after the engine's result has been pumped.
    EXPECT_EQ(text.kind, PluginToolResult::Kind::Pending);
    ASSERT_EQ(log_.scripts.size(), 1u);
    EXPECT_EQ(log_.scripts[0].second, kPageTextScript);
    answer(tab, log_.scripts[0].first, true, R"({"title":"Home"})");
    pages_->pump();
    std::vector<storage::Workspace>& workspaces = settings.workspaces;
    auto poll = poll_pending_plugin_requests(pending, workspaces);
    ASSERT_EQ(poll.answers.size(), 1u);
    EXPECT_EQ(poll.answers[0].ticket, 11u);
    EXPECT_EQ(json::write_compact(poll.answers[0].value), R"({"operation":"page_text","result":{"title":"Home"}})");
    EXPECT_EQ(call(R"({"operation":"eval","name":"site","script":""})").text, "eval needs a script");
}

}  // namespace page_tabs_test
}  // namespace
}  // namespace vantoril::plugins
