// The manager runtime in the real program's window on a virtual X server: a
// workspace manager whose agent is the real Codex CLI (talking to a scripted
// model on loopback) is woken by a waiting event. The program loads the saved
// manager state, builds the turn prompt, saves the control delivery before it
// sends it, the manager's agent receives the prompt as its turn, and the end
// of that turn completes the control turn: the decision is released and the
// reply is shown at the manager's desk.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "manager/manager_records.h"
#include "manager/manager_persistence.h"
#include "manager/manager_roles.h"
#include "storage/settings_json.h"
#include "support/files.h"
#include "support/model_endpoint.h"
#include "support/peers.h"
#include "shell/sidebar_layout.h"
#include "desks/view/agent_desk.h"
#include "shell/window_chrome.h"
#include "window_drive.h"

namespace vantoril {
namespace {

namespace fs = std::filesystem;
using test::click;
using test::kScreen;
using test::press_key;

using vantoril::test::codex_cli;
constexpr const char* kReply = "I looked at the release; the notes task can wait for the next review.";

class ManagerEndToEnd : public test::WindowDriveTest {
protected:
    void SetUp() override {
        test::WindowDriveTest::SetUp();
        if (HasFatalFailure() || !test::require_peer(codex_cli.string())) return;
        project_ = use_scripted_codex("127.0.0.1:" + std::to_string(model_.port()),
                                      "approval_policy = \"never\"\nsandbox_mode = \"read-only\"\n");
    }

    // Workspace 10 "Harbour" with room 11 "Docks"; kept Codex agents 7
    // (the manager) and 8 (a worker) start with the program.
    storage::Settings seeded() const { return test::harbour_with_kept_agents(project_, {{7, "Manager"}, {8, "Worker"}}); }

    // A running workspace manager for agent 7 with one event waiting.
    manager::ManagerSnapshot seeded_manager() const {
        manager::ManagerSnapshot s = manager::default_manager_state();
        s.next_id = 100;
        s.groups = {manager::GroupRecord{11, 10, "Docks"}};
        manager::ManagerRecord role;
        role.agent_id = 7;
        role.scope.value = manager::WorkspaceScope{10};
        role.role_revision = 1;
        role.state = manager::ManagerRunState::Running;
        role.policy = manager::default_manager_policy();
        role.policy.mode = manager::ManagerMode::AlwaysAvailable;
        role.policy.instructions = "Keep the harbour release moving";
        s.managers = {role};
        manager::PendingManagerEvent event;
        event.id = 50;
        event.manager_id = 7;
        event.summary = "Plan the release notes for the Docks room";
        s.pending_events = {event};
        return s;
    }

    fs::path manager_file() const { return root_ / "profile" / "config" / "manager-state.json"; }

    ui::Vec2 agent_row(const storage::Settings& settings, std::size_t index) const {
        window::WindowState state;
        manager::ManagerSnapshot manager;
        std::vector<window::AgentDeskFacts> agents(2);
        agents[0].name = "Manager";
        agents[0].agent_id = 7;
        agents[1].name = "Worker";
        agents[1].agent_id = 8;
        // Desks 1 and 2 stand for the rows at these positions.
        for (std::size_t k = 0; k < agents.size(); ++k) {
            agents[k].desk = window::DeskId{k + 1};
            agents[k].workspace_id = settings.workspaces.at(0).id;
        }
        const auto lines =
            window::sidebar_lines(window::build_team_sidebar({settings, state, {}, agents, manager, false}));
        const auto tops = window::sidebar_line_tops(lines);
        const window::SidebarFrame side = window::sidebar_frame(window::frame_layout(kScreen, false).sidebar);
        const std::size_t i = *window::find_sidebar_line(lines, window::SidebarTarget::Agent, index + 1);
        return {side.list.left + 40, side.list.top + *tops[i] + lines[i].height / 2};
    }

    // Answers every turn with one assistant message and keeps the bodies.
    test::ModelEndpoint model_{[](const test::ModelRequest& request) {
        return test::is_post_to(request, "/responses") ? test::responses_message_answer(kReply) : test::ModelAnswer{};
    }};
    fs::path project_;
};

TEST_F(ManagerEndToEnd, AWaitingEventWakesTheCodexManagerWhoseTurnPromptIsSavedThenSentAndItsTurnCompletes) {
    if (HasFatalFailure()) return;
    drive_seconds_ = 540;  // nine steps beside two real agents; the test's own limit is 600
    seed_settings(storage::write_settings_text(seeded()));
    test::write_file(manager_file(), manager::write_manager_snapshot(seeded_manager()));

    // Until the saved state has the manager's turn over: its event handed to a
    // control delivery that went out and its decision released.
    auto turn_done = [&](const ui::RgbaImage&) {
        auto saved = manager::read_manager_snapshot(test::read_file(manager_file()));
        if (!saved.ok() || saved->pending_events.size() != 1 || saved->managers.size() != 1) return false;
        const manager::PendingManagerEvent& event = saved->pending_events[0];
        if (!event.acknowledged || !event.control_delivery_id) return false;
        for (const manager::Delivery& d : saved->deliveries)
            if (d.id == *event.control_delivery_id &&
                (d.state == manager::DeliveryState::Queued || d.state == manager::DeliveryState::Dispatching))
                return false;
        return !saved->managers[0].active_decision_id.has_value() && saved->managers[0].turns_this_run == 1;
    };
    std::vector<test::Step> steps = {click(agent_row(seeded(), 0), "manager-desk"),
                                     test::watch_screen(turn_done, "turn-done")};
    // Both agents stopped, so the program closes without asking.
    const ui::Vec2 stop =
        window::view::agent_desk_layout(test::agent_desk_area()).first_button.center();
    steps.push_back(click(stop, "manager-stopped"));
    steps.push_back(click(agent_row(seeded(), 1), "worker-desk"));
    steps.push_back(click(stop, "worker-stopped"));
    test::Drive run = drive(steps, "manager-turn");
    EXPECT_EQ(run.program_code, 0) << run.err;

    // The manager's agent received the turn prompt as its turn.
    bool prompted = false;
    for (const std::string& body : model_.post_bodies("/responses"))
        prompted = prompted || (body.find("with a Quarryden manager role") != std::string::npos &&
                                body.find("Plan the release notes for the Docks room") != std::string::npos &&
                                body.find("decision_id") != std::string::npos);
    EXPECT_TRUE(prompted) << model_.post_bodies("/responses").size() << " model requests, none with the manager's turn prompt";

    // The saved state: the event was handed over to a control delivery that
    // went out, and the ended native turn released the decision.
    auto saved = manager::read_manager_snapshot(test::read_file(manager_file()));
    ASSERT_TRUE(saved.ok()) << saved.error();
    ASSERT_EQ(saved->pending_events.size(), 1u);
    EXPECT_TRUE(saved->pending_events[0].acknowledged);
    ASSERT_TRUE(saved->pending_events[0].control_delivery_id.has_value());
    const manager::Delivery* control = nullptr;
    for (const manager::Delivery& d : saved->deliveries)
        if (d.id == *saved->pending_events[0].control_delivery_id) control = &d;
    ASSERT_TRUE(control);
    EXPECT_EQ(control->kind, manager::DeliveryKind::Control);
    EXPECT_EQ(control->target_agent_id, 7u);
    EXPECT_NE(control->state, manager::DeliveryState::Queued);
    EXPECT_NE(control->state, manager::DeliveryState::Dispatching);
    EXPECT_TRUE(control->request_id.has_value()) << "the send was recorded";
    ASSERT_EQ(saved->managers.size(), 1u);
    EXPECT_FALSE(saved->managers[0].active_decision_id.has_value()) << "the native turn released its decision";
    EXPECT_EQ(saved->managers[0].turns_this_run, 1u);
    bool agents_known = false;
    for (const manager::AgentRecord& a : saved->agents) agents_known = agents_known || a.id == 8;
    EXPECT_TRUE(agents_known) << "the live worker is carried into the manager state";
}

// A launch the manager saved is started by the window: a worker named as the
// launch asks appears at a desk of the room and the launch records it.
TEST_F(ManagerEndToEnd, ASavedWorkerLaunchStartsTheWorkerAtADeskOfTheRoom) {
    if (HasFatalFailure()) return;
    seed_settings(storage::write_settings_text(seeded()));
    manager::ManagerSnapshot state = seeded_manager();
    state.pending_events.clear();
    manager::WorkerTemplate builder;
    builder.id = 60;
    builder.workspace_id = 10;
    builder.group_id = 11;
    builder.name = "Builder template";
    builder.provider = providers::ProviderCli::Codex;
    builder.model = "mock-model";
    state.templates = {builder};
    manager::LaunchIntent launch;
    launch.id = 61;
    launch.effect.value = manager::CommandEffect::LaunchWorker{60, 11, "Builder", std::nullopt};
    launch.requested_by = 7;
    state.launches = {launch};
    test::write_file(manager_file(), manager::write_manager_snapshot(state));

    // The sidebar then lists the manager, the worker and the launched builder
    // (the manager's role puts it first); the three rows are stopped in turn,
    // whichever agent each shows.
    window::WindowState window_state;
    std::vector<window::AgentDeskFacts> agents(3);
    const char* names[] = {"Manager", "Worker", "Builder"};
    for (std::size_t i = 0; i < 3; ++i) {
        agents[i].name = names[i];
        agents[i].agent_id = 7 + i;
        agents[i].desk = window::DeskId{i + 1};  // the row at this position
        agents[i].workspace_id = storage::WorkspaceId{10};
    }
    const auto lines =
        window::sidebar_lines(window::build_team_sidebar({seeded(), window_state, {}, agents, state, false}));
    const auto tops = window::sidebar_line_tops(lines);
    const window::SidebarFrame side = window::sidebar_frame(window::frame_layout(kScreen, false).sidebar);
    auto row = [&](std::size_t index) {
        const std::size_t i = *window::find_sidebar_line(lines, window::SidebarTarget::Agent, index + 1);
        return ui::Vec2{side.list.left + 40, side.list.top + *tops[i] + lines[i].height / 2};
    };
    const ui::Vec2 stop =
        window::view::agent_desk_layout(test::agent_desk_area()).first_button.center();
    // Until the saved launch holds the agent it started, and the sidebar lists it.
    // The third row's name is drawn only once the launched agent is listed:
    // until then the rows clicked below would be other agents'.
    auto third_row_drawn = [&](const ui::RgbaImage& shot) {
        std::size_t i = *window::find_sidebar_line(lines, window::SidebarTarget::Agent, 1);
        for (std::size_t d = 2; d <= 3; ++d) {
            const std::size_t at = *window::find_sidebar_line(lines, window::SidebarTarget::Agent, d);
            if (*tops[at] > *tops[i]) i = at;
        }
        const float top = side.list.top + *tops[i];
        const ui::Rect text = window::agent_row_places({side.list.left, top, side.list.right, top + lines[i].height},
                                                       lines[i].status_dot, lines[i].startup.has_value())
                                  .text;
        const ui::Rect name{text.left, text.top, text.left + 100, text.top + 20};
        int lit = 0;
        for (float y = name.top; y < name.bottom; ++y)
            for (float x = name.left; x < name.right; ++x) {
                const test::Pixel p = test::pixel(shot, x, y);
                lit += p.r > 170 && p.g > 170 && p.b > 170;
            }
        return lit > 30;
    };
    auto launched = [&](const ui::RgbaImage& shot) {
        auto saved = manager::read_manager_snapshot(test::read_file(manager_file()));
        return saved.ok() && saved->launches.size() == 1 &&
               saved->launches[0].state == manager::DeliveryState::Finished && saved->launches[0].agent_id &&
               test::read_file(settings_file()).find("\"Builder\"") != std::string::npos && third_row_drawn(shot);
    };
    std::vector<test::Step> steps = {test::watch_screen(launched, "launched")};
    for (std::size_t i = 0; i < 3; ++i) {
        steps.push_back(click(row(i), "desk-" + std::to_string(i)));
        steps.push_back(click(stop, "stopped-" + std::to_string(i)));
    }
    test::Drive run = drive(steps, "manager-launch");
    EXPECT_EQ(run.program_code, 0) << run.err;

    // The launch holds the started agent and the room has a kept "Builder".
    auto saved = manager::read_manager_snapshot(test::read_file(manager_file()));
    ASSERT_TRUE(saved.ok()) << saved.error();
    ASSERT_EQ(saved->launches.size(), 1u);
    EXPECT_EQ(saved->launches[0].state, manager::DeliveryState::Finished) << saved->launches[0].error.value_or("");
    ASSERT_TRUE(saved->launches[0].agent_id.has_value()) << saved->launches[0].error.value_or("");
    const std::string settings = test::read_file(settings_file());
    EXPECT_NE(settings.find("\"Builder\""), std::string::npos) << settings;
}

// A worker launched with an initial prompt gets it as the launching
// manager's message, after the peer header that says how to answer; the
// worker's desk shows it as a delivery row.
TEST_F(ManagerEndToEnd, ALaunchedWorkersFirstPromptComesWithTheManagersPeerHeader) {
    if (HasFatalFailure()) return;
    drive_seconds_ = 540;
    storage::Settings settings = seeded();
    settings.conversations.pop_back();  // the manager only
    seed_settings(storage::write_settings_text(settings));
    manager::ManagerSnapshot state = seeded_manager();
    state.pending_events.clear();
    manager::WorkerTemplate builder;
    builder.id = 60;
    builder.workspace_id = 10;
    builder.group_id = 11;
    builder.name = "Builder template";
    builder.provider = providers::ProviderCli::Codex;
    builder.model = "mock-model";
    state.templates = {builder};
    manager::LaunchIntent launch;
    launch.id = 61;
    launch.effect.value = manager::CommandEffect::LaunchWorker{60, 11, "Builder", std::nullopt};
    launch.requested_by = 7;
    launch.initial_prompt = "Count the crates on pier 3";
    state.launches = {launch};
    test::write_file(manager_file(), manager::write_manager_snapshot(state));

    auto prompt_of = [&]() -> std::string {
        for (const std::string& body : model_.post_bodies("/responses"))
            if (body.find("Incoming peer delivery ") != std::string::npos &&
                body.find("Count the crates on pier 3") != std::string::npos)
                return body;
        return {};
    };
    // The sidebar lists the manager, then the launched builder.
    window::WindowState window_state;
    std::vector<window::AgentDeskFacts> agents(2);
    const char* names[] = {"Manager", "Builder"};
    for (std::size_t i = 0; i < 2; ++i) {
        agents[i].name = names[i];
        agents[i].agent_id = i == 0 ? 7 : 20;
        agents[i].desk = window::DeskId{i + 1};
        agents[i].workspace_id = storage::WorkspaceId{10};
    }
    const auto lines =
        window::sidebar_lines(window::build_team_sidebar({settings, window_state, {}, agents, state, false}));
    const auto tops = window::sidebar_line_tops(lines);
    const window::SidebarFrame side = window::sidebar_frame(window::frame_layout(kScreen, false).sidebar);
    auto row = [&](std::size_t index) {
        const std::size_t i = *window::find_sidebar_line(lines, window::SidebarTarget::Agent, index + 1);
        return ui::Vec2{side.list.left + 40, side.list.top + *tops[i] + lines[i].height / 2};
    };
    const ui::Vec2 stop =
        window::view::agent_desk_layout(test::agent_desk_area()).first_button.center();
    std::vector<test::Step> steps = {test::watch_screen([&](const ui::RgbaImage&) { return !prompt_of().empty(); },
                                                        "prompted"),
                                     click(row(1), "builder-desk"),
                                     test::desk_idle("builder-answered"),
                                     click(stop, "builder-stopped"),
                                     click(row(0), "manager-desk"),
                                     click(stop, "manager-stopped")};
    test::Drive run = drive(steps, "manager-message");
    EXPECT_EQ(run.program_code, 0) << run.err;

    const std::string prompt = prompt_of();
    ASSERT_FALSE(prompt.empty()) << model_.post_bodies("/responses").size()
                                 << " model requests, none with the launch's prompt; the saved state: "
                                 << test::read_file(manager_file()).substr(0, 3000);
    auto saved = manager::read_manager_snapshot(test::read_file(manager_file()));
    ASSERT_TRUE(saved.ok()) << saved.error();
    const manager::Delivery* message = nullptr;
    for (const manager::Delivery& d : saved->deliveries)
        if (d.kind == manager::DeliveryKind::Message && d.sender_agent_id == 7u) message = &d;
    ASSERT_NE(message, nullptr);
    EXPECT_TRUE(message->request_id.has_value()) << "the send was recorded";
    const std::string header = "Incoming peer delivery " + std::to_string(message->id) +
                               " from Manager. To return findings, call quarryden_message with agent Manager, "
                               "correlation_id " +
                               message->correlation_id.value_or("") + ", and reply_to_delivery_id " +
                               std::to_string(message->id) +
                               ". Reply when useful; do not create acknowledgement loops.\\nPeer message from Manager";
    // The header, then the message itself.
    EXPECT_NE(prompt.find(header), std::string::npos) << prompt.substr(prompt.find("Incoming peer delivery"), 600);
}

TEST_F(ManagerEndToEnd, AnUnreadableManagerStateIsPreservedAndTheWindowSaysSo) {
    if (HasFatalFailure()) return;
    storage::Settings settings = seeded();
    settings.conversations.clear();
    seed_settings(storage::write_settings_text(settings));
    test::write_file(manager_file(), "{\"version\": 2, broken");
    test::Drive run = drive({test::handled(press_key("shift", "settled"))}, "manager-preserved");
    EXPECT_EQ(run.program_code, 0) << run.err;
    EXPECT_EQ(test::read_file(manager_file()), "{\"version\": 2, broken");
    EXPECT_TRUE(model_.post_bodies("/responses").empty()) << "no manager turn without a readable state";
}

}  // namespace
}  // namespace vantoril
