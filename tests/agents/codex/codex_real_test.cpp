// The real Codex CLI of the build's npm folder, offline, in a private Codex
// home whose model is a scripted server on loopback.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "agents/codex/codex_approvals.h"
#include "agents/codex/codex_session.h"
#include "codex_home.h"
#include "codex_model_server.h"
#include "json/text_reader.h"
#include "json/writer.h"
#include "support/files.h"
#include "support/peers.h"
#include "support/run_program.h"
#include "support/wait.h"
#include "tools/tool_catalogue.h"

namespace vantoril::agents {
namespace {

namespace fs = std::filesystem;

using vantoril::test::codex_cli;
using vantoril::test::CodexHome;

// Polls every 20 ms until `done`, the process's end or 60 s.
template <class Done>
bool poll_until(CodexSession& session, Done done) {
    // done() runs once more after the wait, because the wait also ends when the process exits. A
    // condition passed in must therefore stay true when asked twice; one that takes entries has to
    // keep what it found outside itself.
    return vantoril::test::wait_until([&] {
        poll_codex_session(session);
        return done() || session.process.exited;
    }, std::chrono::seconds(60), std::chrono::milliseconds(20)) && done();
}

// Waits for the session to read its account and limits, then starts a thread and waits for it.
::testing::AssertionResult open_thread(CodexSession& session) {
    // All three must be known before a thread is started. A failure carries the session's last
    // error and the provider's stderr, since a provider that exits early often explains itself
    // only there.
    if (!poll_until(session, [&] { return session.state && session.account_known && session.rate_limits_known; }))
        return ::testing::AssertionFailure() << session.last_error << "\n" << read_codex_provider_stderr(session);
    if (!start_codex_thread(session, "", false)) return ::testing::AssertionFailure() << "the thread did not start";
    // Being idle is not enough, as a failed start could also leave the session idle; the thread id
    // shows that the thread exists.
    if (!poll_until(session, [&] { return !session.busy && session.thread_id.has_value(); }))
        return ::testing::AssertionFailure() << session.last_error;
    return ::testing::AssertionSuccess();
}

// Polls until the turn's end is in the transcript and the session is idle: that end, or none.
std::optional<event::TurnEnded> turn_end(CodexSession& session) {
    // Kept outside the lambda, so an end seen in one poll still counts in a later one, when the
    // session has become idle, and in the repeated check of poll_until. Entries of other kinds are
    // dropped, so a test that wants them must take them before calling this.
    std::optional<event::TurnEnded> ended;
    if (!poll_until(session, [&] {
            for (auto& entry : take_codex_transcript_entries(session))
                if (auto* end = std::get_if<event::TurnEnded>(&entry.event)) ended = *end;
            return ended.has_value() && !session.busy;
        }))
        return std::nullopt;
    return ended;
}

// The check for the CLI sits in SetUp so that the tests need not repeat it. GoogleTest runs a test
// body only if SetUp recorded neither a fatal failure nor a skip.
class RealCodex : public ::testing::Test {
protected:
    void SetUp() override {
        if (!vantoril::test::require_peer(codex_cli.string())) return;
    }
};

TEST_F(RealCodex, InitializesReadsTheAccountStartsAThreadAndRunsATurn) {
    test::ScriptedModelServer model("Hello from the scripted model");
    CodexHome home(model.port());
    auto started = start_codex_session({codex_cli.string(), {}}, home.project.string(), home.overrides(),
                                       tools::build_quarryden_tool_catalogue());
    ASSERT_TRUE(started) << started.error();
    CodexSession& session = **started;

    ASSERT_TRUE(poll_until(session, [&] { return session.state && session.account_known && session.rate_limits_known; }))
        << session.last_error << "\n" << read_codex_provider_stderr(session);
    EXPECT_TRUE(session.account.is_null());  // nobody is signed in

    ASSERT_TRUE(start_codex_thread(session, "", false));
    ASSERT_TRUE(poll_until(session, [&] { return !session.busy; })) << session.last_error;
    ASSERT_TRUE(session.thread_id) << session.last_error;
    EXPECT_FALSE(session.thread_id->empty());
    // The test names no model when it starts the thread, so this value has come from the Codex
    // side.
    EXPECT_EQ(session.settings.model, "mock-model");

    auto seq = start_codex_turn(session, "Say hello", 0, std::nullopt);
    ASSERT_TRUE(seq) << seq.error();
    bool ended = false;
    // This variable hides the helper of the same name. The wait is written out here because it
    // also asks for the token usage, which the helper does not wait for.
    std::optional<event::TurnEnded> turn_end;
    ASSERT_TRUE(poll_until(session, [&] {
        for (auto& entry : take_codex_transcript_entries(session))
            if (auto* end = std::get_if<event::TurnEnded>(&entry.event)) turn_end = *end;
        ended = turn_end.has_value() && !session.busy;
        return ended && session.token_usage_total.has_value();
    })) << session.last_error << "\n" << read_codex_provider_stderr(session);
    EXPECT_EQ(turn_end->outcome, TurnOutcome::Completed);
    EXPECT_EQ(turn_end->reply, "Hello from the scripted model");
    EXPECT_EQ(session.display_lines.back().text, "Hello from the scripted model");
    EXPECT_EQ(session.token_usage_total, 18u);
    EXPECT_GE(model.responses_served(), 1);

    stop_codex_session(session);
    EXPECT_TRUE(session.process.exited);
    // Both are checked: the provider itself has exited, and none of the processes it started is
    // left in its job.
    EXPECT_TRUE(session.process.job->processes().empty());
}

// The window gives a session its tool token in the environment. The agent's
// shell commands have it (the command bridge reads it there), and once the
// session is stopped no file of the Codex home or the home folder holds it.
TEST_F(RealCodex, TheToolTokenReachesTheShellButNoFileOfTheCodexHome) {
    // The turn's first request runs a command that tells whether the token is
    // set without printing it; the request with its output ends the turn.
    json::Object command;
    // The command prints a fixed word in place of the token. Printing the token would put it into
    // the conversation, and the search of the files below could then find it for that reason.
    command.set("cmd", "test -n \"$BRINMARSH_QUARRYDEN_TOKEN\" && echo token-present");
    json::Object item;
    item.set("type", "function_call");
    item.set("id", "fc_1");
    item.set("call_id", "call_1");
    item.set("name", "exec_command");
    // The arguments are a JSON text inside the JSON item, so the object is written to a string
    // first and escaped by the second write.
    item.set("arguments", json::write_compact(json::Value(std::move(command))));
    const std::string call = json::write_compact(json::Value(std::move(item)));
    // The answer depends on the request alone and not on a counter: a body without a function call
    // output gets the command to run, and one with it gets the closing message. A repeated request
    // thus gets the same answer again.
    test::ModelEndpoint model([&](const test::ModelRequest& request) {
        if (!test::is_post_to(request, "/responses")) return test::ModelAnswer{};
        if (request.body.find("\"function_call_output\"") != std::string::npos)
            return test::responses_message_answer("Checked.");
        return test::ModelAnswer{"200 OK", "text/event-stream", test::responses_stream(call)};
    });
    CodexHome home(model.port());
    // The process id makes the token differ between runs, so a hit in a file belongs to this run.
    const std::string token = "tool-token-" + std::to_string(::getpid()) + "-5f3c9a";
    platform::VariableList overrides = home.overrides();
    overrides.emplace_back("BRINMARSH_QUARRYDEN_TOKEN", token);
    auto started = start_codex_session({codex_cli.string(), {}}, home.project.string(), overrides, {});
    ASSERT_TRUE(started) << started.error();
    CodexSession& session = **started;
    ASSERT_TRUE(open_thread(session));
    ASSERT_TRUE(start_codex_turn(session, "Check the token", 0, std::nullopt));
    const std::optional<event::TurnEnded> ended = turn_end(session);
    ASSERT_TRUE(ended) << session.last_error << "\n" << read_codex_provider_stderr(session);
    const std::vector<std::string> bodies = model.post_bodies("/responses");
    // The first body asks for the turn and the second brings the command's output, so fewer than
    // two means that the command was never reported back.
    ASSERT_GE(bodies.size(), 2u);
    EXPECT_NE(bodies[1].find("token-present"), std::string::npos) << "the command did not see the token";
    // The session is stopped before the search, so files that Codex writes while shutting down are
    // covered too.
    stop_codex_session(session);

    std::vector<std::string> holding;
    for (const fs::path& folder : {home.codex_home, home.home})
        for (const auto& entry : fs::recursive_directory_iterator(folder))
            if (entry.is_regular_file() && vantoril::test::read_file(entry.path()).find(token) != std::string::npos)
                holding.push_back(entry.path().string());
    // GoogleTest builds the message only when the expectation fails, so front() is not reached on
    // an empty list.
    EXPECT_TRUE(holding.empty()) << "the token was written to " << holding.front();
}

// The model makes a thread tool call, then the same call id once more with
// other arguments: the conflicting replay is refused with a JSON-RPC error,
// the CLI hands the model an answer for it, and the turn goes on to its end.
TEST_F(RealCodex, AConflictingToolReplayIsRefusedAndTheTurnGoesOn) {
    std::vector<json::Value> catalogue = tools::build_quarryden_tool_catalogue();
    ASSERT_FALSE(catalogue.empty());
    // The name is copied out as a string, because the catalogue is moved into the session further
    // down while the model's handler still needs the name.
    const std::string tool = catalogue.front().find("name")->as_string();
    // The path goes into the arguments and the item's id, while the call id stays the same. a.png
    // and b.png thus give two separate items that claim to be one call, which is the conflict
    // under test.
    auto call_item = [&](std::string_view path) {
        json::Object arguments;
        arguments.set("path", std::string(path));
        json::Object item;
        item.set("type", "function_call");
        item.set("id", "fc_" + std::string(path));
        item.set("call_id", "call_same");
        item.set("name", tool);
        item.set("arguments", json::write_compact(json::Value(std::move(arguments))));
        return json::write_compact(json::Value(std::move(item)));
    };
    test::ModelEndpoint model([&](const test::ModelRequest& request) {
        if (!test::is_post_to(request, "/responses")) return test::ModelAnswer{};
        // The number of outputs in the body tells how far the turn is: none gets the call for
        // a.png, one gets the call for b.png, two get the closing message. That makes three
        // requests in all.
        const std::size_t outputs = test::count_of(request.body, "\"function_call_output\"");
        if (outputs >= 2) return test::responses_message_answer("Done.");
        return test::ModelAnswer{"200 OK", "text/event-stream", test::responses_stream(call_item(outputs == 0 ? "a.png" : "b.png"))};
    });
    CodexHome home(model.port());
    auto started = start_codex_session({codex_cli.string(), {}}, home.project.string(), home.overrides(),
                                       std::move(catalogue));
    ASSERT_TRUE(started) << started.error();
    CodexSession& session = **started;
    ASSERT_TRUE(open_thread(session));
    ASSERT_TRUE(start_codex_turn(session, "Look twice", 0, std::nullopt));

    // The first call is answered as the tool's result.
    ASSERT_TRUE(poll_until(session, [&] { return !session.tool_call_queue.empty(); }))
        << session.last_error << "\n" << read_codex_provider_stderr(session);
    // Copied before the pop, since the reply and the later check of the receipt both need the call
    // after the queue has let go of it.
    const CodexToolCall first = session.tool_call_queue.front();
    session.tool_call_queue.pop_front();
    EXPECT_EQ(first.call_id, "call_same");
    ASSERT_TRUE(reply_codex_dynamic_tool_text(session, first, false, "first look"));

    const std::optional<event::TurnEnded> ended = turn_end(session);
    ASSERT_TRUE(ended) << session.last_error << "\n" << read_codex_provider_stderr(session);
    EXPECT_EQ(ended->outcome, TurnOutcome::Completed);
    EXPECT_EQ(ended->reply, "Done.");
    EXPECT_TRUE(session.tool_call_queue.empty()) << "the replay was not queued";
    // Receipts are keyed by call id, so the replay could at most replace the first one. The
    // arguments are compared to show that it did not.
    ASSERT_EQ(session.tool_receipts.size(), 1u);
    EXPECT_EQ(session.tool_receipts.at("call_same").arguments, first.arguments) << "the receipt stays";

    const std::vector<std::string> bodies = model.post_bodies("/responses");
    ASSERT_EQ(bodies.size(), 3u);
    EXPECT_NE(bodies[1].find("first look"), std::string::npos) << bodies[1];
    EXPECT_EQ(test::count_of(bodies[2], "\"function_call_output\""), 2u) << "the model got an answer for the replay";
    // The CLI turns the error into a failed output of its own; the stored result is not replayed.
    const std::string last = bodies[2].substr(bodies[2].rfind("\"function_call_output\""));
    // The last body holds both outputs, and the first rightly contains "first look". Searching
    // from the end finds the replay's output, and cutting at the next closing brace keeps the
    // check inside it.
    EXPECT_EQ(last.substr(0, last.find('}')).find("first look"), std::string::npos) << last.substr(0, 200);
    stop_codex_session(session);
}

// The names of the tools a model request offers.
std::vector<std::string> offered_tools(const std::string& body) {
    // A body that does not parse, or has no tools array, gives an empty list, and a tool without a
    // string name is left out. Callers should therefore assert that an expected tool is present
    // before they read anything into an absent one.
    std::vector<std::string> names;
    auto parsed = json::parse(body);
    const json::Value* tools = parsed ? parsed->find("tools") : nullptr;
    if (tools && tools->is_array())
        for (const auto& tool : tools->as_array())
            if (const json::Value* name = tool.find("name"); name && name->is_string())
                names.emplace_back(std::string(name->as_string()));
    return names;
}

// A desk's thread is started with one plugin tool; a plugin approved since
// adds another before the desk restarts and resumes the thread. Codex keeps
// the tools the thread started with, so the desk names exactly the plugin
// tools its next turn is not offered.
TEST_F(RealCodex, AResumedThreadNamesThePluginToolsItsTurnsAreNotOffered) {
    test::ScriptedModelServer model("Done.");
    CodexHome home(model.port());
    // Builds the launch environment for a set of plugin tools. The tools travel as one JSON array
    // in a variable, on top of the home's own overrides, so the two starts differ only in that
    // array.
    auto plugin_tools = [&](std::vector<std::string> names) {
        json::Array list;
        for (const std::string& name : names) {
            json::Object schema;
            schema.set("type", "object");
            json::Object tool;
            tool.set("type", "function");
            tool.set("name", name);
            tool.set("description", "A plugin tool");
            tool.set("inputSchema", json::Value(std::move(schema)));
            list.emplace_back(std::move(tool));
        }
        platform::VariableList overrides = home.overrides();
        overrides.emplace_back("BRINMARSH_QUARRYDEN_PLUGIN_TOOLS", json::write_compact(json::Value(std::move(list))));
        return overrides;
    };
    auto start = [&](std::vector<std::string> names) {
        return start_codex_session({codex_cli.string(), {}}, home.project.string(), plugin_tools(std::move(names)),
                                   tools::build_quarryden_tool_catalogue());
    };
    // Declared outside the block because the id must outlive the first session. Both sessions use
    // the same Codex home, where the second one finds the thread again.
    std::string thread;
    {
        auto started = start({"echo"});
        ASSERT_TRUE(started) << started.error();
        CodexSession& session = **started;
        ASSERT_TRUE(open_thread(session));
        thread = *session.thread_id;
        ASSERT_TRUE(start_codex_turn(session, "First", 0, std::nullopt));
        ASSERT_TRUE(turn_end(session)) << session.last_error << "\n" << read_codex_provider_stderr(session);
        stop_codex_session(session);
    }
    auto started = start({"echo", "add"});
    ASSERT_TRUE(started) << started.error();
    CodexSession& session = **started;
    // The waits are written out because open_thread would start a new thread, and this session has
    // to resume the old one.
    ASSERT_TRUE(poll_until(session, [&] { return session.state && session.account_known && session.rate_limits_known; }))
        << session.last_error << "\n" << read_codex_provider_stderr(session);
    ASSERT_TRUE(resume_codex_thread(session, thread, false, std::nullopt));
    // The id is compared with the earlier one, so a session that opened another thread does not
    // pass.
    ASSERT_TRUE(poll_until(session, [&] { return !session.busy && session.thread_id == thread; })) << session.last_error;
    // The notices are taken before the second turn, since turn_end takes the transcript entries
    // and keeps only the end of the turn.
    std::vector<std::string> notices;
    for (auto& entry : take_codex_transcript_entries(session))
        if (auto* notice = std::get_if<event::Notice>(&entry.event)) notices.push_back(notice->text);
    ASSERT_TRUE(start_codex_turn(session, "Second", 0, std::nullopt));
    ASSERT_TRUE(turn_end(session)) << session.last_error << "\n" << read_codex_provider_stderr(session);
    stop_codex_session(session);

    const std::vector<std::string> bodies = model.bodies();
    // Each turn makes a single model request, so bodies[1] belongs to the resumed thread.
    ASSERT_EQ(bodies.size(), 2u);
    const std::vector<std::string> offered = offered_tools(bodies[1]);
    auto is_offered = [&](const std::string& name) {
        return std::find(offered.begin(), offered.end(), name) != offered.end();
    };
    // echo was there when the thread started. Its presence shows that the list was read properly,
    // so the absence of add means something.
    ASSERT_TRUE(is_offered("echo")) << bodies[1].substr(0, 2000);
    ASSERT_TRUE(is_offered("quarryden_plugin"));
    std::vector<std::string> not_offered;
    for (const std::string name : {"echo", "add"})
        if (!is_offered(name)) not_offered.push_back(name);
    EXPECT_EQ(not_offered, std::vector<std::string>{"add"}) << "this Codex gives a resumed thread new tools";
    // The expected notice is built from what the request really offered. If a resumed thread did
    // get the new tools, the check above would fail, and this one would still ask for no notice.
    EXPECT_EQ(notices, (not_offered.empty() ? std::vector<std::string>{}
                                            : std::vector<std::string>{resumed_thread_tools_notice(not_offered, true)}));
}

// The program is run as a whole, with its exit code, output and error text checked. The scripted
// model is there to show that the check sends it no request.
TEST_F(RealCodex, VerifyCodexPassesWithTheCliOnPathAndFailsWithout) {
    test::ScriptedModelServer model("unused");
    CodexHome home(model.port());
    fs::path bin = home.home / "bin";
    fs::create_directories(bin);
    // The link puts the CLI on the PATH under the plain name codex, which is how the program is to
    // find it.
    fs::create_symlink(codex_cli, bin / "codex");
    std::map<std::string, std::string> env = {{"HOME", home.home.string()},
                                              {"CODEX_HOME", home.codex_home.string()},
                                              {"XDG_DATA_HOME", (home.home / "data").string()},
                                              {"XDG_CONFIG_HOME", (home.home / "config").string()},
                                              {"PATH", bin.string() + ":/usr/bin:/bin"}};
    auto passed = vantoril::test::run_program({VANTORIL_PROGRAM, "--verify-codex"}, env);
    EXPECT_EQ(passed.exit_code, 0) << passed.err;
    EXPECT_EQ(passed.out, "CODEX_HANDSHAKE_PASS: actual installed provider initialized; no thread or model turn started\n");
    EXPECT_EQ(model.responses_served(), 0);

    // The program is started by its own path, so the changed PATH affects only its search for
    // codex.
    env["PATH"] = "/nonexistent";
    auto failed = vantoril::test::run_program({VANTORIL_PROGRAM, "--verify-codex"}, env);
    EXPECT_EQ(failed.exit_code, 1);
    EXPECT_EQ(failed.err, "CODEX_HANDSHAKE_FAILED: Codex not found\n");
}

// A `codex` that starts and never answers: the check gives up after its
// deadline, and the provider does not outlive it.
TEST(CodexCheck, TimesOutOnASilentProviderAndEndsIt) {
    vantoril::test::TempDir root;
    const fs::path bin = fs::path(root.path()) / "bin";
    fs::create_directories(bin);
    const std::string marker = vantoril::test::own_sleep_marker("15");
    // exec replaces the shell, so the process left running is sleep itself, with the marker as its
    // argument to find it by. The stream is a temporary and closes at the end of the statement,
    // before the script is made executable and run.
    std::ofstream(bin / "codex") << "#!/bin/sh\nexec sleep " << marker << "\n";
    fs::permissions(bin / "codex", fs::perms::owner_all);
    auto run = vantoril::test::run_program({VANTORIL_PROGRAM, "--verify-codex"},
                                 {{"HOME", root.path()}, {"PATH", bin.string() + ":/usr/bin:/bin"}});
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(run.err.starts_with("CODEX_HANDSHAKE_FAILED: Handshake timed out: ")) << run.err;
    // The process may take a moment to disappear after the check has returned, so its end is
    // awaited for up to 10 seconds.
    EXPECT_TRUE(vantoril::test::wait_until([&] { return vantoril::test::processes_running({"sleep", marker}).empty(); },
                                 std::chrono::seconds(10)))
        << "the provider outlived the check";
}

TEST_F(RealCodex, LaunchRefusesAMissingFolderAndWsl) {
    // No model server is started for this test; the port only fills in the configuration, since
    // each launch is refused before a model is needed.
    CodexHome home(1);
    auto missing = start_codex_session({codex_cli.string(), {}}, (home.project / "gone").string(), home.overrides(), {});
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "Project folder does not exist");
    // Unescaped, the path is \\wsl$\Ubuntu\home\me, a well-formed WSL folder that is refused as
    // not available. The next one has a ".." after the distribution and is refused as invalid
    // instead, so the two cases are told apart.
    auto wsl = start_codex_session({codex_cli.string(), {}}, "\\\\wsl$\\Ubuntu\\home\\me", home.overrides(), {});
    ASSERT_FALSE(wsl);
    EXPECT_NE(wsl.error().find("not available"), std::string::npos);
    auto bad = start_codex_session({codex_cli.string(), {}}, "\\\\wsl$\\Ubuntu\\..\\x", home.overrides(), {});
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error(), "Invalid WSL project path; select the project folder again.");
}

}  // namespace
}  // namespace vantoril::agents
