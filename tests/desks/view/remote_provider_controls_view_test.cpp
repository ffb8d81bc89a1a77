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
        const bool opened = click_down([&] { draw_remote_provider_controls(*frame_, enabled, doc); },
                                       [] { return GImGui->OpenPopupStack.Size > 0; });
        EXPECT_EQ(opened, enabled);
    }
}

}  // namespace
}  // namespace vantoril::window::view
