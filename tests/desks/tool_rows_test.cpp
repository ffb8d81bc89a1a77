// Each tool call of a turn is a row of the desk's transcript with its title,
// status and what it returned, and the permission answer is a row of the same
// turn: the scripted ACP agent on the real SDK, and the real Claude Code and
// Codex CLIs against scripted model servers on loopback.
#include <gtest/gtest.h>

#include <algorithm>

#include "agents/acp/acp_scripted_agent.h"
#include "desks/approval_desks.h"

namespace vantoril::window::approval_fixture {
namespace {

using conversation::ConsoleEntry;
using conversation::Panel;
using conversation::Severity;

// Prints one line per row for failure messages, with "-" where a row has no status. GoogleTest
// evaluates streamed operands only when a check fails, so passing tests don't build it.
std::string rows_of(const AgentSession& session) {
    std::string out;
    for (const auto& row : session.state->console.rows)
        out += row.name + " | " + row.title + " | " + row.status.value_or("-") + " | " + row.output + "\n";
    return out;
}

// The agent's tool rows of the desk.
std::vector<const ConsoleEntry*> tool_rows(const AgentSession& session) {
    // These point into the session's live rows, so collect them again after anything that may add
    // rows.
    std::vector<const ConsoleEntry*> out;
    for (const auto& row : session.state->console.rows)
        if (row.panel != Panel::Text) out.push_back(&row);
    return out;
}

// The row that says how the permission request was answered: in the tool's
// turn, after the tool's row.
void expect_answer_row(const AgentSession& session, const ConsoleEntry& tool, const std::string& text) {
    // A failed ASSERT here leaves only this helper; the calling test goes on with its next
    // statement.
    const auto& rows = session.state->console.rows;
    const auto answer = std::find_if(rows.begin(), rows.end(), [](const auto& r) { return r.name == "permission"; });
    ASSERT_NE(answer, rows.end()) << rows_of(session);
    EXPECT_EQ(answer->output, text);
    EXPECT_EQ(answer->key.anchor, tool.key.anchor);
    EXPECT_EQ(answer->turn, tool.turn);
    // Compares addresses as positions in the row storage, so the tool passed in must be a
    // reference to the session's own row, never a copy.
    EXPECT_GT(&*answer, &tool);
}

TEST(ToolRows, AnAcpToolCallIsARowWithItsPermissionAnswerAndResult) {
    struct Case {
        const char* button;
        const char* status;
        Severity severity;
        const char* output;
        const char* answer;
    };
    // A refused call ends as failed with severity Bad, yet its row still carries the text that the
    // agent returned.
    for (const Case& c : {Case{"Allow", "completed", Severity::Ok, "a.txt b.txt", "Allowed \u00b7 List files"},
                          Case{"Reject", "failed", Severity::Bad, "failed without", "Refused \u00b7 List files"}}) {
        SCOPED_TRACE(c.button);
        auto command = agents::scripted::agent_command("agent");
        if (!command) return;
        Desks desks;
        // The scripted agent takes the OpenCode slot, so this has to be set before start_ready
        // launches that provider.
        desks.clis[static_cast<std::size_t>(ProviderCli::OpenCode)] = *command;
        AgentSession* session = desks.start_ready(ProviderCli::OpenCode);
        ASSERT_NE(session, nullptr);
        ASSERT_TRUE(submit_agent_instruction(*session, "tool").ok());
        // The request comes from another process, so frames run until its card is pending; front()
        // below needs one.
        ASSERT_TRUE(desks.frames_until([&] { return !pending_approval_cards(*session).empty(); })) << rows_of(*session);
        // Nothing below waits again, so the checks rely on this call returning with the turn
        // finished.
        desks.answer(pending_approval_cards(*session).front(), c.button);

        const auto tools = tool_rows(*session);
        ASSERT_EQ(tools.size(), 1u) << rows_of(*session);
        const ConsoleEntry& tool = *tools.front();
        EXPECT_EQ(tool.title, "List files");
        EXPECT_EQ(tool.status, c.status);
        EXPECT_EQ(tool.severity, c.severity);
        EXPECT_NE(tool.output.find(c.output), std::string::npos) << tool.output;
        EXPECT_FALSE(tool.active);
        expect_answer_row(*session, tool, c.answer);
        // The agent's words after the call stay after it, in the same turn.
        const auto& rows = session->state->console.rows;
        // Matches the whole output, so a tool row that merely contains the word is not picked.
        const auto last = std::find_if(rows.begin(), rows.end(), [](const auto& r) { return r.output == "Done."; });
        ASSERT_NE(last, rows.end()) << rows_of(*session);
        EXPECT_GT(&*last, &tool);
        EXPECT_EQ(last->key.anchor, tool.key.anchor);
    }
}

TEST(ToolRows, AClaudeCodeToolUseIsARowWithItsPermissionAnswerAndResult) {
    if (!vantoril::test::require_peer((npm_bin / "claude").string())) return;
    struct Case {
        const char* button;
        const char* status;
        const char* answer;
    };
    for (const Case& c : {Case{"Allow", "completed", "Allowed"}, Case{"Deny", "failed", "Refused"}}) {
        SCOPED_TRACE(c.button);
        // Declared before the desks, so it is destroyed after them and outlives the CLI's session.
        // Each button gets a new server and new desks, which keeps one case's rows out of the
        // other.
        vantoril::test::ToolCallModelServer model(vantoril::test::ToolCallModelServer::Wire::Messages, "Done");
        ClaudeDesks desks(model);
        auto card = desks.ask(ProviderCli::ClaudeCode);
        ASSERT_TRUE(card);
        desks.answer(*card, c.button);
        const AgentSession& session = desks.board.agents.at(0);
        const auto tools = tool_rows(session);
        ASSERT_EQ(tools.size(), 1u) << rows_of(session);
        const ConsoleEntry& tool = *tools.front();
        EXPECT_NE(tool.title.find("touch approved.txt"), std::string::npos) << tool.title;
        EXPECT_EQ(tool.status, c.status);
        EXPECT_FALSE(tool.active);
        // Checked for the refusal only, because a touch that succeeds prints nothing.
        if (std::string_view(c.button) == "Deny") EXPECT_FALSE(tool.output.empty()) << "the refusal it returned";
        expect_answer_row(session, tool, std::string(c.answer) + " \u00b7 " + tool.title);
        (void)stop_agent_session(desks.board, 0);
    }
}

TEST(ToolRows, ACodexCommandIsARowWithItsApprovalAndOutcome) {
    if (!vantoril::test::require_peer((npm_bin / "codex").string())) return;
    vantoril::test::ToolCallModelServer model(vantoril::test::ToolCallModelServer::Wire::Responses, "Done");
    vantoril::test::TempDir dir;
    // The home directory and both variables must be in place before the desk starts Codex, since a
    // child process gets its environment at launch. Locals are destroyed in reverse: the desks
    // first, then env, then the directory.
    write_codex_home(dir.path(), model.address());
    vantoril::test::ScopedEnv env;
    env.set("HOME", dir.path());
    env.set("CODEX_HOME", (fs::path(dir.path()) / "codex").string());
    Desks desks;
    desks.clis[static_cast<std::size_t>(ProviderCli::Codex)] = providers::Command{(npm_bin / "codex").string(), {}};
    auto card = desks.ask(ProviderCli::Codex);
    ASSERT_TRUE(card);
    desks.answer(*card, "Approve once");
    const AgentSession& session = desks.board.agents.at(0);
    const auto tools = tool_rows(session);
    // Looks the row up by its command instead of expecting a single tool row, as the tests above
    // do. The command is optional, so its presence is tested before it is searched.
    const auto command = std::find_if(tools.begin(), tools.end(), [](const ConsoleEntry* row) {
        return row->command && row->command->find("touch approved.txt") != std::string::npos;
    });
    ASSERT_NE(command, tools.end()) << rows_of(session);
    EXPECT_EQ((*command)->panel, Panel::Command);
    EXPECT_EQ((*command)->status, "completed");
    // Comparing with an optional also fails when no exit code was recorded, which a missing value
    // could otherwise hide.
    EXPECT_EQ((*command)->exit_code, std::optional<std::int64_t>(0));
    EXPECT_FALSE((*command)->active);
    // For Codex the answer row repeats the card's kind_line, not the tool row's title as with
    // Claude Code.
    expect_answer_row(session, **command, "Allowed \u00b7 " + card->kind_line);
    (void)stop_agent_session(desks.board, 0);
}

}  // namespace
}  // namespace vantoril::window::approval_fixture
