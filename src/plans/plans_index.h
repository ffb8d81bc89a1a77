#pragma once
// plans-index.json: what the plan files do not hold (status, completion,
// reopen history, owner room, last observation, orphan flag), kept with the
// manager state. Loading, saving, validation and lookup; the changes are in
// plan_lifecycle.h.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "base/result.h"
#include "manager/manager_persistence.h"
#include "manager/plan_records.h"

namespace vantoril::plans {

using manager::PlanIndex;
using manager::PlanMetadata;

inline constexpr std::uint64_t kPlansIndexLimit = 2097152;
inline constexpr std::size_t kPlansIndexEntryLimit = 20000;

Result<PlanIndex> load_plans_index(const std::filesystem::path& path);
Result<void> save_plans_index(const std::filesystem::path& path, const PlanIndex& index);
Result<void> validate_plans_index(const PlanIndex& index);
const PlanMetadata* find_plan_index_entry(const PlanIndex& index, std::uint64_t workspace_id, std::string_view name);
PlanMetadata* find_plan_index_entry(PlanIndex& index, std::uint64_t workspace_id, std::string_view name);

// The index file as the manager's persistence reaches it.
class PlansIndexFileStore final : public manager::PlansIndexFiles {
public:
    Result<PlanIndex> load_plans_index(const std::filesystem::path& path) const override;
    Result<void> write_plans_index(const std::filesystem::path& path, const PlanIndex& index) const override;
};

}  // namespace vantoril::plans
