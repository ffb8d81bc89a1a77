// The input is the bytes of manager-state.json, loaded as the program loads it
// at start: read from the file, the plans index beside it, payload eviction,
// validation, then recovery after the restart. Checks: a snapshot that reads
// writes text that reads back the same; a loaded state still validates after
// recovery (else it could never be saved again) and writes back the same.
#include "fuzz_support.h"
#include "manager/manager_persistence.h"
#include "passing_neighbours.h"

namespace {

using namespace vantoril;
using namespace vantoril::manager;
using fuzz::check;

struct EmptyPlans final : PlansIndexFiles {
    Result<PlanIndex> load_plans_index(const std::filesystem::path&) const override { return PlanIndex{}; }
    Result<void> write_plans_index(const std::filesystem::path&, const PlanIndex&) const override { return {}; }
};

void check_writes_back(const ManagerSnapshot& snapshot) {
    auto again = read_manager_snapshot(write_manager_snapshot(snapshot));
    check(again.ok(), "a written snapshot reads back");
    ManagerSnapshot without_plans = snapshot;
    without_plans.plans = PlanIndex{};
    check(*again == without_plans, "a written snapshot reads back the same");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::filesystem::path path = fuzz::scratch_folder() / "manager-state.json";
    static const PersistenceServices services{std::make_shared<fuzz::PassingNeighbours>(), std::make_shared<EmptyPlans>()};
    const std::string_view bytes = fuzz::as_text(data, size);

    if (auto snapshot = read_manager_snapshot(bytes); snapshot.ok()) check_writes_back(*snapshot);

    fuzz::write_file(path, bytes);
    auto loaded = load_manager_state(path, services);
    if (!loaded.ok()) return 0;
    check(validate_manager_snapshot(*loaded, *services.neighbours).ok(), "a recovered state still validates");
    check_writes_back(*loaded);
    return 0;
}
