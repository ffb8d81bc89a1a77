/*
 * Sends one call of each listed tool kind through execute_quarryden_tool_call three times under
 * the same call ID: once to apply it, once straight after, and once when the state has been
 * reloaded from its saved copy. Each table row supplies the caller, the arguments and a counter
 * for the effect, and the counter may rise by one in total. All three answers must be the same
 * JSON, and commit_tool_receipt must then find the receipt as well.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "json/writer.h"
#include "tools/execution/tool_executor.h"
#include "tools/execution/tool_receipts.h"
#include "../handlers/handler_fixture.h"

namespace vantoril::tools {
namespace {

using handlers::testing::HandlerFixture;

// Every receipted tool kind through the executor: the call applies once, and
// the same call ID sent again is answered from its receipt with the same
// answer and no second effect, also once the receipt has been saved.
TEST(ResentCalls, EachToolKindIsAnsweredFromItsReceiptAndRunsOnce) {
    struct Case {
        const char* kind;
        std::uint64_t caller;
        const char* tool;
        const char* arguments;
        // This is a plain function pointer, so a setup lambda must not capture anything.
        void (*setup)(HandlerFixture&);
        // The count must rise by exactly one when the tool applies, because the test compares it
        // with the value before the first run.
        std::function<std::size_t(const HandlerFixture&)> effects;
    };
    const auto none = [](HandlerFixture&) {};
    const Case cases[] = {
        {"manager task", 9, "quarryden_task",
         R"({"command":{"op":"create_task","title":"Paint the hull","description":"Two coats",)"
         R"("acceptance_criteria":"Dry","group_id":2,"reviewer_id":null,"parent_task_id":null,)"
         R"("expected_parent_revision":null,"dependencies":[]}})",
         none, [](const HandlerFixture& f) { return f.rt->state.tasks.size(); }},
        {"room managers", 9, "quarryden_manager",
         R"({"operation":"assign","room":"South","expected_revision":0,"agent":"Bob"})", none,
         [](const HandlerFixture& f) { return f.rt->state.managers.size(); }},
        {"move", 9, "quarryden_move_agent", R"(["Ann","North","South","balance"])", none,
         [](const HandlerFixture& f) { return f.host.moves.size(); }},
        {"agent control", 9, "quarryden_agent", R"(["interrupt","Ann","wrong file"])", none,
         [](const HandlerFixture& f) { return f.host.interrupted.size(); }},
        {"collaboration", 9, "quarryden_collaboration",
         R"({"operation":"set_roles","agent":"Ann","roles":["builder"],"expected_revision":")", none,
         [](const HandlerFixture& f) { return static_cast<std::size_t>(f.host.saves); }},
        {"peer message", 10, "quarryden_message", R"({"agent":"Boss","text":"done with the draft"})", none,
         [](const HandlerFixture& f) { return f.rt->state.deliveries.size(); }},
        {"report", 10, "quarryden_report", R"({"operation":"update_step","step_index":1,"state":"done"})",
         [](HandlerFixture& f) {
             // The report comes from agent 10, so task 0 is made a running task assigned to that
             // agent, with a journal whose two steps are both not started.
             auto& task = f.rt->state.tasks[0];
             task.assignee_id = 10;
             task.reviewer_id = 9;
             task.state = manager::ManagedTaskState::Running;
             task.plan_links.push_back(manager::PlanLink{"spec", manager::PlanLinkRole::ImplementationSpec,
                                                         manager::PlanLinkRequirement::Required, "0123456789abcdef",
                                                         1, 0});
             f.rt->state.task_step_journals.push_back(manager::TaskStepJournal{
                 1, 1, 10, 1, {{"one", manager::TaskStepState::NotStarted, std::nullopt},
                               {"two", manager::TaskStepState::NotStarted, std::nullopt}}, false});
             // The saved copy gets the setup too, since the test later copies durable_state back
             // over state.
             f.rt->durable_state = f.rt->state;
         },
         [](const HandlerFixture& f) {
             std::size_t done = 0;
             for (const auto& journal : f.rt->state.task_step_journals)
                 for (const auto& step : journal.steps) done += step.state == manager::TaskStepState::Done;
             return done;
         }},
    };
    for (const Case& c : cases) {
        HandlerFixture f;
        c.setup(f);
        std::string arguments = c.arguments;
        // The collaboration change names the revision it expects.
        if (arguments.back() == '"') arguments += f.host.workspace_revision(f.host.workspaces[0]) + "\"}";
        CallerDesk desk;
        desk.agent_id = c.caller;
        desk.workspace_id = 1;
        desk.workspace_folder = f.host.workspaces[0].directory;
        desk.session_identity = "session-" + std::to_string(c.caller);
        ToolHandlers handlers;
        handlers.host = &f.host;
        const ToolCall call{"k-1", c.tool, json::Value("k-1"), test::parse_json(arguments)};
        const auto run = [&] {
            // A busy result is settled and the same call is sent again, up to three times; a
            // fourth busy result is returned and fails the caller's check. These retries reuse the
            // call ID as well, so they must not add a second effect.
            for (int saves = 0;; ++saves) {
                auto result = execute_quarryden_tool_call(*f.rt, desk, call, handlers);
                if (result || result.code() != FailureCode::busy || saves == 3) return result;
                f.settle();
            }
        };
        const std::size_t before = c.effects(f);
        auto first = run();
        ASSERT_TRUE(first) << c.kind << ": " << first.error();
        ASSERT_EQ(c.effects(f), before + 1) << c.kind;
        auto again = run();
        ASSERT_TRUE(again) << c.kind << ": " << again.error();
        EXPECT_EQ(json::write_compact(*again), json::write_compact(*first)) << c.kind;
        // Settling comes first so that the receipt is in durable_state before it replaces state.
        // Otherwise the third run could find no receipt and execute again.
        f.settle();
        f.rt->state = f.rt->durable_state;  // as a restart reads it
        auto after_save = run();
        ASSERT_TRUE(after_save) << c.kind << ": " << after_save.error();
        EXPECT_EQ(json::write_compact(*after_save), json::write_compact(*first)) << c.kind;
        EXPECT_EQ(c.effects(f), before + 1) << c.kind << " ran twice";
        // The lookup uses the same session and request digest as the executed call. A non-empty
        // receipt ID shows that the answer came from a stored record.
        const AppToolReply reply = commit_tool_receipt(f.rt->state, "", c.caller, *desk.session_identity, "k-1",
                                                       tool_call_digest(call), true, *after_save);
        EXPECT_EQ(reply.outcome_class, "applied") << c.kind;
        EXPECT_FALSE(reply.receipt_id.empty()) << c.kind;
    }
}

}  // namespace
}  // namespace vantoril::tools
