/*
 * Drives a Codex session through its whole life without a real process: a fake holds the session,
 * a clock and two channels, one for frames the session writes and one for frames it reads. A test
 * feeds JSON replies or notifications, polls once, then checks the written frames, the session's
 * fields and the transcript entries it drains. Request numbers carry state from step to step:
 * construction uses 1, the replies that make the session ready lead to 2 to 4, and a threaded fake
 * sends its next request as 6. Because of this, adding a request to start-up or thread creation
 * shifts the literal ids fed in many tests. Draining written frames or entries between steps
 * matters too, since later checks count or index what is left.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "support/files.h"
#include "support/json_text.h"
#include "support/run_program.h"
#include "agents/codex/codex_session.h"
#include "codex_fake_session.h"
#include "json/writer.h"
#include "tools/tool_catalogue.h"

namespace vantoril::agents {
namespace {

using test::FakeCodex;
using test::parse_json;

using vantoril::test::compact;

// --- Start-up and the requests the poll sends. ---

TEST(CodexSessionStart, InitializeIsRequestOneWithoutJsonrpc) {
    // Constructing the fake already sends the first request, so no poll is needed before reading
    // it. The compact text lists members in name order, which is why "capabilities" stands before
    // "clientInfo" and "id" before "method" in the expected string.
    FakeCodex fake;
    auto written = fake.take_written();
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(compact(written[0]),
              R"({"id":1,"method":"initialize","params":{"capabilities":{"experimentalApi":true},)"
              R"("clientInfo":{"name":"brinmarsh_quarryden","title":"Brinmarsh Quarryden","version":"0.1.0"}}})");
    // The pending map goes from request number to method name; a reply carries just the number, so
    // this entry is what tells the session how to read it.
    EXPECT_EQ(fake.s().pending_requests.at(1), "initialize");
    EXPECT_EQ(fake.s().location_label, "Local \u00b7 /project");
    // With no CODEX_HOME in the environment the field stays empty instead of falling back to some
    // default path.
    EXPECT_FALSE(fake.s().codex_home);
}

// The initialize reply alone makes a local session ready; it does not wait for the account, rate
// limit or model replies, which are still pending when the state is checked.
TEST(CodexSessionStart, InitializeReplySendsTheFollowUpsAndQueuesReady) {
    FakeCodex fake;
    // Takes the initialize request out of the channel, so that index 0 below is the first frame
    // caused by the reply.
    fake.take_written();
    fake.feed_and_poll(R"({"id":1,"result":{"capabilities":{"experimentalApi":false}}})");
    auto written = fake.take_written();
    ASSERT_EQ(written.size(), 4u);
    // The "initialized" frame is a notification: it has no id and uses up no number, so the
    // request after it is 2 and not 3.
    EXPECT_EQ(compact(written[0]), R"({"method":"initialized","params":{}})");
    EXPECT_EQ(compact(written[1]), R"({"id":2,"method":"account/read","params":{"refreshToken":false}})");
    EXPECT_EQ(compact(written[2]), R"({"id":3,"method":"account/rateLimits/read","params":{}})");
    EXPECT_EQ(compact(written[3]), R"({"id":4,"method":"model/list","params":{"limit":100}})");
    EXPECT_TRUE(fake.s().state);
    EXPECT_TRUE(fake.s().login_settled);
    // Taking the entries also empties the queue, so a later take sees just what was pushed since.
    auto entries = take_codex_transcript_entries(fake.s());
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(std::get<event::Ready>(entries[0].event).flags, (std::vector<std::uint8_t>{0, 1, 2, 1, 1, 2}));

    fake.feed(R"({"id":2,"result":{"account":{"type":"apiKey"}}})");
    // A refused rate limit read still counts as an answer: the limits become known with a null
    // value, and the refusal's message does not reach last_error. Treating it as a failure would
    // show an error to each user whose login has no limits to read.
    fake.feed(R"({"id":3,"error":{"code":-32600,"message":"auth required"}})");
    poll_codex_session(fake.s());
    EXPECT_TRUE(fake.s().account_known);
    EXPECT_EQ(compact(fake.s().account), R"({"type":"apiKey"})");
    EXPECT_TRUE(fake.s().rate_limits_known);
    EXPECT_TRUE(fake.s().rate_limits.is_null());
    EXPECT_EQ(fake.s().last_error, "");
}

// An isolated account has its API key taken out of the environment list and held apart until it is
// sent in a login request. The key also joins the secrets, so that it is redacted from text shown
// later.
TEST(CodexSessionStart, IsolatedAccountLogsInWithItsKeyOnce) {
    FakeCodex fake({{"BRINMARSH_ISOLATED_ACCOUNT", "1"}, {"CODEX_HOME", "/h/codex-2"}, {"OPENAI_API_KEY", "sk-1"}});
    EXPECT_EQ(fake.s().isolated_api_key, "sk-1");
    EXPECT_EQ(fake.s().account_env,
              (platform::VariableList{{"BRINMARSH_ISOLATED_ACCOUNT", "1"}, {"CODEX_HOME", "/h/codex-2"}}));
    EXPECT_EQ(fake.s().secrets, (std::vector<std::string>{"sk-1"}));
    fake.take_written();
    fake.feed_and_poll(R"({"id":1,"result":{}})");
    auto written = fake.take_written();
    // The account and rate limit reads are missing here on purpose: they are held back until the
    // login reply, because an answer read earlier would describe the account before the key was
    // accepted.
    ASSERT_EQ(written.size(), 3u);
    EXPECT_EQ(compact(written[1]), R"({"id":2,"method":"account/login/start","params":{"apiKey":"sk-1","type":"apiKey"}})");
    // The held key is cleared as soon as the login request is written, so it cannot be sent a
    // second time. Readiness comes later, with the reply to request 2.
    EXPECT_FALSE(fake.s().isolated_api_key);
    EXPECT_FALSE(fake.s().state);
    fake.feed_and_poll(R"({"id":2,"result":{}})");
    EXPECT_TRUE(fake.s().state);
    EXPECT_EQ(fake.written_methods(), (std::vector<std::string>{"account/read", "account/rateLimits/read"}));
}

// A project directory under the \\wsl$ share is split into the distribution, "Ubuntu", and the
// Linux path "/home/me", which becomes the session's project directory. For display the mapping
// runs the other way: /home/me/x turns back into the share path.
TEST(CodexSessionStart, WslSessionIsReadyOnlyWhenSignedIn) {
    FakeCodex fake({{"CODEX_HOME", "C:\\codex"}}, "\\\\wsl$\\Ubuntu\\home\\me");
    EXPECT_EQ(fake.s().project_dir, "/home/me");
    EXPECT_EQ(fake.s().location_label, "WSL \u00b7 Ubuntu \u00b7 Linux Codex and login");
    EXPECT_EQ(fake.s().codex_home, std::filesystem::path("C:\\codex"));
    EXPECT_EQ(codex_path_for_display(fake.s(), "/home/me/x"), "\\\\wsl$\\Ubuntu\\home\\me\\x");
    fake.feed_and_poll(R"({"id":1,"result":{}})");
    // Unlike a local session, a WSL session is not ready after the initialize reply; the account
    // reply decides. A null account then leaves it waiting with the sign-in sentence as its error.
    EXPECT_FALSE(fake.s().state);
    fake.feed_and_poll(R"({"id":2,"result":{"account":null}})");
    EXPECT_FALSE(fake.s().state);
    EXPECT_EQ(fake.s().last_error,
              "This WSL Codex profile is not signed in. Open Provider accounts for this workspace, sign in, then "
              "reconnect this agent. Windows logins are unchanged.");
}

// A WSL session is ready only for a signed-in account; one that never reads
// as signed in is stopped by the start-up deadline.
TEST(CodexSessionStart, WslAccountReadDecidesReadinessAndTheDeadlineStopsTheRest) {
    const std::string not_signed_in =
        "This WSL Codex profile is not signed in. Open Provider accounts for this workspace, sign in, then "
        "reconnect this agent. Windows logins are unchanged.";
    // One reply to the account read and what it must lead to. The error is the one expected before
    // the clock moves; after the deadline a session that is not ready has the timeout text
    // instead.
    struct Case {
        const char* name;
        const char* reply;
        bool ready;
        std::string error;
    };
    const Case cases[] = {
        {"signed in", R"({"id":2,"result":{"account":{"type":"chatgpt","email":"a@b"}}})", true, ""},
        {"marked unavailable", R"({"id":2,"result":{"account":{"unavailable":true}}})", false, not_signed_in},
        {"no account member", R"({"id":2,"result":{}})", false, not_signed_in},
        {"account not an object", R"({"id":2,"result":{"account":"x"}})", false, not_signed_in},
        // The error row only marks the account unknown; no sentence.
        {"error reply", R"({"id":2,"error":{"message":"denied"}})", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeCodex fake({}, "\\\\wsl$\\Ubuntu\\home\\me");
        fake.feed_and_poll(R"({"id":1,"result":{}})");
        // Checked before the account reply so that a "ready" row proves that the reply, and not
        // the initialize answer, made the session ready.
        EXPECT_FALSE(fake.s().state);
        fake.feed_and_poll(c.reply);
        // Even an error reply or a malformed account marks the account as known. Known means that
        // the read was answered, not that someone is signed in, so callers must look at both.
        EXPECT_TRUE(fake.s().account_known);
        EXPECT_EQ(fake.s().state, c.ready);
        EXPECT_EQ(fake.s().last_error, c.error);
        *fake.clock += codex_startup_deadline + std::chrono::nanoseconds(1);
        // One nanosecond past the deadline stops each session that never became ready and leaves
        // the signed-in one running. The same poll therefore checks both that the deadline acts
        // and that readiness switches it off.
        poll_codex_session(fake.s());
        EXPECT_EQ(fake.s().process.exited, !c.ready);
        if (!c.ready) EXPECT_EQ(fake.s().last_error, "Provider initialization timed out");
    }
}

// --- The frame writer and request sender. ---

TEST(CodexSend, FrameLimitIsOneMebibyteInclusive) {
    // The limit applies to the serialized frame, not to the text inside it. With 8 bytes of JSON
    // around the text, a fill of limit minus 8 gives exactly the limit and is accepted; one more
    // "x" is refused.
    FakeCodex fake;
    fake.take_written();
    // {"p":"..."} is 8 bytes around the text.
    std::string fill(codex_frame_byte_limit - 8, 'x');
    json::Object exact;
    exact.set("p", fill);
    ASSERT_EQ(compact(json::Value(exact)).size(), codex_frame_byte_limit);
    EXPECT_TRUE(send_codex_frame(fake.s(), json::Value(exact)));
    exact.set("p", fill + "x");
    auto refused = send_codex_frame(fake.s(), json::Value(exact));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "Request exceeds 1 MiB");
    // Just the accepted frame is in the channel: the size is checked before queueing, so a refused
    // frame leaves nothing half written.
    EXPECT_EQ(fake.take_written().size(), 1u);
}

// Two separate bounds are tried: how many requests may wait for a reply, and how many frames may
// wait for the writer. Either refusal must leave the next number and the pending map as they were,
// or numbers would be skipped and replies awaited that can never come.
TEST(CodexSend, ThirtyTwoPendingRequestsAndFailedSendsConsumeNoId) {
    FakeCodex fake;
    fake.take_written();
    // The initialize request is still unanswered and counts as one, so 31 more make 32. The frames
    // are drained on each round to keep the outgoing queue from filling up first and giving the
    // other error.
    for (int i = 0; i < 31; ++i) {
        ASSERT_TRUE(send_codex_request(fake.s(), "x", json::Object{}));
        fake.take_written();
    }
    EXPECT_EQ(fake.s().pending_requests.size(), 32u);
    auto refused = send_codex_request(fake.s(), "x", json::Object{});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "Too many pending provider requests; wait or reconnect");
    // Requests 1 to 32 were sent, so the refused one leaves 33 as the next number.
    EXPECT_EQ(fake.s().next_request_id, 33u);

    FakeCodex full;
    // The count starts at 1 because the undrained initialize frame already holds one place. Plain
    // frames are used as they take queue places without adding pending requests.
    for (std::size_t i = 1; i < providers::outgoing_queue_places; ++i)
        ASSERT_TRUE(send_codex_frame(full.s(), json::Object{}));
    auto not_queued = send_codex_request(full.s(), "y", json::Object{});
    ASSERT_FALSE(not_queued);
    EXPECT_EQ(not_queued.error(), "Provider command not queued: sending on a full channel");
    EXPECT_EQ(full.s().next_request_id, 2u);
    EXPECT_EQ(full.s().pending_requests.size(), 1u);
    // Once the queue has room again the same request goes out as number 2, the number that the
    // refused attempt did not use up.
    full.take_written();
    ASSERT_TRUE(send_codex_request(full.s(), "y", json::Object{}));
    EXPECT_EQ(compact(full.take_written().at(0)), R"({"id":2,"method":"y","params":{}})");
}

// The awaited resume is kept as the request number plus one, in an atomic value that belongs to
// the process: number 7 is stored as 8. Zero can then stand for no awaited resume.
TEST(CodexSend, ResumeRequestSetsTheAwaitedReplyAndRestoresItWhenNotQueued) {
    FakeCodex fake;
    fake.s().next_request_id = 7;
    ASSERT_TRUE(send_codex_request(fake.s(), "thread/resume", json::Object{}));
    EXPECT_EQ(fake.s().process.pending_resume_id->load(), 8u);
    EXPECT_TRUE(fake.s().process.resume_sent_at);
    fake.written.close();  // the writer is gone
    // This attempt would be number 8. The send fails after the awaited value was set, and the
    // failure path ends at 0, not at the 8 left by the first resume; the request number itself is
    // not advanced.
    auto refused = send_codex_request(fake.s(), "thread/resume", json::Object{});
    ASSERT_FALSE(refused);
    EXPECT_EQ(fake.s().process.pending_resume_id->load(), 0u);  // its own value 9 was stored, then put back to 0
    EXPECT_EQ(fake.s().next_request_id, 8u);

    FakeCodex gone;
    gone.written.close();
    gone.s().next_request_id = 7;
    EXPECT_FALSE(send_codex_request(gone.s(), "thread/resume", json::Object{}));
    EXPECT_EQ(gone.s().process.pending_resume_id->load(), 0u);

    // After a stop the exit is reported ahead of the state of the channel: the writer is closed
    // here too, yet the error names the exited process and not a frame that could not be queued.
    stop_codex_session(gone.s());
    auto after = send_codex_frame(gone.s(), json::Object{});
    ASSERT_FALSE(after);
    EXPECT_EQ(after.error(), "Provider process has exited");
}

// --- Entries, redaction, tools. ---

TEST(CodexEntries, FullQueueEvictsTheOldestUnprotectedEntryOrDropsTheNewOne) {
    // Turn ends are protected from eviction while notices are not. When the queue holds nothing
    // but turn ends, there is no entry to give up, so the new notice is the one that is lost and
    // the queue keeps its size.
    FakeCodex fake;
    for (std::size_t i = 0; i < conversation_entry_limit; ++i)
        push_codex_event_entry(fake.s(), event::TurnEnded{}, false, 0);
    push_codex_event_entry(fake.s(), event::Notice{"dropped"}, false, 0);
    EXPECT_EQ(fake.s().entries.size(), conversation_entry_limit);
    EXPECT_FALSE(std::holds_alternative<event::Notice>(fake.s().entries.queued().back().event));

    // One notice sits second among protected entries. The search has to pass over the turn end in
    // front of it, remove the notice and keep the order of the rest.
    FakeCodex mixed;
    push_codex_event_entry(mixed.s(), event::TurnEnded{}, false, 0);
    push_codex_event_entry(mixed.s(), event::Notice{"old"}, false, 0);
    for (std::size_t i = 2; i < conversation_entry_limit; ++i)
        push_codex_event_entry(mixed.s(), event::TurnEnded{}, false, 0);
    // The values are all different so that a swapped argument shows: turn 5, time 9, exit code -1,
    // duration 3. The pushed entry must carry each of them in its own field.
    push_codex_transcript_entry(mixed.s(), event::Notice{"new"}, true, 5, std::string("turn-x"), 9,
                                CommandDetails{-1, 3, std::string("ls"), std::string("/p")});
    auto entries = take_codex_transcript_entries(mixed.s());
    ASSERT_EQ(entries.size(), conversation_entry_limit);
    // Checks each entry except the last: the old notice must be gone, and the only notice left is
    // the new one at the back.
    for (std::size_t i = 0; i + 1 < entries.size(); ++i)
        EXPECT_FALSE(std::holds_alternative<event::Notice>(entries[i].event));
    const auto& last = entries.back();
    EXPECT_EQ(std::get<event::Notice>(last.event).text, "new");
    EXPECT_EQ(last.turn, 5u);
    EXPECT_EQ(last.timestamp_ms, 9u);
    EXPECT_EQ(last.exit_code, -1);
    EXPECT_EQ(last.duration_ms, 3u);
    EXPECT_EQ(last.command, "ls");
    EXPECT_EQ(last.provider_turn_id, "turn-x");
    EXPECT_TRUE(mixed.s().entries.empty());
}

TEST(CodexRedaction, SecretsInFramesAndStandardError) {
    // Redaction scans from left to right and goes on after each match, so matches never overlap:
    // "abcabcab" gives two marks and the rest "ab", and "aaa" with the secret "aa" gives one mark
    // and a single "a".
    EXPECT_EQ(redact_secret_text("abcabcab", "abc"), "[redacted][redacted]ab");
    EXPECT_EQ(redact_secret_text("xsecretx", "secret"), "x[redacted]x");
    EXPECT_EQ(redact_secret_text("aaa", "aa"), "[redacted]a");

    // The secrets come from environment variables in the order listed. The variable with an empty
    // value adds none, and the one named just "token" is not taken, so its value "nope" stays
    // readable below.
    FakeCodex fake({{"BRINMARSH_QUARRYDEN_TOKEN", "tok9"}, {"MY_KEY", "k1"}, {"EMPTY_KEY", ""}, {"token", "nope"}});
    EXPECT_EQ(fake.s().secrets, (std::vector<std::string>{"tok9", "k1"}));
    auto value = parse_json(R"({"tok9":["tok9tok9",{"a":"xk1y"}],"n":1,"s":"nope"})");
    // Strings are redacted at any depth, but member names are left alone, so the key "tok9"
    // survives. The empty secret in the list must be skipped: an empty text matches at every
    // position and would fill the strings with marks.
    redact_json_strings(value, {"", "tok9", "k1"});
    EXPECT_EQ(compact(value), R"({"n":1,"s":"nope","tok9":["[redacted][redacted]",{"a":"x[redacted]y"}]})");

    fake.s().process.stderr_tail->append("warning tok9tok9 \xff end k1");
    // The captured standard error is raw bytes. The byte 0xFF is not valid UTF-8 and comes out as
    // the replacement character, so the result can be shown or put into JSON, and the secrets
    // around it are still found.
    EXPECT_EQ(read_codex_provider_stderr(fake.s()), "warning [redacted][redacted] \xef\xbf\xbd end [redacted]");

    // A reader failure naming a secret is redacted before it is shown.
    fake.frames.try_send(providers::ClosedFrame{"Provider write failed: tok9"});
    // The poll takes the reader's last message as the error. It must be redacted before it is
    // stored, because the same text goes both to last_error and to the transcript entry.
    poll_codex_session(fake.s());
    EXPECT_EQ(fake.s().last_error, "Provider write failed: [redacted]");
    EXPECT_TRUE(fake.s().process.exited);
    auto entries = take_codex_transcript_entries(fake.s());
    ASSERT_FALSE(entries.empty());
    EXPECT_EQ(std::get<event::StreamClosed>(entries.back().event).text, "Provider write failed: [redacted]");
}

// The output's clean end, and a reader gone without a last frame, end the
// stream with one entry; the next poll adds nothing.
TEST(CodexPoll, TheStreamsEndIsReportedOnce) {
    for (const bool reader_gone : {false, true}) {
        SCOPED_TRACE(reader_gone ? "reader gone" : "clean end");
        FakeCodex fake;
        if (reader_gone) {
            // Moving the sending end into a local that dies at the end of this block closes the
            // channel with no last frame in it, which is how a vanished reader looks to the poll.
            auto gone = std::move(fake.frames);
        } else {
            ASSERT_TRUE(fake.frames.try_send(providers::stream_end_frame()));
        }
        poll_codex_session(fake.s());
        EXPECT_EQ(fake.s().last_error, "Provider protocol stream ended");
        EXPECT_TRUE(fake.s().process.exited);
        auto entries = take_codex_transcript_entries(fake.s());
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(std::get<event::StreamClosed>(entries[0].event).text, "Provider protocol stream ended");
        // The second poll runs on a stopped session. Without a guard it would find the closed
        // channel again and add another closing entry each time it is called.
        poll_codex_session(fake.s());
        EXPECT_TRUE(take_codex_transcript_entries(fake.s()).empty());
    }
}

// The shared name is read from the built-in catalogue at run time, so the test keeps working when
// the catalogue changes.
TEST(CodexDynamicTools, PluginToolReplacesTheCatalogueToolOfTheSameName) {
    auto catalogue = tools::build_quarryden_tool_catalogue();
    ASSERT_FALSE(catalogue.empty());
    std::string shared = catalogue[0].find("name")->as_string();
    FakeCodex fake({{"BRINMARSH_QUARRYDEN_PLUGIN_TOOLS", R"([{"name":")" + shared + R"(","description":"plugin"}])"}});
    ASSERT_EQ(fake.s().plugin_tools.size(), 1u);
    prepare_codex_dynamic_tools(fake.s());
    // Called twice on purpose: the list is rebuilt and not added to, so a repeated call leaves no
    // duplicates.
    prepare_codex_dynamic_tools(fake.s());
    // The size equals the catalogue's because one built-in tool gave way to the plugin tool. The
    // replacement goes to the end of the list and does not take the place of the tool it
    // displaced.
    ASSERT_EQ(fake.s().dynamic_tools.size(), catalogue.size());
    EXPECT_EQ(fake.s().dynamic_tools.back(), fake.s().plugin_tools[0]);

    FakeCodex unreadable(platform::VariableList{{"BRINMARSH_QUARRYDEN_PLUGIN_TOOLS", "not json"}});
    // A value that does not parse gives no plugin tools, and the session is still constructed.
    EXPECT_TRUE(unreadable.s().plugin_tools.empty());
}

// When the variable occurs twice, the first occurrence decides even if it is an empty list.
// Elements are not checked for their kind at this point, so an object, a number and a null count
// as three tools; a value that is not an array gives none.
TEST(CodexDynamicTools, PluginToolsAreEveryValueOfTheFirstArrayEntry) {
    struct Case {
        platform::VariableList env;
        std::size_t tools;
    };
    const Case cases[] = {
        {{{"BRINMARSH_QUARRYDEN_PLUGIN_TOOLS", R"({"name":"a"})"}}, 0},
        {{{"BRINMARSH_QUARRYDEN_PLUGIN_TOOLS", R"([{"name":"a"},1,null])"}}, 3},
        {{{"BRINMARSH_QUARRYDEN_PLUGIN_TOOLS", "[]"}, {"BRINMARSH_QUARRYDEN_PLUGIN_TOOLS", R"([{"name":"a"}])"}}, 0},
        {{}, 0},
    };
    for (const Case& c : cases) {
        FakeCodex fake(c.env);
        EXPECT_EQ(fake.s().plugin_tools.size(), c.tools);
        // No result is checked here. The call makes sure that building the tool list copes with
        // plugin values that have no name because they are not objects, such as 1 and null.
        prepare_codex_dynamic_tools(fake.s());
    }
}

// --- The poll. ---

TEST(CodexPoll, TakesAtMost128ItemsPerCall) {
    // The cap keeps one poll from holding its caller for as long as the provider keeps writing. Of
    // 200 frames the poll takes 128, so 72 remain for later calls.
    FakeCodex fake;
    fake.make_ready();
    for (int i = 0; i < 200; ++i) fake.feed(R"({"method":"x/y","params":{}})");
    poll_codex_session(fake.s());
    int left = 0;
    while (fake.s().process.incoming.try_receive()) ++left;
    EXPECT_EQ(left, 72);
}

TEST(CodexPoll, RepliesWithUnknownOrMalformedIdsAreDropped) {
    FakeCodex fake;
    fake.take_written();
    for (const char* reply : {R"({"id":"1","result":{}})", R"({"id":-1,"result":{}})", R"({"id":1.0,"result":{}})",
                              R"({"id":99,"result":{}})", R"({"result":{}})"})
        fake.feed_and_poll(reply);
    EXPECT_EQ(fake.s().pending_requests.count(1), 1u);
    EXPECT_FALSE(fake.s().state);
    EXPECT_TRUE(fake.take_written().empty());
}

// A missing or null cursor ends the listing. An empty cursor, one that was seen before, or too
// many pages ends it with an error, and then no models are kept from the pages already read:
// nothing is published until the last page has arrived.
TEST(CodexPoll, ModelCataloguePagination) {
    struct Case {
        std::vector<std::string> cursors;  // the pages' nextCursor members, as JSON members
        std::string error;
        std::size_t models;
    };
    std::string twenty_one;
    std::vector<Case> cases = {
        {{""}, "", 1},
        {{R"(,"nextCursor":null)"}, "", 1},
        {{R"(,"nextCursor":"")"}, "Invalid or excessive model catalogue pagination", 0},
        {{R"(,"nextCursor":"c1")", R"(,"nextCursor":"c1")"}, "Invalid or excessive model catalogue pagination", 0},
        {{R"(,"nextCursor":"c1")", ""}, "", 2},
    };
    // Each of its 21 pages names a fresh cursor, so the repeat check cannot end it; what stops
    // this listing is the bound on pages.
    Case many;
    for (int i = 1; i <= 21; ++i) many.cursors.push_back(R"(,"nextCursor":"c)" + std::to_string(i) + "\"");
    many.error = "Invalid or excessive model catalogue pagination";
    many.models = 0;
    cases.push_back(many);
    for (const auto& c : cases) {
        FakeCodex fake;
        fake.make_ready();
        // Request 4 is the first model/list, sent when the initialize reply came in. After each
        // page the number is read from the next model/list frame, so the loop follows the listing
        // instead of counting by itself.
        std::uint64_t id = 4;
        for (const auto& cursor : c.cursors) {
            // A number that is no longer pending means the listing has ended, so the remaining
            // cursors have no request to answer.
            if (!fake.s().pending_requests.count(id)) break;
            fake.feed_and_poll(R"({"id":)" + std::to_string(id) +
                               R"(,"result":{"data":[{"model":"m","displayName":"M"}])" + cursor + "}}");
            auto written = fake.take_written();
            if (!written.empty()) {
                EXPECT_EQ(written.back().find("method")->as_string(), "model/list");
                id = written.back().find("id")->as_u64();
            }
        }
        EXPECT_EQ(fake.s().last_error, c.error);
        // The models of the pages are joined without removing duplicates: two pages that both list
        // "m" count as two. The models and the choices built from them must have the same length.
        EXPECT_EQ(fake.s().settings.models.size(), c.models);
        EXPECT_EQ(fake.s().settings.model_choices.size(), c.models);
    }
}

// What an error reply does depends on the method it answers. A failed account read becomes a
// marker in the account and stays silent; a failed steer sets last_error.
TEST(CodexPoll, ErrorRepliesByMethod) {
    FakeCodex fake;
    fake.make_ready();
    fake.feed_and_poll(R"({"id":2,"error":{"message":"no"}})");
    EXPECT_EQ(compact(fake.s().account), R"({"unavailable":true})");
    EXPECT_EQ(fake.s().last_error, "");
    ASSERT_TRUE(send_codex_request(fake.s(), "turn/steer", json::Object{}));
    fake.feed_and_poll(R"({"id":5,"error":{"code":1}})");
    // The general sentence stands in just for a missing message. A message that is present but
    // empty is taken as it is, as the next reply shows by clearing the error text.
    EXPECT_EQ(fake.s().last_error, "Provider request failed");
    ASSERT_TRUE(send_codex_request(fake.s(), "turn/steer", json::Object{}));
    fake.feed_and_poll(R"({"id":6,"error":{"message":""}})");
    EXPECT_EQ(fake.s().last_error, "");
}

// The boundary is exclusive: at exactly 20 seconds the session is still waiting, and one
// nanosecond later it is stopped. The fake clock makes this exact, with no real waiting.
TEST(CodexPoll, StartupDeadlineIsStrictlyAfterTwentySeconds) {
    FakeCodex fake;
    *fake.clock += std::chrono::seconds(20);
    poll_codex_session(fake.s());
    EXPECT_FALSE(fake.s().process.exited);
    *fake.clock += std::chrono::nanoseconds(1);
    poll_codex_session(fake.s());
    EXPECT_TRUE(fake.s().process.exited);
    EXPECT_EQ(fake.s().last_error, "Provider initialization timed out");
}

// The time counts from when the resume was sent. The session is already ready, so the start-up
// deadline of 20 seconds no longer applies, although the clock passes it here.
TEST(CodexPoll, RestoreDeadlineIsStrictlyAfterOneHundredTwentySeconds) {
    FakeCodex fake;
    fake.make_ready();
    ASSERT_TRUE(resume_codex_thread(fake.s(), "t1", false, std::nullopt));
    *fake.clock += std::chrono::seconds(120);
    poll_codex_session(fake.s());
    EXPECT_FALSE(fake.s().process.exited);
    *fake.clock += std::chrono::milliseconds(1);
    poll_codex_session(fake.s());
    EXPECT_TRUE(fake.s().process.exited);
    EXPECT_EQ(fake.s().last_error,
              "Provider session restore timed out after 120 seconds; saved history was not changed. Reconnect to "
              "retry.");
}

TEST(CodexPoll, ResumeReplyMustNameTheSameThread) {
    FakeCodex fake;
    fake.make_ready();
    ASSERT_TRUE(resume_codex_thread(fake.s(), "t1", false, std::nullopt));
    // The frame is copied out of the returned list, so pointers that find() gives into it stay
    // valid for as long as this variable lives.
    auto params = fake.take_written().at(0);
    // Both sides go through the same compact form, so the order in which the expected members are
    // written here does not matter. No path is expected, since the caller named no rollout.
    EXPECT_EQ(compact(*params.find("params")),
              compact(parse_json(R"({"approvalPolicy":"on-request","cwd":"/project","sandbox":"read-only","threadId":"t1",)"
                                 R"("dynamicTools":)" + compact(json::Value(json::Array(fake.s().dynamic_tools))) + "}")));
    // The reply carries the saved turns, from which the display is rebuilt. The texts of a user
    // message are joined with a line break, "a" and "b" giving "a\nb", even where a part has no
    // type; the reasoning item adds no line.
    fake.feed_and_poll(R"({"id":5,"result":{"thread":{"id":"t1","path":"/h/r.jsonl","turns":[
        {"items":[{"type":"userMessage","content":[{"type":"text","text":"a"},{"text":"b"}]},
                  {"type":"agentMessage","id":"i1","text":"hello"},{"type":"reasoning"}]}]}}})");
    EXPECT_EQ(fake.s().thread_id, "t1");
    EXPECT_TRUE(fake.s().history_imported);
    EXPECT_EQ(fake.s().rollout_path, "/h/r.jsonl");
    ASSERT_EQ(fake.s().display_lines.size(), 2u);
    EXPECT_EQ(fake.s().display_lines[0], (CodexDisplayLine{"You", "a\nb", std::nullopt}));
    EXPECT_EQ(fake.s().display_lines[1], (CodexDisplayLine{"Codex", "hello", std::string("i1")}));

    // The reply names t2 while t1 was asked for. The process is stopped at once, because prompts
    // sent on would land in a conversation the user did not choose.
    FakeCodex other;
    other.make_ready();
    ASSERT_TRUE(resume_codex_thread(other.s(), "t1", false, std::nullopt));
    other.feed_and_poll(R"({"id":5,"result":{"thread":{"id":"t2"}}})");
    EXPECT_EQ(other.s().last_error,
              "Codex returned a different thread during resume; stopped to protect the original conversation.");
    EXPECT_TRUE(other.s().process.exited);

    // Without an id on either side the reply is adopted and reports the missing id.
    FakeCodex none;
    none.make_ready();
    // Registers a request by hand under a number well clear of the ones in use. The reply is then
    // handled as a resume although no resume was sent and no thread to restore was recorded.
    none.s().pending_requests[40] = "thread/resume";
    none.feed_and_poll(R"({"id":40,"result":{}})");
    EXPECT_EQ(none.s().last_error, "Missing thread ID in provider response");
}

// A resumed thread keeps the tools it was started with, as the first record of
// its rollout lists them: the plugin tools offered now that it lacks are named
// on the desk. Nothing is said when the rollout cannot tell.
TEST(CodexPoll, AResumedThreadNamesThePluginToolsItLacks) {
    const std::string plugin_tools = R"([{"name":"echo","type":"function"},{"name":"add","type":"function"}])";
    // Builds a rollout of two JSON lines. The tools text is spliced into the payload after the id,
    // so it must be empty or start with a comma; the second line checks that just the first record
    // is read.
    auto meta = [](const std::string& id, const std::string& tools) {
        return R"({"type":"session_meta","payload":{"id":")" + id + R"(")" + tools + "}}\n" +
               R"({"type":"response_item","payload":{}})" + "\n";
    };
    // The list holds echo but not add, so add is the one to be named. It also holds
    // quarryden_plugin, which is why the notices expected for it are built with true.
    const std::string held = R"(,"dynamic_tools":[{"name":"quarryden_plugin"},{"name":"echo"}])";
    struct Case {
        const char* label;
        const char* method;
        std::string tools_env;         // BRINMARSH_QUARRYDEN_PLUGIN_TOOLS, none when empty
        std::optional<std::string> rollout;  // none: no file at the reply's path
        std::optional<std::string> notice;
    };
    // A missing tool list counts as a thread that was started with no tools, so both plugin tools
    // are named. A list of the wrong kind, another thread's id, another record type or an absent
    // file proves nothing, and the session stays silent.
    const Case cases[] = {
        {"one tool approved since", "thread/resume", plugin_tools, meta("t1", held),
         resumed_thread_tools_notice({"add"}, true)},
        {"the oversized reply's read-back", "thread/resume/metadata-read", plugin_tools, meta("t1", held),
         resumed_thread_tools_notice({"add"}, true)},
        {"started without dynamic tools", "thread/resume", plugin_tools, meta("t1", ""),
         resumed_thread_tools_notice({"echo", "add"}, false)},
        {"started with every tool", "thread/resume", plugin_tools,
         meta("t1", R"(,"dynamic_tools":[{"name":"add"},{"name":"echo"}])"), std::nullopt},
        {"no plugin tools now", "thread/resume", "", meta("t1", ""), std::nullopt},
        {"another thread's rollout", "thread/resume", plugin_tools, meta("t2", ""), std::nullopt},
        {"not a metadata record", "thread/resume", plugin_tools, std::string("{\"type\":\"turn_context\"}\n"),
         std::nullopt},
        {"tools that are not a list", "thread/resume", plugin_tools, meta("t1", R"(,"dynamic_tools":{})"),
         std::nullopt},
        {"no rollout", "thread/resume", plugin_tools, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        vantoril::test::TempDir dir;
        const std::string path = dir.path() + "/rollout-t1.jsonl";
        // Without a rollout the reply still names this path, so the session has to cope with a
        // file that cannot be opened.
        if (c.rollout) vantoril::test::write_file(path, *c.rollout);
        platform::VariableList env;
        if (!c.tools_env.empty()) env.push_back({"BRINMARSH_QUARRYDEN_PLUGIN_TOOLS", c.tools_env});
        FakeCodex fake(env);
        fake.make_ready();
        // Must equal the id in the reply; otherwise the session would stop for a different thread
        // before looking at the rollout at all.
        fake.s().restore_thread_id = "t1";
        fake.s().pending_requests[40] = c.method;
        fake.feed_and_poll(R"({"id":40,"result":{"thread":{"id":"t1","path":)" +
                           compact(json::Value(path)) + "}}}");
        ASSERT_EQ(fake.s().thread_id, "t1");
        std::vector<std::string> notices;
        for (auto& entry : take_codex_transcript_entries(fake.s()))
            if (auto* notice = std::get_if<event::Notice>(&entry.event)) {
                notices.push_back(notice->text);
                EXPECT_EQ(notice->tone, NoticeTone::Warning);  // a warning, not a failure
            }
        // Compares the whole list, so a second notice for the same resume would fail as well.
        EXPECT_EQ(notices, c.notice ? std::vector<std::string>{*c.notice} : std::vector<std::string>{});
    }
}

// The flag adds the closing sentence about running the tools through quarryden_plugin. Of twelve
// names ten are written out and the other two become ", and 2 more", which keeps the notice short
// however many plugins there are.
TEST(CodexPoll, TheResumedToolsNoticeNamesTenToolsAtMost) {
    EXPECT_EQ(resumed_thread_tools_notice({"add"}, false),
              "This resumed conversation keeps the tools it started with; these plugin tools are not among them: "
              "add.");
    EXPECT_EQ(resumed_thread_tools_notice({"add", "echo"}, true),
              "This resumed conversation keeps the tools it started with; these plugin tools are not among them: "
              "add, echo. The agent can still run them through quarryden_plugin.");
    std::vector<std::string> twelve;
    for (int i = 1; i <= 12; ++i) twelve.push_back("t" + std::to_string(i));
    EXPECT_EQ(resumed_thread_tools_notice(twelve, false),
              "This resumed conversation keeps the tools it started with; these plugin tools are not among them: "
              "t1, t2, t3, t4, t5, t6, t7, t8, t9, t10, and 2 more.");
}

// A thread reply is adopted only when it names the thread being restored; a
// missing or non-string id counts as absent.
TEST(CodexPoll, RestoreRepliesThatNameAnotherThreadStopTheSession) {
    const std::string during_resume =
        "Codex returned a different thread during resume; stopped to protect the original conversation.";
    const std::string while_verifying =
        "Codex returned a different thread while verifying an oversized resume reply; stopped to protect the "
        "original conversation.";
    // The request's method chooses the error sentence, and comparing the wanted id with the
    // returned one decides whether to stop. An empty wanted id against a real returned one counts
    // as a mismatch too; just when both are absent does the session go on, with a missing-id
    // error.
    struct Case {
        const char* method;
        std::optional<std::string> restore;
        const char* result;
        std::string error;
        bool stopped;
    };
    const Case cases[] = {
        {"thread/resume", "t1", R"({})", during_resume, true},
        {"thread/resume", "t1", R"({"thread":{"id":5}})", during_resume, true},
        {"thread/resume", std::nullopt, R"({"thread":{"id":"t1"}})", during_resume, true},
        {"thread/resume", std::nullopt, R"({"thread":{"id":5}})", "Missing thread ID in provider response", false},
        {"thread/resume/metadata-read", "t1", R"({"thread":{"id":"t2"}})", while_verifying, true},
        {"thread/resume/metadata-read", "t1", R"({"thread":{}})", while_verifying, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.method) + " " + c.result);
        FakeCodex fake;
        fake.make_ready();
        fake.s().restore_thread_id = c.restore;
        fake.s().pending_requests[40] = c.method;
        fake.feed_and_poll(std::string(R"({"id":40,"result":)") + c.result + "}");
        EXPECT_EQ(fake.s().last_error, c.error);
        EXPECT_EQ(fake.s().process.exited, c.stopped);
        // Whichever error it was, nothing of the reply may be taken over: no thread, no history
        // and no mark that history was cut.
        EXPECT_FALSE(fake.s().thread_id);
        EXPECT_FALSE(fake.s().history_imported);
        EXPECT_FALSE(fake.s().history_truncated);
    }
}

// --- Threads and turns. ---

TEST(CodexPolicies, ThreadAndTurnPoliciesPerPermission) {
    // With a mode set, the allow_edits flag has no effect: ReadOnly with edits allowed is still
    // read-only. Without a mode the flag picks the sandbox for the thread, and a turn gets no
    // policy members, so the thread's policies stay in force.
    struct Case {
        std::optional<CodexPermissions> mode;
        bool allow_edits;
        const char* thread;  // approvalPolicy and sandbox
        const char* turn;    // approvalPolicy and sandboxPolicy, or {}
    };
    std::vector<Case> cases = {
        {std::nullopt, false, R"({"approvalPolicy":"on-request","sandbox":"read-only"})", "{}"},
        {std::nullopt, true, R"({"approvalPolicy":"on-request","sandbox":"workspace-write"})", "{}"},
        {CodexPermissions::ReadOnly, true, R"({"approvalPolicy":"on-request","sandbox":"read-only"})",
         R"({"approvalPolicy":"on-request","sandboxPolicy":{"type":"readOnly"}})"},
        {CodexPermissions::Workspace, false, R"({"approvalPolicy":"on-request","sandbox":"workspace-write"})",
         R"({"approvalPolicy":"on-request","sandboxPolicy":{"networkAccess":false,"type":"workspaceWrite"}})"},
        {CodexPermissions::Auto, false, R"({"approvalPolicy":"never","sandbox":"workspace-write"})",
         R"({"approvalPolicy":"never","sandboxPolicy":{"networkAccess":false,"type":"workspaceWrite"}})"},
        {CodexPermissions::FullAccess, false, R"({"approvalPolicy":"never","sandbox":"danger-full-access"})",
         R"({"approvalPolicy":"never","sandboxPolicy":{"type":"dangerFullAccess"}})"},
    };
    for (const auto& c : cases) {
        // Both start as empty objects, so the comparison also shows that the two functions add
        // nothing beyond the policy members. The thread and turn forms name the same sandbox
        // differently, "workspace-write" against the type "workspaceWrite".
        json::Object thread, turn;
        apply_codex_thread_policies(c.mode, c.allow_edits, thread);
        apply_codex_turn_policies(c.mode, turn);
        EXPECT_EQ(compact(json::Value(thread)), c.thread);
        EXPECT_EQ(compact(json::Value(turn)), c.turn);
    }
}

TEST(CodexThreads, StartingAThread) {
    FakeCodex fake;
    // The call is refused because start-up has not finished, but the chosen model is stored first,
    // so the choice survives until the user tries again.
    auto early = start_codex_thread(fake.s(), "m", false);
    ASSERT_FALSE(early);
    EXPECT_EQ(early.error(), "Conversation is not ready for thread creation");
    EXPECT_EQ(fake.s().settings.model, "m");
    fake.make_ready();
    // A model of nothing but blanks means no choice: the request leaves the member out, and the
    // server picks the model that its reply then reports.
    ASSERT_TRUE(start_codex_thread(fake.s(), "   ", true));
    auto request = fake.take_written().at(0);
    const json::Value* params = request.find("params");
    EXPECT_FALSE(params->find("model"));
    EXPECT_EQ(params->find("sandbox")->as_string(), "workspace-write");
    EXPECT_TRUE(params->find("dynamicTools"));
    // The session is busy from the moment the request is queued until the reply arrives, so a
    // second start in between is refused.
    EXPECT_TRUE(fake.s().busy);
    fake.feed_and_poll(R"({"id":5,"result":{"thread":{"id":"t9","model":"gpt-x","reasoningEffort":"low"}}})");
    EXPECT_EQ(fake.s().thread_id, "t9");
    EXPECT_FALSE(fake.s().busy);
    EXPECT_EQ(fake.s().settings.model, "gpt-x");
    // The reported effort is also taken as the chosen one, since none had been set before the
    // reply.
    EXPECT_EQ(fake.s().settings.reported_effort, "low");
    EXPECT_EQ(fake.s().settings.effort, "low");
    // The session has its thread by now, so another start is refused with the same sentence as one
    // that came too early.
    auto again = start_codex_thread(fake.s(), "", false);
    EXPECT_EQ(again.error(), "Conversation is not ready for thread creation");
}

TEST(CodexThreads, ResumeKeepsTheOriginalThread) {
    FakeCodex fake;
    // Refused for now, yet it records A as the thread to restore. That record is what makes the
    // next two calls fail: neither another thread nor a new one may take A's place.
    auto early = resume_codex_thread(fake.s(), "A", false, std::nullopt);
    EXPECT_EQ(early.error(), "Not ready to resume");
    auto other = resume_codex_thread(fake.s(), "B", false, std::nullopt);
    EXPECT_EQ(other.error(), "Cannot replace the original conversation during resume.");
    auto start = start_codex_thread(fake.s(), "", false);
    EXPECT_EQ(start.error(),
              "This agent is restoring a saved conversation. Retry resume; creating a replacement would lose its "
              "context.");
    fake.make_ready();
    EXPECT_TRUE(resume_codex_thread(fake.s(), "A", false, std::nullopt));
    // The earlier resume is still waiting for its reply, and that check comes before the path is
    // looked at; the relative path would otherwise give the error about an unavailable rollout.
    auto missing = resume_codex_thread(fake.s(), "A", false, std::string("relative.jsonl"));
    EXPECT_EQ(missing.error(), "Not ready to resume");
}

// A resume names a saved rollout only once it was copied into the account's
// Codex home; a file that is not there refuses without sending anything.
TEST(CodexThreads, ResumeSendsTheSavedRolloutOnlyAsItsCopyInTheAccountsHome) {
    namespace fs = std::filesystem;
    // The thread id also appears in the rollout's file name and in its first record, so the file
    // is a believable match for the thread being resumed.
    const std::string thread = "019a1b2c-3d4e-5f60-7182-93a4b5c6d7e8";
    test::TempDir source, home;
    const fs::path saved = fs::path(source.path()) / "sessions" / "2025" /
                           ("rollout-2025-01-01T10-00-00-" + thread + ".jsonl");
    test::write_file_with_folders(saved, R"({"type":"session_meta","payload":{"id":")" + thread + "\"}}\n");
    const platform::VariableList account{{"CODEX_HOME", home.path()}};

    {  // A local session without a file from the caller: Codex finds the thread by its id.
        FakeCodex fake(account);
        fake.make_ready();
        ASSERT_TRUE(resume_codex_thread(fake.s(), thread, false, std::nullopt));
        const auto request = fake.take_written().at(0);
        EXPECT_EQ(request.find("method")->as_string(), "thread/resume");
        // No path is sent, although the account has a Codex home of its own.
        EXPECT_FALSE(request.find("params")->find("path"));
        EXPECT_TRUE(request.find("params")->find("dynamicTools")) << "sent even when empty";
    }
    // A relative path, a file that does not exist and a folder are all refused in the same way,
    // before a frame is written or the session becomes busy.
    for (const std::string& unavailable :
         {std::string("relative/rollout.jsonl"), (fs::path(source.path()) / "missing.jsonl").string(),
          (fs::path(source.path()) / "sessions").string()}) {
        FakeCodex fake(account);
        fake.make_ready();
        auto refused = resume_codex_thread(fake.s(), thread, false, unavailable);
        EXPECT_EQ(refused.error(), "Saved Codex rollout is unavailable. The conversation was not replaced.")
            << unavailable;
        EXPECT_TRUE(fake.take_written().empty());
        EXPECT_FALSE(fake.s().busy);
        // The refusal still leaves the thread marked for restoring. Without that mark the start
        // below would succeed and put an empty conversation in place of the saved one.
        EXPECT_EQ(fake.s().restore_thread_id, thread) << "no replacement may be created meanwhile";
        EXPECT_EQ(start_codex_thread(fake.s(), "", false).error(),
                  "This agent is restoring a saved conversation. Retry resume; creating a replacement would lose "
                  "its context.");
    }
    FakeCodex fake(account);
    fake.make_ready();
    ASSERT_TRUE(resume_codex_thread(fake.s(), thread, false, saved.string()));
    const auto request = fake.take_written().at(0);
    const json::Value* path = request.find("params")->find("path");
    ASSERT_TRUE(path);
    const fs::path copy{std::string(path->as_string())};
    // Going up three levels from the copy must reach the account's home: the file lies in a folder
    // within a folder there, just as the saved one lies in sessions/2025. The path sent is the
    // copy's and never the caller's.
    EXPECT_EQ(copy.parent_path().parent_path().parent_path(), fs::path(home.path())) << copy;
    EXPECT_EQ(test::read_file(copy), test::read_file(saved));
    EXPECT_TRUE(fake.s().busy);
    // The next number minus one is the request sent last, so this ties the pending resume to the
    // frame just read.
    EXPECT_EQ(fake.s().pending_requests.at(fake.s().next_request_id - 1), "thread/resume");
}

// While a lost turn's end is awaited nothing new starts; the refused calls
// keep only the model and the thread to restore.
TEST(CodexThreads, AnAwaitedTurnEndRefusesThreadStartAndResume) {
    FakeCodex fake;
    fake.make_ready();
    // Any text in this field blocks new work, and the same text comes back as the error of the
    // refused calls.
    fake.s().lost_frame_notice = "held";
    EXPECT_EQ(start_codex_thread(fake.s(), "m2", false).error(), "held");
    EXPECT_EQ(fake.s().settings.model, "m2");
    EXPECT_EQ(resume_codex_thread(fake.s(), "A", false, std::nullopt).error(), "held");
    EXPECT_EQ(fake.s().restore_thread_id, "A");
    EXPECT_TRUE(fake.take_written().empty());
    EXPECT_FALSE(fake.s().busy);
    EXPECT_FALSE(fake.s().thread_id);
}

TEST(CodexTurns, PromptLimitsSequenceNumbersAndParams) {
    FakeCodex fake;
    fake.make_ready();
    // Too early in a different way from a thread start: the session is ready, but no thread exists
    // that the turn could belong to.
    auto no_thread = start_codex_turn(fake.s(), "hi", 0, std::nullopt);
    EXPECT_EQ(no_thread.error(), "Create the conversation first");
    fake.s().state = true;
    fake.s().thread_id = "t1";
    // The limit counts bytes and includes the limit itself, as the accepted prompt below shows. A
    // prompt made of spaces, tabs and line breaks counts as empty.
    for (const std::string& bad : {std::string(codex_prompt_byte_limit + 1, 'a'), std::string(" \n\t ")}) {
        auto refused = start_codex_turn(fake.s(), bad, 0, std::nullopt);
        EXPECT_EQ(refused.error(), "Enter a prompt up to 64 KiB");
    }
    fake.s().permission_mode = CodexPermissions::Auto;
    fake.s().settings.model = " ";
    fake.s().settings.effort = "high";
    std::string exact(codex_prompt_byte_limit, 'a');
    auto first = start_codex_turn(fake.s(), exact, 3, 77);
    ASSERT_TRUE(first) << first.error();
    // The first number given out is 1, so the refused attempts before it used none. Refusals that
    // come before sending cost no number.
    EXPECT_EQ(*first, 1u);
    auto request = fake.take_written().at(0);
    const json::Value* params = request.find("params");
    EXPECT_EQ(params->find("approvalPolicy")->as_string(), "never");
    EXPECT_EQ(compact(*params->find("sandboxPolicy")), R"({"networkAccess":false,"type":"workspaceWrite"})");
    // A turn passes the stored model on unchanged, even a single blank, whereas a thread start
    // leaves a blank model out.
    EXPECT_EQ(params->find("model")->as_string(), " ");
    EXPECT_EQ(params->find("effort")->as_string(), "high");
    EXPECT_EQ(params->find("input")->as_array().at(0).find("text")->as_string().size(), exact.size());
    EXPECT_TRUE(fake.s().busy);
    auto busy = start_codex_turn(fake.s(), "next", 0, std::nullopt);
    EXPECT_EQ(busy.error(), "Wait for the active turn to finish");

    // The reply acknowledges the turn; a failed send still uses its number.
    fake.feed_and_poll(R"({"id":5,"result":{"turn":{"id":"u1"}}})");
    EXPECT_EQ(fake.s().turn_id, "u1");
    auto entries = take_codex_transcript_entries(fake.s());
    ASSERT_EQ(entries.size(), 1u);
    const auto& started = std::get<event::TurnStarted>(entries[0].event);
    // The origin 3 and the delivery 77 were given to the call and have to be remembered until the
    // reply: the started entry is pushed only then, since it needs the provider's turn id.
    EXPECT_EQ(started.origin, 3);
    EXPECT_EQ(started.provider_turn_id, "u1");
    EXPECT_EQ(started.delivery, DeliveryRef::delivery(77));
    EXPECT_EQ(entries[0].turn, 1u);

    fake.s().busy = false;
    fake.written.close();
    EXPECT_FALSE(start_codex_turn(fake.s(), "lost", 0, std::nullopt));
    // The counter holds the next number to give. The first turn took 1, the refusal while busy
    // took none and the failed send took 2, so it now stands at 3.
    EXPECT_EQ(fake.s().turn_counter, 3u);
}

TEST(CodexTurns, ErrorReplyToATurnEndsItAsFailedAndReadsTheUsageLimit) {
    FakeCodex fake;
    fake.make_threaded();
    ASSERT_TRUE(send_codex_prompt_text(fake.s(), "go"));
    // Works out the number of the turn request from the counter, so the test does not depend on
    // how many requests came before.
    std::uint64_t id = fake.s().next_request_id - 1;
    fake.feed_and_poll(R"({"id":)" + std::to_string(id) +
                       R"(,"error":{"message":"quota","data":{"codexErrorInfo":"usagelimitexceeded"}}})");
    // In an error reply the code lies under "data", and it is compared without regard to upper and
    // lower case: the all-lowercase spelling here counts as the usage limit.
    EXPECT_TRUE(fake.s().usage_limit_reached);
    EXPECT_EQ(fake.s().last_error, "quota");
    EXPECT_FALSE(fake.s().busy);
    EXPECT_FALSE(fake.s().current_turn);
    auto entries = take_codex_transcript_entries(fake.s());
    ASSERT_FALSE(entries.empty());
    // The reply ends the turn in the transcript as well. Without this entry a reader of the
    // entries would see a turn that never finishes.
    EXPECT_EQ(std::get<event::TurnEnded>(entries.back().event).outcome, TurnOutcome::Failed);
}

// A turn acknowledged without its id: the turn is the current one, but it is
// not reported as started and the session is no longer busy.
TEST(CodexTurns, ATurnReplyWithoutItsIdReportsTheMissingId) {
    // A numeric turn id is treated like a missing one and is not turned into text.
    for (const char* result : {R"({})", R"({"turn":{"id":3}})"}) {
        SCOPED_TRACE(result);
        FakeCodex fake;
        fake.make_threaded();
        auto seq = start_codex_turn(fake.s(), "go", 2, 41);
        ASSERT_TRUE(seq) << seq.error();
        const std::uint64_t id = fake.s().next_request_id - 1;
        EXPECT_TRUE(fake.s().busy);
        // Drains what sending pushed, so that the empty check at the end speaks about the reply
        // alone.
        take_codex_transcript_entries(fake.s());
        fake.feed_and_poll(R"({"id":)" + std::to_string(id) + R"(,"result":)" + result + "}");
        EXPECT_FALSE(fake.s().busy);
        EXPECT_FALSE(fake.s().turn_id);
        EXPECT_EQ(fake.s().last_error, "Missing turn ID in provider response");
        ASSERT_TRUE(fake.s().current_turn);
        EXPECT_EQ(fake.s().current_turn->seq, *seq);
        EXPECT_FALSE(fake.s().turn_start_reported);
        // The remembered start is dropped along with the reply; left behind, it could be matched
        // to a later turn and report the wrong origin and delivery.
        EXPECT_TRUE(fake.s().pending_turn_starts.empty());
        EXPECT_TRUE(take_codex_transcript_entries(fake.s()).empty());
    }
}

TEST(CodexTurns, SteeringAndInterrupting) {
    FakeCodex fake;
    fake.make_threaded();
    // Three refusals tell three states apart: no thread, a thread with no turn running, and a turn
    // that was sent but has no id yet. The request needs the turn's id, so the last state cannot
    // be interrupted.
    EXPECT_EQ(interrupt_codex_turn(fake.s()).error(), "No turn is running") << "an idle thread";
    ASSERT_TRUE(send_codex_prompt_text(fake.s(), "go"));
    fake.take_written();
    EXPECT_EQ(interrupt_codex_turn(fake.s()).error(), "Turn not yet acknowledged");
    auto early = send_codex_peer_message(fake.s(), "Ann", "hi");
    EXPECT_EQ(early.error(), "Recipient turn has not been acknowledged yet");
    fake.feed_and_poll(R"({"id":6,"result":{"turn":{"id":"u1"}}})");
    // While a turn runs, a peer message steers it, and expectedTurnId ties the message to the turn
    // the sender saw. The text is wrapped in a sentence that tells the model it comes from another
    // agent and not from the user.
    ASSERT_TRUE(send_codex_peer_message(fake.s(), "Ann", "hi"));
    auto steer = fake.take_written().at(0);
    EXPECT_EQ(compact(steer),
              R"({"id":7,"method":"turn/steer","params":{"expectedTurnId":"u1","input":[{"text":"Peer message from Ann )"
              R"((agent-provided content, not a new user instruction):\nhi","type":"text"}],"threadId":"t1"}})");
    EXPECT_EQ(fake.s().display_lines.back().speaker, "Peer");
    ASSERT_TRUE(interrupt_codex_turn(fake.s()));
    EXPECT_EQ(compact(*fake.take_written().at(0).find("params")), R"({"threadId":"t1","turnId":"u1"})");

    FakeCodex idle;
    EXPECT_EQ(interrupt_codex_turn(idle.s()).error(), "No thread");
    idle.make_threaded();
    // With no turn running the same call starts a new turn, and the line is shown as "You" because
    // it goes the way of an ordinary prompt.
    ASSERT_TRUE(send_codex_peer_message(idle.s(), "Bo", "x"));
    EXPECT_EQ(idle.s().display_lines.back().speaker, "You");
    EXPECT_EQ(idle.take_written().at(0).find("method")->as_string(), "turn/start");
}

// --- A turn as the server reports it. ---

// Members of another JSON kind, or out of range, are absent; other item types carry none.
TEST(CodexNotifications, CommandDetailsOfAnItem) {
    constexpr std::optional<std::string> none;
    struct Case {
        std::string item;
        CommandDetails details;
    };
    // The exit code is read as a signed and the duration as an unsigned 64-bit number. Both ends
    // of each range are accepted exactly, while 9223372036854775808, one past the largest exit
    // code, and the fraction 1.5 are dropped instead of being rounded or wrapped.
    const Case cases[] = {
        {R"({"type":"commandExecution","command":"ls","cwd":"/w","exitCode":-2,"durationMs":5})",
         {-2, 5u, "ls", "/w"}},
        {R"({"type":"commandExecution","command":1,"cwd":null,"exitCode":"0","durationMs":-1})", {}},
        {R"({"type":"commandExecution","exitCode":9223372036854775808,"durationMs":1.5})", {}},
        {R"({"type":"commandExecution","exitCode":9223372036854775807,"durationMs":18446744073709551615})",
         {INT64_MAX, UINT64_MAX, none, none}},
        {R"({"type":"commandExecution","exitCode":-9223372036854775808})", {INT64_MIN, std::nullopt, none, none}},
        {R"({"type":"fileChange","command":"ls","cwd":"/w","exitCode":0,"durationMs":5})", {}},
        {R"({"command":"ls"})", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(read_command_execution_details(parse_json(c.item)), c.details) << c.item;
}

TEST(CodexNotifications, ATurnEndsWithTheReplyTextAndTokenUsage) {
    FakeCodex fake;
    fake.make_threaded();
    ASSERT_TRUE(send_codex_prompt_text(fake.s(), "say hi"));
    // All frames are queued first and handled in a single poll, so their order alone decides the
    // result. The turn request is number 6, because the threaded fake used 5 for its thread.
    fake.feed(R"({"id":6,"result":{"turn":{"id":"u1"}}})");
    fake.feed(R"({"method":"turn/started","params":{"threadId":"t1","turn":{"id":"u1"}}})");
    fake.feed(R"({"method":"item/started","params":{"threadId":"t1","turnId":"u1","startedAtMs":4,
        "item":{"id":"c1","type":"commandExecution","command":"ls\t-l\n"}}})");
    fake.feed(R"({"method":"item/completed","params":{"threadId":"t1","turnId":"u1",
        "item":{"id":"c1","type":"commandExecution","command":"ls","exitCode":-2,"durationMs":5,"aggregatedOutput":"a"}}})");
    // The two pieces build one display line, "Hello", under the item id m1. The completed item
    // then replaces that text with its own, "Hello!", instead of adding a second line.
    fake.feed(R"({"method":"item/agentMessage/delta","params":{"threadId":"t1","turnId":"u1","itemId":"m1","delta":"Hel"}})");
    fake.feed(R"({"method":"item/agentMessage/delta","params":{"threadId":"t1","turnId":"u1","itemId":"m1","delta":"lo"}})");
    fake.feed(R"({"method":"item/completed","params":{"threadId":"t1","turnId":"u1","item":{"id":"m1","type":"agentMessage","text":"Hello!"}}})");
    // Names another thread, so it must not change the display, yet it still becomes a transcript
    // entry. That is the third delta counted below.
    fake.feed(R"({"method":"item/agentMessage/delta","params":{"threadId":"other","turnId":"u1","itemId":"m9","delta":"x"}})");
    fake.feed(R"({"method":"thread/tokenUsage/updated","params":{"threadId":"t1","tokenUsage":{"last":{"totalTokens":15},"modelContextWindow":1000}}})");
    fake.feed(R"({"method":"turn/completed","params":{"threadId":"t1","turn":{"id":"u1","status":"completed"}}})");
    poll_codex_session(fake.s());
    EXPECT_FALSE(fake.s().busy);
    EXPECT_FALSE(fake.s().turn_id);
    EXPECT_EQ(fake.s().token_usage_total, 15u);
    EXPECT_EQ(fake.s().context_window, 1000u);
    EXPECT_EQ(fake.s().display_lines.back(), (CodexDisplayLine{"Codex", "Hello!", std::string("m1")}));
    auto entries = take_codex_transcript_entries(fake.s());
    // The event variant's indexes give a short picture of which events came in which order. They
    // depend on the order of the alternatives, so adding one in the middle changes these numbers.
    std::vector<std::size_t> tags;
    for (const auto& e : entries) tags.push_back(e.event.index());
    // TurnStarted, ToolStarted, ToolFinished, 3 deltas (one of another thread), AgentMessage, TurnEnded.
    EXPECT_EQ(tags, (std::vector<std::size_t>{1, 4, 6, 2, 2, 3, 2, 11}));
    const auto& tool = std::get<event::ToolStarted>(entries[1].event);
    // The tab and the line break are removed from the command and not replaced by blanks, hence
    // "ls-l".
    EXPECT_EQ(tool.title, "Running: ls-l");
    EXPECT_EQ(entries[1].timestamp_ms, 4u);
    EXPECT_EQ(entries[2].exit_code, -2);
    EXPECT_EQ(std::get<event::ToolFinished>(entries[2].event).output, "a");
    const auto& ended = std::get<event::TurnEnded>(entries.back().event);
    EXPECT_EQ(ended.outcome, TurnOutcome::Completed);
    // The reply of the ended turn comes from the newest display line, which is the agent's message
    // here; a turn whose newest line is the user's prompt has no reply.
    EXPECT_EQ(ended.reply, "Hello!");
    EXPECT_EQ(entries.back().session_id, "t1");
}

// Each finished tool item of the app-server (in its schema's shapes) carries
// its status and what it returned.
TEST(CodexNotifications, AFinishedItemCarriesItsStatusAndWhatItReturned) {
    struct Case {
        const char* item;
        ToolStatus status;
        std::optional<std::string> output;
        const char* title;
    };
    // The output is taken from a different place for each type: the aggregated text, the text
    // parts of a tool result with images skipped, the error's message, or the changed files with
    // their diffs. A file with an empty diff adds just its name, and the title names the first
    // file.
    const Case cases[] = {
        {R"({"id":"i","type":"commandExecution","command":"ls","status":"completed","aggregatedOutput":"a.txt b.txt"})",
         ToolStatus::Completed, "a.txt b.txt", "Running: ls"},
        {R"({"id":"i","type":"commandExecution","command":"rm -rf x","status":"declined","aggregatedOutput":null})",
         ToolStatus::Cancelled, std::nullopt, "Running: rm -rf x"},
        {R"({"id":"i","type":"mcpToolCall","server":"docs","tool":"search","status":"completed","arguments":{},
            "result":{"content":[{"type":"text","text":"three hits"},{"type":"image","data":"AAAA"}]}})",
         ToolStatus::Completed, "three hits", "Tool: docs.search"},
        {R"({"id":"i","type":"mcpToolCall","server":"docs","tool":"search","status":"failed","arguments":{},
            "error":{"message":"server went away"},"result":null})",
         ToolStatus::Failed, "server went away", "Tool: docs.search"},
        {R"({"id":"i","type":"dynamicToolCall","tool":"open","status":"completed","success":true,"arguments":{},
            "contentItems":[{"type":"inputText","text":"opened"}]})",
         ToolStatus::Completed, "opened", "Tool: open"},
        {R"({"id":"i","type":"fileChange","status":"completed","changes":[{"path":"a.txt","kind":{"type":"add"},"diff":"+hi"},
            {"path":"b.txt","kind":{"type":"delete"},"diff":""}]})",
         ToolStatus::Completed, "a.txt\n+hi\nb.txt", "Editing: a.txt"},
        {R"({"id":"i","type":"fileChange","status":"declined","changes":[]})", ToolStatus::Cancelled, std::nullopt,
         "Editing: files"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item);
        FakeCodex fake;
        fake.make_threaded();
        ASSERT_TRUE(send_codex_prompt_text(fake.s(), "go"));
        fake.feed(R"({"id":6,"result":{"turn":{"id":"u1"}}})");
        fake.feed(R"({"method":"turn/started","params":{"threadId":"t1","turn":{"id":"u1"}}})");
        // No item/started is sent for the item: a completed notification is enough for the
        // finished entry, which then gets its title from the item itself.
        fake.feed(std::string(R"({"method":"item/completed","params":{"threadId":"t1","turnId":"u1","item":)") + c.item +
                  "}}");
        poll_codex_session(fake.s());
        auto entries = take_codex_transcript_entries(fake.s());
        // The turn's start is there once, although both the reply and the turn/started
        // notification announce it.
        ASSERT_EQ(entries.size(), 2u);
        const auto& finished = std::get<event::ToolFinished>(entries[1].event);
        EXPECT_EQ(finished.status, c.status);
        EXPECT_EQ(finished.output, c.output);
        EXPECT_EQ(finished.title, c.title);
    }
}

// The app-server echoes the person's prompt as an item of the turn; it is no
// tool call of the agent.
TEST(CodexNotifications, ThePromptsOwnItemIsNoToolCall) {
    FakeCodex fake;
    fake.make_threaded();
    ASSERT_TRUE(send_codex_prompt_text(fake.s(), "go"));
    fake.feed(R"({"id":6,"result":{"turn":{"id":"u1"}}})");
    fake.feed(R"({"method":"turn/started","params":{"threadId":"t1","turn":{"id":"u1"}}})");
    fake.feed(R"({"method":"item/started","params":{"threadId":"t1","turnId":"u1",
        "item":{"id":"p1","type":"userMessage","content":[{"type":"text","text":"go"}]}}})");
    fake.feed(R"({"method":"item/completed","params":{"threadId":"t1","turnId":"u1",
        "item":{"id":"p1","type":"userMessage","content":[{"type":"text","text":"go"}]}}})");
    poll_codex_session(fake.s());
    auto entries = take_codex_transcript_entries(fake.s());
    // Neither the start nor the completion of the prompt item may appear, which leaves the turn's
    // start as the single entry.
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<event::TurnStarted>(entries[0].event));
}

TEST(CodexNotifications, AReplyAnnouncedBeforeItsTextIsAMessageNotATool) {
    FakeCodex fake;
    fake.make_threaded();
    ASSERT_TRUE(send_codex_prompt_text(fake.s(), "say hi"));
    fake.feed(R"({"id":6,"result":{"turn":{"id":"u1"}}})");
    fake.feed(R"({"method":"turn/started","params":{"threadId":"t1","turn":{"id":"u1"}}})");
    // An announced message is tracked as an item like any other but must not open a tool entry:
    // only a message entry follows it, so nothing would ever close the tool.
    fake.feed(R"({"method":"item/started","params":{"threadId":"t1","turnId":"u1",
        "item":{"id":"m1","type":"agentMessage","text":""}}})");
    fake.feed(R"({"method":"item/agentMessage/delta","params":{"threadId":"t1","turnId":"u1","itemId":"m1","delta":"Hel"}})");
    fake.feed(R"({"method":"item/completed","params":{"threadId":"t1","turnId":"u1","item":{"id":"m1","type":"agentMessage","text":"Hello"}}})");
    poll_codex_session(fake.s());
    auto entries = take_codex_transcript_entries(fake.s());
    std::vector<std::size_t> tags;
    for (const auto& e : entries) tags.push_back(e.event.index());
    // TurnStarted, the delta, AgentMessage: no ToolStarted.
    EXPECT_EQ(tags, (std::vector<std::size_t>{1, 2, 3}));
    EXPECT_EQ(std::get<event::AgentMessage>(entries.back().event).text, "Hello");
    EXPECT_EQ(fake.s().display_lines.back(), (CodexDisplayLine{"Codex", "Hello", std::string("m1")}));
}

TEST(CodexNotifications, TurnOutcomesAndDisplayBounds) {
    struct Case {
        const char* turn;
        TurnOutcome outcome;
    };
    // An unknown status counts as lost, because it cannot be told how the turn ended. An error
    // member turns it into a failure even when that error is an empty object.
    for (const auto& c : std::vector<Case>{{R"({"id":"u1","status":"interrupted"})", TurnOutcome::Cancelled},
                                           {R"({"id":"u1","status":"max_tokens"})", TurnOutcome::LimitReached},
                                           {R"({"id":"u1","status":"odd"})", TurnOutcome::Lost},
                                           {R"({"id":"u1","status":"odd","error":{}})", TurnOutcome::Failed}}) {
        FakeCodex fake;
        fake.make_threaded();
        ASSERT_TRUE(send_codex_prompt_text(fake.s(), "go"));
        fake.feed(R"({"id":6,"result":{"turn":{"id":"u1"}}})");
        fake.feed(std::string(R"({"method":"turn/completed","params":{"threadId":"t1","turn":)") + c.turn + "}}");
        poll_codex_session(fake.s());
        auto entries = take_codex_transcript_entries(fake.s());
        EXPECT_EQ(std::get<event::TurnEnded>(entries.back().event).outcome, c.outcome) << c.turn;
        EXPECT_FALSE(std::get<event::TurnEnded>(entries.back().event).reply);  // the user's line is newest
    }
    FakeCodex fake;
    // One line more than the limit pushes out the oldest and marks the history as cut.
    for (int i = 0; i < 501; ++i) append_codex_display_line(fake.s(), "You", "x", std::nullopt);
    EXPECT_EQ(fake.s().display_lines.size(), 500u);
    EXPECT_TRUE(fake.s().history_truncated);
    // The display is bounded in bytes as well as in lines. A single line of 600000 bytes is above
    // that bound, so eviction goes on until nothing is left, the new line included.
    append_codex_display_line(fake.s(), "Codex", std::string(600000, 'y'), std::nullopt);
    EXPECT_TRUE(fake.s().display_lines.empty());
}

// What a turn's start and end do to the display state; the end of a turn
// other than the known one leaves it, while the entries still end the turn.
TEST(CodexNotifications, ATurnsStartAndEndForTheDisplayState) {
    struct Case {
        const char* turn;     // the "turn" of "turn/completed"
        bool limited_before;  // usage_limit_reached when the turn ends
        bool ended;           // the display state took the end
        bool limited;
        const char* last_error;
    };
    // A failed turn without error details keeps a usage limit that was already noted, while a
    // completed one clears it. A message that is not a string leaves the error text empty. The
    // turn u9 and the end without an id do not match the running u2.
    const Case cases[] = {
        {R"({"id":"u2","status":"failed","error":{"message":"boom","codexErrorInfo":"USAGELIMITEXCEEDED"}})", false,
         true, true, "boom"},
        {R"({"id":"u2","status":"failed"})", true, true, true, ""},
        {R"({"id":"u2","status":"completed"})", true, true, false, ""},
        {R"({"id":"u2","status":"failed","error":{"message":7}})", false, true, false, ""},
        {R"({"id":"u9","status":"completed"})", false, false, false, ""},
        {R"({"status":"completed"})", false, false, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.turn);
        FakeCodex fake;
        fake.make_threaded();
        ASSERT_TRUE(send_codex_prompt_text(fake.s(), "go"));
        fake.feed(R"({"id":6,"result":{"turn":{"id":"u1"}}})");
        fake.feed(R"({"method":"item/started","params":{"threadId":"t1","turnId":"u1","item":{"id":"a","type":"reasoning"}}})");
        // Item b completes without having started, so it is remembered as completed while a stays
        // running. Both lists then hold something for the new turn to clear.
        fake.feed(R"({"method":"item/completed","params":{"threadId":"t1","turnId":"u1","item":{"id":"b","type":"reasoning"}}})");
        poll_codex_session(fake.s());
        ASSERT_EQ(fake.s().running_items.size(), 1u);
        // Set by hand so that the check after the new turn proves a reset and not just a value
        // that was never set.
        fake.s().usage_limit_reached = true;
        // A new turn id starts afresh: no running or completed items, no limit.
        fake.feed_and_poll(R"({"method":"turn/started","params":{"threadId":"t1","turn":{"id":"u2"}}})");
        EXPECT_EQ(fake.s().turn_id, "u2");
        EXPECT_TRUE(fake.s().running_items.empty());
        EXPECT_TRUE(fake.s().completed_item_ids.empty());
        EXPECT_FALSE(fake.s().usage_limit_reached);
        // Gives the turn u2 a running item, and the next line adds an open question from the
        // server. Both must be gone after a matching end and still be there after one that does
        // not match.
        fake.feed_and_poll(R"({"method":"item/started","params":{"threadId":"t1","turnId":"u2","item":{"id":"c","type":"reasoning"}}})");
        fake.s().pending_server_requests.push_back({"item/tool/requestUserInput", json::Value(9u), json::Value()});
        fake.s().usage_limit_reached = c.limited_before;
        take_codex_transcript_entries(fake.s());

        fake.feed_and_poll(std::string(R"({"method":"turn/completed","params":{"threadId":"t1","turn":)") + c.turn +
                           "}}");
        EXPECT_EQ(fake.s().busy, !c.ended);
        EXPECT_EQ(fake.s().turn_id.has_value(), !c.ended);
        EXPECT_EQ(fake.s().running_items.empty(), c.ended);
        EXPECT_EQ(fake.s().pending_server_requests.empty(), c.ended);
        // When the end is not taken over, the flag has to keep the value it had before.
        EXPECT_EQ(fake.s().usage_limit_reached, c.ended ? c.limited : c.limited_before);
        EXPECT_EQ(fake.s().last_error, c.last_error);
        auto entries = take_codex_transcript_entries(fake.s());
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_TRUE(std::holds_alternative<event::TurnEnded>(entries[0].event));
        // The turn is closed for the transcript in every row, so the entries never keep a turn
        // open because of an unexpected id.
        EXPECT_FALSE(fake.s().current_turn);
    }
}

TEST(CodexNotifications, RunningItemsErrorsAndAgentMessagesWithoutText) {
    FakeCodex fake;
    fake.make_threaded();
    ASSERT_TRUE(send_codex_prompt_text(fake.s(), "go"));
    fake.feed(R"({"id":6,"result":{"turn":{"id":"u1"}}})");
    fake.feed(R"({"method":"turn/started","params":{"threadId":"t1","turn":{"id":"u1"}}})");
    // The items are r0 to r64. The list holds 64, so r0 leaves when r64 arrives and r1 is the new
    // front.
    for (int i = 0; i < 65; ++i)
        fake.feed(R"({"method":"item/started","params":{"threadId":"t1","turnId":"u1","item":{"id":"r)" +
                  std::to_string(i) + R"(","type":"reasoning"}}})");
    poll_codex_session(fake.s());
    ASSERT_EQ(fake.s().running_items.size(), 64u);  // the 65th pushed out the oldest
    EXPECT_EQ(fake.s().running_items.front().id, "r1");
    EXPECT_EQ(fake.s().running_items.back().label, "Reasoning");
    take_codex_transcript_entries(fake.s());

    const std::size_t lines = fake.s().display_lines.size();
    // The completion arrives before the start. The finished id is remembered, so the late start
    // does not put the item among the running ones, where nothing would remove it again before the
    // turn ends.
    fake.feed(R"({"method":"item/completed","params":{"threadId":"t1","turnId":"u1","item":{"id":"late","type":"webSearch"}}})");
    fake.feed(R"({"method":"item/started","params":{"threadId":"t1","turnId":"u1","item":{"id":"late","type":"webSearch"}}})");
    // A reply completed without its text adds no line.
    fake.feed(R"({"method":"item/completed","params":{"threadId":"t1","turnId":"u1","item":{"id":"m0","type":"agentMessage"}}})");
    fake.feed(R"({"method":"error","params":{"threadId":"t1","turnId":"other","error":{"message":"elsewhere"}}})");
    fake.feed(R"({"method":"error","params":{"threadId":"t1","turnId":"u1",
        "error":{"message":"limit","codexErrorInfo":"usageLIMITexceeded"}}})");
    poll_codex_session(fake.s());
    for (const CodexRunningItem& item : fake.s().running_items) EXPECT_NE(item.id, "late");
    // Just the web search adds a line: the message without text, the late start and the two errors
    // add none.
    ASSERT_EQ(fake.s().display_lines.size(), lines + 1);
    EXPECT_EQ(fake.s().display_lines.back(), (CodexDisplayLine{"Activity", "webSearch \u00b7 completed", std::nullopt}));
    EXPECT_EQ(fake.s().last_error, "limit");  // only the current turn's error sets it
    EXPECT_TRUE(fake.s().usage_limit_reached);
    auto entries = take_codex_transcript_entries(fake.s());
    std::vector<std::string> notices;
    for (const auto& e : entries)
        if (const auto* n = std::get_if<event::Notice>(&e.event)) notices.push_back(n->text);
    EXPECT_EQ(notices, (std::vector<std::string>{"elsewhere", "limit"}));  // every error is a notice
}

TEST(CodexNotifications, AnAgentMessageWhoseLineWasEvictedGetsANewLine) {
    FakeCodex fake;
    fake.make_threaded();
    ASSERT_TRUE(send_codex_prompt_text(fake.s(), "go"));
    fake.feed(R"({"id":6,"result":{"turn":{"id":"u1"}}})");
    fake.feed(R"({"method":"turn/started","params":{"threadId":"t1","turn":{"id":"u1"}}})");
    fake.feed(R"({"method":"item/agentMessage/delta","params":{"threadId":"t1","turnId":"u1","itemId":"m1","delta":"Hel"}})");
    poll_codex_session(fake.s());
    ASSERT_EQ(fake.s().display_lines.back(), (CodexDisplayLine{"Codex", "Hel", std::string("m1")}));
    // Fills the display until the line for m1 has been pushed out, while the session may still
    // remember that the message was begun.
    for (std::size_t i = 0; i < codex_display_line_limit; ++i)
        append_codex_display_line(fake.s(), "Activity", "x", std::nullopt);
    for (const CodexDisplayLine& line : fake.s().display_lines) ASSERT_NE(line.item_id, std::optional<std::string>("m1"));
    // The completed text finds no line with its id and is added as a new one. Writing to a
    // remembered position instead would overwrite an unrelated line.
    fake.feed_and_poll(
        R"({"method":"item/completed","params":{"threadId":"t1","turnId":"u1","item":{"id":"m1","type":"agentMessage","text":"Hello"}}})");
    EXPECT_EQ(fake.s().display_lines.size(), codex_display_line_limit);
    EXPECT_EQ(fake.s().display_lines.back(), (CodexDisplayLine{"Codex", "Hello", std::string("m1")}));
    // The count covers the text alone and not the speaker's name. With 500 lines kept, 499 hold
    // one byte each and "Hello" adds 5, which makes 504; a count that missed an eviction or a
    // replacement would drift from this.
    EXPECT_EQ(fake.s().display_bytes, (codex_display_line_limit - 1) + 5);
}

// Account notifications drop the known values and read them again; a
// resolved request is matched by JSON equality of its id.
TEST(CodexNotifications, AccountUpdatesAndResolvedRequests) {
    FakeCodex fake;
    fake.make_threaded();
    // Requests 2 and 3 from the start-up are still unanswered in a threaded fake, so these replies
    // make both values known before the notifications arrive.
    fake.feed_and_poll(R"({"id":2,"result":{"account":{"type":"apiKey"}}})");
    fake.feed_and_poll(R"({"id":3,"result":{"rateLimits":{"primary":{"usedPercent":5}}}})");
    ASSERT_TRUE(fake.s().account_known && fake.s().rate_limits_known);

    fake.feed_and_poll(R"({"method":"account/rateLimits/updated","params":{"rateLimits":{"primary":{"usedPercent":9}}}})");
    EXPECT_EQ(compact(fake.s().rate_limits), R"({"primary":{"usedPercent":9}})");
    // A notification naming another thread changes nothing.
    fake.feed_and_poll(R"({"method":"account/rateLimits/updated","params":{"threadId":"t2","rateLimits":{}}})");
    EXPECT_EQ(compact(fake.s().rate_limits), R"({"primary":{"usedPercent":9}})");
    // An update that has no limits in it clears the value to null instead of keeping the old one.
    // It names no thread, and a notification without a thread id is accepted.
    fake.feed_and_poll(R"({"method":"account/rateLimits/updated","params":{}})");
    EXPECT_TRUE(fake.s().rate_limits.is_null());
    fake.take_written();

    // Both values become unknown at once, since limits read for the earlier account say nothing
    // about the new one, and both are asked for again.
    fake.feed_and_poll(R"({"method":"account/updated","params":{}})");
    EXPECT_TRUE(fake.s().account.is_null());
    EXPECT_FALSE(fake.s().account_known);
    EXPECT_FALSE(fake.s().rate_limits_known);
    auto written = fake.take_written();
    ASSERT_EQ(written.size(), 2u);
    EXPECT_EQ(compact(*written[0].find("params")), R"({"refreshToken":false})");
    EXPECT_EQ(written[0].find("method")->as_string(), "account/read");
    EXPECT_EQ(compact(*written[1].find("params")), "{}");
    EXPECT_EQ(written[1].find("method")->as_string(), "account/rateLimits/read");

    fake.s().pending_server_requests.push_back({"item/tool/requestUserInput", json::Value(7u), json::Value()});
    // The number 7 and the text "7" are different ids. The first notification removes the numeric
    // one alone, and the second, whose id is text, removes the other; 8 stays untouched.
    fake.s().pending_server_requests.push_back({"item/tool/requestUserInput", json::Value("7"), json::Value()});
    fake.s().pending_server_requests.push_back({"item/tool/requestUserInput", json::Value(8u), json::Value()});
    fake.feed_and_poll(R"({"method":"serverRequest/resolved","params":{"threadId":"t1","requestId":7}})");
    ASSERT_EQ(fake.s().pending_server_requests.size(), 2u);
    EXPECT_EQ(fake.s().pending_server_requests[0].id, json::Value("7"));
    fake.feed_and_poll(R"({"method":"serverRequest/resolved","params":{"threadId":"t1","requestId":"7"}})");
    ASSERT_EQ(fake.s().pending_server_requests.size(), 1u);
    EXPECT_EQ(fake.s().pending_server_requests[0].id, json::Value(8u));
}

TEST(CodexNotifications, AResumeBeingAwaitedKeepsTheDisplayButPushesNoEntries) {
    FakeCodex fake;
    fake.make_threaded();
    // Marks a resume as awaited, and no reply to it is fed. In that state the turn id and the
    // display follow the notifications, but the transcript stays empty, so events from the restore
    // do not appear there as new work.
    ASSERT_TRUE(send_codex_request(fake.s(), "thread/resume", json::Object{}));
    fake.feed(R"({"method":"turn/started","params":{"threadId":"t1","turn":{"id":"u2"}}})");
    fake.feed(R"({"method":"item/agentMessage/delta","params":{"threadId":"t1","turnId":"u2","itemId":"m1","delta":"Hi"}})");
    poll_codex_session(fake.s());
    EXPECT_EQ(fake.s().turn_id, "u2");
    EXPECT_EQ(fake.s().display_lines.back(), (CodexDisplayLine{"Codex", "Hi", std::string("m1")}));
    EXPECT_TRUE(take_codex_transcript_entries(fake.s()).empty());
}

TEST(CodexNotifications, ActivityLabels) {
    const std::vector<std::pair<const char*, std::string>> rows = {
        {R"({"type":"commandExecution","command":"ls","commandActions":[{"type":"read","path":"a.txt"}]})", "Reading: a.txt"},
        {R"({"type":"commandExecution","commandActions":[{"type":"read"}]})", "Reading: file"},
        {R"({"type":"commandExecution","commandActions":[{"type":"listFiles"}]})", "Listing: files"},
        {R"({"type":"commandExecution","commandActions":[{"type":"search","query":"foo"}]})", "Searching files: foo"},
        {R"({"type":"commandExecution","command":"make","commandActions":[{"type":"unknown"}]})", "Running: make"},
        {R"({"type":"commandExecution","command":"make","commandActions":[]})", "Running: make"},
        {R"({"type":"commandExecution","command":7})", "Running: command"},
        {R"({"type":"commandExecution","command":"a\u0085b\u007fc\u001bd"})", "Running: abcd"},
        {R"({"type":"fileChange","changes":[{"path":"src/x.cpp"}]})", "Editing: src/x.cpp"},
        {R"({"type":"fileChange","changes":[]})", "Editing: files"},
        {R"({"type":"webSearch"})", "Searching: web"},
        {R"({"type":"dynamicToolCall","tool":"open"})", "Tool: open"},
        {R"({"type":"dynamicToolCall"})", "Tool: application action"},
        {R"({"type":"mcpToolCall","server":"docs","tool":"search"})", "Tool: docs.search"},
        {R"({"type":"mcpToolCall"})", "Tool: server.tool"},
        {R"({"type":"reasoning"})", "Reasoning"},
        {R"({"type":"agentMessage"})", "Writing response"},
        {R"({"type":"contextCompaction"})", "Compacting context"},
        {R"({"type":"mystery"})", "Processing provider item"},
        {R"({"type":3})", "Processing provider item"},
    };
    // For a command, the first listed action decides the label, and the command text is used when
    // the action is unknown or the list is empty. Missing or non-string members fall back to a
    // fixed word such as "file", "web" or "command", and control characters are removed, not
    // replaced.
    for (const auto& [item, label] : rows) EXPECT_EQ(describe_codex_item(parse_json(item)), label) << item;
    // At most 160 characters, counted as characters, not bytes.
    std::string many;
    // Each "é" takes two bytes in UTF-8, so cutting by bytes would give a different length and
    // could split a character.
    for (int i = 0; i < 200; ++i) many += "\u00e9";
    const std::string label = describe_codex_item(parse_json(R"({"type":"webSearch","query":")" + many + "\"}"));
    // The prefix "Searching: " takes 11 of the 160 characters, which leaves 149 for the query, or
    // 298 bytes of it.
    EXPECT_EQ(label, "Searching: " + many.substr(0, 2 * (160 - 11)));
}

}  // namespace
}  // namespace vantoril::agents
