// ACP lines the reader had to skip: the agent is never left waiting for an
// answer to a request whose id could be read, and a lost reply completes its
// request as failed.
#include <gtest/gtest.h>

#include "agents/acp/acp_conversation.h"
#include "json/writer.h"
#include "support/json_text.h"

namespace vantoril::agents {
namespace {

using providers::Channel;
using providers::ProviderFrame;

struct Agent {
    Channel<json::Value>::Receiver written;
    Channel<ProviderFrame>::Sender agent;
    AcpConversation c;

    Agent() {
        auto [out_tx, out_rx] = Channel<json::Value>::make(32);
        auto [in_tx, in_rx] = Channel<ProviderFrame>::make(64);
        written = std::move(out_rx);
        agent = std::move(in_tx);
        auto started = start_acp_conversation_with(
            providers::ProviderProcess::over_channels(std::move(out_tx), std::move(in_rx)), "/project",
            AcpProvider::OpenCode, {});
        EXPECT_TRUE(started.ok());
        c = std::move(*started);
        sent();
    }
    std::vector<std::string> sent() {
        std::vector<std::string> out;
        while (auto v = written.try_receive()) out.push_back(json::write_compact(*v));
        return out;
    }
    void lose(providers::DiscardedFrame frame) {
        frame.bytes = 40;
        frame.limit = 33554432;
        frame.within_limit = true;
        frame.complete = true;
        ASSERT_TRUE(agent.try_send(frame));
        run_acp_conversation(c);
    }
};

TEST(AcpLostFrames, ALostRequestIsAnsweredAndNothingIsQueued) {
    struct Case {
        std::string_view name;
        std::optional<std::string> method;
        providers::FrameId id;
        std::string_view reply;
    };
    const Case cases[] = {
        {"a permission request", "session/request_permission", {providers::FrameId::Kind::Number, 12, ""},
         R"({"id":12,"jsonrpc":"2.0","result":{"outcome":{"outcome":"cancelled"}}})"},
        {"another method", "fs/read_text_file", {providers::FrameId::Kind::Text, 0, "w1"}, R"("code":-32700)"},
    };
    for (const auto& with : cases) {
        SCOPED_TRACE(with.name);
        Agent a;
        providers::DiscardedFrame frame;
        frame.method = with.method;
        frame.has_method = true;
        frame.id = with.id;
        a.lose(frame);
        auto sent = a.sent();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_NE(sent[0].find(with.reply), std::string::npos) << sent[0];
        if (with.id.kind == providers::FrameId::Kind::Text) {
            EXPECT_NE(sent[0].find(R"("id":"w1")"), std::string::npos);
        }
        EXPECT_TRUE(a.c.display.pending_permissions.empty());
        EXPECT_FALSE(a.c.display.last_error.empty());
        EXPECT_TRUE(a.c.display.fatal_error.empty());
    }
}

TEST(AcpLostFrames, ALostReplyFailsItsRequest) {
    Agent a;
    ASSERT_FALSE(a.c.pending_requests.empty());  // initialize
    const std::uint64_t id = a.c.pending_requests.begin()->first;
    providers::DiscardedFrame frame;
    frame.id = {providers::FrameId::Kind::Number, id, ""};
    frame.has_result = true;
    a.lose(frame);
    EXPECT_FALSE(a.c.pending_requests.contains(id));
    EXPECT_FALSE(a.c.display.last_error.empty());
    // A reply whose id matches nothing: only the notice.
    frame.id.number = 999;
    a.lose(frame);
    EXPECT_TRUE(a.sent().empty());
}

}  // namespace
}  // namespace vantoril::agents
