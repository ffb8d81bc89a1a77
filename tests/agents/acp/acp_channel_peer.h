// An ACP conversation over in-memory channels whose agent is the test: frames
// go in, written messages come out.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agents/acp/acp_conversation.h"
#include "json/writer.h"
#include "support/json_text.h"

namespace vantoril::agents::testing {

struct AcpChannelPeer {
    providers::Channel<json::Value>::Receiver written;
    providers::Channel<providers::ProviderFrame>::Sender agent;
    AcpConversation c;

    explicit AcpChannelPeer(AcpProvider provider = AcpProvider::OpenCode, std::vector<std::string> secrets = {},
                            std::size_t out_places = 32, std::size_t in_places = 1024) {
        auto [out_tx, out_rx] = providers::Channel<json::Value>::make(out_places);
        auto [in_tx, in_rx] = providers::Channel<providers::ProviderFrame>::make(in_places);
        written = std::move(out_rx);
        agent = std::move(in_tx);
        auto started = start_acp_conversation_with(
            providers::ProviderProcess::over_channels(std::move(out_tx), std::move(in_rx), std::move(secrets)),
            "/project", provider, {});
        EXPECT_TRUE(started.ok());
        c = std::move(*started);
    }
    // What the conversation wrote to the agent since the last call, compact.
    std::vector<std::string> sent() {
        std::vector<std::string> out;
        while (auto v = written.try_receive()) out.push_back(json::write_compact(*v));
        return out;
    }
    void frame(std::string_view text) {
        ASSERT_TRUE(agent.try_send(vantoril::test::parse_json(text)));
        run_acp_conversation(c);
    }
    // Initialised with a session "s1"; what was written and shown so far is dropped.
    void ready() {
        frame(R"({"jsonrpc":"2.0","id":1,"result":{"protocolVersion":1}})");
        ASSERT_TRUE(create_acp_session(c).ok());
        frame(R"({"jsonrpc":"2.0","id":2,"result":{"sessionId":"s1"}})");
        ASSERT_EQ(c.session_id, std::optional<std::string>("s1"));
        sent();
        c.display.entries.take();
    }
};

}  // namespace vantoril::agents::testing
