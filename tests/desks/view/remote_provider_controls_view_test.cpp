// The remote controls drawn headless: what a click down their column asks of the host.
#include "desks/view/remote_provider_controls.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <set>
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
        TerminalMetadataDraft draft = TerminalMetadataDraft::from_terminal("shell", 4);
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
    TerminalMetadataDraft draft = TerminalMetadataDraft::from_terminal("shell", 4);
    std::vector<workspace_net::Action> outgoing;
    const json::Value doc = document();
    EXPECT_TRUE(click_down([&] { draw_terminal_metadata_editor(draft, "console", 9, 31, doc, true, true, outgoing); },
                           [&] { return draft.target_name == "console" || !outgoing.empty(); }));
    EXPECT_TRUE(outgoing.empty());  // the reload button comes first
    EXPECT_EQ(draft, (TerminalMetadataDraft{"console", "console", 9, 9}));
}

// The notice shows only while the host's name or room differs from the draft's
// target; the closed room list names the room, or gives its number while the
// document lacks it.
TEST_F(RemoteControlsViewTest, TheNoticeAndTheClosedRoomTextFollowTheHostAndTheDocument) {
    const std::string notice = "Host terminal metadata changed; this draft retains its original target.";
    struct Row {
        const char* why;
        const char* host_name;
        std::optional<std::uint64_t> host_room, room;
        const char* document;
        bool notice;
        const char* closed;
    } rows[] = {
        {"unchanged", "shell", 4, 9, R"({"workspace": {"group_ids": [4, 9], "groups": ["Docks", "Mill"]}})", false,
         "Mill"},
        {"renamed on the host", "console", 4, 4, R"({"workspace": {"group_ids": [4], "groups": ["Docks"]}})", true,
         "Docks"},
        {"moved on the host", "shell", 9, 4, R"({"workspace": {"group_ids": [4], "groups": ["Docks"]}})", true,
         "Docks"},
        {"no rooms arrays", "shell", 4, 7, R"({"workspace": {}})", false, "7"},
        {"no room", "shell", 4, std::nullopt, R"({"workspace": {}})", false, "Room"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.why);
        TerminalMetadataDraft draft = TerminalMetadataDraft::from_terminal("shell", 4);
        draft.room = r.room;
        std::vector<workspace_net::Action> outgoing;
        const json::Value doc = *json::parse(r.document);
        std::string logged;
        run_frame([&](ImDrawList&) {
            ImGui::LogToBuffer();
            draw_terminal_metadata_editor(draft, r.host_name, r.host_room, 31, doc, true, true, outgoing);
            logged = GImGui->LogBuffer.c_str();
            ImGui::LogFinish();
        });
        EXPECT_EQ(logged.find(notice) != std::string::npos, r.notice) << logged;
        EXPECT_EQ(logged.find("Reload terminal metadata") != std::string::npos, r.notice) << logged;
        EXPECT_NE(logged.find("{ " + std::string(r.closed) + " } Room"), std::string::npos) << logged;
        EXPECT_NE(logged.find("Save terminal name and room"), std::string::npos) << logged;
        EXPECT_TRUE(outgoing.empty());
    }
}

// Typing into the name field edits the whole name, however long the host's is.
TEST_F(RemoteControlsViewTest, TheNameFieldKeepsALongNameWhole) {
    const std::string long_name(600, 'a');
    TerminalMetadataDraft draft = TerminalMetadataDraft::from_terminal(long_name, 4);
    std::vector<workspace_net::Action> outgoing;
    const json::Value doc = document();
    auto body = [&] { draw_terminal_metadata_editor(draft, long_name, 4, 31, doc, true, true, outgoing); };
    const bool focused = click_down(body, [] { return GImGui->ActiveId != 0; });
    ASSERT_TRUE(focused) << "no field took the click";
    ImGui::GetIO().AddInputCharacter('x');
    run_frame([&](ImDrawList&) { body(); });
    EXPECT_EQ(draft.name.size(), 601u);
    EXPECT_EQ(std::count(draft.name.begin(), draft.name.end(), 'a'), 600);
    EXPECT_EQ(std::count(draft.name.begin(), draft.name.end(), 'x'), 1);
    EXPECT_TRUE(outgoing.empty());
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


// An ACP agent's document: its settings view (a model and an effort option),
// the host's model and mode lists, and two configuration options.
constexpr std::string_view kAcpSettings = R"({"revision": "r4", "state": {
    "settings": {"busy": false, "models": [["m1", "One"], ["m2", "Two"]], "modes": [], "current_model": "m1",
        "current_mode": "", "pending_settings": {}, "setting_error": "",
        "config_options": [{"id": "effort", "name": "Effort", "category": "thought_level", "current": "low",
            "choices": [{"name": "Low", "value": "low", "description": ""},
                        {"name": "High", "value": "high", "description": ""}]}]},
    "models": [["m1", "One"]], "modes": [["ask", "Ask"], ["code", "Code"]],
    "config_options": [{"id": "effort", "name": "Effort", "category": "thought_level", "current": "low",
            "choices": [{"name": "High", "value": "high", "description": ""}]},
        {"id": "sandbox", "name": "Sandbox", "category": "other", "current": "on",
            "choices": [{"name": "Off", "value": "off", "description": ""}]}]}})";

class RemoteSettingsSectionTest : public RemoteControlsViewTest {
protected:
    void SetUp() override {
        RemoteControlsViewTest::SetUp();
        window_size_ = ImVec2(400, 500);
        const auto read = workspace_net::read_document<workspace_net::ProviderDocument>(*json::parse(kAcpSettings));
        ASSERT_TRUE(read.ok()) << read.error();
        doc_ = read.value();
    }
    // One frame of the section for agent 7; a change it left goes to `seen`.
    void section(bool enabled, ImVec2 at = ImVec2(-1, -1), bool down = false) {
        run_frame(
            [&](ImDrawList&) {
                std::optional<RemoteSettingChange> slot;
                draw_remote_provider_settings(*frame_, enabled, doc_, slot, 7);
                if (slot) seen_.push_back(*slot);
            },
            at, down);
    }
    void click(ImVec2 at, bool enabled = true) {
        for (bool down : {false, true, false}) section(enabled, at, down);
    }
    static ImGuiWindow* popup() {
        for (ImGuiWindow* w : GImGui->Windows)
            if (w->Active && (w->Flags & ImGuiWindowFlags_Popup)) return w;
        return nullptr;
    }
    // Clicks over the section; each list that opens has each of its rows
    // clicked, opened afresh for each. Whether any list opened.
    bool click_everything(bool enabled) {
        bool opened = false;
        std::set<std::pair<float, float>> lists;  // by where they stand
        auto open = [&](ImVec2 at) {
            click(ImVec2(2, 490), enabled);  // the window's empty foot closes any list
            click(at, enabled);
            // The list takes its place and size in the frames after it opens.
            section(enabled, at);
            section(enabled, at);
            return popup();
        };
        for (float y = 12; y < 200; y += 6)
            for (float x = 20; x < 390; x += 30) {
                const ImGuiWindow* list = open(ImVec2(x, y));
                if (!list) continue;
                opened = true;
                const ImVec2 pos = list->Pos, size = list->Size;
                if (!lists.insert({pos.x, pos.y}).second) continue;
                for (float dy = 6; dy < size.y; dy += 6) {
                    const ImGuiWindow* again = open(ImVec2(x, y));
                    if (!again || again->Pos.x != pos.x || again->Pos.y != pos.y) break;
                    click(ImVec2(pos.x + 20, pos.y + dy), enabled);
                }
            }
        click(ImVec2(2, 490), enabled);
        return opened;
    }
    // The items a pointer rests on down the section.
    std::set<ImGuiID> hovered() {
        std::set<ImGuiID> out;
        for (float y = 12; y < 200; y += 3)
            for (float x = 20; x < 390; x += 30) {
                section(true, ImVec2(x, y));
                section(true, ImVec2(x, y));
                if (GImGui->HoveredId) out.insert(GImGui->HoveredId);
            }
        return out;
    }
    ImGuiID list_id(const std::string& name) const {
        return ImHashStr(name.c_str(), 0, ImHashStr("remote-provider-settings", 0, window_id_));
    }

    workspace_net::ProviderDocument doc_;
    std::vector<RemoteSettingChange> seen_;
    ImGuiID window_id_ = 0;
};

TEST_F(RemoteSettingsSectionTest, TheSettingsViewTakesTheModelAndItsEffortReachesTheHost) {
    section(true);
    window_id_ = ImHashStr("painters");
    const std::set<ImGuiID> seen = hovered();
    EXPECT_TRUE(seen.count(list_id("##7-mode"))) << "the host's modes";
    EXPECT_TRUE(seen.count(list_id("##7-config-sandbox")));
    EXPECT_FALSE(seen.count(list_id("##7-model"))) << "the settings view holds the model";
    EXPECT_FALSE(seen.count(list_id("##7-config-effort"))) << "an effort-like option";

    ASSERT_TRUE(click_everything(true));
    auto has = [&](const RemoteSettingChange& c) { return std::find(seen_.begin(), seen_.end(), c) != seen_.end(); };
    EXPECT_TRUE(has({"config:effort", "high"})) << "the settings view's effort picker";
    EXPECT_TRUE(has({"model", "m2"})) << "the settings view's model picker";
    EXPECT_TRUE(has({"mode", "code"}));
    EXPECT_TRUE(has({"config:sandbox", "off"}));
    for (const RemoteSettingChange& c : seen_) EXPECT_NE(c.first, "effort") << c.second;

    // Disabled, every picker is drawn and none opens.
    seen_.clear();
    EXPECT_FALSE(click_everything(false));
    EXPECT_TRUE(seen_.empty());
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
