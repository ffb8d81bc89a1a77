/*
 * Takes plugin processes through start, first view, tool calls, refresh, death, restart and
 * pruning. The fixture's tests launch plugins, mostly with Node: panel requests go to a worker
 * through `requests`, and its answers reach the entry's view, error and revision when the test
 * polls. The fixture's clock stands still until a test moves it, which makes the refresh limits
 * exact to the millisecond. A worker can outlive its entry for a while, so a test calls track()
 * before an entry may be replaced or dropped, and settle() waits for the workers noted. The plain
 * tests fill in entries by hand, with open or closed channels and no plugin behind them.
 */
#include "features/plugins/plugin_processes.h"

#include <algorithm>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "json/writer.h"
#include "support/files.h"
#include "support/json_text.h"
#include "support/peers.h"
#include "support/run_program.h"
#include "support/wait.h"

namespace vantoril::plugins {
namespace {
namespace processes_test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The macro has to expand to a string literal, since the two adjacent literals are joined at
// compile time.
std::string panel_script() { return VANTORIL_SOURCE_DIR "/tests/features/plugins/fixtures/panel_plugin.js"; }
std::string everything_script() {
    return test::npm_modules() + "/@modelcontextprotocol/server-everything/dist/index.js";
}

// Looks for the text anywhere in each command line under /proc, whichever process it belongs to,
// so a caller needs an argument that no other process carries. The arguments there are separated
// by NUL bytes, which find() passes over, but a text spanning two arguments would not match. If
// /proc cannot be opened the iterator is already at its end and the answer is false.
bool process_with_argument_exists(const std::string& argument) {
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/proc", error)) {
        const std::string cmdline = test::read_proc_file(entry.path().string() + "/cmdline");
        if (cmdline.find(argument) != std::string::npos) return true;
    }
    return false;
}

class PluginProcessesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp skips the test body but not TearDown, which then meets an empty
        // registry and perhaps an empty folder path.
        auto found = test::require_peer("node", test::PeerSource::System);
        ASSERT_TRUE(found);
        node_ = *found;
        ASSERT_TRUE(test::require_peer(test::npm_modules() + "/@modelcontextprotocol/sdk/package.json"));
        // The process id keeps test programs running at the same time out of each other's folder.
        folder_ = fs::temp_directory_path() / ("plugin_processes_" + std::to_string(::getpid()));
        fs::create_directories(folder_);
        // Lies inside folder_, so removing folder_ removes both.
        other_folder_ = folder_ / "other";
        fs::create_directories(other_folder_);
    }
    // Waits for every plugin to end, so that the next test starts alone.
    void TearDown() override {
        // Comes before the removal, because the plugins run in this folder until their workers
        // have ended.
        settle();
        std::error_code error;
        fs::remove_all(folder_, error);
    }
    // Notes the workers of the entries now in the registry.
    void track() {
        // The shared pointer keeps the reply channel reachable after its entry is gone. Noting one
        // worker twice does no harm: the second wait finds the channel closed already.
        for (const auto& [key, process] : registry_) seen_.push_back(process->replies);
    }
    // Drops every entry and waits until every worker noted has ended.
    void settle() {
        // Has to come before clear(), which drops the registry's own pointers to the channels.
        track();
        registry_.clear();
        // An expectation and not an assertion, so one worker that overruns its 70 s does not keep
        // the loop from waiting for the others.
        for (const auto& r : seen_) EXPECT_TRUE(test::wait_until([&] { return r->closed(); }, 70s));
        seen_.clear();
    }

    // The panel fixture; `marker` names the process for /proc.
    storage::PluginServer panel(const std::string& marker = "panel-a", std::string refresh_every = "0") {
        // The script comes first and the marker second, an order one of the launch cases swaps.
        // The interval travels as text in the environment: "5" comes back as refresh_every 5 in
        // the view, and the default "0" asks for no automatic refresh.
        return storage::PluginServer{
            "panel", node_, {panel_script(), marker},
            {{"NODE_PATH", test::npm_modules()}, {"PANEL_REFRESH_EVERY", std::move(refresh_every)}}};
    }

    // Polls with the test's clock until `done`.
    bool poll_until(const std::function<bool()>& done) {
        // The 20 s limit is real time, but now_ is the same in each round, so waiting here does
        // not bring an interval refresh any closer.
        return test::wait_until(
            [&] {
                poll_plugin_processes(registry_, now_);
                return done();
            },
            20s);
    }
    // Starts the panel in workspace 7 and asks for its first view, which makes the entry busy
    // before any poll. The wait also ends on an error, so a failed start shows its text at once
    // and does not run into the time limit. The reference is good until the entry is replaced,
    // stopped or cleared.
    PluginProcess& started_panel(const storage::PluginServer& spec, std::uint64_t plugin = 1) {
        PluginProcess& process = ensure_plugin_process(registry_, 7, plugin, spec, folder_, true, now_);
        EXPECT_TRUE(process.busy);
        EXPECT_TRUE(poll_until([&] { return process.view.has_value() || !process.error.empty(); }));
        EXPECT_EQ(process.error, "");
        return process;
    }
    // Waits on the call's own reply channel and does not poll, so the entry's view, error and
    // revision stay as the last poll left them. Without an answer in 30 s it returns a failed "no
    // answer", which a following comparison can print.
    PluginToolAnswer call(PluginProcess& process, std::string tool, json::Value arguments = json::Object{}) {
        auto reply = send_plugin_tool_call(process, std::move(tool), std::move(arguments));
        auto answer = reply->take_for(30s);
        EXPECT_TRUE(answer.has_value());
        return answer.value_or(PluginToolAnswer{"no answer", true});
    }
    // The panel fixture counts the views it has made in its first block, "views 1" and so on, so
    // this tells how many panel requests it has answered. No view, no blocks or another kind of
    // first block gives an empty text.
    static std::string heading(const PluginProcess& process) {
        if (!process.view || process.view->blocks.empty()) return "";
        const auto* h = std::get_if<HeadingBlock>(&process.view->blocks.front().value);
        return h ? h->text : "";
    }

    std::string node_;
    fs::path folder_;
    fs::path other_folder_;
    PluginProcessRegistry registry_;
    std::vector<std::shared_ptr<base::Channel<PanelReply>>> seen_;
    PluginClock::time_point now_ = PluginClock::now();
};

TEST_F(PluginProcessesTest, FirstViewToolsAndDescription) {
    PluginProcess& process = started_panel(panel());
    EXPECT_FALSE(process.busy);
    EXPECT_EQ(process.view->title, "Counter");
    EXPECT_EQ(heading(process), "views 1");
    // An entry starts at revision 1 and the first view raises it.
    EXPECT_GE(process.revision, 2u);
    // The form inside the card is seeded with the plugin's value.
    EXPECT_EQ(process.form_state.at(panel_form_key("f", "q")), "first");
    // The plugin's value is kept a second time under the seed key. Comparing it with the value in
    // a later view tells whether the plugin changed the field, whatever the user has typed
    // meanwhile.
    EXPECT_EQ(process.form_state.at(panel_form_seed_key("f", "q")), "first");
    // One field makes two entries, its value and its seed.
    EXPECT_EQ(process.form_state.size(), 2u);
    // Form and field are joined by a NUL byte. The length 3 is given because a string built from
    // the literal alone would stop after "f".
    EXPECT_EQ(panel_form_key("f", "q"), std::string("f\0q", 3));

    // The tool list arrives apart from the view, so a finished first view does not mean that the
    // tools are there.
    ASSERT_TRUE(poll_until([&] { return process.tools.has_value(); }));
    auto changed = collect_changed_plugin_tools(registry_);
    ASSERT_EQ(changed.size(), 1u);
    EXPECT_EQ(changed[0].first, (PluginKey{7, 1}));
    EXPECT_FALSE(changed[0].second.empty());
    EXPECT_TRUE(collect_changed_plugin_tools(registry_).empty());

    const std::string description = json::write_compact(describe_plugin_process_json(process, 1));
    // The keys come out in alphabetical order. The expected text stops right before the revision
    // number, which is not fixed here, and position 0 means that the description begins with it.
    EXPECT_EQ(description.find(R"({"busy":false,"error":"","name":"panel","plugin":1,"revision":)"), 0u)
        << description;
    EXPECT_NE(description.find(R"("view":{)"), std::string::npos) << description;

    EXPECT_EQ(call(process, "echo", test::object_of({{"value", "hi"}})), (PluginToolAnswer{"echo hi", false}));
}

TEST_F(PluginProcessesTest, EverythingServerWithoutFirstViewAndWithoutPanelTool) {
    ASSERT_TRUE(test::require_peer(everything_script()));
    storage::PluginServer spec{"everything", node_, {everything_script(), "stdio"}, {}};
    // With `false` no first view is asked for, so the entry is idle from the start.
    PluginProcess& process = ensure_plugin_process(registry_, 1, 2, spec, folder_, false, now_);
    EXPECT_FALSE(process.busy);
    EXPECT_FALSE(process.view);
    EXPECT_EQ(process.error, "");
    // The whole text can be compared because nothing has been polled yet: the revision is still 1
    // and the view null.
    EXPECT_EQ(json::write_compact(describe_plugin_process_json(process, 2)),
              R"({"busy":false,"error":"","name":"everything","plugin":2,"revision":1,"view":null})");
    ASSERT_TRUE(poll_until([&] { return process.tools.has_value(); }));
    // Nothing has collected the list, so the flag is still up.
    EXPECT_TRUE(process.tools_changed);
    EXPECT_EQ(call(process, "echo", test::object_of({{"message", "hello"}})).text, "Echo: hello");
    EXPECT_TRUE(call(process, "no-such-tool").failed);

    // The reference server has no panel tool: the error shows, nothing is outstanding.
    request_plugin_panel_view(process, {});
    EXPECT_TRUE(process.busy);
    ASSERT_TRUE(poll_until([&] { return !process.busy; }));
    EXPECT_NE(process.error, "");
    EXPECT_FALSE(process.view);
}

TEST_F(PluginProcessesTest, LaunchChangesRestartAndFolderChangesDoNot) {
    // Keeps the request queue and not the entry, because the queue can still be examined after the
    // entry has been replaced.
    auto first = ensure_plugin_process(registry_, 7, 1, panel(), folder_, false, now_).requests;
    PluginProcess& same = ensure_plugin_process(registry_, 7, 1, panel(), other_folder_, false, now_);
    // The same queue means the same worker: a different folder with an equal spec starts nothing.
    EXPECT_EQ(same.requests, first);
    EXPECT_FALSE(first->closed());
    // The entry goes on naming the folder it was started in, not the one passed last.
    EXPECT_EQ(same.folder, folder_);

    struct Case {
        const char* what;
        storage::PluginServer spec;
    };
    storage::PluginServer env_changed = panel();
    env_changed.env["EXTRA"] = "1";
    storage::PluginServer args_reordered = panel();
    // Node now gets the marker where the script belongs. The plugin need not come up for this
    // case, which looks just at the spec and the queues.
    std::swap(args_reordered.args[0], args_reordered.args[1]);
    storage::PluginServer renamed = panel();
    renamed.name = "renamed";
    const Case cases[] = {{"env", env_changed}, {"args order", args_reordered}, {"name", renamed}};
    // The old entry's request queue is closed once the entry is replaced.
    for (const auto& c : cases) {
        // Both ensure calls in this loop may replace an entry: the first puts panel() back over
        // the previous case's spec, the second installs c.spec. Noting the workers before each one
        // lets TearDown wait for those that lose their entry. In the first pass the entry already
        // matches panel() and the first call reuses it.
        track();
        auto before = ensure_plugin_process(registry_, 7, 1, panel(), folder_, false, now_).requests;
        track();
        PluginProcess& after = ensure_plugin_process(registry_, 7, 1, c.spec, folder_, false, now_);
        EXPECT_TRUE(before->closed()) << c.what;
        EXPECT_FALSE(after.requests->closed()) << c.what;
        EXPECT_EQ(after.spec, c.spec) << c.what;
    }

    // Restarting a plugin that has no entry must not create one.
    restart_plugin_process(registry_, 7, 99, other_folder_, now_);
    EXPECT_EQ(find_plugin_process(registry_, 7, 99), nullptr);
    auto before = find_plugin_process(registry_, 7, 1)->requests;
    track();
    // The spec comes from the entry, here `renamed` from the last case, and the folder from the
    // call. So a restart does move the plugin to another folder, which ensure did not.
    restart_plugin_process(registry_, 7, 1, other_folder_, now_);
    PluginProcess* after = find_plugin_process(registry_, 7, 1);
    ASSERT_NE(after, nullptr);
    EXPECT_TRUE(before->closed());
    EXPECT_EQ(after->folder, other_folder_);
    EXPECT_EQ(after->spec, renamed);
    EXPECT_TRUE(after->busy);  // a restart asks for the first view
}

TEST_F(PluginProcessesTest, StopAndPruneEndThePluginProcess) {
    // The process id makes the marker unique, so the /proc scan cannot match the panel of another
    // test or another run.
    const std::string marker = "panel-stop-" + std::to_string(::getpid());
    started_panel(panel(marker));
    ASSERT_TRUE(process_with_argument_exists(marker));
    stop_plugin_process(registry_, 7, 1);
    EXPECT_EQ(find_plugin_process(registry_, 7, 1), nullptr);
    // The entry is gone as soon as the stop returns, the process a little later, hence the wait.
    EXPECT_TRUE(test::wait_until([&] { return !process_with_argument_exists(marker); }, 10s));

    // Pruning: a table of settings, each against a running (7, 1).
    struct Case {
        const char* what;
        std::function<void(std::vector<storage::Workspace>&)> change;
        bool kept;
    };
    // `kept` says whether the running process still fits the settings. The panel flag is no part
    // of the launch and leaves it running. A changed environment, command, argument order or
    // server name ends it, and so does a plugin or workspace that is disabled, removed or goes by
    // another id.
    const Case cases[] = {
        {"unchanged", [](auto&) {}, true},
        {"panel flag off", [](auto& w) { w[0].plugins[0].panel = false; }, true},
        {"disabled", [](auto& w) { w[0].plugins[0].enabled = false; }, false},
        {"env changed", [](auto& w) { w[0].plugins[0].server.env["X"] = "1"; }, false},
        {"command changed", [](auto& w) { w[0].plugins[0].server.command = "/bin/true"; }, false},
        {"args reordered",
         [](auto& w) {
             auto& args = w[0].plugins[0].server.args;
             std::reverse(args.begin(), args.end());
         },
         false},
        {"server renamed", [](auto& w) { w[0].plugins[0].server.name += "-renamed"; }, false},
        {"plugin removed", [](auto& w) { w[0].plugins.clear(); }, false},
        {"workspace removed", [](auto& w) { w.clear(); }, false},
        {"other workspace id", [](auto& w) { w[0].id = storage::WorkspaceId{8}; }, false},
    };
    for (const auto& c : cases) {
        // Begins each case with an empty registry, as a case that keeps its process would
        // otherwise hand it on to the next.
        settle();
        ensure_plugin_process(registry_, 7, 1, panel(), folder_, false, now_);
        // Has to come before the prune, which takes the entry out of the registry.
        track();
        // Settings that match the running (7, 1) in ids and server, so the one change made by the
        // case decides the outcome. The flags keep their defaults, and the "unchanged" row relies
        // on a plugin being enabled by default.
        std::vector<storage::Workspace> workspaces(1);
        workspaces[0].id = storage::WorkspaceId{7};
        workspaces[0].plugins.resize(1);
        workspaces[0].plugins[0].id = 1;
        workspaces[0].plugins[0].server = panel();
        c.change(workspaces);
        const auto removed = prune_stale_plugin_processes(registry_, workspaces);
        EXPECT_EQ(find_plugin_process(registry_, 7, 1) != nullptr, c.kept) << c.what;
        // Fatal, because the next check reads removed[0].
        ASSERT_EQ(removed.size(), c.kept ? 0u : 1u) << c.what;
        // The removed entry is handed back whole for the caller to stop.
        if (!c.kept) EXPECT_TRUE(removed[0].first == (PluginKey{7, 1}) && removed[0].second) << c.what;
    }
}

TEST_F(PluginProcessesTest, AutomaticRefreshCountsWholeSecondsWhileShown) {
    PluginProcess& process = started_panel(panel("panel-a", "5"));
    ASSERT_EQ(process.view->refresh_every, 5u);
    // The interval counts from the time stored with the view, so the limits below are built on it
    // and not on the real clock.
    const auto viewed = process.last_view_at;
    process.shown_at = viewed;

    // Neither condition for a refresh holds: 4.999 s is short of the 5 s interval, and the panel
    // was last shown more than 3 s ago.
    now_ = viewed + 4999ms;
    poll_plugin_processes(registry_, now_);
    EXPECT_FALSE(process.busy);
    // The panel was shown at `viewed`, so these two calls stand one millisecond apart on either
    // side of the limit: 3.000 s still counts as shown, 3.001 s does not.
    EXPECT_FALSE(any_refreshing_panel_in_view(registry_, viewed + 3001ms));
    EXPECT_TRUE(any_refreshing_panel_in_view(registry_, viewed + 3000ms));

    // Shown 3.001 s ago: no refresh even though it is due.
    now_ = viewed + 5s;
    process.shown_at = now_ - 3001ms;
    poll_plugin_processes(registry_, now_);
    EXPECT_FALSE(process.busy);

    // Shown exactly 3 s ago: refreshed.
    process.shown_at = now_ - 3s;
    poll_plugin_processes(registry_, now_);
    EXPECT_TRUE(process.busy);
    EXPECT_TRUE(process.auto_refresh);
    // The time is set when the request goes out, not when its answer arrives, so later polls at
    // the same now_ find nothing due.
    EXPECT_EQ(process.last_view_at, now_);
    // Nothing more is sent while it is outstanding.
    ASSERT_TRUE(poll_until([&] { return !process.busy; }));
    // The plugin counts its views, so a second refresh sent by mistake would show as "views 3".
    EXPECT_EQ(heading(process), "views 2");
}

TEST_F(PluginProcessesTest, FormEditsSurviveRefreshesUnlessThePluginChangesTheValue) {
    PluginProcess& process = started_panel(panel("panel-a", "1"));
    const std::string key = panel_form_key("f", "q");
    // Moves the clock 2 s on, past the 1 s interval, and marks the panel as shown at that moment,
    // so this poll sends the refresh. An assertion that fails in here leaves just the lambda; the
    // test body goes on.
    auto refresh = [&] {
        now_ += 2s;
        process.shown_at = now_;
        poll_plugin_processes(registry_, now_);
        ASSERT_TRUE(process.auto_refresh);
        ASSERT_TRUE(poll_until([&] { return !process.busy; }));
    };

    // Changes the value and leaves the seed at "first". The refresh brings "first" again, which
    // equals the seed, so the typed text stays.
    process.form_state[key] = "typed";
    refresh();
    EXPECT_EQ(process.form_state.at(key), "typed");

    // The plugin's own refresh keeps the edit too.
    EXPECT_EQ(call(process, "refresh").text, "asked");
    // call() does not poll, so the view from the plugin's own refresh cannot be counted in this
    // number, even if it has already arrived.
    const auto revision = process.revision;
    ASSERT_TRUE(poll_until([&] { return process.revision > revision; }));
    EXPECT_EQ(process.form_state.at(key), "typed");

    // A value the plugin changed replaces the edit.
    EXPECT_EQ(call(process, "set-seed", test::object_of({{"value", "second"}})).text, "ok");
    refresh();
    EXPECT_EQ(process.form_state.at(key), "second");

    // A user's request resets the form to the plugin's values.
    process.form_state[key] = "typed again";
    // The seed is "second" and the plugin sends "second" again, so an interval refresh would have
    // kept "typed again". It is the user's request that drops it.
    request_plugin_panel_view(process, panel_action_request("bump"));
    ASSERT_TRUE(poll_until([&] { return !process.busy; }));
    EXPECT_EQ(process.form_state.at(key), "second");
    // The fixture hands back the arguments of its last panel call: the action went out alone,
    // without the form's values.
    EXPECT_EQ(call(process, "last-arguments").text, R"({"action":"bump"})");
}

TEST_F(PluginProcessesTest, BusyUntilEveryRequestIsAnswered) {
    PluginProcess& process = started_panel(panel());
    // The delay sets the two answers apart, so that polling can catch the state after the first
    // and before the second.
    EXPECT_EQ(call(process, "set-delay", test::object_of({{"ms", 300}})).text, "ok");
    const auto revision = process.revision;
    request_plugin_panel_view(process, panel_action_request("one"));
    request_plugin_panel_view(process, panel_action_request("two"));
    ASSERT_TRUE(poll_until([&] { return process.revision == revision + 1; }));
    EXPECT_TRUE(process.busy);
    ASSERT_TRUE(poll_until([&] { return !process.busy; }));
    // Each answer adds one revision, and sending a request adds none.
    EXPECT_EQ(process.revision, revision + 2);
    EXPECT_EQ(heading(process), "views 3");

    // A failed panel call keeps the previous view.
    request_plugin_panel_view(process, panel_action_request("fail"));
    ASSERT_TRUE(poll_until([&] { return !process.busy; }));
    EXPECT_NE(process.error, "");
    EXPECT_EQ(heading(process), "views 3");
}

TEST_F(PluginProcessesTest, APluginThatDiesMidCallAnswersEveryCallOnce) {
    PluginProcess& process = started_panel(panel());
    auto dying = send_plugin_tool_call(process, "die", json::Object{});
    // Sent without waiting for the first answer, so this call is still pending when the plugin is
    // told to die.
    auto queued = send_plugin_tool_call(process, "echo", test::object_of({{"value", "late"}}));
    auto first = dying->take_for(30s);
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->failed);
    auto second = queued->take_for(30s);
    ASSERT_TRUE(second);
    // Either outcome is accepted for the queued call; what counts is that it gets an answer.
    EXPECT_TRUE(second->text == "echo late" || second->failed) << second->text;

    ASSERT_TRUE(poll_until([&] { return plugin_worker_ended(process); }));
    // The worker may end between a poll and the check after it, so one more poll collects what it
    // left behind.
    poll_plugin_processes(registry_, now_);
    EXPECT_EQ(process.error, kPluginExitedText);
    // Both answers were taken above, so an empty channel here means that neither call was answered
    // twice.
    EXPECT_FALSE(dying->try_take());
    EXPECT_FALSE(queued->try_take());

    // The third field is set here and left out for the unreadable answers further down, where the
    // tool did run: it marks a call that the plugin did not get to answer.
    EXPECT_EQ(call(process, "echo", test::object_of({{"value", "x"}})),
              (PluginToolAnswer{std::string(kPluginCallGoneText), true, true}));
    const auto revision = process.revision;
    open_plugin_panel_session(registry_, 7, 1, panel(), folder_, now_);  // has a view: nothing sent
    EXPECT_EQ(process.revision, revision);
    // Nothing can be sent to an ended worker, so the request sets the error at once, counts as one
    // change and leaves the entry idle.
    request_plugin_panel_view(process, {});
    EXPECT_EQ(process.error, kPluginGoneText);
    EXPECT_EQ(process.revision, revision + 1);
    EXPECT_FALSE(process.busy);

    // Retry starts it again.
    track();
    restart_plugin_process(registry_, 7, 1, folder_, now_);
    PluginProcess& again = *find_plugin_process(registry_, 7, 1);
    ASSERT_TRUE(poll_until([&] { return again.view.has_value(); }));
    EXPECT_EQ(again.error, "");
}

// An answer its client cannot read fails the call with why, not as a plugin
// gone before answering (the tool ran), and the call is not run again: one
// too deep leaves the plugin answering, one too long ends it.
TEST_F(PluginProcessesTest, AnUnreadableAnswerFailsItsCallWithWhy) {
    // The fixture is given this path and adds the name of each tool it runs to the file.
    const fs::path runs = folder_ / "runs";
    const storage::PluginServer spec{
        "unreadable", node_, {VANTORIL_SOURCE_DIR "/tests/features/plugins/fixtures/unreadable_plugin.js", runs.string()}, {}};
    PluginProcess& process = ensure_plugin_process(registry_, 7, 3, spec, folder_, false, now_);
    EXPECT_EQ(call(process, "deep"), (PluginToolAnswer{"The plugin sent a message nested more than 127 levels deep", true}));
    // An ordinary answer straight after the too deep one shows that the same plugin is still
    // serving.
    EXPECT_EQ(call(process, "echo", test::object_of({{"value", "next"}})), (PluginToolAnswer{"echo next", false}));
    EXPECT_EQ(call(process, "huge"), (PluginToolAnswer{"The plugin sent a frame over 4 MiB", true}));
    EXPECT_TRUE(poll_until([&] { return plugin_worker_ended(process); }));
    // One line for each run, in order: a call that was run again would appear twice.
    EXPECT_EQ(test::read_file(runs), "deep\necho\nhuge\n");
}

// A plugin that ends while answering its own refresh leaves that failure on
// the panel; the worker ends with it instead of adding its own exit text.
TEST_F(PluginProcessesTest, APluginThatDiesAnsweringItsOwnRefreshKeepsThatFailure) {
    PluginProcess& process = started_panel(panel());
    // Taken before the call, so it does not yet include the failure that the refresh will bring.
    const auto revision = process.revision;
    EXPECT_EQ(call(process, "die-on-refresh").text, "asked");
    ASSERT_TRUE(poll_until([&] { return plugin_worker_ended(process); }));
    poll_plugin_processes(registry_, now_);
    EXPECT_EQ(process.error, "The plugin exited: panel gone");
    // One step in all: the failed refresh counts once and the end of the worker adds nothing.
    EXPECT_EQ(process.revision, revision + 1);
    EXPECT_FALSE(process.busy);
    // A failure sets the error and leaves the last good view in place.
    EXPECT_EQ(heading(process), "views 1");
}

TEST_F(PluginProcessesTest, AStartFailureStaysOnThePanelWithoutTheStopText) {
    storage::PluginServer spec{"missing", "/nonexistent/plugin-command", {}, {}};
    PluginProcess& process = ensure_plugin_process(registry_, 3, 4, spec, folder_, true, now_);
    // Both conditions are needed: the worker can be seen to have ended before its failure has been
    // polled, and the entry stays busy until then.
    ASSERT_TRUE(poll_until([&] { return plugin_worker_ended(process) && !process.busy; }));
    EXPECT_NE(process.error, "");
    EXPECT_NE(process.error, kPluginStoppedText);
    EXPECT_FALSE(process.view);

    // An open after the failure sends nothing more.
    const auto revision = process.revision;
    // The panel has no view, but it does show an error, and that is enough to hold back the first
    // request.
    open_plugin_panel_session(registry_, 3, 4, spec, folder_, now_);
    EXPECT_EQ(process.revision, revision);

    storage::PluginServer no_folder = panel();
    // Another plugin id gives this start an entry of its own beside the failed one. The command is
    // good here, and the folder is what is missing.
    PluginProcess& lost = ensure_plugin_process(registry_, 3, 5, no_folder, folder_ / "gone", true, now_);
    ASSERT_TRUE(poll_until([&] { return plugin_worker_ended(lost) && !lost.busy; }));
    EXPECT_EQ(lost.error, "The workspace folder does not exist");
}

// The error box's text: an over-size answer ended the plugin, which it adds;
// a start failure stays as it is; an ended worker without an error stopped.
TEST(PanelErrorText, AnOverSizeAnswerSaysThePluginStopped) {
    const std::string stopped(kPluginStoppedText);
    const std::string frame(kPluginFrameTooLargeText);
    struct Case {
        std::string error;
        bool ended;
        std::string shown;
    } cases[] = {
        {frame, true, frame + "\n" + stopped},
        {frame, false, frame},
        {"", true, stopped},
        {"", false, ""},
        {"Could not start board: No such file or directory", true, "Could not start board: No such file or directory"},
        {std::string(kPluginExitedText), true, std::string(kPluginExitedText)},
        {stopped, true, stopped},
    };
    for (const Case& c : cases) EXPECT_EQ(panel_error_text(c.error, c.ended), c.shown) << c.error << " " << c.ended;
}

TEST(PanelFormState, ReconcileKeepsOnlyUnchangedSeeds) {
    View view;
    // The last value of each field is what the plugin sends. The form sits inside a column, so the
    // reconcile has to look for forms within containers.
    FormBlock form{"f", {Field{"a", "", "", "plugin-a"}, Field{"b", "", "", "new-b"}}, ""};
    view.blocks.push_back(Block{ColumnsBlock{{{Block{form}}}, {}}});
    // Field a was typed over and its seed still equals what the plugin sends. Field b's seed
    // "old-b" differs from the new "new-b". The third key belongs to a form that the view no
    // longer has.
    const std::map<std::string, std::string> old_state{
        {panel_form_key("f", "a"), "typed-a"},     {panel_form_seed_key("f", "a"), "plugin-a"},
        {panel_form_key("f", "b"), "typed-b"},     {panel_form_seed_key("f", "b"), "old-b"},
        {panel_form_key("gone", "x"), "dropped"},
    };
    // With true, edits may survive: a keeps "typed-a" because its seed matches, b takes "new-b" as
    // both value and seed, and gone/x disappears.
    const auto kept = reconcile_panel_form_state(old_state, view, true);
    EXPECT_EQ(kept, (std::map<std::string, std::string>{{panel_form_key("f", "a"), "typed-a"},
                                                         {panel_form_seed_key("f", "a"), "plugin-a"},
                                                         {panel_form_key("f", "b"), "new-b"},
                                                         {panel_form_seed_key("f", "b"), "new-b"}}));
    // With false even the unchanged seed does not save the edit, so "typed-a" gives way to
    // "plugin-a", as after a user's request.
    const auto reset = reconcile_panel_form_state(old_state, view, false);
    EXPECT_EQ(reset.at(panel_form_key("f", "a")), "plugin-a");
}

// An entry as the registry holds it, without a plugin behind it: its worker
// takes requests while `running`, and is gone otherwise.
std::unique_ptr<PluginProcess> bare_entry(const storage::PluginServer& spec, bool running) {
    auto process = std::make_unique<PluginProcess>();
    process->requests = std::make_shared<base::Channel<PluginRequest>>();
    process->replies = std::make_shared<base::Channel<PanelReply>>();
    process->tool_lists = std::make_shared<base::Channel<PluginCheckResult>>();
    process->spec = spec;
    // A closed request queue is how an ended worker looks from the entry.
    if (!running) process->requests->close();
    return process;
}

TEST(PanelOpen, TheFirstViewIsAskedForOnlyWhenThePanelHasNothingToShow) {
    const storage::PluginServer spec{"panel", "/bin/true", {}, {}};
    struct Case {
        const char* what;
        bool has_view, busy;
        std::string error;
        bool sent;
    };
    for (const Case& c : std::vector<Case>{{"nothing yet", false, false, "", true},
                                           {"showing a view", true, false, "", false},
                                           {"a request outstanding", false, true, "", false},
                                           {"an error shown", false, false, "Plugin exited", false}}) {
        PluginProcessRegistry registry;
        registry[PluginKey{7, 1}] = bare_entry(spec, true);
        PluginProcess& entry = *registry.at(PluginKey{7, 1});
        // An empty view is enough: what matters is that there is one, not what it holds.
        if (c.has_view) entry.view.emplace();
        entry.busy = c.busy;
        // Kept in step with `busy`, which stands for at least one request still unanswered.
        entry.outstanding = c.busy ? 1 : 0;
        entry.error = c.error;
        PluginProcess& opened = open_plugin_panel_session(registry, 7, 1, spec, "/tmp");
        // The spec equals the one in the entry, so opening must return that entry and not a
        // replacement.
        EXPECT_EQ(&opened, &entry) << c.what;
        // No worker takes requests out of the queue, so its size is the number sent.
        EXPECT_EQ(entry.requests->size(), c.sent ? 1u : 0u) << c.what;
        EXPECT_EQ(entry.busy, c.sent || c.busy) << c.what;
        // Asking for a view changes nothing on the panel, so the revision stays at its starting
        // value of 1.
        EXPECT_EQ(entry.revision, 1u) << c.what;
        EXPECT_EQ(entry.error, c.error) << c.what;
    }
}

TEST(PanelOpen, AnEndedWorkerShowsItsErrorOnceAndBlocksTheFirstView) {
    const storage::PluginServer spec{"panel", "/bin/true", {}, {}};
    PluginProcessRegistry registry;
    registry[PluginKey{7, 1}] = bare_entry(spec, false);
    PluginProcess& entry = *registry.at(PluginKey{7, 1});
    // The closed queue turns this open into an error: the text is set, the revision goes from 1 to
    // 2 and nothing is sent.
    open_plugin_panel_session(registry, 7, 1, spec, "/tmp");
    EXPECT_EQ(entry.error, kPluginGoneText);
    EXPECT_EQ(entry.revision, 2u);
    EXPECT_FALSE(entry.busy);
    open_plugin_panel_session(registry, 7, 1, spec, "/tmp");
    // The second open finds the error already there and leaves it, so repeated opens do not keep
    // raising the revision.
    EXPECT_EQ(entry.revision, 2u);
    EXPECT_EQ(registry.at(PluginKey{7, 1}).get(), &entry);
}

TEST(PanelRequest, AUsersRequestDuringAnIntervalRefreshIsTheUsersOwn) {
    PluginProcessRegistry registry;
    registry[PluginKey{7, 1}] = bare_entry(storage::PluginServer{"panel", "/bin/true", {}, {}}, true);
    PluginProcess& entry = *registry.at(PluginKey{7, 1});
    // These three fields together describe an interval refresh that has been sent and not yet
    // answered.
    entry.busy = true;
    entry.outstanding = 1;
    entry.auto_refresh = true;
    request_plugin_panel_view(entry, panel_action_request("bump"));
    // An interval refresh keeps the user's form edits while a user's request resets them, so the
    // flag has to give way once the user asks.
    EXPECT_FALSE(entry.auto_refresh);
    EXPECT_TRUE(entry.busy);
    // Two are outstanding but one is queued: the first was made up by setting the fields and did
    // not go through the queue.
    EXPECT_EQ(entry.outstanding, 2u);
    EXPECT_EQ(entry.requests->size(), 1u);

    // A worker gone while a request is out: the error, and the pending request stays.
    entry.requests->close();
    // The closed queue takes nothing, so the count of outstanding requests must not grow. `busy`
    // stays up for those already out, and the error makes the revision 2.
    request_plugin_panel_view(entry, {});
    EXPECT_EQ(entry.error, kPluginGoneText);
    EXPECT_TRUE(entry.busy);
    EXPECT_EQ(entry.revision, 2u);
}

TEST(ChangedPluginTools, EachNewListIsReportedOnceAndAFlagWithoutAListIsOnlyCleared) {
    PluginProcessRegistry registry;
    const storage::PluginServer spec{"panel", "/bin/true", {}, {}};
    // Inserted as 2, 1, 3 but expected back as 1, 2: the report follows the order of the keys.
    // Plugin 3 gets the flag below but no list.
    for (std::uint64_t plugin : {2u, 1u, 3u}) registry[PluginKey{7, plugin}] = bare_entry(spec, true);
    registry.at(PluginKey{7, 1})->tools = std::vector<storage::Tool>{storage::Tool{"one", "", json::Object{}}};
    // An empty list is still a list and is reported, unlike the absent one of plugin 3.
    registry.at(PluginKey{7, 2})->tools = std::vector<storage::Tool>{};
    for (auto& [key, process] : registry) process->tools_changed = true;
    const auto changed = collect_changed_plugin_tools(registry);
    ASSERT_EQ(changed.size(), 2u);
    EXPECT_EQ(changed[0].first, (PluginKey{7, 1}));
    ASSERT_EQ(changed[0].second.size(), 1u);
    EXPECT_EQ(changed[1].first, (PluginKey{7, 2}));
    EXPECT_TRUE(changed[1].second.empty());
    // The flag is cleared for plugin 3 as well, although it had nothing to report.
    for (const auto& [key, process] : registry) EXPECT_FALSE(process->tools_changed);
    EXPECT_TRUE(collect_changed_plugin_tools(registry).empty());
}

TEST(RefreshingPanels, OnlyAnIntervalViewShownWithinThreeSecondsKeepsTheWindowPainting) {
    const storage::PluginServer spec{"panel", "/bin/true", {}, {}};
    const PluginClock::time_point now = PluginClock::now();
    struct Entry {
        bool has_view;
        std::uint32_t refresh_every;
        // Subtracted from the one `now` that is also passed to the check, so "exactly 3 s ago" is
        // exact however long the test takes.
        std::chrono::milliseconds shown_ago;
    };
    const struct {
        const char* what;
        std::vector<Entry> entries;
        bool painting;
    } cases[] = {
        {"no entries", {}, false},
        {"no view", {{false, 5, 0ms}}, false},
        {"no interval", {{true, 0, 0ms}}, false},
        {"every 5 s, shown 2 s ago", {{true, 5, 2000ms}}, true},
        {"every 5 s, shown exactly 3 s ago", {{true, 5, 3000ms}}, true},
        {"every 5 s, shown 4 s ago", {{true, 5, 4000ms}}, false},
        {"a later entry in view", {{true, 0, 0ms}, {true, 5, 4000ms}, {true, 1, 1000ms}}, true},
    };
    for (const auto& c : cases) {
        PluginProcessRegistry registry;
        // Numbers follow the order of the row. In the last case the first entry has no interval
        // and the second was shown 4 s ago, so the search has to go on to the third.
        std::uint64_t plugin = 1;
        for (const Entry& e : c.entries) {
            auto entry = bare_entry(spec, true);
            // Without a view the row's interval is not used, so the 5 in the "no view" case has no
            // effect.
            if (e.has_view) {
                entry->view.emplace();
                entry->view->refresh_every = e.refresh_every;
            }
            entry->shown_at = now - e.shown_ago;
            registry[PluginKey{7, plugin++}] = std::move(entry);
        }
        EXPECT_EQ(any_refreshing_panel_in_view(registry, now), c.painting) << c.what;
    }
}

}  // namespace processes_test
}  // namespace
}  // namespace vantoril::plugins
