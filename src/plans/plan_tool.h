#pragma once
// The quarryden_plan tool: its arguments, the argument rules, the file
// operations (list, read, write, append), and the call as the application runs
// it (status and links, the edit guard, observations). Also the plan link
// entries and the plans-folder section that agents read.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "json/record.h"
#include "json/value.h"
#include "manager/manager_records.h"
#include "plans/plan_files.h"

namespace vantoril::plans {

// The tool's arguments.
struct Plan {
    std::string operation;
    std::string name;
    std::string title;
    std::string content;
    std::string expected_revision;  // empty: none given
    std::uint64_t offset = 0;
    std::optional<std::uint64_t> limit;
    bool operator==(const Plan&) const = default;
};
const json::RecordDesc& json_record(Plan*);

inline constexpr std::uint64_t kPlanToolContentLimit = 8192;

// An object by its members, an array by position; another member fails the read.
Result<Plan> read_plan_tool_request_from_value(json::Value arguments);
Result<Plan> read_plan_tool_request_from_object(json::Object members);
Result<Plan> read_plan_tool_request_from_array(json::Array elements);
Result<void> validate_plan_tool_arguments(const Plan& plan);
// One plan of the list answer: {"bytes", "name", "revision" (null when the
// file was not readable as text), "title", "updated"}. "updated" is in whole
// Unix seconds, the unit the plan store keeps for every file time (the plans
// page's ages and the viewers' listing read the same value).
json::Value plan_list_entry(const PlanSummary& plan);
// The list answer's entries, in the listed order.
json::Array write_plan_list_entries(const std::vector<PlanSummary>& summaries);
Result<json::Value> run_plan_tool_operation(const std::filesystem::path& workspace, bool workspace_edit,
                                            const Plan& plan);

// What a recorded completion says of the plan's current text.
// Numbered as the plan tool counts them: 0 active, 1 complete, 2 stale, 3 invalidated.
enum class RecordedPlanState : std::uint8_t { Active, Complete, Stale, Invalidated };
RecordedPlanState compare_recorded_plan_text(const manager::PlanMetadata& entry, std::string_view content_revision);

json::Value plan_link_to_json(const manager::ManagedTask& task, const manager::PlanLink& link,
                              const manager::PlanIndex& index, std::uint64_t workspace_id,
                              std::optional<std::string_view> current_content_revision);
json::Value collect_plan_pins_of_workspace_tasks(const std::vector<manager::ManagedTask>& tasks,
                                                 std::uint64_t workspace_id, std::string_view name,
                                                 const manager::PlanIndex& index,
                                                 std::optional<std::string_view> current_content_revision);
// One listed plan file of the inspection's plans section: its size and time,
// its index status and metadata revision (null without metadata), and how many
// of the workspace's tasks link it.
json::Value plans_folder_entry(const PlanFileEntry& file, std::uint64_t workspace_id, const manager::PlanIndex& index,
                               const std::vector<manager::ManagedTask>& tasks);
// The workspace inspection's section on the plans folder: the first 16 listed
// files get entries.
json::Value build_plans_folder_section(const manager::ManagerSnapshot& state, std::uint64_t workspace_id,
                                       const std::filesystem::path& workspace);

// What one call sees of the application: the conversation's workspace (none
// when it was removed) and edit choice, the manager state, and the two effects.
struct PlanToolWorkspace {
    std::uint64_t id = 0;
    std::filesystem::path folder;
};
struct PlanToolContext {
    std::optional<PlanToolWorkspace> workspace;
    bool workspace_edit = false;
    const manager::ManagerSnapshot* manager = nullptr;
    // Records what was read in the plans index through the storage gate.
    std::function<Result<void>(std::uint64_t workspace_id, const PlanDocument&)> record_observation;
    // Makes the local plans page list the folder again on its next frame.
    std::function<void()> clear_page_refresh;
};

// The answer is a JSON value, or the error text shown to the agent.
Result<json::Value> execute_plan_tool_call(PlanToolContext& context, json::Value arguments);

// The answer a write or append would have given when the plan file already
// holds its change (a run cut before its receipt was saved); none when it
// does not, or when the call is no write or append.
std::optional<json::Value> find_landed_plan_change(const PlanToolContext& context, const json::Value& arguments);

}  // namespace vantoril::plans
