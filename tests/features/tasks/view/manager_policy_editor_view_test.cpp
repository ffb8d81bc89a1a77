// The policy editor drawn headless: only the workspace's templates get a box
// and only its tasks are offered as the objective; a click edits the policy.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "features/tasks/view/managers_section.h"
#include "manager/manager_roles.h"
#include "ui/frame.h"
#include "ui/panel.h"
#include "ui/repaint.h"
#include "ui/shared_fonts.h"
#include "ui/widget_memory.h"

namespace vantoril::window::view::policy_editor_view {
namespace {

// Drives the policy editor in its own ImGui context and finds controls by their IDs, not by fixed
// heights. Each frame() draws the editor and works out the IDs its controls would have; scan()
// moves the pointer down a column and notes which IDs are hovered and where; click() then presses
// at a height found that way. Edits land in `policy`, which lives across frames, so a test reads
// the result there after the click.
constexpr ui::Rect kPanel{0, 0, 1100, 700};
constexpr std::uint64_t kWorkspace = 1;

class EditorToolkit {
public:
    EditorToolkit() {
        // The font atlas is shared and only lent to this context, so destroying the context leaves
        // it for the next test.
        context_ = ImGui::CreateContext(&ui::testing::shared_fonts().atlas);
        ImGuiIO& io = ImGui::GetIO();
        // Without a file name ImGui neither loads nor saves window layout, so no run affects
        // another.
        io.IniFilename = nullptr;
        io.DisplaySize = ImVec2(1200, 800);
        io.DeltaTime = 1.0f / 60.0f;
        ImGui::GetStyle().FramePadding = ImVec2(9.0f, 4.0f);
        ImGui::GetStyle().ItemSpacing = ImVec2(8.0f, 6.0f);
        policy = manager::default_manager_policy();
        // Template 5 and task 3 belong to another workspace.
        templates.resize(2);
        templates[0].id = 5;
        templates[0].workspace_id = 2;
        templates[0].name = "Elsewhere";
        templates[1].id = 6;
        templates[1].workspace_id = kWorkspace;
        templates[1].name = "Reviewer";
        tasks.resize(2);
        tasks[0].id = 3;
        tasks[0].workspace_id = 2;
        tasks[0].title = "Foreign task";
        tasks[1].id = 4;
        tasks[1].workspace_id = kWorkspace;
        tasks[1].title = "Ship the ferry";
    }
    ~EditorToolkit() { ImGui::DestroyContext(context_); }
    // Tests assert this before drawing, since the context depends on the shared atlas being built.
    bool ok() const { return ui::testing::shared_fonts().built; }

    // One frame; the item under the mouse at its end.
    ImGuiID frame(ImVec2 mouse, bool down = false) {
        ImGuiIO& io = ImGui::GetIO();
        io.MousePos = mouse;
        io.MouseDown[0] = down;
        ImGui::NewFrame();
        // The frame object is new each time, but the repaint scheduler and widget memory it is
        // given belong to the toolkit and last from one frame to the next.
        ui::Frame frame(repaint_, fonts_, memory_);
        {
            PanelWindow panel("##policy-editor", kPanel);
            draw_manager_policy_editor(frame, policy, tasks, templates, kWorkspace);
            // GetID hashes against the current window's ID stack, so this has to happen inside the
            // panel and push the same number and label as the editor. The ID is computed whether
            // or not the box is drawn, which lets a test check that it is missing.
            ImGui::PushID(5);
            elsewhere_box = ImGui::GetID("Elsewhere");
            ImGui::PopID();
            ImGui::PushID(6);
            reviewer_box = ImGui::GetID("Reviewer");
            ImGui::PopID();
            objective_combo = ImGui::GetID("Objective task");
        }
        ImGui::Render();
        // Zero when no item is under the mouse.
        return ImGui::GetCurrentContext()->HoveredId;
    }
    void click(ImVec2 at) {
        // The first frame establishes the hover, the second presses and the third releases.
        frame(at);
        frame(at, true);
        frame(at);
    }
    // Every item met going down the column at `x` from `top` to `bottom`, with
    // the height where it was first met.
    std::map<ImGuiID, float> scan(float x, float top, float bottom) {
        std::map<ImGuiID, float> met;
        // Steps of 3 points cannot jump over a framed control, which is taller than the 8 points
        // that the vertical frame padding alone gives it.
        for (float y = top; y < bottom; y += 3.0f)
            if (const ImGuiID id = frame({x, y}); id) met.emplace(id, y);
        return met;
    }

    manager::ManagerPolicy policy;
    std::vector<manager::WorkerTemplate> templates;
    std::vector<manager::ManagedTask> tasks;
    ImGuiID elsewhere_box = 0, reviewer_box = 0, objective_combo = 0;

private:
    ImGuiContext* context_ = nullptr;
    ui::Fonts fonts_ = ui::testing::shared_fonts().fonts;
    ui::RepaintScheduler repaint_;
    ui::WidgetMemory memory_;
};

TEST(ManagerPolicyEditorView, OnlyTheWorkspacesTemplatesHaveABoxAndAClickAppendsItsId) {
    EditorToolkit t;
    ASSERT_TRUE(t.ok()) << "DejaVu fonts are needed";
    t.policy.allowed_templates = {77};  // a template that no longer exists stays
    t.frame({-1, -1});
    const std::map<ImGuiID, float> met = t.scan(20.0f, kPanel.top + 1, kPanel.bottom - 1);
    EXPECT_FALSE(met.contains(t.elsewhere_box)) << "another workspace's template";
    ASSERT_TRUE(met.contains(t.reviewer_box));

    // The scan meets the box less than 3 points below its top edge, so 2 points more is still
    // inside it.
    const ImVec2 box(20.0f, met.at(t.reviewer_box) + 2.0f);
    t.click(box);
    // The new id goes after the unknown 77, and the second click takes out only 6: {77}, {77, 6},
    // {77}.
    EXPECT_EQ(t.policy.allowed_templates, (std::vector<std::uint64_t>{77, 6}));
    t.click(box);
    EXPECT_EQ(t.policy.allowed_templates, (std::vector<std::uint64_t>{77}));
}

TEST(ManagerPolicyEditorView, TheObjectiveListOffersNoneAndTheWorkspacesTasks) {
    EditorToolkit t;
    ASSERT_TRUE(t.ok()) << "DejaVu fonts are needed";
    t.frame({-1, -1});
    const std::map<ImGuiID, float> met = t.scan(60.0f, kPanel.top + 1, kPanel.bottom - 1);
    ASSERT_TRUE(met.contains(t.objective_combo));
    const ImVec2 combo(60.0f, met.at(t.objective_combo) + 2.0f);
    t.click(combo);
    t.frame(combo);  // the list takes its size

    // ImGui's own name for the popup of a combo opened at the outermost popup level.
    ImGuiWindow* list = ImGui::FindWindowByName("##Combo_00");
    ASSERT_NE(list, nullptr);
    ASSERT_TRUE(list->Active) << "the list opened";
    // The list's entries as the editor names them: the task id pushed, then the title.
    auto entry = [&](int task, const char* title) {
        // Repeats ImGui's ID chain by hand, because the list is no longer the current window here:
        // the list's ID seeds the hash of the number, which seeds the hash of the title. The
        // number must be an `int`, as its bytes are what PushID(int) hashes.
        return ImHashStr(title, 0, ImHashData(&task, sizeof task, list->ID));
    };
    const ImGuiID none = ImHashStr("None", 0, list->ID);
    // Scanning only hovers, so the list stays open for the click below.
    const std::map<ImGuiID, float> offered =
        t.scan(list->Pos.x + 12.0f, list->Pos.y + 1.0f, list->Pos.y + list->Size.y - 1.0f);
    EXPECT_TRUE(offered.contains(none)) << offered.size() << " items in " << list->Size.x << "x" << list->Size.y;
    EXPECT_FALSE(offered.contains(entry(3, "Foreign task"))) << "another workspace's task";
    ASSERT_TRUE(offered.contains(entry(4, "Ship the ferry")));
    EXPECT_LT(offered.at(none), offered.at(entry(4, "Ship the ferry"))) << "\"None\" first";

    t.click({list->Pos.x + 12.0f, offered.at(entry(4, "Ship the ferry")) + 2.0f});
    EXPECT_EQ(t.policy.objective_task_id, std::optional<std::uint64_t>(4));
}

}  // namespace
}  // namespace vantoril::window::view::policy_editor_view
