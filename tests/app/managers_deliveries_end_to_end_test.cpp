// The managers view of the real program on a virtual X server: while the real
// Codex CLI of a worker (against a scripted model on loopback) is in a turn,
// a message queued from "Messages and queued deliveries" waits for it as a
// delivery row naming the worker, the kind and the state; with a cancellation
// rationale typed, "Remove queued" cancels it in the saved manager state, and
// the worker never receives it. "Launch queue and outcomes" lists the
// workspace's launches with their errors, the manager's outcomes and help
// requests.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "desks/view/agent_desk.h"
#include "features/tasks/delivery_queue_rows.h"
#include "features/tasks/managers_section.h"
#include "features/tasks/view/managers_section.h"
#include "manager/manager_persistence.h"
#include "storage/settings_json.h"
#include "support/files.h"
#include "support/model_endpoint.h"
#include "support/peers.h"
#include "ui/chrome.h"
#include "ui/palette.h"
#include "shell/window_chrome.h"
#include "window_drive.h"

namespace vantoril {
namespace {

namespace fs = std::filesystem;
using test::click;
using test::kScreen;
using test::TextMeasure;
using test::type_text;

using vantoril::test::codex_cli;

class ManagersDeliveriesEndToEnd : public test::WindowDriveTest {
protected:
    void SetUp() override {
        test::WindowDriveTest::SetUp();
        if (HasFatalFailure() || !test::require_peer(codex_cli.string())) return;
        project_ = use_scripted_codex("127.0.0.1:" + std::to_string(model_.port()),
                                      "approval_policy = \"never\"\nsandbox_mode = \"read-only\"\n");
    }
    ~ManagersDeliveriesEndToEnd() override { released_ = true; }

    fs::path manager_file() const { return root_ / "profile" / "config" / "manager-state.json"; }

    std::atomic<bool> released_{false};
    std::atomic<int> asked_{0};
    std::atomic<bool> message_reached_{false};
    // Each turn is answered once the test releases it, so the worker stays busy until then.
    test::ModelEndpoint model_{[this](const test::ModelRequest& request) -> test::ModelAnswer {
        if (!test::is_post_to(request, "/responses")) return {};
        if (request.body.find("Use the grey paint") != std::string::npos) message_reached_ = true;
        ++asked_;
        const auto limit = std::chrono::steady_clock::now() + std::chrono::minutes(3);
        while (!released_ && std::chrono::steady_clock::now() < limit)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return test::responses_message_answer("The bollards are painted.");
    }};
    fs::path project_;
};

TEST_F(ManagersDeliveriesEndToEnd, AMessageQueuedForABusyWorkerIsRemovedWithItsRationale) {
    if (HasFatalFailure()) return;
    const storage::Settings settings = test::harbour_with_kept_agents(project_, {{7, "Worker"}});
    seed_settings(storage::write_settings_text(settings));
    // An outcome of the worker's commands and its help request, as a manager's would be.
    manager::ManagerSnapshot seeded = manager::default_manager_state();
    seeded.next_id = 100;
    seeded.groups = {manager::GroupRecord{11, 10, "Docks"}};
    manager::CommandOutcome outcome;
    outcome.manager_id = 7;
    outcome.success = false;
    outcome.message = "Task revision changed";
    seeded.outcomes = {outcome};
    seeded.audit.push_back({1, "agent:7", "request_help", "Worker asks which paint to use"});
    seeded.next_audit_sequence = 2;
    // A worker launch into the room whose template has since been removed.
    manager::LaunchIntent launch;
    launch.id = 50;
    launch.effect.value = manager::CommandEffect::LaunchWorker{60, 11, "Builder", std::nullopt};
    launch.state = manager::DeliveryState::Failed;
    launch.error = "Launch template removed";
    seeded.launches = {launch};
    test::write_file(manager_file(), manager::write_manager_snapshot(seeded));
    TextMeasure text;
    ASSERT_TRUE(text.ok()) << "DejaVu fonts (fonts-dejavu-core) are needed";

    const window::FrameLayout frame = window::frame_layout(kScreen, false);
    const char* labels[] = {"campus", "tasks", "managers"};
    float tab_left = frame.band->rect.left + text.width("Harbour", ui::kTitlePlateNameSize) + ui::kTitlePlatePadding;
    for (std::size_t i = 0; i < 2; ++i) tab_left += ui::view_tab_width(text.width(labels[i], ui::kViewTabLabelSize));
    const ui::Vec2 managers_tab{
        tab_left + ui::kViewTabLean / 2 + ui::view_tab_width(text.width("managers", ui::kViewTabLabelSize)) / 2,
        frame.band->rect.top + ui::kViewTabHeight / 2};

    const float font = text.font_size();
    const float row = font + 8.0f;
    const ui::Rect content = window::view::managers_page_content(frame.central);
    const window::view::ManagersPageRows page = window::view::managers_page_rows(font);
    // No roles: the headers follow the note.
    const float lists = content.top + page.lists;
    auto header = [&](int i) { return ui::Vec2{content.left + 60.0f, lists + i * page.header_step + row / 2}; };
    const float form_top = lists + 2 * page.header_step;  // under the open second header
    const window::view::MessageFormRows form = window::view::message_form_rows(font);
    const ui::Vec2 recipient{content.left + 60.0f, form_top + form.recipient + row / 2};
    // The combo's list opens under it, its one entry (the live worker) first.
    const ui::Vec2 worker_entry{content.left + 60.0f, form_top + form.recipient + row + 14.0f + font / 2};
    const ui::Vec2 message_field{content.left + 200.0f, form_top + form.text + form.text_height / 2};
    const ui::Vec2 queue{content.left + (text.toolkit_width(window::kQueueMessage) + 18.0f) / 2,
                         form_top + form.queue + row / 2};
    const ui::Vec2 rationale{content.left + 120.0f, form_top + form.rationale + row / 2};
    const std::string label = "Worker \u00B7 UserInstruction \u00B7 Queued";
    const float delivery_top = form_top + form.first_delivery;
    const ui::Rect label_rect{content.left, delivery_top, content.left + text.toolkit_width(label), delivery_top + row};
    const ui::Vec2 remove{label_rect.right + 8.0f + (text.toolkit_width(window::kRemoveQueued) + 18.0f) / 2,
                          delivery_top + row / 2};
    const test::AgentDeskSpots console = test::agent_desk_spots();
    const ui::Vec2 worker_row = test::single_agent_row(settings, "Worker");
    const ui::Vec2 stop = window::view::agent_desk_layout(test::agent_desk_area()).first_button.center();

    auto delivery_states = [&]() {
        std::vector<manager::DeliveryState> states;
        auto saved = manager::read_manager_snapshot(test::read_file(manager_file()));
        if (!saved.ok()) return states;
        for (const manager::Delivery& d : saved->deliveries)
            if (d.kind == manager::DeliveryKind::UserInstruction && d.target_agent_id == 7) states.push_back(d.state);
        return states;
    };
    auto one_in = [&](manager::DeliveryState state) {
        return [&, state](const ui::RgbaImage&) { return delivery_states() == std::vector{state}; };
    };
    const std::string reason = "The paint order changed";
    test::Drive run = drive(
        {
            click(worker_row, "desk"),
            test::desk_idle("desk-settled"),
            click(console.composer, "field"),
            type_text("Paint the bollards", "typed"),
            test::press_key("Return", "sent"),
            test::watch_screen([&](const ui::RgbaImage&) { return asked_ > 0; }, "worker-busy"),
            click(managers_tab, "managers"),
            click(header(1), "messages-open"),
            click(recipient, "recipient-list"),
            click(worker_entry, "recipient-chosen"),
            click(message_field, "message-field"),
            type_text("Use the grey paint", "message-typed"),
            click(queue, "queued"),
            test::watch_screen(one_in(manager::DeliveryState::Queued), "queued-row"),
            click(rationale, "rationale-field"),
            type_text(reason, "rationale-typed"),
            click(remove, "removed"),
            test::watch_screen(one_in(manager::DeliveryState::Cancelled), "cancelled"),
            click(header(1), "messages-closed"),
            click(header(2), "outcomes-open"),
            click(worker_row, "worker-again"),
            click(stop, "stopped"),
        },
        "managers-deliveries");
    released_ = true;
    EXPECT_EQ(run.program_code, 0) << run.err;
    ASSERT_TRUE(run.shots.contains("queued-row"));
    EXPECT_GT(test::count_near(run.shots.at("queued-row"), label_rect, ui::TEXT, 60), 40) << "the row's label";
    EXPECT_EQ(delivery_states(), std::vector{manager::DeliveryState::Cancelled});
    EXPECT_FALSE(message_reached_) << "the removed message never went to the worker";
    // Under the third header: the failed launch with its error, the failed
    // outcome in its colour, then the help request.
    ASSERT_TRUE(run.shots.contains("outcomes-open"));
    const float below = lists + 3 * page.header_step;
    const ui::Rect launch_row{content.left, below, content.left + 400.0f, below + row};
    EXPECT_GT(test::count_near(run.shots.at("outcomes-open"), launch_row, ui::Color32::rgb(0xFF8080), 40), 20)
        << "the launch's failure";
    const ui::Rect outcomes{content.left, below, content.left + 400.0f, below + 4 * row};
    EXPECT_GT(test::count_near(run.shots.at("outcomes-open"), outcomes, ui::Color32::rgb(0xFF6A8A), 40), 20)
        << "the failed outcome";
}

}  // namespace
}  // namespace vantoril
