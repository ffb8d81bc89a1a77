// The remote agent card drawn headless: an edit of the name keeps its field,
// its focus and its commit while the host's administration flag drops for a
// frame, and the commit sends the rename once it is back.
#include "desks/view/remote_agent_card.h"

#include <gtest/gtest.h>
#include <imgui.h>

#include <memory>
#include <string>
#include <vector>

#include "json/text_reader.h"
#include "ui/input_events.h"
#include "ui/painters_headless.h"

namespace vantoril::window::view {
namespace {

using document_sync::Document;
using workspace_net::Action;

class RemoteAgentCardViewTest : public ui::testing::HeadlessPainters {
protected:
    RemoteAgentCardViewTest() {
        window_size_ = ImVec2(ui::testing::kWindowWidth, 560);
        auto provider = json::parse(R"({"generation": 3, "name": "Scout", "provider": "Codex", "group": 11,
                                        "revision": "r1", "state": {}})");
        auto workspace = json::parse(R"({"workspace": {"id": 10, "group_ids": [11], "groups": ["Docks"]}})");
        EXPECT_TRUE(provider && workspace);
        snapshot_.documents[encode_document_selector_json(Document{Document::Provider{7}})] =
            std::make_shared<const json::Value>(*provider);
        // The page hands the parts the snapshot's Workspace document.
        snapshot_.documents[encode_document_selector_json(Document{Document::Workspace{}})] =
            std::make_shared<const json::Value>(*workspace);
        workspace_ = *workspace;
        session_.selected_agent = 7;
    }

    // One frame of the card, with the host allowing administration or not.
    void card_frame(bool allowed, ImVec2 pointer = ImVec2(-1, -1), bool down = false) {
        run_frame(
            [&](ImDrawList&) {
                RemoteSectionFrame f{*frame_,  {},       snapshot_, nullptr, "desk", &workspace_,
                                     nullptr,  allowed,  allowed,   session_, actions_};
                view_.draw(RemotePart::AgentCard, f);
            },
            pointer, down);
    }

    ImVec2 name_field() const {
        const float o = ui::testing::kOrigin;
        return {identity_card_spots({o, o}, ui::testing::kContentWidth).name_field.center().x,
                identity_card_spots({o, o}, ui::testing::kContentWidth).name_field.center().y};
    }

    RemoteAgentCardView view_;
    document_sync::RemoteDocumentsSnapshot snapshot_;
    json::Value workspace_;
    RemoteSessionView session_;
    std::vector<Action> actions_;
};

TEST_F(RemoteAgentCardViewTest, ARenameSurvivesAFrameWithoutAdministration) {
    const ImVec2 field = name_field();
    card_frame(true, field);
    card_frame(true, field, true);
    card_frame(true, field);
    const ImGuiID editing = ImGui::GetActiveID();
    ASSERT_NE(editing, 0u) << "the click gave the name field the keyboard";
    ImGuiIO& io = ImGui::GetIO();
    for (const char* c = " two"; *c; ++c) io.AddInputCharacter(static_cast<unsigned>(*c));
    card_frame(true, field);
    // The host's flag drops: the field stays, read-only, and keeps its focus.
    io.AddInputCharacter('!');
    card_frame(false, field);
    EXPECT_EQ(ImGui::GetActiveID(), editing);
    EXPECT_TRUE(actions_.empty());
    card_frame(true, field);
    io.KeyMap[ImGuiKey_Enter] = ui::key::ENTER;
    io.KeysDown[ui::key::ENTER] = true;
    card_frame(true, field);
    io.KeysDown[ui::key::ENTER] = false;
    card_frame(true, field);
    ASSERT_EQ(actions_.size(), 1u);
    EXPECT_EQ(actions_[0], (Action{Action::AgentPresentation{7, 3, "Scout", "Scout two", 11, 11}}));
}

}  // namespace
}  // namespace vantoril::window::view
