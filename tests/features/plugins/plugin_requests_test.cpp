/*
 * Runs plugin checks and tool calls against real Node child processes and tests how their answers
 * come back. A request either leaves a ticket in the pending list, which the fixture polls until
 * that ticket is answered, or gets its answer on the spot when the plugin still waits for
 * approval. The registry holds the running plugins by workspace and plugin id, while the workspace
 * settings decide which may start and which tool names they offer. Polling also writes check
 * results into those settings, so the order of polls and edits matters. Teardown ends the plugins
 * before the next test begins.
 */
#include "features/plugins/plugin_requests.h"

#include <filesystem>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "features/plugins/plugin_consent.h"
#include "json/writer.h"
#include "support/json_text.h"
#include "support/peers.h"
#include "support/run_program.h"
#include "support/wait.h"

namespace vantoril::plugins {
namespace {
namespace requests_test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// This process's children: (zombie, command line) each.
std::vector<std::pair<bool, std::string>> own_children() {
    std::vector<std::pair<bool, std::string>> out;
    const std::string self = std::to_string(::getpid());
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string stat = test::read_proc_file(entry.path().string() + "/stat");
        // The process name stands in parentheses and may itself contain spaces or parentheses, so
        // the fields are read from the last closing one. "812 (node) Z 400" gives state Z and
        // parent 400.
        const auto close = stat.rfind(')');
        // Entries of /proc that are not processes, or processes that ended during the scan, give
        // no usable stat text and are passed over. At least two characters must follow the ") ".
        if (close == std::string::npos || close + 4 > stat.size()) continue;
        std::istringstream rest(stat.substr(close + 2));
        std::string state, parent;
        rest >> state >> parent;
        if (parent != self) continue;
        std::string cmdline = test::read_proc_file(entry.path().string() + "/cmdline");
        // Arguments in cmdline each end in a NUL, so after this each ends in a space, the last one
        // too. A search for a final argument must therefore include the trailing space. A zombie's
        // command line is empty, which is why its state is returned separately.
        for (auto& c : cmdline)
            if (c == '\0') c = ' ';
        out.emplace_back(state == "Z", cmdline);
    }
    return out;
}

// The source directory is joined in as a literal at compile time, so the script is found whatever
// directory the tests run from.
std::string panel_script() { return VANTORIL_SOURCE_DIR "/tests/features/plugins/fixtures/panel_plugin.js"; }

// Fixture with one workspace, id 40, holding plugins alpha (id 1) and beta (id 2); their processes
// are looked up as {40, 1} and {40, 2}. Setup only describes the plugins: each test starts what it
// needs through a sync, a call or a check.
class PluginRequestsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal assertion here makes the test body be skipped, so no test runs without Node and
        // the protocol SDK.
        auto found = test::require_peer("node", test::PeerSource::System);
        ASSERT_TRUE(found);
        node_ = *found;
        ASSERT_TRUE(test::require_peer(test::npm_modules() + "/@modelcontextprotocol/sdk/package.json"));
        // The process id keeps test programs running side by side apart. Tests within one program
        // reuse the same folder, one after another.
        folder_ = fs::temp_directory_path() / ("plugin_requests_" + std::to_string(::getpid()));
        fs::create_directories(folder_);
        workspaces_.resize(1);
        workspaces_[0].id = storage::WorkspaceId{40};
        workspaces_[0].directory = folder_.string();
        workspaces_[0].plugins = {plugin(1, "alpha"), plugin(2, "beta")};
    }
    // Waits for every plugin to end, so that the next test starts alone.
    void TearDown() override {
        // The reply channels are shared pointers copied out before the registry is cleared, since
        // the entries that lead to them go with it. A closed channel is then the sign that the
        // plugin has ended.
        std::vector<std::shared_ptr<base::Channel<PanelReply>>> replies;
        for (const auto& [key, process] : registry_) replies.push_back(process->replies);
        registry_.clear();
        for (const auto& r : replies) EXPECT_TRUE(test::wait_until([&] { return r->closed(); }, 70s));
        // Passing an error code keeps a failed removal from throwing out of the teardown.
        std::error_code error;
        fs::remove_all(folder_, error);
    }

    storage::WorkspacePlugin plugin(std::uint64_t id, const std::string& name) {
        storage::WorkspacePlugin p;
        p.id = id;
        // The plugin's name is also the script's last argument, which lets a process be told by
        // the end of its command line.
        p.server = storage::PluginServer{name, node_, {panel_script(), name}, {{"NODE_PATH", test::npm_modules()}}};
        p.tools = {storage::Tool{"echo", "Echoes", {}}, storage::Tool{"die", "Ends", {}},
                   storage::Tool{std::string(kPanelToolName), "The panel", {}}};
        return p;
    }

    // Polls until the ticket is answered; no ticket is answered twice.
    PluginRequestAnswer answer_of(std::uint64_t ticket, bool* settings_changed = nullptr) {
        // One poll can bring answers for several tickets, so all are kept in answered_ and one
        // that came early is found there later. Tickets must not be reused within a test once
        // answered, because a second entry under the same number counts as a double answer.
        EXPECT_TRUE(test::wait_until(
            [&] {
                auto poll = poll_pending_plugin_requests(pending_, workspaces_);
                // The flag gathers over all polls and is never reset here; a caller that reuses it
                // sets it to false first.
                if (settings_changed) *settings_changed = *settings_changed || poll.settings_changed;
                for (auto& a : poll.answers) {
                    // The ticket is copied before the answer is moved into the map, as both the
                    // key and the failure message need it.
                    const auto t = a.ticket;
                    EXPECT_TRUE(answered_.emplace(t, std::move(a)).second) << "answered twice: " << t;
                }
                return answered_.count(ticket) > 0;
            },
            30s));
        for (const auto& r : pending_) EXPECT_NE(r.ticket, ticket);
        auto found = answered_.find(ticket);
        if (found == answered_.end()) return PluginRequestAnswer{ticket, false, true, "no answer", {}};
        return found->second;
    }
    // Returns whether the tool name was taken by some plugin. The answer must come later through
    // polling, so this helper does not suit calls that are answered at once.
    bool call(std::string_view tool, const json::Value& arguments, std::uint64_t ticket) {
        std::vector<PluginRequestAnswer> now;
        const bool taken =
            call_plugin_process_tool(registry_, pending_, workspaces_, 0, tool, arguments, ticket, now);
        EXPECT_TRUE(now.empty());
        return taken;
    }

    std::string node_;
    fs::path folder_;
    std::vector<storage::Workspace> workspaces_;
    PluginProcessRegistry registry_;
    PendingPluginRequests pending_;
    std::map<std::uint64_t, PluginRequestAnswer> answered_;
};

TEST_F(PluginRequestsTest, ChecksTurnTheTabOnAndStoreChangedTools) {
    auto& alpha = workspaces_[0].plugins[0];
    // With no tools stored, whatever the check finds differs from the settings and has to be
    // saved.
    alpha.tools.clear();
    spawn_plugin_check(pending_, 1, alpha, folder_, 40, true, json::Object{});
    bool changed = false;
    auto answer = answer_of(1, &changed);
    ASSERT_FALSE(answer.failed) << answer.text;
    EXPECT_TRUE(changed);
    EXPECT_TRUE(workspaces_[0].plugins[0].panel);
    EXPECT_FALSE(workspaces_[0].plugins[0].tools.empty());
    const std::string text = json::write_compact(answer.value);
    EXPECT_NE(text.find(R"("check":{"panel":true,"protocol":")"), std::string::npos) << text;
    EXPECT_NE(text.find(std::string(R"("note":")") + std::string(kCheckPanelNote) + R"(","tab":true})"),
              std::string::npos)
        << text;

    // The same tools again: nothing to save.
    spawn_plugin_check(pending_, 2, workspaces_[0].plugins[0], folder_, 40, true, json::Object{});
    changed = false;
    answer = answer_of(2, &changed);
    EXPECT_FALSE(changed);

    // Without the automatic tab the tab stays off and the short note is used.
    json::Object partial;
    // The members of this object come back in the answer, next to what the check adds: "plugin" is
    // still 2 below.
    partial.set("plugin", 2);
    spawn_plugin_check(pending_, 3, workspaces_[0].plugins[1], folder_, 40, false, partial);
    answer = answer_of(3);
    EXPECT_FALSE(workspaces_[0].plugins[1].panel);
    EXPECT_EQ(*answer.value.find("note"), json::Value(kCheckNote));
    EXPECT_EQ(*answer.value.find("plugin"), json::Value(2));
    EXPECT_EQ(*answer.value.find("tab"), json::Value(false));

    // A plugin removed meanwhile: "tab" false and nothing changes.
    spawn_plugin_check(pending_, 4, workspaces_[0].plugins[1], folder_, 40, true, json::Object{});
    // Removed after the check is started but before the first poll, so the result arrives for a
    // plugin the settings no longer hold.
    workspaces_[0].plugins.pop_back();
    changed = false;
    answer = answer_of(4, &changed);
    EXPECT_FALSE(changed);
    EXPECT_EQ(*answer.value.find("tab"), json::Value(false));

    // A plugin that does not start: the error and the note, not a failure.
    storage::WorkspacePlugin broken = plugin(9, "broken");
    broken.server.command = "/nonexistent/plugin";
    spawn_plugin_check(pending_, 5, broken, folder_, 40, true, json::Object{});
    answer = answer_of(5);
    EXPECT_FALSE(answer.failed);
    ASSERT_NE(answer.value.find("check_error"), nullptr);
    EXPECT_EQ(*answer.value.find("note"), json::Value(kCheckFailedNote));
}

TEST_F(PluginRequestsTest, NativeCallsReachThePluginByTheirOfferedNames) {
    const auto offered = collect_workspace_plugin_tools(workspaces_, 0);
    std::vector<std::string> names;
    // Both plugins have echo and die, so only the second one's get the "beta_" prefix. The panel
    // tool is stored for both yet offered for neither, and a workspace index out of range offers
    // nothing.
    for (const auto& t : offered) names.push_back(t.name);
    // The first plugin keeps its tools' names; the second's are qualified.
    EXPECT_EQ(names, (std::vector<std::string>{"echo", "die", "beta_echo", "beta_die"}));
    EXPECT_TRUE(collect_workspace_plugin_tools(workspaces_, 5).empty());

    // Only the offered spelling is routed: alpha's tool is "echo", so the qualified form is not
    // taken and leaves nothing pending.
    EXPECT_FALSE(call("alpha_echo", json::Object{}, 1));
    EXPECT_FALSE(call("alpha_polvane_panel", json::Object{}, 1));
    ASSERT_TRUE(call("beta_echo", test::object_of({{"value", "x"}}), 2));
    auto answer = answer_of(2);
    EXPECT_TRUE(answer.mcp_content);
    EXPECT_FALSE(answer.failed);
    EXPECT_EQ(answer.text, "echo x");
    EXPECT_EQ(json::write_compact(mcp_text_content(false, answer.text)),
              R"({"content":[{"text":"echo x","type":"text"}],"isError":false})");

    // A plugin that dies mid-call answers once; the next call starts it again.
    ASSERT_TRUE(call("beta_die", json::Value(json::Array{}), 3));
    answer = answer_of(3);
    EXPECT_TRUE(answer.failed);
    EXPECT_EQ(answer.text, "beta: the plugin stopped before answering") << "named by the plugin, not by beta_die";
    // The answer can arrive before the worker has ended. Waiting here makes the next call meet an
    // ended entry and so test the restart.
    ASSERT_TRUE(test::wait_until([&] { return plugin_worker_ended(*find_plugin_process(registry_, 40, 2)); }, 20s));
    // The restart drops the ended entry, whose worker has ended already.
    ASSERT_TRUE(call("beta_echo", test::object_of({{"value", "again"}}), 4));
    EXPECT_EQ(answer_of(4).text, "echo again");

    // Private and disabled plugins offer nothing to route.
    workspaces_[0].plugins[0].private_ = true;
    workspaces_[0].plugins[1].enabled = false;
    EXPECT_FALSE(call("echo", json::Object{}, 5));
    EXPECT_FALSE(call("beta_echo", json::Object{}, 5));
    EXPECT_TRUE(pending_.empty());
}

TEST_F(PluginRequestsTest, NativeCallsWithoutAnArgumentObjectSendAnEmptyOne) {
    workspaces_[0].plugins[0].tools.push_back(storage::Tool{"arguments", "Its own arguments", {}});
    const json::Value cases[] = {json::Value(json::Object{}), json::Value(json::Array{}), json::Value("text"),
                                 json::Value(nullptr)};
    // Every call takes a fresh ticket, 11 to 14 in the loop and 15 after it, since answered_ keeps
    // the earlier ones.
    std::uint64_t ticket = 10;
    for (const json::Value& arguments : cases) {
        ASSERT_TRUE(call("arguments", arguments, ++ticket)) << json::write_compact(arguments);
        const auto answer = answer_of(ticket);
        EXPECT_FALSE(answer.failed) << json::write_compact(arguments) << ": " << answer.text;
        EXPECT_EQ(answer.text, "{}") << json::write_compact(arguments);
    }
    // An object with members goes as it is.
    ASSERT_TRUE(call("arguments", test::object_of({{"value", "v"}}), ++ticket));
    EXPECT_EQ(answer_of(ticket).text, R"({"value":"v"})");
}

TEST_F(PluginRequestsTest, ToolCallsOfThePluginToolAnswerOnce) {
    sync_workspace_plugin_processes(registry_, workspaces_[0]);
    ASSERT_EQ(registry_.size(), 2u);
    // This reference is used to the end of the test, so alpha's entry must stay in the registry
    // even after its process has died.
    PluginProcess& alpha = *find_plugin_process(registry_, 40, 1);
    EXPECT_FALSE(alpha.busy);

    // Sent straight to the process, without the lookup by offered name. The answer is then an
    // object with the text and the tool, not the plain text a native call gives.
    pending_.push_back({1, PendingCall{"alpha", "echo", send_plugin_tool_call(alpha, "echo", test::object_of({{"value", "hi"}}))}});
    auto answer = answer_of(1);
    EXPECT_EQ(json::write_compact(answer.value), R"({"text":"echo hi","tool":"echo"})");

    pending_.push_back({2, PendingCall{"alpha", "nope", send_plugin_tool_call(alpha, "nope", json::Object{})}});
    answer = answer_of(2);
    EXPECT_TRUE(answer.failed);
    EXPECT_EQ(answer.text.rfind("alpha: ", 0), 0u) << "the plugin's name leads: " << answer.text;

    pending_.push_back({3, PendingCall{"alpha", "die", send_plugin_tool_call(alpha, "die", json::Object{})}});
    // Queued right behind the fatal call, so ticket 4 shows that a request the plugin never serves
    // is still answered.
    pending_.push_back({4, PendingCall{"alpha", "echo", send_plugin_tool_call(alpha, "echo", test::object_of({{"value", "x"}}))}});
    EXPECT_TRUE(answer_of(3).failed);
    // An ended worker means an ended plugin: it is reaped before its queues close.
    ASSERT_TRUE(test::wait_until([&] { return plugin_worker_ended(alpha); }, 20s));
    for (const auto& [zombie, cmdline] : own_children()) {
        EXPECT_FALSE(zombie) << "an unreaped child";
        // Matches the script's last argument with the space put in for its NUL. Beta may still be
        // running and does not count.
        EXPECT_FALSE(cmdline.ends_with(" alpha ")) << cmdline;
    }
    answer = answer_of(4);
    EXPECT_TRUE(answer.failed);
    // Queued behind the fatal call it is refused, or it fails writing to the plugin.
    EXPECT_EQ(answer.text.rfind("alpha: ", 0), 0u) << answer.text;
}

// What the sync starts, by plugin: a change of it (an import, an enabled or
// approved plugin, a changed launch) is what runs the sync again.
TEST(SharedPluginLaunches, OnlyTheLaunchesTheSyncStarts) {
    storage::Workspace workspace;
    // The returned reference points into the vector and the next add may move its elements, so it
    // is used only within the same statement.
    auto add = [&](std::uint64_t id, std::string name, std::string command) -> storage::WorkspacePlugin& {
        storage::WorkspacePlugin& p = workspace.plugins.emplace_back();
        p.id = id;
        p.server = {std::move(name), std::move(command), {}, {}};
        return p;
    };
    add(1, "shared", "node");
    add(2, "own", "node").private_ = true;
    add(3, "off", "node").enabled = false;
    add(4, "page", "").url = "https://example.test/";
    require_plugin_approval(add(5, "waits", "node"));
    using Launches = std::vector<std::pair<std::uint64_t, storage::PluginServer>>;
    EXPECT_EQ(collect_enabled_plugin_launch_specs(workspace), (Launches{{1, workspace.plugins[0].server}}));
    workspace.plugins[2].enabled = true;
    approve_plugin_launch(workspace.plugins[4]);
    // Plugins 3 and 5 join in the order they are stored. Plugin 2 stays out as private and plugin
    // 4 as one with a URL.
    EXPECT_EQ(collect_enabled_plugin_launch_specs(workspace), (Launches{{1, workspace.plugins[0].server},
                                                           {3, workspace.plugins[2].server},
                                                           {5, workspace.plugins[4].server}}));
}

TEST_F(PluginRequestsTest, APluginWaitingForApprovalDoesNotStart) {
    require_plugin_approval(workspaces_[0].plugins[1]);
    sync_workspace_plugin_processes(registry_, workspaces_[0]);
    EXPECT_NE(find_plugin_process(registry_, 40, 1), nullptr);
    EXPECT_EQ(find_plugin_process(registry_, 40, 2), nullptr);

    std::vector<PluginRequestAnswer> now;
    // Called directly because this answer comes at once in the last argument, which the fixture's
    // helper would report as a failure. The name still counts as taken, though no process is
    // started.
    ASSERT_TRUE(call_plugin_process_tool(registry_, pending_, workspaces_, 0, "beta_echo", json::Object{}, 1, now));
    ASSERT_EQ(now.size(), 1u);
    EXPECT_TRUE(now[0].failed);
    EXPECT_EQ(now[0].text, kPluginAwaitingApprovalText);
    EXPECT_EQ(find_plugin_process(registry_, 40, 2), nullptr);

    spawn_plugin_check(pending_, 2, workspaces_[0].plugins[1], folder_, 40, true, json::Object{});
    auto answer = answer_of(2);
    EXPECT_EQ(json::write_compact(answer.value),
              std::string(R"({"note":")") + std::string(kPluginAwaitingApprovalText) +
                  R"(","waiting_for_approval":true})");

    // Approved, it starts; a launch changed afterwards stops it at the next prune.
    approve_plugin_launch(workspaces_[0].plugins[1]);
    sync_workspace_plugin_processes(registry_, workspaces_[0]);
    ASSERT_NE(find_plugin_process(registry_, 40, 2), nullptr);
    // Taken before the stop, which drops the registry entry; the channel is what then shows that
    // the process has ended.
    auto replies = find_plugin_process(registry_, 40, 2)->replies;
    workspaces_[0].plugins[1].approved_launch = std::string(kLaunchNotApproved);
    // Only beta's key is returned: alpha's launch is unchanged, so it keeps running.
    EXPECT_EQ(stop_workspace_plugin_processes(registry_, workspaces_), (std::vector<PluginKey>{{40, 2}}));
    EXPECT_TRUE(test::wait_until([&] { return replies->closed(); }, 70s));
}

}  // namespace requests_test
}  // namespace
}  // namespace vantoril::plugins
