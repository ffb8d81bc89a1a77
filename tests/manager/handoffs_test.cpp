// Automatic handoffs: outcomes open receipts, a pass transfers or escalates
// them, and the journal's limits.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "json/record.h"
#include "json/writer.h"
#include "manager/assignment_prompt.h"
#include "manager/manager_handoffs.h"
#include "manager/manager_validation.h"
#include "state_test_support.h"

namespace vantoril::manager {
namespace {

using testing::base_state;
using testing::FakeNeighbours;

// Adds to a live agent of workspace 1 the status that lets a handoff reach it. Tests also assign
// this status over a held or used agent to make it available again.
AgentRecord ready_agent(std::uint64_t id, std::uint64_t group = 2) {
    AgentRecord a = testing::live_agent(id, 1, group);
    a.status.phase = AgentPhase::Ready;
    a.status.quality = StatusQuality::Canonical;
    a.status.status_revision = 1;
    return a;
}

// Paused and held from dispatch: live, but not ready for a handoff.
void hold(AgentRecord& a) {
    a.status.phase = AgentPhase::Paused;
    a.status.dispatch_paused = true;
}

// Builds a link without adding it to a graph. A role left unset puts no demand on that end, while
// a set role must be among the agent's specialties.
Link handoff(std::uint64_t from, std::uint64_t to, std::optional<Specialty> from_role,
             std::optional<Specialty> to_role, std::string label = "route") {
    return Link{storage::AgentId{from}, storage::AgentId{to}, std::move(label), LinkKind::Handoff, from_role, to_role};
}

// Running workspace manager 9; builder 10 and reviewer 11 ready in room 2;
// writer 12 ready in room 2. The journal has seen every task.
class Handoffs : public ::testing::Test {
public:
    FakeNeighbours neighbours;
    ManagerSnapshot s = initial();
    // Pairs workspace 1 with its graph, the form in which the routing calls take them.
    WorkspaceGraphs graphs = {{1, storage::Graph{}}};
    // Bound to the element inside graphs, so graphs must be declared first and must not be
    // resized. Assigning to graph replaces the contents in place, and the routing calls see it.
    storage::Graph& graph = graphs[0].second;

    // Gives a state whose journal has not been started. The order of the agents matters: the tests
    // reach reviewer 11 as agents[2].
    static ManagerSnapshot initial() {
        ManagerSnapshot s = base_state();
        s.managers[0].state = ManagerRunState::Running;
        s.agents = {testing::live_agent(9), ready_agent(10), ready_agent(11), ready_agent(12)};
        s.groups = {GroupRecord{2, 1, "Room"}};
        return s;
    }
    // The first pass merely records where each task stands. Without it, an outcome staged by a
    // test would be recorded as the starting point and open no receipt.
    void SetUp() override {
        graph.specialties = {{storage::AgentId{10}, {Specialty::Builder}}, {storage::AgentId{11}, {Specialty::Reviewer}}, {storage::AgentId{12}, {Specialty::Writer}}};
        ASSERT_TRUE(route_automatic_handoffs(s, graphs, neighbours).ok());
    }
    // Puts a task in the state a real submission by builder 10 leaves: a result of the first
    // attempt, awaiting review. Revision 3 is what the receipt and the later checks count from.
    void submitted(ManagedTask& t) {
        t.assignee_id = 10;
        t.state = ManagedTaskState::AwaitingReview;
        t.result = TaskResult{"done", {}, false, TaskResultProvenance{AssigneeSubmitted{10, 1}}};
        t.revision = 3;
    }
    // Tests route through this helper so that each successful pass is also checked to leave a
    // valid snapshot. An error is handed back unchecked, for tests that expect one.
    Result<void> pass() {
        auto r = route_automatic_handoffs(s, graphs, neighbours);
        if (r) {
            auto valid = validate_manager_snapshot(s, neighbours);
            EXPECT_TRUE(valid.ok()) << valid.error();
        }
        return r;
    }
};

TEST_F(Handoffs, FirstPassOnlyRecordsCursors) {
    ManagerSnapshot fresh = initial();
    fresh.tasks[0].state = ManagedTaskState::Done;
    fresh.tasks[0].last_review = ReviewRecord{11, true, "ok", 1};
    // An uninitialized journal is reason enough for a pass, even with no links in the graph.
    EXPECT_TRUE(handoffs_need_pass(fresh, graphs));
    ASSERT_TRUE(route_automatic_handoffs(fresh, graphs, neighbours).ok());
    EXPECT_TRUE(fresh.handoffs.initialized);
    EXPECT_EQ(fresh.handoffs.cursors.size(), 2u);
    // The cursor keeps the revision first and the state second; later passes compare the task with
    // it to find new outcomes.
    EXPECT_EQ(fresh.handoffs.cursors.at(1), (HandoffCursor{1, ManagedTaskState::Done, 1}));
    EXPECT_TRUE(fresh.handoffs.receipts.empty());
    EXPECT_FALSE(handoffs_need_pass(fresh, graphs));
}

TEST_F(Handoffs, ReviewRouteMakesTheDestinationReviewer) {
    // No rule is stored for this link, so the default for Builder to Reviewer applies, with the
    // trigger WorkReady.
    graph.links = {handoff(10, 11, Specialty::Builder, Specialty::Reviewer)};
    submitted(s.tasks[0]);
    EXPECT_TRUE(handoffs_need_pass(s, graphs));
    ASSERT_TRUE(pass().ok());
    ASSERT_EQ(s.handoffs.receipts.size(), 1u);
    const HandoffReceipt& r = s.handoffs.receipts[0];
    EXPECT_EQ(r.state, HandoffState::Delivered);
    // Delivered means that the delivery was queued, not that the reviewer has begun.
    EXPECT_EQ(r.detail, "Queued through the task system; provider execution is not yet confirmed");
    EXPECT_EQ(r.rule->trigger, RuleTrigger::WorkReady);
    EXPECT_EQ(s.tasks[0].reviewer_id, 11u);
    // Naming the reviewer changes the task, so its revision goes from 3 to 4. The payload below
    // must quote 4, as a reviewer told 3 would hold a stale revision.
    EXPECT_EQ(s.tasks[0].revision, 4u);
    const Delivery& d = s.deliveries.back();
    EXPECT_EQ(d.kind, DeliveryKind::Review);
    EXPECT_EQ(d.target_agent_id, 11u);
    // Searching backwards from position 0 can match nowhere else, so this tests that the payload
    // begins with the text.
    EXPECT_EQ(d.payload.rfind("Review task 1: Task 1. Expected task revision 4. Inspect its complete result", 0), 0u);
    // With no stored rule, the instructions are the default rule's text, followed directly by the
    // task as JSON.
    EXPECT_NE(d.payload.find("Route instructions: Send a submitted result to an independent reviewer; this does not "
                             "accept the result.\nAuthoritative task record: {\"id\":1,"),
              std::string::npos);
}

TEST_F(Handoffs, RevisionAloneOpensNothingAndOtherProvenanceNoReview) {
    graph.links = {handoff(10, 11, Specialty::Builder, Specialty::Reviewer)};
    // Raises the revision but leaves the state alone. That is no outcome, yet the cursor still
    // moves on to 7.
    s.tasks[0].revision = 7;
    ASSERT_TRUE(pass().ok());
    EXPECT_TRUE(s.handoffs.receipts.empty());
    EXPECT_EQ(std::get<0>(s.handoffs.cursors.at(1)), 7u);
    submitted(s.tasks[1]);
    // The state and route would fit a review, but this result was not submitted by the assignee,
    // so no receipt is opened.
    s.tasks[1].result->provenance.value = SessionHarvested{10, 1, 5};
    ASSERT_TRUE(pass().ok());
    EXPECT_TRUE(s.handoffs.receipts.empty());
}

// Each row starts from a submission that could be routed and spoils one thing. The receipt must
// end as Escalated with the task's reviewer still unset.
TEST_F(Handoffs, EscalationsOfTheDispatch) {
    struct Row {
        const char* name;
        std::function<void(Handoffs&)> change;
        std::string detail;
    };
    const std::vector<Row> rows = {
        {"two routes",
         [](Handoffs& h) {
             // The two links differ in their label alone and both match, so the pass refuses to
             // pick one.
             h.graph.links = {handoff(10, 11, Specialty::Builder, Specialty::Reviewer),
                              handoff(10, 11, Specialty::Builder, Specialty::Reviewer, "second")};
         },
         "Multiple handoff routes match this outcome; choose one explicitly"},
        {"self review",
         [](Handoffs& h) {
             // Agent 10 gets both specialties, so that the link to itself meets its role demands
             // and the self-review check is what stops it.
             h.graph.specialties[storage::AgentId{10}] = {Specialty::Builder, Specialty::Reviewer};
             h.graph.links = {handoff(10, 10, Specialty::Builder, Specialty::Reviewer)};
         },
         "Handoff cannot assign self-review"},
        {"destination elsewhere",
         [](Handoffs& h) {
             // Moves reviewer 11 out of workspace 1 while the link still names it.
             h.s.agents[2].workspace_id = 3;
             h.graph.links = {handoff(10, 11, Specialty::Builder, Specialty::Reviewer)};
         },
         "Handoff destination belongs to another workspace"},
        {"attempt limit",
         [](Handoffs& h) {
             h.graph.links = {handoff(10, 11, Specialty::Builder, Specialty::Reviewer)};
             // One attempt beyond 3, the last that ResubmissionAndTheAttemptLimit still sees
             // handed on. The provenance below must carry the same attempt, since it describes
             // this submission.
             h.s.tasks[0].attempt = 4;
             h.s.tasks[0].result->provenance.value = AssigneeSubmitted{10, 4};
         },
         "Handoff correction attempt limit reached"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Handoffs& h = *this;
        // Rows share one fixture object, so state, graph and journal are all rebuilt to keep an
        // earlier row's receipt out of the count.
        s = initial();
        graph = storage::Graph{};
        graph.specialties = {{storage::AgentId{10}, {Specialty::Builder}}, {storage::AgentId{11}, {Specialty::Reviewer}}, {storage::AgentId{12}, {Specialty::Writer}}};
        // Has to come before the submission: the rebuilt journal is empty, and its first pass
        // opens nothing.
        ASSERT_TRUE(route_automatic_handoffs(s, graphs, neighbours).ok());
        submitted(s.tasks[0]);
        // Runs after submitted(), because a row may overwrite the attempt and provenance that it
        // sets.
        row.change(h);
        ASSERT_TRUE(pass().ok());
        ASSERT_EQ(s.handoffs.receipts.size(), 1u);
        EXPECT_EQ(s.handoffs.receipts[0].state, HandoffState::Escalated);
        EXPECT_EQ(s.handoffs.receipts[0].detail, row.detail);
        EXPECT_EQ(s.tasks[0].reviewer_id, std::nullopt);
        EXPECT_EQ(s.audit.back().actor, "automatic_handoff");
        EXPECT_EQ(s.audit.back().detail, "task=1 " + row.detail);
        // The same reason reaches the receipt, the audit and a pending event, so whoever reads the
        // event learns that nothing was transferred.
        EXPECT_EQ(s.pending_events.back().summary,
                  "Automatic handoff needs attention for task 1: " + row.detail +
                      ". No automatic transfer was performed; inspect the task and route before acting.");
    }
}

TEST_F(Handoffs, HeldDestinationWaitsAndChangedRouteCancels) {
    graph.links = {handoff(10, 11, Specialty::Builder, Specialty::Reviewer)};
    // The route itself is good; holding the reviewer makes the receipt wait instead of being
    // escalated.
    hold(s.agents[2]);
    submitted(s.tasks[0]);
    ASSERT_TRUE(pass().ok());
    EXPECT_EQ(s.handoffs.receipts[0].state, HandoffState::Waiting);
    EXPECT_EQ(s.handoffs.receipts[0].detail, "Waiting for destination and scoped manager availability");
    // A waiting receipt does not by itself ask for another pass. Otherwise a held agent would
    // cause passes without end.
    EXPECT_FALSE(handoffs_need_pass(s, graphs));
    // Replacing the whole status undoes both fields that hold() set, and that change makes a pass
    // worthwhile again.
    s.agents[2].status = ready_agent(11).status;
    EXPECT_TRUE(handoffs_need_pass(s, graphs));
    ASSERT_TRUE(pass().ok());
    EXPECT_EQ(s.handoffs.receipts[0].state, HandoffState::Delivered);

    // A rule edited after the receipt opened cancels it.
    submitted(s.tasks[1]);
    hold(s.agents[2]);
    ASSERT_TRUE(pass().ok());
    ASSERT_EQ(s.handoffs.receipts[1].state, HandoffState::Waiting);
    // The receipt keeps its own copy of the rule it was opened under, here the default one.
    // Storing an edited rule for the same link makes the two differ.
    LinkRule edited = *s.handoffs.receipts[1].rule;
    edited.text = "Review it carefully";
    graph.rules = {edited};
    // The reviewer is still held, yet the receipt is cancelled and does not go on waiting, so the
    // changed route counts before availability.
    ASSERT_TRUE(pass().ok());
    EXPECT_EQ(s.handoffs.receipts[1].state, HandoffState::Cancelled);
    EXPECT_EQ(s.handoffs.receipts[1].detail, "Task or route changed before dispatch");
}

TEST_F(Handoffs, ContinuationRouteCreatesTheNextStage) {
    // A route from the reviewer with no role at the far end defaults to the trigger Approved,
    // which the accepted task below fires.
    graph.links = {handoff(11, 12, Specialty::Reviewer, std::nullopt)};
    // Used for set-up before the pass alone. The pass appends a task, so a reference into s.tasks
    // should not be relied on afterwards.
    ManagedTask& t = s.tasks[0];
    t.assignee_id = 10;
    t.reviewer_id = 11;
    t.state = ManagedTaskState::Done;
    t.last_review = ReviewRecord{11, true, "ok", 2};
    t.revision = 3;
    ASSERT_TRUE(pass().ok());
    ASSERT_EQ(s.handoffs.receipts.size(), 1u);
    EXPECT_EQ(s.handoffs.receipts[0].state, HandoffState::Delivered) << s.handoffs.receipts[0].detail;
    const ManagedTask& next = s.tasks.back();
    // The receipt's successor ties the source task to the new one; the chain limit is counted over
    // these links.
    EXPECT_EQ(s.handoffs.receipts[0].successor, next.id);
    EXPECT_EQ(next.title, "Next stage: Task 1");
    // The new stage depends on task 1, which is already Done, so it can be queued for agent 12 at
    // once.
    EXPECT_EQ(next.dependencies, (std::vector<std::uint64_t>{1}));
    EXPECT_EQ(next.assignee_id, 12u);
    EXPECT_EQ(next.state, ManagedTaskState::Queued);
    // The link names no destination role, so the text says "Next stage" although agent 12 is a
    // Writer.
    EXPECT_EQ(next.acceptance_criteria,
              "Complete the Next stage stage described by the route. Preserve source task 1 and its accepted "
              "evidence. Submit new stage evidence for independent review.");
    EXPECT_EQ(next.description.rfind("Continue accepted task 1 under the destination's Next stage role.\n", 0), 0u);
}

TEST_F(Handoffs, JournalLimits) {
    graph.links = {handoff(10, 11, Specialty::Builder, Specialty::Reviewer)};
    // Only the first 32 waiting receipts are handled in one pass.
    for (std::uint64_t i = 0; i < 40; ++i)
        s.handoffs.receipts.push_back(HandoffReceipt{500 + i, 1, std::nullopt, HandoffState::Waiting, "w"});
    // Tasks 500 to 539 do not exist, so a handled receipt is cancelled. Of the 40, 32 are
    // cancelled and 8 are left, which bounds the work of one pass.
    ASSERT_TRUE(pass().ok());
    std::size_t cancelled = 0;
    for (const HandoffReceipt& r : s.handoffs.receipts) cancelled += r.state == HandoffState::Cancelled;
    EXPECT_EQ(cancelled, 32u);
    EXPECT_EQ(s.handoffs.receipts[0].detail, "w");

    s.handoffs.receipts.clear();
    // Fills the journal to its capacity of 4096. The submission below would need one receipt more,
    // and the pass fails instead of dropping an old one.
    for (std::uint64_t i = 0; i < 4096; ++i)
        s.handoffs.receipts.push_back(HandoffReceipt{1000 + i, 1, std::nullopt, HandoffState::Delivered, "d"});
    submitted(s.tasks[0]);
    EXPECT_EQ(pass().error(), "Automatic handoff history is full; manager intervention required");
}

// A resubmission with a new attempt is a new outcome although the state stays;
// an attempt equal to the route's limit is still handed on.
TEST_F(Handoffs, ResubmissionAndTheAttemptLimit) {
    const Link link = handoff(10, 11, Specialty::Builder, Specialty::Reviewer);
    graph.links = {link};
    // Stores a rule for the link, so the text and trigger come from here and not from the
    // defaults.
    graph.rules = {LinkRule{link, "Review it", RuleTrigger::WorkReady, std::nullopt}};
    submitted(s.tasks[0]);
    ASSERT_TRUE(pass().ok());
    ASSERT_EQ(s.handoffs.receipts.size(), 1u);
    EXPECT_EQ(s.handoffs.receipts[0].state, HandoffState::Delivered);

    s.agents[2].status = ready_agent(11).status;  // the reviewer is free again
    ManagedTask& t = s.tasks[0];
    // Clears what the first handoff set, so that the check for reviewer 11 at the end proves the
    // second one.
    t.reviewer_id.reset();
    t.attempt = 3;
    t.result->provenance.value = AssigneeSubmitted{10, 3};
    // The state is still AwaitingReview; the new attempt makes this a new outcome. The revision
    // must differ too, since a task may have one receipt for each revision.
    t.revision = 9;
    ASSERT_TRUE(pass().ok());
    ASSERT_EQ(s.handoffs.receipts.size(), 2u);
    EXPECT_EQ(s.handoffs.receipts[1].revision, 9u);
    EXPECT_EQ(s.handoffs.receipts[1].state, HandoffState::Delivered) << s.handoffs.receipts[1].detail;
    EXPECT_EQ(s.tasks[0].reviewer_id, 11u);

    // A result of no known provenance opens no review.
    submitted(s.tasks[1]);
    // The count stays at 2 although task 2 is awaiting review and the route matches.
    s.tasks[1].result->provenance.value = LegacyUnknown{};
    ASSERT_TRUE(pass().ok());
    EXPECT_EQ(s.handoffs.receipts.size(), 2u);
}

TEST_F(Handoffs, CorrectionRouteReturnsToTheAssignee) {
    // Reviewer to Builder defaults to the trigger ChangesRequested, so no stored rule is needed.
    graph.links = {handoff(11, 10, Specialty::Reviewer, Specialty::Builder)};
    ManagedTask& t = s.tasks[0];
    t.assignee_id = 10;
    t.reviewer_id = 11;
    t.state = ManagedTaskState::ChangesRequested;
    t.last_review = ReviewRecord{11, false, "fix the edge", 2};
    t.revision = 3;
    ASSERT_TRUE(pass().ok());
    ASSERT_EQ(s.handoffs.receipts.size(), 1u);
    EXPECT_EQ(s.handoffs.receipts[0].rule->trigger, RuleTrigger::ChangesRequested);
    EXPECT_EQ(s.handoffs.receipts[0].state, HandoffState::Delivered) << s.handoffs.receipts[0].detail;
    // A correction sends the same task back to the queue, so there is no successor; compare the
    // continuation route, which creates a task.
    EXPECT_EQ(s.handoffs.receipts[0].successor, std::nullopt);
    EXPECT_EQ(s.tasks[0].state, ManagedTaskState::Queued);
    EXPECT_EQ(s.deliveries.back().target_agent_id, 10u);
    // Agent 10 gets the task as work to do, not as a review.
    EXPECT_EQ(s.deliveries.back().kind, DeliveryKind::Assignment);
}

// In both rows a link and its stored rule match the outcome, and the pass still transfers nothing.
TEST_F(Handoffs, RoutesThatAreEscalatedWithoutATransfer) {
    struct Row {
        const char* name;
        std::function<void(Handoffs&)> change;
        std::string detail;
    };
    const std::vector<Row> rows = {
        {"blocked",
         [](Handoffs& h) {
             // With no roles on the link, the stored rule supplies the trigger. Even a route made
             // for Blocked ends with the manager.
             const Link link = handoff(10, 11, std::nullopt, std::nullopt);
             h.graph.links = {link};
             h.graph.rules = {LinkRule{link, "Unblock", RuleTrigger::Blocked, std::nullopt}};
             h.s.tasks[0].assignee_id = 10;
             h.s.tasks[0].state = ManagedTaskState::Blocked;
             h.s.tasks[0].revision = 3;
         },
         "Task is blocked; manager intervention required"},
        {"correction to another agent",
         [](Handoffs& h) {
             // The rule fits the requested changes, but the link leads to agent 12 while the work
             // belongs to agent 10.
             const Link link = handoff(11, 12, std::nullopt, std::nullopt);
             h.graph.links = {link};
             h.graph.rules = {LinkRule{link, "Fix", RuleTrigger::ChangesRequested, std::nullopt}};
             ManagedTask& t = h.s.tasks[0];
             t.assignee_id = 10;
             t.reviewer_id = 11;
             t.state = ManagedTaskState::ChangesRequested;
             t.last_review = ReviewRecord{11, false, "no", 2};
             t.revision = 3;
         },
         "Correction route must return to this task's original assignee"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        s = initial();
        graph = storage::Graph{};
        graph.specialties = {{storage::AgentId{10}, {Specialty::Builder}}, {storage::AgentId{11}, {Specialty::Reviewer}},
                             {storage::AgentId{12}, {Specialty::Writer}}};
        ASSERT_TRUE(route_automatic_handoffs(s, graphs, neighbours).ok());
        const ManagedTask before = s.tasks[0];
        row.change(*this);
        ASSERT_TRUE(pass().ok());
        ASSERT_EQ(s.handoffs.receipts.size(), 1u);
        EXPECT_EQ(s.handoffs.receipts[0].state, HandoffState::Escalated);
        EXPECT_EQ(s.handoffs.receipts[0].detail, row.detail);
        // The journal was primed in this round and no delivery had been made, so an empty list
        // shows that the escalation queued nothing.
        EXPECT_TRUE(s.deliveries.empty());
        EXPECT_EQ(s.audit.back().detail, "task=1 " + row.detail);
    }
}

// Each continuation is a receipt whose successor is the next task: a task
// with 16 predecessors in that chain is not handed on, one with 15 is.
TEST_F(Handoffs, ChainOfContinuationsEndsAtSixteen) {
    graph.links = {handoff(10, 11, Specialty::Builder, Specialty::Reviewer)};
    for (const std::size_t predecessors : {std::size_t{15}, std::size_t{16}}) {
        SCOPED_TRACE(predecessors);
        s = initial();
        ASSERT_TRUE(route_automatic_handoffs(s, graphs, neighbours).ok());
        // Builds the chain backwards from task 1: receipt 200 has successor 1, 201 has successor
        // 200, and so on. For 15 predecessors the last is 214, whose successor is 213. These tasks
        // are not in the snapshot, so the length comes from the receipts.
        for (std::uint64_t k = 0; k < predecessors; ++k)
            s.handoffs.receipts.push_back(
                HandoffReceipt{200 + k, 1, std::nullopt, HandoffState::Delivered, "d", k == 0 ? 1 : 199 + k});
        submitted(s.tasks[0]);
        ASSERT_TRUE(pass().ok());
        // The pass adds its receipt after the prepared ones, so the last is the one for task 1.
        const HandoffReceipt& r = s.handoffs.receipts.back();
        if (predecessors == 15) {
            EXPECT_EQ(r.state, HandoffState::Delivered) << r.detail;
        } else {
            EXPECT_EQ(r.state, HandoffState::Escalated);
            EXPECT_EQ(r.detail, "Handoff chain limit reached; manager must approve further work");
        }
    }
}

TEST_F(Handoffs, LegacyLaunchTasksTakeNoPart) {
    graph.links = {handoff(10, 11, Specialty::Builder, Specialty::Reviewer)};
    // Gives a task both the title and the placeholder criteria of a launch prompt, and raises its
    // revision as an edit would.
    const auto make_legacy = [](ManagedTask& t) {
        t.title = "Task for Agent 10";
        t.acceptance_criteria = std::string(kLaunchPlaceholderCriteria);
        t.revision += 1;
    };
    // A submission that the route would take, were the task not turned into a launch prompt before
    // the pass.
    submitted(s.tasks[0]);
    make_legacy(s.tasks[0]);
    ASSERT_TRUE(pass().ok());
    EXPECT_TRUE(s.handoffs.receipts.empty());

    // A waiting receipt whose task became one is cancelled.
    hold(s.agents[2]);
    submitted(s.tasks[1]);
    ASSERT_TRUE(pass().ok());
    ASSERT_EQ(s.handoffs.receipts.size(), 1u);
    ASSERT_EQ(s.handoffs.receipts[0].state, HandoffState::Waiting);
    // Changed by hand without raising the revision. A pass must still be asked for, so comparing
    // revisions would not be enough here.
    s.tasks[1].title = "Task for Agent 10";
    s.tasks[1].acceptance_criteria = std::string(kLaunchPlaceholderCriteria);
    EXPECT_TRUE(handoffs_need_pass(s, graphs));
    ASSERT_TRUE(pass().ok());
    EXPECT_EQ(s.handoffs.receipts[0].state, HandoffState::Cancelled);
    EXPECT_EQ(s.handoffs.receipts[0].detail,
              "Legacy launch prompt: define concrete acceptance criteria before automatic handoff");
}

// Where no rule is stored, the roles at the two ends decide the trigger and text. A stored rule
// replaces the default whole.
TEST(HandoffRoutes, DefaultRulesAndSpecialties) {
    storage::Graph g;
    const Link review = handoff(1, 2, Specialty::Builder, Specialty::Reviewer);
    const Link correct = handoff(2, 1, Specialty::Reviewer, Specialty::Builder);
    const Link next = handoff(2, 3, Specialty::Reviewer, std::nullopt);
    // Turned into a Collaborate link below: it is in the graph but gets no rule, as rules are for
    // handoffs.
    Link talk = handoff(1, 3, std::nullopt, std::nullopt);
    talk.kind = LinkKind::Collaborate;
    g.links = {review, correct, next, talk};
    EXPECT_EQ(resolve_handoff_route_rule(g, review)->trigger, RuleTrigger::WorkReady);
    EXPECT_EQ(resolve_handoff_route_rule(g, review)->text,
              "Send a submitted result to an independent reviewer; this does not accept the result.");
    EXPECT_EQ(resolve_handoff_route_rule(g, correct)->trigger, RuleTrigger::ChangesRequested);
    EXPECT_EQ(resolve_handoff_route_rule(g, correct)->text,
              "Return the result and review feedback to the destination when changes are requested.");
    EXPECT_EQ(resolve_handoff_route_rule(g, next)->trigger, RuleTrigger::Approved);
    EXPECT_EQ(resolve_handoff_route_rule(g, next)->max_attempts, 3u);
    EXPECT_FALSE(resolve_handoff_route_rule(g, talk));
    // A handoff link that the graph does not contain has no rule either, so a caller must check
    // for an empty result.
    EXPECT_FALSE(resolve_handoff_route_rule(g, handoff(5, 6, std::nullopt, std::nullopt)));
    LinkRule own{review, "Mine", RuleTrigger::Blocked, std::nullopt};
    g.rules = {own};
    EXPECT_EQ(resolve_handoff_route_rule(g, review), own);

    EXPECT_FALSE(link_endpoints_hold_specialties(g, review));  // agent 1 has no specialties
    g.specialties = {{storage::AgentId{1}, {Specialty::Builder}}, {storage::AgentId{2}, {Specialty::Reviewer}}};
    EXPECT_TRUE(link_endpoints_hold_specialties(g, review));
    // Agent 3 has no specialties at all, but the link names no roles, so there is nothing to fail.
    EXPECT_TRUE(link_endpoints_hold_specialties(g, talk));
    // Agent 1 is a Builder, so one unmet role is enough to refuse, although the other end is open.
    EXPECT_FALSE(link_endpoints_hold_specialties(g, handoff(1, 2, Specialty::Planner, std::nullopt)));
}

TEST(HandoffJournal, CapacityAndReceiptRules) {
    struct Row {
        const char* name;
        std::function<void(HandoffJournal&)> change;
        std::string result;
    };
    // Makes a change that adds n receipts with distinct task ids, so that capacity is tested and
    // not the duplicate rule. The count is captured by value because the returned function
    // outlives this call.
    auto receipts = [](std::size_t n) {
        return [n](HandoffJournal& j) {
            for (std::uint64_t i = 0; i < n; ++i) j.receipts.push_back(HandoffReceipt{i, 1});
        };
    };
    auto cursors = [](std::size_t n) {
        return [n](HandoffJournal& j) {
            for (std::uint64_t i = 0; i < n; ++i) j.cursors[i] = HandoffCursor{1, ManagedTaskState::Todo, 1};
        };
    };
    // Captured by reference in a row below, so it has to be declared before the rows and live as
    // long as they do.
    LinkRule long_rule;
    long_rule.text = std::string(4097, 'r');
    // Limits are tested in pairs, the last accepted size and one more. Receipts are told apart by
    // task and revision: 7 at 3 and 7 at 4 may stand together, while 7 at 3 twice is refused even
    // with another state.
    const std::vector<Row> rows = {
        {"4096 receipts", receipts(4096), "ok"},
        {"4097 receipts", receipts(4097), "Handoff journal capacity exceeded"},
        {"1000 cursors", cursors(1000), "ok"},
        {"1001 cursors", cursors(1001), "Handoff journal capacity exceeded"},
        {"two revisions", [](HandoffJournal& j) { j.receipts = {HandoffReceipt{7, 3}, HandoffReceipt{7, 4}}; }, "ok"},
        {"same revision",
         [](HandoffJournal& j) {
             j.receipts = {HandoffReceipt{7, 3}, HandoffReceipt{7, 3, std::nullopt, HandoffState::Cancelled, "x"}};
         },
         "Invalid or duplicate handoff receipt"},
        {"65536 detail", [](HandoffJournal& j) { j.receipts = {HandoffReceipt{7, 3, {}, {}, std::string(65536, 'd')}}; },
         "ok"},
        {"65537 detail", [](HandoffJournal& j) { j.receipts = {HandoffReceipt{7, 3, {}, {}, std::string(65537, 'd')}}; },
         "Invalid or duplicate handoff receipt"},
        {"long rule text", [&](HandoffJournal& j) { j.receipts = {HandoffReceipt{7, 3, long_rule}}; },
         "Invalid or duplicate handoff receipt"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        HandoffJournal j;
        row.change(j);
        auto r = validate_handoff_journal(j);
        // "ok" stands for success, so one column can hold both outcomes.
        EXPECT_EQ(r ? "ok" : r.error(), row.result);
    }
}

TEST(HandoffJournal, WrittenForm) {
    ManagerSnapshot s = base_state();
    s.handoffs.initialized = true;
    s.handoffs.cursors[1] = HandoffCursor{12, ManagedTaskState::Done, 2};
    s.handoffs.receipts = {HandoffReceipt{1, 12, std::nullopt, HandoffState::Escalated, "why"}};
    const std::string text = write_manager_snapshot(s);
    // Fixes the indented layout as well as the values: the task id becomes a string key and the
    // cursor an array, with the task state in lower case.
    EXPECT_NE(text.find("\"1\": [\n        12,\n        \"done\",\n        2\n      ]"), std::string::npos) << text;
    // Empty optional fields are written as null and not left out.
    EXPECT_NE(text.find("\"successor\": null"), std::string::npos);
    EXPECT_NE(text.find("\"rule\": null"), std::string::npos);
    // Handoff states keep their capital, unlike the task state in the cursor above.
    EXPECT_NE(text.find("\"state\": \"Escalated\""), std::string::npos);
    auto back = read_manager_snapshot(text);
    ASSERT_TRUE(back.ok()) << back.error();
    EXPECT_EQ(back->handoffs, s.handoffs);
}

TEST(HandoffJournal, ReadingRules) {
    // Shows what the reader tolerates: keys in another order, an unknown key, a state given as an
    // object with one null member, and no successor.
    const std::string receipt =
        R"({"detail": "d", "state": {"Delivered": null}, "revision": 4, "task_id": 7, "rule": null, "extra": 1})";
    auto r = json::read_record_from_text<HandoffReceipt>(receipt);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->state, HandoffState::Delivered);
    EXPECT_FALSE(r->successor.has_value());
    // Writing gives the plain form whatever form was read: the state as a string and the missing
    // successor as null.
    const std::string back = json::write_to_text(*r, json::TextForm::Compact);
    EXPECT_NE(back.find("\"successor\":null"), std::string::npos) << back;
    EXPECT_NE(back.find("\"state\":\"Delivered\""), std::string::npos) << back;

    struct Row {
        const char* name;
        std::string text;
        std::string names;  // a word the failure must hold
    };
    // Unlike unknown keys, these are refused: a missing required key, a repeated key, a cursor of
    // the wrong length and a state in the wrong case.
    const std::vector<Row> rows = {
        {"journal without cursors", R"({"initialized": true, "receipts": []})", "cursors"},
        {"journal with a repeated key", R"({"initialized": true, "cursors": {}, "receipts": [], "cursors": {}})",
         "cursors"},
        {"cursor of two elements", R"({"initialized": true, "cursors": {"1": [12, "done"]}, "receipts": []})", ""},
        {"state in lower case",
         R"({"initialized": true, "cursors": {}, "receipts": [{"task_id": 1, "revision": 1, "state": "waiting", "detail": ""}]})",
         "waiting"},
        {"receipt without detail",
         R"({"initialized": true, "cursors": {}, "receipts": [{"task_id": 1, "revision": 1, "state": "Waiting"}]})",
         "detail"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto j = json::read_record_from_text<HandoffJournal>(row.text);
        ASSERT_FALSE(j.ok());
        EXPECT_NE(j.error().find(row.names), std::string::npos) << j.error();
    }
    auto ok = json::read_record_from_text<HandoffJournal>(
        R"({"receipts": [], "cursors": {"3": [12, "done", 2], "10": [1, "awaiting_review", 1]}, "initialized": true})");
    ASSERT_TRUE(ok.ok()) << ok.error();
    EXPECT_EQ(ok->cursors.at(3), (HandoffCursor{12, ManagedTaskState::Done, 2}));
    const std::string text = json::write_to_text(*ok, json::TextForm::Compact);
    // Cursors are ordered by task number: 3 comes before 10, where ordering as text would put "10"
    // first.
    EXPECT_LT(text.find("\"3\""), text.find("\"10\"")) << text;
    // Position 1 is right after the opening brace. The input had this key last, so the writer
    // follows its own order.
    EXPECT_EQ(text.find("\"initialized\""), 1u) << text;
}

}  // namespace
}  // namespace vantoril::manager
