// The agent inspector's cards in the real program's window on a virtual X
// server: a real Codex CLI at its desk, answered by a scripted model on
// loopback. Its reasoning effort and permission mode are changed by clicks
// in the inspector's pickers, and the next turn's request carries both.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "agents/codex/codex_model_server.h"
#include "storage/settings_json.h"
#include "support/files.h"
#include "support/peers.h"
#include "core/inspector_card.h"
#include "desks/view/agent_desk.h"
#include "desks/view/agent_inspector.h"
#include "desks/view/conversation_drawer.h"
#include "shell/window_chrome.h"
#include "window_drive.h"
#include "desks/view/retire_confirmation.h"

namespace vantoril {
namespace {

namespace fs = std::filesystem;
using test::click;
using test::kScreen;
using test::press_key;

using vantoril::test::codex_cli;

class AgentCardEndToEnd : public test::WindowDriveTest {
protected:
    void SetUp() override {
        test::WindowDriveTest::SetUp();
        if (HasFatalFailure() || !test::require_peer(codex_cli.string())) return;
        project_ = use_scripted_codex("127.0.0.1:" + std::to_string(model_.port()), "");
        drive_seconds_ = 540;  // two real turns; the test's own limit is 600
    }

    storage::Settings seeded() const { return test::harbour_with_kept_agents(project_, {{7, "Scout"}}); }

    test::ScriptedModelServer model_{"Done."};
    fs::path project_;
};

// The Codex footer's settings row.
ui::Rect footer_row() {
    const ui::Rect central = test::agent_desk_area();
    return window::view::conversation_drawer_layout(window::view::inspector_region(central), false).settings;
}

// The drop-down's centre of column 0 (model), 1 (effort) and 2 (permissions):
// under its caption, in the theme's 8-point spacing.
ui::Vec2 footer_picker(int column) {
    const ui::Rect row = footer_row();
    const window::ControlColumns columns = window::codex_footer_columns(row.width(), 8.0f);
    return {row.left + column * (columns.width + 8.0f) + columns.width * 0.5f, row.top + 32.0f};
}

TEST_F(AgentCardEndToEnd, EffortAndPermissionsPickedInTheInspectorReachTheNextTurn) {
    if (HasFatalFailure()) return;
    seed_settings(storage::write_settings_text(seeded()));
    const test::AgentDeskSpots spots = test::agent_desk_spots();
    const ui::Vec2 stop =
        window::view::agent_desk_layout(test::agent_desk_area()).first_button.center();
    // A list taller than the room below opens upwards; its first row lies
    // 280 (the list's height) above the drop-down, past the 14-point padding.
    const float combo_top = footer_row().top + 22.0f;
    const ui::Vec2 first_model{footer_picker(0).x, combo_top - 280.0f + 14.0f + 19.0f};
    const ui::Vec2 third_effort{footer_picker(1).x, first_model.y + 2 * 44.0f};
    // The permission list opens upwards too: "Full access…" at its bottom,
    // "Auto (sandboxed)" the 38-point row above it.
    const ui::Vec2 auto_mode{footer_picker(2).x, combo_top - 52.0f};
    std::vector<test::Step> steps = {click(test::single_agent_row(seeded(), "Scout"), "desk"),
                                     test::desk_idle("desk-settled"), click(spots.composer, "field"),
                                     test::type_text("First turn", "typed"), press_key("Return", "sent")};
    // Each turn until the model had its request and the desk is idle again.
    steps.push_back(test::desk_idle("first-turn-done", [&] { return model_.bodies().size() >= 1; }));
    for (test::Step step : {click(footer_picker(0), "model-open"), click(first_model, "model-picked"),
                            click(footer_picker(1), "effort-open"), click(third_effort, "effort-picked"),
                            click(footer_picker(2), "permissions-open"), click(auto_mode, "permissions-picked"),
                            click(spots.composer, "field-again"), test::type_text("Second turn", "typed-again"),
                            press_key("Return", "sent-again")})
        steps.push_back(step);
    steps.push_back(test::desk_idle("second-turn-done", [&] { return model_.bodies().size() >= 2; }));
    steps.push_back(click(stop, "stopped"));
    test::Drive run = drive(steps, "agent-card");
    EXPECT_EQ(run.program_code, 0) << run.err;

    const std::vector<std::string> bodies = model_.bodies();
    for (std::size_t i = 0; i < bodies.size(); ++i)
        test::write_file(fs::path(VANTORIL_BINARY_DIR) / "screenshots" / ("agent-card-model-" + std::to_string(i) + ".json"),
                         bodies[i]);
    ASSERT_EQ(bodies.size(), 2u) << "one request per turn";
    auto has = [](const std::string& body, std::string_view text) { return body.find(text) != std::string::npos; };
    // The first turn ran on the configured model, effort and read-only sandbox.
    EXPECT_TRUE(has(bodies[0], R"("model":"mock-model")"));
    EXPECT_FALSE(has(bodies[0], R"("effort":"high")"));
    EXPECT_TRUE(has(bodies[0], "`sandbox_mode` is `read-only`"));
    EXPECT_FALSE(has(bodies[0], "`sandbox_mode` is `workspace-write`"));
    // The second on the model, effort and mode picked in the inspector.
    EXPECT_TRUE(has(bodies[1], R"("model":"gpt-6.1-sol")")) << "the first model of the list";
    EXPECT_TRUE(has(bodies[1], R"("reasoning":{"effort":"high")"));
    EXPECT_TRUE(has(bodies[1], "`sandbox_mode` is `workspace-write`")) << "Auto (sandboxed) allows workspace edits";

    // The agent's kept record carries the picks across restarts.
    auto saved = storage::read_settings(test::read_file(settings_file()));
    ASSERT_TRUE(saved) << saved.error();
    ASSERT_EQ(saved->conversations.size(), 1u);
    EXPECT_EQ(saved->conversations[0].runtime.codex_permissions, storage::Permissions::Auto);
    EXPECT_EQ(saved->conversations[0].runtime.reasoning_effort, "high");

    // The identity card shows the agent idle once its turns are done: the
    // status icon's dot in its colour.
    const window::view::AgentDeskLayout desk =
        window::view::agent_desk_layout(test::agent_desk_area());
    const test::Pixel dot = test::pixel(run.shots["second-turn-done"], desk.status_dot.x, desk.status_dot.y);
    EXPECT_TRUE(test::near(dot, window::identity_state_color(window::IdentityState::Idle), 40)) << test::describe(dot);
}

// Retire asks first: "Keep running" leaves the agent at its desk, "Retire
// agent" removes it with its kept record.
TEST_F(AgentCardEndToEnd, RetireAsksFirstThenRemovesTheAgentAndItsKeptRecord) {
    if (HasFatalFailure()) return;
    seed_settings(storage::write_settings_text(seeded()));
    const ui::Rect central = test::agent_desk_area();
    const window::view::AgentDeskLayout desk = window::view::agent_desk_layout(central);
    // The confirmation's card stands at the top of the inspector: its
    // question and sentence, then "Retire agent" and "Keep running" side by
    // side, inside the card's margins.
    const ui::Rect panel = window::view::inspector_region(central);
    const ui::Rect region{panel.left + window::view::kRetireCardMarginX, panel.top + window::view::kRetireCardMarginY,
                          panel.right - window::view::kRetireCardMarginX, panel.bottom};
    test::TextMeasure text;
    ASSERT_TRUE(text.ok()) << "DejaVu fonts (fonts-dejavu-core) are needed";
    // The question and the sentence wrap at the panel's width; the buttons' row follows.
    const float buttons = region.top + text.wrapped_height(window::view::kRetireQuestion, 13.0f, region.width()) +
                          text.wrapped_height(window::view::retire_explanation("Scout"), 11.5f, region.width()) +
                          16.0f;
    const ui::Vec2 confirm{region.left + 32.0f, buttons};
    const ui::Vec2 keep{region.left + 108.0f, buttons};
    test::Drive run = drive({click(test::single_agent_row(seeded(), "Scout"), "desk"), test::desk_idle("desk-settled"),
                             click(desk.retire.center(), "asked"), click(keep, "kept"),
                             click(desk.retire.center(), "asked-again"), click(confirm, "retired")},
                            "agent-card-retire");
    EXPECT_EQ(run.program_code, 0) << run.err;
    auto dot = [&](const char* shot) { return test::pixel(run.shots[shot], desk.status_dot.x, desk.status_dot.y); };
    const ui::Color32 idle = window::identity_state_color(window::IdentityState::Idle);
    EXPECT_TRUE(test::near(dot("kept"), idle, 40)) << "kept running: " << test::describe(dot("kept"));
    EXPECT_FALSE(test::near(dot("retired"), idle, 40)) << "the desk is gone: " << test::describe(dot("retired"));
    auto saved = storage::read_settings(test::read_file(settings_file()));
    ASSERT_TRUE(saved) << saved.error();
    EXPECT_TRUE(saved->conversations.empty()) << "the retired agent's kept record is dropped";
}

// At the default and the least window size the retire question stands in its
// rose-tinted card over the panel, the conversation waiting under it, and
// "Keep running" takes it away with the agent still at its desk.
class RetireCardEndToEnd : public AgentCardEndToEnd, public ::testing::WithParamInterface<ui::Vec2> {};

TEST_P(RetireCardEndToEnd, TheRetireQuestionStandsInItsCardOverThePanel) {
    if (HasFatalFailure()) return;
    open_size_ = shot_size_ = GetParam();
    kill_at_end_ = true;  // the agent keeps running
    seed_settings(storage::write_settings_text(seeded()));
    const ui::Rect central = window::split_for_inspector(window::frame_layout({0, 0, GetParam().x, GetParam().y}, false).central,
                                                         window::kChatInspectorWidth, window::kChatInspectorMinWidth)
                                 .inspector;
    const window::view::AgentDeskLayout desk = window::view::agent_desk_layout(central);
    const ui::Rect panel = window::view::inspector_region(central);
    const float inner = panel.width() - 2 * window::view::kRetireCardMarginX;
    test::TextMeasure text;
    ASSERT_TRUE(text.ok()) << "DejaVu fonts (fonts-dejavu-core) are needed";
    const float buttons = panel.top + window::view::kRetireCardMarginY +
                          text.wrapped_height(window::view::kRetireQuestion, 13.0f, inner) +
                          text.wrapped_height(window::view::retire_explanation("Scout"), 11.5f, inner) + 16.0f;
    const ui::Vec2 keep{panel.left + window::view::kRetireCardMarginX + 108.0f, buttons};
    // Inside the card's left edge, below its rounded corner.
    const ui::Vec2 fill{panel.left + 5.0f, panel.top + 14.0f};
    auto card_shown = [&](const ui::RgbaImage& shot) {
        return test::near(test::pixel(shot, fill.x, fill.y), window::view::retire_card_fill(), 6);
    };
    auto idle = [&](const ui::RgbaImage& shot) {
        return test::near(test::pixel(shot, desk.status_dot.x, desk.status_dot.y),
                          window::identity_state_color(window::IdentityState::Idle), 40);
    };
    const std::string prefix = GetParam().x < kScreen.width() ? "retire-card-least" : "retire-card-default";
    test::Drive run = drive({click(test::single_agent_row(seeded(), "Scout"), "desk"), test::watch_screen(idle, "idle"),
                             click(desk.retire.center(), "asked"), test::watch_screen(card_shown, "card"),
                             click(keep, "kept"),
                             test::watch_screen([&](const ui::RgbaImage& shot) { return !card_shown(shot) && idle(shot); },
                                                "card-gone")},
                            prefix);
    ASSERT_TRUE(run.shots.contains("card-gone")) << run.err;
    EXPECT_FALSE(card_shown(run.shots["idle"])) << "no card before Retire";
    EXPECT_TRUE(card_shown(run.shots["card"])) << test::describe(test::pixel(run.shots["card"], fill.x, fill.y));
    EXPECT_TRUE(idle(run.shots["card-gone"])) << "kept running at its desk";
    auto saved = storage::read_settings(test::read_file(settings_file()));
    ASSERT_TRUE(saved) << saved.error();
    EXPECT_EQ(saved->conversations.size(), 1u) << "the kept record stays";
}

INSTANTIATE_TEST_SUITE_P(AtBothSizes, RetireCardEndToEnd, ::testing::Values(ui::Vec2{1380, 850}, ui::Vec2{960, 600}),
                         [](const auto& info) { return info.param.x < 1380 ? "Least" : "Default"; });

}  // namespace
}  // namespace vantoril
