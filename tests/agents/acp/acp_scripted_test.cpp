// The ACP client end to end against a scripted agent on the real ACP SDK:
// turns, updates, stop reasons, errors, permission requests, cancellation,
// time-outs, crashes, over-long frames, limits and redaction of standard error.
#include <gtest/gtest.h>
#include <signal.h>

#include <cerrno>

#include "acp_scripted_agent.h"
#include "json/text_reader.h"
#include "json/writer.h"

namespace vantoril::agents::scripted {
namespace {

// Start records the test's failure, or its skip without the npm peers.
#define START_AGENT(agent, scenario) \
    if (!(agent).start(scenario)) return

// Builds the expected text for the standard error checks. The search restarts at the beginning
// after each replacement and still ends, because the marker does not contain the secret.
std::string redacted(std::string text) {
    for (std::size_t at; (at = text.find(secret)) != std::string::npos;) text.replace(at, secret.size(), "[REDACTED]");
    return text;
}

// One prompt leads to text chunks, a tool call and a plan, and the test follows them into the
// three places that keep them: the event queue, the transcript and the activity list.
TEST(AcpScripted, TurnOfUpdatesBecomesEventsMessagesAndActivity) {
    Agent agent;
    START_AGENT(agent, "agent");
    ASSERT_TRUE(agent.open_session());
    AcpConversation& c = *agent.conversation;
    EXPECT_EQ(c.session_id, std::optional<std::string>("scripted-1"));
    ASSERT_TRUE(agent.run_turn("updates"));

    auto events = events_of(c);
    ASSERT_FALSE(events.empty());
    // The 0 and the undelivered mark are what a prompt sent as plain text carries; the slow-agent
    // test passes its own values and gets those back.
    EXPECT_EQ(events.front(), ConversationEvent(event::TurnStarted{0, std::nullopt, DeliveryRef::undelivered()}));
    // Both chunks carry the same item id, so "Hel" and "lo" belong together and give the "Hello"
    // of the turn's end and of the transcript.
    EXPECT_EQ(only<event::AgentMessageDelta>(events),
              (std::vector<event::AgentMessageDelta>{{"acp:turn:1:assistant:1", "Hel"}, {"acp:turn:1:assistant:1", "lo"}}));
    EXPECT_EQ(only<event::ToolStarted>(events), (std::vector<event::ToolStarted>{{"t1", "Read notes.txt", "read"}}));
    EXPECT_EQ(only<event::ToolUpdated>(events),
              (std::vector<event::ToolUpdated>{{ToolStatus::Completed, std::nullopt, "file body", "t1"}}));
    EXPECT_EQ(events.back(), ConversationEvent(event::TurnEnded{0, TurnOutcome::Completed, "Hello", std::nullopt,
                                                                DeliveryRef::undelivered()}));

    // Consecutive chunks without a message id continue one message.
    EXPECT_EQ(c.display.messages, (std::deque<TranscriptMessage>{{"You", "updates", std::nullopt},
                                                                 {"OpenCode", "Hello", std::nullopt}}));
    // The completed line shows the title although the update event above has just the id t1, so
    // the title has to be remembered from the start of the tool call.
    EXPECT_EQ(c.display.recent_activity,
              (std::deque<std::string>{"Started \u00b7 Read notes.txt", "completed \u00b7 Read notes.txt",
                                       "Plan updated \u00b7 2 items"}));
    EXPECT_FALSE(c.busy);
    // Tool calls are kept per turn and must be gone at its end, or they would carry over into the
    // next one.
    EXPECT_TRUE(c.turn_tool_calls.empty());
    EXPECT_TRUE(c.pending_requests.empty());
    EXPECT_EQ(c.display.last_error, "");
}

TEST(AcpScripted, StopReasonsOfTheSdkBecomeTurnOutcomes) {
    Agent agent;
    START_AGENT(agent, "agent");
    ASSERT_TRUE(agent.open_session());
    AcpConversation& c = *agent.conversation;
    struct Case {
        const char* reason;
        TurnOutcome outcome;
    };
    // Both limit reasons map to one outcome, and a refusal counts as a failed turn. The agent's
    // text "ok" is kept for all five outcomes, unlike after an error reply, where the ended turn
    // has no text.
    const Case cases[] = {{"end_turn", TurnOutcome::Completed},
                          {"max_tokens", TurnOutcome::LimitReached},
                          {"max_turn_requests", TurnOutcome::LimitReached},
                          {"refusal", TurnOutcome::Failed},
                          {"cancelled", TurnOutcome::Cancelled}};
    // Turn numbers start at 1 in a new conversation and rise by one with each prompt. The five
    // cases share one conversation, so they must end as turns 1 to 5.
    std::uint64_t seq = 1;
    for (const auto& k : cases) {
        ASSERT_TRUE(agent.run_turn(std::string("stop ") + k.reason));
        // Taking the entries in each pass empties the queue, so the last entry belongs to this
        // turn and not to an earlier one.
        auto entries = c.display.entries.take();
        ASSERT_FALSE(entries.empty()) << k.reason;
        EXPECT_EQ(entries.back().turn, std::optional<std::uint64_t>(seq)) << k.reason;
        EXPECT_EQ(entries.back().event, ConversationEvent(event::TurnEnded{0, k.outcome, "ok", std::nullopt,
                                                                           DeliveryRef::undelivered()}))
            << k.reason;
        ++seq;
    }
}

TEST(AcpScripted, AgentRepliesAndRequestsTheClientRefuses) {
    Agent agent;
    START_AGENT(agent, "agent");
    ASSERT_TRUE(agent.open_session());
    AcpConversation& c = *agent.conversation;

    // An error reply to the prompt fails the turn; the secret in its message is hidden.
    ASSERT_TRUE(agent.run_turn("fail"));
    // The run_turn above succeeds even though the agent reported an error: it asks whether the
    // turn ended, not how. The outcome has to be checked here.
    auto events = events_of(c);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back(), ConversationEvent(event::TurnEnded{0, TurnOutcome::Failed, std::nullopt, std::nullopt,
                                                                DeliveryRef::undelivered()}));
    EXPECT_EQ(c.display.last_error, "Agent failed with [REDACTED]");
    EXPECT_FALSE(c.busy);

    // A client method that is not offered: the SDK agent sees the -32601 refusal.
    ASSERT_TRUE(agent.run_turn("unsupported"));
    events = events_of(c);
    ASSERT_FALSE(events.empty());
    // The text is the agent's own report of the reply it got, so it shows that the refusal crossed
    // the pipe. -32601 is the JSON-RPC code for an unknown method. The turn still completes, while
    // last_error now names the refused method in place of the earlier failure.
    EXPECT_EQ(events.back(), ConversationEvent(event::TurnEnded{
                                 0, TurnOutcome::Completed, "refused -32601 This client method is not supported by Quarryden",
                                 std::nullopt, DeliveryRef::undelivered()}));
    EXPECT_EQ(c.display.last_error,
              "Unsupported provider request: fs/read_text_file. Use terminal mode for this workflow.");
}

TEST(AcpScripted, PermissionRequestWaitsAndCancelAnswersIt) {
    Agent agent;
    START_AGENT(agent, "agent");
    ASSERT_TRUE(agent.open_session());
    AcpConversation& c = *agent.conversation;
    ASSERT_TRUE(send_acp_prompt_text(c, "permission").ok());
    ASSERT_TRUE(poll_until(c, [&] { return !c.display.pending_permissions.empty() || c.process.exited; }))
        << diagnostics(c);
    ASSERT_EQ(c.display.pending_permissions.size(), 1u);
    // A reference into the pending list, valid as long as its entry stays there. The checks that
    // use it come before the cancel, which empties the list.
    const auto& asked = c.display.pending_permissions.front();
    EXPECT_EQ(asked.title, "Write notes.txt");
    ASSERT_EQ(asked.options.size(), 2u);
    EXPECT_EQ(asked.options[0].option_id, "yes");
    EXPECT_EQ(asked.options[0].kind, "allow_once");
    EXPECT_EQ(asked.options[1].option_id, "no");
    EXPECT_EQ(asked.options[1].kind, "reject_once");
    // This takes the queued entries out, so the second call further down sees just what happened
    // after the request.
    auto events = events_of(c);
    auto approvals = only<event::ApprovalRequested>(events);
    ASSERT_EQ(approvals.size(), 1u);
    EXPECT_EQ(approvals[0].title, "Write notes.txt");
    // The event holds the request id as compact JSON text, while the pending entry holds it as a
    // JSON value.
    EXPECT_EQ(approvals[0].request_id, json::write_compact(asked.request_id));
    EXPECT_TRUE(c.active_turn.has_value());

    // The turn waits for the answer; a second prompt is refused meanwhile.
    EXPECT_EQ(send_acp_prompt_text(c, "stop end_turn").error(), "Wait for the active turn to finish");

    // The cancel clears the pending request at once, without a poll. The turn itself stays active
    // until the agent has replied, which is why polling follows. "outcome cancelled" is the
    // agent's text and shows that it received an answer to its open request.
    ASSERT_TRUE(cancel_acp_turn(c).ok());
    EXPECT_TRUE(c.display.pending_permissions.empty());
    ASSERT_TRUE(poll_until(c, [&] { return !c.active_turn || c.process.exited; })) << diagnostics(c);
    events = events_of(c);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back(), ConversationEvent(event::TurnEnded{0, TurnOutcome::Cancelled, "outcome cancelled",
                                                                std::nullopt, DeliveryRef::undelivered()}));
}

TEST(AcpScripted, SlowAgentKeepsTheTurnUntilCancelled) {
    Agent agent;
    START_AGENT(agent, "agent");
    ASSERT_TRUE(agent.open_session());
    AcpConversation& c = *agent.conversation;
    // 2 and 77 are arbitrary values that differ from the defaults, so finding them again in the
    // TurnEnded event shows they were carried through the whole turn.
    auto seq = send_acp_prompt(c, "slow", 2, DeliveryRef::delivery(77));
    ASSERT_TRUE(seq.ok()) << seq.error();
    // Polls without pausing, to show that polling by itself does not end an unanswered turn.
    for (int i = 0; i < 20; ++i) run_acp_conversation(c);
    EXPECT_TRUE(c.busy);
    ASSERT_TRUE(c.active_turn.has_value());
    // The one outstanding request is the prompt, whose reply ends the turn.
    EXPECT_EQ(c.pending_requests.size(), 1u);

    ASSERT_TRUE(cancel_acp_turn(c).ok());
    ASSERT_TRUE(poll_until(c, [&] { return !c.active_turn || c.process.exited; })) << diagnostics(c);
    auto entries = c.display.entries.take();
    ASSERT_FALSE(entries.empty());
    EXPECT_EQ(entries.back().turn, std::optional<std::uint64_t>(*seq));
    // The turn has no text because the agent said nothing before the cancel, unlike the cancelled
    // permission turn above.
    EXPECT_EQ(entries.back().event, ConversationEvent(event::TurnEnded{2, TurnOutcome::Cancelled, std::nullopt,
                                                                       std::nullopt, DeliveryRef::delivery(77)}));
    EXPECT_FALSE(c.busy);

    // The conversation takes the next prompt.
    ASSERT_TRUE(agent.run_turn("stop end_turn"));
}

TEST(AcpScripted, SilentAgentTimesOutAfterTwentySecondsOfItsClock) {
    Agent agent;
    START_AGENT(agent, "silent");
    AcpConversation& c = *agent.conversation;
    auto start = c.created_at;
    auto now = start;
    // The conversation now reads its time from a local variable, so the time-out can be reached
    // without waiting for it. The 60-second bound of poll_until still runs on real time.
    c.now = [&] { return now; };
    // The agent has read initialize and stays silent.
    ASSERT_TRUE(poll_until(c, [&] { return read_acp_provider_stderr(c) == "silent after initialize\n"; }))
        << diagnostics(c);
    // The limit itself is still in time: at 20000 ms after created_at nothing happens, and at
    // 20001 ms the poll ends the process.
    now = start + std::chrono::milliseconds(20000);
    run_acp_conversation(c);
    EXPECT_FALSE(c.process.exited);
    EXPECT_EQ(c.display.last_error, "");

    ASSERT_TRUE(c.process.child.has_value());
    // Kept before the poll that ends the process, for the probe that follows.
    pid_t pid = c.process.child->pid();
    now = start + std::chrono::milliseconds(20001);
    run_acp_conversation(c);
    EXPECT_TRUE(c.process.exited);
    // Signal 0 sends nothing and just asks whether the pid exists. A child that had ended but not
    // been reaped would still be found, so ESRCH shows that both have happened.
    EXPECT_EQ(::kill(pid, 0), -1);  // ended and reaped
    EXPECT_EQ(errno, ESRCH);
    EXPECT_FALSE(c.initialized);
    EXPECT_EQ(c.display.last_error, "Provider initialization timed out");
    // The time-out is reported through last_error alone; unlike a closed stream it queues no
    // event.
    EXPECT_TRUE(c.display.entries.empty());
    // With initialization never finished, a prompt is turned away with the same words as during a
    // running turn. The raw frame on the next line gets the message about the exited process.
    EXPECT_EQ(send_acp_prompt_text(c, "x").error(), "Wait for the active turn to finish");
    EXPECT_EQ(send_acp_frame(c, json::Value(json::Object())).error(), "Provider process has exited");
    run_acp_conversation(c);
    EXPECT_TRUE(c.display.entries.empty());
}

TEST(AcpScripted, CrashingAgentClosesTheStreamAndItsStderrIsRedacted) {
    struct Case {
        const char* scenario;
        const char* prompt;  // null: the agent dies before any message
        const char* stderr_text;
        std::optional<std::uint64_t> turn;
    };
    // In the first case no prompt was sent, so the closing entry belongs to no turn. In the second
    // the agent dies while answering the first prompt, so the entry carries turn 1.
    const Case cases[] = {
        {"crash-at-start", nullptr, "starting with [REDACTED]\n", std::nullopt},
        {"agent", "crash", "crashing with [REDACTED]\n", 1},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.scenario);
        Agent agent;
        // On a skip or failure this returns from the whole test, not just from this pass of the
        // loop.
        START_AGENT(agent, k.scenario);
        AcpConversation& c = *agent.conversation;
        if (k.prompt) {
            ASSERT_TRUE(agent.open_session());
            ASSERT_TRUE(send_acp_prompt_text(c, k.prompt).ok());
        }
        ASSERT_TRUE(poll_until(c, [&] { return c.process.exited; })) << diagnostics(c);
        auto entries = c.display.entries.take();
        ASSERT_FALSE(entries.empty());
        EXPECT_EQ(entries.back().event, ConversationEvent(event::StreamClosed{"Provider protocol stream ended"}));
        EXPECT_EQ(entries.back().turn, k.turn);
        EXPECT_EQ(c.display.last_error, "Provider protocol stream ended");
        EXPECT_FALSE(c.initialized);
        EXPECT_FALSE(c.busy);
        // Standard error arrives on a pipe of its own, so its text may be complete later than the
        // end of the protocol stream and needs its own wait.
        EXPECT_TRUE(poll_until(c, [&] { return read_acp_provider_stderr(c) == k.stderr_text; }))
            << read_acp_provider_stderr(c);
        // Later polls add nothing.
        run_acp_conversation(c);
        EXPECT_TRUE(c.display.entries.empty());
    }
}

TEST(AcpScripted, StderrTailKeepsTheNewestBytesRedacted) {
    Agent agent;
    START_AGENT(agent, "agent");
    ASSERT_TRUE(agent.open_session());
    AcpConversation& c = *agent.conversation;
    ASSERT_TRUE(agent.run_turn("stderr"));
    // The text has to be longer than the tail limit, or the subtraction below would wrap around.
    // The secret stands near the end, where the tail keeps it.
    std::string raw = std::string(20000, 'e') + "\n" + std::string(secret) + "\n";
    // Cut first, then redacted: the limit applies to the raw bytes. The other order would start
    // the tail at a different byte, since the marker and the secret differ in length.
    std::string expected = redacted(raw.substr(raw.size() - providers::stderr_tail_limit));
    EXPECT_TRUE(poll_until(c, [&] { return read_acp_provider_stderr(c) == expected; }))
        << read_acp_provider_stderr(c).size();
    EXPECT_EQ(read_acp_provider_stderr(c).find(secret), std::string::npos);
}

TEST(AcpScripted, OverLongUpdateIsANoticeAndTheTurnGoesOn) {
    Agent agent;
    START_AGENT(agent, "agent");
    ASSERT_TRUE(agent.open_session());
    AcpConversation& c = *agent.conversation;
    // The turn can end only if the client drops the over-long frame and reads on to the frames
    // behind it.
    ASSERT_TRUE(agent.run_turn("oversized"));
    auto events = events_of(c);
    auto notices = only<event::Notice>(events);
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_FALSE(notices[0].text.empty());
    // The successful end of the turn does not clear the error, so the user can still see that an
    // update was lost. The empty fatal_error below marks the loss as one the conversation
    // survives.
    EXPECT_EQ(c.display.last_error, notices[0].text);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back(), ConversationEvent(event::TurnEnded{0, TurnOutcome::Completed, "after", std::nullopt,
                                                                DeliveryRef::undelivered()}));
    EXPECT_TRUE(c.display.fatal_error.empty());
    EXPECT_EQ(c.display.messages.back().text, "after");
}

TEST(AcpScripted, RequestAndMessageLimitsBeforeAnythingIsWritten) {
    Agent agent;
    START_AGENT(agent, "agent");
    ASSERT_TRUE(agent.open_session());
    AcpConversation& c = *agent.conversation;

    // 32 outstanding requests; the 33rd uses no id.
    auto params = [&] { return *json::parse(R"({"cwd":")" + agent.project.path() + R"(","mcpServers":[]})"); };
    std::uint64_t first = c.next_request_id;
    // The loop does not poll, so replies the agent has already sent stay unread and the requests
    // pile up to the limit.
    for (std::size_t i = 0; i < acp_request_limit; ++i)
        ASSERT_TRUE(send_acp_request(c, "session/new", params(), PendingRequest::of(PendingRequest::Kind::NewSession)).ok());
    auto refused = send_acp_request(c, "session/new", params(), PendingRequest::of(PendingRequest::Kind::NewSession));
    EXPECT_EQ(refused.error(), "Too many pending provider requests; wait or reconnect");
    EXPECT_EQ(c.next_request_id, first + acp_request_limit);
    ASSERT_TRUE(poll_until(c, [&] { return c.pending_requests.empty() || c.process.exited; })) << diagnostics(c);
    // The open session was scripted-1 and the 32 accepted requests each made another, so the last
    // reply leaves scripted-33. The refused request made none.
    EXPECT_EQ(c.session_id, std::optional<std::string>("scripted-" + std::to_string(1 + acp_request_limit)));
    ASSERT_TRUE(send_acp_request(c, "session/new", params(), PendingRequest::of(PendingRequest::Kind::NewSession)).ok());
    // The next accepted request gets the id that the refused one would have taken, so the ids have
    // no gap.
    EXPECT_EQ(c.pending_requests.begin()->first, first + acp_request_limit);
    ASSERT_TRUE(poll_until(c, [&] { return c.pending_requests.empty() || c.process.exited; }));

    // A message of exactly 1 MiB goes to the agent; one byte more does not.
    json::Value message = *json::parse(R"({"jsonrpc":"2.0","method":"_vantoril/pad","params":{"pad":""}})");
    // The size of the frame with an empty pad. Each 'p' adds one byte, as it needs no escaping, so
    // limit - base of them fill the frame to exactly the limit.
    std::size_t base = json::write_compact(message).size();
    message = *json::parse(R"({"jsonrpc":"2.0","method":"_vantoril/pad","params":{"pad":")" +
                           std::string(provider_conversation_message_limit - base, 'p') + "\"}}");
    ASSERT_EQ(json::write_compact(message).size(), provider_conversation_message_limit);
    EXPECT_TRUE(send_acp_frame(c, message).ok());
    message = *json::parse(R"({"jsonrpc":"2.0","method":"_vantoril/pad","params":{"pad":")" +
                           std::string(provider_conversation_message_limit - base + 1, 'p') + "\"}}");
    EXPECT_EQ(send_acp_frame(c, message).error(), "Request exceeds 1 MiB");

    // Prompts: exactly 64 KiB is sent, one byte more or only blanks are refused.
    EXPECT_EQ(send_acp_prompt_text(c, std::string(acp_prompt_limit + 1, 'a')).error(), "Enter a prompt up to 64 KiB");
    EXPECT_EQ(send_acp_prompt_text(c, " \n\t ").error(), "Enter a prompt up to 64 KiB");
    // "stop end_turn" is 13 bytes long and the blanks fill the rest, so the prompt is exactly at
    // the limit. Blanks count towards the size, and they do no harm as long as other text is
    // there.
    std::string longest = "stop end_turn" + std::string(acp_prompt_limit - 13, ' ');
    ASSERT_TRUE(agent.run_turn(longest));
    auto events = events_of(c);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(std::get<event::TurnEnded>(events.back()).outcome, TurnOutcome::Completed);
}

}  // namespace
}  // namespace vantoril::agents::scripted
