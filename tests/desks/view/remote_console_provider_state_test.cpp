// The remote console's "Provider state" section drawn headless: the host's
// state record as a tree of labelled values, and the agent settings editor
// inside the section, enabled only while the viewer may act.
#include "desks/view/remote_console.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <memory>
#include <string>
#include <vector>

#include "document_sync/document_selector.h"
#include "document_sync/remote_documents.h"
#include "json/record.h"
#include "json/text_reader.h"
#include "ui/painters_headless.h"
#include "workspace_net/remote_documents.h"

namespace vantoril::window::view {
namespace {

using document_sync::Document;

class RemoteProviderStateTest : public ui::testing::HeadlessPainters {
protected:
    RemoteProviderStateTest() {
        window_size_ = ImVec2(600, 900);
        put(Document{Document::Provider{7}},
            *json::parse(R"({"name": "Scout", "provider": "Codex", "generation": 3, "revision": "r1",
                             "state": {"models": [["a", "A"], ["b", "B"]], "selected_model": "a",
                                       "efforts": [["low"]], "effort": "low"}})"));
        workspace_net::ManagerDocument manager;
        manager.agents.emplace_back().id = 7;
        manager.agents.back().generation = 3;
        put(Document{Document::Manager{}}, json::write_to_value(manager));
        session_.selected_agent = 7;
    }
    void put(const Document& selector, json::Value value) {
        snapshot_.documents[document_sync::encode_document_selector_json(selector)] =
            std::make_shared<const json::Value>(std::move(value));
    }
    // One frame of the console with the pointer at `at`.
    void draw(bool allowed, ImVec2 at = ImVec2(-1, -1), bool down = false) {
        ImGui::GetIO().DisplaySize = ImVec2(800, 1000);
        run_frame(
            [&](ImDrawList&) {
                RemoteSectionFrame f{*frame_, ui::Rect{0, 0, 600, 900}, snapshot_, nullptr, "host:5", nullptr,
                                     nullptr, true, allowed, session_, actions_};
                view_.draw(RemotePart::Console, f);
            },
            at, down);
    }
    // The section's child window, where the section is drawn.
    ImGuiWindow* below() {
        for (ImGuiWindow* w : GImGui->Windows)
            if (w->Active && std::string(w->Name).find("remote-console-below") != std::string::npos) return w;
        return nullptr;
    }
    // True when some point down the section's left column hovers the item `id`.
    bool hovers(ImGuiWindow* section, ImGuiID id) {
        for (float y = section->Pos.y; y < section->Pos.y + section->Size.y; y += 3) {
            draw(true, ImVec2(section->Pos.x + 20, y));
            draw(true, ImVec2(section->Pos.x + 20, y));
            if (GImGui->HoveredId == id) return true;
        }
        return false;
    }
    // Clicks down the section's left column, passing over its header, until a list opens.
    bool a_picker_opens(bool allowed, ImGuiWindow* section, ImGuiID header) {
        const float top = section->Pos.y, bottom = section->Pos.y + section->Size.y, x = section->Pos.x + 20;
        for (float y = top; y < bottom; y += 4) {
            draw(allowed, ImVec2(x, y));
            draw(allowed, ImVec2(x, y));
            if (GImGui->HoveredId == header) continue;
            draw(allowed, ImVec2(x, y), true);
            draw(allowed, ImVec2(x, y));
            if (GImGui->OpenPopupStack.Size > 0) return true;
        }
        return false;
    }

    document_sync::RemoteDocumentsSnapshot snapshot_;
    RemoteSessionView session_;
    std::vector<workspace_net::Action> actions_;
    RemoteConsoleView view_;
};

TEST_F(RemoteProviderStateTest, TheSectionHoldsTheStateTreeAndTheSettingsEditor) {
    session_.open_provider_state = true;
    draw(true);
    ImGuiWindow* section = below();
    ASSERT_NE(section, nullptr);
    const ImGuiID header = ImHashStr("Provider state", 0, section->ID);
    // The record is a tree node labelled "state", not a block of JSON text.
    EXPECT_TRUE(hovers(section, ImHashStr("state", 0, ImHashStr("json-tree", 0, section->ID))));
    // The editor's pickers, at the section's foot, open only while the viewer may act.
    ImGui::SetScrollY(section, 10000.0f);
    draw(true);
    EXPECT_EQ(session_.error_text, "");
    EXPECT_TRUE(a_picker_opens(true, section, header));
    EXPECT_TRUE(actions_.empty()) << "opening a list asks nothing of the host";
}

TEST_F(RemoteProviderStateTest, WithoutAdministrationTheEditorIsDisabled) {
    session_.open_provider_state = true;
    draw(false);
    ImGuiWindow* section = below();
    ASSERT_NE(section, nullptr);
    ImGui::SetScrollY(section, 10000.0f);
    draw(false);
    EXPECT_FALSE(a_picker_opens(false, section, ImHashStr("Provider state", 0, section->ID)));
}

// The editor lives in the section: while it is closed no picker is there.
TEST_F(RemoteProviderStateTest, AClosedSectionShowsNoEditor) {
    draw(true);
    ImGuiWindow* section = below();
    ASSERT_NE(section, nullptr);
    EXPECT_FALSE(a_picker_opens(true, section, ImHashStr("Provider state", 0, section->ID)));
}

}  // namespace
}  // namespace vantoril::window::view
