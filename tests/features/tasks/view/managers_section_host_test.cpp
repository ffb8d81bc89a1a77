// The managers section's local host: a template takes the agent's running
// session (its model, edits setting and room) and its record's provider, for
// the workspace the section draws; messages go through the storage gate.
#include <gtest/gtest.h>

#include "features/tasks/managers_section.h"
#include "features/tasks/view/task_board_service.h"
#include "manager/runtime/runtime_support.h"

namespace vantoril::app {
namespace {

class LiveManager final : public ManagerRuntime {
public:
    explicit LiveManager(manager::runtime::ManagerRuntime& live) : live_(live) {}
    void open(bool) override {}
    void index_workspace_plans(const std::vector<WorkspaceSummary>&) override {}
    const manager::ManagerSnapshot& snapshot() const override { return live_.state; }
    bool storage_gate_open() const override { return manager::runtime::storage_gate_open(live_); }
    manager::runtime::ManagerRuntime* live_runtime() override { return &live_; }

private:
    manager::runtime::ManagerRuntime& live_;
};

// Workspace 1 with rooms 2 and 3; agent 10 (a Claude agent in room 2 by its
// record) runs at a desk in room 3 on model "gpt-5-codex" with edits allowed.
struct SectionFixture : manager::runtime::testing::RuntimeFixture {
    storage::Workspace workspace;
    DeskFacts desks;
    std::unique_ptr<LiveManager> manager;
    SectionFixture() {
        manager::ManagerSnapshot s = manager::testing::base_state();
        s.groups.push_back(manager::GroupRecord{2, 1, "Docks"});
        s.groups.push_back(manager::GroupRecord{3, 1, "Yard"});
        s.agents[1].provider = storage::ProviderKind::Claude;
        start(s);
        manager = std::make_unique<LiveManager>(*rt);
        workspace.id = 1;
        workspace.groups = {"Docks", "Yard"};
        workspace.group_ids = {2, 3};
        window::AgentDeskFacts agent;
        agent.agent_id = 10;
        agent.workspace_id = 1;
        agent.room_id = 3;
        agent.provider = storage::ProviderKind::Claude;
        agent.model_label = "gpt-5-codex";
        agent.edits_allowed = true;
        desks.agents.push_back(agent);
    }
    LocalManagerSectionActions host() { return LocalManagerSectionActions(*manager, workspace, &desks); }
};

TEST(LocalManagerSection, ATemplateTakesTheRunningSessionsModelAndRoom) {
    SectionFixture f;
    ASSERT_TRUE(f.host().create_template_from_session(10, "Reviewer").ok());
    ASSERT_EQ(f.rt->state.templates.size(), 1u);
    const manager::WorkerTemplate& t = f.rt->state.templates[0];
    EXPECT_EQ(t.workspace_id, 1u);
    EXPECT_EQ(t.group_id, 3u);
    EXPECT_EQ(t.model, "gpt-5-codex");
    EXPECT_EQ(t.provider, storage::ProviderKind::Claude);
    EXPECT_TRUE(t.allow_edits);
    EXPECT_EQ(t.name, "Reviewer");
}

TEST(LocalManagerSection, TemplateRefusalsBeforeAndAtTheGate) {
    struct Case {
        const char* name;
        void (*change)(SectionFixture&);
        const char* failure;
        std::uint64_t generation;
    } cases[] = {
        {"desk closed", [](SectionFixture& f) { f.desks.agents[0].closed = true; }, "Agent is no longer available", 0},
        {"desk closed, save in flight",
         [](SectionFixture& f) {
             f.desks.agents[0].exited = true;
             f.rt->save_in_flight = 1;
         },
         "Agent is no longer available", 0},
        {"no record",
         [](SectionFixture& f) {
             f.rt->state.agents.pop_back();
             f.rt->save_in_flight = 1;
         },
         "Agent is not registered", 0},
        {"save in flight", [](SectionFixture& f) { f.rt->save_in_flight = 1; },
         "Wait for saving, or resolve the manager storage error", 0},
        {"room no longer listed", [](SectionFixture& f) { f.workspace.group_ids = {2}; },
         "Invalid worker template or template capacity reached", 1},
    };
    for (const Case& c : cases) {
        SectionFixture f;
        c.change(f);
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
    f.rt->save_in_flight = 1;
    EXPECT_EQ(f.host().send_panel_message(10, "Again").error(),
              "Wait for saving, or resolve the manager storage error");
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
        const manager::ManagerSnapshot before = f.rt->state;
        const std::uint64_t generation = f.rt->generation;
        auto ran = f.host().run_panel_host_action(c.action);
        ASSERT_FALSE(ran.ok()) << c.name;
        EXPECT_EQ(ran.error(), c.failure) << c.name;
        EXPECT_EQ(f.rt->state, before) << c.name;
        EXPECT_EQ(f.rt->generation, generation + 1) << c.name;
    }
}

}  // namespace
}  // namespace vantoril::app
