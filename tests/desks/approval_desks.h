#pragma once
// Agent desks on a board of two workspaces, run frame by frame, that start a
// real provider CLI, send it the approval probe and answer its card; and the
// Codex and Claude Code homes that point it at a scripted model on loopback.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "agents/claude/claude_cli_support.h"
#include "support/agent_frame.h"
#include "support/approval_model_server.h"
#include "desks/agent_approvals.h"
#include "desks/agent_sessions.h"
#include "desks/conversation_sessions.h"
#include "desks/conversation_status.h"
#include "support/peers.h"
#include "support/run_program.h"
#include "support/two_workspaces.h"
#include "support/wait.h"
#include "support/workspace_editor_fixture.h"

namespace vantoril::window::approval_fixture {

namespace fs = std::filesystem;
using providers::ProviderCli;

using vantoril::test::npm_bin;

struct Desks {
    vantoril::test::TempDir project;
    test::EditorWorld world;
    DeskBoard board;
    AgentDeskRecords records;
    std::array<std::optional<providers::Command>, 5> clis;

    Desks() { world.settings = test::two_workspaces(project.path()); }
    WorkspaceEditor editor() {
        world.agents = board.agent_facts();
        return world.editor();
    }
    void upkeep() {
        WorkspaceEditor e = editor();
        vantoril::test::agent_frame(board, records, e, {clis, false});
    }
    template <class Done>
    bool frames_until(Done done) {
        return vantoril::test::wait_until([&] {
            upkeep();
            return done();
        }, std::chrono::seconds(30), std::chrono::milliseconds(20));
    }
    // The npm peers' Claude Code CLI as the located one.
    void use_npm_claude() {
        clis[static_cast<std::size_t>(ProviderCli::ClaudeCode)] =
            providers::Command{(npm_bin / "claude").string(), {}};
    }
    // Starts the first agent and waits until it is ready; its session, or none.
    AgentSession* start_ready(ProviderCli provider) {
        WorkspaceEditor e = editor();
        auto started = start_structured_agent(board, records, e, {clis, false}, provider, 0, 0, std::nullopt);
        EXPECT_TRUE(started) << started.error();
        if (!started) return nullptr;
        AgentSession& session = board.agents.at(0);
        if (!frames_until([&] { return agent_status_label(session) == "Ready"; })) {
            ADD_FAILURE() << agent_status_label(session) << " " << agent_session_setup_error(session).value_or("");
            return nullptr;
        }
        return &session;
    }
    // Starts the agent, sends the probe and waits for its first card.
    std::optional<ApprovalCard> ask(ProviderCli provider) {
        AgentSession* ready = start_ready(provider);
        if (!ready) return std::nullopt;
        AgentSession& session = *ready;
        EXPECT_TRUE(submit_agent_instruction(session, "Run the approval probe").ok());
        if (!frames_until([&] { return !pending_approval_cards(session).empty(); })) {
            std::string rows;
            for (const auto& row : session.state->console.rows) rows += row.name + ": " + row.output + "\n";
            ADD_FAILURE() << "no card; rows\n" << rows << agent_session_setup_error(session).value_or("");
            return std::nullopt;
        }
        return pending_approval_cards(session).front();
    }
    // Clicks the button labelled `label`, then waits for the turn to end.
    void answer(const ApprovalCard& card, std::string_view label) {
        auto button = std::find_if(card.buttons.begin(), card.buttons.end(),
                                   [&](const ApprovalButton& b) { return b.label == label; });
        std::string labels;
        for (const auto& b : card.buttons) labels += b.label + "; ";
        ASSERT_NE(button, card.buttons.end()) << label << " among " << labels;
        const ApprovalAnswer answer = answer_from_card(card, *button);

        // A card of an earlier process of the same agent never answers, even
        // with the same id and fingerprint.
        ApprovalAnswer earlier = answer;
        earlier.agent.generation -= 1;
        EXPECT_EQ(answer_agent_request(board.agents, earlier).error(), kStaleApproval);

        ASSERT_TRUE(answer_agent_request(board.agents, answer).ok());
        EXPECT_EQ(answer_agent_request(board.agents, answer).error(), kStaleApproval);
        AgentSession& session = board.agents.at(0);
        ASSERT_TRUE(frames_until([&] { return session.state->console.last_turn_note.has_value(); }))
            << agent_session_setup_error(session).value_or("");
        EXPECT_TRUE(pending_approval_cards(session).empty());
    }
};

// An empty home that the Claude Code CLI, run offline, takes for its own while
// `model` serves it.
struct OfflineClaudeHome {
    vantoril::test::TempDir home;
    vantoril::test::ScopedEnv env;
    explicit OfflineClaudeHome(const vantoril::test::ToolCallModelServer& model)
        : OfflineClaudeHome("http://" + model.address()) {}
    explicit OfflineClaudeHome(const std::string& base_url) {
        vantoril::test::set_offline_claude_env(env, home.path(), base_url);
    }
};

// Desks whose Claude Code is the npm peers' CLI, in such a home.
struct ClaudeDesks : OfflineClaudeHome, Desks {
    explicit ClaudeDesks(const vantoril::test::ToolCallModelServer& model) : OfflineClaudeHome(model) {
        use_npm_claude();
    }
};

inline void write_codex_home(const fs::path& home, const std::string& address) {
    fs::create_directories(home / "codex");
    std::ofstream(home / "codex" / "config.toml")
        << "model = \"mock-model\"\nmodel_provider = \"mock_provider\"\n\n[model_providers.mock_provider]\n"
           "name = \"Mock\"\nbase_url = \"http://"
        << address << "/v1\"\nwire_api = \"responses\"\nrequest_max_retries = 0\nstream_max_retries = 0\n";
}

}  // namespace vantoril::window::approval_fixture
