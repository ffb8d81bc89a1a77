// A scripted stream-JSON peer started through the Claude launch, for what the
// real CLI cannot be made to do: lines that are not JSON and lines over the
// frame limit, each in the middle of a turn.
#include <gtest/gtest.h>

#include <thread>

#include "agents/claude/claude_launch.h"
#include "agents/claude/claude_wire.h"
#include "json/writer.h"
#include "support/run_program.h"
#include "support/wait.h"

namespace vantoril::agents {
namespace {

// Reads the initialize request, then writes its lines; the CLI arguments
// become unused shell parameters. It ends when its standard input closes.
const char* const peer_script = R"(read -r initialize
line() { printf '%s\n' "$1"; }
delta() { line '{"type":"stream_event","event":{"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":"'"$1"'"}}}'; }
line '{"type":"control_response","response":{"subtype":"success","request_id":"quarryden-1","response":{}}}'
line '{"type":"system","subtype":"init","session_id":"scripted-1","model":"scripted-model"}'
delta first
line 'this is not a JSON document {'
delta second
head -c 33554433 /dev/zero | tr '\000' 'a'; printf '\n'
delta third
line '{"type":"result","subtype":"success","is_error":false,"result":"third"}'
cat >/dev/null
)";

// No prompt is sent: each delta opens a turn by itself. The unreadable line after the first and
// second delta ends that turn as lost, and the result line completes the third, so one stream
// gives three turns.
TEST(ClaudeScriptedPeer, LinesThatCannotBeReadEndTheirTurnsAsLost) {
    test::TempDir project;
    // The word after the script becomes the shell's $0, so arguments added by the launch start at
    // $1.
    auto made = create_claude_conversation({"/bin/sh", {"-c", peer_script, "sh"}}, project.path(), {});
    ASSERT_TRUE(made.ok()) << made.error();
    ClaudeConversation& c = *made;

    // Taking the entries empties the queue, so they are gathered here across all rounds.
    std::vector<ConversationEntry> seen;
    auto ended_turns = [&] {
        return std::count_if(seen.begin(), seen.end(), [](const ConversationEntry& e) {
            return std::holds_alternative<event::TurnEnded>(e.event);
        });
    };
    test::wait_until([&] {
        // An early exit also ends the wait; the count asserted below then tells the two cases
        // apart.
        if (ended_turns() >= 3 || c.process.exited) return true;
        run_claude_conversation(c);
        for (auto& e : c.display.entries.take()) seen.push_back(std::move(e));
        return ended_turns() >= 3;
    }, std::chrono::seconds(60), std::chrono::milliseconds(20));
    ASSERT_EQ(ended_turns(), 3) << c.display.last_error << "\n" << read_acp_provider_stderr(c);
    EXPECT_EQ(c.session_id, std::optional<std::string>("scripted-1"));

    std::vector<std::string> notices;
    std::vector<event::TurnEnded> ends;
    std::vector<std::uint64_t> end_turns;
    for (const auto& e : seen) {
        if (const auto* n = std::get_if<event::Notice>(&e.event)) notices.push_back(n->text);
        if (const auto* t = std::get_if<event::TurnEnded>(&e.event)) {
            ends.push_back(*t);
            // A missing turn number is recorded as 0, which matches none of the expected numbers.
            end_turns.push_back(e.turn.value_or(0));
        }
    }
    ASSERT_EQ(notices.size(), 2u);
    // The line has 29 characters, and its newline makes the 30 bytes reported.
    EXPECT_EQ(notices[0].rfind("Provider sent 30 bytes that are not a JSON document; the frame was skipped", 0), 0u)
        << notices[0];
    // The script writes 33554433 letters, one more than the limit of 33554432.
    EXPECT_NE(notices[1].find("exceeds the 33554432 byte frame limit and was skipped"), std::string::npos)
        << notices[1];
    for (const auto& n : notices) EXPECT_TRUE(n.ends_with(". Reading continues at the next frame.")) << n;

    ASSERT_EQ(ends.size(), 3u);
    EXPECT_EQ(end_turns, (std::vector<std::uint64_t>{1, 2, 3}));
    EXPECT_EQ(ends[0].outcome, TurnOutcome::Lost);
    // Each reply holds only its own turn's text: the second is "second", not "firstsecond", so a
    // lost turn leaves nothing behind for the next.
    EXPECT_EQ(ends[0].reply, std::optional<std::string>("first"));
    EXPECT_EQ(ends[1].outcome, TurnOutcome::Lost);
    EXPECT_EQ(ends[1].reply, std::optional<std::string>("second"));
    EXPECT_EQ(ends[2].outcome, TurnOutcome::Completed);
    EXPECT_EQ(ends[2].reply, std::optional<std::string>("third"));
    for (const auto& t : ends) EXPECT_EQ(t.origin, 5);
    EXPECT_FALSE(c.busy);
    // The error may be empty or still hold the frame limit notice; both are accepted.
    EXPECT_TRUE(c.display.last_error.empty() || c.display.last_error == notices[1]);

    // Each lost turn asked the CLI to stop it.
    std::size_t interrupts = 0;
    // After its last line the script only discards its input, so the interrupt requests are never
    // answered and can still be counted here. The completed turn adds none.
    for (const auto& [id, pending] : c.wire.pending_controls)
        if (pending.kind == PendingControl::Kind::Interrupt) ++interrupts;
    EXPECT_EQ(interrupts, 2u);
    terminate_acp_provider(c);
    EXPECT_TRUE(c.process.exited);
}

}  // namespace
}  // namespace vantoril::agents
