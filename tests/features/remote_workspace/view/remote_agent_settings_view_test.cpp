// "Agent settings" in the Conversation section without a window: drawn only
// for an agent whose Provider document has a settings view, as rows; the
// pickers are the agent's "Provider state"'s.
#include "features/remote_workspace/view/remote_agent_settings.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "json/record.h"
#include "json/text_reader.h"
#include "json/writer.h"
#include "ui/fonts.h"
#include "ui/frame.h"
#include "ui/repaint.h"
#include "ui/shared_fonts.h"
#include "ui/widget_memory.h"
#include "workspace_net/remote_documents.h"

namespace vantoril::window::view {
namespace {

using document_sync::Document;

class RemoteAgentSettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        context_ = ImGui::CreateContext(&ui::testing::shared_fonts().atlas);
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.DisplaySize = ImVec2(900, 700);
        io.DeltaTime = 1.0f / 60.0f;
        ASSERT_TRUE(ui::testing::shared_fonts().built);
        fonts_ = ui::testing::shared_fonts().fonts;
        workspace_ = *json::parse(R"({"agents": [{"agent": 7, "generation": 4, "name": "Scout", "group": 11}]})");
        session_.selected_agent = 7;
    }
    void TearDown() override { ImGui::DestroyContext(context_); }

    void provider(std::string_view text) {
        snapshot_.documents[encode_document_selector_json(Document{Document::Provider{7}})] =
            std::make_shared<const json::Value>(*json::parse(text));
    }

    // One frame with the pointer at `at` (pressed or not); the rectangle of the
    // last item the view drew, and the actions of the frame.
    std::vector<workspace_net::Action> frame(ImVec2 at = {-1, -1}, bool pressed = false) {
        ImGuiIO& io = ImGui::GetIO();
        io.MousePos = at;
        io.MouseDown[0] = pressed;
        ui::RepaintScheduler repaint;
        ui::WidgetMemory memory;
        ui::Frame frame(repaint, fonts_, memory);
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(io.DisplaySize);
        ImGui::Begin("remote", nullptr, ImGuiWindowFlags_NoDecoration);
        std::vector<workspace_net::Action> actions;
        RemoteSectionFrame f{frame, {0, 0, 900, 700}, snapshot_, nullptr, "k", &workspace_, nullptr, true, true,
                             session_, actions};
        view_->draw(RemotePart::AgentCard, f);
        last_item_ = {ImGui::GetItemRectMin(), ImGui::GetItemRectMax()};
        items_ = ImGui::GetCursorPosY();
        ImGui::End();
        ImGui::Render();
        return actions;
    }
    // A click: pressed in one frame, released in the next.
    std::vector<workspace_net::Action> click(ImVec2 at) {
        std::vector<workspace_net::Action> out = frame(at, true);
        for (workspace_net::Action& a : frame(at, false)) out.push_back(std::move(a));
        return out;
    }
    ImVec2 last_middle() const {
        return {(last_item_.first.x + last_item_.second.x) / 2, (last_item_.first.y + last_item_.second.y) / 2};
    }

    ImGuiContext* context_ = nullptr;
    ui::Fonts fonts_;
    json::Value workspace_;
    document_sync::RemoteDocumentsSnapshot snapshot_;
    RemoteSessionView session_;
    std::unique_ptr<RemoteSectionView> view_ = make_remote_agent_settings_view();
    std::pair<ImVec2, ImVec2> last_item_;
    float items_ = 0;
};

constexpr std::string_view kAcpProvider = R"({"revision": "rev-1", "state": {"settings": {
    "busy": false, "config_options": [], "models": [["m1", "One"], ["m2", "Two"]], "modes": [],
    "current_model": "m1", "current_mode": "", "pending_settings": {}, "setting_error": ""}}})";

TEST_F(RemoteAgentSettingsTest, DrawsNothingForAnAgentWithoutASettingsView) {
    EXPECT_EQ(view_->parts(), std::vector<RemotePart>{RemotePart::AgentCard});
    frame();
    const float empty = items_;
    provider(R"({"revision": "r", "state": {"selected_model": "gpt-5"}})");
    frame();
    EXPECT_EQ(items_, empty) << "a Codex agent's document has no settings view";
    provider(kAcpProvider);
    frame();
    EXPECT_GT(items_, empty) << "the collapsed header";
}

// The ACP agent's own row: "Model" on the left, "Effort" on the right.
constexpr std::string_view kAcpWithEffort = R"({"revision": "rev-5", "state": {"settings": {
    "busy": false, "config_options": [{"id": "reasoning", "name": "Reasoning effort", "category": "thought_level",
        "current": "low", "choices": [{"name": "Low", "value": "low", "description": ""},
                    {"name": "High", "value": "high", "description": "Thinks longer"}]}],
    "models": [["m1", "One"], ["m2", "Two"]], "modes": [],
    "current_model": "m1", "current_mode": "", "pending_settings": {}, "setting_error": ""}}})";

class RemoteAgentSettingsPicks : public RemoteAgentSettingsTest {
protected:
    ImGuiWindow* open_popup() {
        for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
            if (w->Active && (w->Flags & ImGuiWindowFlags_Popup)) return w;
        return nullptr;
    }
    // Clicks down the column at `x`, below the open header, until a picker's
    // list opens; true when one did.
    bool open_picker_at(float x) {
        for (float y = 36.0f; y < 400.0f; y += 6.0f) {
            EXPECT_TRUE(click({x, y}).empty());
            frame();
            if (open_popup()) return true;
        }
        return false;
    }
};

// The section holds the rows only: the agent's model and effort pickers are
// drawn once, in its "Provider state", so none opens here and nothing is sent.
TEST_F(RemoteAgentSettingsPicks, TheSectionOffersNoPickerOfItsOwn) {
    for (std::string_view document : {kAcpProvider, kAcpWithEffort}) {
        SCOPED_TRACE(std::string(document.substr(0, 30)));
        // A new context each time: the header starts closed.
        TearDown();
        SetUp();
        view_ = make_remote_agent_settings_view();
        provider(document);
        frame();
        const float closed = items_;
        // The header opens on its rows.
        EXPECT_TRUE(click(last_middle()).empty());
        frame();
        EXPECT_GT(items_, closed);
        EXPECT_FALSE(open_picker_at(120.0f));
        EXPECT_FALSE(open_picker_at(680.0f));
    }
}

TEST_F(RemoteAgentSettingsTest, TheSettingsTheHostsRecordsWroteAreDrawnAndARenamedKeyFailsLoudly) {
    frame();
    const float empty = items_;
    // The state's members as the host writes them, from the Provider document's records.
    workspace_net::ProviderSessionFields added;
    added.settings = agents::SettingsView{false, {}, {{"m1", "One"}, {"m2", "Two"}}, {}, "m1", "", {}, ""};
    json::Object document;
    document.set("revision", json::Value("rev-3"));
    document.set("state", json::write_to_value(added));
    const std::string written = json::write_compact(json::Value(std::move(document)));
    provider(written);
    frame();
    EXPECT_GT(items_, empty) << written;
    EXPECT_EQ(session_.error_text, "");

    // A key the record does not know in place of one it needs: the document does not read, and says why.
    std::string renamed = written;
    const std::size_t at = renamed.find("\"current_model\"");
    ASSERT_NE(at, std::string::npos);
    renamed.replace(at, 15, "\"model_now\"");
    provider(renamed);
    frame();
    EXPECT_EQ(items_, empty) << "no settings are drawn from a document that does not read";
    EXPECT_TRUE(session_.error_text.starts_with("The host's Provider document does not read: ")) << session_.error_text;
    EXPECT_NE(session_.error_text.find("current_model"), std::string::npos) << session_.error_text;
}

}  // namespace
}  // namespace vantoril::window::view
