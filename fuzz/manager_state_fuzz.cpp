// The input is the bytes of manager-state.json, loaded as the program loads it
// at start: read from the file, the plans index beside it, payload eviction,
// validation, then recovery after the restart. Checks: a snapshot that reads
// writes text that reads back the same; a loaded state still validates after
// recovery (else it could never be saved again) and writes back the same.
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "fuzz_support.h"
#include "manager/manager_persistence.h"

namespace {

using namespace vantoril;
using namespace vantoril::manager;
using fuzz::check;

// The neighbours' own checks pass, so the manager's are the ones exercised.
struct PassingNeighbours final : ManagerNeighbourChecks {
    Result<std::string> validate_plan_name(std::string_view name) const override { return std::string(name); }
    Result<void> check_plans_index(const PlanIndex&) const override { return {}; }
    Result<void> check_task_plan_links(const std::vector<PlanLink>&) const override { return {}; }
    Result<void> check_remote_command_ledger(const std::vector<Receipt>&) const override { return {}; }
    // Loading never changes plans.
    Result<bool> add_plan_link(std::vector<PlanLink>&, const PlanLink&) const override { return false; }
    Result<void> remove_plan_link(std::vector<PlanLink>&, std::string_view, PlanLinkRole) const override { return {}; }
    Result<bool> invalidate_plan_completion(PlanIndex&, std::uint64_t, std::string_view, std::string_view,
                                            std::uint64_t) const override {
        return false;
    }
    Result<std::uint64_t> complete_plan(PlanIndex&, const PlanCompletionRequest&) const override { return 0; }
    Result<std::uint64_t> reopen_plan(PlanIndex&, const PlanRevisionTarget&, std::string_view, std::string_view,
                                      std::uint64_t) const override {
        return 0;
    }
    Result<std::uint64_t> set_plan_owner(PlanIndex&, const PlanRevisionTarget&,
                                         std::optional<std::uint64_t>) const override {
        return 0;
    }
};

struct EmptyPlans final : PlansIndexFiles {
    Result<PlanIndex> load_plans_index(const std::filesystem::path&) const override { return PlanIndex{}; }
    Result<void> write_plans_index(const std::filesystem::path&, const PlanIndex&) const override { return {}; }
};

std::filesystem::path scratch_folder;

// A folder of this process for the state file; removed at exit.
std::filesystem::path state_file() {
    char folder[] = "/tmp/vantoril-fuzz-manager-XXXXXX";
    check(::mkdtemp(folder) != nullptr, "a scratch folder is made");
    scratch_folder = folder;
    std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(scratch_folder, ignored);
    });
    return scratch_folder / "manager-state.json";
}

void check_writes_back(const ManagerSnapshot& snapshot) {
    auto again = read_manager_snapshot(write_manager_snapshot(snapshot));
    check(again.ok(), "a written snapshot reads back");
    ManagerSnapshot without_plans = snapshot;
    without_plans.plans = PlanIndex{};
    check(*again == without_plans, "a written snapshot reads back the same");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::filesystem::path path = state_file();
    static const PersistenceServices services{std::make_shared<PassingNeighbours>(), std::make_shared<EmptyPlans>()};
    const std::string_view bytes = fuzz::as_text(data, size);

    if (auto snapshot = read_manager_snapshot(bytes); snapshot.ok()) check_writes_back(*snapshot);

    {
        std::ofstream file(path, std::ios::binary | std::ios::trunc);
        file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    auto loaded = load_manager_state(path, services);
    if (!loaded.ok()) return 0;
    check(validate_manager_snapshot(*loaded, *services.neighbours).ok(), "a recovered state still validates");
    check_writes_back(*loaded);
    return 0;
}
