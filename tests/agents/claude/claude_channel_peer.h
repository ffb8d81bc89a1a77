// An initialized Claude conversation over in-memory channels, with the session
// "sess-1": the test is its CLI.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "agents/claude/claude_tools.h"
#include "agents/claude/claude_wire.h"
#include "json/writer.h"
#include "support/json_text.h"

namespace vantoril::agents::testing {

struct ClaudeChannelPeer {
    providers::Channel<json::Value>::Receiver written;
    providers::Channel<providers::ProviderFrame>::Sender cli;
    ClaudeConversation c;

    explicit ClaudeChannelPeer(std::size_t written_capacity = 64) {
        auto [out_tx, out_rx] = providers::Channel<json::Value>::make(written_capacity);
        auto [in_tx, in_rx] = providers::Channel<providers::ProviderFrame>::make(1024);
        written = std::move(out_rx);
        cli = std::move(in_tx);
        c.process = providers::ProviderProcess::over_channels(std::move(out_tx), std::move(in_rx), {});
        c.wire.session_identity = "0f8fad5b-d9cb-469f-a165-70867728950e";
        json::Object initialize;
        initialize.set("subtype", "initialize");
        EXPECT_TRUE(send_claude_control_request(c, initialize, {PendingControl::Kind::Initialize, {}}).ok());
        line(R"({"type":"control_response","response":{"subtype":"success","request_id":"quarryden-1","response":{}}})");
        line(R"({"type":"system","subtype":"init","session_id":"sess-1","model":"claude-sonnet-4"})");
        sent();
    }
    // What the conversation wrote to the CLI since the last call, compact.
    std::vector<std::string> sent() {
        std::vector<std::string> out;
        while (auto v = written.try_receive()) out.push_back(json::write_compact(*v));
        return out;
    }
    void line(std::string_view text) {
        cli.send(vantoril::test::parse_json(text));
        run_claude_conversation(c);
    }
    // The CLI asks to run a tool; `extra` are more members of "request".
    void ask_tool(std::string_view id, std::string_view tool, std::string_view input, std::string_view extra = "") {
        line(R"({"type":"control_request","request_id":")" + std::string(id) +
             R"(","request":{"subtype":"can_use_tool","tool_name":")" + std::string(tool) + R"(","input":)" +
             std::string(input) + std::string(extra) + "}}");
    }
};

}  // namespace vantoril::agents::testing
