// Approvals answered through the window's one lookup, against the real Codex
// and Claude Code CLIs with scripted model servers on loopback: the card the
// desk shows, the answer by its button, the agent going on, and stale cards
// (answered, or of an earlier process) refused.
#include "desks/agent_approvals.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "agents/claude/claude_conversation.h"
#include "agents/codex/codex_session.h"
#include "providers/accounts.h"
#include "support/approval_model_server.h"
#include "support/peers.h"
#include "support/run_program.h"
#include "support/wait.h"
#include "support/two_workspaces.h"
#include "desks/agent_sessions.h"
#include "desks/conversation_sessions.h"
#include "desks/conversation_status.h"
#include "support/workspace_editor_fixture.h"

namespace vantoril::window {
namespace {

namespace fs = std::filesystem;
using storage::ProviderKind;

const fs::path npm_bin = fs::path(VANTORIL_SOURCE_DIR "/build/npm") / "node_modules/.bin";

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
        agent_frame_upkeep(board, records, e, {clis, false});
    }
    template <class Done>
    bool frames_until(Done done) {
        return vantoril::test::wait_until([&] {
            upkeep();
            return done();
        }, std::chrono::seconds(30), std::chrono::milliseconds(20));
    }
    // Starts the agent, sends the probe and waits for its first card.
    std::optional<ApprovalCard> ask(ProviderKind provider) {
        WorkspaceEditor e = editor();
        auto started = start_structured_agent(board, records, e, {clis, false}, provider, 0, 0, std::nullopt);
        EXPECT_TRUE(started) << started.error();
        if (!started) return std::nullopt;
        AgentSession& session = board.agents.at(0);
        if (!frames_until([&] { return agent_status_label(session) == "Ready"; })) {
            ADD_FAILURE() << agent_status_label(session) << " " << agent_session_setup_error(session).value_or("");
            return std::nullopt;
        }
        EXPECT_EQ(submit_agent_instruction(session, "Run the approval probe"), std::nullopt);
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
        EXPECT_EQ(answer_agent_request(board.agents, earlier), std::string(kStaleApproval));

        ASSERT_EQ(answer_agent_request(board.agents, answer), std::nullopt);
        EXPECT_EQ(answer_agent_request(board.agents, answer), std::string(kStaleApproval));
        AgentSession& session = board.agents.at(0);
        ASSERT_TRUE(frames_until([&] { return session.state->console.last_turn_note.has_value(); }))
            << agent_session_setup_error(session).value_or("");
        EXPECT_TRUE(pending_approval_cards(session).empty());
    }
};

void write_codex_home(const fs::path& home, const std::string& address) {
    fs::create_directories(home / "codex");
    std::ofstream(home / "codex" / "config.toml")
        << "model = \"mock-model\"\nmodel_provider = \"mock_provider\"\n\n[model_providers.mock_provider]\n"
           "name = \"Mock\"\nbase_url = \"http://"
        << address << "/v1\"\nwire_api = \"responses\"\nrequest_max_retries = 0\nstream_max_retries = 0\n";
}

TEST(AgentApprovals, ARealCodexCommandApprovalIsAcceptedOrRefusedFromItsCard) {
    if (!vantoril::test::require_peer((npm_bin / "codex").string())) return;
    struct Case {
        std::string_view label;
        bool runs;
    };
    // For an escalation the CLI offers no "decline": its refusal is "Cancel turn".
    for (const Case& with : {Case{"Approve once", true}, Case{"Cancel turn", false}}) {
        SCOPED_TRACE(with.label);
        vantoril::test::ToolCallModelServer model(vantoril::test::ToolCallModelServer::Wire::Responses, "Done");
        vantoril::test::TempDir dir;
        write_codex_home(dir.path(), model.address());
        vantoril::test::ScopedEnv env;
        env.set("HOME", dir.path());
        env.set("CODEX_HOME", (fs::path(dir.path()) / "codex").string());
        Desks desks;
        desks.clis[static_cast<std::size_t>(providers::provider_cli_of_kind(ProviderKind::Codex))] =
            providers::Command{(npm_bin / "codex").string(), {}};
        auto card = desks.ask(ProviderKind::Codex);
        ASSERT_TRUE(card);
        EXPECT_EQ(card->heading, "Approval required");
        EXPECT_EQ(card->kind_line, "Run a command");
        EXPECT_NE(card->summary.find("touch approved.txt"), std::string::npos) << card->summary;
        desks.answer(*card, with.label);
        EXPECT_EQ(fs::exists(fs::path(desks.project.path()) / "approved.txt"), with.runs);
        if (with.runs) {
            EXPECT_GE(model.tool_results_seen(), 1);
        }
        (void)stop_agent_session(desks.board, 0);
    }
}

TEST(AgentApprovals, ARealClaudeCodeToolPermissionIsAllowedOrDeniedFromItsCard) {
    if (!vantoril::test::require_peer((npm_bin / "claude").string())) return;
    struct Case {
        std::string_view label;
        bool runs;
    };
    for (const Case& with : {Case{"Allow", true}, Case{"Deny", false}}) {
        SCOPED_TRACE(with.label);
        vantoril::test::ToolCallModelServer model(vantoril::test::ToolCallModelServer::Wire::Messages, "Done");
        vantoril::test::TempDir home;
        vantoril::test::ScopedEnv env;
        env.set("HOME", home.path());
        env.set("CLAUDE_CONFIG_DIR", home.path() + "/.claude");
        for (const char* xdg : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"})
            env.set(xdg, home.path() + "/" + xdg);
        env.set("ANTHROPIC_BASE_URL", "http://" + model.address());
        env.set("ANTHROPIC_API_KEY", "test-key-for-the-scripted-endpoint");
        env.set("CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC", "1");
        env.set("DISABLE_AUTOUPDATER", "1");
        Desks desks;
        desks.clis[static_cast<std::size_t>(providers::provider_cli_of_kind(ProviderKind::Claude))] =
            providers::Command{(npm_bin / "claude").string(), {}};
        auto card = desks.ask(ProviderKind::Claude);
        ASSERT_TRUE(card);
        EXPECT_EQ(card->heading, "Tool permission required");
        desks.answer(*card, with.label);
        EXPECT_EQ(fs::exists(fs::path(desks.project.path()) / "approved.txt"), with.runs);
        EXPECT_GE(model.tool_results_seen(), 1);
        (void)stop_agent_session(desks.board, 0);
    }
}

}  // namespace
}  // namespace vantoril::window
