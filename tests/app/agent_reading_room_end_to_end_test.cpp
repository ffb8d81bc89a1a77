// The transcript a person reads beside a card, in the real program's window
// on a virtual X server at the default size and at the smallest: the real
// CLIs against a scripted model on loopback. Above a Codex command approval,
// a Claude Code question and a Claude Code task panel the person's long
// message stays in view for six lines at 1380 × 850 and three at 960 × 600.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <utility>
#include <vector>

#include "agents/claude/claude_tools.h"
#include "core/inspector_card.h"
#include "desks/view/agent_desk.h"
#include "desks/view/agent_desk_approvals.h"
#include "desks/view/agent_inspector.h"
#include "desks/view/console_composer.h"
#include "desks/view/conversation_drawer.h"
#include "json/text_reader.h"
#include "shell/window_chrome.h"
#include "storage/settings_json.h"
#include "support/approval_model_server.h"
#include "support/peers.h"
#include "ui/palette.h"
#include "window_drive.h"

namespace vantoril {
namespace {

namespace fs = std::filesystem;

constexpr ui::Color32 kAmber = ui::Color32::rgb(0xFFB20A);

// Bands of pixel rows holding text in the area: lines of text as a person
// counts them.
int text_lines(const ui::RgbaImage& shot, ui::Rect area) {
    int lines = 0;
    bool in_line = false;
    for (float y = area.top; y < area.bottom; ++y) {
        int lit = 0;
        for (float x = area.left; x < area.right; ++x)
            if (test::near(test::pixel(shot, x, y), ui::TEXT, 60)) ++lit;
        if (lit >= 3 && !in_line) ++lines;
        in_line = lit >= 3;
    }
    return lines;
}

struct Size {
    const char* name;
    ui::Rect screen;
    int lines;   // what the transcript keeps beside the card at least
    float head;  // the toolbar's room, left out of the count
};

// A message of many wrapped lines: the transcript shows its last lines.
constexpr std::string_view kReadingRoomMessage =
    "Run the approval probe after reading these notes about the harbour: the north quay is closed for repairs "
    "until spring, the south quay takes the ferries, the west pier is for fishing boats only, the east basin "
    "is dredged every autumn, the lighthouse keeper logs each arrival, and the customs office opens at eight.";

constexpr std::string_view kReadingRoomQuestion =
    R"({"questions":[{"question":"Which harbour?","header":"Harbour","multiSelect":false,)"
    R"("options":[{"label":"North","description":"the old one"},{"label":"South","description":"the new one"}]}]})";

class AgentReadingRoomEndToEnd : public test::WindowDriveTest, public ::testing::WithParamInterface<Size> {
protected:
    void SetUp() override {
        test::WindowDriveTest::SetUp();
        drive_seconds_ = 540;
        if (HasFatalFailure()) return;
        open_size_ = shot_size_ = {GetParam().screen.width(), GetParam().screen.height()};
        area_ = window::split_for_inspector(window::frame_layout(GetParam().screen, false).central,
                                            window::kChatInspectorWidth, window::kChatInspectorMinWidth)
                    .inspector;
        region_ = window::view::inspector_region(area_);
    }

    // The real Claude Code CLI on the program's PATH, its profile settings
    // pointing it at the scripted model, which calls `tool` with `input`.
    void use_scripted_claude(const std::string& tool, const std::string& input) {
        claude_model_.use_claude_tool(tool, input);
        fs::create_directories(home_ / "bin");
        fs::create_symlink(test::claude_cli, home_ / "bin" / "claude");
        env_["PATH"] = (home_ / "bin").string() + ":/usr/bin:/bin";
        const fs::path claude_home = root_ / "profile" / "data" / "provider-defaults" / "claude-0";
        fs::create_directories(claude_home);
        std::ofstream(claude_home / "settings.json")
            << R"({"apiKeyHelper":"echo test-key-for-the-scripted-endpoint","env":{"ANTHROPIC_BASE_URL":"http://)"
            << claude_model_.address()
            << R"(","CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC":"1","DISABLE_AUTOUPDATER":"1"}})";
        project_ = home_ / "projects" / "harbour";
        fs::create_directories(project_);
    }

    storage::Settings seeded(providers::ProviderCli provider, const std::string& name) const {
        storage::Settings s = test::harbour_with_kept_agents(project_, {{7, name}});
        s.conversations[0].provider = provider;
        return s;
    }

    // Sends the long message on the desk of `name`, waits for `shown`, and
    // returns the settled look; the agent is stopped afterwards.
    // A card's answer that declines it (`decline`) is clicked first: while
    // the card shows, the desk's top part, with its Stop button, gives the card
    // its room.
    ui::RgbaImage ask(const storage::Settings& settings, const std::string& name, providers::ProviderCli provider,
                      test::ScreenCheck shown, bool settings_row, std::optional<ui::Vec2> decline = std::nullopt) {
        seed_settings(storage::write_settings_text(settings));
        const ui::Vec2 field = window::view::composer_layout(
                                   window::view::conversation_drawer_layout(region_, false, 0.0f,
                                                                            window::view::kDrawerCardHeight, settings_row)
                                       .composer)
                                   .editor.center();
        const ui::Vec2 dot = window::view::agent_desk_layout(area_).status_dot;
        auto idle = [dot](const ui::RgbaImage& shot) {
            return test::near(test::pixel(shot, dot.x, dot.y),
                              window::identity_state_color(window::IdentityState::Idle), 40);
        };
        std::vector<test::Step> steps{test::click(test::single_agent_row(settings, name, provider), "desk"),
                                      test::watch_screen(idle, "desk-settled"), test::click(field, "field"),
                                      test::type_text(std::string(kReadingRoomMessage), "typed"),
                                      test::press_key("Return", "sent"), test::watch_screen(std::move(shown), "shown"),
                                      test::press_key("shift", "settled")};
        if (decline) {
            // Declined, the card goes and the desk's top part is back, idle.
            steps.push_back(test::click(*decline, "declined"));
            steps.push_back(test::watch_screen(idle, "card-gone"));
        }
        steps.push_back(test::click(window::view::agent_desk_layout(area_).first_button.center(), "stopped"));
        test::Drive run = drive(steps, shot_prefix());
        EXPECT_EQ(run.program_code, 0) << run.err;
        return run.shots["settled"];
    }

    std::string shot_prefix() const {
        std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::replace(name.begin(), name.end(), '/', '-');
        return "agent-reading-" + name;
    }

    // The lines of the conversation above the drawer whose top is `top`, in
    // the region `from` (the desk's top part moved up for a card).
    int lines_above(const ui::RgbaImage& shot, float top, const ui::Rect& from) const {
        return text_lines(shot, {from.left, from.top + GetParam().head, from.right - 12.0f, top - 4.0f});
    }

    // The inspector's region and its drawer as the program lays them out
    // beside `card` (Codex's held to its share of the height) and the task
    // panel: the desk's top part moves up to give the card its room.
    std::pair<ui::Rect, window::view::DrawerLayout> drawer_beside(const window::ApprovalCard* card, bool tasks,
                                                                  bool settings, bool codex) const {
        namespace v = window::view;
        auto layout_of = [&](ui::Rect r) {
            const float task_height = tasks ? std::clamp(r.height() * 0.35f, 72.0f, 320.0f) + v::kDrawerTaskChrome : 0.0f;
            float height = card ? v::approval_card_height(*card, r.width()) : v::kDrawerCardHeight;
            const float least = card ? v::drawer_card_least(*card, r.width(), false) : v::kDrawerCardHeight;
            if (card && codex) height = std::min(height, std::max(v::codex_drawer_height_limit(r.height()), least));
            return v::conversation_drawer_layout(r, card != nullptr, task_height, height, settings, least);
        };
        const float lift = card ? v::inspector_lift(area_, v::approval_card_height(*card, region_.width()), layout_of) : 0.0f;
        const ui::Rect region = v::inspector_region(area_, lift);
        return {region, layout_of(region)};
    }
    // A point of the card's button `label` in its place `card`.
    static ui::Vec2 button_of(const window::ApprovalCard& shown, ui::Rect card, std::size_t index) {
        return window::view::approval_card_layout(card, shown, false).buttons.at(index).center();
    }

    test::ToolCallModelServer codex_model_{test::ToolCallModelServer::Wire::Responses, "Done"};
    test::ToolCallModelServer claude_model_{test::ToolCallModelServer::Wire::Messages, "Done"};
    fs::path project_;
    ui::Rect area_, region_;
};

TEST_P(AgentReadingRoomEndToEnd, TheTranscriptKeepsItsLinesBesideAnApprovalCard) {
    if (HasFatalFailure() || !test::require_peer(test::codex_cli.string())) return;
    project_ = use_scripted_codex(codex_model_.address(), "");
    // Codex's command card, as the drawer places it.
    window::ApprovalCard card;
    card.method = "item/commandExecution/requestApproval";
    card.buttons = {{"Approve once", {}, "0"}, {"Always approve matching commands", {}, "1"}, {"Cancel turn", {}, "2"}};
    const auto beside = drawer_beside(&card, false, true, true);
    const ui::Rect region = beside.first;
    const window::view::DrawerLayout l = beside.second;
    auto asking = [&](const ui::RgbaImage& shot) { return test::count_near(shot, l.card, kAmber, 30) > 100; };
    const ui::RgbaImage shot = ask(seeded(providers::ProviderCli::Codex, "Codex 7"), "Codex 7",
                                   providers::ProviderCli::Codex, asking, true,
                                   button_of(card, l.card, 2));  // "Cancel turn"
    EXPECT_GT(test::count_near(shot, l.card, kAmber, 30), 100) << "the card in its place";
    EXPECT_GE(lines_above(shot, l.drawer.top, region), GetParam().lines) << "lines of the conversation above the card";
}

TEST_P(AgentReadingRoomEndToEnd, TheTranscriptKeepsItsLinesBesideAQuestionCard) {
    if (HasFatalFailure() || !test::require_peer(test::claude_cli.string())) return;
    use_scripted_claude("AskUserQuestion", std::string(kReadingRoomQuestion));
    window::ApprovalCard card;
    card.questions = agents::convert_claude_questions(*json::parse(kReadingRoomQuestion));
    card.buttons = {{"Don't answer", {}, "reject_once"}};
    const auto beside = drawer_beside(&card, false, false, false);
    const ui::Rect region = beside.first;
    const window::view::DrawerLayout l = beside.second;
    auto asking = [&](const ui::RgbaImage& shot) { return test::count_near(shot, l.card, kAmber, 30) > 100; };
    const ui::RgbaImage shot = ask(seeded(providers::ProviderCli::ClaudeCode, "Claude 7"), "Claude 7",
                                   providers::ProviderCli::ClaudeCode, asking, false,
                                   button_of(card, l.card, 0));  // "Don't answer"
    EXPECT_GT(test::count_near(shot, l.card, kAmber, 30), 100) << "the card in its place";
    EXPECT_GE(lines_above(shot, l.drawer.top, region), GetParam().lines) << "lines of the conversation above the card";
}

TEST_P(AgentReadingRoomEndToEnd, TheTranscriptKeepsItsLinesBesideATaskPanel) {
    if (HasFatalFailure() || !test::require_peer(test::claude_cli.string())) return;
    use_scripted_claude("Bash", R"({"command":"sleep 46.75","description":"Wait in the background",)"
                                R"("run_in_background":true})");
    const float task_height = std::clamp(region_.height() * 0.35f, 72.0f, 320.0f) + window::view::kDrawerTaskChrome;
    const window::view::DrawerLayout l =
        window::view::conversation_drawer_layout(region_, false, task_height, window::view::kDrawerCardHeight, false);
    auto listed = [&](const ui::RgbaImage& shot) { return test::count_near(shot, l.tasks, ui::ACCENT_CYAN, 40) > 100; };
    const ui::RgbaImage shot = ask(seeded(providers::ProviderCli::ClaudeCode, "Claude 7"), "Claude 7",
                                   providers::ProviderCli::ClaudeCode, listed, false);
    EXPECT_TRUE(listed(shot)) << "the panel in its place";
    EXPECT_GE(lines_above(shot, l.drawer.top, region_), GetParam().lines) << "lines of the conversation above the panel";
}

// A background task still running when the agent asks a question: the card
// and the task panel share the drawer, each scrolling in its part, and the
// transcript keeps its lines.
TEST_P(AgentReadingRoomEndToEnd, TheTranscriptKeepsItsLinesBesideACardAndATaskPanel) {
    if (HasFatalFailure() || !test::require_peer(test::claude_cli.string())) return;
    use_scripted_claude("Bash", R"({"command":"sleep 46.75","description":"Wait in the background",)"
                                R"("run_in_background":true})");
    claude_model_.then_claude_tool("AskUserQuestion", std::string(kReadingRoomQuestion));
    window::ApprovalCard card;
    card.questions = agents::convert_claude_questions(*json::parse(kReadingRoomQuestion));
    card.buttons = {{"Don't answer", {}, "reject_once"}};
    const auto beside = drawer_beside(&card, true, false, false);
    const ui::Rect region = beside.first;
    const window::view::DrawerLayout l = beside.second;
    auto both = [&](const ui::RgbaImage& shot) {
        return test::count_near(shot, l.card, kAmber, 30) > 20 && test::count_near(shot, l.tasks, ui::ACCENT_CYAN, 40) > 20;
    };
    const ui::RgbaImage shot = ask(seeded(providers::ProviderCli::ClaudeCode, "Claude 7"), "Claude 7",
                                   providers::ProviderCli::ClaudeCode, both, false,
                                   button_of(card, l.card, 0));  // "Don't answer"
    EXPECT_TRUE(both(shot)) << "the card and the panel in their places";
    EXPECT_GE(lines_above(shot, l.drawer.top, region), GetParam().lines) << "lines of the conversation above them";
}

INSTANTIATE_TEST_SUITE_P(Sizes, AgentReadingRoomEndToEnd,
                         ::testing::Values(Size{"default", test::kScreen, 6, window::view::kInspectorHeadHeight},
                                           // The flow scrolls to its end: the toolbar is out of view.
                                           Size{"smallest", {0, 0, 960, 600}, 3, 0.0f}),
                         [](const ::testing::TestParamInfo<Size>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vantoril
