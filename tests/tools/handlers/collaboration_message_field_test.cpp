// The collaboration, peer message and task field tools: argument rules with
// their texts, and what each leaves behind when it fails.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "collaboration/collaboration_graph.h"
#include "handler_fixture.h"
#include "tools/handlers/collaboration_tool_call.h"
#include "tools/handlers/peer_message_tool.h"
#include "tools/handlers/task_field_tool.h"

namespace vantoril::tools::handlers {
namespace {

using testing::HandlerFixture;
// The scope passed to the tool, not the caller's id alone, decides whom a call may name. One test
// below runs the same default caller under both: Bob (11) resolves in workspace 1 and is refused
// in room 2 of that workspace.
const manager::ManagerScope kWorkspaceScope{manager::WorkspaceScope{1}};
const manager::ManagerScope kNorthScope{manager::GroupScope{1, 2}};

// Builds a request that is current at the moment it is built, because the revision is read from
// the fixture here. Any change to the workspace has to come first, or the request is stale. Both
// strings are pasted in unescaped: roles is JSON text such as ["builder"], while agent is a bare
// name that gets its quotes here.
std::string set_roles(const HandlerFixture& f, const std::string& agent, const std::string& roles) {
    return R"({"operation":"set_roles","agent":")" + agent + R"(","roles":)" + roles +
           R"(,"expected_revision":")" + f.host.workspace_revision(f.host.workspaces[0]) + "\"}";
}

// The tool runs inside a lambda because one execution may only record the intent and answer that
// it is being saved; the same call then has to be made again to reach its effect. The roles go in
// as reviewer, builder and come back sorted as builder, reviewer.
TEST(CollaborationTool, SavesTheGraphAndAnswersTheNewRevision) {
    HandlerFixture f;
    const std::string before = f.host.workspace_revision(f.host.workspaces[0]);
    // Kept in a variable because its receipt_id is needed again at the end, where the recorded
    // outcome must carry it as decision_id. That ties the outcome to the receipt of this call.
    const HandlerCall call = f.call("quarryden_collaboration", set_roles(f, "Boss", R"(["reviewer","builder"])"));
    auto reply = f.until_saved([&] { return execute_collaboration_tool_call(f.host, *f.rt, f.caller(), kWorkspaceScope, call); });
    ASSERT_TRUE(reply.ok()) << reply.error();
    EXPECT_EQ(json::write_compact(test::at(*reply, {"result", "roles"})), R"(["builder","reviewer"])");
    const std::string after = test::at(*reply, {"workspace_configuration_revision"}).as_string();
    EXPECT_NE(after, before);
    EXPECT_EQ(after, f.host.workspace_revision(f.host.workspaces[0]));
    // One settings write, although the call may have been executed more than once on its way
    // through the saving of its intent.
    EXPECT_EQ(f.host.saves, 1);
    EXPECT_TRUE(f.has_receipt(9, "call-1"));
    EXPECT_EQ(f.rt->state.outcomes.back().decision_id, call.receipt_id);

    // A second manager that read the old revision is refused.
    std::string stale = set_roles(f, "Boss", R"(["planner"])");
    // set_roles has just written the current revision into the text, so the search for it
    // succeeds, and the swap puts back the one read before the first call. Were the revision not
    // in the text, find would give npos and replace would throw.
    stale.replace(stale.find(after), after.size(), before);
    // A call id of its own makes this a new call. Under call-1 the different arguments would meet
    // the receipt already stored there, and the revision check would not be what is tested.
    auto second = f.until_saved([&] { return execute_collaboration_tool_call(f.host, *f.rt, f.caller(),
                                                  kWorkspaceScope, f.call("quarryden_collaboration", stale, "call-2")); });
    ASSERT_FALSE(second.ok());
    EXPECT_EQ(second.error(),
              "Workspace changed; call quarryden_inspect and retry with its current workspace_configuration_revision");
}

// The workspace's manager sets a worker's roles and routes two workers; a
// room manager reaches only the agents of its room.
TEST(CollaborationTool, AManagerEditsItsWorkersRolesAndRoutes) {
    struct Case {
        const char* name;
        manager::ManagerScope scope;
        std::string agent;
        std::string expected;  // "" applies
    };
    const Case cases[] = {
        {"workspace manager, worker of North", kWorkspaceScope, "Ann", ""},
        {"workspace manager, worker of South", kWorkspaceScope, "Bob", ""},
        {"North's manager, its worker", kNorthScope, "Ann", ""},
        {"North's manager, a worker of South", kNorthScope, "Bob",
         "Agent name must identify exactly one active agent in this manager's scope; call quarryden_inspect"},
    };
    // Each case gets a new fixture, since an applied case changes the workspace revision, takes
    // call-1 and leaves a specialties entry that would spoil the next case's checks.
    for (const Case& c : cases) {
        HandlerFixture f;
        auto reply = f.until_saved([&] { return execute_collaboration_tool_call(f.host, *f.rt, f.caller(), c.scope,
                                                     f.call("quarryden_collaboration", set_roles(f, c.agent, R"(["builder"])"))); });
        EXPECT_EQ(reply.ok() ? std::string() : reply.error(), c.expected) << c.name;
        const std::uint64_t worker = c.agent == "Ann" ? 10 : 11;
        // An applied case must leave an entry for the worker and a refused one must not. Bob under
        // North's scope is the refused case, so there the map must lack id 11. This checks the
        // effect itself and not just the wording of the reply.
        EXPECT_EQ(f.host.workspaces[0].collaboration.specialties.contains(storage::AgentId{worker}), c.expected.empty()) << c.name;
    }

    HandlerFixture f;
    // A route has two ends and both must be in scope. Ann works in North and Bob in South, so the
    // workspace's scope is needed here; the room's would refuse Bob. No label is given, which a
    // handoff accepts.
    const std::string link = R"({"operation":"add_link","from_agent":"Ann","to_agent":"Bob","kind":"handoff","expected_revision":")" +
                             f.host.workspace_revision(f.host.workspaces[0]) + "\"}";
    auto linked = f.until_saved([&] { return execute_collaboration_tool_call(f.host, *f.rt, f.caller(), kWorkspaceScope,
                                                  f.call("quarryden_collaboration", link)); });
    ASSERT_TRUE(linked.ok()) << linked.error();
    EXPECT_EQ(f.host.workspaces[0].collaboration.links.size(), 1u);
}

TEST(CollaborationTool, FailuresLeaveTheGraphAsItWas) {
    struct Case {
        const char* name;
        void (*setup)(HandlerFixture&);
        std::string agent;
        std::string expected;
    };
    // The first two rows share one text because the tool needs settings and receipts both writable
    // before it starts. The trailing space in "Boss " must not be trimmed to a match. In the last
    // row the request itself is good and only the settings write is refused.
    const Case cases[] = {
        {"settings read-only", [](HandlerFixture& f) { f.host.writable = false; }, "Boss",
         "Host settings and manager receipts must both be writable"},
        {"gate closed", [](HandlerFixture& f) { f.close_gate(); }, "Boss",
         "Host settings and manager receipts must both be writable"},
        {"name with trailing space", [](HandlerFixture&) {}, "Boss ",
         "Agent name must identify exactly one active agent in this manager's scope; call quarryden_inspect"},
        {"settings too large", [](HandlerFixture& f) { f.host.save_refusal = "Workspace settings exceed 1 MiB"; },
         "Boss", "Workspace settings exceed 1 MiB"},
    };
    for (const Case& c : cases) {
        HandlerFixture f;
        c.setup(f);
        // A copy, not a reference: the handler works on this same workspace object, so a reference
        // would compare the graph with itself. It is taken after the setup and before the call,
        // and so also catches a change made in memory and not undone when the write is refused.
        const storage::Graph graph = f.host.workspaces[0].collaboration;
        auto reply = f.until_saved([&] { return execute_collaboration_tool_call(
            f.host, *f.rt, f.caller(), kWorkspaceScope,
            f.call("quarryden_collaboration", set_roles(f, c.agent, R"(["builder"])"))); });
        ASSERT_FALSE(reply.ok()) << c.name;
        EXPECT_EQ(reply.error(), c.expected) << c.name;
        EXPECT_EQ(f.host.workspaces[0].collaboration, graph) << c.name;
        // A failed settings write comes once the intent was saved, and settles it.
        const bool written = !f.host.save_refusal.empty();
        // Only the last row sets save_refusal, so it alone expects a receipt, with class Failed.
        // The other three are refused before an intent is recorded, and looking up their receipt
        // gives nullopt.
        EXPECT_EQ(f.receipt_class(9, "call-1"),
                  written ? std::optional(manager::ReceiptClass::Failed) : std::nullopt)
            << c.name;
    }
}

TEST(CollaborationTool, ReceiptFailureAfterTheSaveIsUncertainAndKeepsTheGraph) {
    HandlerFixture f;
    // The gate must close during the settings save and not earlier. Closed before the call, it
    // would give the plain refusal of the "gate closed" row above; closed here, the intent is
    // saved and the settings are written, but the receipt can no longer be committed.
    f.host.on_save = [&] { f.close_gate(); };
    auto reply = f.until_saved([&] { return execute_collaboration_tool_call(f.host, *f.rt, f.caller(), kWorkspaceScope,
                                                 f.call("quarryden_collaboration", set_roles(f, "Boss", R"(["writer"])"))); });
    ASSERT_FALSE(reply.ok());
    // The text after the colon is the gate's own reason, the same one the peer message tool
    // returns when it finds the gate closed. The words before it tell the caller that the change
    // was made, so it must not take the answer for a failure that left nothing behind.
    EXPECT_EQ(reply.error(), "uncertain, effect exists in host settings but its durable tool receipt could not be "
                             "committed: Wait for saving, or resolve the manager storage error");
    EXPECT_EQ(reply.code(), FailureCode::uncertain);
    // Boss is agent 9. The new role stays in the graph because the settings that hold it are
    // already saved; undoing it in memory would leave the two apart.
    EXPECT_TRUE(f.host.workspaces[0].collaboration.specialties.contains(storage::AgentId{9}));
}

// What a manager's call may name: the agents and routes of its scope, by
// exact display name, and labels within their limits. A refusal changes and
// saves nothing.
TEST(CollaborationTool, AManagerNamesOnlyTheAgentsOfItsScope) {
    const std::string unresolved =
        "Agent name must identify exactly one active agent in this manager's scope; call quarryden_inspect";
    struct Case {
        const char* name;
        std::uint64_t caller;  // 9 manages the workspace, 12 room North
        std::string arguments;  // expected_revision is added
        std::string expected;   // "" applies
    };
    // The arguments are JSON members without their braces, which the loop adds together with the
    // revision. An agent outside the room, an unavailable one and a name in the wrong case all get
    // the same text. The long label has 101 bytes, one over the limit, and the control character
    // is written as a JSON escape, so it appears only once the arguments are parsed.
    const std::vector<Case> cases = {
        {"own roles", 9, R"("operation":"set_roles","agent":"Boss","roles":["reviewer","builder"])", ""},
        {"a worker's roles in the managed room", 12, R"("operation":"set_roles","agent":"Ann","roles":["builder"])", ""},
        {"roles of an agent out of the managed room", 12, R"("operation":"set_roles","agent":"Bob","roles":[])",
         unresolved},
        {"collaborate link between two workers", 9,
         R"("operation":"add_link","from_agent":"Ann","to_agent":"Bob","kind":"collaborate","label":"pair")", ""},
        {"handoff by the room's manager", 12,
         R"("operation":"add_link","from_agent":"Room boss","to_agent":"Ann","kind":"handoff")", ""},
        {"handoff out of the managed room", 12,
         R"("operation":"add_link","from_agent":"Room boss","to_agent":"Bob","kind":"handoff")", unresolved},
        {"label with a control character", 9,
         R"("operation":"add_link","from_agent":"Ann","to_agent":"Bob","kind":"collaborate","label":"a\u001bb")",
         "Link labels must be at most 100 bytes without control characters"},
        {"label over 100 bytes", 9,
         R"("operation":"add_link","from_agent":"Ann","to_agent":"Bob","kind":"collaborate","label":")" +
             std::string(101, 'x') + "\"",
         "Link labels must be at most 100 bytes without control characters"},
        {"an unavailable agent", 9, R"("operation":"add_link","from_agent":"Ann","to_agent":"Dee","kind":"collaborate")",
         unresolved},
        {"names match exactly", 9, R"("operation":"set_roles","agent":"ann","roles":[])", unresolved},
        {"removing a route that does not exist", 9,
         R"("operation":"remove_link","from_agent":"Ann","to_agent":"Bob","kind":"collaborate")",
         "Collaboration route not found"},
    };
    for (const Case& c : cases) {
        HandlerFixture f;
        // Dee sits in North, inside both scopes, so only her being unavailable can cause the
        // refusal. Clearing active is not enough by itself: as the recipients tests below show, an
        // agent whose status has a revision and a Ready phase still counts as available. Hence
        // status_revision is 0 too.
        manager::AgentRecord dee = testing::named_agent(13, 2, "Dee");
        dee.active = false;
        dee.status.status_revision = 0;
        f.rt->state.agents.push_back(dee);
        // The agent was added to the state by hand, so the durable copy is brought level with it;
        // otherwise Dee would be a difference between the two that no save accounts for.
        f.rt->durable_state = f.rt->state;
        const storage::Workspace before = f.host.workspaces[0];
        const std::string text = "{" + c.arguments + R"(,"expected_revision":")" +
                                 f.host.workspace_revision(before) + "\"}";
        const manager::ManagerScope scope = c.caller == 9 ? kWorkspaceScope : kNorthScope;
        // The caller's id goes in twice, once for the desk that makes the call and once for the
        // call itself, and both must name the same agent. The scope has to fit it as well: 9 goes
        // with the workspace, 12 with room North.
        auto reply = f.until_saved([&] {
            return execute_collaboration_tool_call(f.host, *f.rt, f.caller(c.caller), scope,
                                                   f.call("quarryden_collaboration", text, "call-1", c.caller));
        });
        EXPECT_EQ(reply.ok() ? std::string() : reply.error(), c.expected) << c.name;
        EXPECT_EQ(f.host.saves, c.expected.empty() ? 1 : 0) << c.name;
        if (!reply) {
            // The whole workspace is compared, not only its graph, so a refused link that left a
            // label author behind would be caught as well.
            EXPECT_EQ(f.host.workspaces[0], before) << c.name << ": a refusal changes nothing";
        }
    }
}

// A label keeps the manager that wrote it until its route goes; each answer
// carries the workspace's new revision, and an old revision is refused.
TEST(CollaborationTool, LabelsKeepTheirAuthorAndRevisionsFence) {
    HandlerFixture f;
    // A reference, so that the lambda and the checks below see the workspace as the latest call
    // left it.
    storage::Workspace& w = f.host.workspaces[0];
    int calls = 0;
    // Reads the revision anew and takes the next id for each use, since an applied call changes
    // the revision and a used id would be answered from its receipt. Text and id are fixed outside
    // the inner lambda, so when the execution is repeated it is still the same call with the same
    // arguments.
    auto call = [&](const std::string& body) {
        const std::string text = "{" + body + R"(,"expected_revision":")" + f.host.workspace_revision(w) + "\"}";
        const std::string id = "call-" + std::to_string(++calls);
        return f.until_saved([&] {
            return execute_collaboration_tool_call(f.host, *f.rt, f.caller(), kWorkspaceScope,
                                                   f.call("quarryden_collaboration", text, id));
        });
    };
    const std::string first = f.host.workspace_revision(w);
    auto added = call(R"("operation":"add_link","from_agent":"Ann","to_agent":"Bob","kind":"collaborate","label":"pair")");
    ASSERT_TRUE(added.ok()) << added.error();
    EXPECT_EQ(test::at(*added, {"workspace_configuration_revision"}).as_string(), f.host.workspace_revision(w));
    ASSERT_EQ(w.label_authors.size(), 1u);
    // The author is found through the link the label belongs to, and it is the calling manager
    // (9), not Ann or Bob at the ends of the route.
    EXPECT_EQ(campus::label_author_of(w.label_authors, w.collaboration.links[0]), std::optional(storage::AgentId{9}));

    // Uses the revision from before the link was added and an id outside the counter, so the only
    // thing wrong with the request is its age.
    auto stale = f.until_saved([&] {
        return execute_collaboration_tool_call(
            f.host, *f.rt, f.caller(), kWorkspaceScope,
            f.call("quarryden_collaboration",
                   R"({"operation":"set_roles","agent":"Boss","roles":[],"expected_revision":")" + first + "\"}",
                   "call-stale"));
    });
    EXPECT_EQ(stale.error(),
              "Workspace changed; call quarryden_inspect and retry with its current workspace_configuration_revision");

    // The ends are named the other way round from when the link was added, Bob to Ann instead of
    // Ann to Bob. A collaborate link has no direction, so the same route must be found and
    // removed.
    auto removed = call(R"("operation":"remove_link","from_agent":"Bob","to_agent":"Ann","kind":"collaborate")");
    ASSERT_TRUE(removed.ok()) << removed.error();
    EXPECT_EQ(test::at(*removed, {"result", "link", "label"}).as_string(), "pair")
        << "the stored label, although the request has none";
    EXPECT_TRUE(w.collaboration.links.empty());
    // The author entry has to go with its route, or it would be left pointing at a link that no
    // longer exists.
    EXPECT_TRUE(w.label_authors.empty());

    auto roles = call(R"("operation":"set_roles","agent":"Boss","roles":["reviewer","builder"])");
    ASSERT_TRUE(roles.ok()) << roles.error();
    EXPECT_EQ(json::write_compact(test::at(*roles, {"result"})),
              R"({"agent":"Boss","agent_id":9,"operation":"set_roles","roles":["builder","reviewer"]})");
}

// ---- peer messages

struct PeerFixture : HandlerFixture {
    // Room boss (12) is a manager; the peer tool serves agents without roles,
    // so Ann (10) and Bob (11) write.
    Result<json::Value> send(std::uint64_t from, const std::string& arguments, const std::string& call_id = "m-1") {
        // Executed once, without until_saved: the tests below find both the delivery and its
        // receipt right after the reply. The default id matters, since two sends that leave it out
        // are the same call to the tool; the second is a replay if the arguments match and a
        // conflict if they differ.
        return execute_peer_message_tool_call(host, *rt, caller(from),
                                              call("quarryden_message", arguments, call_id, from));
    }
    void link(std::uint64_t a, std::uint64_t b) {
        // Puts the link straight into the graph, past the collaboration tool with its revision and
        // receipt. Both role fields are left empty, so the link asks no specialty of either end
        // and counts as active until a test sets one.
        host.workspaces[0].collaboration.links.push_back(storage::Link{storage::AgentId{a}, storage::AgentId{b}, "", storage::LinkKind::Collaborate, {}, {}});
    }
};

TEST(MessageRecipients, ManagersReviewersAndActivePartners) {
    PeerFixture f;
    f.rt->state.agents.push_back(testing::named_agent(13, 3, "South boss"));
    f.rt->state.managers.push_back(manager::testing::room_manager(13, 1, 3));
    f.rt->state.agents.push_back(testing::named_agent(14, 3, "Reviewer"));
    f.rt->state.agents.push_back(testing::named_agent(15, 3, "Partner"));
    f.rt->state.tasks[0].assignee_id = 10;
    f.rt->state.tasks[0].reviewer_id = 14;
    f.rt->state.tasks[1].assignee_id = 11;  // Ann reviews Bob's task: Bob is no recipient of Ann
    f.rt->state.tasks[1].reviewer_id = 10;
    f.link(10, 15);
    const storage::Workspace& w = f.host.workspaces[0];
    // For Ann (10): 9 manages the workspace, 12 her room, 14 reviews her task and 15 is linked to
    // her. South boss (13) manages another room and is left out. The keys come in ascending order,
    // which the comparison relies on.
    EXPECT_EQ(collect_message_recipient_keys(f.rt->state, w, 10), (std::vector<std::uint64_t>{9, 12, 14, 15}));

    // A link whose ends lack its specialties is not active.
    f.host.workspaces[0].collaboration.links.back().from_role = storage::Specialty::Builder;
    // The link's from end is Ann, who has no Builder specialty, so 15 drops out. The managers and
    // the reviewer do not depend on links and stay.
    EXPECT_EQ(collect_message_recipient_keys(f.rt->state, w, 10), (std::vector<std::uint64_t>{9, 12, 14}));

    // A stopped caller has none.
    f.rt->state.agents[1].status.status_revision = 2;
    // agents[1] is Ann, the caller. Her managers and reviewer are all still there, so the empty
    // list comes from her own state alone.
    f.rt->state.agents[1].status.phase = manager::AgentPhase::Stopped;
    EXPECT_TRUE(collect_message_recipient_keys(f.rt->state, w, 10).empty());
}

// Handoff links count as well as collaborate links; a link to an agent of
// another workspace never makes it a recipient; a caller that is available by
// its status without being active has its link partners but no contacts.
TEST(MessageRecipients, LinkKindsOtherWorkspacesAndInactiveCallers) {
    PeerFixture f;
    manager::AgentRecord outsider = testing::named_agent(16, 7, "Outsider");
    outsider.workspace_id = 2;
    f.rt->state.agents.push_back(outsider);
    f.rt->state.agents.push_back(testing::named_agent(15, 3, "Partner"));
    // Here Ann is the receiving end of the handoff, so the expected 15 shows that an incoming link
    // counts as well as an outgoing one.
    f.host.workspaces[0].collaboration.links.push_back(
        storage::Link{storage::AgentId{15}, storage::AgentId{10}, "", storage::LinkKind::Handoff, {}, {}});
    f.link(10, 16);
    const storage::Workspace& w = f.host.workspaces[0];
    EXPECT_EQ(collect_message_recipient_keys(f.rt->state, w, 10), (std::vector<std::uint64_t>{9, 12, 15}));
    // The graph helper still returns 16. It looks at links only, and leaving out agents of another
    // workspace is the work of collect_message_recipient_keys. Code that uses the helper directly
    // has to do that filtering itself.
    EXPECT_EQ(campus::collect_active_collaboration_links(w.collaboration, storage::AgentId{10}),
              (std::set<storage::AgentId>{storage::AgentId{15}, storage::AgentId{16}}));

    f.rt->state.agents[1].active = false;
    f.rt->state.agents[1].status.status_revision = 2;
    f.rt->state.agents[1].status.phase = manager::AgentPhase::Ready;
    // With active off and a Ready status, 9 and 12 fall away while the link partner 15 remains. A
    // caller who is Stopped, as in the test before, loses everybody.
    EXPECT_EQ(collect_message_recipient_keys(f.rt->state, w, 10), (std::vector<std::uint64_t>{15}));
}

TEST(PeerMessageTool, RefusalsNameTheAvailableRecipients) {
    struct Case {
        const char* name;
        void (*setup)(PeerFixture&);
        std::string arguments;
        std::string expected;
    };
    // Clearing the managers leaves Ann nobody to write to, and that is reported before the name is
    // looked at, although an agent called Boss still exists. agents[3] is Room boss (12); renamed,
    // it makes two recipients called Boss, and the tool refuses to pick one. A text of blanks
    // counts as no message.
    const Case cases[] = {
        {"no recipients",
         [](PeerFixture& f) {
             f.rt->state.managers.clear();
         },
         R"({"agent":"Boss","text":"hi"})",
         "No active linked partner or owning manager/reviewer is available; answer in this conversation instead."},
        {"misspelt name", [](PeerFixture&) {}, R"({"agent":"boss","text":"hi"})",
         "You can message linked collaborators and the manager/reviewer that owns your work. Available recipients: "
         "Boss, Room boss"},
        {"two recipients named alike",
         [](PeerFixture& f) { f.rt->state.agents[3].display_name = "Boss"; }, R"({"agent":"Boss","text":"hi"})",
         "More than one active recipient is named Boss; ask the user to rename one"},
        {"message rule", [](PeerFixture&) {}, R"({"agent":"Boss","text":"  "})",
         "Supply an agent, message up to 16 KiB, and optional correlation ID up to 128 bytes"},
    };
    for (const Case& c : cases) {
        PeerFixture f;
        c.setup(f);
        // Counted before the send and compared afterwards, so the check holds whatever deliveries
        // the fixture starts with.
        const std::size_t deliveries = f.rt->state.deliveries.size();
        auto reply = f.send(10, c.arguments);
        ASSERT_FALSE(reply.ok()) << c.name;
        EXPECT_EQ(reply.error(), c.expected) << c.name;
        EXPECT_EQ(f.rt->state.deliveries.size(), deliveries) << c.name;
    }
}

TEST(PeerMessageTool, DeliversWithTheReceiptIdAsDefaultCorrelationAndReplaysTheOutcome) {
    PeerFixture f;
    // This call is not executed; it only yields the receipt id to expect. Its text, call id and
    // sender must stay equal to those of the send below, or the two ids need not agree.
    const HandlerCall call = f.call("quarryden_message", R"({"agent":"Boss","text":"done with the draft"})", "m-1", 10);
    auto reply = f.send(10, R"({"agent":"Boss","text":"done with the draft"})");
    ASSERT_TRUE(reply.ok()) << reply.error();
    EXPECT_EQ(test::at(*reply, {"correlation_id"}).as_string(), call.receipt_id);
    ASSERT_FALSE(f.rt->state.deliveries.empty());
    const manager::Delivery& d = f.rt->state.deliveries.back();
    EXPECT_EQ(d.target_agent_id, 9u);
    EXPECT_EQ(d.sender_agent_id, 10u);
    EXPECT_EQ(d.correlation_id, call.receipt_id);
    EXPECT_TRUE(f.has_receipt(10, "m-1"));

    // The same call again answers its recorded outcome without a second delivery.
    const std::size_t count = f.rt->state.deliveries.size();
    // Same sender, id and arguments, so the stored answer is returned and the delivery count stays
    // put. Changing only the text under that id, as done next, is a conflict: the tool neither
    // repeats the old answer nor sends the new message.
    auto again = f.send(10, R"({"agent":"Boss","text":"done with the draft"})");
    ASSERT_TRUE(again.ok()) << again.error();
    EXPECT_EQ(*again, *reply);
    EXPECT_EQ(f.rt->state.deliveries.size(), count);
    auto conflicting = f.send(10, R"({"agent":"Boss","text":"something else"})");
    ASSERT_FALSE(conflicting.ok());
    EXPECT_EQ(conflicting.error(), "Conflicting replay of a Quarryden tool call");
}

// Two linked workers: the given correlation and the reply linkage reach the
// delivery; a closed storage gate leaves neither a delivery nor a receipt.
TEST(PeerMessageTool, CarriesCorrelationAndReplyAndWaitsForTheGate) {
    PeerFixture f;
    f.link(10, 11);
    auto asked = f.send(10, R"({"agent":"Bob","text":"which branch?","correlation_id":"c-7"})", "ask-1");
    ASSERT_TRUE(asked.ok()) << asked.error();
    // A copy, because the later send appends to deliveries, which can move its elements, and the
    // id of this one is still needed to check the reply.
    const manager::Delivery question = f.rt->state.deliveries.back();
    EXPECT_EQ(question.target_agent_id, 11u);
    EXPECT_EQ(question.correlation_id, "c-7");

    const std::string answer = R"({"agent":"Ann","text":"main","correlation_id":"c-7","reply_to_delivery_id":)" +
                               std::to_string(question.id) + "}";
    // Stands for a save still running, which is enough to close the storage gate. It is reset
    // before the second attempt.
    f.rt->save_in_flight = 1;
    const std::size_t before = f.rt->state.deliveries.size();
    auto closed = f.send(11, answer, "answer-1");
    ASSERT_FALSE(closed.ok());
    EXPECT_EQ(closed.error(), "Wait for saving, or resolve the manager storage error");
    EXPECT_EQ(f.rt->state.deliveries.size(), before);
    EXPECT_FALSE(f.has_receipt(11, "answer-1"));

    f.rt->save_in_flight.reset();
    // The same call id is used again on purpose. The refused attempt left no receipt, so this is
    // neither a replay nor a conflict, and the message goes out now.
    auto replied = f.send(11, answer, "answer-1");
    ASSERT_TRUE(replied.ok()) << replied.error();
    const manager::Delivery& reply = f.rt->state.deliveries.back();
    EXPECT_EQ(reply.target_agent_id, 10u);
    EXPECT_EQ(reply.sender_agent_id, 11u);
    EXPECT_EQ(reply.correlation_id, "c-7");
    EXPECT_EQ(reply.reply_to_delivery_id, question.id);
    EXPECT_TRUE(f.has_receipt(11, "answer-1"));
}

// ---- task fields

TEST(TaskFieldTool, ArgumentRulesInOrder) {
    struct Case {
        const char* name;
        std::string arguments;
        bool room_scope;
        std::string expected;
    };
    // Several rows have more than one fault, and the expected text shows which check comes first.
    // Without an action the absent revision is not mentioned; with task 77 and the action shred,
    // the unknown task wins. Text, negative and fractional task ids are all treated as absent, and
    // none is rounded or converted.
    const Case cases[] = {
        {"not an object", R"(["reinline"])", false, "quarryden_task_field expects an object"},
        {"no action", R"({"task_id":1})", false, "Supply action"},
        {"task id as text", R"({"action":"reinline","task_id":"1"})", false, "Supply task_id"},
        {"negative task id", R"({"action":"reinline","task_id":-1})", false, "Supply task_id"},
        {"fractional task id", R"({"action":"reinline","task_id":1.5})", false, "Supply task_id"},
        {"no revision", R"({"action":"reinline","task_id":1})", false, "Supply expected_task_revision"},
        {"bad field", R"({"action":"reinline","task_id":1,"expected_task_revision":1,"field":"title"})", false,
         "Choose description or acceptance_criteria"},
        {"unknown task, unknown action",
         R"({"action":"shred","task_id":77,"expected_task_revision":1,"field":"description"})", false,
         "Task not found in this workspace"},
        {"unknown action", R"({"action":"shred","task_id":1,"expected_task_revision":1,"field":"description"})",
         false, "Choose move_to_plan or reinline"},
        {"other room", R"({"action":"reinline","task_id":2,"expected_task_revision":1,"field":"description"})", true,
         "Task is outside this manager's scope"},
        {"move without title",
         R"({"action":"move_to_plan","task_id":1,"expected_task_revision":1,"field":"description"})", false,
         "Supply a collision-safe new plan title"},
        {"reinline of an inline field",
         R"({"action":"reinline","task_id":1,"expected_task_revision":1,"field":"description"})", false,
         "Task field is not a plan reference"},
    };
    for (const Case& c : cases) {
        HandlerFixture f;
        // Moves task 2 to room 3, so that the row with North's scope (room 2) finds an existing
        // task it may not touch.
        f.rt->state.tasks[1].group_id = 3;
        const manager::ManagerSnapshot before = f.rt->state;
        // Called directly, without until_saved: these rows must all be refused before an intent is
        // saved, so the first answer is already the final one.
        auto reply = execute_task_field_tool_call(f.host, *f.rt, f.caller(), c.room_scope ? kNorthScope : kWorkspaceScope,
                                                  f.call("quarryden_task_field", c.arguments));
        ASSERT_FALSE(reply.ok()) << c.name;
        EXPECT_EQ(reply.error(), c.expected) << c.name;
        EXPECT_EQ(f.rt->state.tasks, before.tasks) << c.name;
        // The plans folder itself must be absent, which shows that a refused call did not even
        // prepare the place for a plan file.
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(f.host.workspaces[0].directory) / "plans"))
            << c.name;
    }
}

TEST(TaskFieldTool, MovesTheFieldAndCommitsTheReceipt) {
    HandlerFixture f;
    // Unlike the refusals above, this call gets as far as its intent, so it has to be made again
    // once that is saved. Only then are the plan file written and the task changed.
    auto reply = f.until_saved([&] {
        return execute_task_field_tool_call(
            f.host, *f.rt, f.caller(), kWorkspaceScope,
            f.call("quarryden_task_field",
                   R"({"action":"move_to_plan","task_id":1,"expected_task_revision":1,"field":"description","title":"Spec one"})"));
    });
    ASSERT_TRUE(reply.ok()) << reply.error();
    EXPECT_EQ(test::at(*reply, {"status"}).as_string(), "applied");
    EXPECT_TRUE(f.rt->state.tasks[0].description_ref);
    EXPECT_TRUE(f.has_receipt(9, "call-1"));
    // The file name comes from the title: "Spec one" becomes spec-one.md, in lower case with a
    // hyphen for the space. Together with description_ref this checks both halves of the move, the
    // file and the task's reference to it.
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(f.host.workspaces[0].directory) / "plans" / "spec-one.md"));
}

}  // namespace
}  // namespace vantoril::tools::handlers
