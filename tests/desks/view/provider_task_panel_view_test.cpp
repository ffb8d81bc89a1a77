// The provider task panel drawn headless over a Claude Code conversation:
// "Background all", "Background" and "Stop" are live and send their control
// requests, and a provider without tasks refuses them into the panel's error.
#include "desks/view/provider_task_panel.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <functional>
#include <set>

#include "agents/acp/acp_conversation.h"
#include "agents/claude/claude_conversation.h"
#include "desks/agent_adapters.h"
#include "json/writer.h"
#include "ui/painters_headless.h"

namespace vantoril::window::view {
namespace {

using providers::Channel;
using providers::ProviderFrame;

std::vector<agents::ProviderTask> two_tasks() {
    agents::ProviderTask shell;
    shell.id = "t1";
    shell.description = "Build the site";
    shell.kind = "local_bash";
    shell.tool_use_id = "toolu_1";
    agents::ProviderTask explorer;
    explorer.id = "t2";
    explorer.description = "Explore";
    explorer.kind = "local_agent";
    explorer.backgrounded = true;
    return {shell, explorer};
}

class ProviderTaskPanelTest : public ui::testing::HeadlessPainters {
protected:
    void frame(const std::function<void()>& body, ImVec2 pointer = ImVec2(-1, -1), bool down = false) {
        run_frame([&](ImDrawList&) { body(); }, pointer, down);
    }
    void click(const std::function<void()>& body, ImVec2 at) {
        frame(body, at, false);
        frame(body, at, true);
        frame(body, at, false);
    }
    // Clicks every point of the panel, folding any expanded row again; what
    // each click left behind is handed to `seen`.
    void click_everywhere(const std::function<void()>& body, ProviderTaskPanelState& state,
                          const std::function<void()>& seen) {
        for (float y = 4; y < 120; y += 4)
            for (float x = 4; x < ui::testing::kWindowWidth; x += 5) {
                click(body, ImVec2(x, y));
                seen();
                state.expanded.clear();
            }
    }
};

TEST_F(ProviderTaskPanelTest, TheTaskCommandsSendTheirControlRequests) {
    struct Case {
        const char* what;
        bool shell_in_background;
        std::set<std::string> requests;
    };
    const Case cases[] = {
        // Every foreground task, the shell's tool use, and a stop of each task.
        {"one foreground task", false,
         {R"({"subtype":"background_tasks"})", R"({"subtype":"background_tasks","tool_use_id":"toolu_1"})",
          R"({"subtype":"stop_task","task_id":"t1"})", R"({"subtype":"stop_task","task_id":"t2"})"}},
        // Nothing left to move: only the stops remain.
        {"all in the background", true,
         {R"({"subtype":"stop_task","task_id":"t1"})", R"({"subtype":"stop_task","task_id":"t2"})"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto [out_tx, out_rx] = Channel<json::Value>::make(4096);
        auto [in_tx, in_rx] = Channel<ProviderFrame>::make(16);
        agents::ClaudeConversation conversation;
        conversation.process = providers::ProviderProcess::over_channels(std::move(out_tx), std::move(in_rx), {});
        conversation.initialized = true;
        conversation.session_id = "sess-1";
        std::vector<agents::ProviderTask> tasks = two_tasks();
        tasks[0].backgrounded = c.shell_in_background;
        conversation.tasks = tasks;
        std::unique_ptr<AgentClient> client = make_claude_client(std::move(conversation));
        ProviderTaskPanelState state;
        std::optional<std::string> refused;
        auto body = [&] {
            if (auto r = draw_provider_task_panel(*frame_, *client->as<BackgroundTasks>(), tasks, state, 200.0f))
                refused = r;
        };
        std::set<std::string> requests;
        click_everywhere(body, state, [&, &out_rx = out_rx] {
            while (auto line = out_rx.try_receive()) {
                const json::Value* request = line->find("request");
                ASSERT_NE(request, nullptr);
                requests.insert(json::write_compact(*request));
            }
        });
        EXPECT_EQ(requests, c.requests);
        EXPECT_EQ(refused, std::nullopt);
        EXPECT_EQ(state.error, "");
    }
}

// The panel lists tasks the conversation no longer runs: each command is
// refused by the client, and the refusal is the panel's error.
TEST_F(ProviderTaskPanelTest, ARefusedCommandBecomesThePanelsErrorAndLeavesTheTasks) {
    std::unique_ptr<AgentClient> client = make_claude_client(agents::ClaudeConversation());
    std::vector<agents::ProviderTask> tasks = two_tasks();
    ProviderTaskPanelState state;
    std::set<std::string> refusals;
    auto body = [&] {
        if (auto r = draw_provider_task_panel(*frame_, *client->as<BackgroundTasks>(), tasks, state, 200.0f))
            refusals.insert(*r);
    };
    click_everywhere(body, state, [] {});
    EXPECT_EQ(refusals, (std::set<std::string>{"That task is not running", "That task is not running in the foreground",
                                               "Provider command not queued: sending on a closed channel"}));
    EXPECT_TRUE(refusals.count(state.error)) << state.error;
    EXPECT_EQ(tasks.size(), 2u);
}

TEST_F(ProviderTaskPanelTest, BackgroundAllExplainsItselfOnHover) {
    std::unique_ptr<AgentClient> client = make_claude_client(agents::ClaudeConversation());
    const std::vector<agents::ProviderTask> tasks = two_tasks();
    ProviderTaskPanelState state;
    auto body = [&] { (void)draw_provider_task_panel(*frame_, *client->as<BackgroundTasks>(), tasks, state, 200.0f); };
    // The header's only button sits right of the count.
    bool tooltip = false;
    for (float x = 4; x < ui::testing::kWindowWidth && !tooltip; x += 5)
        for (float y = 4; y < 40 && !tooltip; y += 3) {
            frame(body, ImVec2(x, y));
            frame(body, ImVec2(x, y));
            for (ImGuiWindow* w : GImGui->Windows)
                if (w->Active && (w->Flags & ImGuiWindowFlags_Tooltip) && w->DrawList->VtxBuffer.Size > 0) tooltip = true;
        }
    EXPECT_TRUE(tooltip);
    EXPECT_EQ(kBackgroundAllHover,
              "Keep every foreground task running while the turn goes on (Ctrl+B in the terminal)");
}

}  // namespace
}  // namespace vantoril::window::view

namespace vantoril::window::view {
namespace {

// The frame stands 4 below where the panel begins and casts its cyan shadow on
// the desk under it.
TEST_F(ProviderTaskPanelTest, TheFrameKeepsItsOuterMarginAndCastsItsShadow) {
    std::unique_ptr<AgentClient> client = make_claude_client(agents::ClaudeConversation());
    const std::vector<agents::ProviderTask> tasks = two_tasks();
    ProviderTaskPanelState state;
    float start = 0.0f, frame_top = -1.0f, after = 0.0f;
    int shadow = -1;
    run_frame([&](ImDrawList& painter) {
        start = ImGui::GetCursorScreenPos().y;
        (void)draw_provider_task_panel(*frame_, *client->as<BackgroundTasks>(), tasks, state, 200.0f);
        after = ImGui::GetCursorScreenPos().y;
        shadow = ui::testing::draw_position(painter, ui::Color32{0, 237, 255, 41 / 6});
        for (ImGuiWindow* w : GImGui->Windows) {
            const std::string_view name(w->Name);
            if (name.find("provider-task-panel") != std::string_view::npos &&
                name.find("provider-task-list") == std::string_view::npos)
                frame_top = w->Pos.y;
        }
    });
    EXPECT_FLOAT_EQ(frame_top - start, 4.0f);
    EXPECT_GE(shadow, 0) << "the shadow's rings on the desk's own list";
    EXPECT_GE(after - (frame_top + 200.0f + 44.0f), 4.0f) << "4 below the frame";
}

}  // namespace
}  // namespace vantoril::window::view

namespace vantoril::window::view {
namespace {

// The list's own painter, where the rows and an expanded task's items are drawn.
const ImDrawList* task_list_painter() {
    for (ImGuiWindow* w : GImGui->Windows)
        if (w->Active && std::string_view(w->Name).find("provider-task-list") != std::string_view::npos)
            return w->DrawList;
    return nullptr;
}

// An expanded task shows its items: a tool item's dot takes the colour of its
// status, and with nothing reported a muted line says so under the row.
TEST_F(ProviderTaskPanelTest, AnExpandedTaskShowsItsItemsOrThatNothingWasReported) {
    std::unique_ptr<AgentClient> client = make_claude_client(agents::ClaudeConversation());
    struct Case {
        const char* what;
        std::vector<std::string> states;  // one tool item per state
        bool expanded;
        bool rose, green;
    };
    const Case cases[] = {
        {"collapsed", {"failed", "completed"}, false, false, false},
        {"a failed tool", {"failed"}, true, true, false},
        {"a finished tool", {"completed"}, true, false, true},
        {"a running tool", {"running"}, true, false, false},
        {"no items", {}, true, false, false},
    };
    float collapsed_muted_bottom = 0.0f;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<agents::ProviderTask> tasks = two_tasks();
        for (const std::string& state : c.states) tasks[1].items.push_back({std::nullopt, "tool", "Bash", "", state});
        ProviderTaskPanelState state;
        if (c.expanded) state.expanded = {"t2", "gone"};
        bool rose = false, green = false;
        float muted_bottom = 0.0f;
        run_frame([&](ImDrawList&) {
            (void)draw_provider_task_panel(*frame_, *client->as<BackgroundTasks>(), tasks, state, 200.0f);
            const ImDrawList* list = task_list_painter();
            ASSERT_NE(list, nullptr);
            rose = ui::testing::draw_position(*list, ui::ERROR_ROSE) >= 0;
            green = ui::testing::draw_position(*list, ui::OK_GREEN) >= 0;
            muted_bottom = ui::testing::bounds_of(*list, ui::TEXT_MUTED).bottom;
        });
        EXPECT_EQ(rose, c.rose);
        EXPECT_EQ(green, c.green);
        EXPECT_EQ(state.expanded, c.expanded ? std::vector<std::string>{"t2"} : std::vector<std::string>{});
        if (!c.expanded) collapsed_muted_bottom = muted_bottom;
        // Only the muted "Nothing reported yet." line lies below the last row's facts.
        if (c.states.empty()) EXPECT_GT(muted_bottom, collapsed_muted_bottom + 8.0f);
        else EXPECT_FLOAT_EQ(muted_bottom, collapsed_muted_bottom);
    }
}

}  // namespace
}  // namespace vantoril::window::view
