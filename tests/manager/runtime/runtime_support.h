#pragma once
// A manager runtime over a temporary folder, with a state the test installs,
// and a pump that runs frames until the save in flight is answered.
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "../core_test_support.h"
#include "../state_test_support.h"
#include "manager/runtime/manager_runtime.h"
#include "support/run_program.h"

namespace vantoril::manager::runtime::testing {

using manager::testing::FakeNeighbours;
using manager::testing::FakePlansFiles;

struct RuntimeFixture {
    test::TempDir dir;
    std::filesystem::path path = std::filesystem::path(dir.path()) / "config" / "manager-state.json";
    std::shared_ptr<FakePlansFiles> plans = std::make_shared<FakePlansFiles>();
    std::shared_ptr<FakeNeighbours> neighbours = std::make_shared<FakeNeighbours>();
    std::unique_ptr<ManagerRuntime> rt;

    PersistenceServices services() const { return PersistenceServices{neighbours, plans}; }
    // A fresh runtime (missing file: saving active) holding `state` as live and durable.
    void start(const ManagerSnapshot& state) {
        rt = new_manager_runtime(path, services(), true);
        rt->state = state;
        rt->durable_state = state;
    }
    // Frames until no save is in flight (bounded).
    void settle(std::uint64_t now = 600) {
        for (int i = 0; i < 400; ++i) {
            run_manager_dispatch(*rt, now);
            if (!rt->save_in_flight) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
};

// A runtime with a workspace folder for plan files and task 42 at revision 7
// (the base state's first task).
struct FieldPlanFixture : RuntimeFixture {
    std::filesystem::path workspace = std::filesystem::path(dir.path()) / "workspace";
    explicit FieldPlanFixture(std::optional<std::string> description = std::nullopt) {
        std::filesystem::create_directories(workspace);
        ManagerSnapshot s = manager::testing::base_state();
        s.tasks[0].id = 42;
        s.tasks[0].revision = 7;
        if (description) s.tasks[0].description = std::move(*description);
        start(s);
    }
    ManagedTask& task() { return rt->state.tasks[0]; }
};

}  // namespace vantoril::manager::runtime::testing
