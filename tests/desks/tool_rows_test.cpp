// Each tool call of a turn is a row of the desk's transcript with its title,
// status, the permission answer and what it returned: the scripted ACP agent on
// the real SDK, and the real Claude Code CLI against scripted model servers.
#include <gtest/gtest.h>

#include <algorithm>

#include "agents/acp/acp_scripted_agent.h"
#include "support/agent_frame.h"
#include "desks/agent_adapters.h"
#include "desks/conversation_sessions.h"
#include "support/peers.h"
#include "support/two_workspaces.h"
#include "support/wait.h"
#include "support/workspace_editor_fixture.h"

namespace vantoril::window {
namespace {

using providers::ProviderCli;
using conversation::Panel;
using conversation::Severity;

struct ToolDesks {
    vantoril::test::TempDir project;
    test::EditorWorld world;
    DeskBoard board;
    AgentDeskRecords records;
    std::array<std::optional<providers::Command>, 5> clis;

    ToolDesks() { world.settings = test::two_workspaces(project.path()); }
    void upkeep() {
        world.agents = board.agent_facts();
        WorkspaceEditor e = world.editor();
        vantoril::test::agent_frame(board, records, e, {clis, false});
    }
    template <class Done>
    bool frames_until(Done done, std::chrono::seconds limit = std::chrono::seconds(60)) {
        return vantoril::test::wait_until([&] {
            upkeep();
            return done();
        }, limit, std::chrono::milliseconds(10));
    }
    AgentSession* start(ProviderCli provider) {
        world.agents = board.agent_facts();
        WorkspaceEditor e = world.editor();
        auto started = start_structured_agent(board, records, e, {clis, false}, provider, 0, 0, std::nullopt);
        EXPECT_TRUE(started) << started.error();
        return started ? &board.agents.back() : nullptr;
    }
    ~ToolDesks() {
        for (std::size_t i = 0; i < board.agents.size(); ++i) (void)stop_agent_session(board, i);
    }
};

const conversation::ConsoleEntry* row_titled(const AgentSession& session, std::string_view title) {
    for (const auto& row : session.state->console.rows)
        if (row.panel != Panel::Text && row.title == title) return &row;
    return nullptr;
}

std::string rows_of(const AgentSession& session) {
    std::string out;
    for (const auto& row : session.state->console.rows)
        out += row.name + " | " + row.title + " | " + row.status.value_or("-") + " | " + row.output + "\n";
    return out;
}

TEST(ToolRows, AnAcpToolCallIsARowWithItsPermissionAnswerAndResult) {
    struct Case {
        const char* option;
        const char* status;
        Severity severity;
        const char* output;
        const char* answer;
    };
    for (const Case& c : {Case{"yes", "completed", Severity::Ok, "a.txt b.txt", "Allowed \u00b7 List files"},
                          Case{"no", "failed", Severity::Bad, "failed without", "Refused \u00b7 List files"}}) {
        SCOPED_TRACE(c.option);
        auto command = agents::scripted::agent_command("agent");
        if (!command) return;
        ToolDesks desks;
        desks.clis[static_cast<std::size_t>(ProviderCli::OpenCode)] = *command;
        AgentSession* session = desks.start(ProviderCli::OpenCode);
        ASSERT_NE(session, nullptr);
        AgentSessionState& s = *session->state;
        s.pending_prompt = "tool";
        ASSERT_TRUE(desks.frames_until([&] { return s.client->has_pending_requests() || s.client->exited(); }))
            << rows_of(*session);
        const json::Value id = s.client->pending_request_ids().front();
        ASSERT_TRUE(s.client->answer_choice(id, c.option));
        ASSERT_TRUE(desks.frames_until([&] { return s.console.last_turn_note.has_value() || s.client->exited(); }))
            << rows_of(*session);

        const auto* tool = row_titled(*session, "List files");
        ASSERT_NE(tool, nullptr) << rows_of(*session);
        EXPECT_EQ(tool->status, c.status);
        EXPECT_EQ(tool->severity, c.severity);
        EXPECT_NE(tool->output.find(c.output), std::string::npos) << tool->output;
        EXPECT_FALSE(tool->active);
        const auto& rows = s.console.rows;
        const auto answer = std::find_if(rows.begin(), rows.end(), [](const auto& r) { return r.name == "permission"; });
        ASSERT_NE(answer, rows.end()) << rows_of(*session);
        EXPECT_EQ(answer->output, c.answer);
        // In the turn, after the call it answered and before the agent's last words.
        EXPECT_EQ(answer->key.anchor, tool->key.anchor);
        EXPECT_GT(answer - rows.begin(), tool - rows.data());
        const auto last = std::find_if(rows.begin(), rows.end(), [](const auto& r) { return r.output == "Done."; });
        ASSERT_NE(last, rows.end()) << rows_of(*session);
        EXPECT_LT(answer - rows.begin(), last - rows.begin());
    }
}

}  // namespace
}  // namespace vantoril::window
