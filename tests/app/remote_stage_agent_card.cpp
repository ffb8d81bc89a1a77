// The laptop renames the desk's agent on its card in the Conversation
// section: the desk saves the new name, and the card shows it.
#include <memory>

#include "core/inspector_card.h"
#include "features/remote_workspace/view/remote_workspace_page.h"
#include "git/panel_model.h"
#include "remote_stages.h"
#include "shell/window_chrome.h"
#include "support/files.h"

namespace vantoril::test {
namespace {

// Where the laptop's Conversation section puts what the stage works: the
// section's label on the campus bar, Team's, the agent row's "Scout", and
// the card's name field. Under the bar the section's heading, the History /
// File changes switch (on History), the collapsed "Conversation history" and
// the agent row; the card stands in the agent's inspector at the right.
struct AgentCardSpots {
    ui::Vec2 team;
    ui::Vec2 conversation;
    ui::Vec2 scout;
    ui::Rect band;  // the status band's receipt lines under the section
    ui::Rect name_field;
    ui::Vec2 aside;  // over the transcript, where the pointer shows no hover text
};

AgentCardSpots agent_card_spots() {
    TextMeasure text;
    EXPECT_TRUE(text.ok());
    const float font = text.font_size();
    const float frame_height = font + 8.0f, spacing = 6.0f;
    const window::FrameLayout remote = window::frame_layout(kScreen, true);
    AgentCardSpots s;
    const float bar_left = remote.central.left + 16.0f;
    const float bar_middle = remote.central.top + 6.0f + font / 2.0f;
    s.team = {bar_left + text.toolkit_width("Team") / 2.0f, bar_middle};
    s.conversation = {bar_left + text.toolkit_width("Team") + 22.0f + text.toolkit_width("Conversation") / 2.0f,
                      bar_middle};
    const float left = remote.central.left + 20.0f;
    // Under the heading and its rule, the History / File changes switch, then the history's header.
    const float switch_top = remote.central.top + 34.0f + 16.0f + font + spacing + 1.0f + spacing;
    const float history_top = switch_top + git::switch_height(git::is_narrow(kScreen.width())) + spacing;
    const float row_top = history_top + frame_height + spacing;
    s.scout = {left + text.toolkit_width("Scout") / 2.0f, row_top + font / 2.0f};
    // The card stands in the agent's inspector, as wide as its margins leave.
    const window::InspectorSplit split = remote_inspector_split();
    const ui::Vec2 card = remote_inspector_origin();
    s.name_field = window::identity_card_spots(card, split.inspector.right - app::kRemoteInspectorMarginX - card.x).name_field;
    s.aside = {(remote.central.left + split.page.right) / 2.0f, row_top + 260.0f};
    // The band's lines under its "Remote · …" label, where receipts stand.
    const float band_lines = remote.central.bottom - 90.0f + window::kRemoteWindowTitleHeight + font + spacing;
    s.band = {remote.central.left + 10.0f, band_lines - 1.0f, remote.central.left + 700.0f,
              band_lines + 2.0f * (font + spacing)};
    return s;
}

// Bright text in the name field: its count grows with the name's length.
int name_ink(const ui::RgbaImage& shot, const ui::Rect& field) {
    return count_near(shot, field, ui::Color32::rgb(0xEFF2F7), 60);
}

// The status band lists the host's receipts in their grey.
bool receipt_shown(const ui::RgbaImage& shot, const AgentCardSpots& s) {
    return count_near(shot, s.band, ui::Color32::rgb(0xA0A0AA), 30) > 40;
}

}  // namespace

RemoteStage remote_agent_card_stage() {
    RemoteStage stage;
    stage.name = "agent-card";
    stage.steps = [] {
        const AgentCardSpots s = agent_card_spots();
        // The ink of "Scout" once the card shows it, to tell "Scout two" from it.
        auto before = std::make_shared<int>(0);
        auto card_shown = [s, before](const ui::RgbaImage& shot) {
            *before = name_ink(shot, s.name_field);
            return *before > 20;
        };
        auto renamed = [s, before](const ui::RgbaImage& shot) {
            return receipt_shown(shot, s) && name_ink(shot, s.name_field) > *before + 15;
        };
        return std::vector<Step>{
            click(s.conversation, "agent-card-conversation"),
            click(s.scout, "agent-card-scout"),
            watch_screen(card_shown, "agent-card-shown"),
            click(s.name_field.center(), "agent-card-field"),
            press_key("ctrl+a", "agent-card-selected"),
            type_text("Scout two", "agent-card-typed"),
            press_key("Return", "agent-card-entered"),
            move_to(s.aside, "agent-card-aside"),
            wait_for_text("../profile/config/workspaces.json", "\"Scout two\"", "agent-card-saved"),
            watch_screen(renamed, "agent-card-renamed"),
            click(s.team, "agent-card-team"),
        };
    };
    stage.check = [](const RemoteStageRun& run) {
        const std::string saved = read_file(run.desk_root / "profile" / "config" / "workspaces.json");
        EXPECT_NE(saved.find("\"Scout two\""), std::string::npos) << saved;
        const AgentCardSpots s = agent_card_spots();
        ASSERT_TRUE(run.laptop.shots.count("agent-card-renamed"));
        const ui::RgbaImage& renamed = run.laptop.shots.at("agent-card-renamed");
        EXPECT_GT(name_ink(renamed, s.name_field), name_ink(run.laptop.shots.at("agent-card-shown"), s.name_field) + 15);
        EXPECT_TRUE(receipt_shown(renamed, s));
    };
    return stage;
}

}  // namespace vantoril::test
