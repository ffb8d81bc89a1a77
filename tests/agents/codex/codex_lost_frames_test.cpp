// Codex lines the reader had to skip: what they carried is answered or
// failed, and a turn whose state cannot be known any more is given up and
// held until the provider confirms its end. Dynamic tool calls: their intake
// with its refusals and replays, and their replies.
#include <gtest/gtest.h>

#include "agents/codex/codex_approvals.h"
#include "codex_fake_session.h"
#include "json/writer.h"

namespace vantoril::agents {
namespace {

// A threaded session with the running turn "u1".
struct Turning : test::FakeCodex {
    // GoogleTest's ASSERT macros return from the function, which a constructor does not allow, so
    // EXPECT is used here. Both the written messages and the transcript are drained at the end, so
    // a test sees just what its own frames cause.
    Turning() {
        make_threaded();
        EXPECT_TRUE(start_codex_turn(s(), "hello", 0, std::nullopt));
        // The counter already stands one past the request just sent, so the id of turn/start is
        // one less. The reply fed next must carry that id to be matched with it.
        turn_request = s().next_request_id - 1;
        feed_and_poll(R"({"id":)" + std::to_string(turn_request) + R"(,"result":{"turn":{"id":"u1"}}})");
        take_written();
        take_codex_transcript_entries(s());
    }
    // The frame is taken by value and its size fields are overwritten, so a caller sets just the
    // id, the method and the result flag. With 40 bytes against a limit of 33554432 the loss
    // counts as a damaged line and not as an oversized one, which matters for replies to a resume.
    void lose(providers::DiscardedFrame frame) {
        frame.limit = 33554432;
        frame.bytes = 40;
        frame.within_limit = true;
        frame.complete = true;
        ASSERT_TRUE(frames.try_send(frame));
        poll_codex_session(s());
    }
    // Reading drains the channel: a second call returns just what was written since the first.
    // Tests rely on this to tie a message to the step before it.
    std::vector<std::string> written_text() {
        std::vector<std::string> out;
        for (auto& v : take_written()) out.push_back(json::write_compact(v));
        return out;
    }
    std::uint64_t turn_request = 0;
};

// The id is left at its default, which sets a notification apart from a request. An empty method
// together with has_method stands for a line that had a method whose name could not be read; a
// default frame does not even tell that much.
providers::DiscardedFrame notification(std::optional<std::string> method) {
    providers::DiscardedFrame f;
    f.method = std::move(method);
    f.has_method = true;
    return f;
}

// The lost line itself says that the turn is over, so there is nothing to interrupt and nothing to
// wait for. The open approvals are refused, the turn ends as Lost, and a new turn can start at
// once.
TEST(CodexLostFrames, ANotificationOfATurnEndGivesUpTheTurnWithoutAsking) {
    Turning t;
    // One approval has a text id and the next a numeric one, so the replies show that an id is
    // echoed with its JSON type.
    t.feed_and_poll(R"({"id":"a1","method":"item/commandExecution/requestApproval","params":{"threadId":"t1","turnId":"u1"}})");
    t.feed_and_poll(R"({"id":2,"method":"item/fileChange/requestApproval","params":{"threadId":"t1","turnId":"u1"}})");
    take_codex_transcript_entries(t.s());
    t.lose(notification("turn/completed"));
    // The comparison covers the whole output, so it also proves that no turn/interrupt was sent.
    EXPECT_EQ(t.written_text(),
              (std::vector<std::string>{
                  R"({"error":{"code":-32603,"message":"Quarryden lost this turn's protocol state and cannot decide this request"},"id":"a1","jsonrpc":"2.0"})",
                  R"({"error":{"code":-32603,"message":"Quarryden lost this turn's protocol state and cannot decide this request"},"id":2,"jsonrpc":"2.0"})"}));
    EXPECT_TRUE(t.s().pending_server_requests.empty());
    EXPECT_FALSE(t.s().current_turn);
    EXPECT_FALSE(t.s().turn_id);
    // An empty notice is what leaves the conversation open for the next turn; a notice would make
    // start_codex_turn fail.
    EXPECT_TRUE(t.s().lost_frame_notice.empty());
    auto entries = take_codex_transcript_entries(t.s());
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_TRUE(std::holds_alternative<event::Notice>(entries[0].event));
    const auto& ended = std::get<event::TurnEnded>(entries[1].event);
    EXPECT_EQ(ended.outcome, TurnOutcome::Lost);
    EXPECT_TRUE(start_codex_turn(t.s(), "again", 0, std::nullopt));
}

TEST(CodexLostFrames, WhatEachLostLineLeadsTo) {
    // A lost line leads to one of two ends here: the turn goes on, or it is given up and becomes
    // uncertain. For these cases turn_kept and uncertain are therefore opposites.
    struct Case {
        std::string_view name;
        providers::DiscardedFrame frame;
        bool turn_kept;
        bool uncertain;
        std::string_view reply;  // the first line written, empty for none
    };
    providers::DiscardedFrame item = notification("item/completed");
    providers::DiscardedFrame unread = notification(std::nullopt);
    // An update of the turn's diff costs the turn, whereas the lost item/completed above does not.
    providers::DiscardedFrame started = notification("turn/diff/updated");
    providers::DiscardedFrame request_text;
    request_text.method = "item/tool/call";
    request_text.has_method = true;
    // The braces fill the kind, the number and the text; the number has no meaning for a text id.
    request_text.id = {providers::FrameId::Kind::Text, 0, "r-9"};
    providers::DiscardedFrame request_unread;
    request_unread.method = "item/tool/call";
    request_unread.has_method = true;
    // Without a readable id no reply can be addressed to this request, so the turn is given up.
    // The same method with a known id is answered with an error and the turn goes on.
    request_unread.id = {providers::FrameId::Kind::Unreadable, 0, ""};
    providers::DiscardedFrame unknown;
    const Case cases[] = {
        {"an item notification", item, true, false, ""},
        {"a notification whose method is unread", unread, false, true, "turn/interrupt"},
        {"another turn notification", started, false, true, "turn/interrupt"},
        {"a request with a text id", request_text, true, false, R"("id":"r-9","jsonrpc":"2.0")"},
        {"a request whose id is unread", request_unread, false, true, "turn/interrupt"},
        {"an unknown line", unknown, false, true, "turn/interrupt"},
    };
    for (const auto& with : cases) {
        SCOPED_TRACE(with.name);
        // Losing a line changes the turn, the notice and the request counter, so each case gets a
        // fresh session.
        Turning t;
        t.lose(with.frame);
        EXPECT_EQ(t.s().current_turn.has_value(), with.turn_kept);
        EXPECT_EQ(!t.s().lost_frame_notice.empty(), with.uncertain);
        // The loss is reported in last_error in all of these cases, even where the turn survives.
        EXPECT_FALSE(t.s().last_error.empty());
        auto written = t.written_text();
        if (with.reply.empty()) {
            EXPECT_TRUE(written.empty());
        } else {
            ASSERT_FALSE(written.empty());
            // A fragment is enough here because the interrupt carries a request id and the refusal
            // an error text that other tests compare in full.
            EXPECT_NE(written[0].find(with.reply), std::string::npos) << written[0];
        }
        if (with.uncertain) {
            EXPECT_EQ(t.s().uncertain_turn_id, std::optional<std::string>("u1"));
            // The notice doubles as the refusal: a new turn fails with exactly the text that the
            // user is already shown.
            EXPECT_EQ(start_codex_turn(t.s(), "more", 0, std::nullopt).error(), t.s().lost_frame_notice);
        }
    }
}

TEST(CodexLostFrames, ALostReplyFailsItsRequestOrGivesUpTheTurn) {
    Turning t;
    // A reply to model/list: that request fails with the description.
    ASSERT_TRUE(send_codex_request(t.s(), "model/list", json::Object{}));
    // The id has to be noted before anything else is sent, since the next request moves the
    // counter.
    const std::uint64_t listed = t.s().next_request_id - 1;
    t.take_written();
    providers::DiscardedFrame reply;
    reply.id = {providers::FrameId::Kind::Number, listed, ""};
    reply.has_result = true;
    t.lose(reply);
    // Nothing in a model list bears on the running turn, so the loss ends that one request and
    // leaves the turn alone.
    EXPECT_FALSE(t.s().pending_requests.contains(listed));
    EXPECT_TRUE(t.s().current_turn);
    EXPECT_FALSE(t.s().last_error.empty());

    // A reply to turn/steer: the turn is in doubt.
    ASSERT_TRUE(send_codex_request(t.s(), "turn/steer", json::Object{}));
    const std::uint64_t steered = t.s().next_request_id - 1;
    t.take_written();
    // Just the number changes; the result flag stays set, so this is again a reply that reported
    // success. The helper works on its own copy, so the frame can be used a second time.
    reply.id.number = steered;
    t.lose(reply);
    // Whether the steering reached the turn can no longer be known, so the turn is given up like
    // one with a lost turn notification.
    EXPECT_FALSE(t.s().current_turn);
    EXPECT_FALSE(t.s().lost_frame_notice.empty());
    auto written = t.take_written();
    // One message with the id steered + 1 shows that the interrupt directly follows the steer
    // request and that nothing else was sent in between.
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(json::write_compact(written[0]),
              R"({"id":)" + std::to_string(steered + 1) +
                  R"(,"method":"turn/interrupt","params":{"threadId":"t1","turnId":"u1"}})");
}

TEST(CodexLostFrames, TheUncertainTurnHoldsUntilTheProviderEndsIt) {
    Turning t;
    t.lose(notification(std::nullopt));
    ASSERT_FALSE(t.s().lost_frame_notice.empty());
    t.take_written();
    take_codex_transcript_entries(t.s());
    // Items of the uncertain turn are swallowed; another turn's end is handled normally.
    t.feed_and_poll(R"({"method":"item/started","params":{"threadId":"t1","turnId":"u1","item":{"id":"x","type":"reasoning"}}})");
    // Had the item been taken in, it would stand here as running with no turn to end it.
    EXPECT_TRUE(t.s().running_items.empty());
    t.feed_and_poll(R"({"method":"turn/completed","params":{"threadId":"t1","turn":{"id":"other","status":"completed"}}})");
    // The end of turn "other" does not release the hold; that takes the end of u1, the turn noted
    // as uncertain.
    EXPECT_FALSE(t.s().lost_frame_notice.empty());
    t.feed_and_poll(R"({"method":"turn/completed","params":{"threadId":"t1","turn":{"id":"u1","status":"interrupted"}}})");
    EXPECT_TRUE(t.s().lost_frame_notice.empty());
    EXPECT_FALSE(t.s().uncertain_turn_id);
    auto entries = take_codex_transcript_entries(t.s());
    ASSERT_FALSE(entries.empty());
    // The release is announced as the last entry, so entries of the other turn's end may come
    // before it.
    EXPECT_EQ(std::get<event::Notice>(entries.back().event).text,
              "The provider reported that the uncertain turn has ended; this conversation is available again");
    EXPECT_TRUE(start_codex_turn(t.s(), "again", 0, std::nullopt));
}

// The Turning fixture cannot be used, because it already knows its turn id. Here the reply that
// would have brought the id is the one that gets lost.
TEST(CodexLostFrames, AnUnknownTurnIsLearntFromItsStartAndInterrupted) {
    test::FakeCodex f;
    f.make_threaded();
    // A lost reply to turn/start before any turn id is known.
    ASSERT_TRUE(start_codex_turn(f.s(), "hello", 0, std::nullopt));
    const std::uint64_t id = f.s().next_request_id - 1;
    f.take_written();
    providers::DiscardedFrame reply;
    reply.id = {providers::FrameId::Kind::Number, id, ""};
    reply.has_result = true;
    reply.within_limit = true;
    reply.complete = true;
    ASSERT_TRUE(f.frames.try_send(reply));
    poll_codex_session(f.s());
    EXPECT_FALSE(f.s().lost_frame_notice.empty());
    // The session is held without knowing which turn it waits for: the notice is set while the id
    // is still empty.
    EXPECT_FALSE(f.s().uncertain_turn_id);
    EXPECT_TRUE(f.take_written().empty()) << "no turn id to interrupt yet";
    // The start notification supplies the missing id, and the interrupt that could not be sent
    // before goes out at once with it.
    f.feed_and_poll(R"({"method":"turn/started","params":{"threadId":"t1","turn":{"id":"B"}}})");
    auto written = f.take_written();
    ASSERT_EQ(written.size(), 1u);
    EXPECT_NE(json::write_compact(written[0]).find(R"("turnId":"B")"), std::string::npos);
    EXPECT_EQ(f.s().uncertain_turn_id, std::optional<std::string>("B"));
    f.feed_and_poll(R"({"method":"turn/completed","params":{"threadId":"t1","turn":{"id":"B","status":"interrupted"}}})");
    // The learnt id serves the release as well: the end of B clears the notice.
    EXPECT_TRUE(f.s().lost_frame_notice.empty());
}

// An over-limit successful reply to a resume: the thread is read back without
// its turns, or the resume ends when that cannot be asked.
TEST(CodexLostFrames, AnOversizedResumeReplyIsVerifiedByReadingTheThreadBack) {
    // The size is one byte over the limit, 33554433 against 33554432, and within_limit is left
    // unset. The last block sets it to get the other treatment.
    auto oversized_reply = [](std::uint64_t id) {
        providers::DiscardedFrame reply;
        reply.id = {providers::FrameId::Kind::Number, id, ""};
        reply.has_result = true;
        reply.limit = 33554432;
        reply.bytes = 33554433;
        reply.complete = true;
        return reply;
    };
    {
        SCOPED_TRACE("read back and adopted without history");
        test::FakeCodex f;
        f.make_ready();
        ASSERT_TRUE(resume_codex_thread(f.s(), "t9", false, std::nullopt));
        const std::uint64_t resume = f.s().next_request_id - 1;
        f.take_written();
        ASSERT_TRUE(f.frames.try_send(oversized_reply(resume)));
        poll_codex_session(f.s());
        // The resume itself is settled by the lost reply; the read that follows is a request of
        // its own with the next id.
        EXPECT_FALSE(f.s().pending_requests.contains(resume));
        auto written = f.take_written();
        ASSERT_EQ(written.size(), 1u);
        const std::uint64_t read = resume + 1;
        EXPECT_EQ(json::write_compact(written[0]), R"({"id":)" + std::to_string(read) +
                                                       R"(,"method":"thread/read","params":{"includeTurns":false,"threadId":"t9"}})");
        // The pending entry is not named after the method that was sent, thread/read. The separate
        // name lets the reply be handled as the second half of the resume.
        EXPECT_EQ(f.s().pending_requests.at(read), "thread/resume/metadata-read");
        // The session stays busy between the two requests, and no notice is set, since no turn is
        // in doubt.
        EXPECT_TRUE(f.s().busy);
        EXPECT_TRUE(f.s().lost_frame_notice.empty());
        f.feed_and_poll(R"({"id":)" + std::to_string(read) + R"(,"result":{"thread":{"id":"t9"}}})");
        EXPECT_EQ(f.s().thread_id, "t9");
        // The thread is adopted but its earlier turns are not shown: the history counts as
        // truncated and not as imported, and the loss leaves no error behind.
        EXPECT_TRUE(f.s().history_truncated);
        EXPECT_FALSE(f.s().history_imported);
        EXPECT_FALSE(f.s().busy);
        EXPECT_TRUE(f.s().last_error.empty());
    }
    {
        SCOPED_TRACE("no thread to verify");
        test::FakeCodex f;
        f.make_ready();
        // The entry is planted by hand, without a call to resume_codex_thread, so the session
        // knows no thread that it could read back. The resume then ends and nothing is written.
        f.s().pending_requests[90] = "thread/resume";
        f.s().busy = true;
        ASSERT_TRUE(f.frames.try_send(oversized_reply(90)));
        poll_codex_session(f.s());
        EXPECT_FALSE(f.s().pending_requests.contains(90));
        EXPECT_FALSE(f.s().busy);
        EXPECT_TRUE(f.take_written().empty());
    }
    {
        SCOPED_TRACE("the read cannot be sent");
        test::FakeCodex f;
        f.make_ready();
        ASSERT_TRUE(resume_codex_thread(f.s(), "t9", false, std::nullopt));
        const std::uint64_t resume = f.s().next_request_id - 1;
        f.take_written();
        // The loop stops at one entry over the limit, with the resume among them. Once the
        // resume's own entry is gone the table is exactly full, so there is no room for the read.
        // Starting at 1000 keeps the filler ids away from the real ones.
        for (std::uint64_t id = 1000; f.s().pending_requests.size() <= codex_pending_request_limit; ++id)
            f.s().pending_requests[id] = "model/list";
        ASSERT_TRUE(f.frames.try_send(oversized_reply(resume)));
        poll_codex_session(f.s());
        EXPECT_TRUE(f.take_written().empty());
        EXPECT_FALSE(f.s().busy);
        const std::string tail =
            " Codex reported resume success, but its bounded metadata could not be verified: Too many pending "
            "provider requests; wait or reconnect";
        const std::string& error = f.s().last_error;
        // The sizes are unsigned, so the subtraction below would wrap round if the error were
        // shorter than the tail. The text ahead of the tail describes the lost line and is not
        // compared.
        ASSERT_GT(error.size(), tail.size());
        EXPECT_EQ(error.substr(error.size() - tail.size()), tail);
    }
    {
        SCOPED_TRACE("a reply within the limit fails the resume as an error");
        test::FakeCodex f;
        f.make_ready();
        ASSERT_TRUE(resume_codex_thread(f.s(), "t9", false, std::nullopt));
        const std::uint64_t resume = f.s().next_request_id - 1;
        f.take_written();
        providers::DiscardedFrame damaged = oversized_reply(resume);
        // A damaged reply of ordinary size is no sign of success that a read could confirm, so the
        // resume fails and no thread is adopted.
        damaged.within_limit = true;
        damaged.bytes = 40;
        ASSERT_TRUE(f.frames.try_send(damaged));
        poll_codex_session(f.s());
        EXPECT_TRUE(f.take_written().empty());
        EXPECT_FALSE(f.s().pending_requests.contains(resume));
        EXPECT_FALSE(f.s().busy);
        EXPECT_FALSE(f.s().thread_id);
    }
}

// Every approval still waiting is refused, in the order the provider asked.
TEST(CodexLostFrames, WaitingApprovalsAreRefusedOldestFirst) {
    Turning t;
    // The ids 7, "b" and 3 are neither ascending nor of one type, so sorting them would give
    // another order than the one they came in. The raw literal keeps the quotes that make b a JSON
    // string.
    for (const char* id : {"7", R"("b")", "3"})
        t.feed_and_poll(std::string(R"({"id":)") + id +
                        R"(,"method":"item/commandExecution/requestApproval","params":{"threadId":"t1","turnId":"u1"}})");
    ASSERT_EQ(t.s().pending_server_requests.size(), 3u);
    t.lose(notification("turn/plan/updated"));
    auto written = t.written_text();
    // Three refusals and then the interrupt: the approvals are settled before the provider is
    // asked to stop the turn.
    ASSERT_EQ(written.size(), 4u);
    const std::string refusal =
        R"({"error":{"code":-32603,"message":"Quarryden lost this turn's protocol state and cannot decide this request"},"id":)";
    EXPECT_EQ(written[0], refusal + R"(7,"jsonrpc":"2.0"})");
    EXPECT_EQ(written[1], refusal + R"("b","jsonrpc":"2.0"})");
    EXPECT_EQ(written[2], refusal + R"(3,"jsonrpc":"2.0"})");
    EXPECT_NE(written[3].find(R"("method":"turn/interrupt")"), std::string::npos) << written[3];
    EXPECT_TRUE(t.s().pending_server_requests.empty());
    EXPECT_EQ(t.s().lost_frame_notice,
              "A frame was lost while a turn was running. Quarryden asked the provider to stop that turn and is "
              "waiting for it to confirm; no new turn can be sent until then, or press Stop.");
}

// The id and the arguments go in as raw JSON, so a text id needs its own quotes. The call id and
// the tool name are put between quotes here.
std::string tool_call(std::string_view id, std::string_view call, std::string_view tool, std::string_view args) {
    return R"({"id":)" + std::string(id) + R"(,"method":"item/tool/call","params":{"threadId":"t1","turnId":"u1","callId":")" +
           std::string(call) + R"(","tool":")" + std::string(tool) + R"(","arguments":)" + std::string(args) + "}}";
}

TEST(CodexToolCalls, QueuedRefusedAndReplayed) {
    Turning t;
    ASSERT_FALSE(t.s().dynamic_tools.empty());
    // The name is taken from the tools that the session offers, so the test does not depend on
    // what the catalogue holds.
    const std::string tool = t.s().dynamic_tools.front().find("name")->as_string();
    t.feed_and_poll(tool_call("1", "c1", tool, R"({"a":1})"));
    ASSERT_EQ(t.s().tool_call_queue.size(), 1u);
    // A queued call gets no answer until the tool has run; the refusals below are written at once.
    EXPECT_TRUE(t.written_text().empty());

    struct Refused {
        std::string_view name;
        std::string frame;
        std::string_view message;
    };
    // The first case repeats call c1 with equal arguments under the new request id 2. With no
    // stored result yet it cannot be replayed, so it is refused as pending.
    const Refused refusals[] = {
        {"the same call id while queued", tool_call("2", "c1", tool, R"({"a":1})"), "Tool already pending or queue full"},
        {"an empty call id", tool_call("3", "", tool, "{}"), "Tool not granted or session tool budget exceeded"},
        {"a tool not offered", tool_call("4", "c4", "no_such_tool", "{}"),
         "Tool not granted or session tool budget exceeded"},
    };
    for (const auto& with : refusals) {
        SCOPED_TRACE(with.name);
        t.feed_and_poll(with.frame);
        auto written = t.written_text();
        ASSERT_EQ(written.size(), 1u);
        EXPECT_NE(written[0].find(with.message), std::string::npos) << written[0];
        // JSON-RPC defines -32602 as invalid params; the three refusals share it and differ in
        // their text.
        EXPECT_NE(written[0].find("-32602"), std::string::npos);
    }
    EXPECT_EQ(t.s().tool_call_queue.size(), 1u);

    // The call is copied before it is taken off the queue, because a reference to the front would
    // dangle after pop_front.
    const CodexToolCall call = t.s().tool_call_queue.front();
    t.s().tool_call_queue.pop_front();
    ASSERT_TRUE(reply_codex_dynamic_tool_call(t.s(), call, json::Value("done")));
    // The result is sent as JSON text inside a text item, so the string "done" arrives with its
    // own quotes escaped. The failure further down is a plain std::string and arrives unquoted,
    // with success false.
    EXPECT_EQ(t.written_text(), std::vector<std::string>{
                                    R"({"id":1,"result":{"contentItems":[{"text":"\"done\"","type":"inputText"}],"success":true}})"});
    // The same call again gets the stored result; other arguments conflict.
    t.feed_and_poll(tool_call("5", "c1", tool, R"({"a":1})"));
    // The stored result goes out under the new request id 5, and the tool is not queued a second
    // time.
    EXPECT_EQ(t.written_text(), std::vector<std::string>{
                                    R"({"id":5,"result":{"contentItems":[{"text":"\"done\"","type":"inputText"}],"success":true}})"});
    t.feed_and_poll(tool_call("6", "c1", tool, R"({"a":2})"));
    // Call c1 was answered for the arguments {"a":1}; {"a":2} under the same call id matches
    // neither a new call nor a replay.
    EXPECT_EQ(t.written_text(),
              std::vector<std::string>{R"({"error":{"code":-32602,"message":"Conflicting tool replay"},"id":6})"});
    EXPECT_TRUE(t.s().tool_call_queue.empty());
    t.feed_and_poll(tool_call("8", "c1", tool, R"({"a":1})"));
    EXPECT_EQ(t.written_text(), std::vector<std::string>{
                                    R"({"id":8,"result":{"contentItems":[{"text":"\"done\"","type":"inputText"}],"success":true}})"})
        << "the stored receipt outlives the conflict";

    t.feed_and_poll(tool_call("7", "c7", tool, "{}"));
    ASSERT_EQ(t.s().tool_call_queue.size(), 1u);
    ASSERT_TRUE(reply_codex_dynamic_tool_call(t.s(), t.s().tool_call_queue.front(), std::string("it failed")));
    EXPECT_EQ(t.written_text(), std::vector<std::string>{
                                    R"({"id":7,"result":{"contentItems":[{"text":"it failed","type":"inputText"}],"success":false}})"});
    // The turn's end drops what is still queued.
    t.feed_and_poll(tool_call("8", "c8", tool, "{}"));
    t.feed_and_poll(R"({"method":"turn/completed","params":{"threadId":"t1","turn":{"id":"u1","status":"completed"}}})");
    EXPECT_TRUE(t.s().tool_call_queue.empty());
}

// Queued calls are dropped by any turn's end that finds no turn busy, and
// kept while one is.
TEST(CodexToolCalls, AnotherTurnsEndDropsTheQueueOnlyWhenNoTurnIsBusy) {
    for (const bool busy : {true, false}) {
        SCOPED_TRACE(busy ? "busy" : "not busy");
        Turning t;
        const std::string tool = t.s().dynamic_tools.front().find("name")->as_string();
        t.feed_and_poll(tool_call("1", "c1", tool, "{}"));
        ASSERT_EQ(t.s().tool_call_queue.size(), 1u);
        // The field is set directly, which leaves u1 as the turn id while the session is no longer
        // busy.
        t.s().busy = busy;  // a failed turn/start reply clears it
        t.feed_and_poll(R"({"method":"turn/completed","params":{"threadId":"t1","turn":{"id":"u0","status":"completed"}}})");
        // The end is that of u0, not of u1. The call survives while the session is busy and is
        // dropped otherwise, as nothing would be left to answer it for.
        EXPECT_EQ(t.s().tool_call_queue.size(), busy ? 1u : 0u);
        EXPECT_EQ(t.s().turn_id, std::optional<std::string>("u1")) << "another turn's end leaves the turn";
        EXPECT_TRUE(t.written_text().empty()) << "dropped calls get no reply";
    }
}

TEST(CodexServerRequests, ARequestOfAnotherThreadOrTurnIsRefused) {
    struct Case {
        std::string_view name;
        std::string frame;
    };
    // The piece starts right after the id, so it can be joined to a text id as well as to the
    // numbers used further down.
    const std::string approval = R"(,"method":"item/commandExecution/requestApproval","params":)";
    const Case cases[] = {
        {"another thread", R"({"id":"r1")" + approval + R"({"threadId":"t2","turnId":"u1"}})"},
        {"another turn", R"({"id":"r1")" + approval + R"({"threadId":"t1","turnId":"u2"}})"},
        {"no turn id", R"({"id":"r1")" + approval + R"({"threadId":"t1"}})"},
        {"a turn id of digits, not text", R"({"id":"r1")" + approval + R"({"threadId":"t1","turnId":1}})"},
        {"a tool call of another turn",
         R"({"id":"r1","method":"item/tool/call","params":{"threadId":"t1","turnId":"u2","callId":"c1","tool":"x"}})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Turning t;
        // The session's turn id becomes the text "1", so a comparison that converted the number 1
        // to text would let the request through. It must still be refused.
        if (c.name == "a turn id of digits, not text") t.s().turn_id = "1";
        t.feed_and_poll(c.frame);
        EXPECT_EQ(t.written_text(),
                  std::vector<std::string>{
                      R"({"error":{"code":-32602,"message":"Request does not match active thread and turn"},"id":"r1"})"});
        // A refused request leaves no trace in the session: no waiting entry, no queued call, no
        // transcript line and no error.
        EXPECT_TRUE(t.s().pending_server_requests.empty());
        EXPECT_TRUE(t.s().tool_call_queue.empty());
        EXPECT_TRUE(take_codex_transcript_entries(t.s()).empty());
        EXPECT_TRUE(t.s().last_error.empty());
    }

    // Thirty-two approvals wait; the thirty-third is an unsupported request.
    Turning full;
    // The ids run from 100 to 131 for the approvals that fit; 132 is the one turned away. JSON-RPC
    // defines its code -32601 as method not found.
    for (int i = 0; i < 33; ++i)
        full.feed_and_poll(R"({"id":)" + std::to_string(100 + i) + approval + R"({"threadId":"t1","turnId":"u1"}})");
    EXPECT_EQ(full.s().pending_server_requests.size(), 32u);
    EXPECT_EQ(full.written_text(),
              std::vector<std::string>{
                  R"({"error":{"code":-32601,"message":"This request type is not supported by Quarryden"},"id":132})"});
    EXPECT_EQ(full.s().last_error, "Unsupported provider request: item/commandExecution/requestApproval. Use terminal "
                                   "mode for this workflow.");
    const auto entries = take_codex_transcript_entries(full.s());
    // The request that was turned away adds no transcript entry; it shows up in last_error
    // instead.
    ASSERT_EQ(entries.size(), 32u);
    EXPECT_EQ(std::get<event::ApprovalRequested>(entries.front().event).request_id, "100");

    // Without a running turn every method is refused the same way.
    test::FakeCodex idle;
    idle.make_threaded();
    // The thread matches but no turn is running. The turn is checked before the method, or else
    // this unknown method would get the unsupported reply that account/login gets during a turn.
    idle.feed_and_poll(R"({"id":4,"method":"some/other","params":{"threadId":"t1","turnId":"u1"}})");
    auto written = idle.take_written();
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(json::write_compact(written[0]),
              R"({"error":{"code":-32602,"message":"Request does not match active thread and turn"},"id":4})");
}

// Approvals and questions wait with their id and params as received; the entry
// shows the id as JSON text and the method's title, stamped with the turn.
TEST(CodexServerRequests, QueuedRequestsKeepTheirIdAndShowTheirTitle) {
    struct Case {
        std::string_view id;
        std::string_view method;
        std::string_view title;
        // Showing the id as JSON text keeps the quotes of a string, so the number 7 and the text
        // "7" would look different.
        std::string_view shown_id;
        bool question;
    };
    const Case cases[] = {
        {R"("a1")", "item/commandExecution/requestApproval", "Run a command", R"("a1")", false},
        {"7", "item/fileChange/requestApproval", "Change files", "7", false},
        {R"("q")", "item/tool/requestUserInput", "Answer provider questions", R"("q")", true},
    };
    Turning t;
    // Transcript entries are stamped with the session's own sequence number for the turn, not with
    // the provider's id u1.
    const std::uint64_t seq = t.s().current_turn->seq;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.method);
        t.feed_and_poll(R"({"id":)" + std::string(c.id) + R"(,"method":")" + std::string(c.method) +
                        R"(","params":{"threadId":"t1","turnId":"u1","extra":[1,{"k":"v"}]}})");
        EXPECT_TRUE(t.written_text().empty()) << "no reply until answered";
        const auto entries = take_codex_transcript_entries(t.s());
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(std::get<event::ApprovalRequested>(entries[0].event),
                  (event::ApprovalRequested{std::string(c.shown_id), std::string(c.title), c.question}));
        EXPECT_EQ(entries[0].turn, std::optional<std::uint64_t>(seq));
        // New requests are added at the end, so the one just fed is the last.
        const CodexServerRequest& kept = t.s().pending_server_requests.back();
        EXPECT_EQ(kept.method, c.method);
        EXPECT_EQ(json::write_compact(kept.id), c.id);
        // The writer puts keys in alphabetical order, so "extra" comes first although it was
        // received last. The nested values are unchanged.
        EXPECT_EQ(json::write_compact(kept.params), R"({"extra":[1,{"k":"v"}],"threadId":"t1","turnId":"u1"})");
    }
    EXPECT_EQ(t.s().pending_server_requests.size(), 3u);
    EXPECT_TRUE(t.s().last_error.empty());

    // A string id is echoed as a string in the answer and in every refusal.
    ASSERT_TRUE(answer_codex_approval_request(t.s(), json::Value("a1"), CodexApprovalChoice::Decline));
    EXPECT_EQ(t.written_text(), std::vector<std::string>{R"({"id":"a1","result":{"decision":"decline"}})"});
    t.feed_and_poll(R"({"id":"x","method":"item/tool/call","params":{"threadId":"t1","turnId":"u1","callId":"c","tool":"nope"}})");
    t.feed_and_poll(R"({"id":"y","method":"account/login","params":{"threadId":"t1","turnId":"u1"}})");
    EXPECT_EQ(t.written_text(),
              (std::vector<std::string>{
                  R"({"error":{"code":-32602,"message":"Tool not granted or session tool budget exceeded"},"id":"x"})",
                  R"({"error":{"code":-32601,"message":"This request type is not supported by Quarryden"},"id":"y"})"}));
    EXPECT_EQ(t.s().last_error, "Unsupported provider request: account/login. Use terminal mode for this workflow.");
    // Three requests waited and one was answered, which leaves two; the two refused ones were
    // never added.
    EXPECT_EQ(t.s().pending_server_requests.size(), 2u) << "refusals leave the queues";
    EXPECT_TRUE(t.s().tool_call_queue.empty());
}

// Sixteen calls may wait; at 512 receipts the session takes no more calls,
// not even a replay of an answered one.
TEST(CodexToolCalls, TheQueueAndTheReceiptBudgetAreBounded) {
    Turning t;
    const std::string tool = t.s().dynamic_tools.front().find("name")->as_string();
    // Request ids 1 to 16 go with call ids c0 to c15; the ids must differ, as a repeated call
    // would be refused for that reason and not for a full queue.
    for (int i = 0; i < 16; ++i) t.feed_and_poll(tool_call(std::to_string(i + 1), "c" + std::to_string(i), tool, "{}"));
    EXPECT_TRUE(t.written_text().empty());
    ASSERT_EQ(t.s().tool_call_queue.size(), 16u);
    t.feed_and_poll(tool_call("17", "c16", tool, "{}"));
    EXPECT_EQ(t.written_text(),
              std::vector<std::string>{R"({"error":{"code":-32602,"message":"Tool already pending or queue full"},"id":17})"});
    EXPECT_EQ(t.s().tool_call_queue.size(), 16u);

    // A call without arguments waits with null arguments.
    t.s().tool_call_queue.clear();
    // The frame is built by hand because the helper always writes an arguments member.
    t.feed_and_poll(R"({"id":18,"method":"item/tool/call","params":{"threadId":"t1","turnId":"u1","callId":"bare","tool":")" +
                    tool + R"("}})");
    ASSERT_EQ(t.s().tool_call_queue.size(), 1u);
    EXPECT_TRUE(t.s().tool_call_queue.front().arguments.is_null());
    EXPECT_EQ(json::write_compact(t.s().tool_call_queue.front().request_id), "18");
    t.s().tool_call_queue.clear();

    // With 511 planted receipts there is room for one more call. Answering it stores receipt 512,
    // and from then on the budget is used up.
    for (int i = 0; i < 511; ++i)
        t.s().tool_receipts["r" + std::to_string(i)] = CodexToolReceipt{tool, json::Value(), json::Value("old")};
    t.feed_and_poll(tool_call("19", "last", tool, "{}"));
    ASSERT_EQ(t.s().tool_call_queue.size(), 1u) << "the 512th call is still taken";
    ASSERT_TRUE(reply_codex_dynamic_tool_call(t.s(), t.s().tool_call_queue.front(), json::Value("done")));
    t.s().tool_call_queue.clear();
    // The reply to that last call is drained here so that the comparison below sees just the two
    // refusals.
    t.written_text();
    ASSERT_EQ(t.s().tool_receipts.size(), 512u);
    const std::string budget = R"({"error":{"code":-32602,"message":"Tool not granted or session tool budget exceeded"},"id":)";
    t.feed_and_poll(tool_call("20", "fresh", tool, "{}"));
    // Call "last" has a stored result and equal arguments, so it would be replayed if the receipts
    // were looked up first. The budget is checked before that, so it is refused like the fresh
    // call.
    t.feed_and_poll(tool_call("21", "last", tool, "{}"));
    EXPECT_EQ(t.written_text(), (std::vector<std::string>{budget + "20}", budget + "21}"}));
    EXPECT_TRUE(t.s().tool_call_queue.empty());
    EXPECT_EQ(t.s().tool_receipts.size(), 512u);
}

}  // namespace
}  // namespace vantoril::agents
