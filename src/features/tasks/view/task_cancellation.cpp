/*
 * Draws the confirmation for `view.pending_cancellation` in a fixed ImGui window, with its body
 * placed at spots worked out beforehand by cancel_window_spots. The reason text and the dependents
 * checkbox are edited directly in the ManagerViewState, so they carry over from frame to frame.
 * The button and body helpers return whether the window is finished, and that answer travels up to
 * draw_task_cancellation_window, which clears the pending cancellation. A failed confirmation
 * reaches the caller through `status`.
 */
#include "features/tasks/view/task_cancellation.h"

#include <imgui.h>

#include <fmt/format.h>

#include "ui/text_field.h"
#include "ui/panel.h"
#include "features/tasks/view/task_board.h"

namespace vantoril::window::view {

namespace {

// The unfinished dependents' titles, in a scroll area of the given height.
void draw_cancel_dependents_list(std::span<const manager::ManagedTask* const> dependents, float height) {
    ImGui::BeginChild("##cancel-dependents", ImVec2(0, height));
    for (const manager::ManagedTask* d : dependents) draw_label(d->title);
    ImGui::EndChild();
}

// "Keep task" and "Confirm cancellation"; true when either finished the window.
bool draw_cancel_task_window_buttons(ManagerViewState& view, std::span<const manager::ManagedTask> tasks,
                                     std::uint64_t workspace_id, bool enabled, ManagerViewHost& host,
                                     std::optional<std::string>& status) {
    bool finished = false;
    if (draw_button("Keep task")) finished = true;
    ImGui::SameLine();
    if (draw_button("Confirm cancellation", cancellation_confirmable(view, enabled))) {
        // The window finishes on failure as well as on success, so `status` is where the error
        // survives.
        if (auto confirmed = confirm_cancellation(view, tasks, workspace_id, host, unix_seconds_now()); !confirmed)
            status = confirmed.error();
        finished = true;
    }
    return finished;
}

// The window's body, top to bottom; true when it finished.
bool draw_cancel_task_window_body(const CancelWindowSpots& spots, const manager::ManagedTask& task,
                                  std::span<const manager::ManagedTask* const> dependents, ManagerViewState& view,
                                  std::span<const manager::ManagedTask> tasks, std::uint64_t workspace_id,
                                  bool enabled, ManagerViewHost& host, std::optional<std::string>& status) {
    const float font = ImGui::GetFontSize();
    const float left = spots.content_left;
    // Two rows, the title and "Reason", sit above the field, so the cursor starts two font heights
    // and two gaps higher than it.
    ImGui::SetCursorScreenPos(ImVec2(left, spots.reason.top - 2 * (font + kBoardGap)));
    draw_label(task.title);
    draw_label("Reason");
    ImGui::SetCursorScreenPos(ImVec2(left, spots.reason.top));
    ui::draw_text_area("##cancel-reason", view.cancel_reason, nullptr, spots.reason.height());
    if (!dependents.empty()) {
        ImGui::Checkbox(fmt::format("Also cancel {} unfinished dependent tasks", dependents.size()).c_str(),
                        &view.cancel_dependents);
        // The spots were computed before the checkbox ran this frame, so a click reaches the
        // layout on the next one.
        if (view.cancel_dependents) draw_cancel_dependents_list(dependents, spots.dependents_height);
    }
    draw_label("History is kept. Running work stops through the normal cancellation flow.");
    ImGui::SetCursorScreenPos(ImVec2(left, spots.buttons_top));
    return draw_cancel_task_window_buttons(view, tasks, workspace_id, enabled, host, status);
}

}  // namespace

void draw_task_cancellation_window(ui::Frame& frame, ui::Rect screen, ManagerViewState& view,
                                   std::span<const manager::ManagedTask> tasks, std::uint64_t workspace_id,
                                   bool enabled, ManagerViewHost& host, std::optional<std::string>& status) {
    (void)frame;
    if (!view.pending_cancellation) return;
    const manager::ManagedTask* task = nullptr;
    for (const manager::ManagedTask& t : tasks)
        if (t.id == view.pending_cancellation->task_id && t.workspace_id == workspace_id) task = &t;
    if (!task) {
        // Without its task there is nothing to confirm. Dropping the request before Begin also
        // means that no End is owed.
        view.pending_cancellation.reset();
        return;
    }
    const std::vector<const manager::ManagedTask*> dependents = unfinished_dependents(tasks, workspace_id, task->id);
    const float font = ImGui::GetFontSize();
    const CancelWindowSpots spots = cancel_window_spots(screen, font, dependents.size(), view.cancel_dependents);
    ImGui::SetNextWindowPos(ImVec2(spots.window.left, spots.window.top));
    ImGui::SetNextWindowSize(ImVec2(spots.window.width(), spots.window.height()));
    // ImGui takes the window's identity from the ### onward: workspace 3 shows "Cancel task" but
    // is known by "###cancel-task-3", apart from the windows of other workspaces.
    const std::string title = fmt::format("Cancel task###cancel-task-{}", workspace_id);
    bool finished = false;
    if (ImGui::Begin(title.c_str(), nullptr,
                     ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoCollapse |
                         ImGuiWindowFlags_NoSavedSettings))
        finished = draw_cancel_task_window_body(spots, *task, dependents, view, tasks, workspace_id, enabled, host,
                                                status);
    // Begin needs its End even when it returns false and the body is skipped.
    ImGui::End();
    // Both buttons lead to this one reset, which comes after confirm_cancellation was given the
    // view with the pending task still set.
    if (finished) view.pending_cancellation.reset();
}

}  // namespace vantoril::window::view
