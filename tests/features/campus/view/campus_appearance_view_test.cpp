// The "Campus appearance" settings section drawn headless and opened: its
// note in the small text style, the providers' colour buttons, and what a
// click on the check box, a colour or "Restore provider colors" changes.
#include "features/campus/view/campus_view.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <string>

#include "ui/painters_headless.h"

namespace vantoril::campus::view {
namespace {

constexpr ui::Color32 kNoteColor = ui::Color32::rgb(0xA0A0AA);

class CampusAppearanceSection : public ui::testing::HeadlessPainters {
protected:
    void SetUp() override {
        ui::testing::HeadlessPainters::SetUp();
        // Wide enough that the note takes one line in either style.
        window_size_ = ImVec2(1000, 500);
        ImGui::GetIO().FontDefault = fonts_.font(fonts_.text_style(ui::TextStyle::Body));
    }

    struct Drawn {
        bool changed = false;
        ui::testing::Bounds note;
        ImRect last_item;      // "Restore provider colors"
        float frame_height = 0;
        int other_swatch = 0;  // vertices in the colour of the "Gemini" entry
        std::vector<ui::testing::Bounds> swatches;  // by provider, in the section's order
    };

    // One frame of the opened section with the pointer at `at`.
    Drawn draw(ImVec2 at = ImVec2(-1, -1), bool down = false, bool small_style = true) {
        Drawn out;
        run_frame(
            [&](ImDrawList& painter) {
                const int from = painter.VtxBuffer.Size;
                ImGui::SetNextItemOpen(true, ImGuiCond_Always);
                out.changed = draw_campus_appearance_section(settings_, small_style ? &fonts_ : nullptr);
                out.last_item = GImGui->LastItemData.Rect;
                out.frame_height = ImGui::GetFrameHeight();
                out.note = ui::testing::bounds_of(painter, kNoteColor, from);
                out.other_swatch = ui::testing::bounds_of(painter, ui::Color32::rgb(0x010203), from).count;
                for (const ProviderColor& p : campus_provider_colors())
                    out.swatches.push_back(
                        ui::testing::bounds_of(painter, effective_provider_color(settings_.campus_provider_colors, p.name), from));
            },
            at, down);
        return out;
    }

    // A press and release at `at`; true when a frame reported a change.
    bool click(ImVec2 at) {
        bool changed = draw(at).changed;
        changed |= draw(at, true).changed;
        changed |= draw(at).changed;
        return changed;
    }

    static ImVec2 centre(const ui::testing::Bounds& b) { return {(b.left + b.right) / 2, (b.top + b.bottom) / 2}; }

    storage::Settings settings_;
};

TEST_F(CampusAppearanceSection, TheNoteIsInTheSmallTextStyleAndTheDefaultsShowUntouched) {
    const Drawn body = draw({}, false, false);
    const Drawn small = draw();
    ASSERT_GT(body.note.count, 0) << "the note is drawn in #A0A0AA";
    ASSERT_GT(small.note.count, 0);
    // 12 points against the body's 14.5: the same line about 0.83 as wide and tall.
    const float width_ratio = (small.note.right - small.note.left) / (body.note.right - body.note.left);
    const float height_ratio = (small.note.bottom - small.note.top) / (body.note.bottom - body.note.top);
    EXPECT_NEAR(width_ratio, 12.0f / 14.5f, 0.04f);
    EXPECT_NEAR(height_ratio, 12.0f / 14.5f, 0.08f);

    // An empty map shows the five default colours, one button each, and saves nothing.
    for (std::size_t i = 0; i < campus_provider_colors().size(); ++i)
        EXPECT_GT(small.swatches[i].count, 0) << campus_provider_colors()[i].name;
    for (int frame = 0; frame < 3; ++frame) EXPECT_FALSE(draw().changed);
    EXPECT_TRUE(settings_.campus_provider_colors.empty());
    EXPECT_FALSE(settings_.campus_reduced_motion);
}

TEST_F(CampusAppearanceSection, TheCheckBoxTogglesReducedMotionAtOnce) {
    const Drawn shown = draw();
    // The check box is the row under the section's header.
    const float row = ui::testing::kOrigin + shown.frame_height + 6.0f;
    const ImVec2 box{ui::testing::kOrigin + shown.frame_height / 2, row + shown.frame_height / 2};
    EXPECT_TRUE(click(box));
    EXPECT_TRUE(settings_.campus_reduced_motion);
    EXPECT_TRUE(click(box));
    EXPECT_FALSE(settings_.campus_reduced_motion);
}

TEST_F(CampusAppearanceSection, AChangedColourIsTheOnlyEntryAndRestoreEmptiesTheMap) {
    settings_.campus_provider_colors["Gemini"] = {1, 2, 3};  // no provider of the section
    const Drawn shown = draw();
    EXPECT_EQ(shown.other_swatch, 0) << "a name of no provider is not shown";
    // Cursor's button opens the toolkit's picker; a click in its square picks a colour.
    const std::size_t cursor = 3;
    ASSERT_EQ(campus_provider_colors()[cursor].name, "Cursor");
    EXPECT_FALSE(click(centre(shown.swatches[cursor])));
    draw();  // the popup shows from the frame after the click
    ImGuiWindow* picker = nullptr;
    for (ImGuiWindow* w : GImGui->Windows)
        if (w->WasActive && (w->Flags & ImGuiWindowFlags_Popup)) picker = w;
    ASSERT_NE(picker, nullptr) << "the picker opened";
    const ImVec2 square{picker->InnerRect.Min.x + 30.0f, picker->InnerRect.Min.y + 60.0f};
    EXPECT_TRUE(click(square));
    ASSERT_EQ(settings_.campus_provider_colors.size(), 2u);
    ASSERT_TRUE(settings_.campus_provider_colors.contains("Cursor"));
    EXPECT_NE(settings_.campus_provider_colors.at("Cursor"), (storage::Rgb{0x5F, 0xB0, 0xFF}));
    EXPECT_EQ(settings_.campus_provider_colors.at("Gemini"), (storage::Rgb{1, 2, 3})) << "kept, not shown";

    // Restore clears every entry; with an empty map the click still counts.
    EXPECT_FALSE(click(ImVec2(900, 450)));  // outside the picker, which closes
    Drawn closed = draw();
    const ImVec2 restore = closed.last_item.GetCenter();
    EXPECT_TRUE(click(restore));
    EXPECT_TRUE(settings_.campus_provider_colors.empty());
    EXPECT_TRUE(click(restore));
    EXPECT_TRUE(settings_.campus_provider_colors.empty());
}

}  // namespace
}  // namespace vantoril::campus::view
