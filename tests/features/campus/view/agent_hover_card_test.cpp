// The agent hover card drawn headless: the texts it shows for an agent's
// room, specialties, tasks, context and limits, read from the toolkit's log.
#include "features/campus/view/agent_hover_card.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "json/text_reader.h"
#include "ui/color.h"
#include "ui/palette.h"
#include "ui/painters_headless.h"

namespace vantoril::campus::view {
namespace {

// Runs the card through the toolkit's text log and compares texts rather than pixels. Tests of the
// frame and the table look into the toolkit's internal state instead, so they depend on its
// internal header.
class AgentHoverCardTest : public ui::testing::HeadlessPainters {
protected:
    // The texts of one frame of the card body, one per line of the log.
    std::string card_text(const CampusAgentRow& row, std::optional<std::vector<storage::Specialty>> specialties = {}) {
        std::string out;
        run_frame([&](ImDrawList&) {
            ImGui::LogToBuffer();
            std::optional<std::span<const storage::Specialty>> s;
            // An absent list is passed on as absent, not as an empty span. The span points into
            // the parameter, which outlives the frame drawn here.
            if (specialties) s = std::span<const storage::Specialty>(*specialties);
            draw_agent_hover_card(*frame_, row, s);
            // The buffer must be copied before LogFinish(), which clears it.
            out = GImGui->LogBuffer.c_str();
            ImGui::LogFinish();
        });
        return out;
    }
    // Leaves the room, tasks, context and limits unset, so a test sees the card's fallback texts
    // until it fills in the member it is about.
    static CampusAgentRow agent() {
        CampusAgentRow row;
        row.name = "Mira";
        row.agent_id = 7;
        row.state = CampusAgentState::Working;
        row.model = "gpt-5";
        row.provider = "Codex";
        return row;
    }
};

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST_F(AgentHoverCardTest, RoomSpecialtiesAndTasks) {
    CampusAgentRow row = agent();
    std::string text = card_text(row);
    // The line break right after "Worker" is part of the check: with a room name, a middle dot and
    // the name would stand there.
    EXPECT_TRUE(has(text, "Working Worker\n")) << "no room, no middle dot: " << text;
    EXPECT_TRUE(has(text, "No specialties assigned")) << text;
    EXPECT_TRUE(has(text, "No current managed assignment")) << text;
    EXPECT_FALSE(has(text, "more \u00B7")) << text;
    EXPECT_TRUE(has(text, "Click agent to open the full inspector")) << text;

    row.room_name = "Docks";
    row.tasks = {"Fix the build", "Review the parser"};
    // Counts the tasks beyond the two listed, so the card says "5 more" and not 7.
    row.more_tasks = 5;
    text = card_text(row, std::vector{storage::Specialty::Planner, storage::Specialty::Builder,
                                      storage::Specialty::Reviewer});
    EXPECT_TRUE(has(text, "Working Worker \u00B7 Docks\n")) << text;
    for (const char* name : {"Planner", "Builder", "Reviewer"}) EXPECT_TRUE(has(text, name)) << text;
    EXPECT_FALSE(has(text, "No specialties assigned")) << text;
    EXPECT_TRUE(has(text, "Fix the build")) << text;
    EXPECT_TRUE(has(text, "Review the parser")) << text;
    EXPECT_TRUE(has(text, "5 more \u00B7 open inspector for all tasks")) << text;
}

TEST_F(AgentHoverCardTest, ContextAndLimits) {
    CampusAgentRow row = agent();
    // A reported percentage is shown with one decimal, and no token counts follow it.
    row.context_percent = 100.0;
    std::string text = card_text(row);
    EXPECT_TRUE(has(text, "Context \u00B7 100.0% used")) << text;
    EXPECT_TRUE(has(text, "Account limits \u00B7 not reported by provider")) << text;

    // A percentage that is not finite falls back to the token counts.
    row.context_percent = std::numeric_limits<double>::quiet_NaN();
    row.context_used = 500;
    row.context_window = 2000;
    // The window of 300 minutes is shown in hours, 300 / 60 = 5, which gives the label "5-hour
    // limit".
    row.rate_limits = *json::parse(R"({"primary": {"usedPercent": 42, "windowDurationMins": 300}})");
    row.latest_credits = 1.5;
    row.provider_limited = true;
    text = card_text(row);
    // With the percentage unusable, the card works it out from the tokens: 500 / 2000 is 25%. The
    // counts are shown beside it in this case.
    EXPECT_TRUE(has(text, "Context \u00B7 25% used \u00B7 500 / 2000 tokens")) << text;
    EXPECT_TRUE(has(text, "5-hour limit \u00B7 42% used")) << text;
    EXPECT_TRUE(has(text, "Credits in latest report: 1.50 \u00B7 balance not reported")) << text;
    EXPECT_TRUE(has(text, "Provider limit reached")) << text;
}

// The runtime grid: the table "hover-runtime" under the card's agent id,
// one row per key and value in order, the edit row only when reported.
TEST_F(AgentHoverCardTest, RuntimeGrid) {
    CampusAgentRow row = agent();
    row.model.clear();
    row.provider.clear();
    std::string text = card_text(row);
    // "ROLES" directly after the effort row shows that the table ends there, with no row for
    // edits.
    EXPECT_TRUE(has(text, "| Model | Not reported |\n| Provider | Not reported |\n| Effort | Not reported |\nROLES")) << text;
    EXPECT_FALSE(has(text, "Workspace edits")) << text;

    row = agent();
    row.effort = "high";
    // allow_edits has three cases: unset gives no row, false gives "Read only" and true gives
    // "Allowed". Testing it as a plain yes or no would lose the first.
    row.allow_edits = false;
    text = card_text(row);
    EXPECT_TRUE(has(text, "| Model | gpt-5 |\n| Provider | Codex |\n| Effort | high |\n| Workspace edits | Read only |\n")) << text;
    row.allow_edits = true;
    EXPECT_TRUE(has(card_text(row), "| Workspace edits | Allowed |\n"));

    ImGuiTable* table = nullptr;
    run_frame([&](ImDrawList&) {
        draw_agent_hover_card(*frame_, row, std::nullopt);
        // A table's id is hashed from the ids pushed around it. Pushing the agent's id 7 again in
        // the same window gives the id the card used, so the lookup must stay inside this frame.
        ImGui::PushID(7);
        table = ImGui::TableFindByID(ImGui::GetID("hover-runtime"));
        ImGui::PopID();
    });
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->ColumnsCount, 2);
    EXPECT_FLOAT_EQ(table->CellSpacingX1 + table->CellSpacingX2, 14.0f);
    // The padding is applied above and below a cell, so twice its value is the 5-pixel gap between
    // two rows.
    EXPECT_FLOAT_EQ(table->CellPaddingY * 2, 5.0f);
}

TEST_F(AgentHoverCardTest, TheCardsFrameIsTintedWithAStrokeInTheAgentsDimmedColour) {
    CampusAgentRow row = agent();
    row.color = ui::Color32{0, 237, 255, 255};
    // A tooltip sized to its content is measured in its first frame, so the size and the drawn
    // shapes are checked after a second one.
    for (int i = 0; i < 2; ++i) run_frame([&](ImDrawList&) { show_agent_hover_card(*frame_, row, nullptr); });
    const ImGuiWindow* card = nullptr;
    for (const ImGuiWindow* w : GImGui->Windows)
        if ((w->Flags & ImGuiWindowFlags_Tooltip) && w->Active) card = w;
    ASSERT_NE(card, nullptr);
    EXPECT_GE(card->Size.x, 350.0f);
    EXPECT_EQ(card->WindowRounding, 12.0f);
    // The dimmed colour is the agent's with each channel x 0.7: 237 gives 165.9, so 166, and 255
    // gives 178.5, so 179. The fill lies 22% of the way from the base surface to that colour.
    const ui::Color32 tinted = ui::lerp_color_unmultiplied(ui::SURFACE_1, ui::Color32{0, 166, 179, 255}, 0.22f);
    const ui::testing::Bounds fill = ui::testing::bounds_of(*card->DrawList, tinted);
    EXPECT_GT(fill.count, 0) << "the dimmed colour over the card base";
    // The fill must span the whole card, which rules out a match on some smaller shape of the same
    // colour.
    EXPECT_NEAR(fill.right - fill.left, card->Size.x, 1.0f);
    EXPECT_GT(ui::testing::bounds_of(*card->DrawList, ui::Color32{0, 166, 179, 255}).count, 0)
        << "the stroke is the agent's colour x 0.7";
}

TEST(AgentHoverCardLabels, StatusesRolesAndTint) {
    for (CampusAgentState s : {CampusAgentState::Paused, CampusAgentState::Offline, CampusAgentState::Terminal})
        EXPECT_EQ(campus_agent_state_color(s), ui::Color32::rgb(0xA0A0AA));
    EXPECT_EQ(campus_agent_state_label(CampusAgentState::Complete), "Turn finished");
    EXPECT_EQ(hover_role_label(0), "Worker");
    EXPECT_EQ(hover_role_label(1), "Group manager");
    EXPECT_EQ(hover_role_label(2), "Workspace manager");
    // Alpha stays at 255 while the other channels are dimmed, so the tint does not make the card
    // see-through.
    EXPECT_EQ(hover_card_tint(ui::Color32{0, 237, 255, 255}), (ui::Color32{0, 166, 179, 255}));

    storage::Graph graph;
    // Written with Writer first, but the result below starts with Orchestrator: the order comes
    // from the set, not from how it was filled.
    graph.specialties[storage::AgentId{9}] = storage::SpecialtySet{storage::Specialty::Writer, storage::Specialty::Orchestrator};
    EXPECT_EQ(agent_specialties_of(&graph, 9),
              (std::vector{storage::Specialty::Orchestrator, storage::Specialty::Writer}));
    // An agent without an entry gives no value rather than an empty list, the same as when there
    // is no graph at all.
    EXPECT_EQ(agent_specialties_of(&graph, 3), std::nullopt);
    EXPECT_EQ(agent_specialties_of(nullptr, 9), std::nullopt);
}

}  // namespace
}  // namespace vantoril::campus::view
