#pragma once
// Starts the ACP client against the scripted Node agent of tests/node/acp and
// drives its poll with bounded waits.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "agents/acp/acp_conversation.h"
#include "support/peers.h"
#include "support/run_program.h"
#include "support/wait.h"

namespace vantoril::agents::scripted {

inline constexpr std::string_view secret = "scripted-secret-4f2a";

inline std::string node_modules() { return test::npm_modules(); }
inline std::string agent_script() { return std::string(VANTORIL_SOURCE_DIR) + "/tests/node/acp/scripted_agent.mjs"; }

// The node that runs the scripted agent, once the ACP SDK is there; none (with the
// test's failure or skip recorded) when either is missing.
inline std::optional<std::string> require_agent_node() {
    if (!test::require_peer(node_modules() + "/@agentclientprotocol/sdk/package.json")) return std::nullopt;
    return test::require_peer("node", test::PeerSource::System);
}

// The launch of the scripted agent in one scenario; none as for require_agent_node.
inline std::optional<providers::Command> agent_command(const std::string& scenario) {
    auto node = require_agent_node();
    if (!node) return std::nullopt;
    return providers::Command{*node, {agent_script(), node_modules(), scenario}};
}

// Polls until `done` holds; gives up after a minute of real time.
template <class Done>
bool poll_until(AcpConversation& c, Done done) {
    return test::wait_until([&] {
        run_acp_conversation(c);
        return done();
    }, std::chrono::seconds(60), std::chrono::milliseconds(10));
}

inline std::string diagnostics(const AcpConversation& c) {
    return "last_error: " + c.display.last_error + "\nstderr: " + read_acp_provider_stderr(c);
}

inline std::vector<ConversationEvent> events_of(AcpConversation& c) {
    std::vector<ConversationEvent> out;
    for (auto& entry : c.display.entries.take()) out.push_back(std::move(entry.event));
    return out;
}

template <class Event>
std::vector<Event> only(const std::vector<ConversationEvent>& events) {
    std::vector<Event> out;
    for (const auto& e : events)
        if (const auto* wanted = std::get_if<Event>(&e)) out.push_back(*wanted);
    return out;
}

// A running scripted agent whose conversation has the secret in its launch environment.
struct Agent {
    test::TempDir project;
    std::optional<AcpConversation> conversation;

    // False (with a skip or failure recorded) when the agent cannot run.
    bool start(const std::string& scenario) {
        auto command = agent_command(scenario);
        if (!command) return false;
        auto started = start_acp_conversation(*command, project.path(), AcpProvider::OpenCode,
                                              {{"VANTORIL_SCRIPTED_SECRET", std::string(secret)}});
        EXPECT_TRUE(started.ok()) << started.error();
        if (!started.ok()) return false;
        conversation.emplace(std::move(*started));
        return true;
    }
    // Initialised with an open session; the entries so far are dropped.
    bool open_session() {
        AcpConversation& c = *conversation;
        bool ready = poll_until(c, [&] { return c.initialized || c.process.exited; });
        EXPECT_TRUE(ready && c.initialized) << diagnostics(c);
        if (!c.initialized) return false;
        auto created = create_acp_session(c);
        EXPECT_TRUE(created.ok()) << created.error();
        bool opened = poll_until(c, [&] { return (c.session_id && !c.busy) || c.process.exited; });
        EXPECT_TRUE(opened && c.session_id) << diagnostics(c);
        c.display.entries.take();
        return c.session_id.has_value();
    }
    // Sends a prompt and polls until its turn has ended.
    bool run_turn(const std::string& text) {
        AcpConversation& c = *conversation;
        auto sent = send_acp_prompt_text(c, text);
        EXPECT_TRUE(sent.ok()) << sent.error();
        if (!sent.ok()) return false;
        bool ended = poll_until(c, [&] { return !c.active_turn || c.process.exited; });
        EXPECT_TRUE(ended && !c.active_turn) << text << "\n" << diagnostics(c);
        return ended && !c.active_turn;
    }
    ~Agent() {
        if (conversation) stop_acp_session(*conversation);
    }
};

}  // namespace vantoril::agents::scripted
