// The plans page of the real program on a virtual X server: the plans tab
// lists the plan files of a seeded workspace, a plan opened from the list is
// edited in the editor and "Save" writes the text to its file; what the page
// read is recorded in the plans index.
#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <filesystem>
#include <map>
#include <string>

#include <fmt/format.h>

#include "features/plans/view/plans_page_view.h"
#include "manager/manager_persistence.h"
#include "plans/plan_files.h"
#include "support/files.h"
#include "ui/chrome.h"
#include "ui/frame.h"
#include "ui/palette.h"
#include "ui/repaint.h"
#include "ui/widget_memory.h"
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

// How tall the page's header and the editor's top block stand in the program
// at `screen` with the plan `content` of `project` read and its metadata
// recorded, `notice` on the header's notice line: the page drawn here with
// the program's fonts until they settle.
// The toolkit drawing at `screen`, a sixtieth of a second a frame, with no
// settings file.
void display_at(ui::Rect screen) {
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(screen.width(), screen.height());
    io.DeltaTime = 1.0f / 60;
}

// The page of workspace 10 at `screen` with the plan `content` of `project`
// read as "alpha" and its metadata recorded, and the view's input on it.
struct ShownPlanPage {
    plans::PlansPageState shown;
    manager::PlanIndex index;
    plans::view::PlansPageViewInput input;

    ShownPlanPage(ui::Rect screen, const fs::path& project, const std::string& content,
                  const std::vector<manager::ManagedTask>& tasks) {
        shown.plans.bind_plans_workspace(10, project.string());
        shown.plans.set_plan_listing({{"alpha", content.size(), 1}}, false);
        shown.plans.select_plan("alpha");
        shown.plans.accept_loaded_plan({"alpha", "Alpha plan", plans::compute_plan_revision(content), content});
        manager::PlanMetadata entry;
        entry.workspace_id = 10;
        entry.name = "alpha";
        entry.metadata_revision = 1;
        index.plans.push_back(entry);
        input.page = &shown;
        input.workspace_id = 10;
        input.folder_display = plans::plans_folder_display_path(project);
        input.index = &index;
        input.tasks = &tasks;
        input.lifecycle = true;
        display_at(screen);
    }
    ShownPlanPage(const ShownPlanPage&) = delete;  // the input points into it
    ShownPlanPage& operator=(const ShownPlanPage&) = delete;
};

plans::view::PlansPageMeasured measured_page(TextMeasure& text, ui::Rect screen, const fs::path& project,
                                             const std::string& content, std::string_view notice = {}) {
    ui::RepaintScheduler repaint;
    ui::WidgetMemory memory;
    ui::Frame painter(repaint, text.fonts(), memory);
    const std::vector<manager::ManagedTask> tasks;
    ShownPlanPage page(screen, project, content, tasks);
    page.shown.plans.notice_text = std::string(notice);
    for (int i = 0; i < 3; ++i) {
        ImGui::NewFrame();
        (void)plans::view::draw_plans_page_body(painter, window::frame_layout(screen, false).central, page.input);
        ImGui::EndFrame();
    }
    return {page.shown.header_content, page.shown.editor_top_content};
}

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
    const plans::view::PlansPageMeasured measured = measured_page(text, kScreen, project, alpha);
    const plans::view::PlansPageLayout page =
        plans::view::plans_page_layout(frame.central, text.font_size() + 8.0f, plans::view::kPlanListWidth, measured);
    auto button = [&](ui::Rect row, std::string_view label) {
        return ui::Vec2{row.left + (text.toolkit_width(label) + 18.0f) / 2, row.top + (text.font_size() + 8.0f) / 2};
    };
    const ui::Rect alpha_row = plans::view::plan_list_row(page, 0);
    const std::string typed = "Second step, typed in the editor";
    // While the draft is open the save row is as tall as its flow, measured
    // with the program's fonts.
    float save_height = 0.0f;
    {
        ui::RepaintScheduler repaint;
        ui::WidgetMemory memory;
        ui::Frame painter(repaint, text.fonts(), memory);
        display_at(kScreen);
        ImGui::NewFrame();
        save_height = plans::view::flow_plan_save_row(painter, page.save_row.width(), (alpha + typed).size()).height;
        ImGui::EndFrame();
    }
    const plans::view::PlansPageLayout draft =
        plans::view::plans_page_layout(frame.central, text.font_size() + 8.0f, plans::view::kPlanListWidth, measured,
                                       save_height);
    // The lifecycle row, drawn once the plan's metadata is recorded; the
    // toolbar stands below it.
    const float lifecycle_top = page.editor_top.top + 16.0f + 6.0f + 10.5f + 6.0f + text.font_size() + 6.0f;
    const ui::Rect lifecycle{page.editor_top.left + 228.0f, lifecycle_top, page.editor_top.left + 348.0f,
                             lifecycle_top + text.font_size() + 8.0f};

    test::Drive run = drive(
        {
            click(tab_centre(3), "plans"),
            click(alpha_row.center(), "alpha"),
            test::watch_screen(
                [&](const ui::RgbaImage& shot) { return test::count_near(shot, lifecycle, ui::TEXT, 40) > 10; },
                "lifecycle-shown"),
            click(button(page.toolbar, "Edit"), "edit"),
            // Below the text: the caret goes to the end of the last line.
            click({draft.text.left + 300.0f, draft.text.bottom - 30.0f}, "caret"),
            type_text(typed, "typed"),
            click(button(draft.save_row, "Save"), "saved"),
        },
        "plans");
    EXPECT_EQ(run.program_code, 0) << run.err;
    EXPECT_EQ(test::read_file(project / "plans" / "alpha.md"), alpha + typed);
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
    const std::string alpha = "# Alpha plan\n\nFirst step\n";
    const plans::view::PlansPageLayout page = plans::view::plans_page_layout(
        frame.central, row, plans::view::kPlanListWidth, measured_page(text, kScreen, project, alpha));
    // Once completed, the header's notice line says so and the page below it
    // moves down.
    const plans::view::PlansPageLayout done =
        plans::view::plans_page_layout(frame.central, row, plans::view::kPlanListWidth,
                                       measured_page(text, kScreen, project, alpha, "Updated plan alpha to metadata revision 2"));
    // The editor's top block: the 16-point title, the 10.5-point file and
    // revision line, the status line, then the lifecycle row: its 220-point
    // field and the button after it.
    auto lifecycle_button = [&](const plans::view::PlansPageLayout& l, std::string_view label) {
        const float top = l.editor_top.top + 16.0f + 6.0f + 10.5f + 6.0f + text.font_size() + 6.0f;
        const float left = l.editor_top.left + 220.0f + 8.0f;
        return ui::Rect{left, top, left + text.toolkit_width(label) + 18.0f, top + row};
    };
    const ui::Rect complete = lifecycle_button(page, "Complete plan"), reopen = lifecycle_button(done, "Reopen plan");
    // "Completed" in green on the status line, where the moved page has it.
    const float status_top = done.editor_top.top + 16.0f + 6.0f + 10.5f + 6.0f;
    const ui::Rect completed{done.editor_top.left, status_top, done.editor_top.left + 120.0f, status_top + text.font_size()};
    // The lifecycle row comes once the plan's metadata is made: its button is
    // drawn before the click goes to it.
    test::Drive run = drive(
        {click(plans_tab, "plans"), click(plans::view::plan_list_row(page, 0).center(), "alpha"),
         test::watch_screen([&](const ui::RgbaImage& shot) { return test::count_near(shot, complete, ui::TEXT, 40) > 10; },
                            "lifecycle-shown"),
         click(complete.center(), "completed"),
         test::watch_screen(
             [&](const ui::RgbaImage& shot) {
                 return test::count_near(shot, completed, ui::Color32::rgb(0x00F5A0), 40) > 10;
             },
             "completed-shown"),
         click(reopen.center(), "reopen-hover")},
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

// A task that links the shown plan is listed under "Linked tasks": its row
// holds the label, the pins and "Open task" side by side, and "Open task"
// shows that task on the board, filtered from Plans.
class LinkedTaskEndToEnd : public PlansEndToEnd, public ::testing::WithParamInterface<ui::Vec2> {};

TEST_P(LinkedTaskEndToEnd, ALinkedTaskRowOpensItsTaskOnTheBoard) {
    open_size_ = shot_size_ = GetParam();
    const ui::Rect screen{0, 0, GetParam().x, GetParam().y};
    const fs::path project = root_ / "project";
    fs::create_directories(project / "plans");
    const std::string alpha = "# Alpha plan\n\nFirst step\n";
    test::write_file(project / "plans" / "alpha.md", alpha);
    seed_settings(storage::write_settings_text(test::harbour_with_kept_agents(project, {})));
    manager::ManagedTask task;
    task.id = 40;
    task.workspace_id = 10;
    task.group_id = 11;
    task.title = "Stack the pallets";
    task.description = "Stack them by the quay";
    task.acceptance_criteria = "Stacked";
    task.revision = 1;
    task.plan_links.push_back(
        {"alpha", manager::PlanLinkRole::Evidence, manager::PlanLinkRequirement::Supporting,
         plans::compute_plan_revision(alpha), 1, 0});
    manager::ManagerSnapshot state = manager::default_manager_state();
    state.next_id = 100;
    state.groups = {manager::GroupRecord{11, 10, "Docks"}};
    state.tasks = {task};
    test::write_file(root_ / "profile" / "config" / "manager-state.json", manager::write_manager_snapshot(state));
    TextMeasure text;
    ASSERT_TRUE(text.ok()) << "DejaVu fonts (fonts-dejavu-core) are needed";

    const window::FrameLayout frame = window::frame_layout(screen, false);
    float tab_left = frame.band->rect.left + text.width("Harbour", ui::kTitlePlateNameSize) + ui::kTitlePlatePadding;
    const char* labels[] = {"campus", "tasks", "managers", "plans"};
    auto tab_centre = [&](std::size_t tab) {
        float left = tab_left;
        for (std::size_t i = 0; i < tab; ++i) left += ui::view_tab_width(text.width(labels[i], ui::kViewTabLabelSize));
        const float width = ui::view_tab_width(text.width(labels[tab], ui::kViewTabLabelSize));
        return ui::Vec2{left + ui::kViewTabLean / 2 + width / 2, frame.band->rect.top + ui::kViewTabHeight / 2};
    };
    const float row = text.font_size() + 8.0f;
    plans::view::PlansPageLayout page;

    // Where the header and the row's button lie: the page drawn here with the
    // program's fonts, the plan read and its metadata recorded.
    std::map<std::string, ui::Rect> controls;
    {
        ui::RepaintScheduler repaint;
        ui::WidgetMemory memory;
        ui::Frame painter(repaint, text.fonts(), memory);
        ShownPlanPage scene(screen, project, alpha, state.tasks);
        const plans::PlansPageState& shown = scene.shown;
        plans::view::PlansPageViewInput& input = scene.input;
        scene.input.controls = &controls;
        // Three frames with "Linked tasks" closed, as the page opens, then
        // more with it open, when the top block may take room from the header.
        std::map<std::string, ui::Rect> closed;
        for (int i = 0; i < 9; ++i) {
            ImGui::NewFrame();
            for (ImGuiWindow* w : GImGui->Windows)
                if (i >= 3 && std::string_view(w->Name).find("##plan-editor-top") != std::string_view::npos)
                    w->StateStorage.SetInt(ImHashStr("###linked-tasks", 0, w->ID), 1);
            (void)plans::view::draw_plans_page_body(painter, frame.central, input);
            ImGui::EndFrame();
            if (i == 2) closed = controls;
        }
        controls["linked-tasks"] = closed["linked-tasks"];
        controls["waiver-text"] = closed["waiver-text"];
        // The layout the program reaches with "Linked tasks" open.
        page = plans::view::plans_page_layout(frame.central, row, plans::view::kPlanListWidth,
                                              {shown.header_content, shown.editor_top_content});
    }
    ASSERT_TRUE(controls.count("linked-tasks"));
    ASSERT_TRUE(controls.count("open-task-0"));
    const ui::Rect header = controls.at("linked-tasks"), open = controls.at("open-task-0");
    // Beside the row's label at the default size; where the line is too
    // short, after the pins on the next line.
    if (screen.width() > 1000) EXPECT_LT(open.top, header.bottom + row);
    EXPECT_GT(open.left, page.editor_top.left + 100.0f);
    // Whole inside the editor's top block, which would clip it.
    EXPECT_LE(open.bottom, page.editor_top.bottom);
    // The waiver field inside the editor's column, wide enough for its hint.
    ASSERT_GT(controls.at("waiver-text").width(), 0.0f);
    const ui::Rect waiver = controls.at("waiver-text");
    const std::string_view hint = "Optional waiver reason for unfinished required links";
    EXPECT_GE(waiver.left, page.editor_top.left);
    EXPECT_LE(waiver.right, page.editor_top.right);
    EXPECT_GE(waiver.width(), text.toolkit_width(hint) + 18.0f);
    // The hint's last word, in the text colour at 60% over the field.
    const float hint_end = waiver.left + 9.0f + text.toolkit_width(hint);
    const ui::Rect last_word{hint_end - text.toolkit_width("links"), waiver.top + 2.0f, hint_end, waiver.bottom - 2.0f};

    auto board_cyan = [&](const ui::RgbaImage& shot) {
        return test::count_near(
            shot, {frame.central.left, frame.central.top + 60.0f, frame.central.right, frame.central.bottom},
            ui::ACCENT_CYAN, 30);
    };
    const ui::Vec2 lifecycle{page.editor_top.left + 228.0f,
                             page.editor_top.top + 16.0f + 6.0f + 10.5f + 6.0f + text.font_size() + 6.0f};
    test::Drive run = drive(
        {click(tab_centre(3), "plans"), click(plans::view::plan_list_row(page, 0).center(), "alpha"),
         test::watch_screen(
             // The plan's links come a frame or more after its lifecycle: wait for the waiver's hint too.
             [&](const ui::RgbaImage& shot) {
                 return test::count_near(shot, {lifecycle.x, lifecycle.y, lifecycle.x + 120, lifecycle.y + row},
                                         ui::TEXT, 40) > 10 &&
                        test::count_near(shot, last_word, ui::Color32::rgb(0x9A9A9B), 45) > 10;
             },
             "lifecycle-shown"),
         click({header.left + 40.0f, (header.top + header.bottom) / 2}, "linked-open"),
         click(open.center(), "task-opened"),
         // The board's "Filtered to task 40 from Plans" line and its section
         // accents, in cyan, where the plans page has none.
         test::watch_screen([&](const ui::RgbaImage& shot) { return board_cyan(shot) > 40; }, "board-filtered")},
        fmt::format("plans-linked-{}", static_cast<int>(screen.width())));
    EXPECT_EQ(run.program_code, 0) << run.err;
    ASSERT_TRUE(run.shots.contains("lifecycle-shown")) << run.err;
    EXPECT_GT(test::count_near(run.shots.at("lifecycle-shown"), last_word, ui::Color32::rgb(0x9A9A9B), 45), 10);
    ASSERT_TRUE(run.shots.contains("linked-open")) << run.err;
    EXPECT_LT(board_cyan(run.shots.at("linked-open")), 10);
    EXPECT_TRUE(run.shots.contains("board-filtered")) << run.err;
}

INSTANTIATE_TEST_SUITE_P(AtBothSizes, LinkedTaskEndToEnd, ::testing::Values(ui::Vec2{1380, 850}, ui::Vec2{960, 600}),
                         [](const auto& info) { return info.param.x < 1000 ? std::string("Least") : std::string("Default"); });

}  // namespace
}  // namespace vantoril
