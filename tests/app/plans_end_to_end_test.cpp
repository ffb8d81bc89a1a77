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

}  // namespace
}  // namespace vantoril
