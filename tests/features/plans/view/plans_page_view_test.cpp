// The plans page drawn headless: clicks where the layout puts the list rows,
// "Edit" and "Save" append the page's actions, and the controls the rules
// disable append nothing.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "plans/plan_files.h"
#include "features/plans/view/plans_feature.h"
#include "features/plans/view/plans_page_view.h"
#include "support/run_program.h"
#include "core/inspector_card.h"
#include "ui/drawn_text.h"
#include "ui/painters_headless.h"
#include "ui/palette.h"

namespace vantoril::plans::view {
namespace {

// Right of the test harness's own window, which would take the pointer.
constexpr ui::Rect kArea{420, 0, 1220, 600};

class PlansPageViewTest : public ui::testing::HeadlessPainters {
protected:
    void SetUp() override {
        HeadlessPainters::SetUp();
        ImGui::GetIO().DisplaySize = ImVec2(1300, 700);
        page_.plans.bind_plans_workspace(1, "/w");
        page_.plans.set_plan_listing({{"alpha", 10, 1}, {"beta", 20, 1}}, false);
        input_.page = &page_;
        input_.workspace_id = 1;
        input_.folder_display = "/w/plans";
        input_.index = &index_;
        input_.tasks = &tasks_;
    }
    // Draws with the pointer at `at` (pressed, then released) and returns the
    // actions of the release frame.
    std::vector<PlansPageAction> click(ui::Vec2 at) {
        std::vector<PlansPageAction> actions;
        auto draw = [&](ImDrawList&) { actions = draw_plans_page_body(*frame_, kArea, input_); };
        run_frame(draw, ImVec2(at.x, at.y));
        run_frame(draw, ImVec2(at.x, at.y), true);
        run_frame(draw, ImVec2(at.x, at.y), false);
        return actions;
    }
    // The layout as the page computes it: frames drawn over `area` until the
    // header's and the editor's top block's measured heights hold still.
    PlansPageLayout measured_layout(ui::Rect area, float save_row_height = 0) {
        float height = 0;
        for (int i = 0, still = 0; i < 10 && still < 2; ++i) {
            const float header = page_.header_content, top = page_.editor_top_content;
            run_frame([&](ImDrawList&) {
                (void)draw_plans_page_body(*frame_, area, input_);
                height = ImGui::GetFrameHeight();
            });
            still = header == page_.header_content && top == page_.editor_top_content ? still + 1 : 0;
        }
        return plans_page_layout(area, height, page_.list_width, {page_.header_content, page_.editor_top_content},
                                 save_row_height);
    }
    PlansPageLayout layout() { return measured_layout(kArea); }
    // The layout of `area` while a draft is open: its save row as tall as
    // its flow over the row's width.
    PlansPageLayout draft_layout(ui::Rect area) {
        const PlansPageLayout l = measured_layout(area);
        float height = 0;
        run_frame([&](ImDrawList&) {
            const PlanDraft* d = page_.plans.find_plan_draft(*page_.plans.selected_draft_name());
            height = flow_plan_save_row(*frame_, l.save_row.width(), d->text.size()).height;
        });
        return measured_layout(area, height);
    }
    void load(const std::string& name, const std::string& content) {
        page_.plans.select_plan(name);
        page_.plans.accept_loaded_plan({name, name, compute_plan_revision(content), content});
    }
    // The index's entry of workspace 1's plan "alpha" at this metadata revision.
    manager::PlanMetadata& index_alpha(std::uint64_t revision) {
        manager::PlanMetadata entry;
        entry.workspace_id = 1;
        entry.name = "alpha";
        entry.metadata_revision = revision;
        return index_.plans.emplace_back(std::move(entry));
    }

    PlansPageState page_;
    manager::PlanIndex index_;
    std::vector<manager::ManagedTask> tasks_;
    PlansPageViewInput input_;
};

TEST_F(PlansPageViewTest, ListRowsOpenTheirPlan) {
    const PlansPageLayout l = layout();
    auto actions = click(plan_list_row(l, 1).center());
    ASSERT_EQ(actions.size(), 1u);
    EXPECT_EQ(std::get<page_action::OpenPlan>(actions[0]).name, "beta");
}

// Plans with unsaved text that the list does not hold come first, in amber,
// and open on a click; the listed plans follow.
TEST_F(PlansPageViewTest, UnsavedPlanRowsComeFirstInAmberAndOpenTheirPlan) {
    page_.plans.drafts["gamma"] = {"text", "", true};
    page_.plans.drafts["delta"] = {"text", "r", false};
    const PlansPageLayout l = layout();
    run_frame([&](ImDrawList&) { (void)draw_plans_page_body(*frame_, kArea, input_); });
    const ImU32 amber = ui::to_toolkit_color(ui::Color32::rgb(0xFFB20A));
    float top = FLT_MAX, bottom = -FLT_MAX;
    for (const ImGuiWindow* w : GImGui->Windows)
        if (std::string_view(w->Name).find("##plan-list-rows") != std::string_view::npos)
            for (const ImDrawVert& v : w->DrawList->VtxBuffer)
                if (v.col == amber) {
                    top = std::min(top, v.pos.y);
                    bottom = std::max(bottom, v.pos.y);
                }
    ASSERT_LT(top, FLT_MAX) << "the unsaved rows' text in amber";
    EXPECT_LT(bottom, plan_list_row(l, 2).top) << "only the two unsaved rows";
    const struct {
        int row;
        const char* plan;
    } cases[] = {{0, "delta"}, {1, "gamma"}, {2, "alpha"}};
    for (const auto& c : cases) {
        auto actions = click(plan_list_row(l, c.row).center());
        ASSERT_EQ(actions.size(), 1u) << c.row;
        EXPECT_EQ(std::get<page_action::OpenPlan>(actions[0]).name, c.plan);
    }
}

// Every row, an unsaved draft's as a listed plan's, is a child area of one
// row's height at the row's place in the list.
TEST_F(PlansPageViewTest, EachRowIsAChildAreaAtItsPlace) {
    page_.plans.drafts["gamma"] = {"text", "", true};
    const PlansPageLayout l = layout();
    run_frame([&](ImDrawList&) { (void)draw_plans_page_body(*frame_, kArea, input_); });
    std::vector<const ImGuiWindow*> rows;
    for (const ImGuiWindow* w : GImGui->Windows)
        if (w->Active && std::string_view(w->Name).find("##plan-row") != std::string_view::npos) rows.push_back(w);
    std::sort(rows.begin(), rows.end(), [](const ImGuiWindow* a, const ImGuiWindow* b) { return a->Pos.y < b->Pos.y; });
    ASSERT_EQ(rows.size(), 3u) << "gamma, alpha and beta";
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_FLOAT_EQ(rows[i]->Size.y, kPlanRowHeight) << i;
        EXPECT_NEAR(rows[i]->Pos.y, plan_list_row(l, i).top, 0.5f) << i;
    }
}

TEST_F(PlansPageViewTest, EditIsRefusedForACompletePlanAndAReadOnlyPage) {
    load("alpha", "# A\n");
    const PlansPageLayout l = layout();
    const ui::Vec2 edit{l.toolbar.left + 6, (l.toolbar.top + l.toolbar.bottom) / 2};
    auto actions = click(edit);
    ASSERT_EQ(actions.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<page_action::StartEditing>(actions[0]));

    input_.writable = false;
    EXPECT_TRUE(click(edit).empty());
    input_.writable = true;
    manager::PlanMetadata& entry = index_alpha(2);
    entry.status = manager::PlanStatus::Complete;
    entry.completion = manager::PlanCompletion{"user", 1, compute_plan_revision("# A\n"), "", {}, std::nullopt};
    EXPECT_EQ(plan_lifecycle_display(&index_.plans[0], page_.plans), PlanLifecycleDisplay::Completed);
    EXPECT_TRUE(click(edit).empty());
}

TEST_F(PlansPageViewTest, SaveOnlyWithinThePlanLimit) {
    load("alpha", "# A\n");
    ASSERT_TRUE(page_.plans.begin_editing_loaded_plan().ok());
    page_.plans.find_plan_draft("alpha")->text = std::string(kPlanFileLimit, 'x');
    const PlansPageLayout l = draft_layout(kArea);
    // "Save" leads the row's first line.
    const ui::Vec2 save{l.save_row.left + 6, l.save_row.top + 6};
    auto actions = click(save);
    ASSERT_EQ(actions.size(), 1u);
    EXPECT_FALSE(std::get<page_action::SaveDraft>(actions[0]).overwrite);
    page_.plans.find_plan_draft("alpha")->text += "x";
    EXPECT_TRUE(click(save).empty());
}

// The notices of a draft stand in the editor's column, and so does the text
// below them: neither covers the plan list.
TEST_F(PlansPageViewTest, NoticeCardsAndTheTextBelowThemStayRightOfTheList) {
    load("alpha", "# A\n");
    ASSERT_TRUE(page_.plans.begin_editing_loaded_plan().ok());
    page_.plans.set_disk_changed_revision("0123456789abcdef");
    page_.plans.find_plan_draft("alpha")->file_missing = true;
    const PlansPageLayout l = layout();
    run_frame([&](ImDrawList&) { (void)draw_plans_page_body(*frame_, kArea, input_); });
    const ImGuiWindow* editor = nullptr;
    for (const ImGuiWindow* w : GImGui->Windows)
        if (std::string_view(w->Name).find("##plan-editor-scroll") != std::string_view::npos) editor = w;
    ASSERT_NE(editor, nullptr);
    EXPECT_GE(editor->Pos.x, l.text.left - 0.5f);
    EXPECT_GT(editor->Pos.y, l.toolbar.top + 60.0f);  // below the two cards
    // "Reload from disk (discard my edits)" of the second card lies in the column too.
    bool reload_found = false;
    for (float y = l.toolbar.top; y < l.text.bottom && !reload_found; y += 4) {
        auto actions = click({l.text.left + 20.0f, y});
        reload_found = actions.size() == 1 && std::holds_alternative<page_action::ReloadFromDisk>(actions[0]);
    }
    EXPECT_TRUE(reload_found);
}

// A stashed text's card casts a soft black shadow: 3 below the card, fading
// out over 14 on every side.
TEST_F(PlansPageViewTest, AStashedTextCardCastsASoftShadow) {
    page_.plans.stashed.push_back({"/old", "alpha", "text"});
    run_frame([&](ImDrawList&) { (void)draw_plans_page_body(*frame_, kArea, input_); });
    const ImGuiWindow* header = nullptr;
    for (const ImGuiWindow* w : GImGui->Windows)
        if (std::string_view(w->Name).find("##plans-header") != std::string_view::npos) header = w;
    ASSERT_NE(header, nullptr);
    const ui::testing::Bounds card = ui::testing::bounds_of(*header->DrawList, ui::Color32::rgb(0x080809));
    ASSERT_GT(card.count, 0);
    // Six rings, each a sixth of alpha 90.
    const ui::testing::Bounds shadow = ui::testing::bounds_of(*header->DrawList, {0, 0, 0, 15});
    ASSERT_GT(shadow.count, 0);
    EXPECT_NEAR(shadow.left, card.left - 14.0f, 0.5f);
    EXPECT_NEAR(shadow.right, card.right + 14.0f, 0.5f);
    EXPECT_NEAR(shadow.top, card.top + 3.0f - 14.0f, 0.5f);
    EXPECT_NEAR(shadow.bottom, card.bottom + 3.0f + 14.0f, 0.5f);
}

// In a short page the notices scroll with the editor above the save row:
// the card ends at the column's right edge and "Save" stays clickable.
TEST_F(PlansPageViewTest, NoticesInAShortPageLeaveTheSaveRowFree) {
    constexpr ui::Rect kShort{420, 40, 1148, 515};  // the central area at 960x600
    load("alpha", "# A\n");
    ASSERT_TRUE(page_.plans.begin_editing_loaded_plan().ok());
    page_.plans.set_disk_changed_revision("0123456789abcdef");
    const PlansPageLayout l = draft_layout(kShort);
    std::vector<PlansPageAction> actions;
    auto draw = [&](ImDrawList&) { actions = draw_plans_page_body(*frame_, kShort, input_); };
    run_frame(draw);
    const ImGuiWindow* column = nullptr;
    for (const ImGuiWindow* w : GImGui->Windows) {
        const std::string_view n(w->Name);  // a child's name holds its parents' names
        if (n.find("##plan-draft-column") != n.npos && n.find("##plan-editor-scroll") == n.npos) column = w;
    }
    ASSERT_NE(column, nullptr);
    EXPECT_LE(column->Pos.y + column->Size.y, l.save_row.top + 0.5f);
    const ui::testing::Bounds card = ui::testing::bounds_of(*column->DrawList, ui::Color32::rgb(0x080809));
    ASSERT_GT(card.count, 0);
    EXPECT_LE(card.right, l.text.right + 0.5f);
    const ui::Vec2 save{l.save_row.left + 20.0f, l.save_row.top + 6.0f};
    run_frame(draw, ImVec2(save.x, save.y));
    run_frame(draw, ImVec2(save.x, save.y), true);
    run_frame(draw, ImVec2(save.x, save.y), false);
    ASSERT_EQ(actions.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<page_action::SaveDraft>(actions[0]));
}

// The save row wraps in a narrow column: the layout reserves its whole
// height, every item lies inside it, the draft's column ends above it and
// "Save" and "Cancel" take their clicks; in a wide column it is one line.
TEST_F(PlansPageViewTest, TheSaveRowWrapsInsideTheHeightItReserves) {
    load("alpha", "# A\n");
    ASSERT_TRUE(page_.plans.begin_editing_loaded_plan().ok());
    std::map<std::string, ui::Rect> controls;
    input_.controls = &controls;
    ImGui::GetIO().DisplaySize = ImVec2(1700, 900);
    // The central areas at the default size and at 960x600, right of the
    // harness's window.
    const struct {
        const char* name;
        ui::Rect area;
        float list_width;
        bool wraps;
    } cases[] = {
        {"default size", {420, 40, 1568, 765}, kPlanListWidth, false},
        {"960x600", {420, 40, 1148, 515}, kPlanListWidth, true},
        {"narrow column", {420, 40, 1148, 515}, 520, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        page_.list_width = c.list_width;
        controls.clear();
        const PlansPageLayout l = draft_layout(c.area);
        float row = 0;
        run_frame([&](ImDrawList&) { row = ImGui::GetFrameHeight(); });
        if (c.wraps) EXPECT_GT(l.save_row.height(), row + ImGui::GetTextLineHeight());
        else EXPECT_FLOAT_EQ(l.save_row.height(), std::ceil(row)) << "one line where it fits";
        std::vector<PlansPageAction> actions;
        auto draw = [&](ImDrawList&) { actions = draw_plans_page_body(*frame_, c.area, input_); };
        run_frame(draw);
        // The size label and the note, in muted text on the page's own list.
        const ImGuiWindow* panel = nullptr;
        const ImGuiWindow* column = nullptr;
        for (const ImGuiWindow* w : GImGui->Windows) {
            const std::string_view n(w->Name);
            if (n == "##plans-page") panel = w;
            if (n.find("##plan-draft-column") != n.npos && n.find("##plan-editor-scroll") == n.npos) column = w;
        }
        ASSERT_NE(panel, nullptr);
        ASSERT_NE(column, nullptr);
        const ui::testing::Bounds text = ui::testing::bounds_of(*panel->DrawList, ui::TEXT_MUTED);
        ASSERT_GT(text.count, 0);
        EXPECT_GE(text.top, l.save_row.top - 0.5f);
        EXPECT_LE(text.bottom, l.save_row.bottom + 0.5f);
        EXPECT_GE(text.left, l.save_row.left - 0.5f);
        EXPECT_LE(text.right, l.save_row.right + 0.5f);
        EXPECT_LE(column->Pos.y + column->Size.y, l.save_row.top + 0.5f);
        ASSERT_TRUE(controls.count("save-draft"));
        const ui::Rect save = controls.at("save-draft");
        EXPECT_NEAR(save.top, l.save_row.top, 0.5f) << "the row starts with Save";
        EXPECT_LE(save.right, l.save_row.right);
        const struct {
            float x;
            bool discard;
        } clicks[] = {{save.left + 4, false}, {save.right + ImGui::GetStyle().ItemSpacing.x + 6, true}};
        for (const auto& k : clicks) {
            const ImVec2 at(k.x, save.top + save.height() / 2);
            run_frame(draw, at);
            run_frame(draw, at, true);
            run_frame(draw, at, false);
            ASSERT_EQ(actions.size(), 1u);
            EXPECT_EQ(std::holds_alternative<page_action::DiscardDraft>(actions[0]), k.discard);
            EXPECT_EQ(std::holds_alternative<page_action::SaveDraft>(actions[0]), !k.discard);
        }
    }
}

// The flow puts an item that does not fit on the next line and wraps the
// note there to the row's width.
TEST_F(PlansPageViewTest, TheSaveRowFlowStartsANewLineForWhatDoesNotFit) {
    run_frame([&](ImDrawList&) {
        const float row = ImGui::GetFrameHeight();
        const PlanSaveRowFlow wide = flow_plan_save_row(*frame_, 4000, 10);
        EXPECT_FLOAT_EQ(wide.height, std::ceil(row));
        for (std::size_t i = 1; i < 4; ++i) EXPECT_GT(wide.at[i].x, wide.at[i - 1].x) << i;
        const PlanSaveRowFlow narrow = flow_plan_save_row(*frame_, 120, 10);
        EXPECT_EQ(narrow.at[0].x, 0.0f);
        EXPECT_EQ(narrow.at[2].x, 0.0f) << "the size label on a line of its own";
        EXPECT_EQ(narrow.at[3].x, 0.0f);
        EXPECT_GT(narrow.at[2].y, narrow.at[0].y);
        EXPECT_GT(narrow.at[3].y, narrow.at[2].y);
        // The note over several lines of 120 points.
        EXPECT_GT(narrow.height - narrow.at[3].y, 2 * ImGui::GetTextLineHeight());
    });
}

// The lifecycle row's waiver field stays in the editor's column and shows
// its whole hint at the default window size and at the least (960x600); in a
// column too narrow for the hint the field fills the column.
TEST_F(PlansPageViewTest, TheWaiverFieldFitsItsColumnAndShowsItsHint) {
    load("alpha", "# A\n");
    index_alpha(1);
    std::map<std::string, ui::Rect> controls;
    input_.controls = &controls;
    const struct {
        float width, list_width;
        bool hint_inside;
    } cases[] = {{1148, kPlanListWidth, true}, {728, kPlanListWidth, true}, {728, 600, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " list " + std::to_string(c.list_width));
        const ui::Rect area{20, 0, 20 + c.width, 600};
        page_.list_width = c.list_width;
        controls.clear();
        const PlansPageLayout l = measured_layout(area);
        ASSERT_TRUE(controls.count("waiver-text"));
        const ui::Rect field = controls.at("waiver-text");
        EXPECT_GE(field.left, l.editor_top.left - 0.5f);
        EXPECT_LE(field.right, l.editor_top.right + 0.5f);
        const float hinted = ImGui::CalcTextSize("Optional waiver reason for unfinished required links").x +
                             2 * ImGui::GetStyle().FramePadding.x;
        EXPECT_EQ(field.width() >= hinted, c.hint_inside) << field.width() << " for " << hinted;
        if (!c.hint_inside) EXPECT_NEAR(field.width(), l.editor_top.width(), 1.0f);
    }
}

// The lifecycle row of each display state: its buttons, its lines and the
// waiver field; "Reopen plan" waits for a reason that is not blank, the
// completing buttons for the lifecycle flag, and each click appends its action.
TEST_F(PlansPageViewTest, TheLifecycleRowOffersWhatThePlansStateAllows) {
    const std::string content = "# A\n";
    load("alpha", content);
    index_alpha(1);
    std::map<std::string, ui::Rect> controls;
    input_.controls = &controls;
    const std::string current = compute_plan_revision(content);
    const struct {
        const char* name;
        bool complete;
        std::string completed_revision;
        bool invalidated;
        std::vector<std::string> shown;
        const char* completing;  // the control that completes, if any
    } cases[] = {
        {"active", false, "", false, {"complete-plan", "waiver-text"}, "complete-plan"},
        {"completed", true, current, false, {"reopen-plan"}, nullptr},
        {"stale", true, "0123456789abcdef", false, {"reopen-plan", "re-complete", "waiver-text", "re-complete-hint"},
         "re-complete"},
        {"invalidated", true, current, true, {"reopen-plan", "re-complete", "waiver-text", "invalidation-reason"},
         "re-complete"},
    };
    const std::vector<std::string> all = {"complete-plan",    "reopen-plan",        "re-complete",
                                          "waiver-text",      "re-complete-hint",   "invalidation-reason"};
    auto centre = [&](const char* control) {
        const ui::Rect r = controls.at(control);
        return ui::Vec2{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        manager::PlanMetadata& entry = index_.plans[0];
        entry.status = c.complete ? manager::PlanStatus::Complete : manager::PlanStatus::Active;
        entry.completion.reset();
        if (c.complete) {
            entry.completion = manager::PlanCompletion{"user", 1, c.completed_revision, "", {}, std::nullopt};
            if (c.invalidated) entry.completion->invalidated = manager::CompletionInvalidation{"a linked task reopened", 2};
        }
        page_.lifecycle_text.clear();
        input_.lifecycle = true;
        controls.clear();
        (void)measured_layout(kArea);
        for (const std::string& k : all)
            EXPECT_EQ(controls.count(k) == 1, std::count(c.shown.begin(), c.shown.end(), k) == 1) << k;

        if (c.completing) {
            const ui::Vec2 at = centre(c.completing);
            auto actions = click(at);
            ASSERT_EQ(actions.size(), 1u);
            ASSERT_TRUE(std::holds_alternative<page_action::CompletePlan>(actions[0]));
            EXPECT_EQ(std::get<page_action::CompletePlan>(actions[0]).name, "alpha");
            input_.lifecycle = false;
            EXPECT_TRUE(click(at).empty()) << "the storage gate is closed";
        }
        if (c.complete) {
            const ui::Vec2 at = centre("reopen-plan");
            page_.lifecycle_text = " \t ";
            EXPECT_TRUE(click(at).empty()) << "a blank reason reopens nothing";
            page_.lifecycle_text = "scope changed";
            auto actions = click(at);
            ASSERT_EQ(actions.size(), 1u);
            ASSERT_TRUE(std::holds_alternative<page_action::ReopenPlan>(actions[0]));
            EXPECT_EQ(std::get<page_action::ReopenPlan>(actions[0]).name, "alpha");
        }
    }
}

// A notice card casts a soft shadow 3 points down, fading over 14 points
// around the card.
TEST_F(PlansPageViewTest, ANoticeCardCastsItsSoftShadow) {
    load("alpha", "# A\n");
    ASSERT_TRUE(page_.plans.begin_editing_loaded_plan().ok());
    page_.plans.find_plan_draft("alpha")->file_missing = true;
    run_frame([&](ImDrawList&) { (void)draw_plans_page_body(*frame_, kArea, input_); });
    // The cards stand in the column they share with the editor.
    const ImGuiWindow* page = nullptr;
    for (const ImGuiWindow* w : GImGui->Windows)
        if (std::string_view(w->Name).find("##plan-draft-column") != std::string_view::npos &&
            std::string_view(w->Name).find("##plan-editor-scroll") == std::string_view::npos)
            page = w;
    ASSERT_NE(page, nullptr);
    const ui::testing::Bounds shadow = ui::testing::bounds_of(*page->DrawList, ui::Color32{0, 0, 0, 15});
    ASSERT_GT(shadow.count, 0);
    // The card's fill: the vertices of its colour inside the shadow.
    ui::testing::Bounds card;
    const ImU32 fill = ui::to_toolkit_color(ui::Color32::rgb(0x080809));
    for (const ImDrawVert& v : page->DrawList->VtxBuffer) {
        if (v.col != fill || v.pos.x < shadow.left || v.pos.x > shadow.right || v.pos.y < shadow.top ||
            v.pos.y > shadow.bottom)
            continue;
        ++card.count;
        card.left = std::min(card.left, v.pos.x);
        card.top = std::min(card.top, v.pos.y);
        card.right = std::max(card.right, v.pos.x);
        card.bottom = std::max(card.bottom, v.pos.y);
    }
    ASSERT_GT(card.count, 0);
    EXPECT_NEAR(shadow.top, card.top + 3 - 14, 0.5f);
    EXPECT_NEAR(shadow.bottom, card.bottom + 3 + 14, 0.5f);
    EXPECT_NEAR(shadow.left, card.left - 14, 0.5f);
}

// In a column too narrow for the delete confirmation the toolbar wraps: every
// button stays inside the column and clickable, and the plan text starts
// below the last toolbar line.
TEST_F(PlansPageViewTest, ANarrowToolbarWrapsItsButtonsIntoTheColumn) {
    load("alpha", "# A\n");
    page_.plans.request_plan_delete("alpha");
    const ui::Rect area{420, 0, 960, 600};
    const PlansPageLayout l = measured_layout(area);
    const float row = l.toolbar.height();
    auto click_at = [&](ui::Vec2 at) {
        std::vector<PlansPageAction> actions;
        auto draw = [&](ImDrawList&) { actions = draw_plans_page_body(*frame_, area, input_); };
        run_frame(draw, ImVec2(at.x, at.y));
        run_frame(draw, ImVec2(at.x, at.y), true);
        run_frame(draw, ImVec2(at.x, at.y), false);
        return actions;
    };
    std::optional<ui::Vec2> keep, remove;
    for (float y = l.toolbar.top + 4; y < l.toolbar.top + 5 * row && !(keep && remove); y += row / 2)
        for (float x = l.toolbar.left + 4; x < l.toolbar.right; x += 12) {
            auto actions = click_at({x, y});
            if (actions.size() != 1) continue;
            if (std::holds_alternative<page_action::KeepPlan>(actions[0]) && !keep) keep = ui::Vec2{x, y};
            if (std::holds_alternative<page_action::DeletePlan>(actions[0]) && !remove) remove = ui::Vec2{x, y};
        }
    ASSERT_TRUE(keep && remove) << "both confirmation buttons are in the column " << l.toolbar.left << " " << l.toolbar.right << " " << l.toolbar.top << " " << row << " " << (keep ? 1 : 0) << (remove ? 1 : 0);
    EXPECT_GT(keep->y, l.toolbar.bottom) << "the row wrapped";
    // The wrapped line starts at the column's edge, not under the plan list.
    for (const ui::Vec2 at : {*keep, *remove}) {
        auto left_of_column = click_at({l.list.right - 20, at.y});
        EXPECT_FALSE(left_of_column.size() == 1 && (std::holds_alternative<page_action::KeepPlan>(left_of_column[0]) ||
                                                    std::holds_alternative<page_action::DeletePlan>(left_of_column[0])));
    }
    const ImGuiWindow* reader = nullptr;
    for (const ImGuiWindow* w : GImGui->Windows)
        if (std::string_view(w->Name).find("##plan-reader-scroll") != std::string_view::npos) reader = w;
    ASSERT_NE(reader, nullptr);
    EXPECT_GT(reader->Pos.y, keep->y) << "the text starts below the wrapped toolbar";
}

// A task linking the shown plan gets a row with its label, its pins and
// "Open task", which opens that task.
TEST_F(PlansPageViewTest, ALinkedTaskRowOpensItsTask) {
    load("alpha", "# A\n");
    index_alpha(3);
    manager::ManagedTask task;
    task.id = 7;
    task.workspace_id = 1;
    task.title = "Build";
    task.plan_links.push_back({"alpha", manager::PlanLinkRole::Evidence, manager::PlanLinkRequirement::Supporting, "",
                               3});
    tasks_.push_back(task);
    // Holds the "Linked tasks" header open in the editor's top block.
    auto open_header = [] {
        for (ImGuiWindow* w : GImGui->Windows)
            if (std::string_view(w->Name).find("##plan-editor-top") != std::string_view::npos)
                w->StateStorage.SetInt(ImHashStr("###linked-tasks", 0, w->ID), 1);
    };
    run_frame([&](ImDrawList&) { (void)draw_plans_page_body(*frame_, kArea, input_); });
    open_header();
    const PlansPageLayout l = layout();
    std::optional<ui::Vec2> hit;
    for (float y = l.editor_top.top + 2; y < l.editor_top.bottom && !hit; y += 3)
        for (float x = l.editor_top.left + 4; x < l.editor_top.right && !hit; x += 12) {
            open_header();
            auto actions = click({x, y});
            if (actions.size() == 1 && std::holds_alternative<page_action::OpenTask>(actions[0])) {
                EXPECT_EQ(std::get<page_action::OpenTask>(actions[0]).task_id, 7u);
                hit = ui::Vec2{x, y};
            }
        }
    // Found inside the editor's top block: the row is not clipped away.
    ASSERT_TRUE(hit.has_value());
    EXPECT_EQ(linked_task_rows(tasks_, 1, "alpha")[0].pins, "pins content unknown metadata 3");
}

}  // namespace
}  // namespace vantoril::plans::view

namespace vantoril::plans::view {
namespace {

// The open plan's title stands alone on its line; its file and revision
// ("plans/<name>.md · revision <first 8>") follow on the line below it.
TEST_F(PlansPageViewTest, ThePlansFileAndRevisionStandBelowItsTitle) {
    load("alpha", "# A\n");
    run_frame([&](ImDrawList&) { (void)draw_plans_page_body(*frame_, kArea, input_); });
    ui::testing::Bounds title;
    const ImU32 strong = ui::to_toolkit_color(ui::Color32::rgb(0xF4F4F5));
    const ImU32 grey = ui::to_toolkit_color(ui::TEXT_MUTED);
    const ImDrawList* list = nullptr;
    for (const ImGuiWindow* w : GImGui->Windows)
        if (std::string_view(w->Name).find("##plan-editor-top") != std::string_view::npos) list = w->DrawList;
    ASSERT_NE(list, nullptr);
    // The title is the topmost light text of the editor's top block.
    float top = FLT_MAX;
    for (const ImDrawVert& v : list->VtxBuffer)
        if (v.col == strong) top = std::min(top, v.pos.y);
    ASSERT_LT(top, FLT_MAX);
    for (const ImDrawVert& v : list->VtxBuffer) {
        if (v.col != strong || v.pos.y > top + 24.0f) continue;
        ++title.count;
        title.left = std::min(title.left, v.pos.x);
        title.right = std::max(title.right, v.pos.x);
        title.bottom = std::max(title.bottom, v.pos.y);
    }
    bool beside = false, below = false;
    for (const ImDrawVert& v : list->VtxBuffer) {
        if (v.col != grey) continue;
        if (v.pos.y >= top && v.pos.y <= title.bottom && v.pos.x > title.right) beside = true;
        if (v.pos.y > title.bottom && v.pos.y < title.bottom + 20.0f && std::abs(v.pos.x - title.left) < 3.0f)
            below = true;
    }
    EXPECT_FALSE(beside) << "nothing in muted text beside the title";
    EXPECT_TRUE(below) << "the revision line starts under the title";
}

// At the least window size the header ends below the create row and the
// plan's text starts below the toolbar: the room the blocks' contents leave
// goes to the text, in reading and in editing, also with a notice in the header.
TEST_F(PlansPageViewTest, TheTextGetsTheRoomTheBlocksLeave) {
    const ui::Rect area{260, 40, 960, 600};
    load("alpha", "# A\n\nFirst step\n");
    index_alpha(1);
    std::map<std::string, ui::Rect> controls;
    input_.controls = &controls;
    for (const bool notice : {false, true}) {
        SCOPED_TRACE(notice ? "with a notice" : "no notice");
        page_.plans.notice_text = notice ? "Saved alpha.md at revision 0123abcd" : "";
        const PlansPageLayout l = measured_layout(area);
        const ui::Rect create = controls.at("create-plan");
        EXPECT_LT(create.bottom, l.header.bottom);
        EXPECT_LT(l.header.bottom - create.bottom, 16.0f) << "no empty band under the create row";
        EXPECT_LT(l.header.height(), kPlansHeaderHeight);
        EXPECT_LT(l.editor_top.height(), kPlanEditorTopHeight);
        EXPECT_LT(l.text.top, plans_page_layout(area, l.toolbar.height()).text.top - 60.0f);
        // The reader's scroll area starts where the layout's text does.
        const ImGuiWindow* reader = nullptr;
        for (const ImGuiWindow* w : GImGui->Windows)
            if (std::string_view(w->Name).find("##plan-reader-scroll") != std::string_view::npos) reader = w;
        ASSERT_NE(reader, nullptr);
        EXPECT_NEAR(reader->Pos.y, l.text.top, 0.5f);
        // The header's last line and the top block's last line are not cut.
        for (const char* name : {"##plans-header", "##plan-editor-top"})
            for (const ImGuiWindow* w : GImGui->Windows) {
                const std::string_view n(w->Name);
                const std::size_t at = n.find(name);
                if (at != std::string_view::npos && n.find('/', at) == std::string_view::npos)
                    EXPECT_EQ(w->ScrollMax.y, 0.0f) << n;
            }
    }
    // Editing: the draft column starts at the same toolbar line.
    ASSERT_TRUE(page_.plans.begin_editing_loaded_plan().ok());
    const PlansPageLayout l = draft_layout(area);
    const ImGuiWindow* column = nullptr;
    for (const ImGuiWindow* w : GImGui->Windows)
        if (std::string_view(w->Name).find("##plan-draft-column") != std::string_view::npos &&
            std::string_view(w->Name).find("##plan-editor-scroll") == std::string_view::npos)
            column = w;
    ASSERT_NE(column, nullptr);
    EXPECT_NEAR(column->Pos.y, l.toolbar.top, 0.5f);
    const PlansPageLayout most = plans_page_layout(area, l.toolbar.height(), kPlanListWidth, {}, l.save_row.height());
    EXPECT_GT(column->Size.y, most.text.bottom - most.toolbar.top + 60.0f);
}

// The blocks follow their contents one frame late: a frame whose
// measurement changed asks for the next one at once; a settled one does not.
TEST_F(PlansPageViewTest, AChangedMeasurementDrawsAgainAtOnce) {
    load("alpha", "# A\n");
    auto draw_and_wait = [&] {
        (void)repaint_.take_wait(ui::RepaintScheduler::Clock::now());
        run_frame([&](ImDrawList&) { (void)draw_plans_page_body(*frame_, kArea, input_); });
        return repaint_.deadline();
    };
    const auto now = [] { return ui::RepaintScheduler::Clock::now(); };
    std::optional<ui::RepaintScheduler::Clock::time_point> next = draw_and_wait();
    ASSERT_TRUE(next);
    EXPECT_LE(*next, now());
    EXPECT_FALSE(draw_and_wait()) << "settled";
    page_.plans.error_text = "A line more in the header";
    next = draw_and_wait();
    ASSERT_TRUE(next);
    EXPECT_LE(*next, now());
    EXPECT_FALSE(draw_and_wait()) << "settled again";
}

// The local page asks for a frame within a second, so the folder is listed
// again while nothing else draws.
TEST_F(PlansPageViewTest, TheLocalPageDrawsAgainWithinASecond) {
    test::TempDir dir;
    storage::Workspace workspace;
    workspace.id = storage::WorkspaceId{3};
    workspace.directory = dir.path();
    app::PlansService service;
    app::PlansPageContext context;
    context.workspace = &workspace;
    context.settings_loaded = true;
    // The first frame measures the page's blocks and draws again at once.
    run_frame([&](ImDrawList&) { service.show_local_plans_page(*frame_, kArea, context, {}); });
    (void)repaint_.take_wait(ui::RepaintScheduler::Clock::now());
    const auto before = ui::RepaintScheduler::Clock::now();
    run_frame([&](ImDrawList&) { service.show_local_plans_page(*frame_, kArea, context, {}); });
    const std::optional<ui::RepaintScheduler::Clock::time_point> next = repaint_.deadline();
    ASSERT_TRUE(next);
    EXPECT_LE(*next, ui::RepaintScheduler::Clock::now() + std::chrono::seconds(1));
    EXPECT_GE(*next, before + std::chrono::milliseconds(500));
}

// The header and the editor's top block are as tall as their contents, one
// point more, at most their maximum heights; a top block taller than its
// maximum takes what the header leaves of its own.
TEST(PlansPageLayoutTest, TheBlocksTakeTheirMeasuredHeights) {
    const struct {
        float header_content, top_content, header, top;
    } cases[] = {
        {0, 0, kPlansHeaderHeight, kPlanEditorTopHeight},       // not measured yet
        {130, 0, 131, kPlanEditorTopHeight},                    // no plan shown
        {130.2f, 90, 132, 91},                                  // rounded up
        {130, 200, 131, 201},                                   // lifted into the header's spare
        {130, 400, 130, kPlanEditorTopHeight + kPlansHeaderHeight - 130},  // no more than that spare
        {300, 90, kPlansHeaderHeight, 91},                      // a taller header scrolls
        {300, 400, kPlansHeaderHeight, kPlanEditorTopHeight},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.header_content) + " " + std::to_string(c.top_content));
        const PlansPageLayout l = plans_page_layout(kArea, 24, kPlanListWidth, {c.header_content, c.top_content});
        EXPECT_FLOAT_EQ(l.header.top, kArea.top + kPlansPagePadding);
        EXPECT_FLOAT_EQ(l.header.height(), c.header);
        EXPECT_FLOAT_EQ(l.list.top, l.header.bottom + kPlansGap);
        EXPECT_FLOAT_EQ(l.editor_top.top, l.list.top);
        EXPECT_FLOAT_EQ(l.editor_top.height(), c.top);
        EXPECT_FLOAT_EQ(l.toolbar.top, l.editor_top.bottom + kPlansGap);
        EXPECT_FLOAT_EQ(l.text.top, l.toolbar.bottom + kPlansGap);
        // The text never starts lower than with both blocks at their maximum.
        EXPECT_LE(l.text.top, plans_page_layout(kArea, 24).text.top);
        EXPECT_FLOAT_EQ(l.text.bottom, plans_page_layout(kArea, 24).text.bottom);
    }
}

TEST(PlansPageLayoutTest, TheListKeepsItsBounds) {
    EXPECT_FLOAT_EQ(plans_page_layout(kArea, 24).list.width(), kPlanListWidth);
    EXPECT_FLOAT_EQ(plans_page_layout(kArea, 24, 10).list.width(), kPlanListMinWidth);
    const PlansPageLayout wide = plans_page_layout(kArea, 24, 5000);
    EXPECT_LT(wide.list.right, wide.editor_top.left);
    EXPECT_LE(wide.editor_top.right - wide.editor_top.left, kArea.width());
    EXPECT_GE(wide.editor_top.width(), 200.0f);
}

// A long folder gives way to "Copy folder path" and "Refresh": both show
// whole, clear of the close tab an open inspector stands over the page's
// right edge; the folder is cut.
TEST_F(PlansPageViewTest, TheFolderGivesWayToItsButtonsBesideAnInspector) {
    input_.folder_display = "/home/ada/projects/harbour/plans/of/the/north/quay/and/the/south/ferries/and/more";
    const ui::Rect narrow{420, 0, 1000, 600};
    for (int i = 0; i < 3; ++i) run_frame([&](ImDrawList&) { (void)draw_plans_page_body(*frame_, narrow, input_); });
    const ImRect shown(narrow.left, narrow.top, narrow.right - window::kCloseTabWidth, narrow.bottom);
    const auto runs = ui::testing::drawn_glyphs();
    for (const char* label : {"Copy folder path", "Refresh"}) {
        const std::optional<ui::testing::DrawnText> drawn = ui::testing::find_drawn(runs, label, shown);
        ASSERT_TRUE(drawn) << label;
        EXPECT_TRUE(drawn->shown) << label << " is cut";
    }
    EXPECT_FALSE(ui::testing::find_drawn(runs, "/and/more", shown)) << "the folder is cut";
}

}  // namespace
}  // namespace vantoril::plans::view
