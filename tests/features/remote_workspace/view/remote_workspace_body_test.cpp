// The remote workspace body beside the inspector: the notification strip
// along its bottom, and a page of the view scrolling in its area, laid out
// at least 64 x 64 points, while the campus is drawn directly.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "features/remote_workspace/view/remote_workspace_page.h"
#include "ui/painters_headless.h"

namespace vantoril::app {
namespace {

TEST(RemoteBodyAreas, TheStripTakesTheBottom78PointsAtMostHalfTheBody) {
    const struct {
        const char* name;
        ui::Rect page;
        float strip_top;
    } cases[] = {
        {"a tall body", {200, 60, 950, 760}, 682},
        {"a body of 100 points", {200, 60, 950, 160}, 110},
    };
    for (const auto& c : cases) {
        const RemoteBodyAreas areas = remote_body_areas(c.page);
        EXPECT_EQ(areas.strip, (ui::Rect{c.page.left, c.strip_top, c.page.right, c.page.bottom})) << c.name;
        EXPECT_EQ(areas.center, (ui::Rect{c.page.left, c.page.top, c.page.right, c.strip_top})) << c.name;
    }
}

TEST(RemoteViewShowsPage, EveryTabButTheCampusIsAPage) {
    using K = window::RemoteViewKind;
    EXPECT_FALSE(remote_view_shows_page({K::Campus, 0}));
    for (const K kind : {K::Tasks, K::Managers, K::Plans, K::PluginPanel, K::Other})
        EXPECT_TRUE(remote_view_shows_page({kind, 3})) << static_cast<int>(kind);
}

class RemotePageScrollAreaTest : public ui::testing::HeadlessPainters {
protected:
    // Two frames of the area (the second knows the first's content); the page's rectangle and the scroll room.
    void draw(ui::Rect area, float scroll_y = 0.0f) {
        for (int i = 0; i < 2; ++i)
            run_frame([&](ImDrawList&) {
                draw_remote_page_scroll_area(area, [&](ui::Rect page) {
                    page_ = page;
                    ImGuiWindow* scroller = ImGui::GetCurrentWindow();
                    if (scroll_y > 0.0f) ImGui::SetScrollY(scroll_y);
                    scroll_max_ = {scroller->ScrollMax.x, scroller->ScrollMax.y};
                });
            });
    }
    ui::Rect page_;
    ImVec2 scroll_max_;
};

TEST_F(RemotePageScrollAreaTest, ALargeAreaIsThePageAndASmallOneScrollsA64PointPage) {
    draw({20, 30, 380, 430});
    EXPECT_EQ(page_, (ui::Rect{20, 30, 380, 430}));
    EXPECT_EQ(scroll_max_.x, 0.0f);
    EXPECT_EQ(scroll_max_.y, 0.0f);

    draw({20, 30, 60, 60});
    EXPECT_EQ(page_.width(), 64.0f);
    EXPECT_EQ(page_.height(), 64.0f);
    EXPECT_GT(scroll_max_.x, 0.0f);
    EXPECT_GT(scroll_max_.y, 0.0f);
    // Scrolled, the page moves up under the area.
    draw({20, 30, 60, 60}, 10.0f);
    EXPECT_LT(page_.top, 30.0f);
}

}  // namespace
}  // namespace vantoril::app
