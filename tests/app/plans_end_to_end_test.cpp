// The plans page of the real program on a virtual X server: the plans tab
// lists the plan files of a seeded workspace, a plan opened from the list is
// edited in the editor and "Save" writes the text to its file; what the page
// read is recorded in the plans index.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "features/plans/view/plans_page_view.h"
#include "support/files.h"
#include "ui/chrome.h"
#include "shell/window_chrome.h"
#include "window_drive.h"

namespace vantoril {
namespace {

namespace fs = std::filesystem;
using test::click;
using test::kScreen;
using test::TextMeasure;
using test::type_text;

class PlansEndToEnd : public test::WindowDriveTest {};

TEST_F(PlansEndToEnd, PageListsThePlansAndTheEditorSavesToTheFile) {
    const fs::path project = root_ / "project";
    fs::create_directories(project / "plans");
    const std::string alpha = "# Alpha plan\n\nFirst step\n";
    test::write_file(project / "plans" / "alpha.md", alpha);
    test::write_file(project / "plans" / "beta.md", "# Beta plan\n\nLater.\n");
    test::write_file(project / "plans" / "Notes.md", "not a plan name");
    seed_settings(R"({"version": 1, "workspaces": [{"name": "Demo", "directory": ")" + project.string() +
                  R"(", "groups": ["Room"]}]})");
    TextMeasure text;
    ASSERT_TRUE(text.ok()) << "DejaVu fonts (fonts-dejavu-core) are needed";

    const window::FrameLayout frame = window::frame_layout(kScreen, false);
    auto tab_centre = [&](std::size_t tab) {
        const char* labels[] = {"campus", "tasks", "managers", "plans"};
        float left = frame.band->rect.left + text.width("Demo", ui::kTitlePlateNameSize) + ui::kTitlePlatePadding;
        for (std::size_t i = 0; i < tab; ++i) left += ui::view_tab_width(text.width(labels[i], ui::kViewTabLabelSize));
        const float width = ui::view_tab_width(text.width(labels[tab], ui::kViewTabLabelSize));
        return ui::Vec2{left + ui::kViewTabLean / 2 + width / 2, frame.band->rect.top + ui::kViewTabHeight / 2};
    };
    const plans::view::PlansPageLayout page = plans::view::plans_page_layout(frame.central, text.font_size() + 8.0f);
    auto button = [&](ui::Rect row, std::string_view label) {
        return ui::Vec2{row.left + (text.toolkit_width(label) + 18.0f) / 2, row.top + (text.font_size() + 8.0f) / 2};
    };
    const ui::Rect alpha_row = plans::view::plan_list_row(page, 0);

    test::Drive run = drive(
        {
            click(tab_centre(3), "plans"),
            click(alpha_row.center(), "alpha"),
            click(button(page.toolbar, "Edit"), "edit"),
            // Below the text: the caret goes to the end of the last line.
            click({page.text.left + 300.0f, page.text.bottom - 30.0f}, "caret"),
            type_text("Second step, typed in the editor", "typed"),
            click(button(page.save_row, "Save"), "saved"),
        },
        "plans");
    EXPECT_EQ(run.program_code, 0) << run.err;
    EXPECT_EQ(test::read_file(project / "plans" / "alpha.md"), alpha + "Second step, typed in the editor");
    EXPECT_EQ(test::read_file(project / "plans" / "beta.md"), "# Beta plan\n\nLater.\n");
    // The replacement leaves no temporary file beside the plans.
    EXPECT_EQ(test::names_in(project / "plans"), (std::vector<std::string>{"Notes.md", "alpha.md", "beta.md"}));
    // What the page read went through the manager's storage gate into the
    // plans index beside the manager state.
    const std::string index = test::read_file(root_ / "profile" / "config" / "plans-index.json");
    EXPECT_NE(index.find("\"alpha\""), std::string::npos) << "index: [" << index << "] " << run.err;
    EXPECT_NE(index.find("Alpha plan"), std::string::npos) << index;
}

// A plan completed from its lifecycle row offers "Reopen plan", disabled
// until a reason is typed; the hover text that says so lies beside the
// button, not over it.
TEST_F(PlansEndToEnd, ACompletedPlansReopenButtonKeepsItsHoverTextOffItself) {
    const fs::path project = root_ / "project";
    fs::create_directories(project / "plans");
    test::write_file(project / "plans" / "alpha.md", "# Alpha plan\n\nFirst step\n");
    seed_settings(R"({"version": 1, "workspaces": [{"name": "Demo", "directory": ")" + project.string() +
                  R"(", "groups": ["Room"]}]})");
    TextMeasure text;
    ASSERT_TRUE(text.ok()) << "DejaVu fonts (fonts-dejavu-core) are needed";
    const window::FrameLayout frame = window::frame_layout(kScreen, false);
    const char* labels[] = {"campus", "tasks", "managers", "plans"};
    float tab_left = frame.band->rect.left + text.width("Demo", ui::kTitlePlateNameSize) + ui::kTitlePlatePadding;
    for (std::size_t i = 0; i < 3; ++i) tab_left += ui::view_tab_width(text.width(labels[i], ui::kViewTabLabelSize));
    const ui::Vec2 plans_tab{tab_left + ui::kViewTabLean / 2 + ui::view_tab_width(text.width("plans", ui::kViewTabLabelSize)) / 2,
                             frame.band->rect.top + ui::kViewTabHeight / 2};
    const float row = text.font_size() + 8.0f;
    const plans::view::PlansPageLayout page = plans::view::plans_page_layout(frame.central, row);
    // The editor's top block: the 16-point title, the status line, then the
    // lifecycle row: its 220-point field and the button after it.
    const float lifecycle_top = page.editor_top.top + 16.0f + 6.0f + text.font_size() + 6.0f;
    auto lifecycle_button = [&](std::string_view label) {
        const float left = page.editor_top.left + 220.0f + 8.0f;
        return ui::Rect{left, lifecycle_top, left + text.toolkit_width(label) + 18.0f, lifecycle_top + row};
    };
    const ui::Rect complete = lifecycle_button("Complete plan"), reopen = lifecycle_button("Reopen plan");
    // The lifecycle row comes once the plan's metadata is made: its button is
    // drawn before the click goes to it.
    test::Drive run = drive({click(plans_tab, "plans"), click(plans::view::plan_list_row(page, 0).center(), "alpha"),
                             test::watch_screen(
                                 [&](const ui::RgbaImage& shot) { return test::count_near(shot, complete, ui::TEXT, 40) > 10; },
                                 "lifecycle-shown"),
                             click(complete.center(), "completed"), click(reopen.center(), "reopen-hover")},
                            "plans-reopen");
    EXPECT_EQ(run.program_code, 0) << run.err;
    EXPECT_NE(test::read_file(root_ / "profile" / "config" / "plans-index.json").find("omplete"), std::string::npos);
    ASSERT_TRUE(run.shots.contains("reopen-hover"));
    const ui::RgbaImage& shot = run.shots.at("reopen-hover");
    // The hover text is there, in the toolkit's text colour, below the row.
    const ui::Rect below{reopen.left, reopen.bottom, kScreen.right, reopen.bottom + 3 * row};
    EXPECT_GT(test::count_near(shot, below, ui::TEXT, 40), 30) << "no hover text";
    // Nothing is drawn over the button: its frame and label show whole.
    const ui::Rect inside{reopen.left + 2, reopen.top + 2, reopen.right - 2, reopen.bottom - 2};
    EXPECT_LT(test::count_near(shot, inside, ui::TEXT, 40), 3) << "bright text over the disabled button";
}

}  // namespace
}  // namespace vantoril
