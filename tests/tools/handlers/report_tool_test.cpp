// The report tool: feedback pages on character boundaries, the inferred
// assignment of a step update, and the pinned implementation plan.
#include <gtest/gtest.h>

#include <filesystem>

#include "base/digests.h"
#include "handler_fixture.h"
#include "support/files.h"
#include "tools/handlers/report_tool.h"

namespace vantoril::tools::handlers {
namespace {

using testing::HandlerFixture;

// Puts the first task, which has id 1, in the state the report tool expects: running, worked on by
// agent 10 and reviewed by agent 9. Tests that need another situation change the task after
// construction.
struct ReportFixture : HandlerFixture {
    ReportFixture() {
        auto& task = rt->state.tasks[0];
        task.assignee_id = 10;
        task.reviewer_id = 9;
        task.state = manager::ManagedTaskState::Running;
    }
    // Runs the tool once as the given agent. The id names the call's receipt, so a test that sends
    // several changes passes a new id for each; the default suits tests with one call.
    Result<json::Value> report(const std::string& arguments, std::uint64_t from = 10, const std::string& id = "r-1") {
        return execute_report_tool_call(host, *rt, caller(from),
                                        call("quarryden_report", arguments, id, from));
    }
    // Replaces the task's last review with a rejection by agent 9. The default revision of 1
    // matches the review revision that feedback() asks for, so a test that sets another one makes
    // that reference out of date.
    void review(std::string rationale, std::uint64_t revision = 1) {
        rt->state.tasks[0].last_review = manager::ReviewRecord{9, false, std::move(rationale), revision};
    }
    // Builds the arguments of a feedback read from the review as it stands now. A review must
    // already be set, because the rationale is read without a check. The digest is taken from the
    // current text, so the reference stays valid after a test swaps the rationale.
    std::string feedback(std::uint64_t offset, std::optional<std::uint64_t> limit) const {
        std::string args = R"({"operation":"read_feedback","task_id":1,"review_task_revision":1,)"
                           R"("expected_feedback_revision":")" +
                           base::fnv1a_hex_digest(rt->state.tasks[0].last_review->rationale) +
                           R"(","offset":)" + std::to_string(offset);
        // An absent limit leaves the key out altogether, which is how the default page size is
        // reached; a limit of 0 is sent as a number and treated differently.
        if (limit) args += ",\"limit\":" + std::to_string(*limit);
        return args + "}";
    }
};

// The limit counts bytes, is held between 4 and 8192, and is 8192 when not given. A UTF-8
// character takes at most four bytes, so even the smallest page has room for a whole one. With
// "abcdefgh" and limit 0 the first page is "abcd", and reading on from offset 4 gives "efgh" and
// the end.
TEST(ReportTool, FeedbackPagesEndOnCharacterBoundaries) {
    struct Case {
        const char* name;
        std::string rationale;
        std::uint64_t offset;
        std::optional<std::uint64_t> limit;
        std::string content;        // expected page
        // The limit after clamping, not the length of the page. The two differ when a page is cut
        // short: the split character case returns 8191 bytes under a limit of 8192.
        std::uint64_t limit_used;
        bool eof;
    };
    // The accented letter takes the two bytes at offsets 8191 and 8192. A full page of 8192 bytes
    // would end between them, so the page has to stop one byte earlier and leave the letter for
    // the next one.
    const std::string long_text = std::string(8191, 'a') + "\u00e9" + "tail";  // byte 8192 inside "é"
    const Case cases[] = {
        {"limit 0 raised to 4", "abcdefgh", 0, 0, "abcd", 4, false},
        {"second page", "abcdefgh", 4, 0, "efgh", 4, true},
        {"limit cut to 8192", std::string(9000, 'x'), 0, 100000, std::string(8192, 'x'), 8192, false},
        {"default page stops before a split character", long_text, 0, std::nullopt, std::string(8191, 'a'), 8192,
         false},
        {"whole short text", "fix tests", 0, std::nullopt, "fix tests", 8192, true},
    };
    for (const Case& c : cases) {
        ReportFixture f;
        f.review(c.rationale);
        auto page = f.report(f.feedback(c.offset, c.limit));
        ASSERT_TRUE(page.ok()) << c.name << ": " << page.error();
        EXPECT_EQ(test::at(*page, {"content"}).as_string(), c.content) << c.name;
        EXPECT_EQ(test::at(*page, {"effective_limit"}).as_u64(), c.limit_used) << c.name;
        EXPECT_EQ(test::at(*page, {"eof"}).as_bool(), c.eof) << c.name;
        // The next offset is null exactly when the page is the last, so a reader can loop on
        // either field.
        EXPECT_EQ(test::at(*page, {"next_offset"}).is_null(), c.eof) << c.name;
        EXPECT_EQ(test::at(*page, {"detail"}).as_string(),
                  c.eof ? "Complete." : "Pass next_offset to continue with the same feedback revision.")
            << c.name;
    }
}

// A review may have no reviewer id, as when the user wrote it. The reply then shows 0 instead of
// leaving the field out.
TEST(ReportTool, FeedbackNamesItsReviewer) {
    struct Case {
        std::optional<std::uint64_t> reviewer;
        std::uint64_t shown;  // the user's review names reviewer 0
    };
    for (const Case c : {Case{9, 9}, Case{std::nullopt, 0}}) {
        ReportFixture f;
        f.review("fix tests");
        f.rt->state.tasks[0].last_review->reviewer_id = c.reviewer;
        auto page = f.report(f.feedback(0, std::nullopt));
        ASSERT_TRUE(page.ok()) << page.error();
        EXPECT_EQ(test::at(*page, {"reviewer_id"}).as_u64(), c.shown);
    }
}

// Reading feedback requires the current assignee, a rejected review of the named task revision, a
// matching digest and an offset on a character boundary within the text. Each case breaks one of
// these or names an unknown task. Even the reviewer who wrote the text is turned away.
TEST(ReportTool, FeedbackRefusals) {
    struct Case {
        const char* name;
        void (*setup)(ReportFixture&);
        std::uint64_t reader;
        // A shorthand: empty means a valid reference at offset 0, "offset N" a valid reference at
        // that offset, and other text is sent as the arguments unchanged.
        std::string arguments;  // empty: offset 0
        std::string expected;
    };
    const auto none = [](ReportFixture&) {};
    // Two cases concern offsets. In the text that starts with an accented letter, offset 1 is that
    // letter's second byte. "needs work" has 10 bytes, so offset 99 lies past its end.
    const Case cases[] = {
        {"reviewer reads", none, 9, "", "Only the current task assignee may read its review feedback"},
        {"accepted review", [](ReportFixture& f) { f.rt->state.tasks[0].last_review->accepted = true; }, 10, "",
         "Review feedback changed or is unavailable; use the reference from the current assignment"},
        {"newer review", [](ReportFixture& f) { f.rt->state.tasks[0].last_review->task_revision = 2; }, 10, "",
         "Review feedback changed or is unavailable; use the reference from the current assignment"},
        {"stale feedback revision", none, 10,
         R"({"operation":"read_feedback","task_id":1,"review_task_revision":1,"expected_feedback_revision":"0000000000000000"})",
         "Review feedback revision changed; use the reference from the current assignment"},
        {"offset inside a character", [](ReportFixture& f) { f.review("\u00e9t\u00e9"); }, 10, "offset 1",
         "Invalid review feedback offset"},
        {"offset past the end", none, 10, "offset 99", "Invalid review feedback offset"},
        {"unknown task", none, 10,
         R"({"operation":"read_feedback","task_id":5,"review_task_revision":1,"expected_feedback_revision":"x"})",
         "Task not found"},
    };
    for (const Case& c : cases) {
        ReportFixture f;
        f.review("needs work");
        // The setup runs after the review is set, since several setups edit it, and before the
        // arguments are built. That way the digest covers the changed text, and the offset cases
        // fail on their offset instead of on a stale revision.
        c.setup(f);
        std::string args = c.arguments;
        if (args.empty()) args = f.feedback(0, std::nullopt);
        else if (args.rfind("offset ", 0) == 0) args = f.feedback(std::stoull(args.substr(7)), std::nullopt);
        auto page = f.report(args, c.reader);
        ASSERT_FALSE(page.ok()) << c.name;
        EXPECT_EQ(page.error(), c.expected) << c.name;
    }
}

// An agent with one reportable assignment may leave out the task id. The test goes on to name a
// wrong task and then to give the agent a second assignment, the two ways in which that inference
// must be refused.
TEST(ReportTool, StepUpdatesInferTheOneAssignment) {
    ReportFixture f;
    auto& state = f.rt->state;
    state.tasks[0].plan_links.push_back(
        manager::PlanLink{"spec", manager::PlanLinkRole::ImplementationSpec, manager::PlanLinkRequirement::Required,
                          "0123456789abcdef", 1, 0});
    // The journal starts with two steps, neither begun, so marking one done gives the counts 1 of
    // 2.
    state.task_step_journals.push_back(manager::TaskStepJournal{
        1, 1, 10, 1, {{"one", manager::TaskStepState::NotStarted, std::nullopt},
                      {"two", manager::TaskStepState::NotStarted, std::nullopt}}, false});
    // Makes the saved copy equal to the edited state, so the seeded link and journal count as
    // already stored and not as changes still waiting.
    f.rt->durable_state = state;

    auto updated = f.report(R"({"operation":"update_step","step_index":1,"state":"done"})");
    ASSERT_TRUE(updated.ok()) << updated.error();
    // The step is marked done but the reply keeps verified at false, because the word of the
    // worker is all there is behind it.
    EXPECT_EQ(json::write_compact(*updated), R"({"done":1,"state":"done","step":1,"total":2,"verified":false})");
    EXPECT_TRUE(f.has_receipt(10, "r-1"));

    // The same state again still answers the counts.
    auto again = f.report(R"({"operation":"update_step","step_index":1,"state":"done"})", 10, "r-2");
    ASSERT_TRUE(again.ok()) << again.error();
    EXPECT_EQ(test::at(*again, {"done"}).as_u64(), 1u);

    // A copy, not a reference, so that the comparison after the refused call can detect a change.
    const auto journals = f.rt->state.task_step_journals;
    auto other = f.report(R"({"operation":"update_step","task_id":2,"step_index":0,"state":"done"})", 10, "r-3");
    ASSERT_FALSE(other.ok());
    EXPECT_EQ(other.error(), "Supplied task 2 is not this agent's reportable assignment 1");
    EXPECT_EQ(f.rt->state.task_step_journals, journals) << "a refused update changes nothing";
    EXPECT_FALSE(f.has_receipt(10, "r-3"));

    // The second task is merely queued, yet it counts as reportable next to the running one. Both
    // now belong to agent 10, so the tool names the two ids and asks for a choice.
    f.rt->state.tasks[1].assignee_id = 10;
    f.rt->state.tasks[1].state = manager::ManagedTaskState::Queued;
    auto two = f.report(R"({"operation":"update_step","step_index":0,"state":"done"})", 10, "r-4");
    ASSERT_FALSE(two.ok());
    EXPECT_EQ(two.error(), "This agent has more than one reportable assignment (1 and 2); name task_id explicitly");
}

// Checks the pinning function by itself first, then through a declaration of steps. The file's
// digest is its revision, so any edit to the plan between reading and declaring shows up as a
// mismatch.
TEST(ReportTool, PinnedPlanMustMatchItsFile) {
    ReportFixture f;
    const std::filesystem::path folder = f.host.workspaces[0].directory;
    std::filesystem::create_directories(folder / "plans");
    test::write_file(folder / "plans" / "spec.md", "# Spec\nsteps\n");
    // Computed from the same bytes that were written to the file, so the expected value follows
    // the content if the sample text is changed.
    const std::string revision = base::fnv1a_hex_digest("# Spec\nsteps\n");

    auto missing = pin_implementation_plan(folder, {"other", std::nullopt});
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error(), "Implementation plan was not found; create plans/<name>.md with quarryden_plan or "
                               "ordinary file tools first");
    auto changed = pin_implementation_plan(folder, {"spec", std::string("0000000000000000")});
    ASSERT_FALSE(changed.ok());
    EXPECT_EQ(changed.error(), "Implementation plan revision changed: current=" + revision + " expected=0000000000000000");
    // With no expected revision the current content is accepted and its digest returned. The call
    // before it did name a revision, and was refused for not matching.
    auto pinned = pin_implementation_plan(folder, {"spec", std::nullopt});
    ASSERT_TRUE(pinned.ok()) << pinned.error();
    EXPECT_EQ(pinned->revision, revision);

    // Declaring with the plan links it as the implementation spec first.
    auto ok = f.report(
        R"({"operation":"declare_steps","task_id":1,"attempt":1,"expected_task_revision":1,)"
        R"("steps":[{"label":"write"},{"label":"test"}],"implementation_plan":{"name":"spec"}})",
        10, "r-0");
    ASSERT_TRUE(ok.ok()) << ok.error();
    EXPECT_EQ(test::at(*ok, {"status"}).as_string(), "steps_declared");
    EXPECT_EQ(test::at(*ok, {"progress", "total"}).as_u64(), 2u);
    ASSERT_EQ(f.rt->state.tasks[0].plan_links.size(), 1u);
    EXPECT_EQ(f.rt->state.tasks[0].plan_links[0].pinned_content_revision, revision);
    // Linking and declaring both happen within one call, so the reply must carry the revision the
    // task has at the end of it. The worker needs that number for its next report.
    EXPECT_EQ(test::at(*ok, {"task_revision"}).as_u64(), f.rt->state.tasks[0].revision);

    // Declaring with a plan that changed since it was read declares nothing.
    const auto journals = f.rt->state.task_step_journals;
    auto declared = f.report(
        R"({"operation":"declare_steps","task_id":1,"attempt":1,"expected_task_revision":1,"steps":[{"label":"a"}],)"
        R"("implementation_plan":{"name":"spec","expected_revision":"0000000000000000"}})");
    ASSERT_FALSE(declared.ok());
    // Compares the start of the message alone; the revisions that follow were checked in full
    // above.
    EXPECT_EQ(declared.error().rfind("Implementation plan revision changed: current=", 0), 0u);
    EXPECT_EQ(f.rt->state.task_step_journals, journals);
}

// Follows a task through its whole path: declare steps with a plan, mark the step done, hand in
// the result. A second hand-in must then be refused by the task's state.
TEST(ReportTool, SubmitHandsInTheResultOnceWithItsEvidence) {
    ReportFixture f;
    const std::filesystem::path folder = f.host.workspaces[0].directory;
    std::filesystem::create_directories(folder / "plans");
    test::write_file(folder / "plans" / "spec.md", "# Spec\nsteps\n");
    auto declared = f.report(
        R"({"operation":"declare_steps","task_id":1,"attempt":1,"expected_task_revision":1,)"
        R"("steps":[{"label":"write"}],"implementation_plan":{"name":"spec"}})",
        10, "r-0");
    ASSERT_TRUE(declared.ok()) << declared.error();
    EXPECT_EQ(test::at(*declared, {"detail"}).as_string(), "Worker-reported steps are durable but unverified.");
    ASSERT_TRUE(f.report(R"({"operation":"update_step","step_index":0,"state":"done"})", 10, "r-1").ok());
    // Read after the declaration and the step update, since a submission has to name the task's
    // current revision and not the 1 that the declaration started from.
    const std::uint64_t revision = f.rt->state.tasks[0].revision;
    const std::string submit = R"({"operation":"submit","task_id":1,"attempt":1,"expected_task_revision":)" +
                               std::to_string(revision) +
                               R"(,"summary":"Wrote it","evidence":[{"label":"tests","reference":"ctest run 4"}]})";

    auto handed = f.report(submit, 10, "r-2");
    ASSERT_TRUE(handed.ok()) << handed.error();
    // Refers into the live state, so the checks below see the task as the submission left it.
    const manager::ManagedTask& task = f.rt->state.tasks[0];
    EXPECT_EQ(task.state, manager::ManagedTaskState::AwaitingReview);
    EXPECT_EQ(test::at(*handed, {"status"}).as_string(), "awaiting_review");
    EXPECT_EQ(test::at(*handed, {"task_id"}).as_u64(), 1u);
    EXPECT_EQ(test::at(*handed, {"task_revision"}).as_u64(), task.revision);
    EXPECT_FALSE(test::at(*handed, {"detail"}).as_string().empty());
    // Must hold before the evidence is read, because looking into an empty result would be
    // undefined behaviour.
    ASSERT_TRUE(task.result.has_value());
    ASSERT_EQ(task.result->evidence.size(), 1u);
    EXPECT_EQ(task.result->evidence[0].label, "tests");
    EXPECT_EQ(task.result->evidence[0].reference, "ctest run 4");

    // Handing in again under a new call id is refused and changes nothing.
    const manager::ManagerSnapshot before = f.rt->state;
    // The arguments are unchanged but the call id is new, so the first receipt cannot answer it.
    // The tool has to judge the request afresh and finds the task waiting for review.
    auto again = f.report(submit, 10, "r-3");
    ASSERT_FALSE(again.ok());
    EXPECT_EQ(again.error(), "Worker report state mismatch: task is AwaitingReview; expected Queued or Running");
    EXPECT_EQ(f.rt->state.tasks, before.tasks);
    EXPECT_FALSE(f.has_receipt(10, "r-3"));
}

}  // namespace
}  // namespace vantoril::tools::handlers
