// The window's gated changes to the manager state: texts to agents, commands,
// plan observations and templates; refusals leave the state as it was.
#include <gtest/gtest.h>

#include <string>

#include "../state_test_support.h"
#include "manager/runtime/manager_window_operations.h"
#include "runtime_support.h"

namespace vantoril::manager::runtime {
namespace {

using testing::RuntimeFixture;

// Agent 9 holds the manager role, agent 10 is a plain worker and 77 has no record, so the table
// covers both routes a text can take and the refusal when there is no target. The start of the
// returned label tells the routes apart: "event-" for a manager, "delivery-" for a worker.
TEST(WindowOperations, MessagesToManagersAndWorkers) {
    struct Case {
        std::uint64_t agent;
        std::string text;
        // For an accepted text this is a prefix of the returned label; for a refused one it is the
        // whole error string.
        std::string label_or_error;
        bool ok;
    };
    // The length limit is inclusive: a text of exactly kManagerInstructionLimit characters passes
    // and one character more is refused. Blankness covers Unicode spaces as well as ASCII ones,
    // but a leading U+00A0 does no harm once real text follows it, as "go" shows.
    const Case cases[] = {
        {9, std::string(kManagerInstructionLimit, 'x'), "event-", true},
        {9, std::string(kManagerInstructionLimit + 1, 'x'), std::string(kManagerInstructionRefusal), false},
        {9, " \n\t ", std::string(kManagerInstructionRefusal), false},
        // U+00A0, U+3000 and U+2028 only
        {9, "\xc2\xa0\xe3\x80\x80\xe2\x80\xa8", std::string(kManagerInstructionRefusal), false},
        {9, "\xc2\xa0go", "event-", true},
        {10, "Please rebase.", "delivery-", true},
        {77, "Hello?", std::string(kAgentNotRegisteredYet), false},
    };
    for (const Case& c : cases) {
        RuntimeFixture f;
        f.start(manager::testing::base_state());
        const std::uint64_t generation = f.rt->generation;
        const ManagerSnapshot before = f.rt->state;
        auto sent = send_desk_message(*f.rt, c.agent, c.text);
        ASSERT_EQ(sent.ok(), c.ok) << c.agent << " " << c.text.size();
        if (c.ok) {
            // rfind with position 0 can match at the very start and nowhere else, so this is a
            // starts-with check. The remainder of the label is left open.
            EXPECT_EQ(sent.value().rfind(c.label_or_error, 0), 0u) << sent.value();
            EXPECT_TRUE(f.rt->dirty);
        } else {
            EXPECT_EQ(sent.error(), c.label_or_error);
            EXPECT_EQ(f.rt->state, before);
        }
        // A refused text counts a generation just like an accepted one, because the attempt went
        // through the gate and was then rolled back. A call that meets a closed gate leaves the
        // counter alone.
        EXPECT_EQ(f.rt->generation, generation + 1);
    }

    // The instruction reaches a manager as a pending event, a worker as a delivery.
    RuntimeFixture f;
    f.start(manager::testing::base_state());
    ASSERT_TRUE(send_desk_message(*f.rt, 9, "Plan the release").ok());
    ASSERT_TRUE(send_desk_message(*f.rt, 10, "Run the tests").ok());
    bool event_found = false;
    // The |= collects over the list, so the event may stand anywhere in it. The manager's copy
    // carries the "User instruction: " prefix, while the worker's payload below is the bare text.
    for (const auto& e : f.rt->state.pending_events) event_found |= e.summary == "User instruction: Plan the release";
    EXPECT_TRUE(event_found);
    // back() on an empty list is undefined, so the test has to stop here if no delivery was made.
    ASSERT_FALSE(f.rt->state.deliveries.empty());
    EXPECT_EQ(f.rt->state.deliveries.back().target_agent_id, 10u);
    EXPECT_EQ(f.rt->state.deliveries.back().payload, "Run the tests");
    EXPECT_EQ(f.rt->state.deliveries.back().kind, DeliveryKind::UserInstruction);
}

// The managers section's actions: a refusal rolls back and counts a generation;
// a queued delivery is cancelled for the section's workspace.
TEST(WindowOperations, SectionActionsRunThroughTheGate) {
    using workspace_net::Action;
    // The base state has no launch or delivery with id 999, so both actions pass the gate and fail
    // on the lookup.
    const struct {
        Action action;
        std::string error;
    } refused[] = {
        {Action{Action::CancelLaunch{999}}, "Launch no longer exists"},
        {Action{Action::Delivery{999, DeliveryState::Queued, std::nullopt, false, ""}}, "Delivery no longer exists"},
    };
    for (const auto& c : refused) {
        RuntimeFixture f;
        f.start(manager::testing::base_state());
        const ManagerSnapshot before = f.rt->state;
        const std::uint64_t generation = f.rt->generation;
        EXPECT_EQ(run_panel_host_action(*f.rt, 1, c.action, 100).error(), c.error);
        EXPECT_EQ(f.rt->state, before);
        EXPECT_EQ(f.rt->generation, generation + 1);
    }

    RuntimeFixture f;
    f.start(manager::testing::base_state());
    ASSERT_TRUE(send_desk_message(*f.rt, 10, "Run the tests").ok());
    const std::uint64_t delivery = f.rt->state.deliveries.back().id;
    const Action cancel{Action::Delivery{delivery, DeliveryState::Queued, std::nullopt, false, ""}};
    // A value in save_in_flight closes the gate. This refusal differs in kind from the table's:
    // the action is turned away before it starts, so the generation stays put, where a lookup
    // failure moves it by one.
    f.rt->save_in_flight = 1;
    const std::uint64_t generation = f.rt->generation;
    EXPECT_EQ(run_panel_host_action(*f.rt, 1, cancel, 100).error(), std::string(kGateClosed));
    EXPECT_EQ(f.rt->generation, generation);
    EXPECT_EQ(f.rt->state.deliveries.back().state, DeliveryState::Queued);
    f.rt->save_in_flight.reset();
    // Sending the message had already set the flag, so it is cleared here; otherwise the last
    // check would pass even if cancelling marked nothing.
    f.rt->dirty = false;
    ASSERT_TRUE(run_panel_host_action(*f.rt, 1, cancel, 100).ok());
    EXPECT_EQ(f.rt->state.deliveries.back().state, DeliveryState::Cancelled);
    EXPECT_TRUE(f.rt->dirty);
}

// One fixture serves the whole list of calls. As none of them may have an effect, they cannot
// disturb each other, and a single comparison of state and generation at the end covers them
// together.
TEST(WindowOperations, AClosedGateRefusesEveryOperationWithoutEffect) {
    RuntimeFixture f;
    f.start(manager::testing::base_state());
    f.rt->save_in_flight = 1;  // a save is on its way
    const ManagerSnapshot before = f.rt->state;
    const std::string closed(kGateClosed);
    EXPECT_EQ(send_desk_message(*f.rt, 10, "hi").error(), closed);
    EXPECT_EQ(record_plan_observation(*f.rt, {1, "release.md", "Release", "0123456789abcdef"}).error(), closed);
    EXPECT_EQ(flag_manager_plan_record(*f.rt, 1, "release").error(), closed);
    EXPECT_EQ(create_template_from_agent(*f.rt, {1, 2, "Builder", "gpt", ProviderCli::Codex, true}).error(), closed);
    ManagerCommand cancel{ManagerCommand::CancelTask{1, 1, "no longer needed", 0}};
    EXPECT_EQ(execute_manager_command(*f.rt, std::nullopt, cancel).error(), closed);
    EXPECT_EQ(apply_plan_command(*f.rt, cancel, ObservedPlan{1, "notes.md", "Notes", "fedcba9876543210"}).error(),
              closed);
    EXPECT_EQ(send_panel_message(*f.rt, 10, "hi").error(), closed);
    // Agent 10 has a record, a session is given and its room 2 is in this list, so the closed gate
    // is what is left to refuse the call. A missing session or record would be reported ahead of
    // the gate, as the session table further down shows.
    const std::vector<storage::GroupId> rooms{storage::GroupId{2}};
    EXPECT_EQ(create_template_from_session(*f.rt, 1, rooms, 10, TemplateSession{"gpt", true, 2}, "Builder").error(),
              closed);
    EXPECT_EQ(f.rt->state, before);
    // The counter is still at its starting value, so none of the calls got as far as an attempt
    // that was rolled back.
    EXPECT_EQ(f.rt->generation, 0u);
}

TEST(WindowOperations, PlanObservationsAndARefusedPlanCommandRollBackTogether) {
    RuntimeFixture f;
    f.start(manager::testing::base_state());
    auto observed = record_plan_observation(*f.rt, {1, "release.md", "Release", "0123456789abcdef"});
    ASSERT_TRUE(observed.ok()) << observed.error();
    ASSERT_EQ(f.rt->state.plans.plans.size(), 1u);

    // An observation of a second plan with a command that fails: neither is kept.
    manager::PlanStatusCommand status;
    status.workspace_id = 1;
    status.name = "unknown-plan.md";
    status.expected_content_revision = "zz";
    status.expected_metadata_revision = 42;
    // Taken after release.md was recorded. Equality with this copy therefore shows two things: the
    // earlier plan survives the rollback, and the notes.md observation passed along with the
    // failing command is gone.
    const ManagerSnapshot before = f.rt->state;
    auto applied = apply_plan_command(*f.rt, ManagerCommand{status}, ObservedPlan{1, "notes.md", "Notes", "fedcba9876543210"});
    EXPECT_FALSE(applied.ok());
    EXPECT_EQ(f.rt->state, before);

    // A deleted plan that the index does not know still marks the state changed.
    f.rt->dirty = false;
    EXPECT_TRUE(flag_manager_plan_record(*f.rt, 1, "never-seen.md").ok());
    EXPECT_TRUE(f.rt->dirty);
}

// A plan read on the user's behalf saves only what the index does not hold as
// seen: the same reading twice changes nothing, even behind a closed gate; a
// new title or revision, or an orphaned entry, is recorded again.
TEST(WindowOperations, APlanReadingIsRecordedUnlessTheIndexHoldsIt) {
    RuntimeFixture f;
    f.start(manager::testing::base_state());
    const ObservedPlan read{1, "release", "Release", "0123456789abcdef"};
    ASSERT_TRUE(record_observed_plan_revisions(*f.rt, read).ok());
    ASSERT_EQ(f.rt->state.plans.plans.size(), 1u);
    const std::uint64_t generation = f.rt->generation;
    f.rt->dirty = false;
    EXPECT_TRUE(record_observed_plan_revisions(*f.rt, read).ok());
    // The index is consulted before the gate. A reading it already holds needs no write, so the
    // third call succeeds although a save is under way, and neither the generation nor the dirty
    // flag moves.
    f.rt->save_in_flight = 1;
    EXPECT_TRUE(record_observed_plan_revisions(*f.rt, read).ok());
    EXPECT_EQ(f.rt->generation, generation);
    EXPECT_FALSE(f.rt->dirty);
    // Same plan and title but another revision: this one has to be written, so now the closed gate
    // does refuse it.
    EXPECT_EQ(record_observed_plan_revisions(*f.rt, {1, "release", "Release", "fedcba9876543210"}).error(),
              std::string(kGateClosed));
    f.rt->save_in_flight.reset();

    ObservedPlan renamed = read;
    renamed.title = "Release 2";
    ASSERT_TRUE(record_observed_plan_revisions(*f.rt, renamed).ok());
    // The existing entry is updated in place, which is why index 0 shows the new title.
    EXPECT_EQ(f.rt->state.plans.plans[0].last_seen_title, "Release 2");
    ASSERT_TRUE(flag_manager_plan_record(*f.rt, 1, "release").ok());
    ASSERT_TRUE(f.rt->state.plans.plans[0].orphaned);
    // Title and revision equal what the entry holds, yet the reading is not skipped: an orphaned
    // entry does not count as seen. Recording it again is what clears the flag.
    ASSERT_TRUE(record_observed_plan_revisions(*f.rt, renamed).ok());
    EXPECT_FALSE(f.rt->state.plans.plans[0].orphaned);
}

TEST(WindowOperations, TemplatesStopAtCapacity) {
    RuntimeFixture f;
    ManagerSnapshot s = manager::testing::base_state();
    // The template names workspace 1 and room 2, so the state is given that room first.
    s.groups.push_back(GroupRecord{2, 1, "Room"});
    f.start(s);
    auto made = create_template_from_agent(*f.rt, {1, 2, "Builder", "gpt-5", ProviderCli::Codex, true});
    ASSERT_TRUE(made.ok()) << made.error();
    ASSERT_EQ(f.rt->state.templates.size(), 1u);
    EXPECT_EQ(f.rt->state.templates[0].id, made.value());
    // The list is filled directly instead of through 255 gated calls. Ids still come from next_id,
    // so the copies do not share one.
    while (f.rt->state.templates.size() < 256) {
        // A copy by value, so the new id does not overwrite that of the first template.
        WorkerTemplate t = f.rt->state.templates[0];
        t.id = f.rt->state.next_id++;
        f.rt->state.templates.push_back(t);
    }
    // The templates were added without going through the runtime, so its durable copy is brought
    // level with the state before the next gated call.
    f.rt->durable_state = f.rt->state;
    // The arguments match the accepted call apart from the display name, so the full list is what
    // makes the 257th template fail. The error text is shared with invalid templates and does not
    // tell the two causes apart.
    EXPECT_EQ(create_template_from_agent(*f.rt, {1, 2, "One more", "gpt-5", ProviderCli::Codex, true}).error(),
              "Invalid worker template or template capacity reached");
    EXPECT_EQ(f.rt->state.templates.size(), 256u);
}

TEST(WindowOperations, TheSectionsMessageFormDropsTheLabel) {
    RuntimeFixture f;
    f.start(manager::testing::base_state());
    ASSERT_TRUE(send_panel_message(*f.rt, 10, "Run the tests").ok());
    EXPECT_EQ(f.rt->state.deliveries.back().payload, "Run the tests");
    EXPECT_EQ(send_panel_message(*f.rt, 9, "   ").error(), std::string(kManagerInstructionRefusal));
    // One generation for the delivery and one for the blank text, which was refused inside the
    // gate.
    EXPECT_EQ(f.rt->generation, 2u);
}

// The rows fix the order of the checks: session first, then the agent's record, then the gate, and
// last the template's own validity. "no session, gate closed" therefore reports the missing agent
// and not the gate.
TEST(WindowOperations, TemplatesFromASessionTakeItsModelRoomAndTheRecordsProvider) {
    const std::vector<storage::GroupId> rooms{storage::GroupId{2}, storage::GroupId{3}};
    const TemplateSession session{"gpt-5-codex", true, 3};
    // A row can fail and still be gated: room 8, which is not among rooms 2 and 3, and the
    // 201-character model are rejected inside the gate and rolled back, so the generation reaches
    // 1. The rows refused earlier leave it at 0.
    struct Case {
        const char* name;
        std::uint64_t agent;
        std::optional<TemplateSession> session;
        bool gate_open;
        std::string failure;  // empty: made
        bool gated;           // whether `generation` moved
    } cases[] = {
        {"made", 10, session, true, "", true},
        {"no session", 10, std::nullopt, true, std::string(kAgentNoLongerAvailable), false},
        {"no session, gate closed", 10, std::nullopt, false, std::string(kAgentNoLongerAvailable), false},
        {"no record", 77, session, true, std::string(kAgentNotRegistered), false},
        {"no record, gate closed", 77, session, false, std::string(kAgentNotRegistered), false},
        {"gate closed", 10, session, false, std::string(kGateClosed), false},
        {"room outside the workspace", 10, TemplateSession{"gpt", true, 8}, true,
         "Invalid worker template or template capacity reached", true},
        {"model too long", 10, TemplateSession{std::string(201, 'm'), true, 2}, true,
         "Invalid worker template or template capacity reached", true},
    };
    for (const Case& c : cases) {
        RuntimeFixture f;
        ManagerSnapshot s = manager::testing::base_state();
        s.groups.push_back(GroupRecord{2, 1, "Docks"});
        s.groups.push_back(GroupRecord{3, 1, "Yard"});
        // agents[1] is agent 10. Its provider is set against the session's model name on purpose
        // of contrast, so the final comparison shows that the provider is read from the record and
        // not worked out from the model.
        s.agents[1].provider = ProviderCli::ClaudeCode;
        f.start(s);
        if (!c.gate_open) f.rt->save_in_flight = 1;
        const ManagerSnapshot before = f.rt->state;
        auto made = create_template_from_session(*f.rt, 1, rooms, c.agent, c.session, "Reviewer");
        // Checked ahead of the branch, so it applies to refused and made templates alike.
        EXPECT_EQ(f.rt->generation, c.gated ? 1u : 0u) << c.name;
        if (!c.failure.empty()) {
            ASSERT_FALSE(made.ok()) << c.name;
            EXPECT_EQ(made.error(), c.failure) << c.name;
            EXPECT_EQ(f.rt->state, before) << c.name;
            continue;
        }
        ASSERT_TRUE(made.ok()) << c.name << ": " << made.error();
        ASSERT_EQ(f.rt->state.templates.size(), 1u);
        // Room 3 comes from the session although room 2 is first in the list, and the model is the
        // session's too. The id is compared with the returned one, so caller and state agree on
        // it.
        EXPECT_EQ(f.rt->state.templates[0], (WorkerTemplate{made.value(), 1, 3, "Reviewer", ProviderCli::ClaudeCode,
                                                             "gpt-5-codex", true}));
    }
}

}  // namespace
}  // namespace vantoril::manager::runtime
