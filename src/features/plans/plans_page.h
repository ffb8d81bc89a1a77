#pragma once
// The plans page without the toolkit: the page state, the actions its
// controls append, what the panels show, and the local page's refresh and
// execution of the actions.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/result.h"
#include "manager/command_records.h"
#include "manager/manager_records.h"
#include "features/plans/plans_state.h"

namespace vantoril::plans {

namespace page_action {
struct OpenPlan { std::string name; };
struct StartEditing {};
struct SaveDraft { bool overwrite = false; };
struct DiscardDraft {};
struct ReloadFromDisk {};
struct CreatePlan {};
struct AskDelete { std::string name; };
struct KeepPlan {};
struct DeletePlan { std::string name; };
struct Refresh {};
struct DropStashedText { std::size_t position = 0; };
struct CompletePlan { std::string name; };
struct ReopenPlan { std::string name; };
struct OpenTask { std::uint64_t task_id = 0; };
}  // namespace page_action

using PlansPageAction =
    std::variant<page_action::OpenPlan, page_action::StartEditing, page_action::SaveDraft, page_action::DiscardDraft,
                 page_action::ReloadFromDisk, page_action::CreatePlan, page_action::AskDelete, page_action::KeepPlan,
                 page_action::DeletePlan, page_action::Refresh, page_action::DropStashedText,
                 page_action::CompletePlan, page_action::ReopenPlan, page_action::OpenTask>;

struct PlansPageState {
    PlansState plans;
    std::string lifecycle_text;
    std::string waiver_text;
    std::optional<std::string> open_request;
    std::optional<std::chrono::steady_clock::time_point> last_refresh;
    float list_width = 280.0f;  // the plan list's width, as the user left it
    // How tall the header's and the editor top block's contents stood last frame.
    float header_content = 0.0f, editor_top_content = 0.0f;
};

// ---- what the panels show

struct PlanListRow {
    std::string name, title;
    std::uint64_t bytes = 0, updated = 0;
};
// The entry's name and sizes, titled by the title recorded for it or its name.
PlanListRow make_plan_list_row(const PlanFileEntry& entry, const PlansState& state);
std::vector<PlanListRow> plan_list_rows(const PlansState& state);
// "1023 B", "1.5 KiB".
std::string format_plan_size(std::uint64_t bytes);
// The list row's relative age: "just now", "{}s ago", "{}m ago", "{}h ago",
// "{}d ago". Named for the list row it serves (this page's one relative age),
// and given the page's clock reading so a frame's rows share one "now".
std::string format_plan_age(std::uint64_t updated, std::int64_t now_unix_seconds);

enum class PlanLifecycleDisplay { Active = 0, Completed = 1, Stale = 2, Invalidated = 3 };
PlanLifecycleDisplay plan_lifecycle_display(const manager::PlanMetadata* entry, const PlansState& state);
std::string_view plan_lifecycle_label(PlanLifecycleDisplay display);

// One link of a workspace's task to a plan, as the plans page lists it.
struct PlanLinkItem {
    std::string task_title;
    std::uint64_t task_id = 0;
    manager::ManagedTaskState task_state = manager::ManagedTaskState::Todo;
    std::string name;
    std::string pinned_content_revision;
    std::uint64_t pinned_metadata_revision = 0;
    std::uint64_t linked_at = 0;
    manager::PlanLinkRequirement requirement = manager::PlanLinkRequirement::Required;
    manager::PlanLinkRole role = manager::PlanLinkRole::ImplementationSpec;
    bool operator==(const PlanLinkItem&) const = default;
};
// Each link to the plan `name` of each task of the workspace, in task order.
std::vector<PlanLinkItem> collect_items_of_workspace_tasks(const std::vector<manager::ManagedTask>& tasks,
                                                           std::uint64_t workspace_id, std::string_view name);

struct LinkedTaskRow {
    std::uint64_t task_id = 0;
    std::string label;    // "{title} · {role} · {requirement} · task {state}"
    std::string pins;     // "pins content {8} metadata {n}"
};
std::vector<LinkedTaskRow> linked_task_rows(const std::vector<manager::ManagedTask>& tasks,
                                            std::uint64_t workspace_id, std::string_view name);

// The owner label of the status row: the room's name, or "missing room".
std::optional<std::string> plan_owner_label(const manager::PlanMetadata* entry, const std::vector<storage::GroupId>& group_ids,
                                            const std::vector<std::string>& groups);

// The create row's feedback under the title field.
struct CreateRowFeedback {
    enum class Kind { Hint, Error, Name } kind = Kind::Hint;
    std::string text;
};
CreateRowFeedback create_row_feedback(std::string_view title);

// One waiver per required link to the plan of each of the workspace's tasks
// not done, the reason without its surrounding white space; the caller fills
// in the actor and time. Plans are a workspace's own, so another workspace's
// task linking a plan of the same name gets none.
std::vector<manager::PlanWaiver> build_plan_completion_waivers(const std::vector<manager::ManagedTask>& tasks,
                                                             std::uint64_t workspace_id, std::string_view name,
                                                             std::string_view reason);

// ---- the local page

// What the local page takes from the application each frame.
struct LocalPlansHost {
    const manager::ManagerSnapshot* manager = nullptr;  // the plans index and the tasks
    bool settings_loaded = true;
    bool storage_gate_open = false;
    // Records a plan read in the plans index through the manager's storage gate.
    std::function<Result<void>(std::uint64_t workspace_id, const PlanDocument&)> record_observation;
    // Marks a deleted plan's entry orphaned through the gate; its result is ignored.
    std::function<void(std::uint64_t workspace_id, std::string_view name)> flag_plan_orphaned;
    // Applies a plan status command through the gate; the outcome text.
    std::function<Result<std::string>(const manager::PlanStatusCommand&)> apply_plan_status;
    // Shows the task board with the task selected.
    std::function<void(std::uint64_t task_id)> open_task;
    std::function<void(std::string_view text)> copy_to_clipboard;
};

// Binding, the once-a-second listing, titles, the re-read of the selected
// plan and the open request; before the body is drawn.
void refresh_local_plans_page(PlansPageState& page, std::uint64_t workspace_id, const std::filesystem::path& folder,
                              const LocalPlansHost& host, std::chrono::steady_clock::time_point now);
// The frame's actions, in order, after the body was drawn.
void execute_local_plans_actions(PlansPageState& page, const std::vector<PlansPageAction>& actions,
                                 std::uint64_t workspace_id, const std::filesystem::path& folder,
                                 const LocalPlansHost& host);

}  // namespace vantoril::plans
