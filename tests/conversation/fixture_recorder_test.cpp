// Records the fixtures of the console sync tests from the real clients: the
// real Codex and Claude Code CLIs answering one prompt against scripted model
// servers on loopback, and an ACP turn of the scripted agent on the real ACP
// SDK; and one tool call of each, its permission allowed. Run by hand
// (--gtest_also_run_disabled_tests) when a client's events change.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "agents/acp/acp_scripted_agent.h"
#include "agents/claude/claude_launch.h"
#include "agents/claude/claude_model_server.h"
#include "agents/claude/claude_prompt.h"
#include "agents/claude/claude_wire.h"
#include "agents/codex/codex_model_server.h"
#include "agents/codex/codex_approvals.h"
#include "agents/codex/codex_session.h"
#include "agents/permission_requests.h"
#include "support/approval_model_server.h"
#include "entry_fixture.h"
#include "turn_entries.h"
#include "support/files.h"
#include "support/peers.h"
#include "support/wait.h"

namespace vantoril::conversation {
namespace {

namespace fs = std::filesystem;
// The clients are taken from the npm install under the build directory, not looked up in PATH, so
// a recording uses the versions installed there.
const fs::path npm_bin = fs::path(VANTORIL_SOURCE_DIR "/build/npm") / "node_modules/.bin";

// Records a plain text turn of Codex in three steps, each waiting for the one before: the session
// start, the thread, then the turn. Without the codex binary the test returns early and the
// fixture on disk stays as it was. The model server and the temporary directory are declared
// before the session, so they are destroyed after it.
TEST(ConsoleFixtureRecorder, DISABLED_CodexTurn) {
    if (!vantoril::test::require_peer((npm_bin / "codex").string())) return;
    vantoril::test::ScriptedModelServer model("Hello from the scripted model");
    vantoril::test::TempDir dir;
    const fs::path home = fs::path(dir.path()) / "home", codex_home = fs::path(dir.path()) / "codex",
                   project = fs::path(dir.path()) / "project";
    for (const auto& p : {home, codex_home, project}) fs::create_directories(p);
    // The stream is a temporary, closed at the end of this statement, so the config is written out
    // before the client starts and reads it. The "never" approval policy keeps this turn from
    // stopping at a question nobody answers, and zero retries make a failed request show up at
    // once.
    std::ofstream(codex_home / "config.toml")
        << "model = \"mock-model\"\nmodel_provider = \"mock_provider\"\napproval_policy = \"never\"\n"
           "sandbox_mode = \"read-only\"\n\n[model_providers.mock_provider]\nname = \"Mock\"\n"
           "base_url = \"http://127.0.0.1:"
        << model.port() << "/v1\"\nwire_api = \"responses\"\nrequest_max_retries = 0\nstream_max_retries = 0\n";
    auto started = agents::start_codex_session({(npm_bin / "codex").string(), {}}, project.string(),
                                               {{"HOME", home.string()}, {"CODEX_HOME", codex_home.string()}}, {});
    ASSERT_TRUE(started) << started.error();
    // The first dereference opens the result, the second the pointer inside it; the reference is
    // valid as long as started keeps the session.
    agents::CodexSession& session = **started;
    std::vector<agents::ConversationEntry> seen;
    // Entries are drained before done() is called, so a predicate such as turn_ended(seen) sees
    // what this round produced. An exited process also ends the wait, which otherwise lasts up to
    // 60 seconds.
    auto poll_until = [&](auto done) {
        return vantoril::test::wait_until([&] {
            agents::poll_codex_session(session);
            for (auto& e : agents::take_codex_transcript_entries(session)) seen.push_back(std::move(e));
            return done() || session.process.exited;
        }, std::chrono::seconds(60), std::chrono::milliseconds(20));
    };
    ASSERT_TRUE(poll_until([&] { return session.state && !session.busy; })) << session.last_error;
    ASSERT_TRUE(agents::start_codex_thread(session, "", false));
    // The thread id arrives through polling, not as the result of start_codex_thread, so the turn
    // has to wait for it.
    ASSERT_TRUE(poll_until([&] { return session.thread_id && !session.busy; })) << session.last_error;
    ASSERT_TRUE(agents::start_codex_turn(session, "Say hello", 0, std::nullopt));
    ASSERT_TRUE(poll_until([&] { return turn_ended(seen) && !session.busy; })) << session.last_error;
    // seen is not cleared after the start, so entries drained while the session and thread came up
    // are in the fixture too. Writing before the stop keeps out whatever the shutdown produces.
    test::write_entry_fixture(test::fixture_path("codex_turn.jsonl"), seen);
    agents::stop_codex_session(session);
}

// Same shape as the Codex recording, but Claude Code gets its settings through the environment,
// and its entries come from the conversation's display. There is no separate thread step: once
// initialized and idle, the conversation is sent the prompt.
TEST(ConsoleFixtureRecorder, DISABLED_ClaudeTurn) {
    if (!vantoril::test::require_peer((npm_bin / "claude").string())) return;
    vantoril::test::ClaudeModelServer server("Hello from the scripted model.");
    ASSERT_TRUE(server.ok());
    vantoril::test::TempDir home, project;
    // The home, config, data, cache and state directories point into a temporary directory, to
    // keep the developer's own settings and login out of the recording. The last two switches turn
    // off background traffic and updates, which are no part of the scripted exchange.
    platform::VariableList env = {{"HOME", home.path()},
                                  {"CLAUDE_CONFIG_DIR", home.path() + "/.claude"},
                                  {"XDG_CONFIG_HOME", home.path() + "/config"},
                                  {"XDG_DATA_HOME", home.path() + "/data"},
                                  {"XDG_CACHE_HOME", home.path() + "/cache"},
                                  {"XDG_STATE_HOME", home.path() + "/state"},
                                  {"ANTHROPIC_BASE_URL", server.base_url()},
                                  {"ANTHROPIC_API_KEY", "test-key-for-the-scripted-endpoint"},
                                  {"CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC", "1"},
                                  {"DISABLE_AUTOUPDATER", "1"}};
    auto made = agents::create_claude_conversation({(npm_bin / "claude").string(), {}}, project.path(), env);
    ASSERT_TRUE(made.ok()) << made.error();
    agents::ClaudeConversation& c = *made;
    std::vector<agents::ConversationEntry> seen;
    auto poll_until = [&](auto done) {
        return vantoril::test::wait_until([&] {
            agents::run_claude_conversation(c);
            for (auto& e : c.display.take_acp_transcript_entries()) seen.push_back(std::move(e));
            return done() || c.process.exited;
        }, std::chrono::seconds(120), std::chrono::milliseconds(20));
    };
    ASSERT_TRUE(poll_until([&] { return c.initialized && !c.busy; })) << c.display.last_error;
    ASSERT_TRUE(agents::send_claude_prompt(c, "Say hello."));
    // The ended turn in seen is enough here; unlike the Codex recording, this wait does not also
    // ask for an idle client.
    ASSERT_TRUE(poll_until([&] { return turn_ended(seen); })) << c.display.last_error;
    test::write_entry_fixture(test::fixture_path("claude_turn.jsonl"), seen);
    agents::terminate_acp_provider(c);
}

// run_turn carries the turn through, so this test needs no poll loop of its own: the entries are
// taken from the display in one go afterwards.
TEST(ConsoleFixtureRecorder, DISABLED_AcpTurn) {
    agents::scripted::Agent agent;
    if (!agent.start("agent")) return;
    ASSERT_TRUE(agent.open_session());
    ASSERT_TRUE(agent.run_turn("updates"));
    test::write_entry_fixture(test::fixture_path("acp_turn.jsonl"), agent.conversation->display.entries.take());
}

// Drives the turn by hand instead of through run_turn, because it has to step in halfway: the
// prompt leads to a permission request, the answer lets the tool call go on, and a cleared
// active_turn marks the end.
TEST(ConsoleFixtureRecorder, DISABLED_AcpToolTurn) {
    agents::scripted::Agent agent;
    if (!agent.start("agent")) return;
    ASSERT_TRUE(agent.open_session());
    agents::AcpConversation& c = *agent.conversation;
    ASSERT_TRUE(agents::send_acp_prompt_text(c, "tool").ok());
    ASSERT_TRUE(agents::scripted::poll_until(c, [&] { return !c.display.pending_permissions.empty(); }));
    // front() needs a filled list, so the wait for a pending permission has to come first. The
    // answer names its request by id.
    ASSERT_TRUE(agents::answer_acp_permission_request(c, c.display.pending_permissions.front().request_id, "yes").ok());
    ASSERT_TRUE(agents::scripted::poll_until(c, [&] { return !c.active_turn; }));
    test::write_entry_fixture(test::fixture_path("acp_tool_turn.jsonl"), c.display.entries.take());
}

// Records a tool call of Claude Code with its permission allowed. The scripted server is set to
// the Messages wire, the API this client speaks; the Codex counterpart uses Responses.
TEST(ConsoleFixtureRecorder, DISABLED_ClaudeToolTurn) {
    if (!vantoril::test::require_peer((npm_bin / "claude").string())) return;
    vantoril::test::ToolCallModelServer model(vantoril::test::ToolCallModelServer::Wire::Messages, "Done");
    vantoril::test::TempDir home, project;
    platform::VariableList env = {{"HOME", home.path()},
                                  {"CLAUDE_CONFIG_DIR", home.path() + "/.claude"},
                                  {"ANTHROPIC_BASE_URL", "http://" + model.address()},
                                  {"ANTHROPIC_API_KEY", "test-key-for-the-scripted-endpoint"},
                                  {"CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC", "1"},
                                  {"DISABLE_AUTOUPDATER", "1"}};
    auto made = agents::create_claude_conversation({(npm_bin / "claude").string(), {}}, project.path(), env);
    ASSERT_TRUE(made.ok()) << made.error();
    agents::ClaudeConversation& c = *made;
    std::vector<agents::ConversationEntry> seen;
    auto poll_until = [&](auto done) {
        return vantoril::test::wait_until([&] {
            agents::run_claude_conversation(c);
            for (auto& e : c.display.take_acp_transcript_entries()) seen.push_back(std::move(e));
            return done() || c.process.exited;
        }, std::chrono::seconds(120), std::chrono::milliseconds(20));
    };
    ASSERT_TRUE(poll_until([&] { return c.initialized && !c.busy; })) << c.display.last_error;
    // Drops the entries drained during initialization, so they stay out of the fixture and the
    // recording is about the tool turn.
    seen.clear();
    ASSERT_TRUE(agents::send_claude_prompt(c, "Run the approval probe"));
    // This wait drains entries as well, so what comes before the answer is already in seen, and
    // the last wait appends the rest in order.
    ASSERT_TRUE(poll_until([&] { return !c.display.pending_permissions.empty(); })) << c.display.last_error;
    ASSERT_TRUE(agents::answer_claude_permission(c, c.display.pending_permissions.front().request_id, "allow_once"));
    ASSERT_TRUE(poll_until([&] { return turn_ended(seen); })) << c.display.last_error;
    test::write_entry_fixture(test::fixture_path("claude_tool_turn.jsonl"), seen);
    agents::terminate_acp_provider(c);
}

// Follows DISABLED_CodexTurn up to the thread, then answers one approval in the middle of the
// turn.
TEST(ConsoleFixtureRecorder, DISABLED_CodexToolTurn) {
    if (!vantoril::test::require_peer((npm_bin / "codex").string())) return;
    vantoril::test::ToolCallModelServer model(vantoril::test::ToolCallModelServer::Wire::Responses, "Done");
    vantoril::test::TempDir dir;
    const fs::path home = fs::path(dir.path()) / "home", codex_home = fs::path(dir.path()) / "codex",
                   project = fs::path(dir.path()) / "project";
    for (const auto& p : {home, codex_home, project}) fs::create_directories(p);
    // Leaves out the approval_policy and sandbox_mode that DISABLED_CodexTurn sets: under "never"
    // Codex would not ask for approval, and no request would turn up for this test to answer.
    std::ofstream(codex_home / "config.toml")
        << "model = \"mock-model\"\nmodel_provider = \"mock_provider\"\n\n[model_providers.mock_provider]\n"
           "name = \"Mock\"\nbase_url = \"http://"
        << model.address() << "/v1\"\nwire_api = \"responses\"\nrequest_max_retries = 0\nstream_max_retries = 0\n";
    auto started = agents::start_codex_session({(npm_bin / "codex").string(), {}}, project.string(),
                                               {{"HOME", home.string()}, {"CODEX_HOME", codex_home.string()}}, {});
    ASSERT_TRUE(started) << started.error();
    agents::CodexSession& session = **started;
    std::vector<agents::ConversationEntry> seen;
    auto poll_until = [&](auto done) {
        return vantoril::test::wait_until([&] {
            agents::poll_codex_session(session);
            for (auto& e : agents::take_codex_transcript_entries(session)) seen.push_back(std::move(e));
            return done() || session.process.exited;
        }, std::chrono::seconds(60), std::chrono::milliseconds(20));
    };
    ASSERT_TRUE(poll_until([&] { return session.state && !session.busy; })) << session.last_error;
    ASSERT_TRUE(agents::start_codex_thread(session, "", false));
    ASSERT_TRUE(poll_until([&] { return session.thread_id && !session.busy; })) << session.last_error;
    // Entries from the session and thread start are dropped here, before the turn begins, so the
    // fixture does not carry them.
    seen.clear();
    ASSERT_TRUE(agents::start_codex_turn(session, "Run the approval probe", 0, std::nullopt));
    // Codex asks for approval by sending a request of its own, which is held in
    // pending_server_requests. The turn waits for the reply, so waiting for its end before
    // answering would get nowhere.
    ASSERT_TRUE(poll_until([&] { return !session.pending_server_requests.empty(); })) << session.last_error;
    ASSERT_TRUE(agents::answer_codex_approval_yes_no(session, session.pending_server_requests.front().id, true));
    // Two conditions are awaited: the end of the turn among the drained entries, and a session
    // that is idle again.
    ASSERT_TRUE(poll_until([&] { return turn_ended(seen) && !session.busy; })) << session.last_error;
    test::write_entry_fixture(test::fixture_path("codex_tool_turn.jsonl"), seen);
    agents::stop_codex_session(session);
}

}  // namespace
}  // namespace vantoril::conversation
