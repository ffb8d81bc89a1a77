// The Plans stage: the laptop opens the strip's "plans" tab, types a title
// and creates the plan; the desk writes the plan file and records it in its
// plans index, and the laptop's page lists the new plan, selected.
#include <imgui.h>

#include <filesystem>
#include <map>
#include <string>

#include "features/plans/view/plans_page_view.h"
#include "remote_stages.h"
#include "sharing_fixture.h"
#include "support/files.h"
#include "ui/frame.h"
#include "ui/palette.h"
#include "ui/repaint.h"
#include "ui/widget_memory.h"
#include "features/remote_workspace/view/remote_workspace_page.h"

namespace vantoril::test {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kPlanTitle = "Harbour survey";
constexpr float kStatusBand = 104.0f - window::kRemoteWindowTitleHeight;  // the title row comes out of it

// The remote page's area for a section of its own tab.
ui::Rect plans_area() {
    ui::Rect area = window::frame_layout(kScreen, true).central;
    area.bottom = std::max(area.top + 80.0f, area.bottom - kStatusBand);
    // The notification strip lies along the body's bottom.
    area.bottom -= std::min(app::kRemoteStripHeight, area.height() * 0.5f);
    return area;
}

// The page drawn here with the program's fonts and theme, `title` typed in
// the create row and `notice` on the header's notice line: where the create
// row's controls lie, and the layout the page reaches.
struct DrawnPage {
    std::map<std::string, ui::Rect> controls;
    plans::view::PlansPageLayout layout;
};
DrawnPage draw_page(std::string_view title, std::string_view notice) {
    TextMeasure text;
    EXPECT_TRUE(text.ok()) << "DejaVu fonts (fonts-dejavu-core) are needed";
    ui::RepaintScheduler repaint;
    ui::WidgetMemory memory;
    ui::Frame frame(repaint, text.fonts(), memory);
    plans::PlansPageState page;
    page.plans.bind_plans_workspace(10, "/harbour");
    page.plans.new_plan_title = std::string(title);
    page.plans.notice_text = std::string(notice);
    DrawnPage drawn;
    plans::view::PlansPageViewInput input;
    input.page = &page;
    input.workspace_id = 10;
    input.folder_display = "/harbour/plans";
    input.controls = &drawn.controls;
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(kScreen.width(), kScreen.height());
    io.DeltaTime = 1.0f / 60;
    float row = 0;
    for (int i = 0; i < 3; ++i) {
        ImGui::NewFrame();
        (void)plans::view::draw_plans_page_body(frame, plans_area(), input);
        row = ImGui::GetFrameHeight();
        ImGui::EndFrame();
    }
    drawn.layout = plans::view::plans_page_layout(plans_area(), row, plans::view::kPlanListWidth,
                                                  {page.header_content, page.editor_top_content});
    return drawn;
}

// The list's first row shows the selection's violet fill.
bool first_row_selected(const ui::RgbaImage& shot, const plans::view::PlansPageLayout& layout) {
    const ui::Rect row = plans::view::plan_list_row(layout, 0);
    int violet = 0;
    for (float y = row.top + 2; y < row.bottom - 2; y += 2)
        for (float x = row.left + 2; x < row.right - 2; x += 2) {
            const Pixel p = pixel(shot, x, y);
            if (p.b - p.g > 18 && p.r - p.g > 8) ++violet;
        }
    return violet > 400;
}

// The header's notice line, in green: the host's receipt said the plan was saved.
bool saved_notice(const ui::RgbaImage& shot) {
    const ui::Rect area = plans_area();
    return count_near(shot, {area.left, area.top, area.right, area.top + 212}, ui::Color32::rgb(0x00F5A0), 40) > 20;
}

// The page's heading rule, in cyan, at the top of the plans page.
int heading_cyan(const ui::RgbaImage& shot) {
    const ui::Rect area = plans_area();
    return count_near(shot, {area.left, area.top, area.right, area.top + 60}, ui::ACCENT_CYAN, 60);
}

}  // namespace

RemoteStage remote_plans_stage() {
    RemoteStage stage;
    stage.name = "plans";
    stage.steps = [] {
        const RemoteStripSpots strip = remote_strip_spots("Harbour");
        const std::map<std::string, ui::Rect> controls = draw_page(kPlanTitle, "").controls;
        // Once created, the plan is listed under the header's notice.
        const plans::view::PlansPageLayout listed = draw_page("", "Created plans/harbour-survey.md").layout;
        const ui::Rect field = controls.count("new-plan-title") ? controls.at("new-plan-title") : ui::Rect{};
        const ui::Rect create = controls.count("create-plan") ? controls.at("create-plan") : ui::Rect{};
        EXPECT_GT(field.width(), 0.0f);
        EXPECT_GT(create.width(), 0.0f);
        return std::vector<Step>{
            click(strip.tab(3), "plans-tab"),
            watch_screen([](const ui::RgbaImage& shot) { return heading_cyan(shot) > 30; }, "plans-page"),
            click(field.center(), "plans-title-field"),
            type_text(std::string(kPlanTitle), "plans-typed"),
            click(create.center(), "plans-create"),
            wait_for_text("../home/projects/harbour/plans/harbour-survey.md", "# Harbour survey", "plans-saved"),
            wait_for_text("../profile/config/plans-index.json", "harbour-survey", "plans-indexed"),
            watch_screen([listed](const ui::RgbaImage& shot) { return first_row_selected(shot, listed) && saved_notice(shot); },
                         "plans-listed"),
            click(strip.tab(0), "plans-campus"),
            watch_screen([](const ui::RgbaImage& shot) { return heading_cyan(shot) < 5; }, "plans-back"),
        };
    };
    stage.check = [](const RemoteStageRun& run) {
        const fs::path plan = run.desk_root / "home" / "projects" / "harbour" / "plans" / "harbour-survey.md";
        EXPECT_EQ(read_file(plan), "# Harbour survey\n\n");
        EXPECT_TRUE(run.laptop.shots.count("plans-listed")) << run.laptop.err;
        EXPECT_TRUE(run.laptop.shots.count("plans-back")) << run.laptop.err;
        EXPECT_EQ(run.host_err.find("uncertain, effect may exist"), std::string::npos) << run.host_err;
    };
    return stage;
}

}  // namespace vantoril::test
