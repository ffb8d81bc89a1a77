// The "Delete workspace" body drawn headless: its button queues the deletion
// only while the view is connected and the host allows administration.
#include "shell/view/remote_settings_section.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "json/text_reader.h"
#include "ui/painters_headless.h"

namespace vantoril::window::view {
namespace {

class DeleteWorkspaceOnHost : public ui::testing::HeadlessPainters {
protected:
    // A press and release over the button; the actions queued meanwhile.
    std::vector<workspace_net::Action> click(bool connected, bool administration) {
        const json::Value workspace = json::parse(R"({"revision": "r7", "workspace": {"name": "Harbour"}})").value();
        // Gathers over all four frames below, so an expected list of one action also shows that
        // hovering and pressing queue nothing and that the release queues the deletion once.
        std::vector<workspace_net::Action> actions;
        ImRect button;
        auto body = [&](ImDrawList&) {
            delete_workspace_on_host_section(connected, administration, workspace, actions);
            // Takes the rectangle of the last item submitted, which holds as long as the section
            // draws its button last.
            button = ImGui::GetCurrentContext()->LastItemData.Rect;
        };
        // This frame has no pointer position yet; it only lays the section out so that the
        // button's centre is known.
        run_frame(body);
        const ImVec2 at = button.GetCenter();
        run_frame(body, at, false);
        run_frame(body, at, true);
        run_frame(body, at, false);
        return actions;
    }
};

TEST_F(DeleteWorkspaceOnHost, TheButtonQueuesTheDeletionOnlyWhenConnectedAndAllowed) {
    struct Case {
        bool connected, administration, queued;
    };
    // These are the four combinations of the two flags. Where a deletion is queued, it must carry
    // the "r7" read from the workspace's JSON.
    for (const Case c : {Case{true, true, true}, Case{true, false, false}, Case{false, true, false},
                         Case{false, false, false}}) {
        SCOPED_TRACE(::testing::Message() << "connected=" << c.connected << " administration=" << c.administration);
        const std::vector<workspace_net::Action> actions = click(c.connected, c.administration);
        if (c.queued)
            EXPECT_EQ(actions, (std::vector<workspace_net::Action>{
                                   workspace_net::Action{workspace_net::Action::DeleteWorkspace{"r7"}}}));
        else
            EXPECT_TRUE(actions.empty());
    }
}

}  // namespace
}  // namespace vantoril::window::view
