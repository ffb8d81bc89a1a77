// The ACP client driven over in-memory channels: what it writes and how it
// turns the agent's frames into conversation state.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <variant>

#include "acp_channel_peer.h"
#include "agents/acp/acp_conversation.h"
#include "support/files.h"
#include "support/run_program.h"
#include "json/text_reader.h"
#include "json/writer.h"
#include "support/json_text.h"
#include "support/run_program.h"
#include "support/wait.h"

namespace vantoril::agents {
namespace {

// A conversation whose agent is the test, on the test's clock.
struct Harness : testing::AcpChannelPeer {
    // The time the conversation sees. It stands still until a test adds to it, so timeouts can be
    // checked without waiting.
    Clock::time_point clock = Clock::now();

    // The base class has already started the conversation when this body runs, so the clock is put
    // in afterwards. The number of places in the outgoing channel can be chosen to provoke a full
    // queue; the incoming one keeps the base's 1024.
    explicit Harness(AcpProvider provider = AcpProvider::OpenCode, std::vector<std::string> secrets = {},
                     std::size_t out_places = 32)
        : AcpChannelPeer(provider, std::move(secrets), out_places) {
        // The lambda holds this object's address, so a Harness must stay where it was built and
        // must not be copied or moved.
        c.now = [this] { return clock; };
        // The conversation was created under its own clock. Without this line its age would be
        // measured between two different clocks, and the exact limit in the timeout test would not
        // hold.
        c.created_at = clock;
    }
};

// The request is already in the channel when the constructor returns; no frame from the agent is
// needed to trigger it. The writer puts members in alphabetical order, which is why "id" precedes
// "jsonrpc" here and in the other expected texts.
TEST(AcpSetup, InitializeIsTheFirstRequestWithItsExactText) {
    Harness h;
    EXPECT_EQ(h.sent(), std::vector<std::string>{
                            R"({"id":1,"jsonrpc":"2.0","method":"initialize","params":{"clientCapabilities":{"fs":{"readTextFile":false,"writeTextFile":false},"terminal":false},"clientInfo":{"name":"brinmarsh_quarryden","title":"Brinmarsh Quarryden","version":"0.1.4"},"protocolVersion":1}})"});
    // Initialize took id 1. Tests that go through ready() rely on this: session/new takes 2, and
    // the next request gets 3.
    EXPECT_EQ(h.c.next_request_id, 2u);
}

TEST(AcpSetup, ReadyAndSessionNew) {
    Harness h;
    h.sent();
    // The initialize request has been written but not answered, so a session cannot be created
    // yet.
    EXPECT_FALSE(create_acp_session(h.c).ok());
    h.frame(R"({"jsonrpc":"2.0","id":1,"result":{"protocolVersion":1,"agentCapabilities":{"loadSession":true}}})");
    ASSERT_TRUE(h.c.initialized);
    auto entries = h.c.display.entries.take();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].event, ConversationEvent(event::Ready{{0, 1, 2, 1, 1, 2}}));

    ASSERT_TRUE(create_acp_session(h.c).ok());
    // The first call's request is still outstanding, so a second one is refused. The list below
    // confirms that only one session/new was written.
    EXPECT_EQ(create_acp_session(h.c).error(), "Conversation is not ready for session creation");
    EXPECT_EQ(h.sent(), std::vector<std::string>{
                            R"({"id":2,"jsonrpc":"2.0","method":"session/new","params":{"cwd":"/project","mcpServers":[]}})"});
    h.frame(R"({"jsonrpc":"2.0","id":2,"result":{"sessionId":"abc","modes":{"currentModeId":"m1","availableModes":[{"id":"m1"},{"id":"m2","name":"Two"}]}}})");
    EXPECT_EQ(h.c.session_id, std::optional<std::string>("abc"));
    EXPECT_FALSE(h.c.busy);
    EXPECT_TRUE(h.c.fresh_session);
    EXPECT_EQ(h.c.current_mode, "m1");
    // A mode without a name is shown under its id, so "m1" appears twice in its pair while "m2"
    // keeps the name it was given.
    EXPECT_EQ(h.c.modes, (std::vector<SessionChoice>{{"m1", "m1"}, {"m2", "Two"}}));
}

// Feeds one initialize reply to a new conversation per case and looks at three results: whether it
// counts as initialised, what error is shown, and whether the process was ended. The second part
// follows the extra login step that Cursor takes.
TEST(AcpSetup, InitializeAndSessionReplies) {
    struct Case {
        const char* name;
        AcpProvider provider;
        const char* reply;
        bool initialized;
        const char* last_error;
        bool stopped;
    };
    // Only a wrong protocol version ends the process; an error reply is shown and leaves it
    // running. A reply whose id is the string "1" answers nothing. The offered "cursor_login"
    // delays initialisation for Cursor and is ignored for OpenCode.
    const Case cases[] = {
        {"version 2", AcpProvider::OpenCode, R"({"id":1,"result":{"protocolVersion":2}})", false,
         "Provider did not negotiate ACP protocol version 1", true},
        {"version 1", AcpProvider::OpenCode, R"({"id":1,"result":{"protocolVersion":1}})", true, "", false},
        {"cursor login", AcpProvider::Cursor, R"({"id":1,"result":{"protocolVersion":1,"authMethods":[{"id":"cursor_login"}]}})",
         false, "", false},
        {"opencode login", AcpProvider::OpenCode,
         R"({"id":1,"result":{"protocolVersion":1,"authMethods":[{"id":"cursor_login"}]}})", true, "", false},
        {"error", AcpProvider::OpenCode, R"({"id":1,"error":{"message":"no"}})", false, "no", false},
        {"string id", AcpProvider::OpenCode, R"({"id":"1","result":{"protocolVersion":1}})", false, "", false},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        Harness h(k.provider);
        h.sent();
        h.frame(k.reply);
        EXPECT_EQ(h.c.initialized, k.initialized);
        EXPECT_EQ(h.c.display.last_error, k.last_error);
        EXPECT_EQ(h.c.process.exited, k.stopped);
    }
    // The login method is recognised by "methodId" here and by "id" in the table above.
    Harness cursor(AcpProvider::Cursor);
    cursor.sent();
    cursor.frame(R"({"id":1,"result":{"protocolVersion":1,"authMethods":[{"methodId":"cursor_login"}]}})");
    EXPECT_EQ(cursor.sent(), std::vector<std::string>{
                                 R"({"id":2,"jsonrpc":"2.0","method":"authenticate","params":{"methodId":"cursor_login"}})"});
    // A null result is enough to confirm the login. Only this reply, and not the one to
    // initialize, makes the conversation initialised.
    cursor.frame(R"({"id":2,"result":null})");
    EXPECT_TRUE(cursor.c.initialized);
}

// Walks through two failures in a row on one conversation: a session/new reply without an id, then
// a refused load. Each must release the busy flag, or the next step could not start.
TEST(AcpSetup, SessionReplyWithoutIdAndLoadErrors) {
    Harness h;
    h.frame(R"({"id":1,"result":{"protocolVersion":1,"agentCapabilities":{"loadSession":true}}})");
    ASSERT_TRUE(create_acp_session(h.c).ok());
    h.frame(R"({"id":2,"result":{}})");
    EXPECT_FALSE(h.c.session_id);
    EXPECT_EQ(h.c.display.last_error, "Missing session ID in provider response");
    EXPECT_FALSE(h.c.busy);

    // A blank session id is refused with the same sentence as a conversation that is not ready. It
    // writes no request, so the load below still gets id 3.
    EXPECT_EQ(load_acp_saved_session(h.c, "  ", std::nullopt).error(), "Conversation is not ready for session loading");
    ASSERT_TRUE(load_acp_saved_session(h.c, "old", std::nullopt).ok());
    // The saved id is taken over as soon as the request is written, before the agent has answered.
    // The error reply further down has to withdraw it again.
    EXPECT_EQ(h.c.session_id, std::optional<std::string>("old"));
    EXPECT_EQ(h.c.process.pending_resume_id->load(), 4u);  // id 3 + 1
    // The shown sentence joins the error's own message and the message inside its data, here "M"
    // and "D".
    h.frame(R"({"id":3,"error":{"message":"M","data":{"message":"D"}}})");
    EXPECT_EQ(h.c.display.last_error,
              "Original session could not be loaded: M: D. No new session or handoff was created.");
    EXPECT_FALSE(h.c.session_id);
    EXPECT_FALSE(h.c.busy);
}

TEST(AcpSetup, SavedSessionFileOnlyForKiroIdsInsideItsStore) {
    namespace fs = std::filesystem;
    test::TempDir home;
    // The place where saved sessions are looked up below the Kiro home. The files written next are
    // chosen so that some refused ids do have a file at the path they spell.
    const fs::path store = fs::path(home.path()) / "sessions" / "cli";
    test::write_file_with_folders(store / "s-1.json", "{}");
    test::write_file_with_folders(store / "s.1.json", "{}");
    test::write_file_with_folders(fs::path(home.path()) / "sessions" / "x.json", "{}");
    Harness kiro(AcpProvider::Kiro);
    kiro.c.kiro_home = home.path();
    struct Case {
        const char* id;
        bool found;
    };
    // "s.1" has a file in the store and "../x" would lead to sessions/x.json, which exists too,
    // yet both are refused: the id itself must be acceptable before any file counts. "missing" is
    // a well-formed id without a file.
    for (const Case& k : {Case{"s-1", true}, Case{"", false}, Case{"s.1", false}, Case{"../x", false},
                          Case{"cli/../s-1", false}, Case{"missing", false}}) {
        SCOPED_TRACE(k.id);
        auto file = locate_saved_session_file(kiro.c, k.id);
        EXPECT_EQ(file.has_value(), k.found);
        if (k.found) EXPECT_EQ(fs::path(*file), store / "s-1.json");
    }
    // The same home and the same id as the case that succeeded, so the provider alone makes the
    // difference.
    Harness cursor(AcpProvider::Cursor);
    cursor.c.kiro_home = home.path();
    EXPECT_FALSE(locate_saved_session_file(cursor.c, "s-1"));
    // Without a home folder there is no store to search, and the lookup gives nothing, even for an
    // id it found before.
    kiro.c.kiro_home.reset();
    EXPECT_FALSE(locate_saved_session_file(kiro.c, "s-1"));
}

// Loads a session whose transcript lies in another home folder. The .json file next to the given
// .jsonl is copied into this conversation's own store, and the request names the copy. If that
// file is missing, nothing may be sent.
TEST(AcpSetup, KiroLoadImportsTheJsonBesideTheGivenTranscript) {
    namespace fs = std::filesystem;
    test::TempDir from, to;
    const fs::path source = fs::path(from.path()) / "sessions" / "cli";
    test::write_file_with_folders(source / "s-1.json", R"({"session_id":"s-1"})");
    test::write_file_with_folders(source / "s-1.jsonl", "{}\n");
    // Where the copy must appear: the same folders and file name, but under the conversation's
    // home instead of the source's.
    const std::string imported = (fs::path(to.path()) / "sessions" / "cli" / "s-1.json").string();
    // Brings a conversation to the point where it may load a session. The loadSession capability
    // is part of the reply, and the initialize text is dropped so that the next message read is
    // the load request.
    auto ready = [&](Harness& h) {
        h.c.kiro_home = to.path();
        h.frame(R"({"id":1,"result":{"protocolVersion":1,"agentCapabilities":{"loadSession":true}}})");
        h.sent();
    };

    Harness kiro(AcpProvider::Kiro);
    ready(kiro);
    // The path passed in is that of the .jsonl transcript, while the content that arrives in the
    // store is that of the .json beside it.
    ASSERT_TRUE(load_acp_saved_session(kiro.c, "s-1", (source / "s-1.jsonl").string()).ok());
    auto sent = vantoril::test::parse_json(kiro.sent().at(0));
    EXPECT_EQ(json::write_compact(*sent.find("params")->find("_meta")),
              json::write_compact(vantoril::test::parse_json(R"({"_kiro.dev/session_file":")" + imported + "\"}")));
    EXPECT_EQ(test::read_file(imported), R"({"session_id":"s-1"})");

    // Neither s-2.jsonl nor s-2.json exists in the source folder. The refusal comes before the
    // session id is taken over and before anything is written.
    Harness missing(AcpProvider::Kiro);
    ready(missing);
    EXPECT_EQ(load_acp_saved_session(missing.c, "s-2", (source / "s-2.jsonl").string()).error(),
              "The original Kiro session file is unavailable. No new conversation was created.");
    EXPECT_FALSE(missing.c.session_id);
    EXPECT_TRUE(missing.sent().empty());

    // The source file exists here as well, so the absent "_meta" comes from the provider and not
    // from a failed lookup.
    Harness cursor(AcpProvider::Cursor);
    ready(cursor);
    ASSERT_TRUE(load_acp_saved_session(cursor.c, "s-1", (source / "s-1.jsonl").string()).ok());
    sent = vantoril::test::parse_json(cursor.sent().at(0));
    EXPECT_FALSE(sent.find("params")->find("_meta")) << "no file lookup for Cursor";
}

TEST(AcpReplies, OnlyAnUnsignedIntegerIdMatchesAPendingRequest) {
    // The pending request has id 2. Each of these looks close to it, as a string, a fraction, a
    // negative number or nothing at all, and none may complete it.
    for (const char* id : {R"("2")", "2.0", "-2", "null"}) {
        SCOPED_TRACE(id);
        Harness h;
        h.frame(R"({"id":1,"result":{"protocolVersion":1}})");
        ASSERT_TRUE(create_acp_session(h.c).ok());
        h.frame(std::string(R"({"jsonrpc":"2.0","id":)") + id + R"(,"result":{"sessionId":"s"}})");
        // The entry must survive the wrong reply. If it were removed, the real reply could no
        // longer be matched and the conversation would stay busy.
        EXPECT_TRUE(h.c.pending_requests.contains(2)) << "still waiting for its reply";
        EXPECT_TRUE(h.c.busy);
        EXPECT_FALSE(h.c.session_id);
    }
    Harness h;
    h.frame(R"({"id":1,"result":{"protocolVersion":1}})");
    ASSERT_TRUE(create_acp_session(h.c).ok());
    h.frame(R"({"id":2,"result":{"sessionId":"s"}})");
    // The first reply removed the pending entry, so this one finds nothing to complete, and its
    // error text is not shown.
    h.frame(R"({"id":2,"error":{"message":"late"}})");
    EXPECT_EQ(h.c.session_id, std::optional<std::string>("s")) << "a second reply to the same id is dropped";
    EXPECT_EQ(h.c.display.last_error, "");
}

// Fails a session/new or a session/load with different error objects and compares the sentence
// shown. Both paths must also leave the conversation idle and without a session id.
TEST(AcpReplies, ErrorTextsOfNewAndLoadedSessions) {
    struct Case {
        const char* name;
        bool load;
        std::string error;
        std::string last_error;
    };
    // Longer than the 2048 bytes of detail that a load error keeps, so the cut becomes visible.
    const std::string long_detail(3000, 'd');
    // A new session shows the message alone. A load wraps it in a fixed sentence and adds the
    // data, taken from a string or from the object's "message"; data of another shape is left out.
    // Without a usable message the general text stands, and then the data is not shown either.
    const Case cases[] = {
        {"null error", false, "null", "Provider request failed"},
        {"message not a string", false, R"({"message":5,"data":"D"})", "Provider request failed"},
        {"new session ignores data", false, R"({"message":"M","data":"D"})", "M"},
        {"load with data text", true, R"({"message":"M","data":"D"})",
         "Original session could not be loaded: M: D. No new session or handoff was created."},
        {"load with data message before data text", true, R"({"message":"M","data":{"message":"X"}})",
         "Original session could not be loaded: M: X. No new session or handoff was created."},
        {"load with data of neither kind", true, R"({"message":"M","data":{"code":1}})",
         "Original session could not be loaded: M. No new session or handoff was created."},
        {"load detail cut", true, R"({"message":"M","data":")" + long_detail + R"("})",
         "Original session could not be loaded: M: " + std::string(2048, 'd') +
             ". No new session or handoff was created."},
        {"load without message", true, R"({"data":"D"})",
         "Original session could not be loaded: Provider request failed. No new session or handoff was created."},
        {"redacted", false, R"({"message":"token sk-secret refused"})", "token [REDACTED] refused"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // Every case runs with the secret configured, but only the last one has it in its text.
        Harness h(AcpProvider::OpenCode, {"sk-secret"});
        h.frame(R"({"id":1,"result":{"protocolVersion":1,"agentCapabilities":{"loadSession":true}}})");
        // Loading depends on the loadSession capability given in the frame above; creating a
        // session works without it.
        if (k.load) ASSERT_TRUE(load_acp_saved_session(h.c, "old", std::nullopt).ok());
        else ASSERT_TRUE(create_acp_session(h.c).ok());
        // The map is ordered by id and ids only grow, so its last entry is the request just made.
        const std::uint64_t id = h.c.pending_requests.rbegin()->first;
        h.frame(R"({"id":)" + std::to_string(id) + R"(,"error":)" + k.error + "}");
        EXPECT_EQ(h.c.display.last_error, k.last_error);
        EXPECT_FALSE(h.c.busy);
        EXPECT_FALSE(h.c.session_id);
    }
}

// An error reply and a normal end treat waiting permissions differently: after the error they stay
// queued, after the normal end they are dropped. In neither case is the agent sent an answer to
// them.
TEST(AcpReplies, PromptErrorLeavesTheTurnsPermissionsQueued) {
    Harness h;
    h.ready();
    // ready() used ids 1 and 2, so this prompt is request 3. The permission request's id 7 is the
    // agent's own number and belongs to a separate sequence.
    ASSERT_TRUE(send_acp_prompt_text(h.c, "go").ok());
    h.frame(R"({"jsonrpc":"2.0","method":"session/update","params":{"sessionId":"s1","update":{"sessionUpdate":"agent_message_chunk","content":{"type":"text","text":"partial"}}}})");
    h.frame(R"({"jsonrpc":"2.0","id":7,"method":"session/request_permission","params":{"sessionId":"s1","toolCall":{"title":"Run"},"options":[{"optionId":"a","name":"Allow","kind":"allow_once"}]}})");
    ASSERT_EQ(h.c.display.pending_permissions.size(), 1u);
    h.c.display.entries.take();
    // Text had already arrived for this turn. The error must discard it, both from the event and
    // from the stored reply.
    h.frame(R"({"id":3,"error":{"message":"boom"}})");
    auto entries = h.c.display.entries.take();
    ASSERT_FALSE(entries.empty());
    const auto* ended = std::get_if<event::TurnEnded>(&entries.back().event);
    ASSERT_NE(ended, nullptr);
    EXPECT_EQ(ended->outcome, TurnOutcome::Failed);
    EXPECT_FALSE(ended->reply) << "an error reply carries no reply text";
    EXPECT_EQ(h.c.display.last_error, "boom");
    EXPECT_FALSE(h.c.active_turn);
    EXPECT_FALSE(h.c.busy);
    EXPECT_TRUE(h.c.turn_reply.empty());
    // The request outlives its turn and is still there when the next prompt starts.
    EXPECT_EQ(h.c.display.pending_permissions.size(), 1u);

    // A reply that ends the turn normally empties the queue without answering it.
    ASSERT_TRUE(send_acp_prompt_text(h.c, "again").ok());
    // Drops the prompt's own text, so that the last check sees only what the normal end might
    // write.
    h.sent();
    h.frame(R"({"id":4,"result":{"stopReason":"end_turn"}})");
    EXPECT_TRUE(h.c.display.pending_permissions.empty());
    EXPECT_TRUE(h.sent().empty());
}

TEST(AcpTransport, RequestLimitsAndIds) {
    // The outgoing channel gets 64 places, more than the 32 requests that may be outstanding. With
    // 32 or fewer, a full channel could be mistaken for the request limit.
    Harness h(AcpProvider::OpenCode, {}, 64);
    h.sent();
    // 31 more outstanding requests fill the 32 places (initialize is the first).
    for (int i = 0; i < 31; ++i)
        ASSERT_TRUE(send_acp_request(h.c, "x", nullptr, PendingRequest::of(PendingRequest::Kind::SetMode)).ok());
    EXPECT_EQ(send_acp_request(h.c, "x", nullptr, PendingRequest::of(PendingRequest::Kind::SetMode)).error(),
              "Too many pending provider requests; wait or reconnect");
    // Ids 1 to 32 are in use, and the refused request did not consume one.
    EXPECT_EQ(h.c.next_request_id, 33u);
    // Any reply that matches an outstanding id frees its place, here one from the middle of the
    // range. The next request still takes the new id 33 instead of reusing 5.
    h.frame(R"({"id":5,"result":{}})");
    ASSERT_TRUE(send_acp_request(h.c, "x", nullptr, PendingRequest::of(PendingRequest::Kind::SetMode)).ok());
    EXPECT_TRUE(h.c.pending_requests.contains(33));
}

// Two limits meet here, the size of one message and the places in the channel. The steps depend on
// each other: the messages accepted first are left unread so that they fill the queue for the
// later refusals.
TEST(AcpTransport, MessageSizeLimitAndFullQueue) {
    Harness h(AcpProvider::OpenCode, {}, 2);
    // Takes the initialize message out of the channel, otherwise it would hold one of the two
    // places.
    h.sent();
    // {"a":"…"} is 8 bytes around the text.
    json::Object exact;
    // Eight bytes of JSON around the text bring the message to exactly the limit, which is still
    // allowed.
    exact.set("a", std::string(provider_conversation_message_limit - 8, 'x'));
    ASSERT_EQ(json::write_compact(exact).size(), provider_conversation_message_limit);
    EXPECT_TRUE(send_acp_frame(h.c, exact).ok());
    json::Object over;
    // One byte more than the text above, so the whole message is one byte over the limit. It is
    // refused before it takes a place in the queue.
    over.set("a", std::string(provider_conversation_message_limit - 7, 'x'));
    EXPECT_EQ(send_acp_frame(h.c, over).error(), "Request exceeds 1 MiB");

    // Fills the second place; the message of exactly the limit is still in the first.
    EXPECT_TRUE(send_acp_frame(h.c, json::Value("one")).ok());
    auto load = test::parse_json(R"({"id":7,"jsonrpc":"2.0","method":"session/load","params":{}})");
    EXPECT_EQ(send_acp_frame(h.c, load).error(), "Provider command not queued: sending on a full channel");
    // A session/load that was queued would have left its id plus one here. The zero shows that the
    // mark is not set, or does not remain, when the write fails.
    EXPECT_EQ(h.c.process.pending_resume_id->load(), 0u);
    std::uint64_t before = h.c.next_request_id;
    EXPECT_FALSE(send_acp_request(h.c, "x", nullptr, PendingRequest::of(PendingRequest::Kind::SetMode)).ok());
    // A request that could not be queued gives its id back, so the sequence has no gaps.
    EXPECT_EQ(h.c.next_request_id, before);

    terminate_acp_provider(h.c);
    // The second call must do no harm to a process that has already been ended.
    terminate_acp_provider(h.c);
    // Nobody has read the queue in the meantime, yet the error names the exit: it takes precedence
    // over a full channel.
    EXPECT_EQ(send_acp_frame(h.c, json::Value("x")).error(), "Provider process has exited");
}

TEST(AcpTransport, Redaction) {
    // Each occurrence of a secret is replaced, not just the first.
    EXPECT_EQ(redact_secret_values("key=abc abc", {"abc"}), "key=[REDACTED] [REDACTED]");
    // A later secret is found inside an earlier replacement.
    EXPECT_EQ(redact_secret_values("s1", {"s1", "RED"}), "[[REDACTED]ACTED]");
    // Matches are taken from the left and do not overlap. The first two letters are replaced, and
    // the single "a" left over is no match.
    EXPECT_EQ(redact_secret_values("aaa", {"aa"}), "[REDACTED]a");
}

// Goes through the refusals, then one complete turn: prompt, two text chunks and the final reply.
// The turn's number, the request's id and the caller's arguments are different values and are
// checked separately.
TEST(AcpPrompt, ChecksAndTurn) {
    Harness h;
    // Before a session exists the refusal has the same wording as during a running turn.
    EXPECT_EQ(send_acp_prompt_text(h.c, "hi").error(), "Wait for the active turn to finish");
    h.ready();
    EXPECT_EQ(send_acp_prompt_text(h.c, std::string(acp_prompt_limit + 1, 'a')).error(), "Enter a prompt up to 64 KiB");
    EXPECT_EQ(send_acp_prompt_text(h.c, " \n\t").error(), "Enter a prompt up to 64 KiB");
    // Exactly the limit is accepted. The 3 passed here comes back in the start and end events; it
    // only happens to equal the request's id.
    auto seq = send_acp_prompt(h.c, std::string(acp_prompt_limit, 'a'), 3, DeliveryRef::delivery(9));
    ASSERT_TRUE(seq.ok());
    // The returned value is the number of the turn within the conversation, so it is 1 although
    // the request has id 3.
    EXPECT_EQ(*seq, 1u);
    EXPECT_TRUE(h.c.busy);
    EXPECT_EQ(send_acp_prompt_text(h.c, "again").error(), "Wait for the active turn to finish");
    auto written = h.sent();
    ASSERT_EQ(written.size(), 1u);
    // Only the beginning is compared, since the message carries a prompt of 64 KiB.
    EXPECT_EQ(written[0].substr(0, 66), R"({"id":3,"jsonrpc":"2.0","method":"session/prompt","params":{"promp)");

    h.frame(R"({"jsonrpc":"2.0","method":"session/update","params":{"sessionId":"s1","update":{"sessionUpdate":"agent_message_chunk","content":{"type":"text","text":"a"}}}})");
    h.frame(R"({"jsonrpc":"2.0","method":"session/update","params":{"sessionId":"s1","update":{"sessionUpdate":"agent_message_chunk","content":{"type":"text","text":"b"}}}})");
    h.frame(R"({"id":3,"result":{"stopReason":"end_turn"}})");
    auto entries = h.c.display.entries.take();
    // One start, two deltas and one end. The start is recorded with the turn's first update, as
    // the announcement test below shows, and not when the prompt is sent.
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[0].event, ConversationEvent(event::TurnStarted{3, std::nullopt, DeliveryRef::delivery(9)}));
    EXPECT_EQ(entries[1].event, ConversationEvent(event::AgentMessageDelta{"acp:turn:1:assistant:1", "a"}));
    EXPECT_EQ(entries[1].session_id, std::optional<std::string>("s1"));
    // The two chunks "a" and "b" were collected into the reply "ab", and the delivery given with
    // the prompt is handed back.
    EXPECT_EQ(entries[3].event, ConversationEvent(event::TurnEnded{3, TurnOutcome::Completed, "ab", std::nullopt,
                                                                   DeliveryRef::delivery(9)}));
    EXPECT_EQ(entries[3].turn, std::optional<std::uint64_t>(1));
    EXPECT_FALSE(h.c.busy);
    EXPECT_FALSE(h.c.active_turn);
    // Consecutive chunks without a message id continue one message.
    ASSERT_EQ(h.c.display.messages.size(), 2u);
    EXPECT_EQ(h.c.display.messages[1], (TranscriptMessage{"OpenCode", "ab", std::nullopt}));
}

TEST(AcpPrompt, StopReasonOutcomes) {
    struct Case {
        const char* reply;
        TurnOutcome outcome;
    };
    // The reason is read from "stopReason" or "stop_reason" and compared with its case. An unknown
    // word, a value that is not a string or a missing member gives Lost, so an unclear end is not
    // reported as a success.
    const Case cases[] = {
        {R"({"id":3,"result":{"stopReason":"end_turn"}})", TurnOutcome::Completed},
        {R"({"id":3,"result":{"stopReason":"completed"}})", TurnOutcome::Completed},
        {R"({"id":3,"result":{"stopReason":"cancelled"}})", TurnOutcome::Cancelled},
        {R"({"id":3,"result":{"stopReason":"refusal"}})", TurnOutcome::Failed},
        {R"({"id":3,"result":{"stop_reason":"max_tokens"}})", TurnOutcome::LimitReached},
        {R"({"id":3,"result":{"stopReason":"max_turn_requests"}})", TurnOutcome::LimitReached},
        {R"({"id":3,"result":{"stopReason":"END_TURN"}})", TurnOutcome::Lost},
        {R"({"id":3,"result":{"stopReason":5}})", TurnOutcome::Lost},
        {R"({"id":3,"result":{}})", TurnOutcome::Lost},
        {R"({"id":3,"error":{"code":1,"message":"bad"}})", TurnOutcome::Failed},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.reply);
        Harness h;
        h.ready();
        ASSERT_TRUE(send_acp_prompt_text(h.c, "go").ok());
        h.frame(k.reply);
        auto entries = h.c.display.entries.take();
        ASSERT_FALSE(entries.empty());
        // The end of the turn must be the last entry recorded; whatever came before it does not
        // matter here.
        const auto* ended = std::get_if<event::TurnEnded>(&entries.back().event);
        ASSERT_NE(ended, nullptr);
        EXPECT_EQ(ended->outcome, k.outcome);
        // No text arrived during these turns, so the reply is absent rather than an empty string.
        EXPECT_FALSE(ended->reply);
        EXPECT_FALSE(h.c.busy);
    }
}

// The agent has to hear about the cancellation first and then gets an answer for each waiting
// permission, in the order they came. The turn itself stays open.
TEST(AcpPrompt, CancelAnswersPermissionsAfterTheNotification) {
    Harness h;
    h.ready();
    ASSERT_TRUE(send_acp_prompt_text(h.c, "go").ok());
    h.sent();
    // One number and one string. Both must come back exactly as the agent wrote them, or it could
    // not match the answers to its requests.
    for (const char* id : {"7", "\"p-1\""})
        h.frame(std::string(R"({"jsonrpc":"2.0","id":)") + id +
                R"(,"method":"session/request_permission","params":{"sessionId":"s1","toolCall":{"title":"Run"},"options":[{"optionId":"a","name":"Allow","kind":"allow_once"}]}})");
    ASSERT_EQ(h.c.display.pending_permissions.size(), 2u);
    ASSERT_TRUE(cancel_acp_turn(h.c).ok());
    EXPECT_EQ(h.sent(), (std::vector<std::string>{
                            R"({"jsonrpc":"2.0","method":"session/cancel","params":{"sessionId":"s1"}})",
                            R"({"id":7,"jsonrpc":"2.0","result":{"outcome":{"outcome":"cancelled"}}})",
                            R"({"id":"p-1","jsonrpc":"2.0","result":{"outcome":{"outcome":"cancelled"}}})"}));
    // Cancelling is only a notification. The turn ends when the agent replies to the prompt
    // itself.
    EXPECT_TRUE(h.c.active_turn);
}

TEST(AcpPoll, AgentRequestsAndBudget) {
    Harness h;
    h.ready();
    // A method the client does not offer is answered with the JSON-RPC code for an unknown method,
    // so the agent does not wait for a reply. The user is told as well.
    h.frame(R"({"jsonrpc":"2.0","id":4,"method":"fs/read_text_file","params":{}})");
    EXPECT_EQ(h.sent(), std::vector<std::string>{
                            R"({"error":{"code":-32601,"message":"This client method is not supported by Quarryden"},"id":4,"jsonrpc":"2.0"})"});
    EXPECT_EQ(h.c.display.last_error,
              "Unsupported provider request: fs/read_text_file. Use terminal mode for this workflow.");
    // An update with an id is a request.
    h.frame(R"({"jsonrpc":"2.0","id":5,"method":"session/update","params":{}})");
    // Exactly one message went back: the id makes the agent expect an answer, even for a method
    // that normally has none.
    EXPECT_EQ(h.sent().size(), 1u);

    // These are put straight into the channel, because frame() would process each one at once. The
    // incoming channel has 1024 places, so all 300 fit.
    for (int i = 0; i < 300; ++i)
        h.agent.send(test::parse_json(R"({"jsonrpc":"2.0","method":"session/update","params":{"update":{"sessionUpdate":"usage_update","used":1}}})"));
    // One pass handles at most 128 frames, so a busy agent cannot hold up the caller: 300 frames
    // take 128, 128 and 44.
    for (std::size_t expected : {128u, 128u, 44u}) {
        run_acp_conversation(h.c);
        EXPECT_EQ(h.c.display.entries.take().size(), expected);
    }
}


// The agent's permission requests while a turn runs: what waits for the user,
// what the agent is told at once and what the conversation shows.
std::string permission_request(const std::string& id, const std::string& params) {
    // The id is inserted as raw JSON, so a caller passes quotes for a string id and can also pass
    // null. Empty params leave the member out altogether instead of writing an empty object.
    return R"({"jsonrpc":"2.0","id":)" + id + R"(,"method":"session/request_permission")" +
           (params.empty() ? std::string() : ",\"params\":" + params) + "}";
}
// Takes the id as raw JSON, like permission_request, so the same text can be used for a request
// and its expected answer.
std::string cancelled_reply(const std::string& id) {
    return R"({"id":)" + id + R"(,"jsonrpc":"2.0","result":{"outcome":{"outcome":"cancelled"}}})";
}
// The id is raw JSON here too, but the option is put in quotes. "optionId" stands before "outcome"
// because the writer sorts members.
std::string selected_reply(const std::string& id, const std::string& option) {
    return R"({"id":)" + id + R"(,"jsonrpc":"2.0","result":{"outcome":{"optionId":")" + option +
           R"(","outcome":"selected"}}})";
}

// Each case sends one permission request into a running turn and then checks four things: the
// answer to the agent, the error shown, what is left waiting for the user, and the event recorded.
TEST(AcpPoll, PermissionRequestsFromTheAgent) {
    const std::string allow = R"({"optionId":"a","name":"Allow","kind":"allow_once"})";
    const std::string always = R"({"optionId":"w","name":"Always","kind":"allow_always"})";
    const std::string reject = R"({"optionId":"r","name":"Reject","kind":"reject_once"})";
    // Ends with a comma so that the options can follow directly.
    const std::string run = R"("sessionId":"s1","toolCall":{"title":"Run"},)";
    const std::string no_options = "Provider requested permission without valid options";
    struct Case {
        const char* name;
        std::string frame;
        // With 0 nothing is decided automatically. With 1 an allow_once option is chosen, with 2 a
        // reject_once option; if the request has no option of the wanted kind, it waits for the
        // user.
        std::uint8_t auto_mode = 0;
        bool fatal = false;
        std::vector<std::string> sent = {};
        std::string last_error = {};
        std::size_t options = 0;  // of the request left waiting for the user; 0: none waits
        // Empty only where no event may appear, which is the request that arrives after a fatal
        // error.
        std::optional<event::ApprovalRequested> shown = std::nullopt;
    };
    // A request that cannot be shown usefully is cancelled at once, but still recorded as an
    // event. One for another session gets an error instead. Titles are cut to 160 characters after
    // control characters are removed: 150 x, a dropped line break, then 10 of the 150 y.
    const Case cases[] = {
        {.name = "queued",
         .frame = permission_request("7", "{" + run + R"("options":[)" + allow + "," + reject + "]}"),
         .options = 2,
         .shown = event::ApprovalRequested{"7", "Run"}},
        {.name = "string id",
         .frame = permission_request(R"("p-1")", "{" + run + R"("options":[)" + allow + "]}"),
         .options = 1,
         .shown = event::ApprovalRequested{R"("p-1")", "Run"}},
        {.name = "without params",
         .frame = permission_request("3", ""),
         .sent = {cancelled_reply("3")},
         .last_error = no_options,
         .shown = event::ApprovalRequested{"3", "Provider tool permission"}},
        {.name = "null id",
         .frame = permission_request("null", "{}"),
         .sent = {cancelled_reply("null")},
         .last_error = no_options,
         .shown = event::ApprovalRequested{"null", "Provider tool permission"}},
        {.name = "numeric session id is not compared",
         .frame = permission_request("4", R"({"sessionId":12,"options":[)" + allow + "]}"),
         .options = 1,
         .shown = event::ApprovalRequested{"4", "Provider tool permission"}},
        {.name = "another session",
         .frame = permission_request("5", R"({"sessionId":"s2","options":[)" + allow + "]}"),
         .sent = {R"({"error":{"code":-32602,"message":"Permission does not match the active session"},"id":5,"jsonrpc":"2.0"})"},
         .shown = event::ApprovalRequested{"5", "Provider tool permission"}},
        {.name = "after a lost frame",
         .frame = permission_request("6", "{" + run + R"("options":[)" + allow + "]}"),
         .fatal = true,
         .sent = {cancelled_reply("6")}},
        {.name = "unreadable options are skipped",
         .frame = permission_request(
             "8", "{" + run + R"("options":[{"optionId":1,"name":"n"},{"optionId":"b"},)" + allow + "]}"),
         .options = 1,
         .shown = event::ApprovalRequested{"8", "Run"}},
        {.name = "no readable option",
         .frame = permission_request("9", "{" + run + R"("options":{"optionId":"a","name":"n"}})"),
         .sent = {cancelled_reply("9")},
         .last_error = no_options,
         .shown = event::ApprovalRequested{"9", "Run"}},
        {.name = "title cut",
         .frame = permission_request("10", R"({"toolCall":{"title":")" + std::string(150, 'x') + R"(\n)" +
                                               std::string(150, 'y') + R"("},"options":[)" + allow + "]}"),
         .options = 1,
         .shown = event::ApprovalRequested{"10", std::string(150, 'x') + std::string(10, 'y')}},
        {.name = "allowed at once",
         .frame = permission_request("11", "{" + run + R"("options":[)" + reject + "," + allow + "]}"),
         .auto_mode = 1,
         .sent = {selected_reply("11", "a")},
         .shown = event::ApprovalRequested{"11", "Run"}},
        {.name = "rejected at once",
         .frame = permission_request("12", "{" + run + R"("options":[)" + allow + "," + reject + "]}"),
         .auto_mode = 2,
         .sent = {selected_reply("12", "r")},
         .shown = event::ApprovalRequested{"12", "Run"}},
        {.name = "no allow_once option waits for the user",
         .frame = permission_request("13", "{" + run + R"("options":[)" + always + "," + reject + "]}"),
         .auto_mode = 1,
         .options = 2,
         .shown = event::ApprovalRequested{"13", "Run"}},
    };
    for (const Case& c : cases) {
        Harness h;
        h.ready();
        ASSERT_TRUE(send_acp_prompt_text(h.c, "go").ok());
        h.sent();
        h.c.display.entries.take();
        // Kept before the frame is handled, to check that the event is attributed to the running
        // turn.
        const std::uint64_t turn = h.c.active_turn->seq;
        h.c.display.permission_auto_mode = c.auto_mode;
        // Set by hand in place of a real lost frame. The request is then cancelled without an
        // event and without a new error text.
        if (c.fatal) h.c.display.fatal_error = "Turn lost";
        h.frame(c.frame);
        EXPECT_EQ(h.sent(), c.sent) << c.name;
        EXPECT_EQ(h.c.display.last_error, c.last_error) << c.name;
        const auto& waiting = h.c.display.pending_permissions;
        if (c.options == 0) {
            EXPECT_TRUE(waiting.empty()) << c.name;
        } else {
            ASSERT_EQ(waiting.size(), 1u) << c.name;
            EXPECT_EQ(waiting.front().options.size(), c.options) << c.name;
            // The id is compared as a JSON value, so the number 7 and the string "7" would not
            // count as equal.
            const json::Value sent_frame = test::parse_json(c.frame);
            EXPECT_EQ(waiting.front().request_id, *sent_frame.find("id")) << c.name;
            EXPECT_EQ(waiting.front().title, c.shown->title) << c.name;
            EXPECT_FALSE(waiting.front().tool_input) << c.name;
        }
        std::vector<event::ApprovalRequested> shown;
        // The same frames may record other kinds of entries, so only the permission events are
        // collected.
        for (const ConversationEntry& entry : h.c.display.entries.take())
            if (const auto* asked = std::get_if<event::ApprovalRequested>(&entry.event)) {
                shown.push_back(*asked);
                EXPECT_EQ(entry.turn, turn) << c.name;
            }
        // Compares the whole list, which also catches an event recorded twice.
        EXPECT_EQ(shown, c.shown ? std::vector{*c.shown} : std::vector<event::ApprovalRequested>{}) << c.name;
    }
}

// At most 32 requests wait and each keeps its first 16 readable options.
TEST(AcpPoll, PermissionQueueAndOptionBounds) {
    Harness h;
    h.ready();
    std::string options;
    // Builds options o0 to o19, four more than are kept. All are readable, so the limit is the
    // only reason for dropping any.
    for (int i = 0; i < 20; ++i)
        options += std::string(i ? "," : "") + R"({"optionId":"o)" + std::to_string(i) + R"(","name":"n","kind":"allow_once"})";
    // No prompt was sent, so these requests wait although no turn is running.
    for (int id = 1; id <= 32; ++id)
        h.frame(permission_request(std::to_string(id), R"({"sessionId":"s1","options":[)" + options + "]}"));
    ASSERT_EQ(h.c.display.pending_permissions.size(), 32u);
    EXPECT_TRUE(h.sent().empty());
    EXPECT_EQ(h.c.display.pending_permissions.front().options.size(), 16u);
    // The first 16 options are kept, o0 to o15, and the rest are ignored without an error.
    EXPECT_EQ(h.c.display.pending_permissions.front().options.back().option_id, "o15");

    // The 33rd request is cancelled straight away, so the agent is not left waiting for an answer
    // that nobody can give.
    h.frame(permission_request("33", R"({"sessionId":"s1","options":[)" + options + "]}"));
    EXPECT_EQ(h.sent(), std::vector<std::string>{cancelled_reply("33")});
    EXPECT_EQ(h.c.display.last_error, "Provider permission queue is full");
    ASSERT_EQ(h.c.display.pending_permissions.size(), 32u);
    // The queue still holds ids 1 to 32 in order of arrival: the full queue turned the new request
    // away and did not push out an old one.
    for (std::size_t i = 0; i < 32; ++i)
        EXPECT_EQ(json::write_compact(h.c.display.pending_permissions[i].request_id), std::to_string(i + 1));
}
// Covers three ways the connection can end: the stream closes by itself, a write failure is
// reported, or the user stopped the session beforehand. Only the last one stays silent.
TEST(AcpPoll, StreamEndAndReadFailure) {
    {
        Harness h;
        h.agent.send(providers::stream_end_frame());
        run_acp_conversation(h.c);
        auto entries = h.c.display.entries.take();
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0].event, ConversationEvent(event::StreamClosed{"Provider protocol stream ended"}));
        EXPECT_EQ(h.c.display.last_error, "Provider protocol stream ended");
        EXPECT_TRUE(h.c.process.exited);
        // A second pass after the end must not report it again.
        run_acp_conversation(h.c);
        EXPECT_TRUE(h.c.display.entries.empty());
    }
    {
        Harness h(AcpProvider::OpenCode, {"sekrit"});
        // The text of a failure comes from outside the conversation, so secrets are removed from
        // it before it is shown.
        h.agent.send(providers::ClosedFrame{"Provider write failed: sekrit"});
        run_acp_conversation(h.c);
        EXPECT_EQ(h.c.display.last_error, "Provider write failed: [REDACTED]");
    }
    {
        Harness h;
        // After a deliberate stop the end of the stream is expected, so neither an event nor an
        // error may follow.
        stop_acp_session(h.c);
        h.agent.send(providers::stream_end_frame());
        run_acp_conversation(h.c);
        EXPECT_TRUE(h.c.display.entries.empty());
        EXPECT_EQ(h.c.display.last_error, "");
    }
}

TEST(AcpPoll, InitializationTimeout) {
    Harness h;
    // Exactly 20 seconds is still in time; the limit is passed one millisecond later. The
    // initialize request stays unanswered throughout.
    h.clock += std::chrono::seconds(20);
    run_acp_conversation(h.c);
    EXPECT_FALSE(h.c.process.exited);
    h.clock += std::chrono::milliseconds(1);
    run_acp_conversation(h.c);
    EXPECT_TRUE(h.c.process.exited);
    EXPECT_EQ(h.c.display.last_error, "Provider initialization timed out");
    // A timeout sets the error text and ends the process, but records no entry.
    EXPECT_TRUE(h.c.display.entries.empty());
}

TEST(AcpUpdates, KindsAndMembers) {
    Harness h;
    h.ready();
    // Sends one update and returns the entries it caused. Taking them each time keeps the results
    // of different calls apart.
    auto update = [&](std::string body) {
        h.frame(R"({"jsonrpc":"2.0","method":"session/update","params":{"sessionId":"s1","update":)" + body + "}}");
        return h.c.display.entries.take();
    };
    // The kind is recognised with dashes, capitals or in camel case, not only with underscores.
    // Without a running turn the message id starts with "acp:unbound"; the agent's own message id
    // is added if there is one.
    EXPECT_EQ(update(R"({"sessionUpdate":"Agent-Message-Chunk","content":{"text":"x"}})").at(0).event,
              ConversationEvent(event::AgentMessageDelta{"acp:unbound:assistant", "x"}));
    EXPECT_EQ(update(R"({"sessionUpdate":"agentMessageChunk","messageId":"m","content":{"text":"y"}})").at(0).event,
              ConversationEvent(event::AgentMessageDelta{"acp:unbound:m", "y"}));
    // A kind that is not a string is not replaced by the "type" member, so the update is ignored.
    EXPECT_TRUE(update(R"({"sessionUpdate":3,"type":"tool_call","toolCallId":"t"})").empty());
    // The same holds for ids: a tool call id of the wrong type does not fall back to "id".
    EXPECT_TRUE(update(R"({"sessionUpdate":"tool_call","toolCallId":7,"id":"x"})").empty());
    // A failed tool without an error text gets a fixed sentence, so the user sees a reason for the
    // empty output.
    EXPECT_EQ(update(R"({"sessionUpdate":"tool_call_update","toolCallId":"t","status":"failed"})").at(0).event,
              ConversationEvent(event::ToolUpdated{
                  ToolStatus::Failed, std::nullopt,
                  "The provider reported that this tool failed without supplying an error message.", "t"}));
    // Statuses, unlike kinds, are compared with their case. "Failed" is therefore Other, and the
    // fixed sentence is not added.
    EXPECT_EQ(update(R"({"sessionUpdate":"tool_call_update","toolCallId":"t","status":"Failed"})").at(0).event,
              ConversationEvent(event::ToolUpdated{ToolStatus::Other, std::nullopt, std::nullopt, "t"}));
    EXPECT_EQ(h.c.display.recent_activity.back(), "failed \u00B7 Tool");
    // Five texts of 8,000 bytes join to 40,004 bytes.
    std::string parts;
    for (char ch : std::string("abcde")) parts += (parts.empty() ? "\"" : ",\"") + std::string(8000, ch) + "\"";
    auto big = update(R"({"sessionUpdate":"tool_call_update","toolCallId":"t","rawOutput":[)" + parts + "]}");
    auto shown = std::get<event::ToolUpdated>(big.at(0).event).output.value_or("");
    // The joined text is cut at 32,768 bytes, and the note of 24 bytes comes on top of that. Code
    // that reserves space must allow for the sum.
    EXPECT_EQ(shown.size(), 32768u + 24u);
    EXPECT_EQ(shown.substr(32768), "\n[Tool output truncated]");
    EXPECT_EQ(update(R"({"sessionUpdate":"usage_update","used":1200})").at(0).event,
              ConversationEvent(event::ContextUsage{1200, std::nullopt}));
    EXPECT_EQ(h.c.display.context_used_tokens, std::optional<std::uint64_t>(1200));
    // The update named only the used tokens, so the window size stays unknown instead of becoming
    // zero.
    EXPECT_FALSE(h.c.display.context_window_tokens);

    // Updates of another session reach only the display pass.
    h.frame(R"({"jsonrpc":"2.0","method":"session/update","params":{"sessionId":"other","update":{"sessionUpdate":"usage_update","used":5}}})");
    EXPECT_EQ(h.c.display.context_used_tokens, std::optional<std::uint64_t>(1200));
    // The event is still recorded for display, while the conversation's own token count above
    // keeps its earlier value.
    EXPECT_EQ(h.c.display.entries.take().size(), 1u);
}

TEST(AcpUpdates, ReplyOverflowAndToolCallList) {
    Harness h;
    h.ready();
    ASSERT_TRUE(send_acp_prompt_text(h.c, "go").ok());
    // These updates carry no session id and are still applied to the current session.
    auto chunk = [&](std::size_t n) {
        h.frame(R"({"jsonrpc":"2.0","method":"session/update","params":{"update":{"sessionUpdate":"agent_message_chunk","content":{"text":")" +
                std::string(n, 'r') + "\"}}}}");
    };
    // Text of exactly the limit is kept. One more byte discards the whole collected reply, not
    // just the excess.
    chunk(provider_reply_limit);
    EXPECT_FALSE(h.c.turn_reply_overflowed);
    chunk(1);
    EXPECT_TRUE(h.c.turn_reply_overflowed);
    EXPECT_TRUE(h.c.turn_reply.empty());
    EXPECT_EQ(h.c.display.last_error, "Provider reply exceeded the retained reply limit");
    // Sends t0 to t64. The list holds 64 calls, so the oldest, t0, is dropped and t1 becomes the
    // first.
    for (int i = 0; i < 65; ++i)
        h.frame(R"({"jsonrpc":"2.0","method":"session/update","params":{"update":{"sessionUpdate":"tool_call","toolCallId":"t)" +
                std::to_string(i) + R"("}}})");
    ASSERT_EQ(h.c.turn_tool_calls.size(), 64u);
    EXPECT_EQ(h.c.turn_tool_calls.front().first, "t1");
    h.c.display.entries.take();
    // The turn itself still ends normally. Its reply is a sentence saying that the text was lost,
    // so a cut reply is not passed on as complete.
    h.frame(R"({"id":3,"result":{"stopReason":"end_turn"}})");
    auto ended = std::get<event::TurnEnded>(h.c.display.entries.take().back().event);
    EXPECT_EQ(ended.reply, std::optional<std::string>(
                               "Provider reply exceeded the retained reply limit; full reply unavailable."));
}

// The state pass of each kind: retained messages, activity lines, mode,
// configuration and the turn's bookkeeping.
TEST(AcpUpdates, StatePassKinds) {
    Harness h(AcpProvider::Kiro);
    h.ready();
    auto update = [&](std::string body) {
        h.frame(R"({"jsonrpc":"2.0","method":"session/update","params":{"sessionId":"s1","update":)" + body + "}}");
    };
    update(R"({"sessionUpdate":"user_message_chunk","messageId":"u","content":{"text":"hi"}})");
    update(R"({"sessionUpdate":"agent-message-chunk","messageId":"a","content":{"text":"yo"}})");
    // Content that is not an object adds nothing; the message "a" keeps its text "yo" and no third
    // message appears.
    update(R"({"sessionUpdate":"agent_message_chunk","messageId":"a","content":""})");
    ASSERT_EQ(h.c.display.messages.size(), 2u);
    EXPECT_EQ(h.c.display.messages[0], (TranscriptMessage{"You", "hi", "u"}));
    EXPECT_EQ(h.c.display.messages[1], (TranscriptMessage{"Kiro", "yo", "a"}));

    // The title contains two control characters, U+0007 and U+0085. Both are removed, which leaves
    // "Read ab" in the activity line checked below.
    update(R"({"sessionUpdate":"tool_call","toolCallId":"t","title":"Read\u0007 a\u0085b"})");
    update(R"({"sessionUpdate":"tool_call","toolCallId":"u"})");
    // The same id again replaces the earlier entry and moves to the end, so the order becomes "u",
    // then "t".
    update(R"({"sessionUpdate":"tool_call","toolCallId":"t","title":"Again"})");
    ASSERT_EQ(h.c.turn_tool_calls.size(), 2u);
    EXPECT_EQ(h.c.turn_tool_calls[0], (std::pair<std::string, std::string>{"u", "Using a tool"}));
    EXPECT_EQ(h.c.turn_tool_calls[1], (std::pair<std::string, std::string>{"t", "Again"}));
    // A status that does not finish the tool changes the title in place. It adds no activity line,
    // as the list below shows.
    update(R"({"sessionUpdate":"tool_call_update","toolCallId":"t","status":"in_progress","title":"Renamed"})");
    EXPECT_EQ(h.c.turn_tool_calls[1].second, "Renamed");
    // A finished tool leaves the list of running calls; only "u" remains.
    update(R"({"sessionUpdate":"tool_call_update","toolCallId":"t","status":"cancelled"})");
    EXPECT_EQ(h.c.turn_tool_calls.size(), 1u);

    // Stands for a mode change that the user requested and the agent has not confirmed yet.
    h.c.pending_settings["mode"] = "code";
    update(R"({"sessionUpdate":"current_mode_update","modeId":"plan"})");
    EXPECT_EQ(h.c.current_mode, "plan");
    EXPECT_EQ(h.c.pending_settings.count("mode"), 1u) << "another mode does not confirm the request";
    // The requested mode arrives, this time under "mode_id" and with the kind in camel case, and
    // releases the pending entry.
    update(R"({"sessionUpdate":"currentModeUpdate","mode_id":"code"})");
    EXPECT_EQ(h.c.current_mode, "code");
    EXPECT_FALSE(h.c.pending_settings.count("mode"));
    // A mode that is not a string is ignored: the current mode stays and no activity line is
    // added.
    update(R"({"sessionUpdate":"current_mode_update","modeId":5})");
    EXPECT_EQ(h.c.current_mode, "code");

    update(R"({"sessionUpdate":"plan","entries":[{},{},{}]})");
    // A plan of the wrong shape is still reported, counted as 0 items.
    update(R"({"sessionUpdate":"plan_update","plan":"no"})");
    update(R"({"sessionUpdate":"config_option_update","configOptions":[{"type":"select","id":"o","name":"O","currentValue":"1","options":[{"value":"1","name":"one"}]}]})");
    ASSERT_EQ(h.c.config_options.size(), 1u);
    EXPECT_EQ(h.c.config_options[0].id, "o");
    // An update without the option list empties it. It does not mean "unchanged".
    update(R"({"sessionUpdate":"configOptionUpdate"})");
    EXPECT_TRUE(h.c.config_options.empty());
    const std::vector<std::string> lines(h.c.display.recent_activity.begin(), h.c.display.recent_activity.end());
    EXPECT_EQ(lines, (std::vector<std::string>{"Started \u00B7 Read ab", "Started \u00B7 Using a tool",
                                               "Started \u00B7 Again", "cancelled \u00B7 Renamed",
                                               "Mode \u00B7 plan", "Mode \u00B7 code", "Plan updated \u00B7 3 items",
                                               "Plan updated \u00B7 0 items", "Session configuration updated",
                                               "Session configuration updated"}));

    // The flag and the waiting permission are set by hand, so turn_end is checked without a real
    // prompt.
    h.c.busy = true;
    h.c.display.pending_permissions.emplace_back();
    h.sent();
    update(R"({"sessionUpdate":"turn_end"})");
    EXPECT_FALSE(h.c.busy);
    EXPECT_TRUE(h.c.turn_tool_calls.empty());
    EXPECT_TRUE(h.c.display.pending_permissions.empty());
    // Other messages may be written at this point, so the check only looks for text that would
    // answer a permission.
    for (const std::string& line : h.sent())
        EXPECT_EQ(line.find("outcome"), std::string::npos) << "dropped permissions are not answered: " << line;
}

// A turn's first update announces it whatever its kind; a saved session's
// replay rebuilds the messages without display events.
TEST(AcpUpdates, AnnouncementAndReplay) {
    Harness h;
    h.ready();
    ASSERT_TRUE(send_acp_prompt_text(h.c, "go").ok());
    h.c.display.entries.take();
    h.frame(R"({"jsonrpc":"2.0","method":"session/update","params":{"sessionId":"s1","update":{"sessionUpdate":"something_new"}}})");
    h.frame(R"({"jsonrpc":"2.0","method":"session/update","params":{"sessionId":"s1","update":{"sessionUpdate":"something_new"}}})");
    auto entries = h.c.display.entries.take();
    // Two updates of an unknown kind leave a single entry. The first one announced the turn, and
    // the second had nothing left to report.
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<event::TurnStarted>(entries[0].event));

    Harness replay;
    replay.ready();
    ASSERT_TRUE(send_acp_prompt_text(replay.c, "go").ok());
    replay.c.display.entries.take();
    // A pending load is what marks incoming updates as replay. It is inserted by hand under an id
    // far from the real ones, because a real load would replace the running turn's situation.
    replay.c.pending_requests.emplace(99, PendingRequest::of(PendingRequest::Kind::LoadSession));
    const std::string before = replay.c.turn_reply;
    for (const char* body : {R"({"sessionUpdate":"user_message_chunk","content":{"text":"old question"}})",
                             R"({"sessionUpdate":"agent_message_chunk","content":{"text":"old answer"}})",
                             R"({"sessionUpdate":"tool_call","toolCallId":"t"})",
                             R"({"sessionUpdate":"usage_update","used":3})"})
        replay.frame(std::string(R"({"jsonrpc":"2.0","method":"session/update","params":{"sessionId":"s1","update":)") +
                     body + "}}");
    EXPECT_TRUE(replay.c.display.entries.take().empty());
    // The replayed updates must not count as the first sign of life of the prompt that is waiting.
    EXPECT_FALSE(replay.c.turn_announced);
    EXPECT_EQ(replay.c.turn_reply, before);
    const auto& messages = replay.c.display.messages;
    ASSERT_GE(messages.size(), 2u);
    // Looked up from the end of the list, because the prompt sent above may already have left a
    // message of its own.
    EXPECT_EQ(messages[messages.size() - 2], (TranscriptMessage{"You", "old question", std::nullopt}));
    EXPECT_EQ(messages.back(), (TranscriptMessage{"OpenCode", "old answer", std::nullopt}));
    // Token usage is state and not an event, so it is taken over during a replay as well.
    EXPECT_EQ(replay.c.display.context_used_tokens, std::optional<std::uint64_t>(3));
}

TEST(AcpUpdates, KiroMetadata) {
    struct Case {
        const char* name;
        AcpProvider provider;
        std::string params;
        std::optional<double> percent;
        std::optional<double> metered;
    };
    // Percentages count from 0 to 100 and must be numbers. Of the metering entries only those in
    // credits with a positive number add up: 0.5 is left after the token entry, the negative
    // value, the text and the zero. The session id must be present and match, and the provider
    // must be Kiro.
    const Case cases[] = {
        {"percentage", AcpProvider::Kiro, R"({"sessionId":"s1","contextUsagePercentage":42})", 42.0, std::nullopt},
        {"float percentage", AcpProvider::Kiro, R"({"sessionId":"s1","contextUsagePercentage":99.5})", 99.5,
         std::nullopt},
        {"above 100", AcpProvider::Kiro, R"({"sessionId":"s1","contextUsagePercentage":100.5})", std::nullopt,
         std::nullopt},
        {"negative", AcpProvider::Kiro, R"({"sessionId":"s1","contextUsagePercentage":-1})", std::nullopt,
         std::nullopt},
        {"text", AcpProvider::Kiro, R"({"sessionId":"s1","contextUsagePercentage":"42"})", std::nullopt,
         std::nullopt},
        {"credits", AcpProvider::Kiro,
         R"({"sessionId":"s1","meteringUsage":[{"unit":"credit","value":0.5},{"unit":"token","value":9},{"unit":"credit","value":-1},{"unit":"credit","value":"2"},{"unit":"credit","value":0}]})",
         std::nullopt, 0.5},
        {"no credit", AcpProvider::Kiro, R"({"sessionId":"s1","meteringUsage":[{"unit":"token","value":9}]})",
         std::nullopt, std::nullopt},
        {"another session", AcpProvider::Kiro, R"({"sessionId":"s2","contextUsagePercentage":42})", std::nullopt,
         std::nullopt},
        {"no session id", AcpProvider::Kiro, R"({"contextUsagePercentage":42})", std::nullopt, std::nullopt},
        {"not Kiro", AcpProvider::OpenCode, R"({"sessionId":"s1","contextUsagePercentage":42})", std::nullopt,
         std::nullopt},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        Harness h(k.provider);
        h.ready();
        // Token counts are filled in beforehand so that the last two checks can tell clearing from
        // not setting: a valid percentage replaces both counts, a rejected one leaves them alone.
        h.c.display.context_used_tokens = 10;
        h.c.display.context_window_tokens = 20;
        h.frame(R"({"jsonrpc":"2.0","method":"_kiro.dev/metadata","params":)" + k.params + "}");
        EXPECT_EQ(h.c.display.context_percent, k.percent);
        EXPECT_EQ(h.c.display.metered_usage, k.metered);
        EXPECT_EQ(h.c.display.context_used_tokens.has_value(), !k.percent);
        EXPECT_EQ(h.c.display.context_window_tokens.has_value(), !k.percent);
    }
    // Before a session exists nothing changes.
    Harness early(AcpProvider::Kiro);
    // Even initialize has not been answered at this point, so there is no session id that the
    // message could match.
    early.frame(R"({"jsonrpc":"2.0","method":"_kiro.dev/metadata","params":{"sessionId":"s1","contextUsagePercentage":42}})");
    EXPECT_FALSE(early.c.display.context_percent);
    // A later message without credits keeps the earlier sum.
    Harness kept(AcpProvider::Kiro);
    kept.ready();
    // The credits of one message are added up: 1 + 2.25 = 3.25.
    kept.frame(R"({"jsonrpc":"2.0","method":"_kiro.dev/metadata","params":{"sessionId":"s1","meteringUsage":[{"unit":"credit","value":1},{"unit":"credit","value":2.25}]}})");
    kept.frame(R"({"jsonrpc":"2.0","method":"_kiro.dev/metadata","params":{"sessionId":"s1","meteringUsage":[]}})");
    EXPECT_EQ(kept.c.display.metered_usage, std::optional<double>(3.25));
}

// Follows several setting changes from their request to the reply. The ids are needed to read the
// frames: 3 is the mode, 4 the model and 5 the option, because refused calls use no id.
TEST(AcpSettings, ChangesAndAcknowledgements) {
    Harness h;
    h.frame(R"({"id":1,"result":{"protocolVersion":1}})");
    ASSERT_TRUE(create_acp_session(h.c).ok());
    h.frame(R"({"id":2,"result":{"sessionId":"s1","modes":{"availableModes":[{"id":"a"},{"id":"b"}]},"models":{"availableModels":[{"id":"x"},{"modelId":5}]},"configOptions":[{"type":"select","id":"o","name":"O","currentValue":"1","options":[{"value":"1","name":"one"},{"value":"2","name":"two"}]},{"type":"other","id":"p","name":"P","currentValue":"1","options":[]}]}})");
    // The second model is dropped because its id is not a string.
    EXPECT_EQ(h.c.models.size(), 1u);
    ASSERT_EQ(h.c.config_options.size(), 1u);
    // Only the "select" option was taken over. It names no category, and "other" is filled in for
    // that.
    EXPECT_EQ(h.c.config_options[0].category, "other");
    h.sent();
    EXPECT_EQ(set_acp_session_mode(h.c, "z").error(), "Mode is not advertised by this provider");
    // A requested change waits for the agent's reply, and until then another one for the same
    // setting is refused, whichever value it asks for.
    ASSERT_TRUE(set_acp_session_mode(h.c, "b").ok());
    EXPECT_EQ(set_acp_session_mode(h.c, "a").error(), "A mode change is already awaiting provider acknowledgement");
    EXPECT_TRUE(set_acp_session_model(h.c, "x").ok());
    EXPECT_EQ(set_acp_config_option(h.c, "o", "3").error(), "Configuration value is not advertised by this provider");
    ASSERT_TRUE(set_acp_config_option(h.c, "o", "2").ok());
    EXPECT_EQ(h.sent().front(), R"({"id":3,"jsonrpc":"2.0","method":"session/set_mode","params":{"modeId":"b","sessionId":"s1"}})");
    // The reply is empty, so the requested mode itself becomes the current one.
    h.frame(R"({"id":3,"result":{}})");
    EXPECT_EQ(h.c.current_mode, "b");
    h.frame(R"({"id":5,"error":{"message":"nope"}})");
    EXPECT_EQ(h.c.setting_error, "nope");
    // The mode was accepted and the option refused, and both are released. The model change,
    // request 4, has had no reply.
    EXPECT_EQ(h.c.pending_settings, (std::map<std::string, std::string>{{"model", "x"}}));
    // Stopping gives up the one change still waiting and says so, since no reply to it can be
    // expected any more.
    stop_acp_session(h.c);
    EXPECT_EQ(h.c.setting_error, "1 pending provider setting request(s) were cancelled because the session stopped");
}

// Each change refuses at its first failing check and leaves nothing behind.
TEST(AcpSettings, RefusalsInCheckOrder) {
    struct Case {
        const char* name;
        AcpProvider provider;
        bool session;
        bool busy;
        int operation;  // 0 mode, 1 model, 2 config option, 3 Kiro effort
        const char* error;
    };
    // The rows without a session are busy as well. They still report the missing session, which
    // shows that it is checked first.
    const Case cases[] = {
        {"mode without session", AcpProvider::OpenCode, false, true, 0, "No active session"},
        {"mode while busy", AcpProvider::OpenCode, true, true, 0,
         "Wait for the active turn to finish before changing mode"},
        {"model without session", AcpProvider::Cursor, false, true, 1, "No active session"},
        {"model while busy", AcpProvider::Cursor, true, true, 1,
         "Wait for the active turn to finish before changing model"},
        {"option without session", AcpProvider::OpenCode, false, true, 2, "No active session"},
        {"option while busy", AcpProvider::OpenCode, true, true, 2,
         "Wait for the active turn to finish before changing provider settings"},
        {"effort without session", AcpProvider::Kiro, false, true, 3, "Wait for the provider session"},
        {"effort while busy", AcpProvider::Kiro, true, true, 3,
         "Wait for the current turn or setting change before changing effort"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Harness h(k.provider);
        h.sent();
        // The session id is written directly instead of going through the handshake, so the
        // initialize request stays outstanding. That is why the counts below are compared with
        // earlier values and not with zero.
        if (k.session) h.c.session_id = "s1";
        h.c.busy = k.busy;
        // The requested values are all on offer, so an unknown value cannot be the reason for a
        // refusal.
        h.c.modes = {{"a", "A"}};
        h.c.models = {{"x", "X"}};
        h.c.config_options = {{"o", "O", "other", "1", {{"1", "one", ""}}}};
        // A marker: a refused call must not clear or replace the error of an earlier change.
        h.c.setting_error = "earlier";
        const std::uint64_t next = h.c.next_request_id;
        const std::size_t outstanding = h.c.pending_requests.size();
        Result<void> r = k.operation == 0   ? set_acp_session_mode(h.c, "a")
                         : k.operation == 1 ? set_acp_session_model(h.c, "x")
                         : k.operation == 2 ? set_acp_config_option(h.c, "o", "1")
                                            : run_kiro_effort_command(h.c, "high");
        EXPECT_EQ(r.error(), k.error);
        EXPECT_TRUE(h.c.pending_settings.empty());
        EXPECT_EQ(h.c.pending_requests.size(), outstanding);
        EXPECT_EQ(h.c.next_request_id, next);
        EXPECT_EQ(h.c.setting_error, "earlier");
        EXPECT_TRUE(h.sent().empty());
    }
}

// One change per key awaits acknowledgement; different keys wait together.
TEST(AcpSettings, OnePendingChangePerKey) {
    Harness h;
    h.ready();
    h.c.modes = {{"a", "A"}, {"b", "B"}};
    h.c.models = {{"x", "X"}};
    h.c.config_options = {{"o", "O", "other", "1", {{"1", "one", ""}, {"2", "two", ""}}},
                          {"p", "P", "model", "a", {{"a", "a", ""}}}};
    ASSERT_TRUE(set_acp_config_option(h.c, "o", "2").ok());
    ASSERT_TRUE(set_acp_config_option(h.c, "p", "a").ok()) << "the current value is sent like any other";
    // The refusal is tied to this one option. The other option, the mode and the model can all
    // wait at the same time.
    EXPECT_EQ(set_acp_config_option(h.c, "o", "1").error(), "This setting is already awaiting provider acknowledgement");
    ASSERT_TRUE(set_acp_session_mode(h.c, "a").ok());
    ASSERT_TRUE(set_acp_session_model(h.c, "x").ok());
    // Options share the map with the other settings, so their keys carry the prefix "config:". An
    // option with the id "mode" would not collide with the mode itself.
    EXPECT_EQ(h.c.pending_settings, (std::map<std::string, std::string>{
                                        {"config:o", "2"}, {"config:p", "a"}, {"mode", "a"}, {"model", "x"}}));
    EXPECT_EQ(h.sent(), (std::vector<std::string>{
                            R"({"id":3,"jsonrpc":"2.0","method":"session/set_config_option","params":{"configId":"o","sessionId":"s1","value":"2"}})",
                            R"({"id":4,"jsonrpc":"2.0","method":"session/set_config_option","params":{"configId":"p","sessionId":"s1","value":"a"}})",
                            R"({"id":5,"jsonrpc":"2.0","method":"session/set_mode","params":{"modeId":"a","sessionId":"s1"}})",
                            R"({"id":6,"jsonrpc":"2.0","method":"session/set_model","params":{"modelId":"x","sessionId":"s1"}})"}));

    // A "configOptions" result replaces the list; the error of another key stays its own.
    h.frame(R"({"id":3,"result":{"configOptions":[{"type":"select","id":"o","name":"O","currentValue":"2","options":[{"value":"2","name":"two"}]}]}})");
    // The list from the reply is taken as a whole, so the second option is gone although its own
    // change is still waiting.
    ASSERT_EQ(h.c.config_options.size(), 1u);
    EXPECT_EQ(h.c.config_options[0].current, "2");
    // Request 5 was the mode. Its refusal releases only the mode's key, and the mode stays what it
    // was before, which is empty.
    h.frame(R"({"id":5,"error":{"code":-32602,"message":"mode refused"}})");
    EXPECT_EQ(h.c.setting_error, "mode refused");
    EXPECT_EQ(h.c.current_mode, "");
    EXPECT_EQ(h.c.pending_settings, (std::map<std::string, std::string>{{"config:p", "a"}, {"model", "x"}}));
    // An accepted change clears the error.
    ASSERT_TRUE(set_acp_session_mode(h.c, "b").ok());
    EXPECT_TRUE(h.c.setting_error.empty());
}

// A change whose request cannot be written returns the writer's sentence and
// leaves no pending entry, no recorded request and no used id.
TEST(AcpSettings, WriteFailuresLeaveNothingPending) {
    const char* full = "Too many pending provider requests; wait or reconnect";
    // Operation 3 sets Kiro's effort through the ordinary option call, so it runs on a Kiro
    // conversation; the other three use OpenCode.
    for (int operation = 0; operation < 4; ++operation) {
        SCOPED_TRACE(operation);
        Harness h(operation == 3 ? AcpProvider::Kiro : AcpProvider::OpenCode);
        h.c.session_id = "s1";
        h.c.modes = {{"a", "A"}};
        h.c.models = {{"x", "X"}};
        h.c.config_options = {{"o", "O", "other", "1", {{"1", "one", ""}}},
                              {"kiro-effort", "Effort", "thought_level", "low", {{"low", "low", ""}}}};
        // Values that a model change would reset once it is written. They must still be in place
        // after the failed write.
        h.c.reported_effort = "low";
        h.c.kiro_effort_requested = true;
        h.c.setting_error = "earlier";
        h.sent();
        // Fills the table up to the limit with made-up entries. Their ids start at 100 so that
        // they do not meet the real ones, and the outstanding initialize request already counts as
        // one.
        for (std::uint64_t id = 100; h.c.pending_requests.size() < acp_request_limit; ++id)
            h.c.pending_requests.emplace(id, PendingRequest::of(PendingRequest::Kind::Prompt));
        const std::uint64_t next = h.c.next_request_id;
        // A copy of the list, to show afterwards that the failed call changed nothing in it.
        const auto options = h.c.config_options;
        Result<void> r = operation == 0   ? set_acp_session_mode(h.c, "a")
                         : operation == 1 ? set_acp_session_model(h.c, "x")
                         : operation == 2 ? set_acp_config_option(h.c, "o", "1")
                                          : set_acp_config_option(h.c, "kiro-effort", "low");
        EXPECT_EQ(r.error(), full);
        EXPECT_TRUE(h.c.pending_settings.empty());
        EXPECT_EQ(h.c.pending_requests.size(), acp_request_limit);
        EXPECT_EQ(h.c.next_request_id, next);
        EXPECT_EQ(h.c.setting_error, "earlier");
        EXPECT_EQ(h.c.config_options, options) << "a model change that is not written keeps Kiro's levels";
        EXPECT_EQ(h.c.reported_effort, std::optional<std::string>("low"));
        EXPECT_TRUE(h.c.kiro_effort_requested);
        EXPECT_TRUE(h.sent().empty());
    }

    // Kiro's execute request that cannot follow the levels releases "effort".
    Harness k(AcpProvider::Kiro);
    // For Kiro, ready() also leads to a request for the effort levels, which has id 3 and is
    // answered in the next frame.
    k.ready();
    k.frame(R"({"id":3,"result":{"options":[{"value":"low"},{"value":"high"}]}})");
    ASSERT_TRUE(k.c.pending_settings.empty());
    ASSERT_TRUE(run_kiro_effort_command(k.c, "high").ok());
    // One entry above the limit on purpose. The reply to request 4 removes one, and the table must
    // still be full when the execute request is tried.
    for (std::uint64_t id = 100; k.c.pending_requests.size() <= acp_request_limit; ++id)
        k.c.pending_requests.emplace(id, PendingRequest::of(PendingRequest::Kind::Prompt));
    k.sent();
    // The level is on offer, so the second request would follow now. It finds no place, and
    // "effort" must be released, or later changes would stay blocked.
    k.frame(R"({"id":4,"result":{"options":[{"value":"low"},{"value":"high"}]}})");
    EXPECT_TRUE(k.sent().empty());
    EXPECT_TRUE(k.c.pending_settings.empty());
    EXPECT_EQ(k.c.setting_error, full);
    EXPECT_FALSE(k.c.reported_effort);
}

// Replies of the current session take effect; those of another session only
// release a key that still holds their value.
TEST(AcpSettings, RepliesOfTheCurrentAndOfAnotherSession) {
    using K = PendingRequest::Kind;
    // Builds a recorded request without sending one. For a mode or a model the wanted value is
    // passed as the setting's id; a config option has its id there and the wanted value
    // separately.
    auto request = [](K kind, const char* session, const char* id, std::optional<std::string> value = {}) {
        PendingRequest r = PendingRequest::of(kind);
        r.session_id = session;
        r.setting_id = id;
        r.value = std::move(value);
        return r;
    };
    Harness h;
    h.c.session_id = "s1";
    // Two options with the same id, to show below which of them a reply changes.
    h.c.config_options = {{"o", "O", "other", "1", {{"1", "one", ""}, {"2", "two", ""}}},
                          {"o", "O again", "other", "1", {}}};

    // The result's own current mode wins over the requested one.
    h.c.pending_settings = {{"mode", "b"}};
    h.c.setting_error = "earlier";
    // The agent was asked for "b" but reports "c" as current. Its report is believed, and the
    // request still counts as answered.
    apply_setting_reply(h.c, request(K::SetMode, "s1", "b"),
                        test::parse_json(R"({"modes":{"currentModeId":"c","availableModes":[{"id":"c"}]}})"));
    EXPECT_EQ(h.c.current_mode, "c");
    EXPECT_EQ(h.c.modes, (std::vector<SessionChoice>{{"c", "c"}}));
    EXPECT_TRUE(h.c.pending_settings.empty());
    EXPECT_TRUE(h.c.setting_error.empty());

    // Without "configOptions" the first option of that id takes the value.
    h.c.pending_settings = {{"config:o", "2"}};
    apply_setting_reply(h.c, request(K::SetConfigOption, "s1", "o", "2"), test::parse_json("{}"));
    // Only the first of the two entries changes; the second keeps "1".
    EXPECT_EQ(h.c.config_options.at(0).current, "2");
    EXPECT_EQ(h.c.config_options.at(1).current, "1");
    EXPECT_TRUE(h.c.pending_settings.empty());

    // Another session: the model stays, the key goes only while it holds the value.
    h.c.current_model = "x";
    h.c.pending_settings = {{"model", "y"}, {"mode", "a"}};
    // The reply belongs to an old session and to the value "z", while the current one is waiting
    // for "y". Releasing the key here would allow a second change too early.
    apply_setting_reply(h.c, request(K::SetModel, "old", "z"), test::parse_json(R"({"models":{"currentModelId":"z"}})"));
    EXPECT_EQ(h.c.current_model, "x");
    EXPECT_EQ(h.c.pending_settings.count("model"), 1u);
    // The value now matches, so the key is released, but the model of the current session is not
    // touched.
    apply_setting_reply(h.c, request(K::SetModel, "old", "y"), test::parse_json("{}"));
    EXPECT_EQ(h.c.current_model, "x");
    EXPECT_EQ(h.c.pending_settings.count("model"), 0u);
    // An error from an old session releases the key as well, but is not shown to the user.
    apply_setting_reply(h.c, request(K::SetMode, "old", "a"), std::string("gone"));
    EXPECT_TRUE(h.c.pending_settings.empty());
    EXPECT_TRUE(h.c.setting_error.empty());

    // A Kiro effort reply of another session changes nothing.
    h.c.pending_settings = {{"effort", ""}};
    // The empty value would match the pending one, yet the key stays: effort requests are not
    // released by another session's reply, unlike modes and models.
    apply_setting_reply(h.c, request(K::KiroEffortOptions, "old", ""), std::string("boom"));
    EXPECT_EQ(h.c.pending_settings, (std::map<std::string, std::string>{{"effort", ""}}));
    EXPECT_TRUE(h.c.setting_error.empty());
    EXPECT_FALSE(h.c.display.pending_notice);
}

// Kiro's effort levels: asked for once the session is idle, offered as the
// "kiro-effort" option, and set through Kiro's own command.
TEST(AcpSettings, KiroEffortCommand) {
    Harness h(AcpProvider::Kiro);
    h.ready();
    // The request went out by itself as soon as the session was idle, and ready() dropped its
    // text. It is known here only by this flag and the pending entry.
    EXPECT_TRUE(h.c.kiro_effort_requested);
    EXPECT_EQ(h.c.pending_settings, (std::map<std::string, std::string>{{"effort", ""}}));
    // The automatic request is still waiting, and it blocks a change by the user until it is
    // answered.
    EXPECT_EQ(run_kiro_effort_command(h.c, "high").error(),
              "Wait for the current turn or setting change before changing effort");
    // Only objects with a string value count as levels; the number 5 and the bare "max" are
    // skipped. No level was requested, so the reply ends in a notice that lists them.
    h.frame(R"({"id":3,"result":{"options":[{"value":"low"},{"value":"high"},{"value":5},"max"]}})");
    EXPECT_EQ(h.c.display.pending_notice, "Available effort levels: low, high. Use /effort <level>.");
    EXPECT_TRUE(h.c.pending_settings.empty());
    ASSERT_EQ(h.c.config_options.size(), 1u);
    EXPECT_EQ(h.c.config_options[0],
              (ConfigOption{"kiro-effort", "Effort", "thought_level", "", {{"low", "low", ""}, {"high", "high", ""}}}));

    // A level Kiro does not offer: no execute request.
    ASSERT_TRUE(set_acp_config_option(h.c, "kiro-effort", "max").ok());
    EXPECT_EQ(h.sent(), std::vector<std::string>{
                            R"({"id":4,"jsonrpc":"2.0","method":"_kiro.dev/commands/options","params":{"command":"effort","partial":"","sessionId":"s1"}})"});
    h.frame(R"({"id":4,"result":{"options":[{"value":"low"},{"value":"high"}]}})");
    EXPECT_TRUE(h.sent().empty());
    EXPECT_EQ(h.c.setting_error, "Effort max is unavailable for the active model. Available: low, high");
    EXPECT_EQ(h.c.display.pending_notice, h.c.setting_error);
    EXPECT_TRUE(h.c.pending_settings.empty());

    // An offered level: the options, then the execute request, then the confirmation.
    ASSERT_TRUE(run_kiro_effort_command(h.c, "high").ok());
    EXPECT_TRUE(h.c.setting_error.empty());
    h.sent();
    h.frame(R"({"id":5,"result":{"options":[{"value":"low"},{"value":"high"}]}})");
    EXPECT_EQ(h.sent(), std::vector<std::string>{
                            R"({"id":6,"jsonrpc":"2.0","method":"_kiro.dev/commands/execute","params":{"command":{"args":{"value":"high"},"command":"effort"},"sessionId":"s1"}})"});
    // The key stays occupied across both requests, so no other effort change can slip in between
    // them.
    EXPECT_EQ(h.c.pending_settings, (std::map<std::string, std::string>{{"effort", "high"}}));
    // Only now are the reported effort and the shown option changed together.
    h.frame(R"({"id":6,"result":{"success":true}})");
    EXPECT_EQ(h.c.reported_effort, std::optional<std::string>("high"));
    EXPECT_EQ(h.c.config_options.at(0).current, "high");
    EXPECT_EQ(h.c.display.pending_notice, "Effort set to high.");
    EXPECT_TRUE(h.c.pending_settings.empty());

    // Not confirmed, then an error reply.
    ASSERT_TRUE(run_kiro_effort_command(h.c, "low").ok());
    h.frame(R"({"id":7,"result":{"options":[{"value":"low"}]}})");
    // The confirmation must be the JSON value true; the text "yes" does not count.
    h.frame(R"({"id":8,"result":{"success":"yes"}})");
    EXPECT_EQ(h.c.setting_error, "Provider did not confirm effort change");
    // After a change that was not confirmed, the last confirmed level is still the valid one.
    EXPECT_EQ(h.c.reported_effort, std::optional<std::string>("high"));
    ASSERT_TRUE(run_kiro_effort_command(h.c, "low").ok());
    // This error answers the first of the two requests, so no execute request follows and the key
    // is released.
    h.frame(R"({"id":9,"error":{"message":"boom"}})");
    EXPECT_EQ(h.c.setting_error, "boom");
    EXPECT_EQ(h.c.display.pending_notice, "Effort command failed: boom");
    EXPECT_TRUE(h.c.pending_settings.empty());

    // The agent's own option list keeps "kiro-effort" at its end, unless it
    // brings an effort option of its own; at most 16 select options count.
    std::string options = "[";
    // Twenty options to choose from alternate with twenty of another type. The others must neither
    // be taken over nor use up places.
    for (int i = 0; i < 20; ++i)
        options += R"({"type":"select","id":"o)" + std::to_string(i) +
                   R"(","name":"O","currentValue":"a","options":[]},{"type":"toggle","id":"t","name":"T","currentValue":"a","options":[]},)";
    // Replaces the comma after the last entry, which would make the array unreadable.
    options.back() = ']';
    replace_config_options(h.c, test::parse_json(options));
    // Sixteen from the agent, o0 to o15, plus the effort option, which is kept beyond that limit.
    ASSERT_EQ(h.c.config_options.size(), 17u);
    EXPECT_EQ(h.c.config_options[15].id, "o15");
    EXPECT_EQ(h.c.config_options[16].id, "kiro-effort");
    // This option is of the category "thought_level", the one the client's own effort option has,
    // so the client's own is left out.
    replace_config_options(h.c, test::parse_json(
        R"([{"type":"select","id":"e","name":"E","category":"thought_level","currentValue":"a","options":[]}])"));
    ASSERT_EQ(h.c.config_options.size(), 1u);
    EXPECT_EQ(h.c.config_options[0].id, "e");

    // A model change forgets the levels; once it is acknowledged the next idle poll asks again.
    h.c.models = {{"m2", "M2"}};
    replace_config_options(h.c, test::parse_json("[]"));
    // Without a level only the list is requested. The reply brings the effort option back, so
    // there is something for the model change to remove.
    ASSERT_TRUE(run_kiro_effort_command(h.c, std::nullopt).ok());
    h.frame(R"({"id":10,"result":{"options":[{"value":"low"}]}})");
    ASSERT_EQ(h.c.config_options.size(), 1u);
    h.sent();
    // The levels belong to the model, so they are forgotten when the change is written and not
    // only when it is confirmed.
    ASSERT_TRUE(set_acp_session_model(h.c, "m2").ok());
    EXPECT_TRUE(h.c.config_options.empty());
    EXPECT_FALSE(h.c.reported_effort);
    EXPECT_FALSE(h.c.kiro_effort_requested);
    h.frame(R"({"id":11,"result":{}})");
    EXPECT_EQ(h.c.current_model, "m2");
    // Both messages are read together: request 12 for the new levels went out only after the reply
    // to request 11, during the same pass.
    EXPECT_EQ(h.sent(), (std::vector<std::string>{
                            R"({"id":11,"jsonrpc":"2.0","method":"session/set_model","params":{"modelId":"m2","sessionId":"s1"}})",
                            R"({"id":12,"jsonrpc":"2.0","method":"_kiro.dev/commands/options","params":{"command":"effort","partial":"","sessionId":"s1"}})"}));

    Harness other;
    other.ready();
    // The provider is checked by the command itself. Set as an option, the same name is simply not
    // in the list and gets the ordinary refusal.
    EXPECT_EQ(run_kiro_effort_command(other.c, "high").error(), "This provider does not expose Kiro's effort command");
    EXPECT_EQ(set_acp_config_option(other.c, "kiro-effort", "high").error(),
              "Configuration value is not advertised by this provider");
}

TEST(AcpState, ToolOutputTexts) {
    struct Case {
        const char* json;
        std::vector<std::string> texts;
    };
    // An object of type "image" gives no text at all. "error" comes before "message". Repeated and
    // blank texts are left out, so the joined output does not say the same thing twice.
    const Case cases[] = {
        {R"({"type":"image","text":"x"})", {}},
        {R"({"error":"E","message":"M"})", {"E", "M"}},
        {R"(["same","same","  "])", {"same"}},
    };
    for (const auto& k : cases) {
        std::vector<std::string> out;
        collect_tool_output_texts(test::parse_json(k.json), out);
        EXPECT_EQ(out, k.texts) << k.json;
    }
    std::vector<std::string> out;
    collect_tool_output_texts(json::Value(std::string(10000, 'a')), out);
    // Each single text is cut at 8192 bytes, before the limit for the joined output comes into
    // play.
    EXPECT_EQ(out.at(0).size(), 8192u);
}

// The child runs in the project folder with the extra arguments after the
// launch's own; an isolated account's own key wins over the inherited ones,
// which are removed.
TEST(AcpTransport, LaunchPreparesTheEnvironmentAndAppendsTheExtraArguments) {
    test::TempDir folder;
    // Sets both keys in the test's own environment for as long as this object lives, so there is
    // something that the child could inherit.
    test::ScopedEnv inherited{{"CURSOR_API_KEY", "inherited-cursor"}, {"KIRO_API_KEY", "inherited-kiro"}};
    // With "sh -c" the first argument after the script becomes $0, so the script can print the
    // extra argument. It writes one line of JSON and then sleeps, which keeps the process alive
    // until the test ends it.
    const providers::Command sh{"/bin/sh",
                                {"-c", R"(echo "{\"arg\":\"$0\",\"cursor\":\"${CURSOR_API_KEY:-unset}\",)"
                                       R"(\"kiro\":\"${KIRO_API_KEY:-unset}\"}"; sleep 100)"}};
    const platform::VariableList env{
        {"BRINMARSH_ISOLATED_ACCOUNT", "1"}, {"KIRO_API_KEY", "account-kiro"}, {"EMPTY_V", ""}};

    // The folder is checked first, so a wrong path gives a clear sentence instead of a failed
    // start.
    auto missing = launch_acp_provider_process(sh, folder.path() + "/gone", env, {"acp"});
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "Project folder does not exist");

    auto launched = launch_acp_provider_process(sh, folder.path(), env, {"acp"});
    ASSERT_TRUE(launched) << launched.error();
    providers::ProviderProcess& p = *launched;
    // The values of the given variables are to be hidden in later texts, but the empty one is not
    // in the list.
    EXPECT_EQ(p.redaction_secrets, (std::vector<std::string>{"1", "account-kiro"}));
    std::optional<providers::ProviderFrame> frame;
    // The child needs time to start and print, so the channel is asked repeatedly until its line
    // arrives.
    ASSERT_TRUE(test::wait_until([&] { return (frame = p.incoming.try_receive()).has_value(); }));
    ASSERT_TRUE(std::holds_alternative<json::Value>(*frame));
    const json::Value& line = std::get<json::Value>(*frame);
    EXPECT_EQ(line.find("arg")->as_string(), "acp");
    // The inherited key was removed and no other was given, so the script falls back to "unset".
    // The Kiro key below was given, and that value arrives instead of the inherited one.
    EXPECT_EQ(line.find("cursor")->as_string(), "unset");
    EXPECT_EQ(line.find("kiro")->as_string(), "account-kiro");
    // Ends the child while it is still sleeping, so it does not outlive the test.
    p.terminate();
    EXPECT_TRUE(p.exited);
}

}  // namespace
}  // namespace vantoril::agents
