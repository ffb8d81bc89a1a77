// The manager tools as one gated mutation each: their argument rules, the
// launch's room, role, template and name steps, and what a call records.
#include <gtest/gtest.h>

#include <string>

#include "base/clock.h"
#include "json/writer.h"
#include "manager/manager_admin.h"
#include "manager/manager_audit.h"
#include "manager/manager_validation.h"
#include "manager/runtime/runtime_support.h"
#include "support/json_text.h"
#include "tools/execution/manager_tools.h"

namespace vantoril::tools {
namespace {

using manager::ManagerSnapshot;

// Workspace 1 with rooms 2 "Docks" and 3 "Yard"; agent 9 its workspace
// manager, agent 10 a worker in room 2.
struct ManagerToolFixture : manager::runtime::testing::RuntimeFixture {
    // Both rooms are added before start(s), so the runtime begins with them. Tests that need more
    // edit rt->state afterwards, and several copy it to durable_state so the two agree when the
    // call comes in.
    ManagerToolFixture() {
        ManagerSnapshot s = manager::testing::base_state();
        s.groups.push_back(manager::GroupRecord{2, 1, "Docks"});
        s.groups.push_back(manager::GroupRecord{3, 1, "Yard"});
        start(s);
    }
    // Builds the call without running it. With the defaults the namespace is "ns9" and the durable
    // key "native:ns9:c1", so two calls by one caller need different call ids to get different
    // keys.
    ManagerToolCall call(std::string tool, std::string_view arguments, std::string call_id = "c1",
                         std::uint64_t caller = 9) const {
        ManagerToolCall c;
        c.tool = std::move(tool);
        c.arguments = vantoril::test::parse_json(arguments);
        // Copied rather than moved, because the durable key two lines below reads call_id again.
        c.call_id = call_id;
        c.receipt_namespace = "ns" + std::to_string(caller);
        c.durable_key = "native:" + c.receipt_namespace + ":" + call_id;
        // Reads c.tool because the tool parameter was moved from above. The raw argument text goes
        // in, not the parsed value, so a change of spacing alone gives another canonical request.
        c.canonical_request = c.tool + " " + std::string(arguments);
        c.caller = caller;
        c.workspace_id = 1;
        c.caller_allows_edits = true;
        return c;
    }
    // Runs a launch through the same entry point as the other tools. The request travels in
    // c.launch and the JSON arguments stay "{}", so launches by one caller share the canonical
    // text "quarryden_launch {}" whatever they ask for, and the call id is what tells them apart.
    Result<json::Value> launch(manager::LaunchRequest request, std::string call_id = "l1", std::uint64_t caller = 9) {
        ManagerToolCall c = call("quarryden_launch", "{}", std::move(call_id), caller);
        c.launch = std::move(request);
        return run_manager_tool_call(*rt, c);
    }
};

// A launch request that passes as it stands for a room that resolves. It leaves model,
// room_manager and expected_manager_revision at their defaults, and tests that need those set them
// on the returned request.
manager::LaunchRequest launch_of(std::string room, std::string name = "Builder", std::uint64_t count = 1) {
    manager::LaunchRequest r;
    r.provider = "kiro";
    r.room = std::move(room);
    r.name = std::move(name);
    r.count = count;
    r.prompt = "Start on the hull";
    r.reasoning_effort = "high";
    return r;
}

TEST(ManagerTools, TaskArgumentsHoldOnlyOneCommand) {
    // Four ways to miss the shape: a second key beside the command, a wrong key, no key at all,
    // and an array in place of the object. All four must give the same answer.
    const char* cases[] = {
        R"({"command":{"op":"request_help","task_id":1,"reason":"x"},"note":1})",
        R"({"order":{"op":"request_help","task_id":1,"reason":"x"}})",
        R"({})",
        R"([{"op":"request_help"}])",
    };
    for (const char* arguments : cases) {
        // A fresh fixture for each case keeps a state change made by one from hiding in the next
        // one's comparison.
        ManagerToolFixture f;
        const ManagerSnapshot before = f.rt->state;
        auto result = run_manager_tool_call(*f.rt, f.call("quarryden_task", arguments));
        ASSERT_FALSE(result) << arguments;
        EXPECT_EQ(result.error(), "Supply exactly one command object") << arguments;
        EXPECT_EQ(f.rt->state, before) << arguments;
    }
    ManagerToolFixture f;
    // The arguments here do hold exactly one command object, so the refusal can only come from the
    // tool's name.
    EXPECT_EQ(run_manager_tool_call(*f.rt, f.call("quarryden_plan", R"({"command":{}})")).error(),
              "Unknown Quarryden manager tool");
}

TEST(ManagerTools, TheAgentsRecordedAtIsReplacedByTheClock) {
    ManagerToolFixture f;
    // Taken before the call so that the recorded time can be bracketed. Both bounds are inclusive
    // because the clock counts whole seconds and the entire test may run within one.
    const std::uint64_t before = base::now_unix_seconds();
    auto result = run_manager_tool_call(
        *f.rt, f.call("quarryden_task",
                      R"({"command":{"op":"cancel_task","task_id":1,"expected_task_revision":1,)"
                      R"("reason":"No longer needed","recorded_at":1}})"));
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(result->find("status")->as_string(), "applied");
    const auto& cancellation = f.rt->state.tasks[0].cancellation;
    ASSERT_TRUE(cancellation);
    // The call sent recorded_at 1, far below this bound, so a value passed through from the
    // arguments would fail here.
    EXPECT_GE(cancellation->recorded_at, before);
    EXPECT_LE(cancellation->recorded_at, base::now_unix_seconds());
}

TEST(ManagerTools, ACallRecordsItsReceiptAndOutcomeAndKeeps256Outcomes) {
    ManagerToolFixture f;
    // Fills the outcome list exactly to its limit with d0, d1 and so on, so that one more outcome
    // has to push one out.
    for (std::uint64_t i = 0; i < kToolOutcomeRetention; ++i)
        f.rt->state.outcomes.push_back(
            manager::CommandOutcome{9, "d" + std::to_string(i), "c" + std::to_string(i), "p", true, "{}"});
    const ManagerToolCall c = f.call("quarryden_message", R"({"agent":"Agent 10","text":"Start"})", "m1");
    auto result = run_manager_tool_call(*f.rt, c);
    ASSERT_TRUE(result) << result.error();
    // The size stays at the limit and the front moves from d0 to d1: the oldest outcome went and
    // the new one was added at the back.
    ASSERT_EQ(f.rt->state.outcomes.size(), kToolOutcomeRetention);
    EXPECT_EQ(f.rt->state.outcomes.front().decision_id, "d1");
    const manager::CommandOutcome& last = f.rt->state.outcomes.back();
    // The outcome carries the caller, the durable key, the call id, the canonical request, the
    // success flag and the answer as compact JSON. The receipt checked below must hold the same
    // JSON, so both records tell the caller the same thing.
    EXPECT_EQ(last, (manager::CommandOutcome{9, "native:ns9:m1", "m1", c.canonical_request, true,
                                             json::write_compact(*result)}));
    ASSERT_EQ(f.rt->state.receipts.size(), 1u);
    EXPECT_EQ(f.rt->state.receipts[0].body, json::write_compact(*result));
    // Without a correlation the durable key is the correlation.
    EXPECT_EQ(result->find("correlation_id")->as_string(), "native:ns9:m1");
    EXPECT_EQ(f.rt->state.deliveries.back().correlation_id, "native:ns9:m1");
    // The generation was 0 before the call, so the delivery, receipt and outcome together count as
    // one mutation.
    EXPECT_EQ(f.rt->generation, 1u);
}

TEST(ManagerTools, AClosedGateDropsTheCall) {
    ManagerToolFixture f;
    // One save in flight is enough to close the gate. Both calls below would otherwise be
    // acceptable, so the error can only come from the gate.
    f.rt->save_in_flight = 1;
    const ManagerSnapshot before = f.rt->state;
    EXPECT_EQ(run_manager_tool_call(*f.rt, f.call("quarryden_message", R"({"agent":"Agent 10","text":"Start"})")).error(),
              "Wait for saving, or resolve the manager storage error");
    // The launch goes through the same gate as the message and must give the same text, before any
    // template or launch is added.
    EXPECT_EQ(f.launch(launch_of("Docks")).error(), "Wait for saving, or resolve the manager storage error");
    EXPECT_EQ(f.rt->state, before);
    EXPECT_EQ(f.rt->generation, 0u);
}

TEST(ManagerTools, StructuredMessageNeedsTheDeliveryItLeft) {
    ManagerToolFixture f;
    // Agent 10 writes to agent 9 here, the reverse of the other message tests. The correlation
    // "chain-1" is supplied, so unlike in the tool call above the durable key does not stand in
    // for it.
    auto sent = send_structured_message(*f.rt, 10, 9, "Done with the hull", "chain-1", std::nullopt, "w1",
                                        "native:ns10:w1", "canonical", "ns10");
    ASSERT_TRUE(sent) << sent.error();
    EXPECT_EQ(sent->find("correlation_id")->as_string(), "chain-1");
    EXPECT_EQ(sent->find("receipt_class")->as_string(), "applied");
    // The outcome is filed under the sender, agent 10, although the field is called manager_id and
    // agent 10 is only a worker in this fixture.
    EXPECT_EQ(f.rt->state.outcomes.back().manager_id, 10u);
    EXPECT_EQ(f.rt->state.outcomes.back().decision_id, "native:ns10:w1");
    EXPECT_EQ(f.rt->state.receipts.size(), 1u);

    // A peer message whose chain reached the hop cap is refused and leaves no
    // delivery: nothing of the call is kept.
    ManagerToolFixture capped;
    // With a cap of 1, the first message on "chain-2" uses up the chain's only hop and the second
    // one, on the same chain, goes past it.
    capped.rt->state.managers[0].policy.max_peer_hops = 1;
    capped.rt->durable_state = capped.rt->state;
    ASSERT_TRUE(send_structured_message(*capped.rt, 10, 9, "One", "chain-2", std::nullopt, "w1", "native:ns10:w1",
                                        "c", "ns10"));
    // Taken after the first message, so the comparison at the end covers the second message alone:
    // no delivery, receipt or outcome of it may remain.
    const ManagerSnapshot before = capped.rt->state;
    auto refused = send_structured_message(*capped.rt, 10, 9, "Two", "chain-2", std::nullopt, "w2",
                                           "native:ns10:w2", "c", "ns10");
    ASSERT_FALSE(refused) << json::write_compact(*refused);
    EXPECT_EQ(refused.error(), "Structured message Delivery was not retained");
    EXPECT_EQ(capped.rt->state, before);
}

TEST(ManagerTools, MessageArgumentsReadValidateAndResolveOneActiveRecipient) {
    const std::string validation = "Supply an agent, message up to 16 KiB, and optional correlation ID up to 128 bytes";
    const std::string recipient = "Recipient must identify one active agent in this workspace";
    // The oversized inputs are one byte past their limits: 16385 against 16 KiB, which is 16384,
    // and 129 against 128. The last two cases fail while the arguments are read, so they answer
    // with the field's name instead of the general validation text.
    struct Case {
        const char* name;
        std::string arguments;
        std::string failure;  // empty: sent to agent 11
    } cases[] = {
        {"one active twin", R"({"agent":"Twin","text":"Go"})", ""},
        {"two active twins", R"({"agent":"Twin","text":"Go"})", recipient},
        {"no such agent", R"({"agent":"Nobody","text":"Go"})", recipient},
        {"name of another workspace's agent", R"({"agent":"Elsewhere","text":"Go"})", recipient},
        {"blank agent", R"({"agent":"  ","text":"Go"})", validation},
        {"text over 16 KiB", R"({"agent":"Twin","text":")" + std::string(16385, 'x') + R"("})", validation},
        {"long correlation", R"({"agent":"Twin","text":"Go","correlation_id":")" + std::string(129, 'c') + R"("})",
         validation},
        {"missing text", R"({"agent":"Twin"})", "missing field `text`"},
        {"unknown key", R"({"agent":"Twin","text":"Go","to":1})",
         "unknown field `to`, expected one of `agent`, `text`, `correlation_id`, `reply_to_delivery_id`"},
    };
    for (const Case& c : cases) {
        ManagerToolFixture f;
        auto twin = manager::testing::live_agent(11);
        twin.display_name = "Twin";
        // Starts as a full copy of the twin, so only the id and the active flag can differ. The
        // flag's comparison below wraps the literal in std::string because c.name is a char
        // pointer, and comparing two pointers would not compare their text.
        auto inactive = twin;
        inactive.id = 12;
        // A second agent of the name counts only while it is active.
        inactive.active = c.name == std::string("two active twins");
        // Placed in workspace 2 while the call comes from workspace 1, so its unique name still
        // must not resolve.
        auto elsewhere = manager::testing::live_agent(13, 2, 6);
        elsewhere.display_name = "Elsewhere";
        // All three agents are present in every case, so the case's arguments and the inactive
        // flag alone decide the result.
        f.rt->state.agents.insert(f.rt->state.agents.end(), {twin, inactive, elsewhere});
        f.rt->durable_state = f.rt->state;
        const ManagerSnapshot before = f.rt->state;
        auto result = run_manager_tool_call(*f.rt, f.call("quarryden_message", c.arguments, "m1"));
        if (c.failure.empty()) {
            ASSERT_TRUE(result) << c.name << ": " << result.error();
            EXPECT_EQ(f.rt->state.deliveries.back().target_agent_id, 11u) << c.name;
            // The answer must name the delivery that was really stored, since a later message can
            // refer to it through reply_to_delivery_id.
            EXPECT_EQ(result->find("delivery_id")->as_u64(), f.rt->state.deliveries.back().id) << c.name;
            EXPECT_FALSE(result->find("duplicate")->as_bool()) << c.name;
        } else {
            EXPECT_EQ(result.error(), c.failure) << c.name;
            EXPECT_EQ(f.rt->state, before) << c.name;
        }
    }
}

TEST(ManagerTools, ManagerAdministrationAppliesOrAnswersTheRequestsText) {
    ManagerToolFixture f;
    // The manager is set running in both the live and the durable state before any call, so the
    // refusals below come from the arguments and the revision.
    f.rt->state.managers[0].state = manager::ManagerRunState::Running;
    f.rt->durable_state = f.rt->state;
    auto refused = run_manager_tool_call(
        *f.rt, f.call("quarryden_manager", R"({"operation":"promote","room":"Docks","expected_revision":0})"));
    EXPECT_EQ(refused.error(),
              "unknown variant `promote`, expected one of `assign`, `remove`, `pause`, `resume`, `configure`");
    EXPECT_TRUE(f.rt->state.receipts.empty());
    // The object also lacks the room and the revision, yet the answer names the unknown field.
    auto extra = run_manager_tool_call(*f.rt, f.call("quarryden_manager", R"({"operation":"pause","note":"x"})"));
    EXPECT_EQ(extra.error(), "unknown field `note`, expected one of `operation`, `room`, `expected_revision`, "
                             "`agent`, `policy`");
    // Docks has no manager yet, and the assignment below succeeds with revision 0, so 4 is stale.
    // The room is typed "docks" and still found, since otherwise the answer would be about the
    // room.
    auto stale = run_manager_tool_call(
        *f.rt,
        f.call("quarryden_manager", R"({"operation":"assign","room":"docks","expected_revision":4,"agent":"Agent 10"})"));
    EXPECT_EQ(stale.error(), "Room manager changed; inspect and retry with its current revision");

    auto assigned = run_manager_tool_call(
        *f.rt,
        f.call("quarryden_manager", R"({"operation":"assign","room":"docks","expected_revision":0,"agent":"Agent 10"})",
               "a1"));
    ASSERT_TRUE(assigned) << assigned.error();
    EXPECT_EQ(assigned->find("status")->as_string(), "applied");
    EXPECT_EQ(assigned->find("detail")->as_string(), manager::kRoomManagerUpdated);
    // Three refused calls came before this one, so a count of one shows that a refusal leaves no
    // receipt.
    ASSERT_EQ(f.rt->state.receipts.size(), 1u);
    EXPECT_EQ(f.rt->state.receipts[0].body, json::write_compact(*assigned));
    EXPECT_EQ(f.rt->state.outcomes.back().command_id, "a1");
}

TEST(ManagerTools, LaunchRoomsResolveIgnoringAsciiLetterCase) {
    // A null failure means the launch must land in room 2. "Dock" shows that a prefix does not
    // match, and "Docks " that a trailing space is not trimmed.
    struct Case {
        const char* room;
        bool shared_name;
        const char* failure;
    } cases[] = {
        {"DOCKS", false, nullptr},
        {"docks", false, nullptr},
        {"Dock", false, "Room name must resolve to exactly one room in this workspace; call quarryden_inspect"},
        {"Docks ", false, "Room name must resolve to exactly one room in this workspace; call quarryden_inspect"},
        {"Docks", true, "Room name must resolve to exactly one room in this workspace; call quarryden_inspect"},
    };
    for (const Case& c : cases) {
        ManagerToolFixture f;
        // Room 4 differs from room 2 only in letter case. The request "Docks" then fits both, and
        // the exact spelling of room 2 does not win.
        if (c.shared_name) f.rt->state.groups.push_back(manager::GroupRecord{4, 1, "docks"});
        // A room of another workspace never counts.
        f.rt->state.groups.push_back(manager::GroupRecord{5, 2, "Docks"});
        auto result = f.launch(launch_of(c.room));
        if (!c.failure) {
            ASSERT_TRUE(result) << c.room << ": " << result.error();
            const auto& effect =
                std::get<manager::CommandEffect::LaunchWorker>(f.rt->state.launches.back().effect.value);
            // Room 5 has the same name in workspace 2, so the id is what proves the right room was
            // taken.
            EXPECT_EQ(effect.group_id, 2u) << c.room;
        } else {
            EXPECT_EQ(result.error(), c.failure) << c.room;
            EXPECT_TRUE(f.rt->state.launches.empty()) << c.room;
        }
    }
}

TEST(ManagerTools, ALaunchOfThreeNumbersItsAgentsUnderOneTemplate) {
    ManagerToolFixture f;
    // The room is typed in lower case on purpose: the template's name below keeps the request's
    // spelling, while its group id is that of the resolved room.
    auto result = f.launch(launch_of("docks", "Builder", 3));
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(result->find("status")->as_string(), "queued");
    EXPECT_EQ(result->find("detail")->as_string(),
              "Launch and initial prompt are durable; prompt dispatch waits for the worker session to become ready.");
    const ManagerSnapshot& s = f.rt->state;
    ASSERT_EQ(s.templates.size(), 1u);
    const manager::WorkerTemplate& t = s.templates[0];
    EXPECT_EQ(t.name, "kiro · docks · manager launch");
    EXPECT_EQ(t.provider, providers::ProviderCli::KiroCli);
    EXPECT_EQ(t.group_id, 2u);
    EXPECT_TRUE(t.allow_edits);
    // The new template is put on the manager's allowed list by the launch itself, and a launch of
    // three adds it once.
    EXPECT_EQ(s.managers[0].policy.allowed_templates, std::vector<std::uint64_t>{t.id});
    ASSERT_EQ(s.launches.size(), 3u);
    const json::Array& agents = result->find("agents")->as_array();
    ASSERT_EQ(agents.size(), 3u);
    // State and answer are checked in step: intent 0 and answer entry 0 are both "Builder 1", and
    // the launch ids must match pairwise.
    for (std::size_t i = 0; i < 3; ++i) {
        const std::string name = "Builder " + std::to_string(i + 1);
        const manager::LaunchIntent& intent = s.launches[i];
        EXPECT_EQ(std::get<manager::CommandEffect::LaunchWorker>(intent.effect.value).display_name, name);
        EXPECT_EQ(intent.initial_prompt, "Start on the hull");
        EXPECT_EQ(intent.reasoning_effort, "high");
        EXPECT_FALSE(intent.room_manager);
        EXPECT_EQ(agents[i].find("name")->as_string(), name);
        EXPECT_TRUE(agents[i].find("task_id")->is_null());
        EXPECT_EQ(agents[i].find("launch_id")->as_u64(), intent.id);
    }

    // The same provider, room, model and edits setting reuse the template;
    // another model makes a second one.
    auto again = f.launch(launch_of("Docks", "Painter"), "l2");
    ASSERT_TRUE(again) << again.error();
    EXPECT_EQ(f.rt->state.templates.size(), 1u);
    auto other = launch_of("Docks", "Sander");
    other.model = "kiro-large";
    ASSERT_TRUE(f.launch(other, "l3"));
    EXPECT_EQ(f.rt->state.templates.size(), 2u);
    EXPECT_EQ(f.rt->state.managers[0].policy.allowed_templates.size(), 2u);
}

// A manager whose workers never start fills the launch list with failed
// launches; its next launches take their places instead of being refused.
TEST(ManagerTools, FailedLaunchesGiveWayToTheNextLaunch) {
    ManagerToolFixture f;
    ManagerSnapshot& s = f.rt->state;
    // Ids come from the snapshot's own counter, so the launches stand in ascending order with the
    // oldest at the front.
    while (s.launches.size() < manager::kLaunchIntentLimit) {
        manager::LaunchIntent l;
        l.id = manager::allocate_id(s);
        l.state = manager::DeliveryState::Failed;
        l.error = "Not started here";
        l.requested_by = 9;
        l.effect.value = manager::CommandEffect::LaunchWorker{40, 2, "Worker " + std::to_string(l.id), std::nullopt};
        s.launches.push_back(l);
    }
    // Must be read before the launch, because s refers to the live state and the front entry
    // changes when the launch makes room.
    const std::uint64_t oldest = s.launches.front().id;
    f.rt->durable_state = s;
    auto result = f.launch(launch_of("Docks", "Builder", 3));
    ASSERT_TRUE(result) << result.error();
    ASSERT_EQ(f.rt->state.launches.size(), manager::kLaunchIntentLimit);
    // Three new launches displace exactly the three oldest failed ones, so the front id moves up
    // by 3 while the list stays at its limit.
    EXPECT_EQ(f.rt->state.launches.front().id, oldest + 3);
    const json::Array& agents = result->find("agents")->as_array();
    ASSERT_EQ(agents.size(), 3u);
    EXPECT_EQ(agents[2].find("launch_id")->as_u64(), f.rt->state.launches.back().id);
}

// A launch of several workers that would take the caller past its share of
// the open launches is refused whole: no launch, template or approval stays.
TEST(ManagerTools, ALaunchPastTheCallersShareStopsWhole) {
    ManagerToolFixture f;
    ManagerSnapshot& s = f.rt->state;
    // 64 live agents: a share of 16 open launches each.
    for (std::uint64_t id = 100; std::count_if(s.agents.begin(), s.agents.end(), manager::is_live_agent) < 64; ++id)
        s.agents.push_back(manager::testing::live_agent(id));
    // Fourteen queued launches by agent 9 leave room for two under the share of 16. Queued ones
    // count as open, unlike the failed ones in the test above.
    while (s.launches.size() < 14) {
        manager::LaunchIntent l;
        l.id = manager::allocate_id(s);
        l.state = manager::DeliveryState::Queued;
        l.requested_by = 9;
        l.effect.value = manager::CommandEffect::LaunchWorker{40, 2, "Worker " + std::to_string(l.id), std::nullopt};
        s.launches.push_back(l);
    }
    f.rt->durable_state = s;
    // A copy, not a reference: s itself follows the live state and would compare equal to it
    // whatever the launch did.
    const ManagerSnapshot before = s;
    // 14 + 3 = 17 is past 16. Two of the three would have fitted, but the state must come back
    // unchanged, so a partial launch is not kept.
    auto refused = f.launch(launch_of("Docks", "Builder", 3));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "Agent 9's launch queue reached 16 open launches, its share of the profile's 256; wait "
                               "until its launches finish");
    EXPECT_EQ(f.rt->state, before);
    // 14 + 2 = 16 reaches the share exactly and is accepted, so the limit itself is still allowed.
    auto within = f.launch(launch_of("Docks", "Builder", 2), "l2");
    ASSERT_TRUE(within) << within.error();
    EXPECT_EQ(f.rt->state.launches.size(), 16u);
}

TEST(ManagerTools, ANameAlreadyHeldStopsTheWholeLaunch) {
    ManagerToolFixture f;
    auto held = manager::testing::live_agent(11);
    // Only the second of the three generated names is taken. "Builder 1" is free and comes first,
    // so the unchanged state also shows that it was not left behind.
    held.display_name = "Builder 2";
    f.rt->state.agents.push_back(held);
    f.rt->durable_state = f.rt->state;
    const ManagerSnapshot before = f.rt->state;
    EXPECT_EQ(f.launch(launch_of("Docks", "Builder", 3)).error(), "Agent Builder 2 already exists");
    EXPECT_EQ(f.rt->state, before);

    // An inactive agent, or one of another workspace, does not hold the name.
    f.rt->state.agents.back().active = false;
    // Holds "Builder 1" in workspace 2, so the launch below meets both kinds of harmless namesake
    // at once, one on its first name and one on its second.
    auto elsewhere = manager::testing::live_agent(12, 2, 6);
    elsewhere.display_name = "Builder 1";
    f.rt->state.agents.push_back(elsewhere);
    ASSERT_TRUE(f.launch(launch_of("Docks", "Builder", 3), "l2"));
    EXPECT_EQ(f.rt->state.launches.size(), 3u);
}

TEST(ManagerTools, RoomManagerLaunchesFollowTheCallersRole) {
    const std::string outside = "This room is outside this manager's assigned scope";
    const std::string only = "Only workspace managers can launch room managers";
    const std::string changed = "Room manager changed; inspect its current role_revision before replacement";
    // The failure pointers refer to the three strings above, which therefore have to outlive the
    // table. In "workspace manager, worker" the expected revision 5 does not match the current 3
    // and the launch still passes: the revision is compared only when a room manager is being
    // launched.
    struct Case {
        const char* name;
        std::uint64_t caller;      // 9 workspace manager, 10 room manager of room 2
        const char* room;
        bool room_manager;
        std::uint64_t expected;    // expected_manager_revision
        std::uint64_t current;     // role_revision of room 3's manager; 0: none
        const std::string* failure;
    } cases[] = {
        {"room manager in its room", 10, "Docks", false, 0, 0, nullptr},
        {"room manager elsewhere", 10, "Yard", false, 0, 0, &outside},
        {"room manager launching a room manager", 10, "Docks", true, 0, 0, &only},
        {"workspace manager, worker", 9, "Yard", false, 5, 3, nullptr},
        {"room without manager", 9, "Yard", true, 0, 0, nullptr},
        {"current revision", 9, "Yard", true, 3, 3, nullptr},
        {"stale revision", 9, "Yard", true, 2, 3, &changed},
        {"manager already gone", 9, "Yard", true, 3, 0, &changed},
    };
    for (const Case& c : cases) {
        ManagerToolFixture f;
        // Agent 10 is made manager of room 2 in every case, so for caller 9 the Docks already have
        // a manager while the Yard depends on c.current.
        f.rt->state.managers.push_back(manager::testing::room_manager(10, 1, 2));
        // A current revision of 0 adds nothing, which leaves room 3 without a manager. Expected 0
        // then passes, but expected 3 is refused because the manager it refers to is not there.
        if (c.current) {
            f.rt->state.agents.push_back(manager::testing::live_agent(11, 1, 3));
            auto m = manager::testing::room_manager(11, 1, 3);
            m.role_revision = c.current;
            f.rt->state.managers.push_back(m);
        }
        f.rt->durable_state = f.rt->state;
        auto request = launch_of(c.room);
        request.room_manager = c.room_manager;
        request.expected_manager_revision = c.expected;
        auto result = f.launch(request, "l1", c.caller);
        if (!c.failure) {
            ASSERT_TRUE(result) << c.name << ": " << result.error();
            ASSERT_EQ(f.rt->state.launches.size(), 1u) << c.name;
            EXPECT_EQ(f.rt->state.launches[0].room_manager, c.room_manager) << c.name;
            // The expected revision is stored on the intent even for the worker launch, where 5 is
            // kept as it was sent.
            EXPECT_EQ(f.rt->state.launches[0].expected_manager_revision, c.expected) << c.name;
        } else {
            EXPECT_EQ(result.error(), *c.failure) << c.name;
            EXPECT_TRUE(f.rt->state.launches.empty()) << c.name;
            // A refused role or revision must not leave a template either, although a successful
            // launch creates one.
            EXPECT_TRUE(f.rt->state.templates.empty()) << c.name;
        }
    }
}

TEST(ManagerTools, OneRoomManagerLaunchIsPendingPerRoom) {
    const std::string pending = "A room-manager launch is already pending for this room";
    ManagerToolFixture f;
    auto request = launch_of("Yard", "Lead");
    request.room_manager = true;
    ASSERT_TRUE(f.launch(request, "l1"));
    // The second request gets a new name, so the refusal is about the pending launch and not about
    // a name already in use.
    request.name = "Second lead";
    EXPECT_EQ(f.launch(request, "l2").error(), pending);
    // A worker launch into the room and a room-manager launch elsewhere still go.
    auto worker = launch_of("Yard", "Helper");
    ASSERT_TRUE(f.launch(worker, "l3"));
    // Same caller and same role as the pending launch, but another room: the limit is counted per
    // room.
    auto docks = launch_of("Docks", "Docks lead");
    docks.room_manager = true;
    ASSERT_TRUE(f.launch(docks, "l4"));
    // Once the first is failed, cancelled or assigned, another may follow.
    for (auto set : {+[](manager::LaunchIntent& l) { l.state = manager::DeliveryState::Failed; },
                     +[](manager::LaunchIntent& l) { l.state = manager::DeliveryState::Cancelled; },
                     +[](manager::LaunchIntent& l) { l.assignment_complete = true; }}) {
        // A new fixture for each setter, so the launches made in f do not count. The plus signs
        // turn the three lambdas into one function pointer type, which the braced list needs. The
        // third setter leaves the launch state alone, so assignment_complete by itself must end
        // the wait.
        ManagerToolFixture g;
        // The request is shared by the passes and the previous one left it named "Second lead", so
        // the name is set back first.
        request.name = "Lead";
        ASSERT_TRUE(g.launch(request, "l1"));
        set(g.rt->state.launches[0]);
        request.name = "Second lead";
        EXPECT_TRUE(g.launch(request, "l2"));
    }
}

}  // namespace
}  // namespace vantoril::tools
