// The real Claude CLI against a scripted model on loopback: a conversation is
// closed and reopened by its session id with its transcript restored from the
// CLI's own history file; a session the CLI does not know starts fresh under
// the same identity.
#include <gtest/gtest.h>

#include <filesystem>

#include "agents/claude/claude_cli_support.h"
#include "agents/claude/claude_history.h"
#include "agents/claude/claude_launch.h"
#include "agents/claude/claude_model_server.h"
#include "agents/claude/claude_restore.h"
#include "agents/claude/claude_wire.h"
#include "support/files.h"
#include "support/run_program.h"
#include "support/peers.h"
#include "support/wait.h"

namespace vantoril::agents {
namespace {

using vantoril::test::claude_program;
using vantoril::test::offline_claude_env;

// Alternates between testing the condition and running the conversation, with the condition tested
// first so that one already met reads nothing more. After the process has exited, the conversation
// is no longer run and only the condition's own answer counts. Nothing is returned, so a caller
// has to assert the condition itself afterwards, because a timeout looks the same as success here.
template <class Done>
void poll_until(ClaudeConversation& c, std::chrono::seconds timeout, Done done) {
    test::wait_until([&] {
        if (done() || c.process.exited) return done();
        // Each round also empties the entry queue; these tests judge by the messages and activity
        // lines instead.
        run_claude_conversation(c);
        (void)c.display.entries.take();
        return done();
    }, timeout, std::chrono::milliseconds(20));
}

// Matches by prefix because some activity lines end in text that varies, such as a reason, and
// looks through the whole list because later lines may follow the wanted one.
bool has_activity(const ClaudeConversation& c, std::string_view prefix) {
    return std::any_of(c.display.recent_activity.begin(), c.display.recent_activity.end(),
                       [&](const std::string& line) { return line.starts_with(prefix); });
}

// Two CLI processes run one after the other over the same home and project folders. The first
// makes a real history file by answering one prompt, and the second must rebuild the messages from
// it without being sent a prompt.
TEST(ClaudeRestoreCli, AReopenedConversationResumesItsSessionWithTheTranscriptRestored) {
    auto program = claude_program();
    if (!test::require_peer(program.string())) return;
    const std::string reply = "Harbour lights are on.";
    test::ClaudeModelServer server(reply);
    ASSERT_TRUE(server.ok());
    // Both folders outlive the first conversation, so its history is still on disk when the second
    // one looks for it.
    test::TempDir home, project;
    const auto env = offline_claude_env(home.path(), server.base_url());

    std::string identity;
    {
        auto made = create_claude_conversation({program.string(), {}}, project.path(), env);
        ASSERT_TRUE(made.ok()) << made.error();
        ClaudeConversation& c = *made;
        // Copied out because the conversation ends with this block, while the identity is needed
        // to find the history and to reopen the session.
        identity = c.wire.session_identity;
        poll_until(c, std::chrono::seconds(60), [&] { return c.initialized; });
        ASSERT_TRUE(c.initialized) << read_acp_provider_stderr(c);
        ASSERT_TRUE(send_acp_frame(c, claude_prompt_line("Are the harbour lights on?")).ok());
        // No turn is active before the first one starts either, so the counter is needed to tell a
        // finished turn from one that has not begun.
        poll_until(c, std::chrono::seconds(120), [&] { return c.turn_counter > 1 && !c.active_turn; });
        ASSERT_FALSE(c.active_turn) << c.display.last_error << read_acp_provider_stderr(c);
        // The first process is ended before its history is looked up and reopened, so two CLIs
        // never work on one session at the same time.
        terminate_acp_provider(c);
    }
    ASSERT_TRUE(locate_claude_transcript(home.path() + "/.claude", project.path(), identity))
        << "the CLI kept its history file";

    // Only the identity is passed, with the same environment as before, so the CLI has to find the
    // transcript in its own configuration folder.
    auto reopened = resume_claude_conversation({program.string(), {}}, project.path(), env, identity);
    ASSERT_TRUE(reopened.ok()) << reopened.error();
    ClaudeConversation& c = *reopened;
    poll_until(c, std::chrono::seconds(60), [&] { return c.initialized; });
    ASSERT_TRUE(c.initialized) << c.display.last_error << read_acp_provider_stderr(c);
    EXPECT_FALSE(c.wire.resume_pending);
    EXPECT_TRUE(c.display.transcript_reloaded);
    EXPECT_EQ(c.session_id, std::optional<std::string>(identity));
    EXPECT_TRUE(has_activity(c, claude_transcript_restored_text));
    // The prompt and its reply make at least two messages. This must be an assertion that stops
    // the test, since front() on an empty list is undefined.
    ASSERT_GE(c.display.messages.size(), 2u);
    EXPECT_EQ(c.display.messages.front().speaker, "You");
    EXPECT_EQ(c.display.messages.front().text, "Are the harbour lights on?");
    // Searches for the reply instead of reading the last message, so further restored messages do
    // not matter.
    EXPECT_TRUE(std::any_of(c.display.messages.begin(), c.display.messages.end(), [&](const TranscriptMessage& m) {
        return m.speaker == "Claude" && m.text == reply;
    }));
    terminate_acp_provider(c);
}

// Another account's CLI keeps its history in another configuration folder:
// given the transcript's path, it resumes that file.
TEST(ClaudeRestoreCli, AnotherConfigurationFolderResumesTheSessionFromItsTranscriptPath) {
    auto program = claude_program();
    if (!test::require_peer(program.string())) return;
    const std::string reply = "The tide is in.";
    test::ClaudeModelServer server(reply);
    ASSERT_TRUE(server.ok());
    // The two homes stand for two configuration folders. The project folder is shared, so the home
    // is the only thing that differs between the launches.
    test::TempDir first, second, project;

    std::string identity;
    {
        auto made = create_claude_conversation({program.string(), {}}, project.path(),
                                               offline_claude_env(first.path(), server.base_url()));
        ASSERT_TRUE(made.ok()) << made.error();
        ClaudeConversation& c = *made;
        identity = c.wire.session_identity;
        poll_until(c, std::chrono::seconds(60), [&] { return c.initialized; });
        ASSERT_TRUE(c.initialized) << read_acp_provider_stderr(c);
        ASSERT_TRUE(send_acp_frame(c, claude_prompt_line("Is the tide in?")).ok());
        poll_until(c, std::chrono::seconds(120), [&] { return c.turn_counter > 1 && !c.active_turn; });
        ASSERT_FALSE(c.active_turn) << c.display.last_error << read_acp_provider_stderr(c);
        terminate_acp_provider(c);
    }
    // The history exists under the first home only; nothing is copied to the second, which is why
    // its path is handed over below.
    const auto transcript = locate_claude_transcript(first.path() + "/.claude", project.path(), identity);
    ASSERT_TRUE(transcript);

    auto reopened = resume_claude_conversation({program.string(), {}}, project.path(),
                                               offline_claude_env(second.path(), server.base_url()), identity,
                                               transcript->string());
    ASSERT_TRUE(reopened.ok()) << reopened.error();
    ClaudeConversation& c = *reopened;
    // Checked before the conversation is run, so both values must come from the resume call itself
    // and not from anything the CLI has said.
    EXPECT_EQ(c.wire.resume_target, transcript->string());
    EXPECT_EQ(c.wire.history_file, transcript->string());
    poll_until(c, std::chrono::seconds(60), [&] { return c.initialized; });
    ASSERT_TRUE(c.initialized) << c.display.last_error << read_acp_provider_stderr(c);
    // A fresh start keeps the identity too, so the session id check below could not by itself tell
    // a resumed session from a new one.
    EXPECT_FALSE(has_activity(c, "Started fresh with the same identity"))
        << (c.display.recent_activity.empty() ? "" : c.display.recent_activity.back());
    EXPECT_EQ(c.session_id, std::optional<std::string>(identity));
    EXPECT_TRUE(has_activity(c, claude_transcript_restored_text));
    ASSERT_GE(c.display.messages.size(), 2u);
    EXPECT_EQ(c.display.messages.front().text, "Is the tide in?");
    terminate_acp_provider(c);
}

TEST(ClaudeRestoreCli, ASessionTheCliDoesNotKnowStartsFreshUnderTheSameIdentity) {
    auto program = claude_program();
    if (!test::require_peer(program.string())) return;
    // No prompt is sent in this test, so the reply text never matters.
    test::ClaudeModelServer server("unused");
    ASSERT_TRUE(server.ok());
    test::TempDir home, project;
    // A well-formed id, but the home folder is new and holds no history for it.
    const std::string identity = "0b5c3a4e-1111-4222-8333-944455556666";
    auto reopened = resume_claude_conversation({program.string(), {}}, project.path(),
                                               offline_claude_env(home.path(), server.base_url()), identity);
    ASSERT_TRUE(reopened.ok()) << reopened.error();
    ClaudeConversation& c = *reopened;
    // The wait has to cover both the refused resume and the fresh start that follows it.
    poll_until(c, std::chrono::seconds(90), [&] { return c.initialized; });
    ASSERT_TRUE(c.initialized) << c.display.last_error << read_acp_provider_stderr(c);
    // The prefix ends at the separator; the reason after it is left open here.
    EXPECT_TRUE(has_activity(c, "Started fresh with the same identity · saved session not resumed · "))
        << (c.display.recent_activity.empty() ? "" : c.display.recent_activity.back());
    EXPECT_EQ(c.session_id, std::optional<std::string>(identity));
    // The identity stays while the resume target is dropped, so the conversation no longer counts
    // as a resumed one.
    EXPECT_FALSE(c.wire.resume_target);
    EXPECT_TRUE(c.display.messages.empty());
    // The refused resume must not leave the conversation with a dead process.
    EXPECT_FALSE(c.process.exited);
    terminate_acp_provider(c);
}

// A transcript path the CLI cannot resume: the fresh start names the path it
// was asked for, and its reason line ends without a full stop.
TEST(ClaudeRestoreCli, ATranscriptPathTheCliCannotResumeIsNamedWhenStartingFresh) {
    auto program = claude_program();
    if (!test::require_peer(program.string())) return;
    test::ClaudeModelServer server("unused");
    ASSERT_TRUE(server.ok());
    test::TempDir home, project, saved;
    const std::string identity = "4d1e2f3a-2222-4333-8444-a55566667777";
    // The file exists and bears the session's id as its name, but it is empty, so it offers
    // nothing to resume. It also lies outside the home folder.
    const std::string transcript = saved.path() + "/" + identity + ".jsonl";
    test::write_file_with_folders(transcript, "");
    auto reopened = resume_claude_conversation({program.string(), {}}, project.path(),
                                               offline_claude_env(home.path(), server.base_url()), identity, transcript);
    ASSERT_TRUE(reopened.ok()) << reopened.error();
    ClaudeConversation& c = *reopened;
    // The target is in place before the conversation runs, so the activity line checked below can
    // name it after the fresh start.
    ASSERT_EQ(c.wire.resume_target, std::optional<std::string>(transcript));
    poll_until(c, std::chrono::seconds(90), [&] { return c.initialized; });
    ASSERT_TRUE(c.initialized) << c.display.last_error << read_acp_provider_stderr(c);
    const std::string fresh = "Started fresh with the same identity · saved session not resumed · ";
    // The iterator is kept because the line directly after this one is checked as well.
    auto line = std::find_if(c.display.recent_activity.begin(), c.display.recent_activity.end(),
                             [&](const std::string& l) { return l.starts_with(fresh); });
    ASSERT_NE(line, c.display.recent_activity.end());
    // A line longer than the prefix proves that a reason was given. It also means the last
    // character tested next belongs to that reason and not to the separator.
    EXPECT_GT(line->size(), fresh.size());
    EXPECT_NE(line->back(), '.') << *line;
    ASSERT_NE(std::next(line), c.display.recent_activity.end());
    // The temporary folder's path can be of any length, so the expected text goes through the same
    // cut as the activity line.
    EXPECT_EQ(*std::next(line), cut_display_text("Resume target was · " + transcript, recent_activity_chars));
    EXPECT_EQ(c.session_id, std::optional<std::string>(identity));
    // With nothing resumed there is no history file to restore from, unlike the resumed case,
    // where this field holds the transcript's path.
    EXPECT_FALSE(c.wire.history_file);
    EXPECT_TRUE(c.display.messages.empty());
    terminate_acp_provider(c);
}

}  // namespace
}  // namespace vantoril::agents
