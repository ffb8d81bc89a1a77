// How the ACP client tells a full outgoing queue from a closed one, and an
// empty incoming queue from a closed one: over in-memory channels and against
// the scripted agent.
#include <gtest/gtest.h>

#include "acp_scripted_agent.h"
#include "json/text_reader.h"
#include "support/json_text.h"

namespace vantoril::agents::scripted {
namespace {

using providers::Channel;
using providers::ProviderFrame;

struct Channels {
    Channel<json::Value>::Receiver written;
    Channel<ProviderFrame>::Sender agent;
    AcpConversation c;

    explicit Channels(std::size_t out_places = 32) {
        auto [out_tx, out_rx] = Channel<json::Value>::make(out_places);
        auto [in_tx, in_rx] = Channel<ProviderFrame>::make(64);
        written = std::move(out_rx);
        agent = std::move(in_tx);
        auto started = start_acp_conversation_with(providers::ProviderProcess::over_channels(std::move(out_tx), std::move(in_rx)),
                                                   "/project", AcpProvider::OpenCode, {});
        EXPECT_TRUE(started.ok());
        c = std::move(*started);
        while (written.try_receive()) {
        }
    }
};

TEST(AcpScriptedChannel, SendNamesAFullOrAClosedQueueAndUsesNoId) {
    struct Case {
        const char* name;
        bool close_receiver;
        const char* text;
    };
    const Case cases[] = {
        {"full", false, "Provider command not queued: sending on a full channel"},
        {"closed", true, "Provider command not queued: sending on a closed channel"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        Channels h(1);
        ASSERT_TRUE(send_acp_frame(h.c, test::parse_json(R"({"jsonrpc":"2.0","method":"fill"})")).ok());
        if (k.close_receiver) h.written.close();
        std::uint64_t next = h.c.next_request_id;
        auto pending = h.c.pending_requests.size();  // initialize
        auto sent = send_acp_request(h.c, "session/load", test::parse_json(R"({"sessionId":"s"})"),
                                     PendingRequest::of(PendingRequest::Kind::LoadSession));
        EXPECT_EQ(sent.error(), k.text);
        EXPECT_EQ(h.c.next_request_id, next);
        EXPECT_EQ(h.c.pending_requests.size(), pending);
        EXPECT_EQ(h.c.process.pending_resume_id->load(), 0u);
    }
}

TEST(AcpScriptedChannel, IncomingQueueClosedWithoutALastFrameEndsTheStream) {
    Channels h;
    h.agent.send(test::parse_json(R"({"jsonrpc":"2.0","id":1,"result":{"protocolVersion":1}})"));
    h.agent.reset();
    run_acp_conversation(h.c);
    auto entries = h.c.display.entries.take();
    ASSERT_EQ(entries.size(), 2u);  // Ready first: queued frames come before the end
    EXPECT_EQ(event_tag(entries[0].event), 0);
    EXPECT_EQ(entries[1].event, ConversationEvent(event::StreamClosed{"Provider protocol stream ended"}));
    EXPECT_EQ(h.c.display.last_error, "Provider protocol stream ended");
    EXPECT_TRUE(h.c.process.exited);
    EXPECT_FALSE(h.c.initialized);
    run_acp_conversation(h.c);
    EXPECT_TRUE(h.c.display.entries.empty());

    // After Stop the same end is silent.
    Channels stopped;
    stop_acp_session(stopped.c);
    stopped.agent.reset();
    run_acp_conversation(stopped.c);
    EXPECT_TRUE(stopped.c.display.entries.empty());
    EXPECT_EQ(stopped.c.display.last_error, "");
}

// Sends until the client refuses, pausing between sends, for at most a minute;
// the refusal, or "" when none came.
std::string first_refusal(AcpConversation& c, const json::Value& message, std::chrono::milliseconds pause) {
    std::string refusal;
    test::wait_until(
        [&] {
            auto sent = send_acp_frame(c, message);
            if (!sent) refusal = sent.error();
            return !sent;
        },
        std::chrono::seconds(60), pause);
    return refusal;
}

// Whether the process has ended: a zombie not reaped yet, or gone.
bool process_ended(pid_t pid) {
    const std::string stat = test::read_proc_file("/proc/" + std::to_string(pid) + "/stat");
    const auto name_end = stat.rfind(')');
    return name_end == std::string::npos || stat.compare(name_end, 3, ") Z") == 0;
}

TEST(AcpScriptedChannel, AgentThatStopsReadingFillsTheQueue) {
    Agent agent;
    if (!agent.start("deaf")) return;  // failure or skip recorded
    AcpConversation& c = *agent.conversation;
    // The pipe takes some of these; the writer then waits and the queue fills.
    json::Value pad = test::parse_json(R"({"jsonrpc":"2.0","method":"_vantoril/pad","params":{"pad":")" + std::string(60000, 'p') +
                            "\"}}");
    EXPECT_EQ(first_refusal(c, pad, std::chrono::milliseconds(0)),
              "Provider command not queued: sending on a full channel");
    run_acp_conversation(c);
    EXPECT_FALSE(c.process.exited);
}

TEST(AcpScriptedChannel, AgentThatExitedClosesTheQueue) {
    Agent agent;
    if (!agent.start("crash-at-start")) return;  // failure or skip recorded
    AcpConversation& c = *agent.conversation;
    // Without a poll the conversation does not know yet; the writer finds the
    // pipe broken on its next write and leaves.
    ASSERT_TRUE(c.process.child.has_value());
    ASSERT_TRUE(test::wait_until([&] { return process_ended(c.process.child->pid()); }, std::chrono::seconds(60)));
    EXPECT_EQ(first_refusal(c, test::parse_json(R"({"jsonrpc":"2.0","method":"_vantoril/ping"})"), std::chrono::milliseconds(10)),
              "Provider command not queued: sending on a closed channel");
    ASSERT_TRUE(poll_until(c, [&] { return c.process.exited; }));
    EXPECT_EQ(send_acp_frame(c, test::parse_json(R"({"jsonrpc":"2.0","method":"_vantoril/ping"})")).error(),
              "Provider process has exited");
}

}  // namespace
}  // namespace vantoril::agents::scripted
