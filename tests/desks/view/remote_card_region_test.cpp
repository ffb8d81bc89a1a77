// The Conversation section of a remote agent drawn headless as the page draws
// it: the agent's card with its account-switch policy open, in its region,
// then the console. Nothing of the card lies under the composer's field, and
// a card taller than its region scrolls.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "desks/view/remote_agent_card.h"
#include "desks/view/remote_console.h"
#include "document_sync/document_selector.h"
#include "document_sync/remote_documents.h"
#include "json/record.h"
#include "json/text_reader.h"
#include "ui/painters_headless.h"
#include "workspace_net/remote_documents.h"

namespace vantoril::window::view {
namespace {

using document_sync::Document;

class RemoteCardRegionTest : public ui::testing::HeadlessPainters {
protected:
    void put(const Document& selector, json::Value value) {
        snapshot_.documents[document_sync::encode_document_selector_json(selector)] =
            std::make_shared<const json::Value>(std::move(value));
    }
    // A Codex agent of the host, in a workspace whose accounts the policy lists.
    void host(int accounts) {
        put(Document{Document::Provider{7}},
            *json::parse(R"({"name": "Scout", "provider": "Codex", "generation": 3, "revision": "r1", "group": 11,
                             "state": {"models": [["a", "A"]], "selected_model": "a",
                                       "efforts": [["low"]], "effort": "low"}})"));
        workspace_net::ManagerDocument manager;
        manager.agents.emplace_back().id = 7;
        manager.agents.back().generation = 3;
        put(Document{Document::Manager{}}, json::write_to_value(manager));
        workspace_net::WorkspaceDocument workspace;
        workspace.administration = true;
        workspace.workspace.emplace();
        workspace.workspace->id = storage::WorkspaceId{10};
        workspace.workspace->group_ids = {storage::GroupId{11}};
        workspace.workspace->groups = {"Docks"};
        for (int i = 1; i <= accounts; ++i)
            workspace.accounts.push_back(
                {false, static_cast<std::uint64_t>(i), "Account " + std::to_string(i), providers::ProviderCli::Codex});
        workspace_ = json::write_to_value(workspace);
        put(Document{Document::Workspace{}}, workspace_);
        session_.selected_agent = 7;
    }
    // One frame of the section: `above` stands for its heading, the history and
    // the row of agents; the card's policy panel is open.
    void section(ImVec2 size, float above) {
        run_frame([&](ImDrawList&) {
            ImGui::Dummy(ImVec2(10, above));
            RemoteSectionFrame f{*frame_, ui::Rect{0, 0, size.x, size.y}, snapshot_, nullptr, "host:5", &workspace_,
                                 nullptr, true, true, session_, actions_};
            {
                RemoteCardRegion region("##remote-agent-card-region");
                ImGui::PushID("remote-agent-card");
                ImGui::PushID(7);
                ImGui::GetStateStorage()->SetInt(ImGui::GetID(std::string(kAccountSwitchPolicy).c_str()), 1);
                ImGui::PopID();
                ImGui::PopID();
                card_->draw(RemotePart::AgentCard, f);
            }
            console_->draw(RemotePart::Console, f);
        });
    }
    static ImGuiWindow* window_named(const char* part) {
        for (ImGuiWindow* w : GImGui->Windows)
            if (w->Active && std::string(w->Name).find(part) != std::string::npos) return w;
        return nullptr;
    }
    // Text drawn, where it is not clipped away, inside `r` by any window but the field's own.
    static int text_inside(const ImRect& r, const ImGuiWindow* field) {
        const ImU32 text = ImGui::GetColorU32(ImGuiCol_Text);
        int count = 0;
        for (ImGuiWindow* w : GImGui->Windows) {
            if (!w->Active || w == field) continue;
            const ImDrawList& painter = *w->DrawList;
            for (const ImDrawCmd& cmd : painter.CmdBuffer)
                for (unsigned i = cmd.IdxOffset; i < cmd.IdxOffset + cmd.ElemCount; ++i) {
                    const ImDrawVert& v = painter.VtxBuffer[painter.IdxBuffer[static_cast<int>(i)]];
                    const bool shown = v.pos.x >= cmd.ClipRect.x && v.pos.x <= cmd.ClipRect.z &&
                                       v.pos.y >= cmd.ClipRect.y && v.pos.y <= cmd.ClipRect.w;
                    if (v.col == text && shown && r.Contains(v.pos)) ++count;
                }
        }
        return count;
    }

    std::optional<RemoteAgentCardView> card_;
    std::optional<RemoteConsoleView> console_;
    document_sync::RemoteDocumentsSnapshot snapshot_;
    json::Value workspace_;
    RemoteSessionView session_;
    std::vector<workspace_net::Action> actions_;
};

TEST_F(RemoteCardRegionTest, TheCardScrollsInItsRegionAndNothingOfItLiesUnderTheComposer) {
    struct RcrCase {
        const char* name;
        ImVec2 section;  // the section's size
        int accounts;    // rows of the open policy panel
        bool scrolls;    // the card is taller than its region
    };
    const RcrCase cases[] = {
        {"default size", ImVec2(1180, 640), 3, true},
        {"default size, many accounts", ImVec2(1180, 640), 12, true},
        {"960x600", ImVec2(740, 400), 3, true},
        {"960x600, under the campus tab's bar", ImVec2(728, 353), 3, true},
    };
    for (const RcrCase& c : cases) {
        SCOPED_TRACE(c.name);
        card_.emplace();
        console_.emplace();
        snapshot_ = {};
        host(c.accounts);
        window_size_ = c.section;
        ImGui::GetIO().DisplaySize = ImVec2(c.section.x + 200, c.section.y + 200);
        for (int i = 0; i < 3; ++i) section(c.section, 70);
        ImGuiWindow* field = window_named("##editor");
        ImGuiWindow* region = window_named("##remote-agent-card-region");
        ASSERT_NE(field, nullptr);
        const ImRect under(field->Pos, ImVec2(field->Pos.x + field->Size.x, field->Pos.y + field->Size.y));
        EXPECT_EQ(text_inside(under, field), 0) << "the card's text lies under the composer's field";
        ASSERT_NE(region, nullptr);
        EXPECT_LE(region->Pos.y + region->Size.y, field->Pos.y) << "the card's region reaches the composer";
        EXPECT_LE(field->Pos.y + field->Size.y, c.section.y) << "the field runs past the section's bottom";
        EXPECT_GE(region->Size.y, 96.0f) << "the card keeps room to be read";
        EXPECT_EQ(region->ScrollMax.y > 0.0f, c.scrolls) << "the rest of the card is reached by scrolling";
    }
}

}  // namespace
}  // namespace vantoril::window::view
