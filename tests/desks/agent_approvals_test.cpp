// Approvals answered through the window's one lookup, against the real Codex
// and Claude Code CLIs with scripted model servers on loopback: the card the
// desk shows, the answer by its button, the agent going on, and stale cards
// (answered, or of an earlier process) refused.
#include "desks/agent_approvals.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "agents/claude/claude_cli_support.h"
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
#include "desks/approval_desks.h"

namespace vantoril::window::approval_fixture {
namespace {

TEST(AgentApprovals, ARealCodexCommandApprovalIsAcceptedOrRefusedFromItsCard) {
    // A false result ends the test here, before a server, folder or desk is made, so none of the
    // expectations below run in that case.
    if (!vantoril::test::require_peer((npm_bin / "codex").string())) return;
    struct Case {
        // The label picks the button by its text, and runs says whether the command's file must
        // exist once the answer has been given.
        std::string_view label;
        bool runs;
    };
    // For an escalation the CLI offers no "decline": its refusal is "Cancel turn".
    for (const Case& with : {Case{"Approve once", true}, Case{"Cancel turn", false}}) {
        SCOPED_TRACE(with.label);
        vantoril::test::ToolCallModelServer model(vantoril::test::ToolCallModelServer::Wire::Responses, "Done");
        vantoril::test::TempDir dir;
        write_codex_home(dir.path(), model.address());
        // Locals are destroyed in reverse order of declaration: desks, env, dir, then model. Keep
        // this order, so that the desk is gone before the folder and the server it uses.
        vantoril::test::ScopedEnv env;
        env.set("HOME", dir.path());
        env.set("CODEX_HOME", (fs::path(dir.path()) / "codex").string());
        Desks desks;
        // The table is indexed by the enum's numeric value, and the entry has to be in place
        // before the desk is asked below.
        desks.clis[static_cast<std::size_t>(ProviderCli::Codex)] =
            providers::Command{(npm_bin / "codex").string(), {}};
        auto card = desks.ask(ProviderCli::Codex);
        ASSERT_TRUE(card);
        EXPECT_EQ(card->heading, "Approval required");
        EXPECT_EQ(card->kind_line, "Run a command");
        // A substring is enough, so other text around the command does not matter; the whole
        // summary is printed when the search fails.
        EXPECT_NE(card->summary.find("touch approved.txt"), std::string::npos) << card->summary;
        desks.answer(*card, with.label);
        // The file is the evidence that the command ran: it is looked for in the project folder,
        // and after a refusal it must be absent.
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
        // Built from the model server and declared after it, so the desks are destroyed while the
        // server still exists.
        ClaudeDesks desks(model);
        auto card = desks.ask(ProviderCli::ClaudeCode);
        ASSERT_TRUE(card);
        EXPECT_EQ(card->heading, "Tool permission required");
        desks.answer(*card, with.label);
        EXPECT_EQ(fs::exists(fs::path(desks.project.path()) / "approved.txt"), with.runs);
        // Checked for Deny as well as Allow: a denied tool use still goes back to the model as a
        // tool result, while the Codex test asks for one after an acceptance alone.
        EXPECT_GE(model.tool_results_seen(), 1);
        (void)stop_agent_session(desks.board, 0);
    }
}

}  // namespace
}  // namespace vantoril::window::approval_fixture

namespace vantoril::window {
namespace {

TEST(PermissionAnswer, OnlyAnAdvertisedOptionOfAPermissionRequestIsChosen) {
    Notice permission;
    permission.key = "permission";
    permission.kind = NoticeKind::Permission;
    RequestNoticeSource source;
    source.agent = {7, 2};
    source.session_id = "sess-1";
    source.request_id = "41";
    source.fingerprint = "fp";
    source.options = {{"allow_once", "Allow once"}, {"reject", "Reject"}};
    permission.source = source;
    // Copied after the source is set, so the question still lists "reject"; its refusal comes from
    // the question id and not from a missing option.
    Notice question = permission;
    std::get<RequestNoticeSource>(question.source).question_id = "colour";
    Notice approval = permission;
    approval.kind = NoticeKind::Approval;
    Notice task = permission;
    task.kind = NoticeKind::TaskReview;
    // This is a different alternative of the source variant, so the notice holds no request source
    // to take an answer from.
    task.source = TaskNoticeSource{3};

    struct Case {
        const char* name;
        const Notice* notice;
        std::string_view option;
        bool answered;
    };
    for (const Case& c : {Case{"advertised option", &permission, "reject", true},
                          Case{"unknown option", &permission, "allow_always", false},
                          Case{"question labels", &question, "reject", false},
                          Case{"approval", &approval, "reject", false},
                          Case{"task notice", &task, "reject", false}}) {
        SCOPED_TRACE(c.name);
        const auto answer = permission_answer(*c.notice, c.option);
        // Fatal on a mismatch, so the dereference below is reached with a real answer; the refused
        // rows leave through the continue.
        ASSERT_EQ(answer.has_value(), c.answered);
        if (!answer) continue;
        EXPECT_EQ(*answer, (ApprovalAnswer{{7, 2}, "sess-1", "41", "fp", "reject", std::nullopt}))
            << "its session and request, the option and the agent";
        EXPECT_EQ(answer_from_notice(*c.notice, c.option), answer) << "the strip's answer is the same";
    }
}

}  // namespace
}  // namespace vantoril::window
