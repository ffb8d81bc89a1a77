// The managers section's local host: a template takes the agent's running
// session (its model, edits setting and room) and its record's provider, for
// the workspace the section draws; messages go through the storage gate.
// The task board's "Add link" links a plan file through the board's host.
#include <gtest/gtest.h>

#include <filesystem>

#include "base/digests.h"
#include "features/tasks/managers_section.h"
#include "plans/plan_link_form.h"
#include "plans/plans_index.h"
#include "support/files.h"
#include "features/tasks/view/task_board_service.h"
#include "manager/runtime/runtime_support.h"

namespace vantoril::app {
namespace {

// Runs the local hosts against a working manager runtime and reads the outcome from its `state`,
// `generation` and `dirty`. This class only forwards to that runtime; the fixtures own both and
// build a host around them for each call. Refusals are checked by copying the state just before
// the call and comparing the whole of it afterwards, together with the error text. The plan link
// tests take the same path from a filled-in form and a plan file on disk.
class LiveManager final : public ManagerRuntime {
public:
    explicit LiveManager(manager::runtime::ManagerRuntime& live) : live_(live) {}
    // Opening and indexing do nothing, because the fixture has the runtime ready before this
    // wrapper is made.
    void open(bool) override {}
    void index_workspace_plans(const std::vector<WorkspaceSummary>&) override {}
    const manager::ManagerSnapshot& snapshot() const override { return live_.state; }
    bool storage_gate_open() const override { return manager::runtime::storage_gate_open(live_); }
    manager::runtime::ManagerRuntime* live_runtime() override { return &live_; }

private:
    // Borrowed, so the runtime must outlive this object.
    manager::runtime::ManagerRuntime& live_;
};

// Workspace 1 with rooms 2 and 3; agent 10 (a Claude agent in room 2 by its
// record) runs at a desk in room 3 on model "gpt-5-codex" with edits allowed.
struct SectionFixture : manager::runtime::testing::RuntimeFixture {
    storage::Workspace workspace;
    DeskFacts desks;
    // A member of the derived fixture is destroyed before the base's `rt`, so the reference inside
    // never outlives the runtime.
    std::unique_ptr<LiveManager> manager;
    SectionFixture() {
        manager::ManagerSnapshot s = manager::testing::base_state();
        s.groups.push_back(manager::GroupRecord{2, 1, "Docks"});
        s.groups.push_back(manager::GroupRecord{3, 1, "Yard"});
        s.agents[1].provider = providers::ProviderCli::ClaudeCode;
        start(s);
        manager = std::make_unique<LiveManager>(*rt);
        workspace.id = storage::WorkspaceId{1};
        workspace.groups = {"Docks", "Yard"};
        // Ids and names are parallel lists: "Docks" is 2 and "Yard" is 3.
        workspace.group_ids = {storage::GroupId{2}, storage::GroupId{3}};
        window::AgentDeskFacts agent;
        agent.agent_id = 10;
        agent.workspace_id = storage::WorkspaceId{1};
        // Deliberately not room 2 of the agent's record, so that a template shows which of the two
        // it was made from.
        agent.room_id = storage::GroupId{3};
        agent.provider = providers::ProviderCli::ClaudeCode;
        agent.model_label = "gpt-5-codex";
        agent.edits_allowed = true;
        desks.agents.push_back(agent);
    }
    // Built anew for each call, after a test has changed the desks, the workspace or the runtime.
    LocalManagerSectionActions host() { return LocalManagerSectionActions(*manager, workspace, &desks); }
};

TEST(LocalManagerSection, ATemplateTakesTheRunningSessionsModelAndRoom) {
    SectionFixture f;
    ASSERT_TRUE(f.host().create_template_from_session(10, "Reviewer").ok());
    ASSERT_EQ(f.rt->state.templates.size(), 1u);
    const manager::WorkerTemplate& t = f.rt->state.templates[0];
    EXPECT_EQ(t.workspace_id, 1u);
    // Room 3 comes from the running desk; a template made from the record would have 2.
    EXPECT_EQ(t.group_id, 3u);
    EXPECT_EQ(t.model, "gpt-5-codex");
    EXPECT_EQ(t.provider, providers::ProviderCli::ClaudeCode);
    EXPECT_TRUE(t.allow_edits);
    EXPECT_EQ(t.name, "Reviewer");
}

TEST(LocalManagerSection, TemplateRefusalsBeforeAndAtTheGate) {
    struct Case {
        const char* name;
        void (*change)(SectionFixture&);
        const char* failure;
        // Tells how far the request got. It stays 0 when the desk, the record or the gate refuses,
        // and is 1 when the gate let the request through and the manager then rejected the
        // template.
        std::uint64_t generation;
    } cases[] = {
        {"desk closed", [](SectionFixture& f) { f.desks.agents[0].closed = true; }, "Agent is no longer available", 0},
        {"desk closed, save in flight",
         [](SectionFixture& f) {
             // Sets `exited` where the case above sets `closed`, with the same refusal. That
             // refusal wins over the save in flight, so the desk is checked before the gate.
             f.desks.agents[0].exited = true;
             f.rt->save_in_flight = 1;
         },
         "Agent is no longer available", 0},
        {"no record",
         [](SectionFixture& f) {
             // Drops agent 10's record and leaves its desk running. The save in flight shows that
             // the record too is checked before the gate.
             f.rt->state.agents.pop_back();
             f.rt->save_in_flight = 1;
         },
         "Agent is not registered", 0},
        {"save in flight", [](SectionFixture& f) { f.rt->save_in_flight = 1; },
         "Wait for saving, or resolve the manager storage error", 0},
        {"room no longer listed", [](SectionFixture& f) { f.workspace.group_ids = {storage::GroupId{2}}; },
         "Invalid worker template or template capacity reached", 1},
    };
    for (const Case& c : cases) {
        SectionFixture f;
        c.change(f);
        // Copied after the case's change, so that only what the request itself does can make a
        // difference.
        const manager::ManagerSnapshot before = f.rt->state;
        auto made = f.host().create_template_from_session(10, "Reviewer");
        ASSERT_FALSE(made.ok()) << c.name;
        EXPECT_EQ(made.error(), c.failure) << c.name;
        EXPECT_EQ(f.rt->state, before) << c.name;
        EXPECT_EQ(f.rt->generation, c.generation) << c.name;
    }
}

TEST(LocalManagerSection, MessagesGoThroughTheGate) {
    SectionFixture f;
    ASSERT_TRUE(f.host().send_panel_message(10, "Sand the deck").ok());
    EXPECT_EQ(f.rt->state.deliveries.back().payload, "Sand the deck");
    // A save in flight closes the gate, so the same call that has just succeeded is now refused.
    f.rt->save_in_flight = 1;
    EXPECT_EQ(f.host().send_panel_message(10, "Again").error(),
              "Wait for saving, or resolve the manager storage error");
}

// The window's message runs the same routine as a viewer's: a paused manager
// is switched to running and gets the instruction as a pending event.
TEST(LocalManagerSection, AMessageToAPausedManagerStartsIt) {
    SectionFixture f;
    f.rt->state.managers[0].state = manager::ManagerRunState::Paused;
    // Agent 9 is the manager, so its message becomes an event for the manager, while the one to
    // agent 10 above became a delivery.
    ASSERT_TRUE(f.host().send_panel_message(9, "Plan the release").ok());
    EXPECT_EQ(f.rt->state.managers[0].state, manager::ManagerRunState::Running);
    bool queued = false;
    // Looks through every pending event, so the test does not depend on where the instruction is
    // placed among them.
    for (const auto& e : f.rt->state.pending_events) queued |= e.summary == "User instruction: Plan the release";
    EXPECT_TRUE(queued);
    EXPECT_TRUE(f.rt->dirty);

    // A refused message leaves the paused manager as it was.
    f.rt->state.managers[0].state = manager::ManagerRunState::Paused;
    const manager::ManagerSnapshot before = f.rt->state;
    // Two spaces are refused under the lower limit, so blank text counts as empty. The refusal
    // must come before the manager is switched to running, or the comparison below would fail.
    EXPECT_EQ(f.host().send_panel_message(9, "  ").error(),
              "Manager instructions must contain 1–48 KiB; leave room for the task snapshot");
    EXPECT_EQ(f.rt->state, before);
}

TEST(LocalManagerSection, ManagerActionsRunForTheSectionsWorkspace) {
    using workspace_net::Action;
    SectionFixture f;
    // A manager command the user composed, applied as the user.
    Action cancel;
    cancel.value.emplace<Action::Manager>(
        Action::Manager{manager::ManagerCommand{manager::ManagerCommand::CancelTask{1, 1, "No longer needed", 0}}});
    ASSERT_TRUE(f.host().run_panel_host_action(cancel).ok());
    ASSERT_TRUE(f.rt->state.tasks[0].cancellation);
    // The moment differs from run to run, so the check is only that one was recorded.
    EXPECT_GT(f.rt->state.tasks[0].cancellation->recorded_at, 0u) << "dated by the wall clock";

    ASSERT_TRUE(f.host().run_panel_host_action(window::pause_all_action(f.rt->state, 1)).ok());
    EXPECT_EQ(f.rt->state.managers[0].state, manager::ManagerRunState::Paused);

    struct Case {
        const char* name;
        Action action;
        const char* failure;
    } cases[] = {
        {"unknown launch", Action{Action::CancelLaunch{4242}}, "Launch no longer exists"},
        {"not a manager action", Action{Action::WorkspaceSettings{"Renamed", "/tmp", "rev"}},
         "Operation does not have an external dispatcher"},
    };
    for (const Case& c : cases) {
        // The cases share one fixture, and each attempt moves the generation on, so both values
        // are taken again for each case.
        const manager::ManagerSnapshot before = f.rt->state;
        const std::uint64_t generation = f.rt->generation;
        auto ran = f.host().run_panel_host_action(c.action);
        ASSERT_FALSE(ran.ok()) << c.name;
        EXPECT_EQ(ran.error(), c.failure) << c.name;
        EXPECT_EQ(f.rt->state, before) << c.name;
        // An attempt that gets this far counts even when it is refused: the generation goes up by
        // one while the state stays equal. Code that watches the generation cannot take a new
        // number as proof of a change.
        EXPECT_EQ(f.rt->generation, generation + 1) << c.name;
    }
}

// Task 42 at revision 7 and the plan "release" in the workspace folder.
struct PlanLinkFixture : manager::runtime::testing::FieldPlanFixture {
    std::unique_ptr<LiveManager> manager;
    plans::PlanLinkForm form;
    PlanLinkFixture() {
        manager = std::make_unique<LiveManager>(*rt);
        // The plan has to exist as a file, because linking reads it from the workspace folder.
        std::filesystem::create_directories(workspace / "plans");
        test::write_file(workspace / "plans" / "release.md", "# Release\n\nSteps\n");
        form.open = true;
        form.plan = "release";
        form.role = manager::PlanLinkRole::Deliverable;
        form.requirement = manager::PlanLinkRequirement::Supporting;
    }
    // "Add link" on the board's inspector of the task at `task_revision`.
    void add_link(std::uint64_t task_revision = 7) {
        LocalManagerViewHost host(*manager);
        // The revision stands for the task as the board last drew it. The task is at 7, so the
        // default matches, and passing 6 acts as an outdated board.
        plans::add_plan_link_from_form(form, 42, task_plan_link_service(host, workspace.string(), 1, task_revision));
    }
};

TEST(TaskBoardPlanLink, AddLinkPinsThePlanFileAsItIsNow) {
    PlanLinkFixture f;
    // Changed after the board listed it: the link takes the file as it is now.
    test::write_file(f.workspace / "plans" / "release.md", "# Release\n\nSteps, revised\n");
    f.add_link();
    // Success closes and clears the form and sets `changed`; a refusal leaves all three as they
    // were.
    EXPECT_FALSE(f.form.open);
    EXPECT_TRUE(f.form.plan.empty());
    EXPECT_TRUE(f.form.changed);
    EXPECT_TRUE(f.form.error.empty()) << f.form.error;
    ASSERT_EQ(f.task().plan_links.size(), 1u);
    const manager::PlanLink& link = f.task().plan_links[0];
    EXPECT_EQ(link.name, "release");
    EXPECT_EQ(link.role, manager::PlanLinkRole::Deliverable);
    EXPECT_EQ(link.requirement, manager::PlanLinkRequirement::Supporting);
    // The digest covers the file's exact text, final newline included. The text first written by
    // the fixture would give another value, so a match proves the file was read when the link was
    // added.
    EXPECT_EQ(link.pinned_content_revision, base::fnv1a_hex_digest("# Release\n\nSteps, revised\n"));
    const manager::PlanMetadata* entry = plans::find_plan_index_entry(f.rt->state.plans, 1, "release");
    ASSERT_NE(entry, nullptr);
    // Linking also leaves an index entry for the plan in workspace 1, and the link must carry that
    // entry's revision.
    EXPECT_EQ(link.pinned_metadata_revision, entry->metadata_revision);
    EXPECT_TRUE(f.rt->dirty);
}

TEST(TaskBoardPlanLink, ARefusedLinkKeepsTheFormAndTheState) {
    struct Case {
        const char* name;
        void (*change)(PlanLinkFixture&);
        std::uint64_t task_revision;
        const char* failure;  // null: the manager's own refusal
    } cases[] = {
        {"plan file deleted", [](PlanLinkFixture& f) { std::filesystem::remove(f.workspace / "plans" / "release.md"); },
         7, "Choose an existing plan"},
        {"save in flight", [](PlanLinkFixture& f) { f.rt->save_in_flight = 1; }, 7,
         "Wait for saving, or resolve the manager storage error"},
        {"task changed since it was drawn", [](PlanLinkFixture&) {}, 6, nullptr},
    };
    for (const Case& c : cases) {
        // A new fixture for each case, since a deleted file or a save in flight would carry over
        // into the next.
        PlanLinkFixture f;
        c.change(f);
        const manager::ManagerSnapshot before = f.rt->state;
        f.add_link(c.task_revision);
        // The form stays open with its plan still chosen, so the user can try again without
        // filling it in anew.
        EXPECT_TRUE(f.form.open) << c.name;
        EXPECT_EQ(f.form.plan, "release") << c.name;
        EXPECT_FALSE(f.form.changed) << c.name;
        if (c.failure) EXPECT_EQ(f.form.error, c.failure) << c.name;
        else EXPECT_FALSE(f.form.error.empty()) << c.name;
        // Comparing the whole snapshot also catches a half-done link, where the plan's index entry
        // was added before the task refused.
        EXPECT_EQ(f.rt->state, before) << c.name << ": no link and no plan metadata";
    }
}

}  // namespace
}  // namespace vantoril::app
