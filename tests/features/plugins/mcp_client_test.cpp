/*
 * Checks the plugin client from both ends: whole conversations with real node processes, and the
 * small functions that read output lines, build the environment and find programs. A conversation
 * test describes a server, starts a client in a fresh workspace folder, sends calls one after
 * another and compares the exact texts that come back, since those texts are part of what is
 * tested. Order matters within a test: request ids, kept notifications and time-outs that are
 * still unanswered carry over from one call to the next on the same client. The tests at the end
 * start no process and run tables of cases.
 */
#include "features/plugins/mcp_client.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "base/utf8.h"
#include "features/plugins/mcp_client_environment.h"
#include "features/plugins/mcp_client_stdio.h"
#include "platform/environment.h"
#include "support/files.h"
#include "support/json_text.h"
#include "support/peers.h"
#include "support/run_program.h"
#include "support/wait.h"

namespace vantoril::plugins {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Every step of a test plugin gets this long: generous, but bounded.
constexpr PluginTimeout kStep = 20s;

std::string everything_script() {
    return test::npm_modules() + "/@modelcontextprotocol/server-everything/dist/index.js";
}
// The source folder macro is a string literal joined to the path at compile time, so the scripts
// are found whatever folder the tests run from.
std::string fixture_script() { return VANTORIL_SOURCE_DIR "/tests/features/plugins/fixtures/fixture_plugin.js"; }
std::string unreadable_script() { return VANTORIL_SOURCE_DIR "/tests/features/plugins/fixtures/unreadable_plugin.js"; }

// Looks for the argument in the command line of each entry of /proc, so it finds a process whose
// id the test never learned. It matches any part of a command line, which is why callers build a
// marker from their own process id: parallel runs then don't see each other's plugins. When /proc
// cannot be opened the loop has no entries and the answer is false.
bool process_with_argument_exists(const std::string& argument) {
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/proc", error)) {
        const std::string cmdline = test::read_proc_file(entry.path().string() + "/cmdline");
        if (cmdline.find(argument) != std::string::npos) return true;
    }
    return false;
}

// GoogleTest builds a new fixture object for each test, so no test sees another's workspace folder
// or list of runs. The client is a local of the test body and goes before the fixture's members,
// so the folder outlives it.
class McpClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp keeps the test body from running, so the tests can use `node_`
        // without checking it again.
        auto found = test::require_peer("node", test::PeerSource::System);
        ASSERT_TRUE(found);
        node_ = *found;
    }

    // The reference server, run by node.
    std::optional<storage::PluginServer> everything() {
        // An empty optional means the server is not installed. Each caller returns on it before
        // starting anything, so the optional must be checked before it is dereferenced.
        if (!test::require_peer(everything_script())) return std::nullopt;
        return storage::PluginServer{"everything", node_, {everything_script(), "stdio"}, {}};
    }
    // The SDK fixture of this folder; the SDK comes through NODE_PATH.
    std::optional<storage::PluginServer> fixture() {
        if (!test::require_peer(test::npm_modules() + "/@modelcontextprotocol/sdk/package.json")) return std::nullopt;
        return storage::PluginServer{"fixture", node_, {fixture_script()}, {{"NODE_PATH", test::npm_modules()}}};
    }
    // The hand-written plugin whose answers can be unreadable; it notes each
    // tool it runs in `runs_file()`.
    storage::PluginServer unreadable(std::vector<std::string> extra = {}) {
        // The runs file is the script's first argument and the extra words follow it; a word such
        // as "deep-list" therefore has to come after the path.
        std::vector<std::string> args{unreadable_script(), runs_file()};
        args.insert(args.end(), extra.begin(), extra.end());
        return storage::PluginServer{"unreadable", node_, std::move(args), {}};
    }
    std::string runs_file() const { return (fs::path(workspace_.path()) / "runs").string(); }
    // A missing file reads as an empty text, so "no tool ran" can be compared like any other list
    // of runs.
    std::string runs() const { return fs::exists(runs_file()) ? test::read_file(runs_file()) : std::string(); }

    // A plugin that is only a node script, for starts that go wrong.
    storage::PluginServer inline_script(const std::string& script, const std::string& marker = "inline") {
        // node takes the text after -e as its program and passes the rest on as arguments. The
        // marker has no effect on the script, but it shows in the process's command line, where
        // process_with_argument_exists can find it.
        return storage::PluginServer{"inline", node_, {"-e", script, marker}, {}};
    }

    // Kills the plugin from outside, as a crash would, and waits until the
    // client sees that it has ended.
    static void kill_from_outside(PluginClient& client) {
        // The signal works on its own time, so a call made right after it could still find the
        // plugin alive; the wait below removes that race. An ASSERT that fails here leaves this
        // helper but not the test that called it, which runs on with the failure recorded.
        ASSERT_EQ(::kill(client.process_id(), SIGKILL), 0);
        ASSERT_TRUE(test::wait_until([&] { return !plugin_client_is_running(client); }, 10s));
    }

    std::string node_;
    // Serves as the plugin's working folder and also holds the files that tests write, such as the
    // runs file.
    test::TempDir workspace_;
};

TEST_F(McpClientTest, ReferenceServerHandshakeListsAndCallsTools) {
    auto server = everything();
    if (!server) return;
    auto client = start_plugin_client(*server, workspace_.path(), {}, kStep);
    ASSERT_TRUE(client) << client.error();
    EXPECT_FALSE(client->server_name().empty());
    EXPECT_FALSE(client->server_version().empty());
    EXPECT_EQ(client->protocol_version(), "2025-06-18");

    auto tools = list_plugin_tools(*client, kStep);
    ASSERT_TRUE(tools) << tools.error();
    // Gives the end iterator for a name that is not listed. That is why "echo" is checked with
    // ASSERT before its fields are read, while the tools that are merely looked for make do with
    // EXPECT.
    auto named = [&](std::string_view name) {
        return std::find_if(tools->begin(), tools->end(), [&](const storage::Tool& t) { return t.name == name; });
    };
    ASSERT_NE(named("echo"), tools->end());
    EXPECT_EQ(named("echo")->description, "Echoes back the input string");
    EXPECT_EQ(test::at(named("echo")->input_schema, {"properties", "message", "type"}), json::Value("string"));
    EXPECT_NE(named("get-sum"), tools->end());
    EXPECT_NE(named("trigger-long-running-operation"), tools->end());

    auto echoed = call_plugin_tool(*client, "echo", test::object_of({{"message", "hello plugin"}}), kStep);
    ASSERT_TRUE(echoed) << echoed.error();
    EXPECT_EQ(*echoed, "Echo: hello plugin");

    auto sum = call_plugin_tool(*client, "get-sum", test::object_of({{"a", 2}, {"b", 3}}), kStep);
    ASSERT_TRUE(sum) << sum.error();
    EXPECT_EQ(*sum, "The sum of 2 and 3 is 5.");

    // The server answers an unknown tool with a result marked as an error.
    auto unknown = call_plugin_tool(*client, "no-such-tool", json::Object(), kStep);
    ASSERT_FALSE(unknown);
    EXPECT_NE(unknown.error().find("no-such-tool"), std::string::npos) << unknown.error();
    EXPECT_TRUE(plugin_client_is_running(*client));
}

TEST_F(McpClientTest, CheckStartsListsAndStops) {
    auto server = everything();
    if (!server) return;
    // The check gives back no process id, so a unique argument is the one handle the test has on
    // the process.
    const std::string marker = "checked-plugin-" + std::to_string(::getpid());
    server->args.push_back(marker);  // the server reads only its first argument
    auto check = check_plugin_server(*server, workspace_.path(), kStep);
    ASSERT_TRUE(check) << check.error();
    EXPECT_EQ(check->protocol_version, "2025-06-18");
    ASSERT_FALSE(check->tools.empty());
    const json::Value summary = summarize_check_tools(check->tools);
    ASSERT_EQ(summary.as_array().size(), check->tools.size());
    // Comparing with a whole object also pins what is left out: an entry has a name and a
    // description, and no input schema.
    EXPECT_EQ(summary.as_array()[0],
              test::object_of({{"description", check->tools[0].description}, {"name", check->tools[0].name}}));
    // Checked straight after the check has returned, with no waiting: the plugin must be gone by
    // then, not some time later.
    EXPECT_FALSE(process_with_argument_exists(marker));
}

TEST_F(McpClientTest, UnansweredCallTimesOutAndItsLateAnswerIsDropped) {
    auto server = everything();
    if (!server) return;
    auto client = start_plugin_client(*server, workspace_.path(), {}, kStep);
    ASSERT_TRUE(client) << client.error();

    // The time-out's whole seconds name it.
    auto slow = call_plugin_tool(*client, "trigger-long-running-operation", test::object_of({{"duration", 2}, {"steps", 1}}),
                                 1500ms);
    ASSERT_FALSE(slow);
    EXPECT_EQ(slow.error(), "The plugin did not answer tools/call within 1 s");

    // The next call waits past the first one's late answer and takes only its own.
    auto next = call_plugin_tool(*client, "trigger-long-running-operation", test::object_of({{"duration", 3}, {"steps", 1}}),
                                 kStep);
    ASSERT_TRUE(next) << next.error();
    EXPECT_EQ(*next, "Long running operation completed. Duration: 3 seconds, Steps: 1.");
    EXPECT_TRUE(plugin_client_is_running(*client));
}

TEST_F(McpClientTest, KilledServerReportsItsExitWithItsStandardError) {
    auto server = everything();
    if (!server) return;
    auto client = start_plugin_client(*server, workspace_.path(), {}, kStep);
    ASSERT_TRUE(client) << client.error();
    kill_from_outside(*client);

    // Asking twice shows that the report is kept: the first failure must not use up the standard
    // error text that the second one quotes.
    for (int attempt = 0; attempt < 2; ++attempt) {
        auto echoed = call_plugin_tool(*client, "echo", test::object_of({{"message", "anyone?"}}), kStep);
        ASSERT_FALSE(echoed);
        EXPECT_TRUE(echoed.error().starts_with("The plugin exited: ")) << echoed.error();
        EXPECT_NE(echoed.error().find("Starting default (STDIO) server..."), std::string::npos) << echoed.error();
    }
    EXPECT_FALSE(plugin_client_is_running(*client));
}

TEST_F(McpClientTest, ReferenceServerAnswerOverFourMiBEndsTheReader) {
    auto server = everything();
    if (!server) return;
    auto client = start_plugin_client(*server, workspace_.path(), {}, kStep);
    ASSERT_TRUE(client) << client.error();

    // The echo has to carry 4200000 characters back, which is 5696 more than the 4194304 bytes of
    // 4 MiB before any JSON is added around them. The request is just as long, yet the error
    // speaks of what the plugin sent: the limit is on what the client reads.
    auto echoed = call_plugin_tool(*client, "echo", test::object_of({{"message", std::string(4200000, 'x')}}), kStep);
    ASSERT_FALSE(echoed);
    EXPECT_EQ(echoed.error(), "The plugin sent a frame over 4 MiB");
    // A frame over the limit ends the client for good, unlike a line of ordinary length that
    // cannot be read, which costs no more than the call waiting for it.
    EXPECT_FALSE(plugin_client_is_running(*client));
    // Later requests fail at once with the same text.
    auto again = call_plugin_tool(*client, "echo", test::object_of({{"message", "short"}}), kStep);
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error(), "The plugin sent a frame over 4 MiB");
}

TEST_F(McpClientTest, LineOfExactlyFourMiBIsTakenAndOneByteMoreIsNot) {
    auto server = fixture();
    if (!server) return;
    auto client = start_plugin_client(*server, workspace_.path(), {}, kStep);
    ASSERT_TRUE(client) << client.error();

    // 4194304 is 4 * 1024 * 1024, the last length that is taken. The padded line is a notification
    // of its own, so the short answer "padded" shows that reading went on properly after it, and
    // the drain shows that the long line was kept and not skipped.
    auto padded = call_plugin_tool(*client, "pad-line", test::object_of({{"bytes", 4194304}}), kStep);
    ASSERT_TRUE(padded) << padded.error();
    EXPECT_EQ(*padded, "padded");
    auto notifications = drain_plugin_notifications(*client);
    ASSERT_EQ(notifications.size(), 1u);
    EXPECT_EQ(test::at(notifications[0], {"method"}), json::Value("notifications/fixture/pad"));

    // One byte more, 4194305, must fail. Together the two calls catch a limit that is off by one
    // in either direction.
    auto over = call_plugin_tool(*client, "pad-line", test::object_of({{"bytes", 4194305}}), kStep);
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error(), "The plugin sent a frame over 4 MiB");
}

TEST_F(McpClientTest, HandshakeIdsArgumentsAndFolder) {
    auto server = fixture();
    if (!server) return;
    // Arguments reach the program as they are: no shell splits or expands them.
    server->args.insert(server->args.end(), {"two words", "$HOME; touch pwned", "*"});
    auto client = start_plugin_client(*server, workspace_.path(), {}, kStep);
    ASSERT_TRUE(client) << client.error();
    EXPECT_EQ(client->server_name(), "fixture-plugin");
    EXPECT_EQ(client->server_version(), "1.2.3");
    EXPECT_EQ(client->protocol_version(), "2025-06-18");

    auto first = call_plugin_tool(*client, "process-info", json::Object(), kStep);
    ASSERT_TRUE(first) << first.error();
    const json::Value info = test::parse_json(*first);
    EXPECT_EQ(test::at(info, {"argv"}), json::Value(json::Array{"two words", "$HOME; touch pwned", "*"}));
    // The folder is made canonical first because a process reports its working folder with
    // symbolic links resolved, while the temporary path may run through one.
    EXPECT_EQ(fs::path(std::string(test::at(info, {"cwd"}).as_string())), fs::canonical(workspace_.path()));
    // "initialize" was request 1, so the first call is 2.
    EXPECT_EQ(test::at(info, {"requestId"}), json::Value(2));
    // The whole object is compared, so this test has to change together with the name or version
    // that the client announces.
    EXPECT_EQ(test::at(info, {"client"}),
              test::object_of({{"name", "brinmarsh_quarryden"}, {"version", "0.1.4"}}));
    EXPECT_EQ(test::at(info, {"capabilities"}), json::Value(json::Object()));
    EXPECT_EQ(test::at(info, {"initialized"}), json::Value(true));
    // If a shell had run the second argument, touch would have left this file in the plugin's
    // working folder.
    EXPECT_FALSE(fs::exists(fs::path(workspace_.path()) / "pwned"));

    auto second = call_plugin_tool(*client, "process-info", json::Object(), kStep);
    ASSERT_TRUE(second) << second.error();
    // Ids go up by one for each request. The "initialized" message between the handshake and the
    // first call takes none, or the calls would not be 2 and 3.
    EXPECT_EQ(test::at(test::parse_json(*second), {"requestId"}), json::Value(3));
}

TEST_F(McpClientTest, PluginSeesOnlyAllowedVariablesThenItsOwnThenTheCallers) {
    auto server = everything();
    if (!server) return;
    const std::string secret = "s3cret-value-that-must-stay-home";
    // Two of these variables must not reach the plugin and two must, by their prefix. They are set
    // in the test's own process, as that is the environment a plugin could inherit from.
    test::ScopedEnv env{{"VANTORIL_PLUGIN_TEST_SECRET", secret.c_str()},
                        {"OPENAI_API_KEY", secret.c_str()},
                        {"LC_VANTORIL_TEST", "lc-kept"},
                        {"XDG_VANTORIL_TEST", "xdg-kept"}};
    server->command = "node";  // a bare name is looked up on PATH
    // SHARED is set here and again by the caller below, with different values, so the value the
    // plugin sees tells which of the two wins.
    server->env = {{"PLUGIN_SETTING", "from-plugin"}, {"SHARED", "from-plugin"}};
    const platform::VariableList extra = {{"SHARED", "from-caller"}, {"BRINMARSH_QUARRYDEN_ENDPOINT", "127.0.0.1:9"}};
    auto client = start_plugin_client(*server, workspace_.path(), extra, kStep);
    ASSERT_TRUE(client) << client.error();

    auto listed = call_plugin_tool(*client, "get-env", json::Object(), kStep);
    ASSERT_TRUE(listed) << listed.error();
    const json::Value seen = test::parse_json(*listed);
    ASSERT_TRUE(seen.is_object()) << *listed;
    // Searches the whole answer for the value, so it would be noticed under any variable name, not
    // just under the two checked next.
    EXPECT_EQ(listed->find(secret), std::string::npos) << *listed;
    EXPECT_EQ(seen.find("VANTORIL_PLUGIN_TEST_SECRET"), nullptr);
    EXPECT_EQ(seen.find("OPENAI_API_KEY"), nullptr);
    EXPECT_EQ(test::at(seen, {"PATH"}), json::Value(*platform::get_env("PATH")));
    EXPECT_EQ(test::at(seen, {"LC_VANTORIL_TEST"}), json::Value("lc-kept"));
    EXPECT_EQ(test::at(seen, {"XDG_VANTORIL_TEST"}), json::Value("xdg-kept"));
    EXPECT_EQ(test::at(seen, {"PLUGIN_SETTING"}), json::Value("from-plugin"));
    EXPECT_EQ(test::at(seen, {"SHARED"}), json::Value("from-caller"));
    EXPECT_EQ(test::at(seen, {"BRINMARSH_QUARRYDEN_ENDPOINT"}), json::Value("127.0.0.1:9"));
    // The checks above look for known names. This loop turns the question round: each variable the
    // plugin sees must be one the test gave it or one on the inherited list, so a stray variable
    // fails the test too.
    for (const auto& [name, value] : seen.as_object()) {
        const bool given = name == "PLUGIN_SETTING" || name == "SHARED" || name == "BRINMARSH_QUARRYDEN_ENDPOINT";
        EXPECT_TRUE(given || is_plugin_inherited_variable(name)) << name;
    }

    // What the system holds for the process says the same.
    const std::string environ = test::read_proc_file("/proc/" + std::to_string(client->process_id()) + "/environ");
    // An empty text would pass the search below for nothing, so it has to be ruled out first.
    ASSERT_FALSE(environ.empty());
    EXPECT_EQ(environ.find(secret), std::string::npos);
    // The entries in environ end with a zero byte. The explicit length of 19 is 7 for "SHARED=",
    // 11 for "from-caller" and 1 for that byte; without it the string would stop at the zero and a
    // longer value would match as well.
    EXPECT_NE(environ.find(std::string("SHARED=from-caller\0", 19)), std::string::npos);
}

TEST_F(McpClientTest, NotificationsAreKeptForTheNextDrain) {
    auto server = fixture();
    if (!server) return;
    auto client = start_plugin_client(*server, workspace_.path(), {}, kStep);
    ASSERT_TRUE(client) << client.error();

    // The changed tool list comes before the call's answer and waits for a drain.
    auto added = call_plugin_tool(*client, "add-tool", test::object_of({{"name", "late-tool"}}), kStep);
    ASSERT_TRUE(added) << added.error();
    auto notifications = drain_plugin_notifications(*client);
    ASSERT_EQ(notifications.size(), 1u);
    EXPECT_EQ(test::at(notifications[0], {"method"}), json::Value("notifications/tools/list_changed"));
    // A drain hands the notifications over and forgets them, so a second one straight after must
    // be empty.
    EXPECT_TRUE(drain_plugin_notifications(*client).empty());
    auto tools = list_plugin_tools(*client, kStep);
    ASSERT_TRUE(tools) << tools.error();
    EXPECT_TRUE(std::any_of(tools->begin(), tools->end(), [](const storage::Tool& t) { return t.name == "late-tool"; }));

    // A refresh asked for during a call, then one asked for while the client is idle.
    auto asked = call_plugin_tool(*client, "refresh", json::Object(), kStep);
    ASSERT_TRUE(asked) << asked.error();
    EXPECT_TRUE(take_plugin_refresh_request(*client));
    // Taking the request clears it, so one request leads to one refresh.
    EXPECT_FALSE(take_plugin_refresh_request(*client));
    auto later = call_plugin_tool(*client, "refresh-later", json::Object(), kStep);
    ASSERT_TRUE(later) << later.error();
    // Nothing is being called now, so the repeated take is what lets the client notice the
    // request. The call that comes true has used the request up.
    EXPECT_TRUE(test::wait_until([&] { return take_plugin_refresh_request(*client); }, 10s));

    // Lines that are not messages are passed over.
    auto logged = call_plugin_tool(*client, "write-stdout", test::object_of({{"text", "a log line, not JSON\n\n   \n"}}), kStep);
    ASSERT_TRUE(logged) << logged.error();
    EXPECT_EQ(*logged, "written");
    EXPECT_TRUE(plugin_client_is_running(*client));
}

TEST_F(McpClientTest, RequestOfThePluginIsRefused) {
    auto server = fixture();
    if (!server) return;
    auto client = start_plugin_client(*server, workspace_.path(), {}, kStep);
    ASSERT_TRUE(client) << client.error();
    // The tool's answer quotes the reply to its own request, so the client must reply while it
    // waits for this call; if it put that off, each side would wait for the other until the
    // time-out. -32601 is the JSON-RPC code for an unknown method.
    auto answer = call_plugin_tool(*client, "ask-client", json::Object(), kStep);
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_TRUE(answer->starts_with("-32601 ")) << *answer;
    EXPECT_NE(answer->find("Quarryden does not serve this request"), std::string::npos) << *answer;
}

// A keep-alive ping of the plugin gets an empty result, whether a request of
// ours waits or the client is idle and only drains.
TEST_F(McpClientTest, PingOfThePluginIsAnswered) {
    auto server = fixture();
    if (!server) return;
    auto client = start_plugin_client(*server, workspace_.path(), {}, kStep);
    ASSERT_TRUE(client) << client.error();
    auto waiting = call_plugin_tool(*client, "ping-client", json::Object(), kStep);
    ASSERT_TRUE(waiting) << waiting.error();
    EXPECT_EQ(*waiting, "answered {}");

    auto later = call_plugin_tool(*client, "ping-later", json::Object(), kStep);
    ASSERT_TRUE(later) << later.error();
    std::optional<json::Value> pinged;
    EXPECT_TRUE(test::wait_until(
        [&] {
            // A drain gives each notification once, so the wanted one is moved into `pinged`
            // during the round that finds it. Draining is also what makes the idle client read the
            // ping and answer it.
            for (auto& notification : drain_plugin_notifications(*client))
                if (test::at(notification, {"method"}) == json::Value("notifications/fixture/pinged"))
                    pinged = std::move(notification);
            return pinged.has_value();
        },
        10s));
    // The wait above records a failure but lets the test go on, so this line guards the
    // dereference that follows.
    ASSERT_TRUE(pinged);
    EXPECT_EQ(test::at(*pinged, {"params", "outcome"}), json::Value("answered {}"));
    EXPECT_TRUE(plugin_client_is_running(*client));
}

TEST_F(McpClientTest, ToolTextsAndReportedErrors) {
    auto server = fixture();
    if (!server) return;
    auto client = start_plugin_client(*server, workspace_.path(), {}, kStep);
    ASSERT_TRUE(client) << client.error();
    auto mixed = call_plugin_tool(*client, "mixed-content", json::Object(), kStep);
    ASSERT_TRUE(mixed) << mixed.error();
    // The text parts of an answer are joined with a single newline, with none at the end.
    EXPECT_EQ(*mixed, "first\nsecond");
    auto quiet = call_plugin_tool(*client, "fail-quietly", json::Object(), kStep);
    ASSERT_FALSE(quiet);
    // With no words of its own from the tool, the failed call gets this fixed text, so the error
    // is never empty here.
    EXPECT_EQ(quiet.error(), "The tool reported an error");
    // A JSON-RPC error names the method.
    auto unknown = plugin_request(*client, "no/such/method", json::Object(), kStep);
    ASSERT_FALSE(unknown);
    EXPECT_TRUE(unknown.error().starts_with("no/such/method: ")) << unknown.error();
}

TEST_F(McpClientTest, StandardErrorFloodKeepsThePluginRunningAndItsTailBounded) {
    auto server = fixture();
    if (!server) return;
    auto client = start_plugin_client(*server, workspace_.path(), {}, kStep);
    ASSERT_TRUE(client) << client.error();
    // A pipe holds a limited amount, and a writer blocks once it is full. If nobody read standard
    // error while the call waits, the plugin would hang in the middle of the flood and never
    // answer.
    auto flooded = call_plugin_tool(*client, "flood-stderr", test::object_of({{"lines", 10000}}), kStep);
    ASSERT_TRUE(flooded) << flooded.error();
    auto info = call_plugin_tool(*client, "process-info", json::Object(), kStep);
    ASSERT_TRUE(info) << info.error();

    kill_from_outside(*client);
    auto after = call_plugin_tool(*client, "process-info", json::Object(), kStep);
    ASSERT_FALSE(after);
    const std::string prefix = "The plugin exited: ";
    ASSERT_TRUE(after.error().starts_with(prefix)) << after.error().substr(0, 200);
    const std::string tail = after.error().substr(prefix.size());
    EXPECT_LE(tail.size(), plugin_stderr_tail_limit);
    // The tail should be nearly full after so much output. The 64 bytes of slack leave room for a
    // character cut at the front and for the line end missing from the report.
    EXPECT_GT(tail.size(), plugin_stderr_tail_limit - 64);
    EXPECT_TRUE(base::is_valid_utf8(tail));
    EXPECT_TRUE(tail.ends_with("last line €")) << tail.substr(tail.size() - std::min<std::size_t>(tail.size(), 80));
    // The number is from the end of the flood, which shows that the newest output is kept and the
    // oldest dropped.
    EXPECT_NE(tail.find("line 9999 "), std::string::npos);
}

// A request written after the plugin stopped reading, while it still runs,
// ends with what the plugin said last, not with the broken pipe.
TEST_F(McpClientTest, APluginThatStoppedReadingEndsWithItsLastWords) {
    auto server = fixture();
    if (!server) return;
    auto client = start_plugin_client(*server, workspace_.path(), {}, kStep);
    ASSERT_TRUE(client) << client.error();
    auto closing = call_plugin_tool(*client, "close-input", json::Object(), kStep);
    ASSERT_TRUE(closing) << closing.error();
    auto after = call_plugin_tool(*client, "process-info", json::Object(), kStep);
    ASSERT_FALSE(after);
    EXPECT_EQ(after.error(), "The plugin exited: input closed");
    EXPECT_FALSE(plugin_client_is_running(*client));
}

TEST_F(McpClientTest, StartFailures) {
    auto fixture_server = fixture();
    if (!fixture_server) return;
    // Written without the execute bit, so one file serves two cases: a path that is not a folder,
    // and a program that may not be run.
    const fs::path plain_file = fs::path(workspace_.path()) / "not-a-program";
    test::write_file(plain_file, "#!/bin/sh\n");
    struct Case {
        const char* what;
        storage::PluginServer server;
        std::string folder;
        std::string expected;
    };
    // Each case has one thing wrong with it. The folder cases use the working fixture server, so
    // the folder alone can stop the start. The exit cases show how the report is built: the blanks
    // around "boom" are trimmed, and with nothing on standard error the colon goes too. The last
    // script runs on for 300 ms after closing its input, so the report has to wait for the exit to
    // be able to quote "gone".
    const std::vector<Case> cases = {
        {"bad name", {"Bad Name", node_, {}, {}}, workspace_.path(),
         "Plugin names use lower-case letters, digits, - and _"},
        {"no folder", *fixture_server, workspace_.path() + "/missing", "The workspace folder does not exist"},
        {"a file for a folder", *fixture_server, plain_file.string(), "The workspace folder is a file, not a folder"},
        {"no program", {"lost", "no-such-plugin-program-here", {}, {}}, workspace_.path(),
         "Could not start lost: No such file or directory (os error 2)"},
        {"not executable", {"plain", plain_file.string(), {}, {}}, workspace_.path(),
         "Could not start plain: Permission denied (os error 13)"},
        {"exits with a word", inline_script("console.error('  boom  '); process.exit(3)"), workspace_.path(),
         "The plugin exited: boom"},
        {"exits silently", inline_script("process.exit(0)"), workspace_.path(), "The plugin exited"},
        {"closes its input before it exits",
         inline_script("require('fs').closeSync(0); console.error('gone'); setTimeout(() => process.exit(3), 300)"),
         workspace_.path(), "The plugin exited: gone"},
    };
    for (const auto& c : cases) {
        auto client = start_plugin_client(c.server, c.folder, {}, kStep);
        ASSERT_FALSE(client) << c.what;
        EXPECT_EQ(client.error(), c.expected) << c.what;
    }
}

TEST_F(McpClientTest, SilentPluginFailsTheStartAndIsEnded) {
    const std::string marker = "silent-plugin-" + std::to_string(::getpid());
    // The timer keeps node alive without its ever reading or answering. A failed start returns no
    // client to stop, so the start itself has to end the process before it returns.
    auto client = start_plugin_client(inline_script("setInterval(() => {}, 1000)", marker), workspace_.path(), {},
                                      1500ms);
    ASSERT_FALSE(client);
    EXPECT_EQ(client.error(), "The plugin did not answer initialize within 1 s");
    EXPECT_FALSE(process_with_argument_exists(marker));
}

TEST_F(McpClientTest, StoppedClientRefusesLaterRequests) {
    auto server = fixture();
    if (!server) return;
    auto client = start_plugin_client(*server, workspace_.path(), {}, kStep);
    ASSERT_TRUE(client) << client.error();
    // Taken before the stop, while the client still has a process to name.
    const pid_t pid = client->process_id();
    stop_plugin_client(*client);
    EXPECT_FALSE(plugin_client_is_running(*client));
    // Signal 0 sends nothing and just asks whether the process exists. A process that has ended
    // but was not waited for still counts as existing, so a failure here means that it was
    // collected too.
    EXPECT_NE(::kill(pid, 0), 0);  // reaped
    auto after = call_plugin_tool(*client, "process-info", json::Object(), kStep);
    ASSERT_FALSE(after);
    EXPECT_EQ(after.error(), "The plugin exited");
    stop_plugin_client(*client);  // again: nothing happens
}

// An answer the client cannot read fails the call waiting for it at once,
// naming why, and leaves the plugin to answer the next call; the tool ran once.
// The time-out is far off: only the unreadable answer can end the call early.
TEST_F(McpClientTest, AnUnreadableAnswerFailsItsCallAtOnce) {
    struct Case {
        std::string tool;
        std::string_view error;
    };
    for (const Case& c : {Case{"deep", plugin_too_deep_text}, Case{"not-jsonrpc", plugin_not_jsonrpc_text}}) {
        SCOPED_TRACE(c.tool);
        // Both rounds share one workspace. Without this the second round would find "deep" and
        // "echo" from the first in front of its own entries. Removing a file that is not there is
        // no error, as in the first round.
        std::filesystem::remove(runs_file());
        auto client = start_plugin_client(unreadable(), workspace_.path(), {}, kStep);
        ASSERT_TRUE(client) << client.error();
        auto unread = call_plugin_tool(*client, c.tool, json::Object(), kStep);
        ASSERT_FALSE(unread);
        EXPECT_EQ(unread.error(), c.error);
        // The tool may have done its work although the answer was lost, so the failure is marked
        // uncertain and not as a plain refusal.
        EXPECT_EQ(unread.failure().code, FailureCode::uncertain);
        EXPECT_TRUE(plugin_client_is_running(*client));

        auto next = call_plugin_tool(*client, "echo", test::object_of({{"value", "next"}}), kStep);
        ASSERT_TRUE(next) << next.error();
        EXPECT_EQ(*next, "echo next");
        // Each tool appears once: the client did not send the failed call again to get a better
        // answer.
        EXPECT_EQ(runs(), c.tool + "\necho\n");
    }
}

TEST_F(McpClientTest, AnUnreadableToolListFailsAtOnce) {
    auto client = start_plugin_client(unreadable({"deep-list"}), workspace_.path(), {}, kStep);
    ASSERT_TRUE(client) << client.error();
    auto tools = list_plugin_tools(*client, kStep);
    ASSERT_FALSE(tools);
    EXPECT_EQ(tools.error(), plugin_too_deep_text);
    // The check lists the tools as well, so it must pass on the same reason instead of reporting a
    // plugin without tools.
    auto check = check_plugin_server(unreadable({"deep-list"}), workspace_.path(), kStep);
    ASSERT_FALSE(check);
    EXPECT_EQ(check.error(), plugin_too_deep_text);
}

// Read while nothing waits, an unreadable line answers nothing: it is dropped.
TEST_F(McpClientTest, AnUnreadableLineWhileIdleIsDropped) {
    auto client = start_plugin_client(unreadable(), workspace_.path(), {}, kStep);
    ASSERT_TRUE(client) << client.error();
    auto answered = call_plugin_tool(*client, "deep-after", json::Object(), kStep);
    ASSERT_TRUE(answered) << answered.error();
    EXPECT_EQ(*answered, "answered");
    // The notification follows the deep line, so once it is drained so is that.
    EXPECT_TRUE(test::wait_until([&] { return !drain_plugin_notifications(*client).empty(); }, 10s));
    auto next = call_plugin_tool(*client, "echo", test::object_of({{"value", "idle"}}), kStep);
    ASSERT_TRUE(next) << next.error();
    EXPECT_EQ(*next, "echo idle");
}

// When an earlier call timed out unanswered, an unreadable message may answer
// either: the plugin is stopped and every later call fails at once.
TEST_F(McpClientTest, AnUnreadableMessageThatMayAnswerSeveralCallsStopsThePlugin) {
    auto client = start_plugin_client(unreadable(), workspace_.path(), {}, kStep);
    ASSERT_TRUE(client) << client.error();
    const pid_t pid = client->process_id();
    // This request stays open on the plugin's side after the client has given up on it, which
    // makes it one of the two that the later message may belong to.
    auto late = call_plugin_tool(*client, "deep-at-next", json::Object(), 1s);
    ASSERT_FALSE(late);
    EXPECT_EQ(late.error(), "The plugin did not answer tools/call within 1 s");

    // The message arrives while this call waits, so 2 requests are open: this one and the one that
    // timed out. With a single open request the client could blame that one and go on, as the
    // earlier test shows; here it cannot tell which was answered.
    auto held = call_plugin_tool(*client, "hold", json::Object(), kStep);
    ASSERT_FALSE(held);
    const std::string stopped = std::string(plugin_too_deep_text) +
                                "; the plugin was stopped, as the message may answer any of 2 requests";
    EXPECT_EQ(held.error(), stopped);
    EXPECT_EQ(held.failure().code, FailureCode::uncertain);
    EXPECT_FALSE(plugin_client_is_running(*client));
    EXPECT_NE(::kill(pid, 0), 0);  // reaped
    auto after = call_plugin_tool(*client, "echo", test::object_of({{"value", "x"}}), kStep);
    ASSERT_FALSE(after);
    // The reason is kept with the stopped client, so later calls repeat the full text and not a
    // bare "The plugin exited".
    EXPECT_EQ(after.error(), stopped);
    EXPECT_EQ(runs(), "deep-at-next\nhold\n");
}

TEST(PluginStderrTail, KeepsTheLastBytesFromACharacterBoundary) {
    const std::string euro = "€";  // three bytes
    struct Case {
        const char* what;
        std::vector<std::string> lines;
        std::string expected;
    };
    // The expected texts put the limit at 4096 bytes, counting the newline added to each line. In
    // the second case 6 + 1 + 4090 + 1 = 4098 bytes, so the cut falls 2 bytes into the first
    // character; the rest of it goes too and 4095 remain. One more letter makes 4099, the cut
    // falls after 3 bytes, between the characters, and exactly 4096 remain.
    const std::vector<Case> cases = {
        {"fits", {"one", "two"}, "one\ntwo\n"},
        {"cut inside a character drops it whole", {euro + euro, std::string(4090, 'a')},
         euro + "\n" + std::string(4090, 'a') + "\n"},
        {"cut between characters", {euro + euro, std::string(4091, 'a')}, euro + "\n" + std::string(4091, 'a') + "\n"},
        {"one long line keeps its end", {std::string(100, 'a') + std::string(5000, 'b')}, std::string(4095, 'b') + "\n"},
    };
    for (const auto& c : cases) {
        PluginStderrTail tail;
        for (const auto& line : c.lines) tail.append_line(line);
        EXPECT_EQ(tail.text(), c.expected) << c.what;
        EXPECT_LE(tail.text().size(), plugin_stderr_tail_limit) << c.what;
    }
}

TEST(PluginOutputLines, EachLineIsALogLineAMessageOrUnreadable) {
    // 10000 nested brackets are valid JSON but deeper than the reader accepts, so this must be
    // told apart from text that is not JSON at all.
    const std::string deep = std::string(10000, '[') + std::string(10000, ']');
    const std::string deep_answer = R"({"jsonrpc":"2.0","id":3,"result":)" + deep + "}";
    struct Case {
        std::string line;
        std::optional<std::string_view> unreadable;  // else a message, or nothing when `message` is false
        bool message = false;
    };
    // Text that is not JSON, and a bare number, string or boolean, counts as log output and gives
    // nothing, even when it starts like JSON, as "[info] starting" does. An object or array that
    // parses but is no message is unreadable, as it may be a spoiled answer. 127 nested brackets
    // still parse, so they fail for their kind and not their depth. The version member is not
    // required: the line with just an id and an error passes.
    const Case cases[] = {
        {"", std::nullopt},
        {"   \t", std::nullopt},
        {"a log line", std::nullopt},
        {"[info] starting", std::nullopt},
        {"{not json", std::nullopt},
        {"42", std::nullopt},
        {R"("a string")", std::nullopt},
        {"true", std::nullopt},
        {R"({"jsonrpc":"2.0","id":1,"result":{}})", std::nullopt, true},
        {R"(  {"id":1,"error":{"message":"no"}}  )", std::nullopt, true},
        {R"({"jsonrpc":"2.0","method":"notifications/x"})", std::nullopt, true},
        {R"({"jsonrpc":"2.0","id":"a","method":"ping"})", std::nullopt, true},
        {std::string(127, '[') + std::string(127, ']'), plugin_not_jsonrpc_text},
        {deep, plugin_too_deep_text},
        {deep_answer, plugin_too_deep_text},
        {"  " + deep_answer + "  ", plugin_too_deep_text},
        {R"({"level":"info","msg":"structured"})", plugin_not_jsonrpc_text},
        {R"({"jsonrpc":"2.0","method":7,"id":1})", plugin_not_jsonrpc_text},
        {R"([{"jsonrpc":"2.0","id":1,"result":{}}])", plugin_not_jsonrpc_text},
        {"{}", plugin_not_jsonrpc_text},
    };
    for (const Case& c : cases) {
        // Some lines are over 20000 characters long, so failures show just the start.
        const std::string shown = c.line.substr(0, 60);
        const auto item = read_plugin_line(c.line);
        if (c.unreadable) {
            ASSERT_TRUE(item) << shown;
            // get_if gives null when the item holds a message instead, which the next line reports
            // before the text is read.
            const auto* unread = std::get_if<PluginUnreadable>(&*item);
            ASSERT_NE(unread, nullptr) << shown;
            EXPECT_EQ(unread->text, *c.unreadable) << shown;
        } else if (c.message) {
            ASSERT_TRUE(item) << shown;
            EXPECT_TRUE(std::holds_alternative<json::Value>(*item)) << shown;
        } else {
            EXPECT_FALSE(item) << shown;
        }
    }
}

TEST(PluginToolEntries, EachElementOfAToolsListIsReadOnItsOwn) {
    struct Case {
        const char* entry;
        const char* tool;  // compact {name, description, schema}; nullptr: skipped
    };
    // The name decides: it must be a string, though it may be empty, or the entry is skipped. The
    // rest is lenient: a description that is missing or not a string becomes empty, and a schema
    // is kept whatever its type, with null when there is none. Other members, such as a title, are
    // ignored.
    const Case cases[] = {
        {R"({"name":"echo","description":"Echoes","inputSchema":{"type":"object"}})",
         R"(["echo","Echoes",{"type":"object"}])"},
        {R"({"name":"bare"})", R"(["bare","",null])"},
        {R"({"name":"n","description":7})", R"(["n","",null])"},
        {R"({"name":"s","inputSchema":"any"})", R"(["s","","any"])"},
        {R"({"name":"a","inputSchema":[1],"title":"T","annotations":{}})", R"(["a","",[1]])"},
        {R"({"name":"","description":"empty names are kept"})", R"(["","empty names are kept",null])"},
        {R"({"name":5,"description":"numbered"})", nullptr},
        {R"({"name":null})", nullptr},
        {R"({"description":"nameless"})", nullptr},
        {R"(["echo","Echoes"])", nullptr},
        {R"("echo")", nullptr},
        {"null", nullptr},
    };
    for (const Case& c : cases) {
        const auto tool = read_plugin_tool_entry(test::parse_json(c.entry));
        if (!c.tool) {
            EXPECT_FALSE(tool) << c.entry;
            continue;
        }
        ASSERT_TRUE(tool) << c.entry;
        // The three fields go into one array, so a single comparison of texts covers them and
        // tells a null schema from an empty one.
        json::Array shown;
        shown.push_back(json::Value(tool->name));
        shown.push_back(json::Value(tool->description));
        shown.push_back(tool->input_schema);
        EXPECT_EQ(test::compact(json::Value(std::move(shown))), c.tool) << c.entry;
    }
}

TEST(PluginEnvironment, AllowListThenPluginThenCaller) {
    for (std::string_view name : {"PATH", "HOME", "LOGNAME", "SHELL", "TERM", "USER", "LANG", "TMPDIR", "LC_ALL",
                                  "LC_CTYPE", "XDG_RUNTIME_DIR", "XDG_CONFIG_HOME"})
        EXPECT_TRUE(is_plugin_inherited_variable(name)) << name;
    // These are near misses: names match in full and by case, so "PATHEXT" and "path" fail, and a
    // prefix counts with its underscore, so "LC" and "LCX" fail where "LC_ALL" passes.
    for (std::string_view name : {"PATHEXT", "path", "LC", "LCX", "XDG", "xdg_config_home", "OPENAI_API_KEY",
                                  "ANTHROPIC_API_KEY", "GITHUB_TOKEN", "LD_PRELOAD", "DISPLAY", "SSH_AUTH_SOCK", ""})
        EXPECT_FALSE(is_plugin_inherited_variable(name)) << name;

    const platform::VariableList inherited = {
        {"HOME", "/home/a"}, {"OPENAI_API_KEY", "sk-secret"}, {"PATH", "/bin"}, {"LANG", "C"}};
    const std::map<std::string, std::string> plugin_env = {{"A", "plugin"}, {"LANG", "fr_FR.UTF-8"}};
    const platform::VariableList extra = {{"A", "caller"}, {"B", "caller"}};
    // LANG passes the list as "C" and is then replaced by the plugin's own value. A is set by the
    // plugin and replaced by the caller, and B comes from the caller alone. The key is dropped, as
    // it is not on the list and nobody sets it again.
    const platform::VariableList expected = {
        {"HOME", "/home/a"}, {"PATH", "/bin"}, {"LANG", "fr_FR.UTF-8"}, {"A", "caller"}, {"B", "caller"}};
    EXPECT_EQ(plugin_process_environment(inherited, plugin_env, extra), expected);
}

TEST(PluginEnvironment, ProgramLookupUsesAbsoluteFoldersOfThePath) {
    test::TempDir folder;
    const fs::path program = fs::path(folder.path()) / "plugin-program";
    const fs::path plain = fs::path(folder.path()) / "plain-file";
    test::write_file(program, "#!/bin/sh\n");
    test::write_file(plain, "#!/bin/sh\n");
    // Just this file gets the execute bit. The other stays plain, so the lookup must tell them
    // apart by permission and not by presence.
    fs::permissions(program, fs::perms::owner_all);
    // Four entries: a relative one, an empty one, a folder that does not exist and the real one.
    // The first three must be passed over without ending the search; a shell would read the empty
    // entry as the current folder.
    const std::string path = "relative/bin::/nonexistent:" + folder.path();
    const platform::VariableList environment = {{"PATH", path}};
    EXPECT_EQ(find_plugin_program("plugin-program", environment), program.string());
    EXPECT_EQ(find_plugin_program("plain-file", environment), std::nullopt);
    // A name with a slash is given back as it stands and not looked up in the folders. The next
    // line shows that without a PATH in the given list nothing is found: the lookup does not fall
    // back on the test's own PATH.
    EXPECT_EQ(find_plugin_program("./plugin-program", environment), "./plugin-program");
    EXPECT_EQ(find_plugin_program("plugin-program", {}), std::nullopt);
    EXPECT_EQ(find_plugin_program("", environment), std::nullopt);
}

}  // namespace
}  // namespace vantoril::plugins
