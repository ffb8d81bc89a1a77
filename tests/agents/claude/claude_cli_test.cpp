// The real Claude CLI started by our launch, answering one user message
// against a scripted model endpoint on loopback, offline, in an empty home.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "agents/claude/claude_cli_support.h"
#include "agents/claude/claude_launch.h"
#include "agents/claude/claude_model_server.h"
#include "agents/claude/claude_prompt.h"
#include "agents/claude/claude_wire.h"
#include "support/files.h"
#include "support/peers.h"
#include "support/run_program.h"
#include "support/wait.h"

namespace vantoril::agents {
namespace {

using vantoril::test::claude_program;
using vantoril::test::offline_claude_env;

// Polls every 20 ms until `done` holds, the process is gone or `timeout` has passed.
template <class Done>
void poll_until(ClaudeConversation& c, std::vector<ConversationEntry>& seen, std::chrono::seconds timeout, Done done) {
    // Nothing is returned, so callers check their condition again afterwards: the wait also ends
    // on timeout or when the process is gone. `done` is tested before reading, in case it already
    // holds, and once more after, because the entries just moved into `seen` may be what it looks
    // for. Taking the entries empties the conversation's own queue, so `seen` is the sole record
    // of them.
    test::wait_until([&] {
        if (done() || c.process.exited) return true;
        run_claude_conversation(c);
        for (auto& e : c.display.entries.take()) seen.push_back(std::move(e));
        return done();
    }, timeout, std::chrono::milliseconds(20));
}

// One turn from launch to shutdown: start the CLI, wait for initialization, send a prompt, collect
// events until the turn ends, then check the events, the transcript and the conversation's state
// against the scripted reply.
TEST(ClaudeCli, AnswersOneUserMessageThroughTheWire) {
    auto program = claude_program();
    if (!test::require_peer(program.string())) return;
    const std::string reply = "Hello from the scripted model.";
    test::ClaudeModelServer server(reply);
    ASSERT_TRUE(server.ok());
    test::TempDir home;
    test::TempDir project;

    auto made = create_claude_conversation({program.string(), {}}, project.path(),
                                           offline_claude_env(home.path(), server.base_url()));
    ASSERT_TRUE(made.ok()) << made.error();
    ClaudeConversation& c = *made;
    // Copied before the CLI has reported anything, so the later comparisons can show that the CLI
    // took over this identity and that it did not change on the way.
    const std::string identity = c.wire.session_identity;
    // The folder comes from `CLAUDE_CONFIG_DIR` in the environment passed to the launch.
    EXPECT_EQ(c.wire.config_dir, home.path() + "/.claude");

    std::vector<ConversationEntry> seen;
    poll_until(c, seen, std::chrono::seconds(60), [&] { return c.initialized; });
    ASSERT_TRUE(c.initialized) << c.display.last_error << "\n" << read_acp_provider_stderr(c);
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(event_tag(seen.front().event), 0);  // Ready

    // The prompt line goes straight to the wire here; the interrupt test below uses
    // `send_claude_prompt` instead.
    ASSERT_TRUE(send_acp_frame(c, claude_prompt_line("Say hello.")).ok());
    // Looks through everything gathered so far, by reference, so it turns true as soon as
    // `poll_until` adds a `TurnEnded` entry.
    auto ended = [&] {
        return std::any_of(seen.begin(), seen.end(),
                           [](const ConversationEntry& e) { return std::holds_alternative<event::TurnEnded>(e.event); });
    };
    poll_until(c, seen, std::chrono::seconds(120), ended);
    ASSERT_TRUE(ended()) << c.display.last_error << "\n" << read_acp_provider_stderr(c);

    // The init line named the session we chose.
    EXPECT_EQ(c.session_id, std::optional<std::string>(identity));
    EXPECT_EQ(c.wire.session_identity, identity);
    EXPECT_EQ(c.current_mode, "default");
    EXPECT_FALSE(c.current_model.empty());

    bool started = false, streamed = false, final_text = false;
    std::string streamed_text;
    for (const auto& e : seen) {
        if (std::holds_alternative<event::TurnStarted>(e.event)) started = true;
        // The pieces are joined in order of arrival and must add up to the reply. Each carries the
        // same message id as the final message, which ties the streamed text and the finished text
        // to one message.
        if (const auto* d = std::get_if<event::AgentMessageDelta>(&e.event)) {
            streamed = true;
            streamed_text += d->text;
            EXPECT_EQ(d->message_id, "claude:turn:1:msg_scripted_1:0");
        }
        if (const auto* m = std::get_if<event::AgentMessage>(&e.event)) {
            final_text = true;
            EXPECT_EQ(m->text, reply);
            EXPECT_EQ(m->message_id, "claude:turn:1:msg_scripted_1:0");
        }
    }
    EXPECT_TRUE(started);
    EXPECT_TRUE(streamed);
    EXPECT_EQ(streamed_text, reply);
    EXPECT_TRUE(final_text);
    // Dereferencing is fine because the assertion on `ended()` above has already shown that such
    // an entry exists.
    const auto& end = *std::find_if(seen.begin(), seen.end(), [](const ConversationEntry& e) {
        return std::holds_alternative<event::TurnEnded>(e.event);
    });
    const auto& turn_end = std::get<event::TurnEnded>(end.event);
    EXPECT_EQ(turn_end.outcome, TurnOutcome::Completed);
    EXPECT_EQ(turn_end.reply, std::optional<std::string>(reply));
    EXPECT_EQ(end.turn, std::optional<std::uint64_t>(1));
    ASSERT_FALSE(c.display.messages.empty());
    // The transcript keeps the finished reply under the same id as the events.
    EXPECT_EQ(c.display.messages.back(), (TranscriptMessage{"Claude", reply, "claude:turn:1:msg_scripted_1:0"}));
    EXPECT_FALSE(c.busy);
    EXPECT_FALSE(c.active_turn);
    // The assistant message reports its own usage (no window); the CLI's context reply, its own estimate
    // of the whole context with the window, comes before or after it.
    const auto message_usage = std::find_if(seen.begin(), seen.end(), [](const ConversationEntry& e) {
        const auto* u = std::get_if<event::ContextUsage>(&e.event);
        return u && !u->window_tokens;
    });
    ASSERT_NE(message_usage, seen.end());
    EXPECT_EQ(std::get<event::ContextUsage>(message_usage->event), (event::ContextUsage{12, std::nullopt}));
    // Just its presence is checked: the value may be the message's 12 tokens or the CLI's own
    // estimate, depending on which report came last.
    ASSERT_TRUE(c.display.context_used_tokens.has_value());

    auto requests = server.requests();
    // A match on the start of the request leaves room for a query after the path and for other
    // requests the CLI makes.
    EXPECT_TRUE(std::any_of(requests.begin(), requests.end(),
                            [](const std::string& r) { return r.rfind("POST /v1/messages", 0) == 0; }));
    terminate_acp_provider(c);
    EXPECT_TRUE(c.process.exited);
}

// The bridge settings are passed in the environment, where the MCP server can read its token. The
// CLI's command line can be seen by other processes, so the token must not appear in it.
TEST(ClaudeCli, ToolBridgeTokenReachesTheMcpServerButNotTheCommandLine) {
    auto program = claude_program();
    if (!test::require_peer(program.string())) return;
    test::ClaudeModelServer server("unused");
    ASSERT_TRUE(server.ok());
    test::TempDir home;
    test::TempDir project;
    test::TempDir tools;
    // The MCP server stands in for our own: it records its environment and arguments and ends.
    const std::string script = tools.path() + "/bridge.sh";
    // The script writes to a `.part` file and renames it at the end, so once this name exists the
    // record is complete and can be read without a race.
    const std::string record = tools.path() + "/bridge-env.txt";
    {
        // The inner scope closes the script before it is made executable and the CLI can start it.
        std::ofstream out(script);
        out << "#!/bin/sh\nenv > '" << record << ".part'\nprintf '%s\\n' \"$@\" >> '" << record
            << ".part'\nmv '" << record << ".part' '" << record << "'\nexit 1\n";
    }
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    const std::string token = "bridge-token-5f1c9e";
    auto env = offline_claude_env(home.path(), server.base_url());
    // These three variables are added to the offline environment; the launch turns them into the
    // tool bridge checked below.
    env.emplace_back("BRINMARSH_QUARRYDEN_EXE", script);
    env.emplace_back("BRINMARSH_QUARRYDEN_ENDPOINT", "127.0.0.1:4100");
    env.emplace_back("BRINMARSH_QUARRYDEN_TOKEN", token);

    auto made = create_claude_conversation({program.string(), {}}, project.path(), env);
    ASSERT_TRUE(made.ok()) << made.error();
    ClaudeConversation& c = *made;
    ASSERT_TRUE(c.tool_bridge);
    ASSERT_TRUE(c.process.child);
    // The command line is read from the running child, so it shows what was really passed and not
    // what the launch meant to pass.
    const std::string args = test::started_cmdline(c.process.child->pid(), "--mcp-config");
    // This check gives the next one its meaning: an empty or unrelated command line would lack the
    // token as well.
    EXPECT_NE(args.find("--mcp-config"), std::string::npos);
    EXPECT_EQ(args.find(token), std::string::npos);

    std::vector<ConversationEntry> seen;
    // Waits for both conditions, since the conversation's initialization and the MCP server's
    // start may finish in either order.
    poll_until(c, seen, std::chrono::seconds(60), [&] { return c.initialized && std::filesystem::exists(record); });
    ASSERT_TRUE(std::filesystem::exists(record)) << c.display.last_error << "\n" << read_acp_provider_stderr(c);
    const std::string recorded = test::read_file(record);
    // `env` prints one `NAME=value` per line, so matching up to the line break rules out a longer
    // value that merely starts with the token.
    EXPECT_NE(recorded.find("BRINMARSH_QUARRYDEN_TOKEN=" + token + "\n"), std::string::npos);
    EXPECT_NE(recorded.find("BRINMARSH_QUARRYDEN_ENDPOINT=127.0.0.1:4100\n"), std::string::npos);
    // The arguments are appended after the environment, one per line, so this finds `--mcp-server`
    // as the end of an argument.
    EXPECT_NE(recorded.find("--mcp-server\n"), std::string::npos);
    ASSERT_FALSE(seen.empty());
    // Stops the test if the first event is of another kind, because `std::get` below would throw.
    ASSERT_EQ(event_tag(seen.front().event), 0);
    const auto& ready = std::get<event::Ready>(seen.front().event);
    EXPECT_EQ(ready.flags, (std::vector<std::uint8_t>{1, 1, 1, 1, 1, 1}));
    terminate_acp_provider(c);
}

// The interrupt control request ends a turn whose model reply has not come
// yet; the turn ends as cancelled, and the next prompt is taken.
TEST(ClaudeCli, AnInterruptEndsTheRunningTurnAsCancelled) {
    auto program = claude_program();
    if (!test::require_peer(program.string())) return;
    // The first model reply is held back until `release()`, so the turn is surely still running
    // when the interrupt is sent.
    test::HeldFirstReplyServer endpoint("After the interrupt.");
    ASSERT_TRUE(endpoint.ok());
    test::TempDir home;
    test::TempDir project;
    auto made = create_claude_conversation({program.string(), {}}, project.path(),
                                           offline_claude_env(home.path(), endpoint.base_url()));
    ASSERT_TRUE(made.ok()) << made.error();
    ClaudeConversation& c = *made;
    std::vector<ConversationEntry> seen;
    poll_until(c, seen, std::chrono::seconds(60), [&] { return c.initialized; });
    ASSERT_TRUE(c.initialized) << c.display.last_error << "\n" << read_acp_provider_stderr(c);

    auto sent = send_claude_prompt(c, "Take your time.");
    ASSERT_TRUE(sent.ok()) << sent.error();
    // Nothing the CLI wrote about the turn (its session's name among it) has
    // been read when the interrupt goes out: it needs none of it.
    ASSERT_TRUE(test::wait_until([&] { return endpoint.asked(); }, std::chrono::seconds(60)))
        << "the turn reached the model";
    // A successful result does not yet mean that the turn has ended; the `TurnEnded` entry read by
    // the polling below shows that.
    auto interrupted = interrupt_claude_turn(c);
    ASSERT_TRUE(interrupted.ok()) << interrupted.error();
    auto ended = [&] {
        return std::any_of(seen.begin(), seen.end(),
                           [](const ConversationEntry& e) { return std::holds_alternative<event::TurnEnded>(e.event); });
    };
    poll_until(c, seen, std::chrono::seconds(60), ended);
    ASSERT_TRUE(ended()) << c.display.last_error << "\n" << read_acp_provider_stderr(c);
    const auto& end = *std::find_if(seen.begin(), seen.end(), [](const ConversationEntry& e) {
        return std::holds_alternative<event::TurnEnded>(e.event);
    });
    EXPECT_EQ(std::get<event::TurnEnded>(end.event).outcome, TurnOutcome::Cancelled);
    EXPECT_FALSE(c.active_turn);
    EXPECT_FALSE(c.process.exited) << "an interrupt leaves the CLI running";

    // The held reply goes to the closed request; the endpoint takes the next.
    endpoint.release();
    // Without this, `ended()` would still find the cancelled turn, and the wait for the second
    // turn would return at once with the wrong result.
    seen.clear();
    // The conversation may stay busy for a while after the interrupted turn, and the next prompt
    // is sent after this wait.
    poll_until(c, seen, std::chrono::seconds(30), [&] { return !c.busy; });
    sent = send_claude_prompt(c, "Now answer.");
    ASSERT_TRUE(sent.ok()) << sent.error();
    poll_until(c, seen, std::chrono::seconds(60), ended);
    ASSERT_TRUE(ended()) << c.display.last_error << "\n" << read_acp_provider_stderr(c);
    const auto& next = *std::find_if(seen.begin(), seen.end(), [](const ConversationEntry& e) {
        return std::holds_alternative<event::TurnEnded>(e.event);
    });
    EXPECT_EQ(std::get<event::TurnEnded>(next.event).outcome, TurnOutcome::Completed);
    // The reply has to be the second turn's text, which shows that the same CLI process still
    // answers after an interrupt.
    EXPECT_EQ(std::get<event::TurnEnded>(next.event).reply, std::optional<std::string>("After the interrupt."));
    terminate_acp_provider(c);
}

}  // namespace
}  // namespace vantoril::agents
