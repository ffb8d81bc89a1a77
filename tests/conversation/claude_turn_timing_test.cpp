// A real Claude CLI turn whose model reply is held: the console's note counts
// the turn from when its prompt was sent, not from the CLI's first line of it.
#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agents/claude/claude_cli_support.h"
#include "agents/claude/claude_launch.h"
#include "agents/claude/claude_model_server.h"
#include "agents/claude/claude_prompt.h"
#include "agents/claude/claude_wire.h"
#include "conversation/structured_console_sync.h"
#include "support/approval_model_server.h"
#include "support/files.h"
#include "support/peers.h"
#include "support/wait.h"
#include "turn_entries.h"

namespace vantoril::conversation {
namespace {

// The seconds of a "Worked for <n>s" note; none when the note is not one.
std::optional<unsigned> worked_for_seconds(const std::string& note) {
    constexpr std::string_view kLead = "Worked for ";
    // Both ends are checked first, so a note of another form gives no number. Parsing then starts
    // after the lead, at offset 11, and stops at the first non-digit: "Worked for 2s" gives 2.
    if (!note.starts_with(kLead) || !note.ends_with("s")) return std::nullopt;
    unsigned seconds = 0;
    // A note with no digit after the lead, such as "Worked for s", is an error here and does not
    // count as zero seconds.
    if (std::from_chars(note.data() + kLead.size(), note.data() + note.size(), seconds).ec != std::errc{})
        return std::nullopt;
    return seconds;
}

TEST(ClaudeTurnTiming, WorkedForCountsFromThePromptNotTheFirstLine) {
    const auto program = test::claude_program();
    if (!test::require_peer(program.string())) return;
    // The endpoint and both directories are declared before the conversation, so they are
    // destroyed after it.
    test::HeldFirstReplyServer endpoint("Done at last.");
    ASSERT_TRUE(endpoint.ok());
    test::TempDir home;
    test::TempDir project;
    auto made = agents::create_claude_conversation({program.string(), {}}, project.path(),
                                                   test::offline_claude_env(home.path(), endpoint.base_url()));
    ASSERT_TRUE(made.ok()) << made.error();
    agents::ClaudeConversation& c = *made;
    std::vector<agents::ConversationEntry> seen;
    // Each pass runs the conversation once and moves its new entries into seen, so the waits also
    // collect the transcript that is examined at the end. An exited process ends the wait with
    // true as well, so a true result alone does not show that done() held.
    auto poll_until = [&](std::chrono::seconds timeout, auto done) {
        return test::wait_until([&] {
            if (c.process.exited) return true;
            agents::run_claude_conversation(c);
            for (auto& e : c.display.entries.take()) seen.push_back(std::move(e));
            return done();
        }, timeout, std::chrono::milliseconds(20));
    };
    // The result is dropped because the next assert checks the flag itself and prints the
    // provider's stderr if the start failed.
    poll_until(std::chrono::seconds(60), [&] { return c.initialized; });
    ASSERT_TRUE(c.initialized) << c.display.last_error << "\n" << agents::read_acp_provider_stderr(c);

    const auto sent_at = std::chrono::steady_clock::now();
    auto sent = agents::send_claude_prompt(c, "Take a while.");
    ASSERT_TRUE(sent.ok()) << sent.error();
    // The entry's timestamp is compared with this value, so it needs the system clock's
    // milliseconds. The waits use the steady clock instead, which a change of the system time does
    // not move.
    const auto wall_ms = [] {
        return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                              std::chrono::system_clock::now().time_since_epoch())
                                              .count());
    };
    // Taken as soon as the send returns, this is the latest moment the turn's start may carry. A
    // start stamped on the arrival of a later line could exceed it.
    const std::uint64_t after_send_ms = wall_ms();
    // The held model reply makes the turn last over two seconds.
    ASSERT_TRUE(poll_until(std::chrono::seconds(60), [&] { return endpoint.asked(); }));
    // This wait goes on polling, so entries that arrive while the reply is held still reach seen.
    // Its 2200 ms leave a margin of 200 ms over the two seconds expected of the note.
    poll_until(std::chrono::seconds(10),
               [&] { return std::chrono::steady_clock::now() - sent_at > std::chrono::milliseconds(2200); });
    endpoint.release();
    ASSERT_TRUE(poll_until(std::chrono::seconds(60), [&] { return turn_ended(seen); }))
        << c.display.last_error << "\n"
        << agents::read_acp_provider_stderr(c);

    // The turn's start carries the moment its prompt went out, whenever the
    // CLI's first line of it came.
    const auto started = std::find_if(seen.begin(), seen.end(), [](const agents::ConversationEntry& e) {
        return std::holds_alternative<agents::event::TurnStarted>(e.event);
    });
    ASSERT_NE(started, seen.end());
    ASSERT_TRUE(started->timestamp_ms.has_value());
    EXPECT_LE(*started->timestamp_ms, after_send_ms);

    // The entries go into a fresh console in one call after the turn is over, so the two seconds
    // have to come from the times in the entries, not from the moment they are synced.
    StructuredConsole console = new_conversation_state();
    sync_console_with_entries(console, seen);
    ASSERT_TRUE(console.last_turn_note.has_value());
    const std::string& note = *console.last_turn_note;
    const std::optional<unsigned> seconds = worked_for_seconds(note);
    ASSERT_TRUE(seconds.has_value()) << note;
    // This is a lower bound only, since the CLI's own work adds an unknown time to the wait.
    EXPECT_GE(*seconds, 2u) << note;
    agents::terminate_acp_provider(c);
}

// A Bash call the person refuses after a while: the turn's note counts the
// wait for the answer too.
TEST(ClaudeTurnTiming, WorkedForCountsTheWaitOnARefusedCommand) {
    const auto program = test::claude_program();
    if (!test::require_peer(program.string())) return;
    test::ToolCallModelServer endpoint(test::ToolCallModelServer::Wire::Messages, "Refused, then.");
    test::TempDir home;
    test::TempDir project;
    auto made = agents::create_claude_conversation({program.string(), {}}, project.path(),
                                                   test::offline_claude_env(home.path(), "http://" + endpoint.address()));
    ASSERT_TRUE(made.ok()) << made.error();
    agents::ClaudeConversation& c = *made;
    std::vector<agents::ConversationEntry> seen;
    // As in the first test, a process exit also ends a wait with true.
    auto poll_until = [&](std::chrono::seconds timeout, auto done) {
        return test::wait_until([&] {
            if (c.process.exited) return true;
            agents::run_claude_conversation(c);
            for (auto& e : c.display.entries.take()) seen.push_back(std::move(e));
            return done();
        }, timeout, std::chrono::milliseconds(20));
    };
    poll_until(std::chrono::seconds(60), [&] { return c.initialized; });
    ASSERT_TRUE(c.initialized) << c.display.last_error << "\n" << agents::read_acp_provider_stderr(c);

    const auto sent_at = std::chrono::steady_clock::now();
    ASSERT_TRUE(agents::send_claude_prompt(c, "Run the approval probe").ok());
    ASSERT_TRUE(poll_until(std::chrono::seconds(60), [&] { return !c.display.pending_permissions.empty(); }))
        << c.display.last_error << "\n"
        << agents::read_acp_provider_stderr(c);
    // The wait above may have ended because the process exited. Ruling that out shows that the
    // list is not empty, which front() needs below.
    ASSERT_FALSE(c.process.exited);
    // The person takes over two seconds to answer.
    poll_until(std::chrono::seconds(10),
               [&] { return std::chrono::steady_clock::now() - sent_at > std::chrono::milliseconds(2200); });
    // A copy keeps the request id and the option found in it valid, whatever the answer does to
    // the pending list.
    const agents::PendingPermission pending = c.display.pending_permissions.front();
    // The refusal is found by the prefix of its id, so the test does not depend on the order of
    // the options.
    const auto refuse = std::find_if(pending.options.begin(), pending.options.end(),
                                     [](const agents::PermissionOption& o) { return o.option_id.starts_with("reject"); });
    ASSERT_NE(refuse, pending.options.end());
    ASSERT_TRUE(agents::answer_claude_permission(c, pending.request_id, refuse->option_id).ok());
    ASSERT_TRUE(poll_until(std::chrono::seconds(60), [&] { return turn_ended(seen); }))
        << c.display.last_error << "\n"
        << agents::read_acp_provider_stderr(c);
    // Checked after the turn has ended, because a file missing earlier could still be written
    // later in the turn.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(project.path()) / "approved.txt")) << "the refused command did not run";

    StructuredConsole console = new_conversation_state();
    sync_console_with_entries(console, seen);
    ASSERT_TRUE(console.last_turn_note.has_value());
    const std::string& note = *console.last_turn_note;
    const std::optional<unsigned> seconds = worked_for_seconds(note);
    ASSERT_TRUE(seconds.has_value()) << note;
    // The refusal is sent more than 2200 ms after sent_at, so a note that includes the wait shows
    // at least 2.
    EXPECT_GE(*seconds, 2u) << note;
    agents::terminate_acp_provider(c);
}

}  // namespace
}  // namespace vantoril::conversation
