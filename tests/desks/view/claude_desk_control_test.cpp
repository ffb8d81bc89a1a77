// A manager's interrupt and stop of a Claude Code agent, through the tool
// host over the window's desks, against the real CLI.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <utility>
#include <variant>
#include <vector>

#include "agents/claude/claude_cli_support.h"
#include "agents/claude/claude_launch.h"
#include "agents/claude/claude_model_server.h"
#include "desks/agent_client.h"
#include "desks/desk_tool_host.h"
#include "desks/drawer_commands.h"
#include "desks/agent_adapters.h"
#include "desks/view/desk_service.h"
#include "support/files.h"
#include "support/peers.h"
#include "support/wait.h"

namespace vantoril::app {
namespace {


// The endpoint is never released in this test, so its "Too late." reply can't end the turn: the
// interrupt has to. Control goes through the tool host, while the client is polled directly to see
// what the CLI made of it.
TEST(ClaudeDeskControl, AManagersInterruptCancelsTheTurnAndItsStopEndsTheCli) {
    const auto program = test::claude_program();
    if (!test::require_peer(program.string())) return;
    test::HeldFirstReplyServer endpoint("Too late.");
    ASSERT_TRUE(endpoint.ok());
    test::TempDir home;
    test::TempDir project;
    // The environment is built from the endpoint's base URL and the temporary home, so both must
    // exist before the conversation is created.
    auto made = agents::create_claude_conversation({program.string(), {}}, project.path(),
                                                   test::offline_claude_env(home.path(), endpoint.base_url()));
    ASSERT_TRUE(made.ok()) << made.error();

    DeskService service;
    window::AgentSession desk;
    desk.facts.name = "Writer";
    desk.facts.agent_id = 1;
    desk.facts.provider = providers::ProviderCli::ClaudeCode;
    desk.state = std::make_unique<window::AgentSessionState>();
    desk.state->client = window::make_claude_client(std::move(*made));
    service.board().agents.push_back(std::move(desk));
    // Taken from the board after the push, because the move leaves the local `desk` without its
    // state.
    window::AgentClient& client = *service.board().agents[0].state->client;
    std::vector<agents::ConversationEntry> seen;
    // Each round polls, moves the new entries into `seen` and only then tests the condition, so
    // `done` judges up-to-date state and no entry is lost between waits.
    auto poll_until = [&](auto done, std::chrono::seconds timeout) {
        return test::wait_until([&] {
            client.poll();
            for (auto& e : client.take_entries()) seen.push_back(std::move(e));
            return done();
        }, timeout, std::chrono::milliseconds(20));
    };
    // An early exit also ends the wait, so a CLI that fails to start is reported at once with its
    // stderr instead of after 60 seconds; the second `ready()` turns that exit into a failure.
    ASSERT_TRUE(poll_until([&] { return client.ready() || client.exited(); }, std::chrono::seconds(60)) &&
                client.ready())
        << client.last_error() << "\n" << client.read_stderr();
    window::DeskToolHost idle_host(service.board(), nullptr, &service, false);
    auto idle = idle_host.interrupt_desk_turn(idle_host.desks()[0].run());
    ASSERT_FALSE(idle.ok()) << "no turn runs yet";
    EXPECT_EQ(idle.error(), "No turn is running");
    auto sent = client.send_turn("Take your time.", 1, std::nullopt);
    ASSERT_TRUE(sent.ok()) << sent.error();
    // Interrupting before the request reaches the endpoint could meet a turn that has not really
    // begun.
    ASSERT_TRUE(poll_until([&] { return endpoint.asked(); }, std::chrono::seconds(60))) << "the turn reached the model";

    window::DeskToolHost host(service.board(), nullptr, &service, false);
    ASSERT_EQ(host.desks().size(), 1u);
    EXPECT_EQ(host.desks()[0].provider, providers::ProviderCli::ClaudeCode);
    auto interrupted = host.interrupt_desk_turn(host.desks()[0].run());
    ASSERT_TRUE(interrupted.ok()) << interrupted.error();
    // Searches afresh on each call: `seen` grows between polls, and an iterator kept from before
    // could be invalidated by a push.
    auto ended = [&] {
        return std::find_if(seen.begin(), seen.end(), [](const agents::ConversationEntry& e) {
            return std::holds_alternative<agents::event::TurnEnded>(e.event);
        });
    };
    ASSERT_TRUE(poll_until([&] { return ended() != seen.end(); }, std::chrono::seconds(60)))
        << client.last_error() << "\n" << client.read_stderr();
    EXPECT_EQ(std::get<agents::event::TurnEnded>(ended()->event).outcome, agents::TurnOutcome::Cancelled);
    EXPECT_FALSE(client.exited()) << "an interrupt leaves the CLI running";

    ASSERT_TRUE(host.stop_desk_session(host.desks()[0].run()).ok());
    // Checked with no poll since the stop, so the desk's own record must already say exited; the
    // client's `exited()` is given up to 30 seconds of polling to follow.
    EXPECT_TRUE(service.board().agents[0].facts.exited);
    EXPECT_TRUE(poll_until([&] { return client.exited(); }, std::chrono::seconds(30))) << "the stop ended the CLI";
    EXPECT_TRUE(host.desks()[0].stopped);
}

// A message typed at the desk while Claude Code works goes into the running
// turn; the real CLI takes it and the turn ends without it waiting.
TEST(ClaudeDeskControl, AMessageTypedDuringTheTurnIsTakenByTheCli) {
    const auto program = test::claude_program();
    if (!test::require_peer(program.string())) return;
    test::HeldFirstReplyServer endpoint("Noted.");
    ASSERT_TRUE(endpoint.ok());
    test::TempDir home;
    test::TempDir project;
    auto made = agents::create_claude_conversation({program.string(), {}}, project.path(),
                                                   test::offline_claude_env(home.path(), endpoint.base_url()));
    ASSERT_TRUE(made.ok()) << made.error();
    window::AgentSessionState s;
    s.client = window::make_claude_client(std::move(*made));
    window::AgentClient& client = *s.client;
    // Entries are drained but dropped here; the checks below read the conversation's display and
    // queue and the desk's console rows instead.
    auto poll_until = [&](auto done, std::chrono::seconds timeout) {
        return test::wait_until([&] {
            client.poll();
            (void)client.take_entries();
            return done();
        }, timeout, std::chrono::milliseconds(20));
    };
    ASSERT_TRUE(poll_until([&] { return client.ready() || client.exited(); }, std::chrono::seconds(60)) &&
                client.ready())
        << client.last_error() << "\n" << client.read_stderr();
    window::handle_acp_drawer_text(s, "Write a haiku.");
    ASSERT_EQ(s.pending_instruction, "Write a haiku.") << "no turn runs yet: the text waits as the prompt";
    // The idle path only stored the text, so the test sends it itself. Left in place, it would
    // fail the later check that the second message did not become a pending instruction.
    s.pending_instruction.reset();
    ASSERT_TRUE(client.send_turn("Write a haiku.", 0, std::nullopt).ok());
    // The first reply is still held at this point, which keeps the turn running while the second
    // message is typed.
    ASSERT_TRUE(poll_until([&] { return endpoint.asked(); }, std::chrono::seconds(60))) << "the turn reached the model";
    ASSERT_TRUE(client.as<window::PromptQueue>()->takes_turn_messages());

    window::handle_acp_drawer_text(s, "Make it about the sea.");
    EXPECT_FALSE(s.pending_instruction);
    agents::ClaudeConversation& c = *window::claude_of(client);
    // Must be checked before the release: once the reply goes out, the CLI may take the message
    // and empty the queue.
    ASSERT_EQ(c.queued_user_messages.size(), 1u) << c.setting_error << c.display.last_error;
    EXPECT_EQ(c.display.recent_activity.back(), "Message queued for the running turn");
    endpoint.release();
    // Both conditions are needed: the queue can empty while the turn still runs, and a turn could
    // end with the message still waiting.
    EXPECT_TRUE(poll_until([&] { return c.queued_user_messages.empty() && !client.turn_running(); },
                           std::chrono::seconds(90)))
        << client.last_error() << "\n" << client.read_stderr();
    EXPECT_FALSE(client.exited());
    const auto& activity = c.display.recent_activity;
    // Searched through the whole list, since other activity may follow the reading line by the
    // time the turn ends.
    EXPECT_NE(std::find(activity.begin(), activity.end(), "Reading your message \u00b7 Make it about the sea."),
              activity.end())
        << "the CLI said it read the message";
    // Read, the message's row no longer says it is queued.
    window::forget_unqueued_prompt_trackers(s);
    // The typed message has its own console row, found by its exact text.
    const auto row = std::find_if(s.console.rows.begin(), s.console.rows.end(),
                                  [](const auto& r) { return r.output == "Make it about the sea."; });
    ASSERT_NE(row, s.console.rows.end());
    EXPECT_EQ(row->status, std::nullopt);
    client.stop();
}

}  // namespace
}  // namespace vantoril::app
