// The remote controls drawn headless: what a click down their column asks of the host.
#include "desks/view/remote_provider_controls.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <functional>
#include <string>
#include <vector>

#include "json/text_reader.h"
#include "ui/painters_headless.h"

namespace vantoril::window::view {
namespace {

class RemoteControlsViewTest : public ui::testing::HeadlessPainters {
protected:
    // Clicks every point down the column at x until `done`; true when it was.
    bool click_down(const std::function<void()>& body, const std::function<bool()>& done, float x = 40) {
        for (float y = 12; y < 300; y += 4) {
            for (bool down : {false, true, false}) run_frame([&](ImDrawList&) { body(); }, ImVec2(x, y), down);
            if (done()) return true;
        }
        return false;
    }
};

json::Value document() {
    return *json::parse(R"({"workspace": {"group_ids": [4, 9], "groups": ["Docks", "Mill"]}})");
}

TEST_F(RemoteControlsViewTest, SavingQueuesOneRenameWithTheDraftsTargetOnlyThroughAnOpenGate) {
    struct Row {
        bool connected, administration;
        bool queued;
    } rows[] = {{true, true, true}, {false, true, false}, {true, false, false}};
    for (const Row& r : rows) {
        SCOPED_TRACE(std::to_string(r.connected) + std::to_string(r.administration));
        TerminalMetadataDraft draft = terminal_metadata_draft("shell", 4);
        draft.name = "builder";
        std::vector<workspace_net::Action> outgoing;
        const json::Value doc = document();
        const bool clicked = click_down(
            [&] { draw_terminal_metadata_editor(draft, "shell", 4, 31, doc, r.connected, r.administration, outgoing); },
            [&] { return !outgoing.empty(); });
        EXPECT_EQ(clicked, r.queued);
        if (!r.queued) continue;
        ASSERT_EQ(outgoing.size(), 1u);
        EXPECT_EQ(outgoing[0], terminal_metadata_command(draft, 31));
        // The draft stays as it was.
        EXPECT_EQ(draft, (TerminalMetadataDraft{"shell", "builder", 4, 4}));
    }
}

TEST_F(RemoteControlsViewTest, ReloadTakesTheHostsValuesWhenTheHostChangedThem) {
    TerminalMetadataDraft draft = terminal_metadata_draft("shell", 4);
    std::vector<workspace_net::Action> outgoing;
    const json::Value doc = document();
    EXPECT_TRUE(click_down([&] { draw_terminal_metadata_editor(draft, "console", 9, 31, doc, true, true, outgoing); },
                           [&] { return draft.target_name == "console" || !outgoing.empty(); }));
    EXPECT_TRUE(outgoing.empty());  // the reload button comes first
    EXPECT_EQ(draft, (TerminalMetadataDraft{"console", "console", 9, 9}));
}

TEST_F(RemoteControlsViewTest, ProviderControlsOpenOnlyWhileEnabled) {
    const auto read = workspace_net::read_document<workspace_net::ProviderDocument>(*json::parse(
        R"({"state": {"models": [["a", "A"], ["b", "B"]], "selected_model": "a", "efforts": [["low"]],
                      "effort": "low", "permissions": "auto", "permission_options": ["auto", "read_only"]}})"));
    ASSERT_TRUE(read.ok()) << read.error();
    const workspace_net::ProviderDocument& doc = read.value();
    // Enabled, a click on a picker opens its list; disabled, none opens.
    for (bool enabled : {true, false}) {
        SCOPED_TRACE(enabled);
        const bool opened = click_down([&] { draw_remote_codex_controls(*frame_, enabled, doc); },
                                       [] { return GImGui->OpenPopupStack.Size > 0; });
        EXPECT_EQ(opened, enabled);
    }
}


// Each Codex picker is half the row wide, clamped to 80–280 points; the
// permission picker that does not fit beside the two starts the next line.
TEST_F(RemoteControlsViewTest, CodexPickersAreHalfTheRowClampedTo80To280) {
    const auto read = workspace_net::read_document<workspace_net::ProviderDocument>(*json::parse(
        R"({"state": {"models": [["a", "A"]], "selected_model": "a", "efforts": [["low"]], "effort": "low",
                      "permissions": "auto", "permission_options": ["auto", "read_only"]}})"));
    ASSERT_TRUE(read.ok()) << read.error();
    const workspace_net::ProviderDocument& doc = read.value();
    auto opens_at = [&](float x, float y) {
        for (bool down : {false, true, false})
            run_frame([&](ImDrawList&) { (void)draw_remote_codex_controls(*frame_, true, doc); }, ImVec2(x, y), down);
        const bool opened = GImGui->OpenPopupStack.Size > 0;
        // A click on the empty foot of the window closes it again.
        for (bool down : {false, true, false})
            run_frame([&](ImDrawList&) { (void)draw_remote_codex_controls(*frame_, true, doc); },
                      ImVec2(ui::testing::kOrigin + 2, 490), down);
        return opened;
    };
    ImGui::GetIO().DisplaySize = ImVec2(1200, 600);
    const float spacing = 8.0f;  // the fixture's item spacing
    const struct {
        float window;
        float column;
        bool three_in_a_line;
    } cases[] = {{400.0f, 186.0f, false}, {1000.0f, 280.0f, true}, {150.0f, 80.0f, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.window);
        window_size_ = ImVec2(c.window, 500);
        // The first line's height: where a click on the model picker opens it.
        float y = 0.0f;
        for (float at = ui::testing::kOrigin + 2; at < 120 && y == 0.0f; at += 3)
            if (opens_at(ui::testing::kOrigin + 4, at)) y = at;
        ASSERT_GT(y, 0.0f);
        const float left = ui::testing::kOrigin;
        EXPECT_TRUE(opens_at(left + c.column - 3, y)) << "the model picker's right end";
        EXPECT_FALSE(opens_at(left + c.column + spacing / 2, y)) << "the gap after it";
        const bool second_beside = c.window > 200.0f;  // 150: two of 80 pass the row
        EXPECT_EQ(opens_at(left + c.column + spacing + 3, y), second_beside) << "the effort picker beside it";
        EXPECT_EQ(opens_at(left + 2 * (c.column + spacing) + 3, y), c.three_in_a_line) << "the permission picker";
    }
}

}  // namespace
}  // namespace vantoril::window::view
