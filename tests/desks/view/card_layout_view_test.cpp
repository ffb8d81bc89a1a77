// Every request card drawn on a whole desk at 1380 × 850 and at 960 × 600,
// headless: what the frame drew is read back from the draw lists (each
// glyph's place and the clip rectangle it was drawn under) and the card's
// title, the start of its text and each of its buttons must lie inside what
// is shown, apart from each other; a text longer than its place scrolls.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "agents/claude/claude_tools.h"
#include "desks/agent_capabilities.h"
#include "desks/agent_client.h"
#include "desks/view/agent_desk.h"
#include "desks/view/agent_desk_approvals.h"
#include "desks/view/agent_inspector.h"
#include "desks/view/agent_questions.h"
#include "desks/view/media_preview.h"
#include "json/text_reader.h"
#include "support/quiet_agent_client.h"
#include "ui/drawn_text.h"
#include "ui/painters_headless.h"

namespace vantoril::window::view {
namespace {

using ui::testing::DrawnText;
using ui::testing::drawn_glyphs;
using ui::testing::find_drawn;

bool apart(const ImRect& a, const ImRect& b) { return !a.Overlaps(b); }

// Whether a window drawn this frame whose name holds `part` scrolls.
bool scrolls(std::string_view part) {
    for (const ImGuiWindow* w : GImGui->Windows)
        if (w->Active && std::string_view(w->Name).find(part) != std::string_view::npos && w->ScrollMax.y > 0.0f)
            return true;
    return false;
}

// A session whose only pending request is `card`, with its provider's
// running `tasks` (Claude Code's task panel) when given.
class CardClient final : public vantoril::test::QuietAgentClient, public BackgroundTasks {
public:
    CardClient(ApprovalCard card, std::vector<agents::ProviderTask> tasks)
        : card_(std::move(card)), tasks_(std::move(tasks)) {}
    bool has_pending_requests() const override { return true; }
    void add_pending_cards(std::vector<ApprovalCard>& out) const override { out.push_back(card_); }
    const std::vector<agents::ProviderTask>& provider_tasks() const override { return tasks_; }
    Result<void> stop_provider_task(std::string_view) override { return {}; }
    Result<void> background_provider_task(const std::optional<std::string>&) override { return {}; }

private:
    AgentCapability* capability(CapabilityId id) override {
        return id == CapabilityId::BackgroundTasks && !tasks_.empty() ? static_cast<BackgroundTasks*>(this) : nullptr;
    }
    ApprovalCard card_;
    std::vector<agents::ProviderTask> tasks_;
};

std::vector<agents::ProviderTask> running_tasks() {
    std::vector<agents::ProviderTask> tasks(2);
    tasks[0].id = "t1";
    tasks[0].description = "Build the site";
    tasks[0].kind = "local_bash";
    tasks[0].tool_use_id = "toolu_1";
    tasks[1].id = "t2";
    tasks[1].description = "Explore the harbour";
    tasks[1].kind = "local_agent";
    for (agents::ProviderTask& t : tasks) t.status = agents::TaskStatus::Running;
    return tasks;
}

struct Size {
    const char* name;
    ImVec2 window;
    ui::Rect area;  // the desk's part of the central area
};

struct CardCase {
    const char* name;
    ApprovalCard card;
    const char* text_start;  // the first words of the text
    const char* text_end;    // its last words, shown or scrolled to
    bool tasks;              // the provider's task panel stands above it
    const char* status = nullptr;  // the provider's status under the identity card
};

// The version check's failure as the window shows it when the registry cannot
// be reached: two rows in the panel.
constexpr const char* kCheckFailed =
    "Version check failed: Failed to connect to registry.npmjs.org port 443 after 3 ms: Couldn't connect to server";
// An update's report over the check's failure: more rows than the card keeps.
constexpr const char* kUpdateFailed =
    "Update failed: npm exited with code 1 while installing Claude Code into the agent's environment\n"
    "Version check failed: Failed to connect to registry.npmjs.org port 443 after 3 ms: Couldn't connect to server";

ApprovalCard command_approval() {
    ApprovalCard card;
    card.request_id = "\"perm-1\"";
    card.heading = "Tool permission required";
    card.kind_line = "Bash";
    card.summary =
        "find . -name '*.log' -mtime +7 -print -delete && du -sh build logs cache && ls -la /var/tmp/harbour "
        "&& echo cleaned the old logs";
    card.buttons = {{"Allow", {}, "allow"}, {"Always allow", {}, "allow_always"}, {"Reject", {}, "reject_once"}};
    return card;
}

ApprovalCard codex_approval() {
    ApprovalCard card;
    card.request_id = "7";
    card.heading = "Approval required";
    card.kind_line = "Run a command";
    card.summary = "cargo build --release";
    card.method = "item/commandExecution/requestApproval";
    card.params = *json::parse(
        R"({"command":"cargo build --release\ncargo test --workspace --all-features\nrm -rf target/tmp","reason":"Build and test","cwd":"/work"})");
    card.buttons = {{"Approve once", {}, "0"}, {"Always approve matching commands", {}, "2"}, {"Cancel turn", {}, "4"}};
    return card;
}

ApprovalCard claude_question() {
    ApprovalCard card;
    card.request_id = "\"ask-1\"";
    card.kind = NoticeKind::Question;
    card.heading = "The agent has a question";
    card.kind_line = "AskUserQuestion";
    card.questions = agents::convert_claude_questions(*json::parse(
        R"({"questions":[{"question":"Which colour should the harbour's new signal lamps be?","header":"Colour",)"
        R"("multiSelect":false,"options":[{"label":"Red","description":"Seen furthest in fog"},)"
        R"({"label":"Blue","description":"Matches the old quay"},{"label":"Green","description":"The usual starboard light"}]}]})"));
    card.buttons = {{"Don't answer", {}, "reject_once"}};
    return card;
}

class CardLayoutTest : public ui::testing::HeadlessPainters, public ::testing::WithParamInterface<Size> {
protected:
    void SetUp() override {
        ui::testing::HeadlessPainters::SetUp();
        window_size_ = GetParam().window;
        ImGui::GetIO().DisplaySize = window_size_;
        ImGui::GetStyle().WindowPadding = ImVec2(0, 0);
    }

    // The desk with its inspector, as the desk service draws it, for a few
    // frames so that scrolling and sizes settle.
    void draw_desk(const ApprovalCard& card, std::vector<agents::ProviderTask> tasks = {},
                   const char* status = nullptr) {
        AgentSession session;
        session.state = std::make_unique<AgentSessionState>();
        session.state->client = std::make_unique<CardClient>(card, std::move(tasks));
        session.facts.provider = providers::ProviderCli::ClaudeCode;
        IdentityCardView view;
        view.provider_label = "Claude Code";
        view.agent_name = "Claude 7";
        std::string name = "Claude 7";
        IdentityCardRequests requests;
        IdentityCardInputs inputs;
        inputs.view = &view;
        inputs.pending_name = &name;
        inputs.requests = &requests;
        providers::ProviderControls controls;
        ProviderControlRequests control_requests;
        if (status) {
            controls.status = status;
            controls.update_label = "Retry check";
            controls.can_update = true;
            inputs.controls = &controls;
            inputs.control_requests = &control_requests;
        }
        AgentDeskContent content;
        content.name = "Claude 7";
        content.provider = "Claude Code";
        content.model = "Provider default";
        content.state_line = "Waiting for an answer";
        content.running = true;
        MediaPreviewSlot media;
        const ui::Rect area = GetParam().area;
        for (int i = 0; i < 4; ++i)
            run_frame([&](ImDrawList&) {
                const float lift = inspector_lift_of(area, *session.state, &card);
                (void)draw_agent_desk(
                    *frame_, area, content, inputs,
                    [&] { (void)inspector_panel(*frame_, area, session, inputs, &card, media, false); }, lift);
            });
    }

    void expect_status_readable(const CardCase& c, const std::vector<std::pair<std::string, ImRect>>& parts);
};

TEST_P(CardLayoutTest, EveryCardShowsItsTitleTextAndButtonsApart) {
    const CardCase cases[] = {
        {"a command approval", command_approval(), "Bash", "cleaned the old logs", false},
        {"a Codex approval", codex_approval(), "Run a command", "rm -rf target/tmp", false},
        {"a question", claude_question(), "Which colour", "The usual starboard light", false},
        {"a question beside the task panel", claude_question(), "Which colour", "The usual starboard light", true},
        {"an approval beside the task panel", command_approval(), "Bash", "cleaned the old logs", true},
        {"an approval under a failed version check", command_approval(), "Bash", "cleaned the old logs", false,
         kCheckFailed},
        {"a question beside the task panel under a failed update", claude_question(), "Which colour",
         "The usual starboard light", true, kUpdateFailed},
        {"a Codex approval under a failed update", codex_approval(), "Run a command", "rm -rf target/tmp", false,
         kUpdateFailed},
    };
    const ImRect screen(0, 0, GetParam().window.x, GetParam().window.y);
    const ImRect desk(GetParam().area.left, GetParam().area.top, GetParam().area.right, GetParam().area.bottom);
    for (const CardCase& c : cases) {
        SCOPED_TRACE(c.name);
        draw_desk(c.card, c.tasks ? running_tasks() : std::vector<agents::ProviderTask>{}, c.status);
        const auto runs = drawn_glyphs();
        std::vector<std::pair<std::string, ImRect>> parts;
        auto expect_shown = [&](std::string_view what) -> std::optional<DrawnText> {
            const std::optional<DrawnText> drawn = find_drawn(runs, what, screen);
            EXPECT_TRUE(drawn) << what << " is drawn";
            if (!drawn) return std::nullopt;
            EXPECT_TRUE(drawn->shown) << what << " is cut by its clip rectangle";
            EXPECT_TRUE(desk.Contains(drawn->bounds)) << what << " lies inside the desk";
            return drawn;
        };
        if (auto title = expect_shown(c.card.heading)) parts.emplace_back(c.card.heading, title->bounds);
        std::vector<std::string> buttons;
        if (c.card.questions) buttons.emplace_back(kSendAnswers);
        for (const ApprovalButton& b : c.card.buttons) buttons.push_back(b.label);
        for (const std::string& label : buttons)
            if (auto button = expect_shown(label)) parts.emplace_back(label, button->bounds);
        // The task panel's heading and its button beside the card; its tasks
        // show, or its place scrolls to them.
        if (c.tasks) {
            for (const char* label : {"2 running", "Background all"})
                if (auto shown = expect_shown(label)) parts.emplace_back(label, shown->bounds);
            const std::optional<DrawnText> task = find_drawn(runs, "Build the site", screen);
            if (task && task->shown) parts.emplace_back("Build the site", task->bounds);
            else EXPECT_TRUE(scrolls("##tasks-place")) << "the tasks are reached by scrolling";
        }
        // The text starts in view; its place lies between the title and the buttons.
        const std::optional<DrawnText> text = expect_shown(c.text_start);
        if (text) {
            EXPECT_GE(text->clip.GetHeight(), 2 * ImGui::GetTextLineHeight()) << "a few lines of the text show";
            for (const auto& [label, rect] : parts) EXPECT_TRUE(apart(text->clip, rect)) << "the text's place covers " << label;
        }
        for (std::size_t i = 0; i < parts.size(); ++i)
            for (std::size_t j = i + 1; j < parts.size(); ++j)
                EXPECT_TRUE(apart(parts[i].second, parts[j].second)) << parts[i].first << " over " << parts[j].first;
        // The end of the text is shown, or the text scrolls to it.
        const std::optional<DrawnText> end = find_drawn(runs, c.text_end, screen);
        ASSERT_TRUE(end) << c.text_end;
        if (!end->shown) EXPECT_TRUE(scrolls("##card-text-")) << "the text's end is reached by scrolling";
        if (c.status) expect_status_readable(c, parts);
    }
}

// The provider's status, where the top of the desk shows: its rows drawn
// whole, inside the desk and apart from the card's parts and from the desk's
// line and buttons under it; rows beyond the card's room scroll into view.
// Where the request card lifts the desk's top part out of view, the status
// goes with it.
void CardLayoutTest::expect_status_readable(const CardCase& c, const std::vector<std::pair<std::string, ImRect>>& parts) {
    const ImRect screen(0, 0, GetParam().window.x, GetParam().window.y);
    const ImRect desk(GetParam().area.left, GetParam().area.top, GetParam().area.right, GetParam().area.bottom);
    std::string status = c.status;
    std::replace(status.begin(), status.end(), '\n', ' ');
    const std::string first_words = status.substr(0, status.find(':') + 1);
    const std::string last_words = status.substr(status.rfind(':') + 1);
    auto runs = drawn_glyphs();
    std::vector<std::pair<std::string, ImRect>> others = parts;
    for (std::string_view below : {std::string_view("Provider default"), kStopAgent, kRestartAgent})
        if (auto shown = find_drawn(runs, below, screen); shown && shown->shown)
            others.emplace_back(std::string(below), shown->bounds);
    const std::optional<DrawnText> start = find_drawn(runs, first_words, screen);
    if (!start || start->bounds.Min.y < desk.Min.y) {
        EXPECT_FALSE(start && start->shown && desk.Contains(start->bounds)) << "the status shows above the desk";
        return;
    }
    EXPECT_TRUE(start->shown) << "the status starts in view";
    // Rows drawn at once are one run: the whole text, none of it lost.
    const std::optional<DrawnText> whole = find_drawn(runs, status, screen);
    ImRect place = whole ? whole->bounds : start->clip;
    if (!whole || !whole->shown) {
        ASSERT_TRUE(scrolls("##provider-status")) << "the rest of the status is reached by scrolling";
        place = start->clip;
        for (ImGuiWindow* w : GImGui->Windows)
            if (w->Active && std::string_view(w->Name).find("##provider-status") != std::string_view::npos)
                ImGui::SetScrollY(w, w->ScrollMax.y);
        draw_desk(c.card, c.tasks ? running_tasks() : std::vector<agents::ProviderTask>{}, c.status);
        runs = drawn_glyphs();
        const std::optional<DrawnText> end = find_drawn(runs, last_words, screen);
        EXPECT_TRUE(end && end->shown) << "the status's end scrolls into view";
        if (end) EXPECT_TRUE(place.Contains(end->bounds)) << "the status's end scrolls into its place";
    } else {
        EXPECT_GT(whole->bounds.GetHeight(), 1.5f * kProviderStatusSize) << "the status wraps";
    }
    EXPECT_TRUE(desk.Contains(place)) << "the status lies inside the desk";
    for (const auto& [label, rect] : others) EXPECT_TRUE(apart(place, rect)) << "the status over " << label;
}

INSTANTIATE_TEST_SUITE_P(AtBothSizes, CardLayoutTest,
                         ::testing::Values(Size{"default", ImVec2(1380, 850), {950.0f, 41.0f, 1380.0f, 772.0f}},
                                           Size{"smallest", ImVec2(960, 600), {530.0f, 41.0f, 960.0f, 522.0f}}),
                         [](const ::testing::TestParamInfo<Size>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vantoril::window::view
