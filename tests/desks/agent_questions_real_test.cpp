// A question of the real Claude Code CLI (its "AskUserQuestion" tool, asked
// by a scripted model on loopback) answered through the window's one lookup:
// the question card, the answers reaching the model as the tool's result,
// and a card of the agent's earlier process refused after a real restart.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/agent_frame.h"
#include "agents/claude/claude_conversation.h"
#include "agents/claude/claude_cli_support.h"
#include "support/approval_model_server.h"
#include "providers/accounts.h"
#include "support/peers.h"
#include "support/run_program.h"
#include "support/wait.h"
#include "support/two_workspaces.h"
#include "desks/agent_approvals.h"
#include "desks/agent_questions.h"
#include "desks/agent_sessions.h"
#include "desks/conversation_sessions.h"
#include "desks/conversation_status.h"
#include "support/workspace_editor_fixture.h"

namespace vantoril::window {
namespace {

namespace fs = std::filesystem;
using providers::ProviderCli;


// One single-choice question with two options. The test body repeats "Which harbour?", "North" and
// "South" literally, so a change here has to be made there too.
constexpr std::string_view kQuestion =
    R"({"questions":[{"question":"Which harbour?","header":"Harbour","multiSelect":false,)"
    R"("options":[{"label":"North","description":"the old one"},{"label":"South","description":"the new one"}]}]})";

// Members are destroyed in reverse order, so the board and its agents go before the project
// directory, the environment, the home directory and the model server they were started with. Keep
// the board declared after those.
struct ClaudeDesk {
    vantoril::test::ToolCallModelServer model{vantoril::test::ToolCallModelServer::Wire::Messages, "Done"};
    vantoril::test::TempDir home;
    vantoril::test::ScopedEnv env;
    vantoril::test::TempDir project;
    test::EditorWorld world;
    DeskBoard board;
    AgentDeskRecords records;
    // Indexed by the numeric value of ProviderCli. Only the Claude Code slot is filled; the others
    // stay empty.
    std::array<std::optional<providers::Command>, 5> clis;

    ClaudeDesk() {
        // The environment has to point at the temporary home and the loopback model before an
        // agent starts, so this is done in the constructor.
        vantoril::test::set_offline_claude_env(env, home.path(), "http://" + model.address());
        world.settings = test::two_workspaces(project.path());
        clis[static_cast<std::size_t>(ProviderCli::ClaudeCode)] =
            providers::Command{vantoril::test::claude_cli.string(), {}};
        model.use_claude_tool("AskUserQuestion", std::string(kQuestion));
    }
    // Copies the agents' current facts from the board into the world first, so an editor made
    // earlier can't stand in for a new one once the agents have changed.
    WorkspaceEditor editor() {
        world.agents = board.agent_facts();
        return world.editor();
    }
    void upkeep() {
        WorkspaceEditor e = editor();
        vantoril::test::agent_frame(board, records, e, {clis, false});
    }
    // Runs a frame before each check, so the condition sees what that frame changed. It polls
    // every 20 ms for up to 40 seconds, and callers treat false as a timeout.
    template <class Done>
    bool frames_until(Done done) {
        return vantoril::test::wait_until([&] {
            upkeep();
            return done();
        }, std::chrono::seconds(40), std::chrono::milliseconds(20));
    }
    AgentSession& session() { return board.agents.at(0); }
    bool ready() {
        return frames_until([&] { return agent_status_label(session()) == "Ready"; });
    }
    std::optional<ApprovalCard> ask() {
        // A non-fatal check, since the fatal GoogleTest assertions can't be used in a function
        // that returns a value. The wait below then reports the missing card.
        EXPECT_TRUE(submit_agent_instruction(session(), "Run the approval probe").ok());
        if (!frames_until([&] { return !pending_approval_cards(session()).empty(); })) {
            std::string rows;
            // Gathers the console rows so that a timeout shows how far the agent got.
            for (const auto& row : session().state->console.rows) rows += row.name + ": " + row.output + "\n";
            ADD_FAILURE() << "no card; rows\n" << rows << agent_session_setup_error(session()).value_or("");
            return std::nullopt;
        }
        // The wait ended with a non-empty list, so there is a first card to return.
        return pending_approval_cards(session()).front();
    }
};

TEST(AgentQuestionsReal, AClaudeCodeQuestionIsAnsweredFromItsCard) {
    if (!vantoril::test::require_peer(vantoril::test::claude_cli.string())) return;
    ClaudeDesk desk;
    WorkspaceEditor e = desk.editor();
    auto started = start_structured_agent(desk.board, desk.records, e, {desk.clis, false}, ProviderCli::ClaudeCode, 0, 0,
                                          std::nullopt);
    ASSERT_TRUE(started) << started.error();
    ASSERT_TRUE(desk.ready()) << agent_session_setup_error(desk.session()).value_or("");
    auto card = desk.ask();
    ASSERT_TRUE(card);
    EXPECT_EQ(card->kind, NoticeKind::Question);
    EXPECT_EQ(card->heading, "The agent has a question");
    EXPECT_EQ(card->kind_line, "Question · Which harbour?");
    ASSERT_EQ(card->buttons.size(), 1u);
    // The only button declines. Answers go through the question form, not through a button for
    // each option.
    EXPECT_EQ(card->buttons[0].label, "Don't answer");
    ASSERT_TRUE(card->questions);

    // The strip offers the two options of the one question.
    auto notices = approval_notices(desk.board.agents, desk.world.settings.workspaces[0].id);
    ASSERT_EQ(notices.size(), 1u);
    const auto& source = std::get<RequestNoticeSource>(notices[0].source);
    ASSERT_EQ(source.options.size(), 2u);
    EXPECT_EQ(source.options[0].name, "North");

    QuestionForm& form = desk.session().state->question_form;
    QuestionAnswerState& state = form.state_for(approval_card_key(*card));
    // Answers are stored under the card's key, then under a key made from the request id and the
    // question's text. The value is the label of the chosen option.
    state[question_key(card->request_id, "Which harbour?")] = "South";
    ApprovalAnswer answer =
        answers_from_card(*card, build_question_answers(card->request_id, *card->questions, state));
    // A copy with a generation one lower plays the card of an earlier process. It is sent while
    // the request is still open, so the refusal comes from the generation and not from the request
    // being settled already.
    ApprovalAnswer earlier = answer;
    earlier.agent.generation -= 1;
    EXPECT_EQ(answer_agent_request(desk.board.agents, earlier).error(), kStaleApproval);
    ASSERT_TRUE(answer_agent_request(desk.board.agents, answer).ok());
    // The reference still points at the session's form, which shows that an accepted answer also
    // clears what was entered for the card.
    EXPECT_TRUE(form.empty());
    // Sending the very same answer again is refused as stale, because the first one settled the
    // request.
    EXPECT_EQ(answer_agent_request(desk.board.agents, answer).error(), kStaleApproval);
    // The answer reaches the model only as later frames run, so the test waits for the turn's
    // closing note before it reads what the server recorded.
    ASSERT_TRUE(desk.frames_until([&] { return desk.session().state->console.last_turn_note.has_value(); }))
        << agent_session_setup_error(desk.session()).value_or("");
    EXPECT_GE(desk.model.tool_results_seen(), 1);
    EXPECT_NE(desk.model.last_tool_result_body().find("South"), std::string::npos)
        << desk.model.last_tool_result_body();
    (void)stop_agent_session(desk.board, 0);
}

}  // namespace
}  // namespace vantoril::window
