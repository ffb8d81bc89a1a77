// A card of a request from before a real restart of the agent's Codex
// process cannot answer the request the new process asks, even when the new
// request carries the same id: the card names the earlier generation.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "support/agent_frame.h"
#include "agents/codex/codex_session.h"
#include "support/approval_model_server.h"
#include "providers/accounts.h"
#include "support/peers.h"
#include "support/run_program.h"
#include "support/wait.h"
#include "support/two_workspaces.h"
#include "desks/agent_approvals.h"
#include "desks/agent_sessions.h"
#include "desks/conversation_sessions.h"
#include "desks/conversation_status.h"
#include "support/workspace_editor_fixture.h"

namespace vantoril::window {
namespace {

namespace fs = std::filesystem;
using providers::ProviderCli;

using vantoril::test::codex_cli;

TEST(AgentRestartStaleCard, ACardOfTheEarlierProcessCannotAnswerTheNewRequest) {
    if (!vantoril::test::require_peer(codex_cli.string())) return;
    // Created before the configuration, which needs its address, and before the agent, which sends
    // its model requests to it.
    vantoril::test::ToolCallModelServer model(vantoril::test::ToolCallModelServer::Wire::Responses, "Done");
    vantoril::test::TempDir dir;
    fs::create_directories(fs::path(dir.path()) / "codex");
    // The stream is a temporary, so the file is closed at the end of this statement and complete
    // before the CLI reads it. With no retries a failed model request shows at once instead of
    // using up the waiting time.
    std::ofstream(fs::path(dir.path()) / "codex" / "config.toml")
        << "model = \"mock-model\"\nmodel_provider = \"mock_provider\"\n\n[model_providers.mock_provider]\n"
           "name = \"Mock\"\nbase_url = \"http://"
        << model.address() << "/v1\"\nwire_api = \"responses\"\nrequest_max_retries = 0\nstream_max_retries = 0\n";
    vantoril::test::ScopedEnv env;
    env.set("HOME", dir.path());
    env.set("CODEX_HOME", (fs::path(dir.path()) / "codex").string());

    vantoril::test::TempDir project;
    test::EditorWorld world;
    world.settings = test::two_workspaces(project.path());
    DeskBoard board;
    AgentDeskRecords records;
    // Indexed by ProviderCli; only Codex has a command here.
    std::array<std::optional<providers::Command>, 5> clis;
    clis[static_cast<std::size_t>(ProviderCli::Codex)] =
        providers::Command{codex_cli.string(), {}};
    // The agents' facts are taken from the board again for each editor, since a start or a restart
    // changes them.
    auto editor = [&] {
        world.agents = board.agent_facts();
        return world.editor();
    };
    // Frames are what moves the agent forward, so each try runs one before it looks at the
    // condition, every 20 ms for up to 40 s.
    auto frames_until = [&](auto done) {
        return vantoril::test::wait_until([&] {
            WorkspaceEditor e = editor();
            vantoril::test::agent_frame(board, records, e, {clis, false});
            return done();
        }, std::chrono::seconds(40), std::chrono::milliseconds(20));
    };
    // Waits for Ready, submits an instruction and returns the first card that appears. It runs
    // once per process, before and after the restart, and looks the session up anew each time. A
    // failure is recorded and answered with nullopt, because the fatal assertions cannot be used
    // in a function that returns a value.
    auto ask = [&]() -> std::optional<ApprovalCard> {
        AgentSession& session = board.agents.at(0);
        if (!frames_until([&] { return agent_status_label(session) == "Ready"; })) {
            ADD_FAILURE() << agent_status_label(session) << " " << agent_session_setup_error(session).value_or("");
            return std::nullopt;
        }
        EXPECT_TRUE(submit_agent_instruction(session, "Run the approval probe").ok());
        if (!frames_until([&] { return !pending_approval_cards(session).empty(); })) {
            ADD_FAILURE() << "no card " << agent_session_setup_error(session).value_or("");
            return std::nullopt;
        }
        return pending_approval_cards(session).front();
    };

    WorkspaceEditor e = editor();
    auto started = start_structured_agent(board, records, e, {clis, false}, ProviderCli::Codex, 0, 0, std::nullopt);
    ASSERT_TRUE(started) << started.error();
    auto before = ask();
    ASSERT_TRUE(before);

    {
        // A fresh editor, since the agent started above was not on the board when the first one
        // was made.
        WorkspaceEditor again = editor();
        auto restarted = restart_agent_session(board, records, again, {clis, false}, 0);
        ASSERT_TRUE(restarted) << restarted.error();
    }
    auto after = ask();
    ASSERT_TRUE(after);
    EXPECT_EQ(after->agent.agent_id, before->agent.agent_id);
    // The agent stays the same across the restart and only its generation grows, so the generation
    // is what tells the two cards apart.
    EXPECT_GT(after->agent.generation, before->agent.generation);

    // Every answer of the earlier card is refused, the id text matching or not.
    ApprovalAnswer stale = answer_from_card(*before, before->buttons.front());
    // The second answer joins the earlier generation to the new request's id. Setting the id by
    // hand means the test does not depend on how the new process numbers its requests.
    ApprovalAnswer same_id = stale;
    same_id.request_id = after->request_id;
    for (const ApprovalAnswer& old : {stale, same_id})
        EXPECT_EQ(answer_agent_request(board.agents, old).error(), kStaleApproval);
    // A refused answer must not use up the request, or the new card could not be answered below.
    EXPECT_EQ(pending_approval_cards(board.agents.at(0)).size(), 1u) << "the new request still waits";
    EXPECT_FALSE(fs::exists(fs::path(project.path()) / "approved.txt"));

    // The new card answers it.
    auto cancel = std::find_if(after->buttons.begin(), after->buttons.end(),
                               [](const ApprovalButton& b) { return b.label == "Cancel turn"; });
    // The button is looked up by its label, not its position. The assertion comes before the
    // iterator is used, as the end iterator must not be dereferenced.
    ASSERT_NE(cancel, after->buttons.end());
    EXPECT_TRUE(answer_agent_request(board.agents, answer_from_card(*after, *cancel)).ok());
    EXPECT_TRUE(pending_approval_cards(board.agents.at(0)).empty());
    (void)stop_agent_session(board, 0);
}

}  // namespace
}  // namespace vantoril::window
