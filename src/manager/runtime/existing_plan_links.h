#pragma once
// The user links a plan file that already exists to a task, pinned at the
// file's current content revision and its index entry's metadata revision.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "base/result.h"
#include "manager/plan_records.h"
#include "manager/runtime/manager_runtime.h"

namespace vantoril::manager::runtime {

// Reads the plan's summary without creating the plans folder, then records
// its metadata and the link in one gated change; the user is the actor.
Result<void> link_existing_plan(ManagerRuntime& runtime, const std::filesystem::path& workspace,
                                std::uint64_t workspace_id, std::uint64_t task_id,
                                std::uint64_t expected_task_revision, std::string_view name, PlanLinkRole role,
                                std::optional<PlanLinkRequirement> requirement);

}  // namespace vantoril::manager::runtime
