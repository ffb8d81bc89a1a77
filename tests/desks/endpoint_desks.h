/*
 * Puts a hand-made agent session on a board together with a real, running tool endpoint, and
 * returns what a client needs to reach it. The endpoint is moved into the session's state and the
 * session into the board, so the board's entry owns both.
 */
#pragma once
// A desk in its workspace's room with a provider session and a loopback tool
// endpoint of its own, as an agent's CLI reaches it.
#include <cstdint>
#include <string>
#include <gtest/gtest.h>
#include "desks/agent_sessions.h"
#include "desks/desk_board.h"
#include "tools/local_tool_endpoint.h"

namespace vantoril::window {

struct DeskEndpoint {
    std::string address, token;
};

struct EndpointDesk {
    std::string name;
    std::uint64_t agent = 0, handle = 0, workspace = 10, room = 11;
    bool busy = false, edits_allowed = false;
};

inline DeskEndpoint add_endpoint_desk(DeskBoard& board, const EndpointDesk& d) {
    AgentSession desk;
    desk.facts.name = d.name;
    desk.facts.agent_id = d.agent;
    desk.facts.generation = 1;
    desk.facts.live_handle = d.handle;
    desk.facts.workspace_id = storage::WorkspaceId{d.workspace};
    desk.facts.room_id = storage::GroupId{d.room};
    desk.facts.has_protocol_session = true;
    desk.facts.handshake_done = true;
    desk.facts.busy = d.busy;
    desk.facts.edits_allowed = d.edits_allowed;
    // Derived from the agent id, so agent 7 gets "thread-7" and desks with different ids get
    // different sessions.
    desk.facts.provider_session_id = "thread-" + std::to_string(d.agent);
    desk.facts.has_provider_session_id = true;
    desk.state = std::make_unique<AgentSessionState>();
    // The start call fills this list, and the loop at the end reads the address and token back
    // from it.
    tools::EnvironmentList variables;
    auto endpoint = tools::start_local_tool_endpoint(variables);
    EXPECT_TRUE(endpoint) << endpoint.error();
    desk.state->tool_endpoint.emplace(std::move(*endpoint));
    board.agents.push_back(std::move(desk));
    DeskEndpoint e;
    // A variable missing from the list leaves its field empty.
    for (const auto& [key, value] : variables) {
        if (key == "BRINMARSH_QUARRYDEN_ENDPOINT") e.address = value;
        if (key == "BRINMARSH_QUARRYDEN_TOKEN") e.token = value;
    }
    return e;
}

}  // namespace vantoril::window
