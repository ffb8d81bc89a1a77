#pragma once
// The workspace command that writes, appends to or deletes a plan file of a
// workspace, for the window's and remote viewers' command path.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "manager/plan_records.h"
#include "plans/plan_files.h"

namespace vantoril::plans {

enum class PlanFileAction { Write, Append, Delete };

struct PlanCommandOutcome {
    enum class Kind { Applied, Failed, Uncertain } kind = Kind::Failed;
    std::string text;
    bool operator==(const PlanCommandOutcome&) const = default;
};

struct PlanCommandEffects {
    // Records a plan read in the plans index through the manager's storage gate.
    std::function<Result<void>(std::uint64_t workspace_id, const PlanDocument&)> record_observation;
    // Marks a deleted plan's index entry orphaned through the gate.
    std::function<Result<void>(std::uint64_t workspace_id, std::string_view name)> flag_orphaned;
};

PlanCommandOutcome execute_plan_file_command(const std::filesystem::path& folder, std::uint64_t workspace_id,
                                             const manager::PlanIndex& index, std::string_view name,
                                             const std::optional<std::string>& expected_revision,
                                             PlanFileAction action, std::string_view content,
                                             const PlanCommandEffects& effects);

}  // namespace vantoril::plans
