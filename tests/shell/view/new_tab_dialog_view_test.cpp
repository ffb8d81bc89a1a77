// The "New tab" body drawn headless: its controls are found by pointing at
// them, in drawing order, and clicked as a person would.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ui/chrome_headless.h"
#include "shell/view/new_tab_dialog.h"

namespace vantoril::window::view {
namespace {

using Agent = TabBuilderChoice::Agent;
using NewAgent = TabBuilderChoice::NewAgent;

class NewTabDialogView : public ui::testing::HeadlessPainters {
protected:
    void SetUp() override {
        HeadlessPainters::SetUp();
        window_size_ = ImVec2(kNewTabWindowWidth, 560);
        ImGui::GetIO().DisplaySize = ImVec2(800, 600);
    }
    void frame(ImVec2 pointer = ImVec2(-1, -1), bool down = false) {
        run_frame([&](ImDrawList&) { request_ = draw_new_tab_dialog_body(*frame_, dialog_, agents_, providers_); },
                  pointer, down);
    }
    // The request of the frame of the release.
    std::optional<NewTabRequest> click(ImVec2 at) {
        frame(at);
        frame(at, true);
        frame(at, false);
        const std::optional<NewTabRequest> made = request_;
        frame();
        EXPECT_FALSE(request_.has_value()) << "a request is made once";
        return made;
    }
    // One point inside each control the toolkit reports under the pointer, in
    // drawing order (rows top to bottom, left to right within a row).
    std::vector<ImVec2> controls() {
        std::vector<ImVec2> found;
        std::vector<ImGuiID> seen;
        for (float y = 0; y < window_size_.y; y += 3)
            for (float x = 0; x < window_size_.x; x += 6) {
                frame(ImVec2(x, y));
                const ImGuiID id = GImGui->HoveredId;
                if (id == 0 || std::find(seen.begin(), seen.end(), id) != seen.end()) continue;
                seen.push_back(id);
                found.push_back(ImVec2(x + 2, y + 3));
            }
        frame();
        return found;
    }

    NewTabDialog dialog_{.open = true};
    std::vector<NewTabAgentEntry> agents_;
    std::vector<providers::ProviderCli> providers_;
    std::optional<NewTabRequest> request_;
};

constexpr std::size_t kStarts = 6, kField = 6;

TEST_F(NewTabDialogView, StartingTextsTypingBuildersBuildAndCancel) {
    agents_ = {{"Ada", "Codex", 0, false}, {"Bo", "Kiro", 2, true}};
    providers_ = {providers::ProviderCli::Codex, providers::ProviderCli::ClaudeCode};
    frame();
    EXPECT_EQ(dialog_.builder, TabBuilderChoice{Agent{0}}) << "the first idle agent by default";
    dialog_.description = "x";  // "Build tab" enabled, so that it is found
    const std::vector<ImVec2> at = controls();
    // Six starting texts, the field, four builders, "Build tab" and "Cancel".
    ASSERT_EQ(at.size(), kStarts + 1 + 4 + 2);
    const std::size_t builders = kField + 1, build = builders + 4, cancel = build + 1;

    // Typing goes into the description; a starting text then replaces all of it.
    dialog_.description.clear();
    click(at[kField]);
    for (char c : std::string("my tab")) ImGui::GetIO().AddInputCharacter(static_cast<unsigned>(c));
    frame(at[kField]);
    EXPECT_EQ(dialog_.description, "my tab");
    for (std::size_t i = 0; i < kStarts; ++i) {
        click(at[i]);
        EXPECT_EQ(dialog_.description, new_tab_starting_texts()[i].text) << i;
    }

    // Each builder option sets the choice; a busy agent can be chosen.
    const TabBuilderChoice values[] = {{Agent{0}}, {Agent{2}}, {NewAgent{providers::ProviderCli::Codex}},
                                       {NewAgent{providers::ProviderCli::ClaudeCode}}};
    for (std::size_t i = 0; i < 4; ++i) {
        click(at[builders + i]);
        EXPECT_EQ(dialog_.builder, values[i]) << i;
    }

    // "Build tab" hands over the trimmed text; the field keeps what was typed.
    dialog_.description = "  a log tab \n";
    EXPECT_EQ(click(at[build]),
              (NewTabRequest{"a log tab", TabBuilderChoice{NewAgent{providers::ProviderCli::ClaudeCode}}}));
    EXPECT_EQ(dialog_.description, "  a log tab \n");
    dialog_.description = " \n\t ";
    EXPECT_FALSE(click(at[build]).has_value()) << "blanks only";

    // "Cancel" only closes.
    dialog_.description = "kept";
    click(at[cancel]);
    EXPECT_FALSE(dialog_.open);
    EXPECT_EQ(dialog_.description, "kept");
    EXPECT_EQ(dialog_.builder, values[3]);
}

TEST_F(NewTabDialogView, AgentsOfTheSameNameAreChosenApart) {
    agents_ = {{"Codex", "Codex", 0, true}, {"Codex", "Codex", 1, true}};
    dialog_.description = "x";
    dialog_.builder.value = Agent{0};
    const std::vector<ImVec2> at = controls();
    ASSERT_EQ(at.size(), kStarts + 1 + 2 + 2);
    click(at[kField + 2]);
    EXPECT_EQ(dialog_.builder, TabBuilderChoice{Agent{1}});
    click(at[kField + 1]);
    EXPECT_EQ(dialog_.builder, TabBuilderChoice{Agent{0}});
}

TEST_F(NewTabDialogView, NoAgentAndNoProviderLeavesNoBuilderAndNoBuild) {
    dialog_.description = "a tab";
    frame();
    EXPECT_TRUE(dialog_.builder.none());
    // The starting texts and the field, no builder option, then "Build tab", which
    // takes no click, and "Cancel".
    const std::vector<ImVec2> at = controls();
    ASSERT_EQ(at.size(), kStarts + 1 + 2);
    EXPECT_FALSE(click(at[kField + 1]).has_value());
    EXPECT_TRUE(dialog_.open);
    click(at[kField + 2]);
    EXPECT_FALSE(dialog_.open);
}

}  // namespace
}  // namespace vantoril::window::view
