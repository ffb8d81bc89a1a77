// What the tool handlers read of the window's desks.
#include <gtest/gtest.h>

#include <memory>

#include "agents/claude/claude_conversation.h"
#include "desks/agent_client.h"
#include "desks/agent_sessions.h"
#include "desks/desk_board.h"
#include "desks/desk_tool_host.h"

namespace vantoril::window {
namespace {

using tools::handlers::DeskSession;

// A manager stops and interrupts a Claude Code agent as it does an ACP one.
TEST(DeskToolHost, AClaudeCodeDeskIsAnAcpSessionAndAStoppedOneIsMarked) {
    DeskBoard board;
    for (const char* name : {"Writer", "Idle"}) {
        AgentSession desk;
        desk.facts.name = name;
        desk.state = std::make_unique<AgentSessionState>();
        if (std::string_view(name) == "Writer") desk.state->client = make_claude_client(agents::ClaudeConversation{});
        board.agents.push_back(std::move(desk));
    }
    board.agents[1].facts.exited = true;
    DeskToolHost host(board, nullptr, nullptr, false);
    const auto desks = host.desks();
    ASSERT_EQ(desks.size(), 2u);
    EXPECT_EQ(desks[0].session, DeskSession::Acp);
    EXPECT_FALSE(desks[0].stopped);
    EXPECT_EQ(desks[1].session, DeskSession::None) << "no client yet";
    EXPECT_TRUE(desks[1].stopped);
}

}  // namespace
}  // namespace vantoril::window
