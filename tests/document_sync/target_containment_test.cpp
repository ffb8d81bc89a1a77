/*
 * Checks which actions check_target_in_workspace admits for one workspace. A fixed snapshot holds
 * two workspaces with similar contents, so an action aimed at the wrong one names something that
 * exists but lies elsewhere. Actions are built either directly from their structs or by reading
 * JSON, then checked against the snapshot and a set of callbacks that answer for terminals,
 * connections and plugins, which the snapshot does not hold. The later tests edit copies of the
 * snapshot by position, so the order in which it is filled matters.
 */
#include "document_sync/target_containment.h"

#include <gtest/gtest.h>

namespace vantoril::document_sync {
namespace {
namespace containment {

using manager::AgentPhase;
using workspace_net::Action;

// Workspace 5: agent 10 (generation 2, room 20, active), agent 12 (generation 1, inactive, no status yet),
// agent 13 (session lost), room 20, task 30, delivery 40, template 50 of room 20, launch 60 into room 20.
// Workspace 6: agent 11, room 21, task 31, template 51, launch 61 into room 21.
manager::ManagerSnapshot two_workspaces() {
    manager::ManagerSnapshot s;
    // The last three arguments set the active flag, the status revision and the phase, which
    // together decide whether an agent counts as live.
    auto agent = [&](std::uint64_t id, std::uint64_t w, std::uint64_t g, std::uint64_t generation, bool active,
                     std::uint64_t revision, AgentPhase phase) {
        manager::AgentRecord a;
        a.id = id;
        a.workspace_id = w;
        a.group_id = g;
        a.generation = generation;
        a.active = active;
        a.status.status_revision = revision;
        a.status.phase = phase;
        s.agents.push_back(a);
    };
    // Later tests use agents[0] as agent 10 and agents[1] as agent 12, so new agents belong after
    // these two.
    agent(10, 5, 20, 2, true, 0, AgentPhase::Stopped);
    // Status revision 0 together with the inactive flag is what makes this agent not live.
    agent(12, 5, 20, 1, false, 0, AgentPhase::Stopped);
    // Active and with a status, so the phase alone is what rules it out as live.
    agent(13, 5, 20, 1, true, 4, AgentPhase::SessionLost);
    agent(11, 6, 21, 2, true, 0, AgentPhase::Stopped);
    for (auto [id, w] : {std::pair<std::uint64_t, std::uint64_t>{20, 5}, {21, 6}}) {
        manager::GroupRecord g;
        g.id = id;
        g.workspace_id = w;
        s.groups.push_back(g);
    }
    for (auto [id, w] : {std::pair<std::uint64_t, std::uint64_t>{30, 5}, {31, 6}}) {
        manager::ManagedTask t;
        t.id = id;
        t.workspace_id = w;
        s.tasks.push_back(t);
    }
    manager::Delivery d;
    d.id = 40;
    d.workspace_id = 5;
    s.deliveries.push_back(d);
    // Templates carry a room as well as a workspace, since a launch or a room's role depends on
    // both.
    for (auto [id, w, g] : {std::tuple<std::uint64_t, std::uint64_t, std::uint64_t>{50, 5, 20}, {51, 6, 21}}) {
        manager::WorkerTemplate t;
        t.id = id;
        t.workspace_id = w;
        t.group_id = g;
        s.templates.push_back(t);
    }
    // Both launches use template 50 and differ only in id and room, so it is the room in the
    // stored effect that puts launch 61 outside workspace 5.
    for (auto [id, g] : {std::pair<std::uint64_t, std::uint64_t>{60, 20}, {61, 21}}) {
        manager::LaunchIntent l;
        l.id = id;
        l.effect.value = manager::CommandEffect::LaunchWorker{50, g, "w", std::nullopt};
        s.launches.push_back(l);
    }
    return s;
}

// For actions whose JSON is easier to write than their struct, or where the raw JSON matters, as
// with the config of register_connection.
Action action_text(std::string_view json) {
    auto a = workspace_net::read_action_from_text(json);
    EXPECT_TRUE(a.ok()) << json << ": " << a.error();
    // A text that does not read fails the test at the line above, and the empty action lets the
    // rest of the table be built and checked.
    return a.ok() ? a.value() : Action{};
}

// Puts the value straight into the action without the JSON reader, so the containment check is the
// first code to judge it.
template <class T>
Action as_action(T value) {
    Action a;
    a.value = std::move(value);
    return a;
}

Action manager_command(manager::ManagerCommand command) { return as_action(Action::Manager{std::move(command)}); }

// The scope says what the role manages; the agent and the policy are optional, and each adds
// targets of its own to check.
Action role(manager::ManagerScope scope, std::optional<std::uint64_t> agent,
            std::optional<manager::ManagerPolicy> policy = std::nullopt) {
    return as_action(Action::Role{std::move(scope), 0, agent, std::move(policy)});
}

// The objective is a task and the templates are ids, so a policy can point into another workspace
// even when its role's scope does not.
manager::ManagerPolicy policy_with(std::optional<std::uint64_t> objective, std::vector<std::uint64_t> templates) {
    manager::ManagerPolicy p;
    p.objective_task_id = objective;
    p.allowed_templates = std::move(templates);
    return p;
}

// Repeats one character, by default a hex digit. The table also uses it just to get a text of a
// given length.
std::string hex(std::size_t n, char c = 'a') { return std::string(n, c); }

// The admitted workspace is 5 throughout. Rows that should pass name ids from it, and many refused
// ones swap in the matching id from workspace 6, so that a single target decides the result.
TEST(TargetContainment, EveryNamedTargetLiesInTheAdmittedWorkspace) {
    using M = manager::ManagerCommand;
    const manager::ManagerScope ws5{manager::WorkspaceScope{5}};
    const manager::ManagerScope room20{manager::GroupScope{5, 20}};
    // Room 21 belongs to workspace 6, so this scope contradicts itself: naming workspace 5 is not
    // enough, the room has to lie in it.
    const manager::ManagerScope room21{manager::GroupScope{5, 21}};
    // Members k0 to k24, all with text values, one more than a plugin form may have.
    std::map<std::string, json::Value> form25;
    for (int i = 0; i < 25; ++i) form25["k" + std::to_string(i)] = json::Value("v");
    std::map<std::string, json::Value> form24(form25);
    // Removing one member leaves 24, so the two forms differ in nothing but the count that
    // separates pass from refusal.
    form24.erase("k0");
    struct Case {
        const char* name;
        Action action;
        // True when the action must be admitted. The names are what a failure prints, so they
        // should tell rows apart.
        bool inside;
    };
    // How much is asked of an agent depends on the action. A message needs the current generation
    // and a live agent, so 12 and 13 are refused. An account policy needs the active flag but not
    // a live session, so 13 passes and 12 does not. Retiring agent 12 needs only the matching
    // generation. The pause rows give 1 for agent 10, whose generation is 2, and still pass, so
    // that number is not held against the generation; repeats are fine up to 128 pairs.
    const Case cases[] = {
        {"message at current generation", as_action(Action::Message{10, 2, "hi"}), true},
        {"message after a generation bump", as_action(Action::Message{10, 1, "hi"}), false},
        {"message to another workspace", as_action(Action::Message{11, 2, "hi"}), false},
        {"inactive agent without status is not live", as_action(Action::Message{12, 1, "hi"}), false},
        {"session lost is not live", as_action(Action::AgentControl{13, 1, false}), false},
        {"account policy needs active only", as_action(Action::AccountPolicy{13, 1, "", false, false, {}, false}), true},
        {"account policy of inactive agent", as_action(Action::AccountPolicy{12, 1, "", false, false, {}, false}), false},
        {"retire at generation", as_action(Action::RetireAgent{12, 1}), true},
        {"specialties of other workspace", action_text(R"({"operation":"agent_specialties","agent":11,"roles":[],"expected_revision":""})"), false},
        {"placement in own room", as_action(Action::AgentPlacement{10, 20, 0, 0, ""}), true},
        {"placement into other room", as_action(Action::AgentPlacement{10, 21, 0, 0, ""}), false},
        {"presentation", as_action(Action::AgentPresentation{10, 2, "", "n", 20, 20}), true},
        {"task field", action_text(R"({"operation":"task_field","task":30,"expected_revision":0,"field":"description","title":null})"), true},
        {"task field of other workspace", action_text(R"({"operation":"task_field","task":31,"expected_revision":0,"field":"description","title":null})"), false},
        {"pause with no roles", as_action(Action::PauseWorkspace{}), true},
        {"pause naming other agent", as_action(Action::PauseWorkspace{{{10, 1}, {11, 1}}}), false},
        {"pause with 129 pairs",
         as_action(Action::PauseWorkspace{std::vector<std::pair<std::uint64_t, std::uint64_t>>(129, {10, 1})}), false},
        {"pause with 128 pairs",
         as_action(Action::PauseWorkspace{std::vector<std::pair<std::uint64_t, std::uint64_t>>(128, {10, 1})}), true},
        {"register connection", action_text(R"({"operation":"register_connection","config":{"workspace_id":5}})"), true},
        {"register connection as text", action_text(R"({"operation":"register_connection","config":{"workspace_id":"5"}})"), false},
        {"register connection elsewhere", action_text(R"({"operation":"register_connection","config":{"workspace_id":6}})"), false},
        {"register connection as a viewer writes it", action_text(R"({"operation":"register_connection","config":{"workspaceId":5,"connectionId":"c"}})"), true},
        {"register connection of another workspace in camelCase", action_text(R"({"operation":"register_connection","config":{"workspaceId":6,"workspace_id":5}})"), false},
        {"register connection without a workspace", action_text(R"({"operation":"register_connection","config":{"connectionId":"c"}})"), false},
        {"register connection without a config object", action_text(R"({"operation":"register_connection","config":null})"), false},
        {"start terminal in own room", as_action(Action::StartTerminal{20, "t", "sh", {}, false, ""}), true},
        {"start agent in other room", action_text(R"({"operation":"start_agent","group":21,"provider":"codex","account":null,"expected_revision":""})"), false},
        {"delivery", action_text(R"({"operation":"delivery","delivery":40,"expected_state":"queued","expected_task_revision":null,"retry":false,"reason":""})"), true},
        {"unknown delivery", action_text(R"({"operation":"delivery","delivery":41,"expected_state":"queued","expected_task_revision":null,"retry":false,"reason":""})"), false},
        {"cancel launch", as_action(Action::CancelLaunch{60}), true},
        {"cancel launch into other room", as_action(Action::CancelLaunch{61}), false},
        {"resume 64 hex", as_action(Action::ResumeHistory{hex(64, 'A')}), true},
        {"resume 63 hex", as_action(Action::ResumeHistory{hex(63)}), false},
        {"resume 65 hex", as_action(Action::ResumeHistory{hex(65)}), false},
        {"resume with g", as_action(Action::ResumeHistory{hex(63) + "g"}), false},
        {"room rename", action_text(R"({"operation":"room","expected_revision":"","action":{"action":"rename","group":20,"name":"n"}})"), true},
        {"room rename elsewhere", action_text(R"({"operation":"room","expected_revision":"","action":{"action":"rename","group":21,"name":"n"}})"), false},
        {"room create", action_text(R"({"operation":"room","expected_revision":"","action":{"action":"create","name":"n"}})"), true},
        {"plan with valid name", action_text(R"({"operation":"plan","name":"notes","expected_revision":null,"action":{"action":"delete"}})"), true},
        {"plan with a path", action_text(R"({"operation":"plan","name":"../x","expected_revision":null,"action":{"action":"delete"}})"), false},
        {"plugin panel of own plugin", as_action(Action::PluginPanel{4, "save", form24}), true},
        {"plugin panel of other plugin", as_action(Action::PluginPanel{8, "save", {}}), false},
        {"plugin panel with 25 members", as_action(Action::PluginPanel{4, "save", form25}), false},
        {"plugin panel with a number", as_action(Action::PluginPanel{4, "save", {{"k", json::Value(1)}}}), false},
        {"plugin panel with long action", as_action(Action::PluginPanel{4, hex(257), {}}), false},
        {"terminal of own workspace", action_text(R"({"operation":"terminal","terminal":3,"action":{"action":"stop"}})"), true},
        {"terminal of other workspace", action_text(R"({"operation":"terminal","terminal":9,"action":{"action":"stop"}})"), false},
        {"terminal zero", action_text(R"({"operation":"terminal","terminal":0,"action":{"action":"stop"}})"), false},
        {"connection of own workspace", action_text(R"({"operation":"connection","connection":"mine","expected_revision":"","action":{"action":"reconnect"}})"), true},
        {"connection of other workspace", action_text(R"({"operation":"connection","connection":"theirs","expected_revision":"","action":{"action":"reconnect"}})"), false},
        {"connection deny of other agent", action_text(R"({"operation":"connection","connection":"mine","expected_revision":"","action":{"action":"deny","agent":11}})"), false},
        {"saved agent always", action_text(R"({"operation":"saved_agent","agent":99,"expected_profile":"","remove":true})"), true},
        {"delete workspace always", action_text(R"({"operation":"delete_workspace","expected_revision":""})"), true},
        {"workspace settings always", as_action(Action::WorkspaceSettings{"Renamed", "/tmp", "rev"}), true},
        {"startup of own agent", as_action(Action::AgentStartup{10, "", true}), true},
        {"role running of other workspace", as_action(Action::RoleRunning{11, 0, true}), false},
        {"create task", manager_command(M{M::CreateTask{"t", "", "", 20, 10, 30, std::nullopt, {30}}}), true},
        {"create task with foreign dependency", manager_command(M{M::CreateTask{"t", "", "", 20, std::nullopt, std::nullopt, std::nullopt, {31}}}), false},
        {"assign foreign agent", manager_command(M{M::AssignTask{30, 0, 11}}), false},
        {"launch worker", manager_command(M{M::LaunchWorker{50, 20, "w", 30}}), true},
        {"launch worker with foreign template", manager_command(M{M::LaunchWorker{51, 20, "w", std::nullopt}}), false},
        {"send message is the agents'", manager_command(M{M::SendMessage{10, std::nullopt, "x", "", 0, std::nullopt}}), false},
        {"cancel foreign task", manager_command(M{M::CancelTask{31, 0, "", 0}}), false},
        {"role for workspace", role(ws5, 10, policy_with(30, {50})), true},
        {"role for room with room template", role(room20, std::nullopt, policy_with(std::nullopt, {50})), true},
        {"role for foreign room", role(room21, std::nullopt), false},
        {"role with foreign objective", role(ws5, std::nullopt, policy_with(31, {})), false},
        {"role with foreign template", role(ws5, std::nullopt, policy_with(std::nullopt, {51})), false},
        {"role for other workspace", role(manager::ManagerScope{manager::WorkspaceScope{6}}, std::nullopt), false},
    };
    // These answers stand in for the host. The ids the table uses for refusals, such as terminal
    // 9, "theirs" and plugin 8, simply get no for an answer.
    WorkspaceTargets targets;
    // The workspace is passed along with the id, so the callback decides on the pair and not on
    // the id alone.
    targets.has_terminal = [](std::uint64_t w, std::uint64_t t) { return w == 5 && t == 3; };
    targets.has_connection = [](std::uint64_t w, std::string_view c) { return w == 5 && c == "mine"; };
    targets.has_plugin = [](std::uint64_t w, std::uint64_t p) { return w == 5 && p == 4; };
    // Built once and shared, as the check takes the state without changing it for the rows that
    // follow.
    const manager::ManagerSnapshot state = two_workspaces();
    for (const Case& c : cases) {
        // A registered connection is judged by the workspace in its config, which must be a
        // number: "5" is refused. With both spellings present, workspaceId 6 outweighs
        // workspace_id 5. Sending a message as a manager command is refused even to agent 10 of
        // this workspace. Deleting the workspace, changing its settings and removing a saved agent
        // pass without a target in the snapshot, as agent 99 shows.
        const Result<void> checked = check_target_in_workspace(state, 5, c.action, targets);
        EXPECT_EQ(checked.ok(), c.inside) << c.name;
        if (!checked) {
            // Each refusal gives the same error, so a caller cannot learn from it whether the
            // target is missing, stale or in another workspace.
            EXPECT_EQ(checked.error(), kTargetOutside) << c.name;
        }
    }
}

TEST(TargetContainment, AStatusReportMakesAnInactiveAgentLive) {
    manager::ManagerSnapshot state = two_workspaces();
    // Generation 1 is the current one of agent 12, so the generation cannot be why the first check
    // refuses.
    const Action m = as_action(Action::Message{12, 1, "hi"});
    // The empty targets do no harm here, because a message names an agent and asks the host
    // nothing.
    EXPECT_FALSE(check_target_in_workspace(state, 5, m, {}).ok());
    // Position 1 is agent 12. Its active flag stays false: the first status report with a working
    // phase is enough to make it live.
    state.agents[1].status.status_revision = 1;
    state.agents[1].status.phase = AgentPhase::Busy;
    EXPECT_TRUE(check_target_in_workspace(state, 5, m, {}).ok());
}

// Two records of one id: the condition holds when either satisfies all of it.
TEST(TargetContainment, AnyRecordThatMeetsTheWholeConditionCounts) {
    // The extra records go into a copy that only this test sees.
    manager::ManagerSnapshot state = two_workspaces();
    manager::AgentRecord again = state.agents[0];  // agent 10, generation 2, room 20
    // The copy differs from the original in generation and in room, so each check below can tell
    // which of the two satisfied it.
    again.generation = 3;
    again.group_id = 21;
    // Placed in front, so a lookup that stopped at the first record with id 10 would see only
    // generation 3 in room 21 and fail the checks that need the original.
    state.agents.insert(state.agents.begin(), again);
    manager::WorkerTemplate other_room = state.templates[0];  // template 50 of room 20
    // Room 22 is not in the snapshot at all, so this record cannot satisfy a condition on room 20.
    other_room.group_id = 22;
    state.templates.insert(state.templates.begin(), other_room);
    using M = manager::ManagerCommand;
    // Met by the record in front.
    EXPECT_TRUE(check_target_in_workspace(state, 5, as_action(Action::Message{10, 3, "hi"}), {}).ok());
    // Met by the original behind it, so both generations are accepted at the same time.
    EXPECT_TRUE(check_target_in_workspace(state, 5, as_action(Action::Message{10, 2, "hi"}), {}).ok());
    // No record has generation 4. Having several records widens the choice but does not loosen the
    // condition.
    EXPECT_FALSE(check_target_in_workspace(state, 5, as_action(Action::Message{10, 4, "hi"}), {}).ok());
    // Agent 10 can still be placed in room 20 although the first record found for it names room
    // 21.
    EXPECT_TRUE(check_target_in_workspace(state, 5, as_action(Action::AgentPlacement{10, 20, 0, 0, ""}), {}).ok());
    // Needs a template with id 50 and room 20 in one record, which is the second one; the one in
    // front has the right id but the wrong room.
    EXPECT_TRUE(
        check_target_in_workspace(state, 5, manager_command(M{M::LaunchWorker{50, 20, "w", std::nullopt}}), {}).ok());
    // The same pair of templates reached through a role's policy: the role is for room 20, so its
    // allowed template must be one of that room.
    const Action room_role = role(manager::ManagerScope{manager::GroupScope{5, 20}}, std::nullopt,
                                  policy_with(std::nullopt, {50}));
    EXPECT_TRUE(check_target_in_workspace(state, 5, room_role, {}).ok());
}

TEST(TargetContainment, HostTargetsWithoutAnAnswerAreRefused) {
    // Terminal 3 passes in the table above, where a callback vouches for it, so the refusal here
    // comes only from the callback not being set.
    const Action terminal = action_text(R"({"operation":"terminal","terminal":3,"action":{"action":"stop"}})");
    // With no callbacks given, the check has to answer no by itself; neither admitting the
    // terminal nor calling an unset callback would do.
    const Result<void> checked = check_target_in_workspace(two_workspaces(), 5, terminal, {});
    ASSERT_FALSE(checked.ok());
    // The error is the same as for a terminal in another workspace, so an unanswered question
    // looks like any other refusal.
    EXPECT_EQ(checked.error(), kTargetOutside);
}

}  // namespace containment
}  // namespace
}  // namespace vantoril::document_sync
