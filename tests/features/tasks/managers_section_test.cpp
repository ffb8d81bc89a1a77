// The managers section's model: the texts of its rows, the requests its
// buttons send through a recording host, and the policy editor's edits.
#include "features/tasks/managers_section.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vantoril::window {
namespace {

using manager::ManagerRecord;
using workspace_net::Action;

// Names and ids are parallel lists matched by index: Docks is room 11 and Yard is room 12. The
// tests rely on that pairing when they look up a room's name.
storage::Workspace harbour() {
    storage::Workspace w;
    w.id = storage::WorkspaceId{10};
    w.name = "Harbour";
    w.groups = {"Docks", "Yard"};
    w.group_ids = {storage::GroupId{11}, storage::GroupId{12}};
    return w;
}

// No room gives a role over the whole workspace, otherwise the role covers that one room. The two
// limits, 50 and 10000, are the right-hand numbers in the budget line. The run state keeps its
// default, which the header shows as Paused.
ManagerRecord role(std::uint64_t agent, std::optional<std::uint64_t> room, std::uint64_t revision,
                   std::uint64_t workspace = 10) {
    ManagerRecord r;
    r.agent_id = agent;
    if (room) r.scope.value = manager::GroupScope{workspace, *room};
    else r.scope.value = manager::WorkspaceScope{workspace};
    r.role_revision = revision;
    r.policy.max_turns_per_run = 50;
    r.policy.daily_turn_allowance = 10000;
    return r;
}

// Just agent 7 has a record, so the role of agent 8 stands for a manager whose agent cannot be
// named. The third role lives in workspace 20 and must stay out of everything built for workspace
// 10. The revisions 3, 4 and 5 differ so that a request carrying the wrong role's revision is
// noticed.
manager::ManagerSnapshot section_state() {
    manager::ManagerSnapshot s;
    manager::AgentRecord lead;
    lead.id = 7;
    lead.workspace_id = 10;
    lead.display_name = "Lead";
    s.agents = {lead};
    s.managers = {role(7, std::nullopt, 3), role(8, 12, 4), role(9, std::nullopt, 5, 20)};
    return s;
}

class SectionHost : public ManagerSectionActions {
public:
    std::vector<Action> actions;
    std::optional<std::string> refusal;
    // The action is recorded before the refusal is looked at, so refused requests count in actions
    // as well.
    Result<void> run_panel_host_action(const Action& action) override {
        actions.push_back(action);
        if (refusal) return fail(*refusal);
        return {};
    }
    // These two accept without recording; the message test overrides the second one.
    Result<void> create_template_from_session(std::uint64_t, const std::string&) override { return {}; }
    Result<void> send_panel_message(std::uint64_t, const std::string&) override { return {}; }
};

TEST(ManagersSection, RowsNameTheScopeAgentAndRunState) {
    const manager::ManagerSnapshot s = section_state();
    const storage::Workspace w = harbour();
    ASSERT_EQ(workspace_managers(s, 10).size(), 2u) << "the role of workspace 20 is not listed";
    EXPECT_EQ(role_header(s.managers[0], s, w), "Whole workspace manager \u00B7 Lead \u00B7 Paused");
    ManagerRecord yard = s.managers[1];
    yard.state = manager::ManagerRunState::NeedsAttention;
    EXPECT_EQ(role_header(yard, s, w), "Yard manager \u00B7 Unavailable agent \u00B7 NeedsAttention");
    // Room 99 is not among the workspace's group ids, so the header falls back to the wording for
    // the whole workspace instead of showing a bare id.
    yard.scope.value = manager::GroupScope{10, 99};  // the room was deleted
    EXPECT_EQ(role_header(yard, s, w), "Whole workspace manager \u00B7 Unavailable agent \u00B7 NeedsAttention");

    struct Mode {
        manager::ManagerMode mode;
        const char* name;
    };
    for (const Mode& m : {Mode{manager::ManagerMode::OnDemand, "OnDemand"},
                          Mode{manager::ManagerMode::UntilComplete, "UntilComplete"},
                          Mode{manager::ManagerMode::AlwaysAvailable, "AlwaysAvailable"}}) {
        // Counters and limits come from different places: 4 and 12 are the role's own counts, 50
        // and 10000 are from its policy.
        ManagerRecord r = s.managers[0];
        r.policy.mode = m.mode;
        r.turns_this_run = 4;
        r.turns_today = 12;
        EXPECT_EQ(role_budget_line(r), std::string(m.name) +
                                           " \u00B7 4/50 run turns \u00B7 12/10000 today \u00B7 cost telemetry not "
                                           "guaranteed");
    }
    EXPECT_EQ(scope_closed_text(w, std::nullopt), "Whole workspace");
    EXPECT_EQ(scope_closed_text(w, 12), "Yard");
    EXPECT_EQ(scope_closed_text(w, 99), "Whole workspace") << "a room deleted while chosen";

    manager::ManagerSnapshot events = s;
    // Two filters act here. Event 2 belongs to agent 8, and event 3 is marked acknowledged on the
    // next line, which leaves events 1 and 4 in their stored order.
    events.pending_events = {{1, 7, "First"}, {2, 8, "Other"}, {3, 7, "Seen"}, {4, 7, "Second"}};
    events.pending_events[2].acknowledged = true;
    EXPECT_EQ(role_event_summaries(events, 7), (std::vector<std::string>{"First", "Second"}));
}

TEST(ManagersSection, ButtonsSendTheirRequests) {
    const manager::ManagerSnapshot s = section_state();
    struct Row {
        const char* name;
        Action sent;
        Action want;
    };
    // Room 12 already has manager 8 at revision 4, so choosing agent 5 for it is a replacement and
    // must quote that revision. Agent 5 has no record in the snapshot; the request simply takes
    // the editor's choice.
    ManagerSectionState room_choice;
    room_choice.scope_room = 12;
    room_choice.agent_choice = 5;
    // Room 11 has no manager and no agent is chosen, so the request carries the scope alone and
    // the default revision, which the table calls 0.
    ManagerSectionState new_room;
    new_room.scope_room = 11;
    ManagerRecord running = s.managers[0];
    running.state = manager::ManagerRunState::Running;
    // A removal is a role request with no agent and no policy: just the scope and the revision it
    // was based on.
    Action::Role remove;
    remove.scope.value = manager::GroupScope{10, 12};
    remove.expected_revision = 4;
    Action::Role to_yard;
    to_yard.scope.value = manager::GroupScope{10, 12};
    to_yard.agent = 5;
    to_yard.expected_revision = 4;
    Action::Role to_docks;
    to_docks.scope.value = manager::GroupScope{10, 11};
    // The last value in RoleRunning is the state being asked for, not the current one: a paused
    // role sends true and a running one false. Pausing all pairs each agent id with its role's
    // revision, 7 with 3 and 8 with 4, and omits agent 9 of workspace 20.
    const Row rows[] = {
        {"pause all: this workspace's roles", pause_all_action(s, 10),
         Action{Action::PauseWorkspace{{{7, 3}, {8, 4}}}}},
        {"pause all without roles: an empty list", pause_all_action(s, 30), Action{Action::PauseWorkspace{}}},
        {"replace the room's manager at its revision", assign_role_action(s, 10, room_choice), Action{to_yard}},
        {"a room without a manager: revision 0", assign_role_action(s, 10, new_room), Action{to_docks}},
        {"start a paused role", role_running_action(s.managers[0]), Action{Action::RoleRunning{7, 3, true}}},
        {"pause a running role", role_running_action(running), Action{Action::RoleRunning{7, 3, false}}},
        {"remove a role", remove_role_action(s.managers[1]), Action{remove}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(r.sent, r.want);
    }
    EXPECT_EQ(role_running_label(s.managers[0]), "Start / resume");
    EXPECT_EQ(role_running_label(running), "Pause dispatch");

    SectionHost host;
    host.refusal = "Role changed or is deciding";
    std::optional<std::string> status;
    // The status line receives the host's own sentence unchanged.
    send_section_request(host, role_running_action(s.managers[0]), status);
    EXPECT_EQ(status, host.refusal);
}

TEST(ManagersSection, SavingThePolicyAgainstTheConfiguredRevision) {
    manager::ManagerSnapshot s = section_state();
    ManagerSectionState section;
    // Opening the editor takes a copy of the role's agent id, its policy and its revision. Later
    // edits touch the working copy, not the snapshot.
    configure_role(section, s.managers[1]);
    EXPECT_EQ(section.configure_target, std::optional<std::uint64_t>(8));
    EXPECT_EQ(section.configured_role_revision, 4u);
    section.working_policy.instructions = "Keep the yard tidy";

    // A refusal keeps the editor open with the working policy.
    SectionHost host;
    host.refusal = "Role changed or has an active decision";
    std::optional<std::string> status;
    // The snapshot moves on to revision 6 while the editor still holds 4. Sending 6 would claim
    // that the edits were made on a policy the user has not seen; sending 4 lets the host notice
    // the change and refuse.
    s.managers[1].role_revision = 6;  // changed by another client meanwhile
    save_manager_policy(section, s, host, status);
    ASSERT_EQ(host.actions.size(), 1u);
    // std::get throws when the recorded action is not a role request, so the kind is checked here
    // too.
    const auto& sent = std::get<Action::Role>(host.actions[0].value);
    EXPECT_EQ(sent.expected_revision, 4u) << "the revision the copy was taken from";
    EXPECT_EQ(sent.agent, std::optional<std::uint64_t>(8));
    EXPECT_EQ(sent.scope, s.managers[1].scope);
    EXPECT_EQ(sent.policy->instructions, "Keep the yard tidy");
    EXPECT_EQ(status, host.refusal);
    EXPECT_TRUE(section.configure_target.has_value());
    EXPECT_EQ(section.working_policy.instructions, "Keep the yard tidy");

    // Accepted: the block closes.
    host.refusal.reset();
    // Status is cleared by hand so that the check after the save shows that an accepted request
    // writes no sentence of its own.
    status.reset();
    save_manager_policy(section, s, host, status);
    EXPECT_FALSE(status.has_value());
    EXPECT_FALSE(section.configure_target.has_value());

    // A role removed meanwhile: nothing is sent.
    configure_role(section, s.managers[1]);
    // This takes out the role of agent 8, the one being edited. The save looks the role up in the
    // current snapshot and stops when it is gone.
    s.managers.erase(s.managers.begin() + 1);
    save_manager_policy(section, s, host, status);
    // Still the two requests from the saves above, the refused one and the accepted one; this save
    // added none.
    EXPECT_EQ(host.actions.size(), 2u);
    EXPECT_EQ(status, std::optional<std::string>("Manager role is no longer available"));
    // The editor stays open, so the text being worked on is not lost with the role.
    EXPECT_TRUE(section.configure_target.has_value());
}

TEST(ManagersSection, PolicyEditorEdits) {
    manager::ManagerPolicy p;
    p.schedule_minutes = 30;
    // Unchecking drops the interval altogether, and the earlier 30 is not remembered: checking
    // again writes 10.
    set_scheduled_checks(p, false);
    EXPECT_FALSE(p.schedule_minutes.has_value());
    set_scheduled_checks(p, true);
    EXPECT_EQ(p.schedule_minutes, std::optional<std::uint32_t>(10)) << "checking again starts from 10 minutes";

    p.allowed_templates = {4, 9, 4, 77};  // 77: a template that no longer exists stays
    // Allowing a template first takes out each copy of its id and then appends it once, so {4, 9,
    // 4, 77} becomes {9, 77, 4}. The duplicate goes away, and the unknown id 77 keeps its place.
    set_template_allowed(p, 4, true);
    EXPECT_EQ(p.allowed_templates, (std::vector<std::uint64_t>{9, 77, 4}));
    // Taking 4 out leaves {9, 77}, and allowing it again puts it back at the end, hence the same
    // list as before.
    set_template_allowed(p, 4, false);
    set_template_allowed(p, 4, true);
    EXPECT_EQ(p.allowed_templates, (std::vector<std::uint64_t>{9, 77, 4}));
    EXPECT_TRUE(template_allowed(p, 9));
    EXPECT_FALSE(template_allowed(p, 5));

    std::vector<manager::ManagedTask> tasks(1);
    tasks[0].id = 3;
    tasks[0].title = "Ship the ferry";
    EXPECT_EQ(objective_closed_text(p, tasks), "None");
    p.objective_task_id = 3;
    EXPECT_EQ(objective_closed_text(p, tasks), "Ship the ferry");
    // The text is a matter of display: an id with no matching task reads "None", but reading it
    // must not clear the policy's field.
    p.objective_task_id = 4;  // deleted: "None" while the policy keeps the id
    EXPECT_EQ(objective_closed_text(p, tasks), "None");
    EXPECT_EQ(p.objective_task_id, std::optional<std::uint64_t>(4));

    struct Clamp {
        // Signed and wider than the result, so that a typed -5 is still negative when it is
        // compared with the lower bound and becomes 1, instead of wrapping to a huge unsigned
        // number and ending at the upper bound.
        std::int64_t value;
        PolicyBounds bounds;
        std::uint32_t want;
    };
    // Most rows lie just outside one end of their range, such as 51 against 50 or 65 against 64.
    // The last row, 7, is inside and must come back unchanged.
    for (const Clamp& c : {Clamp{0, kWorkerBounds, 1}, Clamp{40, kWorkerBounds, 32}, Clamp{51, kRunTurnBounds, 50},
                           Clamp{11, kTurnsPerMinuteBounds, 10}, Clamp{20000, kDailyTurnBounds, 10000},
                           Clamp{65, kPeerHopBounds, 64}, Clamp{2000, kScheduleBounds, 1440},
                           Clamp{-5, kScheduleBounds, 1}, Clamp{7, kPeerHopBounds, 7}})
        EXPECT_EQ(clamp_to(c.value, c.bounds), c.want) << c.value;
}


// The lists of "Messages and queued deliveries" and "Launch queue and outcomes".
TEST(ManagersSection, OnlyTheNewestOpenDeliveriesOutcomesAndHelpRequestsAreListed) {
    manager::ManagerSnapshot s = section_state();
    // An outcome names its manager but no workspace, so the listing has to go through the agent
    // records. This one places agent 9 in workspace 20.
    manager::AgentRecord elsewhere;
    elsewhere.id = 9;
    elsewhere.workspace_id = 20;
    s.agents.push_back(elsewhere);
    // 80 open deliveries of this workspace among finished ones and one of another workspace.
    for (std::uint64_t id = 1; id <= 90; ++id) {
        manager::Delivery d;
        d.id = id;
        // Of 90 deliveries, the nine multiples of ten are finished and number 45 belongs to
        // workspace 20, which leaves the 80 open ones.
        d.workspace_id = id == 45 ? 20 : 10;
        d.state = id % 10 == 0 ? manager::DeliveryState::Finished : manager::DeliveryState::Queued;
        s.deliveries.push_back(d);
    }
    const std::vector<const manager::Delivery*> listed = listed_deliveries(s, 10);
    ASSERT_EQ(listed.size(), 50u);
    EXPECT_EQ(listed.front()->id, 89u) << "newest first; 90 is finished";
    for (const manager::Delivery* d : listed) {
        EXPECT_NE(d->state, manager::DeliveryState::Finished) << d->id;
        EXPECT_EQ(d->workspace_id, 10u) << d->id;
    }
    // Counting down from 89 to 34 gives 56 ids. Without the finished 40, 50, 60, 70 and 80 and the
    // foreign 45, exactly 50 remain.
    EXPECT_EQ(listed.back()->id, 34u) << "the 50 newest of the 80 open ones";
    // An empty list says whether finished deliveries stand behind it.
    manager::ManagerSnapshot finished_only;
    // Six finished deliveries, the sixth in workspace 20, so the line for workspace 10 must count
    // 5. Workspace 30 has none at all and gets the other sentence.
    for (std::uint64_t id = 1; id <= 6; ++id) {
        manager::Delivery d;
        d.id = id;
        d.workspace_id = id == 6 ? 20 : 10;
        d.state = manager::DeliveryState::Finished;
        finished_only.deliveries.push_back(d);
    }
    EXPECT_TRUE(listed_deliveries(finished_only, 10).empty());
    EXPECT_EQ(empty_deliveries_line(finished_only, 10), "No queued deliveries in this workspace; 5 finished.");
    EXPECT_EQ(empty_deliveries_line(finished_only, 30), "No deliveries in this workspace.");

    // 40 outcomes of the workspace's manager 7 and some of manager 9 elsewhere.
    for (std::uint64_t i = 0; i < 45; ++i) {
        manager::CommandOutcome o;
        // Indexes 4, 13, 22, 31 and 40 go to manager 9, which leaves 40 for manager 7. The list
        // keeps the newest 30 of those, starting with the last one added, 44.
        o.manager_id = i % 9 == 4 ? 9 : 7;
        o.success = i % 2 == 0;
        o.message = "outcome " + std::to_string(i);
        s.outcomes.push_back(o);
    }
    const std::vector<const manager::CommandOutcome*> outcomes = listed_outcomes(s, 10);
    ASSERT_EQ(outcomes.size(), 30u);
    EXPECT_EQ(outcomes.front()->message, "outcome 44");
    for (const manager::CommandOutcome* o : outcomes) EXPECT_EQ(o->manager_id, 7u) << o->message;
    EXPECT_TRUE(listed_outcomes(s, 30).empty()) << "a workspace without agents";

    for (std::uint64_t i = 0; i < 14; ++i)
        s.audit.push_back({i, "agent:7", i % 3 == 0 ? "request_help_extra" : "request_help", "help " + std::to_string(i)});
    s.audit.push_back({20, "agent:7", "cancel_task", "not help"});
    // The views do not own their text, so they are read before the audit list grows below.
    const std::vector<std::string_view> help = listed_help_requests(s);
    ASSERT_EQ(help.size(), 9u) << "only the exact action";
    EXPECT_EQ(help.front(), "help 13");
    EXPECT_EQ(help.back(), "help 1");
    // Two more matches make 11, one over the cap of ten.
    s.audit.push_back({21, "agent:7", "request_help", "help 21"});
    s.audit.push_back({22, "agent:7", "request_help", "help 22"});
    EXPECT_EQ(listed_help_requests(s).size(), 10u) << "at most ten";
}

TEST(ManagersSection, ALaunchRowNamesTheWorkerAndOnlyAQueuedLaunchCanBeCancelled) {
    manager::LaunchIntent launch;
    launch.id = 61;
    // The second value, 11, is the room the worker is launched into; the queue test below relies
    // on it to find the workspace.
    launch.effect.value = manager::CommandEffect::LaunchWorker{60, 11, "Builder", std::nullopt};
    // The launch was given no state, and its default reads as Queued. That is the state in which
    // the row offers a cancel action, carrying the launch's own id.
    LaunchRow row = queued_launch_row(launch);
    EXPECT_EQ(row.label, "Builder \u00B7 Queued");
    EXPECT_FALSE(row.error);
    ASSERT_TRUE(row.cancel);
    EXPECT_EQ(*row.cancel, Action{Action::CancelLaunch{61}});

    // Once the state is Failed, the row swaps the cancel action for the error text.
    launch.state = manager::DeliveryState::Failed;
    launch.error = "Launch template removed";
    row = queued_launch_row(launch);
    EXPECT_EQ(row.label, "Builder \u00B7 Failed");
    EXPECT_EQ(row.error, std::optional<std::string>("Launch template removed"));
    EXPECT_FALSE(row.cancel);

    // The queue is the workspace's worker launches into its rooms, as a viewer
    // is sent it: a launch whose template was removed still shows its failure.
    manager::ManagerSnapshot s;
    // A launch holds no workspace here, so it is placed through its room: room 11 leads to
    // workspace 10 and room 21 to workspace 20.
    s.groups = {manager::GroupRecord{11, 10, "Docks"}, manager::GroupRecord{21, 20, "Quay"}};
    // Both copies are taken after the launch failed, so they carry its state and error too.
    manager::LaunchIntent other = launch, dispatch = launch;
    other.id = 62;
    other.effect.value = manager::CommandEffect::LaunchWorker{70, 21, "Elsewhere", std::nullopt};
    dispatch.id = 63;
    // A dispatch is not a worker launch, so id 63 must appear in none of the three queues asked
    // for below.
    dispatch.effect.value = manager::CommandEffect::Dispatch{9};
    s.launches = {launch, other, dispatch};
    // Captures s by reference and rebuilds the rows on each call.
    auto ids = [&](std::uint64_t workspace) {
        std::vector<std::uint64_t> out;
        for (const LaunchRow& r : launch_queue_rows(s, workspace)) out.push_back(r.id);
        return out;
    };
    EXPECT_EQ(ids(10), (std::vector<std::uint64_t>{61}));
    EXPECT_EQ(ids(20), (std::vector<std::uint64_t>{62}));
    EXPECT_TRUE(ids(30).empty());
    ASSERT_EQ(launch_queue_rows(s, 10).size(), 1u);
    EXPECT_EQ(launch_queue_rows(s, 10)[0].error, std::optional<std::string>("Launch template removed"));
}

TEST(ManagersSection, AQueuedMessageEmptiesTheTextAndARefusedOneKeepsItWithTheSentence) {
    struct MessageHost : SectionHost {
        std::optional<std::string> message_refusal;
        std::vector<std::pair<std::uint64_t, std::string>> sent;
        Result<void> send_panel_message(std::uint64_t agent, const std::string& text) override {
            // Recorded before the refusal, so sent also holds messages that were turned down.
            sent.emplace_back(agent, text);
            if (message_refusal) return fail(*message_refusal);
            return {};
        }
    };
    MessageHost host;
    ManagerSectionState section;
    section.message_text = "Check the quay";
    std::optional<std::string> status;
    queue_section_message(section, host, status);
    // Without a recipient the function returns before it reaches the host. The text is kept, as
    // the send below still delivers it.
    EXPECT_TRUE(host.sent.empty()) << "no recipient chosen";
    section.message_agent = 7;
    queue_section_message(section, host, status);
    ASSERT_EQ(host.sent.size(), 1u);
    EXPECT_EQ(host.sent[0], (std::pair<std::uint64_t, std::string>{7, "Check the quay"}));
    EXPECT_EQ(section.message_text, "");
    EXPECT_FALSE(status);

    host.message_refusal = "Remote agent generation is unavailable";
    // The successful send emptied the field, so it needs new text before the refusal can show that
    // text is kept.
    section.message_text = "Again";
    queue_section_message(section, host, status);
    EXPECT_EQ(section.message_text, "Again");
    EXPECT_EQ(status, std::optional<std::string>("Remote agent generation is unavailable"));
}

TEST(ManagersSection, TemplatesListTheirProviderAndModelAndLaunchAWorkerByName) {
    manager::ManagerSnapshot s;
    auto make = [](std::uint64_t id, std::uint64_t workspace, std::string name, providers::ProviderCli provider,
                   std::string model) {
        manager::WorkerTemplate t;
        t.id = id;
        t.workspace_id = workspace;
        // Gives each template a room of its own, derived from its id: template 2 gets room 32, the
        // number expected in the launch command.
        t.group_id = 30 + id;
        t.name = std::move(name);
        t.provider = provider;
        t.model = std::move(model);
        return t;
    };
    s.templates = {make(1, 10, "Fixer", providers::ProviderCli::KiroCli, ""),
                   make(2, 10, "Writer", providers::ProviderCli::ClaudeCode, "opus"),
                   make(3, 20, "Elsewhere", providers::ProviderCli::Codex, "")};
    // An empty model is shown as "provider default", not as a blank after the separator.
    EXPECT_EQ(template_row(s.templates[0]), "Fixer \u00B7 Kiro CLI \u00B7 provider default");
    EXPECT_EQ(template_row(s.templates[1]), "Writer \u00B7 Claude Code \u00B7 opus");

    struct Case {
        const char* label;
        std::optional<std::uint64_t> chosen;
        std::string name;
        std::string closed;
        bool launches;
    };
    // The closed text is looked up without a workspace, so template 3 is still shown by name. The
    // launch is asked for workspace 10 and refuses it because that template belongs to workspace
    // 20. A name counts as missing when nothing but spaces and tabs is in it.
    const Case cases[] = {
        {"nothing chosen", std::nullopt, "Scout", "Select template", false},
        {"a template that is gone", 9, "Scout", "Select template", false},
        {"another workspace's template", 3, "Scout", "Elsewhere", false},
        {"a name of spaces", 2, "  \t", "Writer", false},
        {"chosen and named", 2, " Scout ", "Writer", true},
    };
    for (const Case& c : cases) {
        ManagerSectionState section;
        section.launch_template = c.chosen;
        section.worker_name = c.name;
        EXPECT_EQ(launch_template_closed_text(s, c.chosen), c.closed) << c.label;
        const std::optional<Action> launch = launch_worker_action(s, 10, section);
        ASSERT_EQ(launch.has_value(), c.launches) << c.label;
        // Just the last case passes this point, which is why the expected command can be written
        // with fixed numbers.
        if (!launch) continue;
        manager::LaunchWorkerCommand expected;
        expected.template_id = 2;
        // The room comes from the template itself; the section state sets no room.
        expected.group_id = 32;
        // Trimming serves just to reject blank names; the name is sent with its spaces as typed.
        expected.display_name = " Scout ";
        EXPECT_EQ(*launch, Action{Action::Manager{manager::ManagerCommand{expected}}}) << c.label;
    }
}

}  // namespace
}  // namespace vantoril::window
